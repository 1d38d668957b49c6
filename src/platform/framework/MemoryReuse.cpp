#include "platform/framework/MemoryReuse.h"

#include <malloc.h>

namespace framework {

void keepFreedMemoryForReuse() {
  static const bool done = [] {
    // Both limits are fixed together: fixing either one stops glibc's own adjusting of both,
    // and a trim limit alone left large blocks mapped afresh (and faulted in) for every request.
    if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1) return false;
    mallopt(M_TRIM_THRESHOLD, kRetainedFreeMemory);
    // The heap grows a megabyte ahead: connections come and go by the thousand.
    mallopt(M_TOP_PAD, kHeapGrowthAhead);
    return true;
  }();
  (void)done;
}

bool giveBackFreedMemory() {
  const struct mallinfo2 heap = mallinfo2();
  if (heap.fordblks <= size_t(kRetainedFreeMemory)) return false;
  malloc_trim(kRetainedFreeMemory);
  return true;
}

}  // namespace framework
