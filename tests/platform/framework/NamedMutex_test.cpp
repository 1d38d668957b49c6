// The lock that guards a folder: one lock for one folder, whatever path reaches it; taking it
// leaves the folder as it was; where only what is open for writing can be locked (NFS), a file
// in the folder of this user or the folder's owner holds it, and anything else in the way at
// that file's name stops the entry; a folder that cannot be locked at all is reported; and a
// program started while it is held does not carry it away.
#include "platform/framework/NamedMutex.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "support/FileBytes.h"
#include "support/LockFileCases.h"
#include "support/NetworkFileSystemLocks.h"
#include "support/ReadOnlyFileSystem.h"
#include "support/TestEnvironment.h"

namespace {

using framework::NamedMutex;

// The lock calls of a network file system: the folder itself cannot be locked. A read-only one
// opens no file for writing either, and says it is read-only.
framework::LockCalls networkFileSystem(
    testsupport::FileSystem fileSystem = testsupport::FileSystem::Writable) {
  framework::LockCalls calls{[](int fd, int operation) {
    return testsupport::networkFileSystemFlock(fd, operation, ::flock);
  }};
  if (fileSystem != testsupport::FileSystem::Writable) {
    calls.openFile = [fileSystem](const QString& path, int flags, mode_t createMode) {
      if (const int refusal = testsupport::readOnlyFileSystemRefusal(
              QFile::encodeName(path).constData(), flags, fileSystem)) {
        errno = refusal;
        return -1;
      }
      return framework::openRegularFileNoFollow(path, flags, createMode);
    };
    calls.statvfs = [](const char* path, struct statvfs* info) {
      const int result = ::statvfs(path, info);
      if (result == 0) info->f_flag |= ST_RDONLY;
      return result;
    };
  }
  return calls;
}

// How many descriptors this process has open.
int openDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  return count;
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

  // Removed while held, it guards nothing: the next holder makes a new one at the name and locks
  // that, and two hold at once. The file must stay while a copy runs.
  ASSERT_TRUE(QFile::remove(lockFile));
  EXPECT_TRUE(second.tryEnter());
  EXPECT_TRUE(second.problem().isEmpty()) << second.problem().toStdString();
  EXPECT_TRUE(first.isHeld());
}

// What stands at a path, as lstat(2) and a link's text tell it.
struct Standing {
  bool there = false;
  mode_t mode = 0;
  uid_t owner = 0;
  QString linkText;
  bool operator==(const Standing&) const = default;
};
Standing standingAt(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return {true, info.st_mode, info.st_uid, QFile::symLinkTarget(path)};
}

