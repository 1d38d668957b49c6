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

// Of resident anonymous memory, what lies beyond the heap's blocks in use: the program's other
// memory and the heap's free memory that is resident.
std::size_t besideUse(std::size_t resident, const struct mallinfo2& heap) {
  return resident > inUse(heap) ? resident - inUse(heap) : 0;
}

// besideUse() right after the last give-back; its growth since is free memory that has become
// resident again. Unknown until the first give-back or surplus check.
std::size_t g_besideUseAfterGiveBack = 0;
bool g_isBesideUseKnown = false;

// The growth beyond which a busy server gives back, and how many surplus checks have passed
// since it was raised or last gave back.
std::size_t g_surplusNeeded = kSurplusFreeMemory;
int g_checksBackedOff = 0;
// Set by a give-back of the surplus, for the next surplus check to judge: the resident memory
// right after it, and how much it gave back.
bool g_isGiveBackToJudge = false;
std::size_t g_residentAfterGiveBack = 0;
std::size_t g_givenBack = 0;

void giveBack() {
  const std::size_t residentBefore = residentAnonymousBytes();
  malloc_trim(kHeapTopKept);
  const std::size_t resident = residentAnonymousBytes();
  g_besideUseAfterGiveBack = besideUse(resident, mallinfo2());
  g_isBesideUseKnown = true;
  g_residentAfterGiveBack = resident;
  g_givenBack = residentBefore - std::min(residentBefore, resident);
  g_checksBackedOff = 0;
}

// After a give-back of the surplus: when more than half of what it gave back is resident again
// (free or in use), a load took it back at once, as one that takes and frees as much between
// every two checks does; giving it back again would only make that load fault its pages in
// again. So the growth needed doubles, up to kMostSurplusFreeMemory, and a give-back that held
// sets it back to kSurplusFreeMemory. A raised need halves again at the kChecksBackedOff-th
// check since it was raised or halved, none giving back, so that what such a load no longer
// takes goes back even while the server stays busy.
void judgeSurplusNeeded(std::size_t resident) {
  if (g_isGiveBackToJudge) {
    g_isGiveBackToJudge = false;
    const std::size_t back = resident - std::min(resident, g_residentAfterGiveBack);
    g_surplusNeeded = 2 * back > g_givenBack ? std::min(2 * g_surplusNeeded, kMostSurplusFreeMemory)
                                             : kSurplusFreeMemory;
  } else if (g_surplusNeeded > kSurplusFreeMemory && ++g_checksBackedOff >= kChecksBackedOff) {
    g_surplusNeeded /= 2;
    g_checksBackedOff = 0;
  }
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
  // Idle: a load that took its memory back at once is over, and whatever comes next is new.
  g_surplusNeeded = kSurplusFreeMemory;
  g_isGiveBackToJudge = false;
  const struct mallinfo2 heap = mallinfo2();
  if (heap.fordblks <= std::size_t(kHeapTopKept)) {
    // Nothing worth a trim; what is resident now is the measure to grow from.
    g_besideUseAfterGiveBack = besideUse(residentAnonymousBytes(), heap);
    g_isBesideUseKnown = true;
    return false;
  }
  giveBack();
  return true;
}

bool giveBackSurplusFreedMemory() {
  const struct mallinfo2 heap = mallinfo2();
  const std::size_t resident = residentAnonymousBytes();
  const std::size_t beside = besideUse(resident, heap);
  if (!g_isBesideUseKnown) {
    g_besideUseAfterGiveBack = beside;
    g_isBesideUseKnown = true;
    return false;
  }
  judgeSurplusNeeded(resident);
  // The heap's free memory counts pages given back before as well (it says nothing of what is
  // resident); it bounds the growth, which other memory of the program might swell.
  const std::size_t growth =
      std::min(beside - std::min(beside, g_besideUseAfterGiveBack), heap.fordblks);
  if (growth <= g_surplusNeeded || growth <= inUse(heap)) return false;
  giveBack();
  g_isGiveBackToJudge = true;
  return true;
}

}  // namespace framework
