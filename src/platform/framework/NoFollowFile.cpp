#include "platform/framework/NoFollowFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace framework {

int openRegularFileNoFollow(const QString& path, int flags, mode_t createMode) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK only so that opening a FIFO returns at once; it is refused just below, and it
  // changes nothing for a regular file.
  const int fd =
      ::open(native.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, createMode);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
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

}  // namespace framework
