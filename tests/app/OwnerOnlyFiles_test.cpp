// The warning about a kdserver.conf that other users can read: when it is given, and that the
// activity monitor shows it each time it opens.
#include "app/OwnerOnlyFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/CommonModule.h"
#include "platform/framework/AppFolders.h"
#include "windows/MonitorDialog.h"

namespace {

class OwnerOnlyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    framework::setApplicationFolderForTesting(folder.path());
  }
  void TearDown() override { framework::setApplicationFolderForTesting(QString()); }

  QString settingsFile() const { return folder.filePath(QStringLiteral("kdserver.conf")); }
  void writeSettings(int mode) const {
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[client]\n");
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(settingsFile()).constData(), mode), 0);
  }

  QTemporaryDir folder;
};

TEST_F(OwnerOnlyFilesTest, WarnsOnlyWhileOthersCanReadTheSettings) {
  const struct {
    int mode;  // -1: no file
    bool warns;
  } cases[] = {{-1, false},  {0600, false}, {0400, false}, {0700, false},
               {0640, true}, {0604, true},  {0644, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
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
  CommonModule::platformEOL = QStringLiteral("\n");
  writeSettings(0644);
  OwnerOnlyFiles::secureAtStartUp();
  MonitorDialog* monitor = MonitorDialog::instance();
  monitor->ClearMonButton()->click();
  monitor->Show();
  EXPECT_EQ(monitor->MsgField()->Text(), OwnerOnlyFiles::settingsFileWarning() + "\n");
  monitor->Hide();

  // Mended meanwhile: the next opening says nothing.
  writeSettings(0600);
  monitor->ClearMonButton()->click();
  monitor->Show();
  EXPECT_EQ(monitor->MsgField()->Text(), QString());
  monitor->Hide();
}

}  // namespace