// Where the folder cannot be locked, a regular file of this user's or the folder's owner at the
// lock file's name is locked as it is; anything else stops the entry: it is never opened for
// writing through a link (whose target could be any file), a third owner's file is never made a
// lock, and what stands there is left as it is; what it is and why are told. On a read-only file
// system a file of those owners is a lock no copy can take: the entry goes on unguarded, also on
// a read-only bind mount, which refuses a file its rights keep from writing as a writable file
// system does. The same holds for the folder reached through a link. Where the folder can be
// locked, the file is never looked at. Once it is moved away, the file is made and locked. No
// descriptor is left open but the lock's.
TEST(NamedMutex, WhatStandsAtTheLockFileIsLockedOrStopsTheEntryAndIsLeftAsItIs) {
  using testsupport::LockFileOutcome;
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString folder = top.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray nativeFolder = QFile::encodeName(folder);
  const QString lockFile = folder + QStringLiteral("/KDServer.lock");
  const QString outside = top.filePath(QStringLiteral("outside"));
  const QString outsideFolder = top.filePath(QStringLiteral("outside-folder"));
  ASSERT_TRUE(QDir().mkpath(outsideFolder));
  const QString nowhere = top.filePath(QStringLiteral("nothing"));
  const QString folderLink = top.filePath(QStringLiteral("data-link"));
  ASSERT_TRUE(QFile::link(folder, folderLink));
  for (const auto& row : testsupport::lockFileCases(outside, outsideFolder, nowhere)) {
    SCOPED_TRACE(row.name);
    if (!row.canBeMadeHere) continue;
    ASSERT_TRUE(testsupport::writeFileBytes(outside, "outside"));
    ASSERT_NO_FATAL_FAILURE(row.make(lockFile));
    if (row.folderOwner) {
      ASSERT_EQ(::chown(nativeFolder.constData(), *row.folderOwner, -1), 0);
    }
    const Standing before = standingAt(lockFile);
    ASSERT_TRUE(before.there);

    {
      // The folder itself is locked: the file is not looked at.
      NamedMutex local(QStringLiteral("KDServer"), folder);
      EXPECT_TRUE(local.tryEnter());
      EXPECT_TRUE(local.problem().isEmpty()) << local.problem().toStdString();
      EXPECT_TRUE(local.obstruction().isEmpty()) << local.obstruction().toStdString();
    }
    // Reached through a link as well (a data folder on a share, linked from the home folder):
    // the folder's owner is the folder's, not the link's.
    for (const QString& reached : {folder, folderLink}) {
      SCOPED_TRACE(reached == folder ? "the folder" : "the folder reached through a link");
      const int descriptorsBefore = openDescriptors();
      NamedMutex lock(QStringLiteral("KDServer"), reached, networkFileSystem(row.fileSystem));
      const bool entered = lock.tryEnter();
      switch (row.outcome) {
        case LockFileOutcome::Refused:
          EXPECT_FALSE(entered);
          EXPECT_FALSE(lock.isHeld());
          EXPECT_TRUE(lock.problem().isEmpty()) << lock.problem().toStdString();
          EXPECT_TRUE(lock.obstruction().contains(QStringLiteral("\"") + lock.lockFilePath() +
                                                  QStringLiteral("\"")))
              << lock.obstruction().toStdString();
          EXPECT_TRUE(lock.obstruction().contains(QString::fromLatin1(row.said)))
              << lock.obstruction().toStdString();
          if (!before.linkText.isEmpty()) {
            EXPECT_TRUE(lock.obstruction().contains(before.linkText))
                << lock.obstruction().toStdString();
          }
          break;
        case LockFileOutcome::Taken: {
          EXPECT_TRUE(entered);
          EXPECT_TRUE(lock.problem().isEmpty()) << lock.problem().toStdString();
          EXPECT_TRUE(lock.obstruction().isEmpty()) << lock.obstruction().toStdString();
          EXPECT_TRUE(testsupport::holdsFolderLock(QCoreApplication::applicationPid(), lockFile));
          // Another copy meets it there.
          NamedMutex second(QStringLiteral("KDServer"), folder, networkFileSystem());
          EXPECT_FALSE(second.tryEnter());
          EXPECT_TRUE(second.obstruction().isEmpty()) << second.obstruction().toStdString();
          break;
        }
        case LockFileOutcome::Unguarded:
          EXPECT_TRUE(entered);
          EXPECT_TRUE(lock.obstruction().isEmpty()) << lock.obstruction().toStdString();
          EXPECT_TRUE(lock.problem().contains(lock.lockFilePath())) << lock.problem().toStdString();
          EXPECT_TRUE(lock.problem().contains(QString::fromLatin1(row.said)))
              << lock.problem().toStdString();
          EXPECT_FALSE(testsupport::holdsFolderLock(QCoreApplication::applicationPid(), lockFile));
          break;
      }
      lock.leave();
      EXPECT_EQ(openDescriptors(), descriptorsBefore);
      EXPECT_EQ(standingAt(lockFile), before);
      EXPECT_EQ(testsupport::fileBytes(outside), "outside");
      EXPECT_FALSE(QFileInfo::exists(nowhere));
    }
    // No lock was taken through the link: another holder may take its target's.
    const int fd = ::open(QFile::encodeName(outside).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    // Moved away, the file of its own is made and locked.
    testsupport::removeWhateverStandsAt(lockFile);
    if (row.folderOwner) {
      ASSERT_EQ(::chown(nativeFolder.constData(), ::geteuid(), -1), 0);
    }
    NamedMutex again(QStringLiteral("KDServer"), folder, networkFileSystem());
    EXPECT_TRUE(again.tryEnter());
    EXPECT_TRUE(again.problem().isEmpty()) << again.problem().toStdString();
    EXPECT_TRUE(again.obstruction().isEmpty()) << again.obstruction().toStdString();
    EXPECT_TRUE(testsupport::holdsFolderLock(QCoreApplication::applicationPid(), lockFile));
    again.leave();
    testsupport::removeWhateverStandsAt(lockFile);
  }
}

// Where there is no folder to lock, there is no folder to share; where the file system takes no
// lock at all, neither the folder nor a file of this user's can be locked, and no other copy can
// hold one either: the program goes on, told why, naming the folder and the file.
TEST(NamedMutex, AFolderThatCannotBeLockedIsEnteredUnguardedWithTheReason) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  QFile file(top.filePath(QStringLiteral("a-file")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString folder = top.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const framework::LockCalls noLocks{[](int, int) {
    errno = ENOLCK;
    return -1;
  }};
  const struct {
    const char* name;
    QString path;
    framework::LockCalls calls;
  } rows[] = {
      {"a missing folder", top.filePath(QStringLiteral("missing")), framework::LockCalls::system()},
      {"a file in its place", file.fileName(), framework::LockCalls::system()},
      {"no path at all", QString(), framework::LockCalls::system()},
      {"a file system that takes no locks", folder, noLocks},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NamedMutex lock(QStringLiteral("KDServer"), row.path, row.calls);
    EXPECT_TRUE(lock.tryEnter());
    EXPECT_TRUE(lock.problem().contains(QStringLiteral("KDServer")))
        << lock.problem().toStdString();
    EXPECT_TRUE(lock.problem().contains(row.path)) << lock.problem().toStdString();
    EXPECT_TRUE(lock.obstruction().isEmpty()) << lock.obstruction().toStdString();
    lock.leave();
    EXPECT_TRUE(lock.problem().isEmpty());
  }
  // The file was made to be locked, and stays for the next try.
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/KDServer.lock")).isFile());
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
    child.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\"; done")});
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString opened = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_FALSE(opened.isEmpty());
    const QStringList names = opened.split(QLatin1Char('\n'));
    EXPECT_FALSE(names.contains(folder)) << opened.toStdString();
    EXPECT_FALSE(names.contains(lock.lockFilePath())) << opened.toStdString();
  }
}

}  // namespace
