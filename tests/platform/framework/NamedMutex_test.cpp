// The lock that guards a folder: one lock for one folder, whatever path reaches it; taking it
// leaves the folder as it was; where only what is open for writing can be locked (NFS), a file
// in the folder holds it; a folder that cannot be locked at all is reported; and a program
// started while it is held does not carry it away.
#include "platform/framework/NamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "support/FileBytes.h"
#include "support/NetworkFileSystemLocks.h"

namespace {

using framework::NamedMutex;

// The lock calls of a network file system: the folder itself cannot be locked.
framework::LockCalls networkFileSystem() {
  return {[](int fd, int operation) {
    return testsupport::networkFileSystemFlock(fd, operation, ::flock);
  }};
}

TEST(NamedMutex, OneFolderIsOneLockWhicheverPathReachesIt) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString folder = top.filePath(QStringLiteral("home/data"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QDir().mkpath(top.filePath(QStringLiteral("other"))));
  ASSERT_TRUE(QFile::link(folder, top.filePath(QStringLiteral("data-link"))));
  ASSERT_TRUE(
      QFile::link(top.filePath(QStringLiteral("home")), top.filePath(QStringLiteral("home-link"))));

  const struct {
    const char* name;
    QString path;
  } sameFolder[] = {
      {"the same path", folder},
      {"a path with a trailing dot", folder + QStringLiteral("/.")},
      {"a link to the folder", top.filePath(QStringLiteral("data-link"))},
      {"a link to the folder above", top.filePath(QStringLiteral("home-link/data"))},
  };
  for (const auto& row : sameFolder) {
    SCOPED_TRACE(row.name);
    NamedMutex first(QStringLiteral("KDServer"), folder);
    NamedMutex second(QStringLiteral("KDServer"), row.path);
    ASSERT_TRUE(first.tryEnter());
    EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();
    EXPECT_FALSE(second.tryEnter());
    EXPECT_FALSE(second.isHeld());
    // Another folder has a lock of its own.
    NamedMutex elsewhere(QStringLiteral("KDServer"), top.filePath(QStringLiteral("other")));
    EXPECT_TRUE(elsewhere.tryEnter());
    EXPECT_TRUE(elsewhere.problem().isEmpty());

    first.leave();
    EXPECT_TRUE(second.tryEnter());
    EXPECT_FALSE(first.tryEnter());
    second.leave();
    {
      NamedMutex gone(QStringLiteral("KDServer"), row.path);
      ASSERT_TRUE(gone.tryEnter());
    }
    // A holder that is destroyed frees the lock as well.
    EXPECT_TRUE(first.tryEnter());
  }
  // Nothing was made in the guarded folder.
  EXPECT_TRUE(
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// On a network file system the folder cannot be locked, so a file in it, opened for writing, is:
// one copy per folder holds there too, whichever path reaches the folder. The file is made once,
// owner-only, and stays.
TEST(NamedMutex, WhereTheFolderCannotBeLockedAFileInItIs) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString folder = top.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(folder, top.filePath(QStringLiteral("data-link"))));
  const QString lockFile = folder + QStringLiteral("/KDServer.lock");

  NamedMutex first(QStringLiteral("KDServer"), folder, networkFileSystem());
  NamedMutex second(QStringLiteral("KDServer"), top.filePath(QStringLiteral("data-link")),
                    networkFileSystem());
  ASSERT_TRUE(first.tryEnter());
  EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();
  EXPECT_EQ(first.lockFilePath(), lockFile);
  EXPECT_FALSE(second.tryEnter());
  EXPECT_FALSE(second.isHeld());
  const QFileInfo made(lockFile);
  EXPECT_TRUE(made.isFile() && !made.isSymLink());
  EXPECT_EQ(made.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());

  // The lock goes with its holder; the file stays, and the next holder locks it again.
  first.leave();
  EXPECT_TRUE(QFileInfo(lockFile).isFile());
  ASSERT_TRUE(second.tryEnter());
  EXPECT_TRUE(second.problem().isEmpty());
  EXPECT_FALSE(first.tryEnter());
  second.leave();
  EXPECT_TRUE(first.tryEnter());
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("KDServer.lock")});
}

