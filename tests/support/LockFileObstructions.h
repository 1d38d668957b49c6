// What may stand in the way at a lock file's name, each kind made on demand: the table that the
// lock's own tests and the program's start-up tests share.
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
#include <vector>

namespace testsupport {

struct LockFileObstruction {
  const char* name;
  // Makes it at path.
  std::function<void(const QString& path)> make;
  // Words of what the program calls it.
  const char* said;
  // False where it cannot be made here (giving a file away needs the superuser), or where it
  // would stand in no way (the superuser may write any file).
  bool canBeMadeHere;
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
inline std::vector<LockFileObstruction> lockFileObstructions(const QString& outsideFile,
                                                             const QString& outsideFolder,
                                                             const QString& nowhere) {
  const bool superuser = ::geteuid() == 0;
  constexpr uid_t kAnotherUser = 65534;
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
      {"a file of this user's it may not write", fileOf(::geteuid(), 0400),
       "cannot be opened for writing", !superuser},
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
