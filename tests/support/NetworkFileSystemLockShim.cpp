// Preloaded (LD_PRELOAD) into a program that a test starts, so that the program's flock(2)
// behaves as on a network file system (NetworkFileSystemLocks.h): its data folder then cannot be
// locked, wherever the test's temporary folders lie. With KD_READ_ONLY_FILE_NAME set, a file of
// that name in any folder is opened and looked at with statvfs(2) as on a read-only file system
// (ReadOnlyFileSystem.h; with KD_READ_ONLY_BIND_MOUNT set, a read-only bind mount), while the
// rest stays writable, so the test sees how far the program goes. Built for the tests only.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>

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

// The file system that path lies on, as the test asks it to be.
testsupport::FileSystem fileSystemOf(const char* path) {
  const char* name = std::getenv("KD_READ_ONLY_FILE_NAME");
  if (name == nullptr || *name == '\0' || path == nullptr) return testsupport::FileSystem::Writable;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, name) != 0) return testsupport::FileSystem::Writable;
  const char* bindMount = std::getenv("KD_READ_ONLY_BIND_MOUNT");
  return bindMount != nullptr && *bindMount != '\0' ? testsupport::FileSystem::ReadOnlyBindMount
                                                    : testsupport::FileSystem::ReadOnly;
}

int openAs(OpenCall real, const char* path, int flags, mode_t mode) {
  if (const int refusal = testsupport::readOnlyFileSystemRefusal(path, flags, fileSystemOf(path))) {
    errno = refusal;
    return -1;
  }
  return real(path, flags, mode);
}

template <typename Info>
int statvfsAs(int (*real)(const char*, Info*), const char* path, Info* info) {
  const int result = real(path, info);
  if (result == 0 && fileSystemOf(path) != testsupport::FileSystem::Writable)
    info->f_flag |= ST_RDONLY;
  return result;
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

extern "C" int statvfs(const char* path, struct statvfs* info) {
  static const auto real =
      reinterpret_cast<int (*)(const char*, struct statvfs*)>(::dlsym(RTLD_NEXT, "statvfs"));
  return statvfsAs(real, path, info);
}

extern "C" int statvfs64(const char* path, struct statvfs64* info) {
  static const auto real =
      reinterpret_cast<int (*)(const char*, struct statvfs64*)>(::dlsym(RTLD_NEXT, "statvfs64"));
  return statvfsAs(real, path, info);
}
