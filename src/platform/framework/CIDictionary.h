// A dictionary whose keys compare without regard to letter case, that keeps its entries in
// insertion order and can be read by index (0-based), like the framework's Dictionary.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace framework {

template <typename V = QVariant>
class CIDictionary {
 public:
  // Stores value under key; an existing key (in any case) keeps its position and first spelling.
  void setValue(const QString& key, const V& value) {
    const qsizetype at = indexOf(key);
    if (at >= 0) {
      entries_[size_t(at)].second = value;
      return;
    }
    entries_.emplace_back(key, value);
    if (entries_.size() == kLinearLimit + 1)
      rebuildIndex();
    else if (isIndexed())
      index_.insert(key.toCaseFolded(), count() - 1);
  }

  // The position of key (for key() and valueAt()), or -1.
  qsizetype indexOf(const QString& key) const {
    if (isIndexed()) {
      auto it = index_.constFind(key.toCaseFolded());
      return it == index_.constEnd() ? -1 : *it;
    }
    for (size_t i = 0; i < entries_.size(); ++i)
      if (sameKey(entries_[i].first, key)) return static_cast<qsizetype>(i);
    return -1;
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
    rebuildIndex();
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  qsizetype count() const { return static_cast<qsizetype>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  const QString& key(qsizetype i) const { return entries_.at(i).first; }
  const V& valueAt(qsizetype i) const { return entries_.at(i).second; }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  // Up to this many entries a key is found by comparing it with each one (a request's headers
  // and variables are a handful, and folding and hashing every key cost more than the
  // comparisons); beyond it, through an index of case-folded keys.
  static constexpr size_t kLinearLimit = 16;

  bool isIndexed() const { return entries_.size() > kLinearLimit; }

  // True when a and b are equal once case-folded. ASCII letters fold to their small forms and
  // nothing else folds to them in place, so a difference between two ASCII units decides;
  // any other unit (the Kelvin sign folds to "k") leaves the answer to Qt's folding.
  static bool sameKey(const QString& a, const QString& b) {
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
      const char16_t x = a[i].unicode();
      const char16_t y = b[i].unicode();
      if (x >= 0x80 || y >= 0x80) return a.toCaseFolded() == b.toCaseFolded();
      if (x != y && asciiSmall(x) != asciiSmall(y)) return false;
    }
    if (a.size() == b.size()) return true;
    const QString& longer = a.size() > b.size() ? a : b;
    for (qsizetype i = common; i < longer.size(); ++i)
      if (longer[i].unicode() >= 0x80) return a.toCaseFolded() == b.toCaseFolded();
    return false;
  }

  static char16_t asciiSmall(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
  }

  void rebuildIndex() {
    index_.clear();
    if (!isIndexed()) return;
    for (qsizetype i = 0; i < count(); ++i)
      index_.insert(entries_[size_t(i)].first.toCaseFolded(), i);
  }

  std::vector<std::pair<QString, V>> entries_;
  // Folded key to position, kept only while there are more than kLinearLimit entries.
  QHash<QString, qsizetype> index_;
};

}  // namespace framework
