// Every way the real kdserver program ends keeps what the administrator left: on a private X
// display with a window manager (for the close boxes), each way out runs from the same stored
// settings, moves the windows it shows, ends the program and reads KDServer.prf back. The
// switches stored are the opposite of a start without a file, so a window made afresh for the
// save would show. The user database is left closed: no "-wal" file stays beside it.
#include <QFile>
#include <functional>
#include <map>

#include "common/Digests.h"
#include "e2e/DesktopSession.h"
#include "support/FileBytes.h"
#include "support/PreferencesFile.h"

namespace {

using namespace desktop;

// The four placed windows by their keys' stem, and where a run leaves each.
using Positions = std::map<QString, QPoint>;
const char* const kPlaced[] = {"MainWindow", "MonitorDialog", "UserListDialog",
                               "AdminPasswordDialog"};

class DesktopEndingsTest : public desktop::ManagedDesktopSession {
 protected:
  // The stored settings every seeded run starts from.
  static Positions storedPositions() {
    return {{QStringLiteral("MainWindow"), {300, 200}},
            {QStringLiteral("MonitorDialog"), {420, 260}},
            {QStringLiteral("UserListDialog"), {380, 300}},
            {QStringLiteral("AdminPasswordDialog"), {500, 350}}};
  }
  void seed(const QString& filterSwitch) {
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    testsupport::PreferenceValues values;
    for (const auto& [stem, at] : storedPositions()) {
      values.emplace_back(stem + QStringLiteral("Hori"), QString::number(at.x()));
      values.emplace_back(stem + QStringLiteral("Vert"), QString::number(at.y()));
    }
    values.insert(values.end(),
                  {{QStringLiteral("isGrpAdmCanAddNewUsers"), QStringLiteral("1")},
                   {QStringLiteral("PrefisGrpAdmCanManUserCerts"), QStringLiteral("0")},
                   {QStringLiteral("AdminPasswordHash"), CommonModule::saltedSHA256Hex(kPassword)},
                   {QStringLiteral("NewsText"), QStringLiteral("News")},
                   {QStringLiteral("LockIPRange"), QStringLiteral("10.9.8.*")},
                   {QStringLiteral("isLockIPRange"), filterSwitch},
                   {QStringLiteral("SyncPeriod"), QStringLiteral("6")},
                   {QStringLiteral("ServerSocketPort"), QStringLiteral("11433")}});
    ASSERT_TRUE(testsupport::writePreferencesFile(prefsPath(), values));
  }
  QString prefsPath() const { return dataFolder() + QStringLiteral("/KDServer.prf"); }

