// The program's own files on real files in a temporary folder: a file read whole, replaced
// through a temporary file that no link or leftover can turn aside, and renamed.
#include "platform/framework/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "support/FileBytes.h"

namespace {

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    file = framework::FolderItem(folder_.filePath(QStringLiteral("KDServer.prf")));
    temporary = file.nativePath() + QString::fromLatin1(framework::kTemporarySuffix);
  }

  static void writeBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
  }
  static QByteArray bytesOf(const QString& path) { return testsupport::fileBytes(path); }

  QTemporaryDir folder_;
  framework::FolderItem file;
  QString temporary;
};

// What stands at the name decides: nothing, a file within the bound (through a link too), or
// something that can hold no file's content.
TEST_F(SafeFileTest, AWholeFileReadTellsWhatStandsThere) {
  using Outcome = framework::WholeFile::Outcome;
  const QString path = file.nativePath();
  const QString other = folder_.filePath(QStringLiteral("other"));
  const QByteArray eight = "12345678";
  const struct {
    const char* name;
    std::function<void()> make;
    Outcome outcome;
    QByteArray content;
  } cases[] = {
      {"nothing", [] {}, Outcome::Missing, {}},
      {"an empty file", [&] { writeBytes(path, {}); }, Outcome::Read, {}},
      {"a file of the bound", [&] { writeBytes(path, eight); }, Outcome::Read, eight},
      {"a file past the bound", [&] { writeBytes(path, eight + '9'); }, Outcome::TooLarge, {}},
      {"a link to a file",
       [&] {
         writeBytes(other, eight);
         ASSERT_TRUE(QFile::link(other, path));
       },
       Outcome::Read, eight},
      {"a folder",
       [&] { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); },
       Outcome::NotRegular,
       {}},
      {"a FIFO",
       [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
       Outcome::NotRegular,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& item : {path, other}) {
      QFile::remove(item);
      QDir(item).removeRecursively();
    }
    c.make();
    const framework::WholeFile read = framework::readWholeFile(path, eight.size());
    EXPECT_EQ(int(read.outcome), int(c.outcome));
    EXPECT_EQ(read.content, c.content);
    EXPECT_EQ(read.failure.isEmpty(), c.outcome == Outcome::Read || c.outcome == Outcome::Missing)
        << read.failure.toStdString();
  }
}

// A link that leads nowhere (to a share not mounted yet) may well lead to the file later: what
// it holds is unknown, not missing, whether the link stands at the name or in place of a folder
// above it. Beyond a name that does lead somewhere the file is simply missing. Reading never
// makes anything at a link's target.
TEST_F(SafeFileTest, ALinkThatLeadsNowhereIsNoMissingFile) {
  using Outcome = framework::WholeFile::Outcome;
  const QString share = folder_.filePath(QStringLiteral("share"));
  const QString data = folder_.filePath(QStringLiteral("data"));
  const QString inData = data + QStringLiteral("/KDServer.prf");
  const QString hop = folder_.filePath(QStringLiteral("hop"));
  const struct {
    const char* name;
    QString link;
    QString target;
    QString read;
    Outcome outcome;
  } cases[] = {
      {"the file a link to nothing", file.nativePath(), share + QStringLiteral("/KDServer.prf"),
       file.nativePath(), Outcome::Failed},
      {"the file a link to a link to nothing", file.nativePath(), hop, file.nativePath(),
       Outcome::Failed},
      {"the folder above a link to nothing", data, share + QStringLiteral("/data"), inData,
       Outcome::Failed},
      {"the folder above a link to a folder without the file", data, folder_.path(), inData,
       Outcome::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& item : {file.nativePath(), data, hop}) QFile::remove(item);
    ASSERT_TRUE(QFile::link(share + QStringLiteral("/nothing"), hop));
    ASSERT_TRUE(QFile::link(c.target, c.link));

    const framework::WholeFile read = framework::readWholeFile(c.read, 1024);
    EXPECT_EQ(int(read.outcome), int(c.outcome));
    if (c.outcome == Outcome::Failed) {
      EXPECT_EQ(read.failure, QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which "
                                             "cannot be reached: ")
                                      .arg(c.link, c.target) +
                                  QString::fromLocal8Bit(::strerror(ENOENT)));
    } else {
      EXPECT_TRUE(read.failure.isEmpty()) << read.failure.toStdString();
    }
    EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), c.target);
    EXPECT_FALSE(QFileInfo::exists(share));
  }
}

