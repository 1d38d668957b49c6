// A dictionary whose keys compare without regard to letter case, that keeps its entries in
// insertion order and can be read by index (0-based), like the framework's Dictionary.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/framework/BlockList.h"

namespace framework {

// Keys compared as QString::toCaseFolded compares them (Unicode simple case folding, one code
// point to one), without building the folded strings: a request can carry a hundred thousand
// names, and a folded copy of each, made and hashed twice, cost ten times the bytes' reading.
namespace casefold {

// True when a.toCaseFolded() == b.toCaseFolded().
bool equal(QStringView a, QStringView b);

// What one index keys its hashes with, drawn at random for each index: names chosen ahead
// cannot be made to collide in it, and what the timing of one request could tell of it is of
// no use for the next. Qt's global seed would not do: QT_HASH_SEED=0 sets it to 0, and under 0
// qHashBits is a fixed function.
struct HashKey {
  // A folded key of up to seven ASCII units or three others (nearly every name a request
  // carries) is hashed by multiply-add-shift (Dietzfelbinger): bits 64 to 95 of
  // (multiplier * key + addend) modulo 2^96, the key packed into 64 bits. Any two keys share a
  // given k bits of that hash with a chance of 2^-k over the draw; qHashBits costs a short name
  // more than all else.
  quint64 multiplier = 0;
  quint64 addend = 0;
  quint32 multiplierHigh = 0;
  quint32 addendHigh = 0;
  // qHashBits's seed for the other keys; never 0 when drawn.
  size_t seed = 0;

  static HashKey random();
};

// A key's hash under a HashKey, and a short key's folded units packed into 64 bits (0 for a
// longer key): two keys are equal above exactly when their packed forms are, so a short key is
// compared without reading the other.
struct Hashed {
  size_t hash;
  quint64 packed;
};

// Folded keys up to this many ASCII units, or this many other units, are packed.
inline constexpr qsizetype kPackedUnits = 7;
inline constexpr qsizetype kWidePackedUnits = 3;

// The packed form's top byte: a mark (so that no packed key is 0, the empty one included),
// then the key's size, counted from 8 for keys of two bytes a unit.
inline quint64 packedSize(qsizetype size) { return quint64(0x80 | size) << 56; }

// An ASCII unit folded: the capital letters to small ones.
inline char16_t foldedAscii(char16_t unit) {
  return char16_t(unit - u'A') < 26 ? char16_t(unit | 0x20) : unit;
}

// The hash of a packed key under with.
inline Hashed hashPacked(quint64 packed, const HashKey& with) {
  // (A * packed + B) mod 2^96, bits 64 to 95, for A and B of 96 bits: the low 64 bits of each
  // in one 128-bit product, their high 32 bits count only modulo 2^32 up there.
  const unsigned __int128 low =
      static_cast<unsigned __int128>(with.multiplier) * packed + with.addend;
  quint32 h = quint32(quint64(low >> 64) + quint64(with.multiplierHigh) * packed + with.addendHigh);
  // Keys in a row (one letter after another) would fall on slots in an arithmetic row, which
  // linear probing takes badly: MurmurHash3's finalizer, a bijection, scatters them and keeps
  // each pair's chance of sharing bits.
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return {h, packed};
}

// hashed() for the keys not packed here.
Hashed hashedOther(QStringView key, const HashKey& hashKey);

// The hash of key.toCaseFolded() under hashKey: equal for keys that are equal above. A key of
// up to kPackedUnits ASCII units (nearly every name a request carries) is folded and packed in
// line: a call and a frame ready for long keys cost a short one more than its hash.
inline Hashed hashed(QStringView key, const HashKey& hashKey) {
  const qsizetype size = key.size();
  if (size <= kPackedUnits) {
    const char16_t* const units = key.utf16();
    quint64 packed = packedSize(size);
    qsizetype i = 0;
    for (; i < size && units[i] < 0x80; ++i) packed |= quint64(foldedAscii(units[i])) << (8 * i);
    if (i == size) return hashPacked(packed, hashKey);
  }
  return hashedOther(key, hashKey);
}
inline size_t hash(QStringView key, const HashKey& hashKey) { return hashed(key, hashKey).hash; }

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
    const auto same = [&key] { return key; };
    setValue(QStringView(key), same, value);
  }

