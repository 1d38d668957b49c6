/*
 * Lifts the soft limit on open descriptors to the hard limit through getrlimit and setrlimit.
 */
#include "platform/framework/net/DescriptorLimit.h"

#include <sys/resource.h>

namespace framework {

long raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // When raising fails, the old soft limit stays in force and is what gets returned.
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  // An unlimited soft limit is reported as -1, the same as a failed read.
  return limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(limit.rlim_cur);
}

}  // namespace framework
