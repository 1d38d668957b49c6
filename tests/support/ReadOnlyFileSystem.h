// open(2) as a read-only file system answers it (EROFS), for a test that cannot mount one: a
// regular file is never opened for writing there, nor made. A link, a folder, a FIFO, a socket or
// a device at the name gets the answer it gets anywhere (ELOOP for a link not followed, EISDIR,
// an open FIFO or device), as the kernel looks at those before it looks at the file system.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

// True when a read-only file system refuses open(path, flags) with EROFS.
inline bool readOnlyFileSystemRefuses(const char* path, int flags) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0;
  struct stat info {};
  if (::lstat(path, &info) != 0) return (flags & O_CREAT) != 0;
  return writes && S_ISREG(info.st_mode);
}

}  // namespace testsupport