TEST_F(SafeFileTest, AFileThisUserMayNotReadCannotBeOpened) {
  writeBytes(file.nativePath(), "settings");
  ASSERT_EQ(::chmod(QFile::encodeName(file.nativePath()).constData(), 0), 0);
  // The superuser reads any file: the read runs in a child that has given up its privileges.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    const framework::WholeFile read = framework::readWholeFile(file.nativePath(), 1024);
    const QByteArray failure = read.failure.toUtf8();
    (void)!::write(channel[1], failure.constData(), size_t(failure.size()));
    ::_exit(read.outcome == framework::WholeFile::Outcome::Failed ? 0 : 1);
  }
  ::close(channel[1]);
  QByteArray failure;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    failure.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(QFile::encodeName(file.nativePath()).constData(), 0600);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 3) << "could not give up the superuser's privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not told apart from content that cannot be used";
  EXPECT_EQ(QString::fromUtf8(failure),
            QStringLiteral("it cannot be opened: ") + QString::fromLocal8Bit(::strerror(EACCES)));
}

TEST_F(SafeFileTest, AReplaceThatCannotCreateItsTemporaryFileFailsAndLeavesTheOldFileWhole) {
  ASSERT_EQ(framework::replaceFile(file, "old", 0600), std::nullopt);

  // A folder with something in it at the temporary file's name: the replace cannot make the
  // temporary file (whoever runs it, the superuser too) but could still write the old one.
  ASSERT_TRUE(QDir().mkpath(temporary + QStringLiteral("/inside")));
  const std::optional<QString> failure = framework::replaceFile(file, "new", 0600);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->contains(QStringLiteral("temporary file"))) << failure->toStdString();
  EXPECT_EQ(bytesOf(file.nativePath()), "old");
  EXPECT_TRUE(QFileInfo::exists(temporary + QStringLiteral("/inside")));
  QDir(temporary).removeRecursively();

  // A file or link left there by a replace cut short is no obstacle.
  writeBytes(temporary, "left by a save cut short");
  EXPECT_EQ(framework::replaceFile(file, "new", 0600), std::nullopt);
  EXPECT_EQ(bytesOf(file.nativePath()), "new");
  EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(SafeFileTest, ReplaceReplacesALinkNeverItsTarget) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.filePath(QStringLiteral("outside"));
  const struct {
    const char* name;
    QString link;
    bool targetExists;
  } cases[] = {{"the file a link", file.nativePath(), true},
               {"the file a dangling link", file.nativePath(), false},
               {"the temporary name a link", temporary, true},
               {"the temporary name a dangling link", temporary, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(outside);
    QFile::remove(file.nativePath());
    if (c.targetExists) writeBytes(outside, "outside the data folder");
    ASSERT_TRUE(QFile::link(outside, c.link));
    ASSERT_EQ(framework::replaceFile(file, "inside the data folder", 0600), std::nullopt);

    if (c.targetExists) {
      EXPECT_EQ(bytesOf(outside), "outside the data folder");
    } else {
      EXPECT_FALSE(QFileInfo::exists(outside));
    }
    // The name holds a file of its own now, owner-only, and nothing else is left.
    const QFileInfo saved(file.nativePath());
    EXPECT_FALSE(saved.isSymLink());
    EXPECT_TRUE(saved.isFile());
    EXPECT_EQ(file.permissions() & 0777, 0600);
    EXPECT_EQ(bytesOf(file.nativePath()), "inside the data folder");
    EXPECT_FALSE(QFileInfo(temporary).exists() || QFileInfo(temporary).isSymLink());
  }
}

