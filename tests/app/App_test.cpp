// The application object: the quit timer (also from inside a modal run) and the data folders.
#include "app/App.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/widgets/Application.h"
#include "support/TestEnvironment.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"

namespace {

TEST(App, QuitTimerQuitsFromInsideAModalRunAfterItsPeriod) {
  App app;
  app.installWithFramework();
  app.createQuitTimer();
  ASSERT_EQ(app.QuitTimer->Period(), kQuitTimerPeriodMs);
  ASSERT_EQ(app.QuitTimer->mode(), framework::Timer::kModeOff);

  MonitorDialog* dialog = MonitorDialog::instance();
  QElapsedTimer clock;
  // The dialog's own handler arms the timer and returns; the dialog stays open.
  QTimer::singleShot(0, [&] {
    clock.start();
    app.QuitTimer->setMode(framework::Timer::kModeSingle);
  });
  dialog->ShowModal();

  EXPECT_GE(clock.elapsed(), kQuitTimerPeriodMs - 5);
  EXPECT_TRUE(app.isAlreadyQuitting);
  EXPECT_TRUE(app.isShutDown);
  EXPECT_FALSE(app.isStopSignalled);
  EXPECT_TRUE(dialog->isClosed());
  EXPECT_NE(MonitorDialog::instance(), dialog);
  MonitorDialog::instance()->close();
}

TEST(App, QuitTimerClosesTheShownMainWindowAndRunsTheCloseEvent) {
  App app;
  app.installWithFramework();
  app.createQuitTimer();
  MainWindow* main = MainWindow::instance();
  main->Show();
  CommonModule::serverLogStream = framework::TextOutputStream::create(
      framework::FolderItem(testsupport::homeFolder()).child(QStringLiteral("log.txt")));
  ASSERT_NE(CommonModule::serverLogStream, nullptr);
  app.QuitTimer->setMode(framework::Timer::kModeSingle);
  ASSERT_TRUE(testsupport::waitUntil([&] { return main->isClosed(); }));
  EXPECT_TRUE(app.isAlreadyQuitting);
  EXPECT_TRUE(app.isShutDown);
  EXPECT_EQ(CommonModule::serverLogStream, nullptr);  // the Close event closed the log
}

TEST(App, DataFolderAndLogsFolderAreCreatedOwnerOnly) {
  App app;
  App::installCommonNeighbours();
  EXPECT_TRUE(CommonModule::appPrefFolder().isNil());

  app.chooseDataFolder();
  const framework::FolderItem expected = framework::applicationSupportFolder().child(
      QString::fromLatin1(framework::kBundleIdentifier));
  EXPECT_EQ(app.PrefFolderFolderItem, expected);
  EXPECT_TRUE(expected.isFolder());
  EXPECT_EQ(expected.permissions() & 0777, 0700);
  EXPECT_EQ(CommonModule::logsFolder, expected.child(QStringLiteral("Logs")));
  EXPECT_TRUE(CommonModule::logsFolder.isFolder());
  EXPECT_EQ(CommonModule::appPrefFolder(), expected);

  // An existing data folder without its Logs folder gets one again.
  ASSERT_TRUE(CommonModule::logsFolder.remove());
  App again;
  again.chooseDataFolder();
  EXPECT_TRUE(CommonModule::logsFolder.isFolder());

  // A Logs folder that is a link to a share not mounted yet stays the link: no folder is made
  // in its place, nor at its target.
  const QString logs = CommonModule::logsFolder.nativePath();
  const QString share = testsupport::homeFolder() + QStringLiteral("/share-not-mounted");
  ASSERT_TRUE(CommonModule::logsFolder.remove());
  ASSERT_TRUE(QFile::link(share + QStringLiteral("/Logs"), logs));
  App linked;
  linked.chooseDataFolder();
  EXPECT_EQ(QFileInfo(logs).symLinkTarget(), share + QStringLiteral("/Logs"));
  EXPECT_FALSE(QFileInfo::exists(share));
  QFile::remove(logs);
}

}  // namespace
