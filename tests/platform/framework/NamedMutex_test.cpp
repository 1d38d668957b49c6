// The lock that guards a folder: one lock for one folder, whatever path reaches it; taking it
// leaves the folder as it was; a folder that cannot be locked is reported; and a program
// started while it is held does not carry it away.
#include "platform/framework/NamedMutex.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using framework::NamedMutex;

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
// may outlive this process; holding the folder open, it would keep the lock after a crash here.
TEST(NamedMutex, AProgramStartedWhileItIsHeldDoesNotHoldTheFolder) {
  QTemporaryDir top;
  ASSERT_TRUE(top.isValid());
  const QString folder = QDir(top.path()).canonicalPath();
  NamedMutex lock(QStringLiteral("KDServer"), folder);
  ASSERT_TRUE(lock.tryEnter());

  QProcess child;
  child.start(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"), QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\"; done")});
  ASSERT_TRUE(child.waitForFinished(20000));
  const QString opened = QString::fromLocal8Bit(child.readAllStandardOutput());
  EXPECT_FALSE(opened.isEmpty());
  EXPECT_FALSE(opened.split(QLatin1Char('\n')).contains(folder)) << opened.toStdString();
}

}  // namespace
