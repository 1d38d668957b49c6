// open(2) and statvfs(2) as a read-only file system answers them, for a test that cannot mount
// one: a regular file is never opened for writing there, nor made, and statvfs says ST_RDONLY.
// A link, a folder, a FIFO, a socket or a device at the name gets the answer it gets anywhere
// (ELOOP for a link not followed, EISDIR, an open FIFO or device), as the kernel looks at those
// before it looks at the file system. A file system mounted read-only answers EROFS; a read-only
// bind mount of a writable one looks at the file's rights first, and answers EACCES where they
// keep the user from writing (for the superuser too: the test stands for any other user).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

enum class FileSystem {
  Writable,
  // Mounted read-only (a tmpfs or a share mounted ro): EROFS before anything else.
  ReadOnly,
  // A read-only bind mount (mount -o remount,bind,ro) of a writable file system.
  ReadOnlyBindMount,
};

// The errno with which open(path, flags) fails on such a file system; 0 when it fails there as
// it does anywhere, or opens.
inline int readOnlyFileSystemRefusal(const char* path, int flags, FileSystem kind) {
  if (kind == FileSystem::Writable) return 0;
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC) != 0;
  struct stat info {};
  if (::lstat(path, &info) != 0) return (flags & O_CREAT) != 0 ? EROFS : 0;
  if (!writes || !S_ISREG(info.st_mode)) return 0;
  if (kind == FileSystem::ReadOnlyBindMount) {
    const mode_t right = info.st_uid == ::geteuid()   ? S_IWUSR
                         : info.st_gid == ::getegid() ? S_IWGRP
                                                      : S_IWOTH;
    if ((info.st_mode & right) == 0) return EACCES;
  }
  return EROFS;
}

}  // namespace testsupport
