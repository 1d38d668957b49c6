// Closing the main window: while no quit is under way it hides, logs the administrator out and
// asks for the password; a login shows it again untouched, anything else quits through the quit
// timer. During a quit it closes at once.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "http/MyHTTPServerSocket.h"
#include "platform/framework/widgets/Application.h"
#include "support/TestEnvironment.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/GateFixture.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/SetAdminPasswordDialog.h"
#include "windows/UserListDialog.h"

namespace {

class MainWindowCloseTest : public GateTest {
 protected:
  void SetUp() override {
    GateTest::SetUp();
    window = MainWindow::instance();
    window->setupSecureServer();
    window->Show();
    CommonModule::isAdminLoggedIn = true;
  }
  void TearDown() override {
    if (MainWindow* live = framework::WindowInstance<MainWindow>::liveWindow()) live->Hide();
    if (auto* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow()) login->Hide();
    GateTest::TearDown();
  }

  // Closes the main window as its close box does; answer runs inside the login dialog.
  bool closeWith(const std::function<void(AdminPasswordDialog*)>& answer) {
    bool sawLogin = false;
    QTimer::singleShot(0, [&] {
      AdminPasswordDialog* login = AdminPasswordDialog::instance();
      sawLogin = login->isVisible() && !window->isVisible() && !CommonModule::isAdminLoggedIn;
      answer(login);
    });
    const bool closed = window->close();
    EXPECT_TRUE(sawLogin);
    return closed;
  }

  MainWindow* window = nullptr;
};

TEST_F(MainWindowCloseTest, ALoginShowsTheWindowAgainWithTheListenerUntouched) {
  window->NewsTextArea()->setText(QStringLiteral("unsaved edit"));
  const MyHTTPServerSocket* listener = window->Socket.get();
  ASSERT_NE(listener, nullptr);
  const bool started = window->isServerStarted;
  const QString status = window->ServerRunningStatusLabel()->text();

  EXPECT_FALSE(closeWith([](AdminPasswordDialog* login) {
    QTest::keyClicks(login->AdminPasswordTextbox(), kGatePassword);
    QTest::keyClick(login->AdminPasswordTextbox(), Qt::Key_Return);
  }));
  EXPECT_TRUE(CommonModule::isAdminLoggedIn);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isClosed());
  EXPECT_EQ(MainWindow::instance(), window);
  EXPECT_EQ(window->Socket.get(), listener);
  EXPECT_EQ(window->isServerStarted, started);
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), status);
  EXPECT_EQ(window->NewsTextArea()->Text(), "unsaved edit");
  EXPECT_EQ(window->SecondTimer()->mode(), framework::Timer::kModeMultiple);
  EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);
  // A wrong password first changes nothing of that.
  EXPECT_FALSE(closeWith([](AdminPasswordDialog* login) {
    QTest::keyClicks(login->AdminPasswordTextbox(), QStringLiteral("nope"));
    QTest::keyClick(login->AdminPasswordTextbox(), Qt::Key_Return);
    EXPECT_TRUE(login->isVisible());
    // The refused field takes input again once its focus comes back.
    EXPECT_TRUE(testsupport::waitUntil(
        [login] { return !login->AdminPasswordTextbox()->isReadOnly(); }, 2500));
    QTest::keyClicks(login->AdminPasswordTextbox(), kGatePassword);
    login->EnterButton()->click();
  }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isClosed());
}

TEST_F(MainWindowCloseTest, NoLoginClosesTheWindowAndArmsTheQuitTimer) {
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
    window = MainWindow::instance();
    window->Show();
    CommonModule::isAdminLoggedIn = true;
    EXPECT_TRUE(closeWith(c.answer));
    EXPECT_TRUE(window->isClosed());
    EXPECT_FALSE(CommonModule::isAdminLoggedIn);
    EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeSingle);
    app->QuitTimer->setMode(framework::Timer::kModeOff);
  }
}

