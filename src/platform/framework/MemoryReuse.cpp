#include "platform/framework/MemoryReuse.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace framework {

namespace {

// This process's resident anonymous memory (the heap's pages are among it; mapped files are
// not) in bytes, from /proc/self/statm; 0 when it cannot be read.
std::size_t residentAnonymousBytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[160];
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3 || shared > resident)
    return 0;
  return std::size_t(resident - shared) * std::size_t(::sysconf(_SC_PAGESIZE));
}

std::size_t inUse(const struct mallinfo2& heap) { return heap.uordblks + heap.hblkhd; }

// Resident anonymous memory beyond the heap's blocks in use: the program's other memory and
// the heap's free memory that is resident.
std::size_t residentBesideUse(const struct mallinfo2& heap) {
  const std::size_t resident = residentAnonymousBytes();
  return resident > inUse(heap) ? resident - inUse(heap) : 0;
}

// residentBesideUse() right after the last give-back; its growth since is free memory that has
// become resident again. Unknown until the first give-back or surplus check.
std::size_t g_besideUseAfterGiveBack = 0;
bool g_isBesideUseKnown = false;

void giveBack() {
  malloc_trim(kHeapTopKept);
  g_besideUseAfterGiveBack = residentBesideUse(mallinfo2());
  g_isBesideUseKnown = true;
}

}  // namespace

void keepFreedMemoryForReuse() {
  static const bool done = [] {
    // Both limits are fixed together: fixing either one stops glibc's own adjusting of both,
    // and a trim limit alone left large blocks mapped afresh (and faulted in) for every request.
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1) return false;
    mallopt(M_TRIM_THRESHOLD, kHeapTopKept);
    // The heap grows a megabyte ahead: connections come and go by the thousand.
    mallopt(M_TOP_PAD, kHeapGrowthAhead);
    return true;
  }();
  (void)done;
}

bool giveBackFreedMemory() {
  const struct mallinfo2 heap = mallinfo2();
  if (heap.fordblks <= std::size_t(kHeapTopKept)) {
    // Nothing worth a trim; what is resident now is the measure to grow from.
    g_besideUseAfterGiveBack = residentBesideUse(heap);
    g_isBesideUseKnown = true;
    return false;
  }
  giveBack();
  return true;
}

bool giveBackSurplusFreedMemory() {
  const struct mallinfo2 heap = mallinfo2();
  const std::size_t besideUse = residentBesideUse(heap);
  if (!g_isBesideUseKnown) {
    g_besideUseAfterGiveBack = besideUse;
    g_isBesideUseKnown = true;
    return false;
  }
  // The heap's free memory counts pages given back before as well (it says nothing of what is
  // resident); it bounds the growth, which other memory of the program might swell.
  const std::size_t growth =
      std::min(besideUse - std::min(besideUse, g_besideUseAfterGiveBack), heap.fordblks);
  if (growth <= kSurplusFreeMemory || growth <= inUse(heap)) return false;
  giveBack();
  return true;
}

}  // namespace framework
