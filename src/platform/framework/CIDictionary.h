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
    const QString folded = key.toCaseFolded();
    auto it = index_.constFind(folded);
    if (it != index_.constEnd()) {
      entries_[*it].second = value;
      return;
    }
    index_.insert(folded, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(key, value);
  }

  bool hasKey(const QString& key) const { return index_.contains(key.toCaseFolded()); }

  // The value under key, or std::nullopt.
  std::optional<V> lookup(const QString& key) const {
    auto it = index_.constFind(key.toCaseFolded());
    if (it == index_.constEnd()) return std::nullopt;
    return entries_[*it].second;
  }

  // The value under key, or fallback.
  V value(const QString& key, const V& fallback = V()) const {
    auto found = lookup(key);
    return found ? *found : fallback;
  }

  void remove(const QString& key) {
    auto it = index_.constFind(key.toCaseFolded());
    if (it == index_.constEnd()) return;
    entries_.erase(entries_.begin() + *it);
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
  void rebuildIndex() {
    index_.clear();
    for (qsizetype i = 0; i < static_cast<qsizetype>(entries_.size()); ++i)
      index_.insert(entries_[i].first.toCaseFolded(), i);
  }

  std::vector<std::pair<QString, V>> entries_;
  QHash<QString, qsizetype> index_;
};

}  // namespace framework
