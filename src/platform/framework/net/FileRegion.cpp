/*
 * Holds a read-only descriptor on a regular file whose size matched what the caller expected, and
 * hands out its bytes in slices. remaining_ counts down from that length, so a reader stops there
 * even if the file has grown since.
 */
#include "platform/framework/net/FileRegion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace framework {

// The descriptor is owned from open until here; copying is deleted, so it is closed once.
FileRegion::~FileRegion() { ::close(descriptor_); }

std::unique_ptr<FileRegion> FileRegion::open(const QString& path, qint64 expectedLength) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  // A failed fstat, a file that is not regular or a size mismatch closes the descriptor at once.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != expectedLength) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileRegion>(new FileRegion(fd, expectedLength));
}

qint64 FileRegion::readSlice(char* buffer, qint64 capacity) {
  // Never reads past the expected length; with nothing left it returns 0.
  const qint64 wanted = qMin(capacity, remaining_);
  qint64 done = 0;
  while (done < wanted) {
    const ssize_t n = ::read(descriptor_, buffer + done, size_t(wanted - done));
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the expected length; remaining_ is left unchanged on
    // failure.
    if (n <= 0) return -1;
    done += n;
  }
  remaining_ -= done;
  return done;
}

}  // namespace framework
