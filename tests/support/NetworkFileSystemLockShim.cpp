// Preloaded (LD_PRELOAD) into a program that a test starts, so that the program's flock(2)
// behaves as on a network file system (NetworkFileSystemLocks.h): its data folder then cannot be
// locked, wherever the test's temporary folders lie. With KD_READ_ONLY_FILE_NAME set, a file of
// that name in any folder is opened as on a read-only file system (ReadOnlyFileSystem.h), while
// the rest stays writable, so the test sees how far the program goes. Built for the tests only.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "support/NetworkFileSystemLocks.h"
#include "support/ReadOnlyFileSystem.h"

namespace {

using OpenCall = int (*)(const char*, int, ...);

// The mode argument, which open(2) reads only when it makes a file.
mode_t modeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

bool refusedAsReadOnly(const char* path, int flags) {
  const char* name = std::getenv("KD_READ_ONLY_FILE_NAME");
  if (name == nullptr || *name == '\0' || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, name) != 0) return false;
  return testsupport::readOnlyFileSystemRefuses(path, flags);
}

int openAs(OpenCall real, const char* path, int flags, mode_t mode) {
  if (refusedAsReadOnly(path, flags)) {
    errno = EROFS;
    return -1;
  }
  return real(path, flags, mode);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  return testsupport::networkFileSystemFlock(fd, operation, real);
}

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = reinterpret_cast<OpenCall>(::dlsym(RTLD_NEXT, "open"));
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openAs(real, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  static const auto real = reinterpret_cast<OpenCall>(::dlsym(RTLD_NEXT, "open64"));
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  return openAs(real, path, flags, mode);
}
