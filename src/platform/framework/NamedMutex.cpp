#include "platform/framework/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace framework {

NamedMutex::NamedMutex(const QString& name, const QString& folder) : name_(name), folder_(folder) {}

NamedMutex::~NamedMutex() { leave(); }

bool NamedMutex::tryEnter() {
  if (held_) return true;
  problem_.clear();
  const auto unguarded = [this](const char* what, int reason) {
    problem_ = QStringLiteral("the lock %1 cannot %2 %3: %4")
                   .arg(name_, QLatin1String(what), folder_,
                        QString::fromLocal8Bit(std::strerror(reason)));
    held_ = true;
    return true;
  };
  // Read-only, so a read-only folder is locked as well. O_CLOEXEC: a program launched from
  // here (a file manager, a mail program) must not inherit the descriptor and keep the lock
  // alive after this process has ended.
  const int fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unguarded("open", errno);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int reason = errno;
    ::close(fd);
    if (reason == EWOULDBLOCK) return false;
    return unguarded("be taken on", reason);
  }
  descriptor_ = fd;
  held_ = true;
  return true;
}

void NamedMutex::leave() {
  if (descriptor_ >= 0) {
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
  }
  held_ = false;
  problem_.clear();
}

}  // namespace framework
