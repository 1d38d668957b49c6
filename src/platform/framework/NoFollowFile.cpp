#include "platform/framework/NoFollowFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace framework {
namespace {

// Closes fd keeping errno as it was.
void closeKeepingErrno(int fd) {
  const int reason = errno;
  ::close(fd);
  errno = reason;
}

}  // namespace

int openRegularFile(const QString& path, int flags, LinkAtName links, mode_t createMode) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK only so that opening a FIFO returns at once; it is refused just below, and it
  // changes nothing for a regular file.
  const int noFollow = links == LinkAtName::Refuse ? O_NOFOLLOW : 0;
  const int fd = ::open(native.constData(), flags | noFollow | O_CLOEXEC | O_NONBLOCK, createMode);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    closeKeepingErrno(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::unique_ptr<QFile> openQFileNoFollow(const QString& path, int flags, QIODevice::OpenMode mode) {
  const int fd = openRegularFileNoFollow(path, flags);
  if (fd < 0) return nullptr;
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    errno = EIO;
    return nullptr;
  }
  return file;
}

void removeRightsNoFollow(const QString& path, bool wantFolder, mode_t rights) {
  const QByteArray native = QFile::encodeName(path);
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (wantFolder ? O_DIRECTORY : 0);
  int fd = ::open(native.constData(), flags);
  // A file its owner may not read (0200) is reached by an O_PATH descriptor, whose rights are
  // changed through /proc: fchmod refuses such a descriptor.
  const bool pathOnly = fd < 0 && errno == EACCES;
  if (pathOnly) fd = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Only what this user owns: another user's file among them (a superuser may change its rights)
  // is left as that user made it.
  struct stat info {};
  const bool wanted = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                      (wantFolder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
  if (wanted && (info.st_mode & rights) != 0) {
    const mode_t mode = info.st_mode & 07777 & ~rights;
    if (pathOnly)
      ::chmod(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), mode);
    else
      ::fchmod(fd, mode);
  }
  ::close(fd);
}

}  // namespace framework