TEST_F(MainWindowCloseTest, DuringAQuitTheWindowClosesWithoutAskingForThePassword) {
  app->isAlreadyQuitting = true;
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(window->isClosed());
  EXPECT_EQ(framework::WindowInstance<AdminPasswordDialog>::liveWindow() &&
                AdminPasswordDialog::instance()->isVisible(),
            false);
  EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);
}

TEST_F(MainWindowCloseTest, ASecondQuitWhileThePasswordIsAskedEndsTheProgram) {
  // The framework's own quit (File > Quit with the user list in front) reaches the main window
  // without the flag, so it asks for the password. Another quit meanwhile must not wait for it.
  struct Case {
    const char* name;
    std::function<void(AdminPasswordDialog*)> quitAgain;
  };
  const Case cases[] = {
      {"stop signal",
       [this](AdminPasswordDialog*) {
         app->isAlreadyQuitting = true;
         framework::quitApplication(framework::QuitCause::Signal);
       }},
      {"File > Quit in the login dialog",
       [](AdminPasswordDialog* login) {
         EXPECT_FALSE(login->handleMenuItem(QStringLiteral("FileQuit")));
         framework::quitApplication();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framework::resetQuitForTesting();
    app->isAlreadyQuitting = false;
    window = MainWindow::instance();
    window->Show();
    CommonModule::isAdminLoggedIn = true;
    bool sawLogin = false;
    bool stillAsking = false;
    QPointer<AdminPasswordDialog> login;
    // Should the password still be asked after the second quit, the run is ended here, so the
    // test fails rather than hangs. Timers of this round only: none fires in the next one.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
      stillAsking = login && login->isVisible();
      if (stillAsking) login->QuitButton()->click();
    });
    // Waits for the password to be asked (the quit may serve events before it closes the main
    // window), then quits again.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      login = framework::WindowInstance<AdminPasswordDialog>::liveWindow();
      if (!login || !login->isVisible()) return;
      poll.stop();
      sawLogin = true;
      c.quitAgain(login);
      rescue.start(0);
    });
    poll.start(0);
    framework::quitApplication();
    EXPECT_TRUE(sawLogin);
    EXPECT_FALSE(stillAsking);
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(app->isShutDown);
    app->QuitTimer->setMode(framework::Timer::kModeOff);
  }
}

// The framework's own quit asks for the password at the main window; a login there holds the
// quit back and the run goes on, so that File > Quit in the main window then ends it.
TEST_F(MainWindowCloseTest, AQuitALoginHeldBackLeavesTheRunGoingForTheNextQuit) {
  app->isAlreadyQuitting = false;
  bool sawLogin = false;
  // Waits for the password to be asked (the quit may close other windows first), then logs in.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    AdminPasswordDialog* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow();
    if (!login || !login->isVisible()) return;
    poll.stop();
    sawLogin = true;
    QTest::keyClicks(login->AdminPasswordTextbox(), kGatePassword);
    QTest::keyClick(login->AdminPasswordTextbox(), Qt::Key_Return);
  });
  poll.start(0);
  EXPECT_FALSE(framework::quitApplication());
  EXPECT_TRUE(sawLogin);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(app->isShutDown);

  EXPECT_FALSE(window->handleMenuItem(QStringLiteral("FileQuit")));
  EXPECT_TRUE(framework::quitApplication());
  EXPECT_TRUE(window->isClosed());
  EXPECT_TRUE(app->isShutDown);
}

