// The shut-down's save writes what the administrator last left, also for windows that are gone
// by then: the main window closed with its close box and no login, the user list and the login
// dialog closed with theirs. It makes no window for it and leaves the user database closed.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "app/App.h"
#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "platform/framework/widgets/Application.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "support/PreferencesFile.h"
#include "support/TestEnvironment.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/UserListDialog.h"

namespace {

const QString kPassword = QStringLiteral("Opal-River7");

// Stored before the run; the switches the opposite of a start without a file.
const testsupport::PreferenceValues kStored = {
    {QStringLiteral("MainWindowHori"), QStringLiteral("300")},
    {QStringLiteral("MainWindowVert"), QStringLiteral("200")},
    {QStringLiteral("MonitorDialogHori"), QStringLiteral("420")},
    {QStringLiteral("MonitorDialogVert"), QStringLiteral("260")},
    {QStringLiteral("UserListDialogHori"), QStringLiteral("380")},
    {QStringLiteral("UserListDialogVert"), QStringLiteral("300")},
    {QStringLiteral("AdminPasswordDialogHori"), QStringLiteral("500")},
    {QStringLiteral("AdminPasswordDialogVert"), QStringLiteral("350")},
    {QStringLiteral("isGrpAdmCanAddNewUsers"), QStringLiteral("1")},
    {QStringLiteral("PrefisGrpAdmCanManUserCerts"), QStringLiteral("0")},
    {QStringLiteral("AdminPasswordHash"), QString()},  // filled in by the fixture
    {QStringLiteral("NewsText"), QStringLiteral("News")},
    {QStringLiteral("LockIPRange"), QStringLiteral("10.9.8.*")},
    {QStringLiteral("isLockIPRange"), QStringLiteral("1")},
    {QStringLiteral("SyncPeriod"), QStringLiteral("6")},
    {QStringLiteral("ServerSocketPort"), QStringLiteral("11433")},
};

class SettingsSurviveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    app = std::make_unique<App>();
    app->installWithFramework();
    App::installCommonNeighbours();
    app->createQuitTimer();
    app->chooseDataFolder();
    CommonModule::chrCR = QString(QChar(13));
  }
  void TearDown() override {
    app->QuitTimer->setMode(framework::Timer::kModeOff);
    // The next test's start finds no stored password.
    if (!prefs.isEmpty()) QFile::remove(prefs);
  }

  // A start with the stored settings: the windows made by the loader, the database open.
  void start() {
    // Whatever ran before: its windows closed and gone, its database closed.
    app->isAlreadyQuitting = true;
    framework::quitApplication();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->isAlreadyQuitting = false;
    app->isShutDown = false;
    CommonModule::KDServerSQLiteDatabase.reset();

    prefs = app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
    testsupport::PreferenceValues stored = kStored;
    for (auto& [key, value] : stored)
      if (key == QLatin1String("AdminPasswordHash"))
        value = CommonModule::saltedSHA256Hex(kPassword);
    ASSERT_TRUE(testsupport::writePreferencesFile(prefs, stored));
    app->loadPrefs();
  }

  QString stored(const char* key) const {
    return testsupport::preferenceValue(testsupport::readPreferencesFile(prefs),
                                        QString::fromLatin1(key));
  }

  std::unique_ptr<App> app;
  QString prefs;
};

TEST_F(SettingsSurviveTest, AfterTheCloseBoxAndNoLoginTheGoneWindowsKeepWhatTheyLastShowed) {
  struct Case {
    const char* name;
    std::function<void(AdminPasswordDialog*)> answer;
  };
  const Case cases[] = {
      {"Quit button", [](AdminPasswordDialog* login) { login->QuitButton()->click(); }},
      {"close box", [](AdminPasswordDialog* login) { login->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    MainWindow* main = MainWindow::instance();
    main->Show();
    CommonModule::isAdminLoggedIn = true;
    main->move(321, 234);
    main->LockIPRangeCheckBox()->click();  // unticked by the administrator
    ASSERT_FALSE(main->LockIPRangeCheckBox()->isChecked());
    // The user list moved, then closed with its close box: gone.
    UserListDialog* userList = UserListDialog::instance();
    userList->Show();
    userList->move(555, 333);
    EXPECT_TRUE(userList->close());

    QPointer<MainWindow> closed = main;
    const auto database = CommonModule::KDServerSQLiteDatabase;
    ASSERT_NE(database, nullptr);
    const int quitsBefore = framework::completedQuitCount();
    QTimer::singleShot(0, [&] {
      AdminPasswordDialog* login = AdminPasswordDialog::instance();
      login->move(610, 410);
      c.answer(login);
    });
    EXPECT_TRUE(main->close());
    // The closed main window goes; 100 ms later the quit timer ends the program.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return framework::completedQuitCount() == quitsBefore + 1; }, 5000));
    EXPECT_TRUE(closed.isNull());

    const struct {
      const char* key;
      const char* value;
    } expected[] = {{"MainWindowHori", "321"},
                    {"MainWindowVert", "234"},
                    {"MonitorDialogHori", "420"},
                    {"MonitorDialogVert", "260"},
                    {"UserListDialogHori", "555"},
                    {"UserListDialogVert", "333"},
                    {"AdminPasswordDialogHori", "610"},
                    {"AdminPasswordDialogVert", "410"},
                    {"isLockIPRange", "0"},
                    {"isGrpAdmCanAddNewUsers", "1"},
                    {"PrefisGrpAdmCanManUserCerts", "0"},
                    {"SyncPeriod", "6"}};
    for (const auto& e : expected) {
      SCOPED_TRACE(e.key);
      EXPECT_EQ(stored(e.key), e.value);
    }
    EXPECT_EQ(stored("AdminPasswordHash"), CommonModule::saltedSHA256Hex(kPassword));
    // No window was made for the save, and the database stayed closed after the shut-down.
    EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);
    EXPECT_EQ(CommonModule::KDServerSQLiteDatabase, database);
    EXPECT_FALSE(database->IsConnected());
    EXPECT_FALSE(app->PrefFolderFolderItem.child(QStringLiteral("KDServer.db-wal")).exists());
  }
}

TEST_F(SettingsSurviveTest, AWindowMadeAgainStandsWhereTheLastOneStood) {
  start();
  UserListDialog* userList = UserListDialog::instance();
  userList->Show();
  userList->move(555, 333);
  QPointer<UserListDialog> closed = userList;
  EXPECT_TRUE(userList->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(closed.isNull());
  UserListDialog* again = UserListDialog::instance();
  EXPECT_EQ(QPoint(again->Left(), again->Top()), QPoint(555, 333));
  again->Hide();
}

}  // namespace
