// A dictionary whose keys compare without regard to letter case, that keeps its entries in
// insertion order and can be read by index (0-based), like the framework's Dictionary.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace framework {

// Keys compared as QString::toCaseFolded compares them (Unicode simple case folding, one code
// point to one), without building the folded strings: a request can carry a hundred thousand
// names, and a folded copy of each, made and hashed twice, cost ten times the bytes' reading.
namespace casefold {

// True when a.toCaseFolded() == b.toCaseFolded().
bool equal(QStringView a, QStringView b);
// The seeded hash of key.toCaseFolded(): equal for keys that are equal above.
size_t hash(QStringView key);

// equal(), decided here while the units are ASCII: ASCII letters fold to their small forms
// and nothing else folds to them in place, so a difference between two ASCII units decides.
// From the first other unit on (the Kelvin sign folds to "k"), equal() decides.
inline bool equalInline(QStringView a, QStringView b) {
  const qsizetype common = std::min(a.size(), b.size());
  const char16_t* x = a.utf16();
  const char16_t* y = b.utf16();
  for (qsizetype i = 0; i < common; ++i) {
    if ((x[i] | y[i]) >= 0x80) return equal(a.sliced(i), b.sliced(i));
    if (x[i] == y[i]) continue;
    const char16_t small = x[i] | 0x20;
    if (small != (y[i] | 0x20) || small < u'a' || small > u'z') return false;
  }
  // Folding maps each code point to one: what is left of the longer key folds to something.
  return a.size() == b.size();
}

}  // namespace casefold

template <typename V = QVariant>
class CIDictionary {
 public:
  // Stores value under key; an existing key (in any case) keeps its position and first spelling.
  void setValue(const QString& key, const V& value) {
    const auto [at, inserted] = tryInsert(key, value);
    if (!inserted) entries_[size_t(at)].second = value;
  }

  // Stores value under key unless the key is there (in any case). Returns the key's position
  // and whether value was stored: a caller that merges values finds and adds in one look-up.
  std::pair<qsizetype, bool> tryInsert(const QString& key, const V& value) {
    const std::optional<size_t> hashed = isIndexed() ? std::optional(casefold::hash(key))
                                                     : std::nullopt;
    const qsizetype at = hashed ? find(key, *hashed) : findLinear(key);
    if (at >= 0) return {at, false};
    entries_.emplace_back(key, value);
    if (hashed)
      place(uint32_t(*hashed), count() - 1);
    else if (isIndexed())
      buildIndex();
    return {count() - 1, true};
  }

  // The position of key (for key() and valueAt()), or -1.
  qsizetype indexOf(const QString& key) const {
    return isIndexed() ? find(key, casefold::hash(key)) : findLinear(key);
  }

  bool hasKey(const QString& key) const { return indexOf(key) >= 0; }

  // The value under key, or std::nullopt.
  std::optional<V> lookup(const QString& key) const {
    const qsizetype at = indexOf(key);
    if (at < 0) return std::nullopt;
    return entries_[size_t(at)].second;
  }

  // The value under key, or fallback.
  V value(const QString& key, const V& fallback = V()) const {
    auto found = lookup(key);
    return found ? *found : fallback;
  }

  void remove(const QString& key) {
    const qsizetype at = indexOf(key);
    if (at < 0) return;
    entries_.erase(entries_.begin() + at);
    if (!isIndexed()) {
      slots_ = {};
      return;
    }
    // The later entries move down one place; the slots keep their hashes, so no key is
    // hashed again.
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.size());
    for (const Slot& slot : old) {
      if (slot.position == 0 || slot.position == uint32_t(at) + 1) continue;
      place(slot.hash, slot.position > uint32_t(at) + 1 ? slot.position - 2 : slot.position - 1);
    }
  }

  void clear() {
    entries_.clear();
    slots_ = {};
  }

  qsizetype count() const { return static_cast<qsizetype>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  const QString& key(qsizetype i) const { return entries_.at(i).first; }
  const V& valueAt(qsizetype i) const { return entries_.at(i).second; }
  V& valueAt(qsizetype i) { return entries_.at(i).second; }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  // Up to this many entries a key is found by comparing it with each one (a request's headers
  // and variables are a handful, and hashing every key costs more than the comparisons);
  // beyond it, through an index of the keys' folded hashes.
  static constexpr size_t kLinearLimit = 16;
  // The index's first size; it doubles before it is half full.
  static constexpr size_t kFirstSlots = 64;

  // An entry's place in the index: its position + 1 (0 marks a free slot) and the low bits of
  // its key's hash, compared before the key and kept so that growing hashes no key again.
  struct Slot {
    uint32_t position = 0;
    uint32_t hash = 0;
  };

  bool isIndexed() const { return entries_.size() > kLinearLimit; }

  qsizetype findLinear(const QString& key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (casefold::equalInline(entries_[i].first, key)) return static_cast<qsizetype>(i);
    return -1;
  }

  qsizetype find(const QString& key, size_t hashed) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashed & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.position == 0) return -1;
      if (slot.hash == uint32_t(hashed) &&
          casefold::equalInline(entries_[slot.position - 1].first, key))
        return slot.position - 1;
    }
  }

  // Enters the entry at position under hash, growing the index first when it would be half
  // full (so a probe always ends at a free slot).
  void place(uint32_t hash, qsizetype position) {
    if (size_t(count()) * 2 > slots_.size()) {
      std::vector<Slot> old;
      old.swap(slots_);
      slots_.resize(std::max(kFirstSlots, old.size() * 2));
      for (const Slot& slot : old)
        if (slot.position != 0) place(slot.hash, slot.position - 1);
    }
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].position != 0) i = (i + 1) & mask;
    slots_[i] = {uint32_t(position) + 1, hash};
  }

  void buildIndex() {
    slots_ = {};
    for (qsizetype i = 0; i < count(); ++i)
      place(uint32_t(casefold::hash(entries_[size_t(i)].first)), i);
  }

  std::vector<std::pair<QString, V>> entries_;
  // Open addressing, linear probing, a power of two in size; empty while there are at most
  // kLinearLimit entries.
  std::vector<Slot> slots_;
};

}  // namespace framework
