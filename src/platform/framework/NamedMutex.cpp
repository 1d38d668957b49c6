#include "platform/framework/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/framework/NoFollowFile.h"

namespace framework {
namespace {

// The lock file holds nothing; only its owner may open it, so no other user can take the lock.
constexpr mode_t kLockFilePermissions = 0600;

QString reasonText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

const LockCalls& LockCalls::system() {
  static const LockCalls calls{::flock};
  return calls;
}

NamedMutex::NamedMutex(const QString& name, const QString& folder, LockCalls calls)
    : name_(name), folder_(folder), calls_(std::move(calls)) {}

NamedMutex::~NamedMutex() { leave(); }

QString NamedMutex::lockFilePath() const {
  return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock");
}

int NamedMutex::lock(int fd) {
  int result;
  do {
    result = calls_.flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    descriptor_ = fd;
    held_ = true;
    return 0;
  }
  const int reason = errno;
  ::close(fd);
  return reason;
}

bool NamedMutex::tryEnter() {
  if (held_) return true;
  problem_.clear();
  // Read-only, so a read-only folder is locked as well. O_CLOEXEC, here and for the file: a
  // program launched from here (a file manager, a mail program) must not inherit the descriptor
  // and keep the lock alive after this process has ended.
  const int folderFd =
      ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int folderReason = folderFd < 0 ? errno : lock(folderFd);
  if (folderReason == 0) return true;
  if (folderReason == EWOULDBLOCK) return false;

  // The folder cannot be locked: the file in it, opened for writing, can be where only what is
  // open for writing takes a lock. Never a link at its name, which could lead anywhere; and
  // without a folder there is no file either (not one at the root).
  const QString file = lockFilePath();
  int fileReason = ENOENT;
  if (!folder_.isEmpty()) {
    const int fileFd = openRegularFileNoFollow(file, O_WRONLY | O_CREAT, kLockFilePermissions);
    fileReason = fileFd < 0 ? errno : lock(fileFd);
  }
  if (fileReason == 0) return true;
  if (fileReason == EWOULDBLOCK) return false;

  problem_ = QStringLiteral("the lock %1 cannot be taken on %2 (%3) nor on %4 (%5)")
                 .arg(name_, folder_, reasonText(folderReason), file, reasonText(fileReason));
  held_ = true;
  return true;
}

void NamedMutex::leave() {
  if (descriptor_ >= 0) {
    calls_.flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
  }
  held_ = false;
  problem_.clear();
}

}  // namespace framework