// Whatever stands at a name (a file, a folder, a link, a dangling link) stays as it is: the item
// kept aside takes the next free name, and a link kept aside is moved itself.
TEST_F(SafeFileTest, KeepAsideNeverReplacesWhatStandsAtAName) {
  const QString path = file.nativePath();
  const QString first = path + QStringLiteral(".unreadable");
  const QString second = first + QStringLiteral("-2");
  const QString third = first + QStringLiteral("-3");
  const QString outside = folder_.filePath(QStringLiteral("outside"));
  const struct {
    const char* name;
    std::function<void()> standing;
  } cases[] = {
      {"a file", [&] { writeBytes(first, "earlier"); }},
      {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(first + QStringLiteral("/earlier"))); }},
      {"a link", [&] { ASSERT_TRUE(QFile::link(outside, first)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& item : {path, first, second, third, outside}) {
      QFile::remove(item);
      QDir(item).removeRecursively();
    }
    writeBytes(outside, "outside");
    c.standing();
    const QFileInfo before(first);
    const QByteArray beforeBytes = bytesOf(first);
    ASSERT_TRUE(QFile::link(outside, second));  // a dangling one would be kept too
    writeBytes(path, "unusable");

    const framework::KeptAside kept = framework::keepAside(path, QStringLiteral(".unreadable"));
    ASSERT_EQ(kept.keptAs, third) << kept.failure.toStdString();
    EXPECT_EQ(bytesOf(third), "unusable");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(first).isDir(), before.isDir());
    EXPECT_EQ(bytesOf(first), beforeBytes);
    EXPECT_EQ(QFileInfo(first).symLinkTarget(), before.symLinkTarget());
    EXPECT_EQ(QFileInfo(second).symLinkTarget(), outside);
    EXPECT_EQ(bytesOf(outside), "outside");
  }
  // A link standing at the name is kept aside itself; its target stays where it is.
  QFile::remove(third);
  ASSERT_TRUE(QFile::link(outside, path));
  const framework::KeptAside kept = framework::keepAside(path, QStringLiteral(".unreadable"));
  ASSERT_EQ(kept.keptAs, third) << kept.failure.toStdString();
  EXPECT_EQ(QFileInfo(third).symLinkTarget(), outside);
  EXPECT_EQ(bytesOf(outside), "outside");
}

// Another process may put a link at the temporary name between the replace's removal of a
// leftover there and its create. A symbolic link is refused by the create following no link; a
// hard link to a file outside is a name of that very file, which only the exclusive create
// refuses. Either way the outside file is never written, however the race falls.
TEST_F(SafeFileTest, ALinkRacedInAtTheTemporaryNameIsNeverWrittenThrough) {
  QTemporaryDir outsideFolder;  // beside the folder, on the same file system: hard links work
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.filePath(QStringLiteral("outside"));
  const QByteArray target = QFile::encodeName(outside);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  const struct {
    const char* name;
    int (*plant)(const char* target, const char* name);
  } cases[] = {{"symbolic link", ::symlink}, {"hard link", ::link}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(outside, "outside the data folder");
    ASSERT_EQ(c.plant(target.constData(), temporaryName.constData()), 0) << "cannot plant it";
    ::unlink(temporaryName.constData());
    std::atomic<bool> stop{false};
    std::thread racer([&] {
      while (!stop) c.plant(target.constData(), temporaryName.constData());
    });
    for (int i = 0; i < 300; ++i) framework::replaceFile(file, "inside the data folder", 0600);
    stop = true;
    racer.join();
    ::unlink(temporaryName.constData());
    EXPECT_EQ(bytesOf(outside), "outside the data folder");
  }
}

// The new file's bytes are on the disk before its name is: the temporary file is flushed, then
// renamed over the name, then the folder is flushed so the rename lasts.
TEST_F(SafeFileTest, TheTemporaryFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  QStringList calls;
  const auto pathOf = [](int fd) {
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
  };
  framework::FileCalls watched = framework::FileCalls::system();
  watched.fsync = [&](int fd) {
    calls << QStringLiteral("fsync ") + pathOf(fd);
    return ::fsync(fd);
  };
  watched.rename = [&](const char* from, const char* to) {
    calls << QStringLiteral("rename ") + QFile::decodeName(from) + QStringLiteral(" ") +
                 QFile::decodeName(to);
    return ::rename(from, to);
  };
  ASSERT_EQ(framework::replaceFile(file, "new", 0600, watched), std::nullopt);

  const QString folder = QFileInfo(folder_.path()).canonicalFilePath();
  const QString canonicalTemporary = folder + QStringLiteral("/KDServer.prf.saving");
  const QStringList expected = {
      QStringLiteral("fsync ") + canonicalTemporary,
      QStringLiteral("rename ") + temporary + QStringLiteral(" ") + file.nativePath(),
      QStringLiteral("fsync ") + folder};
  EXPECT_EQ(calls.join(QLatin1Char('\n')).toStdString(),
            expected.join(QLatin1Char('\n')).toStdString());
  EXPECT_EQ(bytesOf(file.nativePath()), "new");
}

