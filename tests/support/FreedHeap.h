// Free memory amid the C library's heap, as a burst of large requests leaves it: blocks taken,
// written to and freed beneath a block that stays in use, so the heap's top cannot shrink.
#pragma once

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testsupport {

// The sanitizers bring an allocator of their own, which keeps freed memory its own way.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kHeapIsTheCLibrarys = false;
#else
inline constexpr bool kHeapIsTheCLibrarys = true;
#endif

// This process's resident memory in bytes; -1 when it cannot be read.
inline qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

class FreedHeap {
 public:
  // count blocks of blockSize bytes (below the size the C library maps on its own).
  FreedHeap(int count, size_t blockSize) {
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i) {
      void* block = std::malloc(blockSize);
      if (block) std::memset(block, 1, blockSize);
      blocks.push_back(block);
    }
    // Small blocks come from holes lower in the heap first; the pin is the first above them.
    const auto* highest = static_cast<const char*>(*std::max_element(blocks.begin(), blocks.end()));
    for (int tries = 0; tries < 100000 && !pin_; ++tries) {
      void* small = std::malloc(64);
      if (static_cast<const char*>(small) > highest)
        pin_ = small;
      else
        holes_.push_back(small);
    }
    for (void* block : blocks) std::free(block);
  }
  ~FreedHeap() {
    std::free(pin_);
    for (void* hole : holes_) std::free(hole);
  }
  FreedHeap(const FreedHeap&) = delete;
  FreedHeap& operator=(const FreedHeap&) = delete;

 private:
  void* pin_ = nullptr;
  std::vector<void*> holes_;
};

}  // namespace testsupport