  // Moves window so that the program places it at "to", and records it. Returns once the
  // program has read the window manager's notice of the move: a key comes behind that notice on
  // the program's X connection, but a stop signal sent next would not.
  void moveTo(const QString& window, const char* stem, QPoint to) {
    QPoint& at = left_[QString::fromLatin1(stem)];
    const QPoint before = positionOf(window);
    ASSERT_TRUE(run(QCoreApplication::applicationDirPath() + QStringLiteral("/kd_xmove"),
                    {window, QString::number(to.x()), QString::number(to.y())}))
        << stem << " was not moved, or its program did not answer";
    // The window manager moves the frame, by as much as asked from where the program put it.
    const QPoint asked = before + (to - at);
    QPoint now;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (now = positionOf(window)) == asked; },
                                       desktop::kWindowTimeoutMs))
        << stem << " is at " << now.x() << "," << now.y() << ", not " << asked.x() << ","
        << asked.y();
    at = to;
  }
  // The window's close box, through the window manager (Alt+F4 closes the active window).
  void closeBox(const QString& window) {
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
  }
  // Logs in at the start-up's login dialog; the main window's id.
  QString logIn() {
    const QString login = waitForWindow(kLogin);
    EXPECT_FALSE(login.isEmpty());
    typeInto(login, kPassword, {QStringLiteral("Return")});
    const QString main = waitForWindow(kMain);
    EXPECT_FALSE(main.isEmpty());
    return main;
  }
  // Shows the window of the Admin menu's shortcut from window; its id.
  QString showFrom(const QString& window, const QString& shortcut, const QString& title) {
    typeInto(window, QString(), {shortcut});
    const QString shown = waitForWindow(title);
    EXPECT_FALSE(shown.isEmpty());
    return shown;
  }
  // The login dialog's Quit button, from its password field.
  void pressQuit(const QString& login) {
    typeInto(login, QString(),
             {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
  }

  // The shut-down's save cannot make its temporary file, whoever runs the program: a folder
  // stands at its name.
  void breakTheSave() {
    ASSERT_TRUE(QDir().mkpath(prefsPath() + QStringLiteral(".saving/inside")));
  }

  Positions left_;
};

TEST_F(DesktopEndingsTest, EveryWayOutKeepsTheSettingsTheAdministratorLeft) {
  // The filter switch stored and the one expected afterwards: "0" stored stays "0" (a window made
  // for the save would write "1"); where the administrator unticks it, "1" stored becomes "0".
  struct Way {
    const char* name;
    bool firstRun;
    const char* storedFilter;
    const char* expectedFilter;
    std::function<void()> drive;
  };
  // From the news area, which has the focus after a login, Tab reaches the filter's check box.
  auto untickFilter = [this](const QString& main) {
    typeInto(main, QString(), {QStringLiteral("Tab"), QStringLiteral("space")});
  };
  const Way ways[] = {
      {"Ctrl+Q from the main window", false, "0", "0",
       [this] {
         const QString login = waitForWindow(kLogin);
         moveTo(login, "AdminPasswordDialog", {540, 380});
         typeInto(login, kPassword, {QStringLiteral("Return")});
         const QString main = waitForWindow(kMain);
         const QString monitor = showFrom(main, QStringLiteral("ctrl+m"), kMonitor);
         const QString users = showFrom(monitor, QStringLiteral("ctrl+u"), kUserList);
         moveTo(main, "MainWindow", {260, 180});
         moveTo(monitor, "MonitorDialog", {450, 240});
         moveTo(users, "UserListDialog", {330, 280});
         typeInto(main, QString(), {QStringLiteral("ctrl+q")});
       }},
      {"Ctrl+Q from the login dialog", false, "0", "0",
       [this] {
         const QString login = waitForWindow(kLogin);
         moveTo(login, "AdminPasswordDialog", {520, 370});
         typeInto(login, QString(), {QStringLiteral("ctrl+q")});
       }},
      {"Ctrl+Q from the monitor, then Quit at the password", false, "0", "0",
       [this] {
         const QString main = logIn();
         const QString monitor = showFrom(main, QStringLiteral("ctrl+m"), kMonitor);
         moveTo(main, "MainWindow", {240, 160});
         moveTo(monitor, "MonitorDialog", {470, 290});
         typeInto(monitor, QString(), {QStringLiteral("ctrl+q")});
         // A quit from the monitor asks for the password first.
         const QString login = waitForWindow(kLogin);
         EXPECT_FALSE(isShown(kMonitor));
         pressQuit(login);
       }},
      {"the close box, then Quit", false, "1", "0",
       [this, untickFilter] {
         const QString main = logIn();
         untickFilter(main);
         const QString monitor = showFrom(main, QStringLiteral("ctrl+m"), kMonitor);
         const QString users = showFrom(monitor, QStringLiteral("ctrl+u"), kUserList);
         moveTo(main, "MainWindow", {250, 170});
         moveTo(monitor, "MonitorDialog", {460, 250});
         moveTo(users, "UserListDialog", {350, 320});
         closeBox(main);
         const QString login = waitForWindow(kLogin);
         // Nobody is logged in: the windows that show users are hidden meanwhile.
         EXPECT_FALSE(isShown(kMain));
         EXPECT_FALSE(isShown(kMonitor));
         EXPECT_FALSE(isShown(kUserList));
         picture(QStringLiteral("0"), QStringLiteral("7-Login-after-logout-screen"));
         moveTo(login, "AdminPasswordDialog", {560, 390});
         pressQuit(login);
       }},
      {"the close box, log in again, then Ctrl+Q", false, "1", "0",
       [this, untickFilter] {
         QString main = logIn();
         untickFilter(main);
         const QString monitor = showFrom(main, QStringLiteral("ctrl+m"), kMonitor);
         const QString users = showFrom(monitor, QStringLiteral("ctrl+u"), kUserList);
         moveTo(monitor, "MonitorDialog", {440, 270});
         moveTo(users, "UserListDialog", {340, 330});
         closeBox(main);
         const QString login = waitForWindow(kLogin);
         EXPECT_FALSE(isShown(kMonitor));
         EXPECT_FALSE(isShown(kUserList));
         typeInto(login, kPassword, {QStringLiteral("Return")});
         // Shown again where they were (the file tells where the program saw them last).
         EXPECT_EQ(waitForWindow(kMonitor), monitor);
         EXPECT_EQ(waitForWindow(kUserList), users);
         main = waitForWindow(kMain);
         typeInto(main, QString(), {QStringLiteral("ctrl+q")});
       }},
      {"the close box, then the login dialog's close box", false, "0", "0",
       [this] {
         const QString main = logIn();
         moveTo(main, "MainWindow", {270, 190});
         closeBox(main);
         const QString login = waitForWindow(kLogin);
         moveTo(login, "AdminPasswordDialog", {580, 400});
         closeBox(login);
       }},
      {"SIGTERM while the login dialog waits at start-up", false, "0", "0",
       [this] {
         const QString login = waitForWindow(kLogin);
         moveTo(login, "AdminPasswordDialog", {530, 360});
         server_.terminate();
       }},
      {"SIGTERM while the login dialog waits after the close box", false, "0", "0",
       [this] {
         const QString main = logIn();
         const QString users = showFrom(main, QStringLiteral("ctrl+u"), kUserList);
         moveTo(main, "MainWindow", {280, 150});
         moveTo(users, "UserListDialog", {360, 310});
         closeBox(main);
         const QString login = waitForWindow(kLogin);
         moveTo(login, "AdminPasswordDialog", {590, 420});
         server_.terminate();
       }},
      {"Quit in the first-run password form", true, "", "1",
       [this] {
         const QString form = waitForWindow(kFirstRun);
         typeInto(form, QString(), {QStringLiteral("Return")});
       }},
  };

  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    newHome();
    if (way.firstRun) {
      left_ = {{QStringLiteral("MainWindow"), {100, 100}},
               {QStringLiteral("MonitorDialog"), {120, 120}},
               {QStringLiteral("UserListDialog"), {140, 140}},
               {QStringLiteral("AdminPasswordDialog"), {160, 160}}};
    } else {
      seed(QString::fromLatin1(way.storedFilter));
      left_ = storedPositions();
    }
    startServer();
    way.drive();
    ASSERT_TRUE(serverEnds());
    EXPECT_EQ(server_.exitCode(), 0);

    const QString plain = testsupport::readPreferencesFile(prefsPath());
    ASSERT_FALSE(plain.isEmpty());
    auto value = [&plain](const QString& key) { return testsupport::preferenceValue(plain, key); };
    for (const char* stem : kPlaced) {
      SCOPED_TRACE(stem);
      const QPoint at = left_[QString::fromLatin1(stem)];
      EXPECT_EQ(value(QString::fromLatin1(stem) + QStringLiteral("Hori")), QString::number(at.x()));
      EXPECT_EQ(value(QString::fromLatin1(stem) + QStringLiteral("Vert")), QString::number(at.y()));
    }
    EXPECT_EQ(value(QStringLiteral("isLockIPRange")), way.expectedFilter);
    // Stored on, which no window shows (a first run: off by default).
    EXPECT_EQ(value(QStringLiteral("isGrpAdmCanAddNewUsers")), way.firstRun ? "0" : "1");
    EXPECT_EQ(value(QStringLiteral("AdminPasswordHash")),
              way.firstRun ? QString() : CommonModule::saltedSHA256Hex(kPassword));
    // Committed and closed once, never opened again after the shut-down.
    EXPECT_TRUE(QFile::exists(dataFolder() + QStringLiteral("/KDServer.db")));
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/KDServer.db-wal")));
  }
}

}  // namespace