  // The same for a key given as a view: makeKey() gives the string stored when the key is new.
  // A key seen before costs no string.
  template <typename MakeKey>
  void setValue(QStringView key, MakeKey&& makeKey, const V& value) {
    const auto [at, inserted] = tryInsert(key, std::forward<MakeKey>(makeKey), value);
    if (!inserted) entries_[size_t(at)].second = value;
  }

  // Stores value under key unless the key is there (in any case). Returns the key's position
  // and whether value was stored: a caller that merges values finds and adds in one look-up.
  std::pair<qsizetype, bool> tryInsert(const QString& key, const V& value) {
    const auto same = [&key] { return key; };
    return tryInsert(QStringView(key), same, value);
  }

  // The same for a key given as a view, stored as makeKey() gives it when it is new.
  template <typename MakeKey>
  std::pair<qsizetype, bool> tryInsert(QStringView key, MakeKey&& makeKey, const V& value) {
    const bool indexed = isIndexed();
    const casefold::Hashed hashed = indexed ? casefold::hashed(key, hashKey_) : casefold::Hashed{};
    const qsizetype at = indexed ? find(key, hashed) : findLinear(key);
    if (at >= 0) return {at, false};
    entries_.emplace_back(makeKey(), value);
    if (indexed)
      place(hashed, count() - 1);
    else if (isIndexed())
      buildIndex();
    return {count() - 1, true};
  }

  // The position of key (for key() and valueAt()), or -1.
  qsizetype indexOf(QStringView key) const {
    return isIndexed() ? find(key, casefold::hashed(key, hashKey_)) : findLinear(key);
  }
  qsizetype indexOf(const QString& key) const { return indexOf(QStringView(key)); }

  bool hasKey(const QString& key) const { return indexOf(key) >= 0; }

  // The value under key, or std::nullopt.
  std::optional<V> lookup(QStringView key) const {
    const qsizetype at = indexOf(key);
    if (at < 0) return std::nullopt;
    return entries_[size_t(at)].second;
  }
  std::optional<V> lookup(const QString& key) const { return lookup(QStringView(key)); }

  // The value under key, or fallback.
  V value(QStringView key, const V& fallback = V()) const {
    const qsizetype at = indexOf(key);
    return at < 0 ? fallback : entries_[size_t(at)].second;
  }
  V value(const QString& key, const V& fallback = V()) const {
    return value(QStringView(key), fallback);
  }

  void remove(const QString& key) {
    const qsizetype at = indexOf(key);
    if (at < 0) return;
    entries_.erase(size_t(at));
    if (!isIndexed()) {
      clearIndex();
      return;
    }
    // The later entries move down one place; the slots keep their hashes, so no key is
    // hashed again.
    reindex(tags_.size(), [at](qsizetype position) {
      return position == at ? -1 : position > at ? position - 1 : position;
    });
  }

  void clear() {
    entries_.clear();
    clearIndex();
  }

  qsizetype count() const { return static_cast<qsizetype>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  const QString& key(qsizetype i) const { return at(i).first; }
  const V& valueAt(qsizetype i) const { return at(i).second; }
  V& valueAt(qsizetype i) { return entries_[checked(i)].second; }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  using Entry = std::pair<QString, V>;

  // i, when it is a position of the dictionary.
  size_t checked(qsizetype i) const {
    if (i < 0 || size_t(i) >= entries_.size()) throw std::out_of_range("CIDictionary position");
    return size_t(i);
  }
  const Entry& at(qsizetype i) const { return entries_[checked(i)]; }

  // Up to this many entries a key is found by comparing it with each one (a request's headers
  // and variables are a handful, and hashing every key costs more than the comparisons);
  // beyond it, through an index of the keys' folded hashes.
  static constexpr size_t kLinearLimit = 16;
  // The index's first size; it doubles before it is three quarters full.
  static constexpr size_t kFirstSlots = 64;

  // An entry's place in the index: its position (a dictionary holds fewer than 2^32 entries),
  // the low bits of its key's hash, compared before the key and kept so that growing hashes no
  // key again, and its packed form: a short key is compared here, without following the
  // position to the entry and its text. Only the slots of used tags are read: a new index
  // leaves them unset.
  struct Slot {
    Slot() {}
    Slot(uint32_t position, const casefold::Hashed& hashed)
        : position(position), hash(uint32_t(hashed.hash)), packed(hashed.packed) {}
    uint32_t position;
    uint32_t hash;
    quint64 packed;
  };

  // A used slot's tag: 7 bits of its hash, above those that choose the slot in any index of up
  // to 2^25 slots; 0 marks a free slot.
  static uint8_t tagOf(uint32_t hash) { return uint8_t(0x80 | hash >> 25); }

  bool isIndexed() const { return entries_.size() > kLinearLimit; }

  qsizetype findLinear(QStringView key) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (casefold::equalInline(entries_[i].first, key)) return static_cast<qsizetype>(i);
    return -1;
  }

