// A sequence kept in blocks of a fixed power-of-two size: read by index with a shift and a mask,
// where std::deque's index costs a division and a branch, and grown a block at a time, never
// copied into one allocation twice its size as a vector is. As in a deque, an element stays
// where it is while others are added: a reference to it holds until it is erased or moved down
// by an erase before it, or the list is cleared.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace framework {

template <typename T>
class BlockList {
  // 16 elements a block: of a dictionary's entries, under 1 KB, which the allocator keeps at
  // hand once freed. Blocks of 12 KB made a dictionary of 100,000 names a third slower to fill,
  // in pages faulted in afresh. Every block, the first included, is taken whole at once: a
  // block that grew as a vector does would move the elements it holds.
  static constexpr size_t kShift = 4;
  static constexpr size_t kBlock = size_t(1) << kShift;
  static constexpr size_t kMask = kBlock - 1;

 public:
  class const_iterator {
   public:
    const_iterator(const BlockList* list, size_t i) : list_(list), i_(i) {}
    const T& operator*() const { return (*list_)[i_]; }
    const T* operator->() const { return &(*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const BlockList* list_;
    size_t i_;
  };

  T& operator[](size_t i) { return blocks_[i >> kShift][i & kMask]; }
  const T& operator[](size_t i) const { return blocks_[i >> kShift][i & kMask]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if ((size_ & kMask) == 0 && size_ >> kShift == blocks_.size()) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    ++size_;
    return blocks_.back().emplace_back(std::forward<Args>(args)...);
  }

  // Removes element i; the later ones move down one place.
  void erase(size_t i) {
    for (; i + 1 < size_; ++i) (*this)[i] = std::move((*this)[i + 1]);
    blocks_.back().pop_back();
    if (blocks_.back().empty()) blocks_.pop_back();
    --size_;
  }

  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  size_t size_ = 0;
};

}  // namespace framework
