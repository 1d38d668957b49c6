#include "platform/framework/MemoryReuse.h"

#include <malloc.h>

namespace framework {

void keepFreedMemoryForReuse() {
  // Both values are fixed together: fixing either one stops glibc's own adjusting of both, and
  // a trim limit alone left large blocks mapped afresh (and faulted in) for every request.
  if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1)
    mallopt(M_TRIM_THRESHOLD, kRetainedFreeMemory);
}

}  // namespace framework