namespace {

// A save that fails at the end of a quit the administrator asked for is shown in its message box,
// which waits for the administrator, whichever window the quit came from and however many times
// it was asked for; the program then ends failed, the old file whole.
TEST_F(DesktopEndingsTest, AFailedLastSaveWaitsInItsBoxOnEveryWayOutAPersonTakes) {
  // Long past the quit timer's 100 ms, which a quit arms when no login follows a close.
  constexpr int kBoxWaitsMs = 1500;
  // Logs in, shows the window of shortcut and chooses File > Quit there: the quit reaches the
  // main window as a close, which asks for the password. The login dialog's id.
  const auto quitAskingThePassword = [this](const QString& shortcut, const QString& title) {
    const QString shown = showFrom(logIn(), shortcut, title);
    typeInto(shown, QString(), {QStringLiteral("ctrl+q")});
    const QString login = waitForWindow(kLogin);
    EXPECT_FALSE(login.isEmpty());
    EXPECT_FALSE(isShown(title));
    return login;
  };
  struct Way {
    const char* name;
    bool firstRun;
    std::function<void()> drive;
  };
  const Way ways[] = {
      {"Ctrl+Q from the user list, then the login dialog's Quit", false,
       [&] { pressQuit(quitAskingThePassword(QStringLiteral("ctrl+u"), kUserList)); }},
      {"Ctrl+Q from the user list, then Ctrl+Q at the login dialog", false,
       [&] {
         typeInto(quitAskingThePassword(QStringLiteral("ctrl+u"), kUserList), QString(),
                  {QStringLiteral("ctrl+q")});
       }},
      {"Ctrl+Q from the activity monitor, then the login dialog's close box", false,
       [&] { closeBox(quitAskingThePassword(QStringLiteral("ctrl+m"), kMonitor)); }},
      {"Ctrl+Q from the main window", false,
       [this] { typeInto(logIn(), QString(), {QStringLiteral("ctrl+q")}); }},
      {"the main window's close box, then Quit", false,
       [this] {
         closeBox(logIn());
         const QString login = waitForWindow(kLogin);
         ASSERT_FALSE(login.isEmpty());
         pressQuit(login);
       }},
      {"Ctrl+Q at the start-up's login dialog", false,
       [this] {
         const QString login = waitForWindow(kLogin);
         ASSERT_FALSE(login.isEmpty());
         typeInto(login, QString(), {QStringLiteral("ctrl+q")});
       }},
      {"Quit in the first-run password form", true,
       [this] {
         const QString form = waitForWindow(kFirstRun);
         ASSERT_FALSE(form.isEmpty());
         typeInto(form, QString(), {QStringLiteral("Return")});
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    newHome();
    if (way.firstRun)
      ASSERT_TRUE(QDir().mkpath(dataFolder()));
    else
      seed(QStringLiteral("0"));
    const QByteArray old = testsupport::fileBytes(prefsPath());
    breakTheSave();
    startServer(QProcess::SeparateChannels);
    way.drive();

    const QString box = waitForABox();
    EXPECT_FALSE(box.isEmpty()) << "no box was shown";
    if (!box.isEmpty()) {
      if (&way == &ways[0])
        picture(box, QStringLiteral("11-Failed-save-after-quit-from-user-list"));
      // It waits for the administrator, alone on the screen.
      EXPECT_FALSE(server_.waitForFinished(kBoxWaitsMs)) << "the box closed by itself";
      EXPECT_EQ(shownWindowsOfTheProgram(), QStringList{box});
      if (server_.state() != QProcess::NotRunning)
        typeInto(box, QString(), {QStringLiteral("Return")});
    }

    ASSERT_TRUE(serverEnds());
    EXPECT_EQ(server_.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(server_.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("The preferences could not be saved to \"") +
                              prefsPath() + QStringLiteral("\"")))
        << said.toStdString();
    EXPECT_EQ(testsupport::fileBytes(prefsPath()), old);
  }
}

}  // namespace