// Something other than a file of its own at the lock file's name is never opened for writing:
// not through a link (whose target could be any file), nor a folder. With nothing it can lock,
// the copy runs unguarded and says why, naming the folder and the file.
TEST(NamedMutex, TheLockFileIsNeverOpenedThroughALink) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString folder = top.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString lockFile = folder + QStringLiteral("/KDServer.lock");
  const QString outside = top.filePath(QStringLiteral("outside"));
  const struct {
    const char* name;
    bool targetExists;
    bool folderThere;
  } cases[] = {{"a link to a file", true, false},
               {"a link to nothing", false, false},
               {"a folder", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(outside);
    QFile::remove(lockFile);
    QDir(lockFile).removeRecursively();
    if (c.targetExists) {
      ASSERT_TRUE(testsupport::writeFileBytes(outside, "outside"));
    }
    if (c.folderThere) {
      ASSERT_TRUE(QDir().mkpath(lockFile));
    } else {
      ASSERT_TRUE(QFile::link(outside, lockFile));
    }

    NamedMutex lock(QStringLiteral("KDServer"), folder, networkFileSystem());
    EXPECT_TRUE(lock.tryEnter());
    EXPECT_TRUE(lock.problem().contains(folder + QStringLiteral(" (") +
                                        QString::fromLocal8Bit(::strerror(EBADF))))
        << lock.problem().toStdString();
    EXPECT_TRUE(lock.problem().contains(lockFile)) << lock.problem().toStdString();
    if (c.targetExists) {
      EXPECT_EQ(testsupport::fileBytes(outside), "outside");
      // Its target was not locked either: another holder may take it.
      const int fd = ::open(QFile::encodeName(outside).constData(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ::close(fd);
    } else {
      EXPECT_FALSE(QFileInfo::exists(outside));
    }
    EXPECT_EQ(QFileInfo(lockFile).isSymLink(), !c.folderThere);
  }
}

// Where there is no folder to lock, there is no folder to share: the program goes on, told why.
TEST(NamedMutex, AFolderThatCannotBeLockedIsEnteredUnguardedWithTheReason) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  QFile file(top.filePath(QStringLiteral("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const struct {
    const char* name;
    QString path;
  } rows[] = {
      {"a missing folder", top.filePath(QStringLiteral("missing"))},
      {"a file in its place", file.fileName()},
      {"no path at all", QString()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NamedMutex lock(QStringLiteral("KDServer"), row.path);
    EXPECT_TRUE(lock.tryEnter());
    EXPECT_TRUE(lock.problem().contains(QStringLiteral("KDServer")))
        << lock.problem().toStdString();
    EXPECT_TRUE(lock.problem().contains(row.path)) << lock.problem().toStdString();
    lock.leave();
    EXPECT_TRUE(lock.problem().isEmpty());
  }
}

// A program launched while the lock is held (a file manager for the Logs folder, a mail program)
// may outlive this process; holding the folder or the lock file open, it would keep the lock
// after a crash here.
TEST(NamedMutex, AProgramStartedWhileItIsHeldDoesNotHoldTheFolder) {
  const struct {
    const char* name;
    framework::LockCalls calls;
  } cases[] = {{"the folder locked", framework::LockCalls::system()},
               {"the lock file locked", networkFileSystem()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString folder = QDir(top.path()).canonicalPath();
    NamedMutex lock(QStringLiteral("KDServer"), folder, c.calls);
    ASSERT_TRUE(lock.tryEnter());
    ASSERT_TRUE(lock.problem().isEmpty()) << lock.problem().toStdString();

    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\"; done")});
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString opened = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_FALSE(opened.isEmpty());
    const QStringList names = opened.split(QLatin1Char('\n'));
    EXPECT_FALSE(names.contains(folder)) << opened.toStdString();
    EXPECT_FALSE(names.contains(lock.lockFilePath())) << opened.toStdString();
  }
}

}  // namespace
