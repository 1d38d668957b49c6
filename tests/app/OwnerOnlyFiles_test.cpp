// The warning about a kdserver.conf that other users can read: when it is given, and that the
// activity monitor shows it each time it opens.
#include "app/OwnerOnlyFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/CommonModule.h"
#include "platform/framework/AppFolders.h"
#include "windows/MonitorDialog.h"

namespace {

// Each test runs with the application folder pointed at a fresh temporary directory, so
// kdserver.conf and anything narrowed by the code live there and disappear with the fixture.
class OwnerOnlyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    framework::setApplicationFolderForTesting(folder.path());
  }
  // Undoes the folder override from SetUp before the temporary directory is destroyed with the
  // fixture.
  void TearDown() override { framework::setApplicationFolderForTesting(QString()); }

  QString settingsFile() const { return folder.filePath(QStringLiteral("kdserver.conf")); }
  // The chmod after writing sets the permission bits to exactly the given mode, so the result does
  // not depend on the process umask.
  void writeSettings(int mode) const {
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[client]\n");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(settingsFile()).constData(), mode), 0);
  }

  QTemporaryDir folder;
};

// A missing file and owner-only modes (0600, 0400, 0700) give no warning. Any group or other read
// bit (0640, 0604, 0644) gives a warning that names the file's path.
TEST_F(OwnerOnlyFilesTest, WarnsOnlyWhileOthersCanReadTheSettings) {
  const struct {
    int mode;  // -1: no file
    bool warns;
  } cases[] = {{-1, false},  {0600, false}, {0400, false}, {0700, false},
               {0640, true}, {0604, true},  {0644, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Removing the file first gives each case a clean start, so the -1 case sees no file left over
    // from the case before it.
    QFile::remove(settingsFile());
    if (c.mode >= 0) writeSettings(c.mode);
    const QString warning = OwnerOnlyFiles::settingsFileWarning();
    EXPECT_EQ(!warning.isEmpty(), c.warns) << warning.toStdString();
    if (c.warns) {
      EXPECT_TRUE(warning.contains(settingsFile()));
    }
  }
}

TEST_F(OwnerOnlyFilesTest, TheActivityMonitorShowsTheWarningEachTimeItOpens) {
  // With a plain newline as the line end, the expected monitor text is just the warning followed
  // by one "\n".
  CommonModule::platformEOL = QStringLiteral("\n");
  writeSettings(0644);
  OwnerOnlyFiles::secureAtStartUp();
  MonitorDialog* monitor = MonitorDialog::instance();
  // The field is cleared before Show, so any text found afterwards was added by that opening.
  monitor->ClearMonButton()->click();
  monitor->Show();
  EXPECT_EQ(monitor->MsgField()->Text(), OwnerOnlyFiles::settingsFileWarning() + "\n");
  monitor->Hide();

  // Mended meanwhile: the next opening says nothing.
  writeSettings(0600);
  monitor->ClearMonButton()->click();
  monitor->Show();
  // After the mode is narrowed to 0600, a second opening leaves the field empty. The check runs
  // again on each opening, and its earlier result is not reused.
  EXPECT_EQ(monitor->MsgField()->Text(), QString());
  monitor->Hide();
}

// Three links in the program's data folder point to a file and a folder outside it. The test
// checks that secureAtStartUp narrows a real file in Logs but leaves the targets of those links at
// their own modes.
TEST_F(OwnerOnlyFilesTest, NarrowingNeverChangesALinksTarget) {
  const framework::FolderItem dataFolder = framework::applicationSupportFolder().child(
      QString::fromLatin1(framework::kBundleIdentifier));
  ASSERT_TRUE(QDir().mkpath(dataFolder.child(QStringLiteral("Logs")).nativePath()));
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outsideFile = outsideFolder.filePath(QStringLiteral("outside"));
  const QString outsideDir = outsideFolder.filePath(QStringLiteral("outside-folder"));
  {
    QFile f(outsideFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir().mkpath(outsideDir));
  // lstat looks at the link itself rather than its target. Only the 07777 permission bits are
  // compared, and -1 means the path is missing.
  auto modeOf = [](const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
  };
  auto setMode = [](const QString& path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
  };
  setMode(outsideFile, 0644);
  setMode(outsideDir, 0755);
  const QString ownFile = dataFolder.child(QStringLiteral("Logs")).nativePath() +
                          QStringLiteral("/KD_Server_Log 5Jan14.txt");
  {
    QFile f(ownFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  setMode(ownFile, 0644);
  const QString linkInData = dataFolder.child(QStringLiteral("KDServer.prf")).nativePath();
  const QString linkInLogs =
      dataFolder.child(QStringLiteral("Logs")).nativePath() + QStringLiteral("/link.txt");
  const QString debugLink = dataFolder.child(QStringLiteral("Debug")).nativePath();
  // Leftovers from an earlier run are removed first, because QFile::link does not overwrite an
  // existing name.
  QFile::remove(linkInData);
  QDir(debugLink).removeRecursively();
  QFile::remove(debugLink);
  ASSERT_TRUE(QFile::link(outsideFile, linkInData));
  ASSERT_TRUE(QFile::link(outsideFile, linkInLogs));
  ASSERT_TRUE(QFile::link(outsideDir, debugLink));  // a folder the program narrows, as a link

  OwnerOnlyFiles::secureAtStartUp();

  EXPECT_EQ(modeOf(outsideFile), 0644);
  EXPECT_EQ(modeOf(outsideDir), 0755);
  EXPECT_EQ(modeOf(ownFile), 0600);  // a file of its own is still narrowed
  QFile::remove(linkInData);
  QFile::remove(linkInLogs);
  QFile::remove(debugLink);
  QFile::remove(ownFile);
}

}  // namespace