// A replace that fails once its temporary file is made (the flush, or the rename: another file
// system under the name, a full disk, an I/O error) says why, leaves the old file whole and takes
// its temporary file away: a KDServer.prf.saving left behind would lie there for good.
TEST_F(SafeFileTest, AReplaceThatFailsAfterItsTemporaryFileLeavesNoneAndTheOldFileWhole) {
  const auto failing = [](int error) {
    return [error](auto...) {
      errno = error;
      return -1;
    };
  };
  framework::FileCalls flushFails = framework::FileCalls::system();
  flushFails.fsync = failing(EIO);
  framework::FileCalls renameFails = framework::FileCalls::system();
  renameFails.rename = failing(EXDEV);
  const struct {
    const char* name;
    const framework::FileCalls& calls;
    QString reason;
  } cases[] = {
      {"the flush fails", flushFails,
       QStringLiteral("cannot flush the file to disk: ") + QString::fromLocal8Bit(::strerror(EIO))},
      {"the rename fails", renameFails,
       QStringLiteral("cannot rename the temporary file over the file: ") +
           QString::fromLocal8Bit(::strerror(EXDEV))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(framework::replaceFile(file, "old", 0600), std::nullopt);
    EXPECT_EQ(framework::replaceFile(file, "new", 0600, c.calls), c.reason);
    EXPECT_EQ(bytesOf(file.nativePath()), "old");
    EXPECT_FALSE(QFileInfo(temporary).exists() || QFileInfo(temporary).isSymLink());
  }
}

// On a file system that cannot rename without replacing, keeping aside links the new name and
// removes the old one: the item ends up at one name, the new one, and never at both; a name
// that is taken is still never replaced. Should the old name stay, the new one goes again and
// the item stays where it was.
TEST_F(SafeFileTest, KeepAsideWithoutRenameNoReplaceMovesTheItemToOneNameOnly) {
  const QString path = file.nativePath();
  const QString first = path + QStringLiteral(".unreadable");
  const QString second = first + QStringLiteral("-2");
  const QString outside = folder_.filePath(QStringLiteral("outside"));
  framework::FileCalls noRenameNoReplace = framework::FileCalls::system();
  noRenameNoReplace.renameNoReplace = [](const char*, const char*) {
    errno = EINVAL;
    return -1;
  };
  framework::FileCalls oldNameStays = noRenameNoReplace;
  oldNameStays.unlink = [&](const char* name) {
    if (QFile::decodeName(name) == path) {
      errno = EBUSY;
      return -1;
    }
    return ::unlink(name);
  };
  const struct {
    const char* name;
    bool link;
    const framework::FileCalls& calls;
    std::optional<QString> keptAs;
  } cases[] = {
      {"a file", false, noRenameNoReplace, second},
      {"a link, kept as itself", true, noRenameNoReplace, second},
      {"a file whose old name cannot be removed", false, oldNameStays, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& item : {path, first, second, outside}) QFile::remove(item);
    writeBytes(first, "earlier");
    writeBytes(outside, "outside");
    if (c.link) {
      ASSERT_TRUE(QFile::link(outside, path));
    } else {
      writeBytes(path, "unusable");
    }
    const QByteArray content = bytesOf(path);

    const framework::KeptAside kept = framework::keepAside(path, QStringLiteral(".unreadable"),
                                                           c.calls);
    EXPECT_EQ(kept.keptAs, c.keptAs) << kept.failure.toStdString();
    EXPECT_EQ(bytesOf(first), "earlier");
    EXPECT_EQ(bytesOf(outside), "outside");
    const QString holder = c.keptAs ? second : path;
    const QString empty = c.keptAs ? path : second;
    EXPECT_EQ(bytesOf(holder), content);
    EXPECT_EQ(QFileInfo(holder).isSymLink(), c.link);
    EXPECT_FALSE(QFileInfo(empty).exists() || QFileInfo(empty).isSymLink())
        << empty.toStdString() << " still stands";
    if (!c.keptAs) {
      EXPECT_EQ(kept.failure, QStringLiteral("cannot rename it to \"%1\": ").arg(second) +
                                  QString::fromLocal8Bit(::strerror(EBUSY)));
    }
  }
}

}  // namespace
