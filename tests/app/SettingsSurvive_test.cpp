// The shut-down's save writes what the administrator last left, also for windows that are gone
// by then: the main window closed with its close box and no login, the user list and the login
// dialog closed with theirs. It makes no window for it and leaves the user database closed. A
// window made again stands where the last one stood, while that is on a screen.
#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/App.h"
#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/ScreenPlacement.h"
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

// The offscreen platform's configuration, read and changed while the program runs, as when a
// screen is unplugged or set up anew.
QJsonObject platformConfiguration() {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  using Get = QJsonObject (*)(QPlatformNativeInterface*);
  const auto get = reinterpret_cast<Get>(native->nativeResourceForIntegration("configuration"));
  return get ? get(native) : QJsonObject();
}
void setPlatformConfiguration(const QJsonObject& configuration) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  using Set = void (*)(const QJsonObject&, QPlatformNativeInterface*);
  const auto set = reinterpret_cast<Set>(native->nativeResourceForIntegration("setConfiguration"));
  if (set) set(configuration, native);
}
// Screens added or removed are known at once; a changed geometry arrives as an event.
void setScreens(const QJsonArray& screens) {
  QJsonObject configuration = platformConfiguration();
  configuration[QStringLiteral("screens")] = screens;
  setPlatformConfiguration(configuration);
  QRegion configured;
  for (const QJsonValue& s : screens) {
    configured += QRect(s[QStringLiteral("x")].toInt(), s[QStringLiteral("y")].toInt(),
                        s[QStringLiteral("width")].toInt(), s[QStringLiteral("height")].toInt());
  }
  EXPECT_TRUE(
      testsupport::waitUntil([&] { return framework::availableScreenArea() == configured; }));
}
QJsonObject screen(const char* name, int x, int y, int width, int height) {
  return {{QStringLiteral("name"), QString::fromLatin1(name)},
          {QStringLiteral("x"), x},
          {QStringLiteral("y"), y},
          {QStringLiteral("width"), width},
          {QStringLiteral("height"), height}};
}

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
    // Whatever ran before: its windows closed and gone, its database closed; then a new run.
    framework::resetQuitForTesting();
    app->isAlreadyQuitting = true;
    framework::quitApplication();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app->isAlreadyQuitting = false;
    framework::resetQuitForTesting();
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
    QTimer::singleShot(0, [&] {
      AdminPasswordDialog* login = AdminPasswordDialog::instance();
      login->move(610, 410);
      c.answer(login);
    });
    EXPECT_TRUE(main->close());
    // The closed main window goes; 100 ms later the quit timer ends the program.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bool(app->isShutDown); }, 5000));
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

// The last position is checked against the screens as they are when the window is made again:
// after one was unplugged or made smaller, a window that stood on it opens at its default
// position, as it would at start-up.
TEST_F(SettingsSurviveTest, AWindowMadeAgainAfterTheScreensChangedOpensOnThem) {
  const QJsonObject original = platformConfiguration();
  ASSERT_TRUE(original.contains(QStringLiteral("screens"))) << "the offscreen platform is needed";
  const auto restore = qScopeGuard([&] { setPlatformConfiguration(original); });
  const QJsonObject left = screen("Left", 0, 0, 1920, 1200);
  const QJsonObject right = screen("Right", 1920, 0, 1920, 1080);
  setScreens({left, right});
  start();

  const struct {
    const char* name;
    std::function<framework::Window*()> instance;
    QPoint byDefault;
  } windows[] = {
      {"user list", [] { return UserListDialog::instance(); }, {140, 140}},
      {"login dialog", [] { return AdminPasswordDialog::instance(); }, {160, 160}},
  };
  const struct {
    const char* name;
    QJsonArray screens;
    QPoint at;  // where the window made again stands
  } changes[] = {
      {"unchanged", {left, right}, {2500, 300}},
      {"right screen unplugged", {left}, {0, 0}},
      {"right screen made shorter", {left, screen("Right", 1920, 0, 1920, 300)}, {0, 0}},
      {"right screen moved below", {left, screen("Right", 0, 1200, 1920, 1080)}, {0, 0}},
  };
  const auto closeForGood = [](framework::Window* window) {
    QPointer<framework::Window> closing = window;
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
  };
  for (const auto& w : windows) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(w.name) + ", " + change.name);
      setScreens({left, right});
      framework::Window* window = w.instance();
      window->Show();
      window->move(2500, 300);
      closeForGood(window);
      setScreens(change.screens);
      framework::Window* again = w.instance();
      const QPoint expected = change.at.isNull() ? w.byDefault : change.at;
      EXPECT_EQ(QPoint(again->Left(), again->Top()), expected);
      closeForGood(again);
    }
  }
}

}  // namespace
