// Preloaded (LD_PRELOAD) into a program that a test starts, so that the program's flock(2)
// behaves as on a network file system (NetworkFileSystemLocks.h): its data folder then cannot be
// locked, wherever the test's temporary folders lie. Built for the tests only.
#include <dlfcn.h>

#include "support/NetworkFileSystemLocks.h"

extern "C" int flock(int fd, int operation) {
  static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  return testsupport::networkFileSystemFlock(fd, operation, real);
}