TEST_F(MainWindowCloseTest, WhileThePasswordIsAskedNoWindowShowsUsers) {
  auto login = [](AdminPasswordDialog* dialog) {
    QTest::keyClicks(dialog->AdminPasswordTextbox(), kGatePassword);
    QTest::keyClick(dialog->AdminPasswordTextbox(), Qt::Key_Return);
  };
  auto quit = [](AdminPasswordDialog* dialog) { dialog->QuitButton()->click(); };
  auto closeBox = [](AdminPasswordDialog* dialog) { dialog->close(); };
  struct Case {
    const char* name;
    bool monitorShown;
    bool userListShown;
    std::function<void(AdminPasswordDialog*)> answer;
    bool loggedIn;
  };
  const Case cases[] = {
      {"both shown, login", true, true, login, true},
      {"monitor shown, login", true, false, login, true},
      {"user list shown, login", false, true, login, true},
      {"none shown, login", false, false, login, true},
      {"both shown, Quit", true, true, quit, false},
      {"both shown, close box", true, true, closeBox, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = MainWindow::instance();
    window->Show();
    CommonModule::isAdminLoggedIn = true;
    MonitorDialog* monitor = MonitorDialog::instance();
    UserListDialog* userList = UserListDialog::instance();
    monitor->move(431, 265);
    userList->move(377, 311);
    monitor->setVisible(c.monitorShown);
    userList->setVisible(c.userListShown);
    bool usersShownDuringLogin = true;
    EXPECT_EQ(closeWith([&](AdminPasswordDialog* dialog) {
                usersShownDuringLogin = monitor->isVisible() || userList->isVisible();
                c.answer(dialog);
              }),
              !c.loggedIn);
    EXPECT_FALSE(usersShownDuringLogin);
    EXPECT_EQ(CommonModule::isAdminLoggedIn, c.loggedIn);
    // After a login each is as it was, where it was; without one nothing shows again.
    EXPECT_EQ(monitor->isVisible(), c.loggedIn && c.monitorShown);
    EXPECT_EQ(userList->isVisible(), c.loggedIn && c.userListShown);
    EXPECT_EQ(QPoint(monitor->Left(), monitor->Top()), QPoint(431, 265));
    EXPECT_EQ(QPoint(userList->Left(), userList->Top()), QPoint(377, 311));
    monitor->Hide();
    userList->Hide();
    app->QuitTimer->setMode(framework::Timer::kModeOff);
  }
}

// At a first start no password is stored: File > Quit in the first-run form ends the run as its
// Quit does, and the hidden main window does not stop the quit to ask for a password that can
// never be given. The change form leaves the quit to the main window.
TEST_F(MainWindowCloseTest, FileQuitInTheFirstRunFormEndsTheRunWithoutAskingForAPassword) {
  window->Hide();
  CommonModule::isAdminLoggedIn = false;
  CommonModule::adminPasswordHash.clear();
  app->isAlreadyQuitting = false;
  bool formShown = false;
  bool loginAsked = false;
  // Should the password be asked, its dialog is quit here, so the test fails rather than hangs.
  QTimer rescue;
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    auto* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow();
    if (!login || !login->isVisible()) return;
    loginAsked = true;
    login->QuitButton()->click();
  });
  QTimer::singleShot(0, [&] {
    SetAdminPasswordDialog* form = SetAdminPasswordDialog::instance();
    formShown = form->isVisible() && form->isFirstRunForm();
    rescue.start(10);
    // As the menu bar chooses File > Quit with the form in front.
    if (!form->handleMenuItem(QStringLiteral("FileQuit"))) framework::quitApplication();
  });
  app->runAdministratorGate();
  rescue.stop();
  EXPECT_TRUE(formShown);
  EXPECT_FALSE(loginAsked);
  EXPECT_TRUE(window->isClosed());
  EXPECT_TRUE(app->isShutDown);

  // The change form (old-password field shown) does not mark the quit.
  app->isAlreadyQuitting = false;
  SetAdminPasswordDialog* form = SetAdminPasswordDialog::instance();
  form->OldPasswordTextField()->setVisible(true);
  EXPECT_FALSE(form->handleMenuItem(QStringLiteral("FileQuit")));
  EXPECT_FALSE(app->isAlreadyQuitting);
  form->Hide();
}

}  // namespace
