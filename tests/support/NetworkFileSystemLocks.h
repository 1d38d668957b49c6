// flock(2) as a network file system gives it: NFS clients (and SMB on Linux 5.5 and later)
// emulate it with a byte-range lock on the whole file, which takes an exclusive lock only on a
// descriptor open for writing and a shared one only on one open for reading, and fails with
// EBADF otherwise. So a folder, which is never open for writing, cannot be locked there.
#pragma once

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace testsupport {

// realFlock does what the emulation allows.
inline int networkFileSystemFlock(int fd, int operation, int (*realFlock)(int, int)) {
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0) return -1;
  const int access = mode & O_ACCMODE;
  if (((operation & LOCK_EX) && access == O_RDONLY) ||
      ((operation & LOCK_SH) && access == O_WRONLY)) {
    errno = EBADF;
    return -1;
  }
  return realFlock(fd, operation);
}

}  // namespace testsupport
