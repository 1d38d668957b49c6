#include "platform/framework/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/framework/NoFollowFile.h"

namespace framework {
namespace {

QString systemReason(const QString& step, int error) {
  return step + QStringLiteral(": ") + QString::fromLocal8Bit(::strerror(error));
}

// Closes fd when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all of content to fd, resuming after a short write or a signal.
bool writeAll(int fd, const QByteArray& content) {
  const char* data = content.constData();
  qsizetype left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

// rename(2) that never replaces what stands at to (EEXIST then): renameat2's RENAME_NOREPLACE,
// or, on a file system without it, a new hard link made (which fails where a name is taken)
// and the old name removed. A folder takes no hard link: on such a file system it stays. The
// item is never left at both names: a later start would keep it aside once more, and a save
// would take the one name while the other still held it.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to, const FileCalls& calls) {
  if (calls.renameNoReplace(from.constData(), to.constData()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link(2) makes a link to a symbolic link itself, never to its target.
  if (calls.link(from.constData(), to.constData()) != 0) return false;
  if (calls.unlink(from.constData()) != 0) {
    const int error = errno;
    calls.unlink(to.constData());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

// The first name on the way up that stands at all decides: beyond a folder, a file or a link
// that leads somewhere, nothing stands.
QString linkLeadingNowhere(const QString& path) {
  QString at = QFileInfo(path).absoluteFilePath();
  for (;;) {
    const QByteArray native = QFile::encodeName(at);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0) {
      if (!S_ISLNK(info.st_mode) || ::stat(native.constData(), &info) == 0) return QString();
      const int error = errno;
      return systemReason(
          QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which cannot be reached")
              .arg(at, QFile::symLinkTarget(at)),
          error);
    }
    const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QString();
    at.truncate(slash);
  }
}

const FileCalls& FileCalls::system() {
  static const FileCalls calls{
      ::fsync,
      ::rename,
      [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
      },
      ::link,
      ::unlink,
  };
  return calls;
}

WholeFile readWholeFile(const QString& path, qint64 largest) {
  using Outcome = WholeFile::Outcome;
  const auto refused = [](Outcome outcome, const QString& failure) {
    return WholeFile{outcome, QByteArray(), failure};
  };
  const Descriptor file{openRegularFile(path, O_RDONLY, LinkAtName::Follow)};
  if (file.fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      // A share not mounted yet behind a link holds settings all the same: not a missing file.
      const QString leadsNowhere = linkLeadingNowhere(path);
      return leadsNowhere.isEmpty() ? refused(Outcome::Missing, QString())
                                    : refused(Outcome::Failed, leadsNowhere);
    }
    // What stands there is known by its kind when that is all that kept it from opening.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
      return refused(Outcome::NotRegular, QStringLiteral("it is not a regular file"));
    return refused(Outcome::Failed, systemReason("it cannot be opened", error));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0)
    return refused(Outcome::Failed, systemReason("it cannot be examined", errno));
  const QString tooLarge = QStringLiteral("it is larger than %1 MiB").arg(largest / (1024 * 1024));
  if (info.st_size > largest) return refused(Outcome::TooLarge, tooLarge);

  // At most one byte past the bound, in case the file grows while it is read.
  QByteArray content;
  content.resize(qMin<qint64>(info.st_size, largest) + 1);
  qsizetype have = 0;
  for (;;) {
    if (have == content.size()) {
      if (have > largest) return refused(Outcome::TooLarge, tooLarge);
      content.resize(qMin<qint64>(content.size() * 2, largest + 1));
    }
    const ssize_t got = ::read(file.fd, content.data() + have, size_t(content.size() - have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return refused(Outcome::Failed, systemReason("reading it failed", errno));
    if (got == 0) break;
    have += got;
  }
  content.truncate(have);
  return WholeFile{Outcome::Read, std::move(content), QString()};
}

std::optional<QString> replaceFile(const FolderItem& file, const QByteArray& content,
                                   int unixPermissions, const FileCalls& calls) {
  const QByteArray path = QFile::encodeName(file.nativePath());
  const QByteArray temporary = path + kTemporarySuffix;
  const QByteArray folder = QFile::encodeName(file.parent().nativePath());

  // One copy of the program saves at a time, so what stands at the temporary name is left by
  // a save that was cut short: unlink removes a file or a link there (never a link's target).
  // Anything it cannot remove, a folder for one, makes the exclusive create below fail.
  calls.unlink(temporary.constData());
  // O_EXCL creates a new file or fails, even where a link stands; owner-only from its first
  // byte. The save never falls back to writing the old file in place: a failure here is the
  // save's failure, and the old file stays whole.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return systemReason("cannot create the temporary file", errno);
  auto fail = [&](const char* step) {
    const int error = errno;
    ::close(fd);
    calls.unlink(temporary.constData());
    return systemReason(step, error);
  };
  if (::fchmod(fd, static_cast<mode_t>(unixPermissions)) != 0)
    return fail("cannot set the file's permissions");
  if (!writeAll(fd, content)) return fail("cannot write the file");
  if (calls.fsync(fd) != 0) return fail("cannot flush the file to disk");
  if (::close(fd) != 0) {
    const int error = errno;
    calls.unlink(temporary.constData());
    return systemReason("cannot close the file", error);
  }
  // rename replaces the name itself: a link standing there is replaced, its target untouched.
  if (calls.rename(temporary.constData(), path.constData()) != 0) {
    const int error = errno;
    calls.unlink(temporary.constData());
    return systemReason("cannot rename the temporary file over the file", error);
  }
  // The rename is made durable with the folder. The new file is in place already: should this
  // fail, a crash could at worst bring back the old file, whole, so the save still succeeded.
  const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    calls.fsync(folderFd);
    ::close(folderFd);
  }
  return std::nullopt;
}

KeptAside keepAside(const QString& path, const QString& suffix, const FileCalls& calls) {
  const QByteArray from = QFile::encodeName(path);
  const QString first = path + suffix;
  for (int number = 1; number <= kMostKeptAsideNames; ++number) {
    const QString name = number == 1 ? first : first + QStringLiteral("-%1").arg(number);
    const QByteArray to = QFile::encodeName(name);
    if (renameWithoutReplacing(from, to, calls)) return KeptAside{name, QString()};
    const int error = errno;
    if (error != EEXIST) {
      return KeptAside{std::nullopt,
                       systemReason(QStringLiteral("cannot rename it to \"%1\"").arg(name), error)};
    }
  }
  const QString firstName = QFileInfo(first).fileName();
  return KeptAside{std::nullopt, QStringLiteral("every name from %1 to %1-%2 beside it is taken")
                                     .arg(firstName)
                                     .arg(kMostKeptAsideNames)};
}

bool renameReplacing(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace framework
