// What may stand at a lock file's name where its folder cannot be locked, each kind made on
// demand, and what the lock makes of it: the table that the lock's own tests and the program's
// start-up tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "support/ReadOnlyFileSystem.h"

namespace testsupport {

enum class LockFileOutcome {
  // Left as it is, and the entry stops: another copy could hold the lock elsewhere, unseen.
  Refused,
  // It is the lock file, locked as it is.
  Taken,
  // No copy can lock it: the entry goes on unguarded, saying why.
  Unguarded,
};

struct LockFileCase {
  const char* name;
  // Makes it at path.
  std::function<void(const QString& path)> make;
  // Words of what the program calls it, or of why it goes on unguarded.
  const char* said;
  // False where it cannot be made here (giving a file or folder away needs the superuser), or
  // where it would stand in no way (the superuser may write any file).
  bool canBeMadeHere;
  LockFileOutcome outcome = LockFileOutcome::Refused;
  // The owner the folder shows, as on a share that maps owners; the test's own when empty. The
  // test gives the folder back after the case.
  std::optional<uid_t> folderOwner = std::nullopt;
  // The file system it lies on (ReadOnlyFileSystem.h): where it is read-only, no file is opened
  // there for writing.
  FileSystem fileSystem = FileSystem::Writable;
};

// A regular file at path with mode, given to owner.
inline void makeFileOf(const QString& path, uid_t owner, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("theirs");
  file.close();
  const QByteArray native = QFile::encodeName(path);
  ASSERT_EQ(::chmod(native.constData(), mode), 0);
  ASSERT_EQ(::lchown(native.constData(), owner, owner), 0);
}

// Every kind: links lead to outsideFile, to outsideFolder and to nowhere (where nothing is).
inline std::vector<LockFileCase> lockFileCases(const QString& outsideFile,
                                               const QString& outsideFolder,
                                               const QString& nowhere) {
  const bool superuser = ::geteuid() == 0;
  // The owner root_squash and a failed NFSv4 id mapping show ("nobody"), and one more.
  constexpr uid_t kAnotherUser = 65534;
  constexpr uid_t kThirdUser = 65533;
  using enum LockFileOutcome;
  using enum FileSystem;
  const auto linkTo = [](const QString& target) {
    return [target](const QString& path) { ASSERT_TRUE(QFile::link(target, path)); };
  };
  const auto fileOf = [](uid_t owner, mode_t mode) {
    return [owner, mode](const QString& path) { makeFileOf(path, owner, mode); };
  };
  return {
      {"a link to a file", linkTo(outsideFile), "a symbolic link to", true},
      {"a link to nothing", linkTo(nowhere), "a symbolic link to", true},
      {"a link to a folder", linkTo(outsideFolder), "a symbolic link to", true},
      {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "a folder", true},
      {"a FIFO",
       [](const QString& path) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
       },
       "a FIFO", true},
      {"a socket",
       [](const QString& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const QByteArray native = QFile::encodeName(path);
         ASSERT_LT(size_t(native.size()), sizeof address.sun_path);
         std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       "a socket", true},
      {"another user's file", fileOf(kAnotherUser, 0600), "another user's", superuser},
      {"another user's file that anybody may write", fileOf(kAnotherUser, 0666), "another user's",
       superuser},
      {"a file of this user's it may not write", fileOf(::geteuid(), 0444),
       "cannot be opened for writing (Permission denied)", !superuser},
      // A share that maps owners shows the folder and the file made in it with one owner that
      // is not this user.
      {"a file of the folder's owner, who is not this user", fileOf(kAnotherUser, 0600), "",
       superuser, Taken, kAnotherUser},
      {"a file of this user's in a folder of another owner", fileOf(::geteuid(), 0600), "",
       superuser, Taken, kAnotherUser},
      {"a third owner's file in a folder of another owner", fileOf(kThirdUser, 0600),
       "another user's file (user 65533)", superuser, Refused, kAnotherUser},
      // No copy can open a file for writing there, but a link may lead elsewhere, and a third
      // owner's file was put there by someone else.
      {"a file of this user's on a read-only file system", fileOf(::geteuid(), 0600),
       "Read-only file system", true, Unguarded, std::nullopt, ReadOnly},
      {"a file of this user's it may not write on a read-only file system",
       fileOf(::geteuid(), 0400), "Read-only file system", true, Unguarded, std::nullopt, ReadOnly},
      {"another user's file on a read-only file system", fileOf(kAnotherUser, 0600),
       "another user's", superuser, Refused, std::nullopt, ReadOnly},
      {"a link to a file on a read-only file system", linkTo(outsideFile), "a symbolic link to",
       true, Refused, std::nullopt, ReadOnly},
      {"a file of the folder's owner, who is not this user, on a read-only file system",
       fileOf(kAnotherUser, 0600), "Read-only file system", superuser, Unguarded, kAnotherUser,
       ReadOnly},
      {"a file of this user's in a folder of another owner on a read-only file system",
       fileOf(::geteuid(), 0600), "Read-only file system", superuser, Unguarded, kAnotherUser,
       ReadOnly},
      {"a third owner's file in a folder of another owner on a read-only file system",
       fileOf(kThirdUser, 0600), "another user's file (user 65533)", superuser, Refused,
       kAnotherUser, ReadOnly},
      // A read-only bind mount refuses a file its rights keep from writing as a writable file
      // system does (EACCES): it is still read-only for every copy.
      {"a file of this user's it may not write on a read-only bind mount",
       fileOf(::geteuid(), 0400), "Read-only file system", true, Unguarded, std::nullopt,
       ReadOnlyBindMount},
      {"a file of this user's on a read-only bind mount", fileOf(::geteuid(), 0600),
       "Read-only file system", true, Unguarded, std::nullopt, ReadOnlyBindMount},
      {"a file of the folder's owner it may not write on a read-only bind mount",
       fileOf(kAnotherUser, 0400), "Read-only file system", superuser, Unguarded, kAnotherUser,
       ReadOnlyBindMount},
      {"another user's file it may not write on a read-only bind mount", fileOf(kAnotherUser, 0400),
       "another user's", superuser, Refused, std::nullopt, ReadOnlyBindMount},
  };
}

// Removes what stands at path: a folder with what it holds, a link but not its target.
inline void removeWhateverStandsAt(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink())
    QDir(path).removeRecursively();
  else
    ::unlink(QFile::encodeName(path).constData());
}

}  // namespace testsupport
