#include "platform/framework/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// The owner of folder as this process sees it; this user when it cannot be looked at.
uid_t ownerOf(const QString& folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return ::geteuid();
  return info.st_uid;
}

// What stands at path, which could not be opened for writing as a regular file (openError) or
// was opened as one of an owner other than this user and folderOwner, when it is not a file that
// can be locked: "a symbolic link to "/x"", "a folder", "another user's file (user 1001)", ...
// Empty when nothing stands there (the file could not be made), and for a file of the right
// owner on a read-only file system: no copy can open that one for writing either.
QString whatStandsInTheWay(const QString& path, int openError, uid_t folderOwner) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return QString();
  if (S_ISLNK(info.st_mode))
    return QStringLiteral("a symbolic link to \"%1\"").arg(QFile::symLinkTarget(path));
  if (S_ISDIR(info.st_mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(info.st_mode)) return QStringLiteral("a FIFO");
  if (S_ISSOCK(info.st_mode)) return QStringLiteral("a socket");
  if (!S_ISREG(info.st_mode)) return QStringLiteral("a device");
  if (info.st_uid != ::geteuid() && info.st_uid != folderOwner)
    return QStringLiteral("another user's file (user %1)").arg(info.st_uid);
  if (openError == EROFS) return QString();
  return QStringLiteral("a file that cannot be opened for writing (%1)").arg(reasonText(openError));
}

}  // namespace

const LockCalls& LockCalls::system() {
  static const LockCalls calls{::flock, openRegularFileNoFollow};
  return calls;
}

bool NamedMutex::isOnReadOnlyFileSystem(const QString& path) const {
  struct statvfs info {};
  return calls_.statvfs(QFile::encodeName(path).constData(), &info) == 0 &&
         (info.f_flag & ST_RDONLY) != 0;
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
  obstruction_.clear();
  // Read-only, so a read-only folder is locked as well. O_CLOEXEC, here and for the file: a
  // program launched from here (a file manager, a mail program) must not inherit the descriptor
  // and keep the lock alive after this process has ended.
  const int folderFd =
      ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int folderReason = folderFd < 0 ? errno : lock(folderFd);
  if (folderReason == 0) return true;
  if (folderReason == EWOULDBLOCK) return false;

  // The folder cannot be locked: the file in it, opened for writing, can be where only what is
  // open for writing takes a lock. Without a folder there is no file either (not one at the
  // root). Only a regular file of this user's or the folder's owner is locked: a share that
  // maps owners shows the file this program made with the folder's owner, not this user; a link
  // could lead anywhere (each copy would lock what it leads to at that moment), a third owner's
  // file was put there by someone else, and anything else takes no lock for writing. What
  // stands there is left to the administrator, and the lock is not taken.
  const QString file = lockFilePath();
  int fileReason = ENOENT;
  if (!folder_.isEmpty()) {
    const uid_t folderOwner = ownerOf(folder_);
    const int fileFd = calls_.openFile(file, O_WRONLY | O_CREAT, kLockFilePermissions);
    struct stat info {};
    if (fileFd >= 0 && ::fstat(fileFd, &info) == 0 &&
        (info.st_uid == ::geteuid() || info.st_uid == folderOwner)) {
      fileReason = lock(fileFd);
    } else {
      // Opened, but not this user's to lock: never a success, whatever errno still holds.
      fileReason = fileFd < 0 ? errno : EPERM;
      if (fileFd >= 0) ::close(fileFd);
      // No copy opens a file for writing on a read-only file system, whatever its rights; but a
      // read-only bind mount answers EACCES (or EPERM) before EROFS where the file's rights keep
      // this user from writing: the kernel looks at them before the mount's flag.
      if (fileFd < 0 && (fileReason == EACCES || fileReason == EPERM) &&
          isOnReadOnlyFileSystem(file))
        fileReason = EROFS;
      const QString inTheWay = whatStandsInTheWay(file, fileReason, folderOwner);
      if (!inTheWay.isEmpty()) {
        obstruction_ = QStringLiteral(
                           "the lock %1 is taken on the file \"%2\" where the folder \"%3\" "
                           "cannot be locked (%4), and what stands at that name is %5")
                           .arg(name_, file, folder_, reasonText(folderReason), inTheWay);
        return false;
      }
    }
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