  qsizetype find(QStringView key, const casefold::Hashed& hashed) const {
    const uint32_t hash = uint32_t(hashed.hash);
    const uint8_t tag = tagOf(hash);
    const size_t mask = tags_.size() - 1;
    for (size_t i = hash & mask; tags_[i] != 0; i = (i + 1) & mask) {
      if (tags_[i] != tag) continue;
      const Slot& slot = slots_[i];
      if (slot.hash != hash) continue;
      if (hashed.packed != 0 ? slot.packed == hashed.packed
                             : casefold::equalInline(entries_[slot.position].first, key))
        return slot.position;
    }
    return -1;
  }

  // Enters the entry at position, doubling the index first when it would be three quarters
  // full (so a probe always ends at a free slot, and stays short).
  void place(const casefold::Hashed& hashed, qsizetype position) {
    if (size_t(count()) * 4 > tags_.size() * 3)
      reindex(std::max(kFirstSlots, tags_.size() * 2), [](qsizetype same) { return same; });
    enter(Slot(uint32_t(position), hashed));
  }

  void enter(const Slot& slot) {
    const size_t mask = tags_.size() - 1;
    size_t i = slot.hash & mask;
    while (tags_[i] != 0) i = (i + 1) & mask;
    tags_[i] = tagOf(slot.hash);
    slots_[i] = slot;
  }

  // Makes the index size slots large and enters every slot of the old one again, at the
  // position newPosition gives for its old one (none when it gives -1).
  template <typename Map>
  void reindex(size_t size, Map newPosition) {
    const std::vector<uint8_t> oldTags = std::exchange(tags_, std::vector<uint8_t>(size, 0));
    const std::vector<Slot> oldSlots = std::exchange(slots_, std::vector<Slot>(size));
    for (size_t i = 0; i < oldTags.size(); ++i) {
      if (oldTags[i] == 0) continue;
      const qsizetype position = newPosition(qsizetype(oldSlots[i].position));
      if (position < 0) continue;
      Slot moved = oldSlots[i];
      moved.position = uint32_t(position);
      enter(moved);
    }
  }

  void buildIndex() {
    clearIndex();
    hashKey_ = casefold::HashKey::random();
    for (qsizetype i = 0; i < count(); ++i)
      place(casefold::hashed(entries_[size_t(i)].first, hashKey_), i);
  }

  void clearIndex() {
    tags_ = {};
    slots_ = {};
  }

  // Entries grow in blocks, never copied into one twice their size: a vector of a hundred
  // thousand entries took a request past the free memory the heap keeps at its top, and every
  // such request faulted its pages in afresh.
  BlockList<Entry> entries_;
  // The index: open addressing, linear probing, a power of two in size; empty while there are
  // at most kLinearLimit entries. A probe reads the tags, one byte a slot, and a slot only
  // where its tag matches: adding a new key reads no more than the tags, which stay in the
  // cache when the slots no longer do.
  std::vector<uint8_t> tags_;
  std::vector<Slot> slots_;
  // The key the index was built with: every hash in it is under this one.
  casefold::HashKey hashKey_;
};

}  // namespace framework
