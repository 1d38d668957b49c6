// The administrator's path through the real kdserver program, as a user runs it: on a private X
// display (Xvfb) with a fresh data folder, driven by keyboard with xdotool. First start: the
// first-run password form, a password, Done; the main window; Start; a client command over TLS;
// two clients registering, shown in the user list; Quit. Second start: the login dialog, a wrong
// password, then the right one; the main window where it was left. A picture of each window it passes through is saved under the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <optional>

#include "command/KDTestClient.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/widgets/TCPSocket.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kWindowTimeoutMs = 20000;
constexpr int kDisplayTries = 5;
const QString kPassword = QStringLiteral("Opal-River7");

// A private X display for this test, ended with it.
class VirtualDisplay {
 public:
  // Starts Xvfb on a free display number; false when it cannot start here.
  bool start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return false;
    for (int attempt = 0; attempt < kDisplayTries; ++attempt) {
      const int number = 100 + (QCoreApplication::applicationPid() + attempt * 7) % 400;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      if (QFileInfo::exists(socket) ||
          QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        continue;
      server_.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!server_.waitForStarted(5000)) continue;
      if (testsupport::waitUntil(
              [&] { return QFileInfo::exists(socket) || server_.state() != QProcess::Running; },
              10000) &&
          server_.state() == QProcess::Running) {
        name_ = QStringLiteral(":%1").arg(number);
        return true;
      }
      server_.kill();
      server_.waitForFinished(5000);
    }
    return false;
  }
  ~VirtualDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished(5000);
    }
  }
  const QString& name() const { return name_; }

 private:
  QProcess server_;
  QString name_;
};

// A port no one listens on now.
quint16 freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

class DesktopGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.start()) GTEST_SKIP() << "Xvfb cannot start on this machine";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is missing: tools/install-deps.sh installs it";
    ASSERT_TRUE(home_.isValid());
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("DISPLAY"), display_.name());
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("HOME"), home_.path());
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                        home_.filePath(QStringLiteral("config")));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    QDir().mkpath(home_.filePath(QStringLiteral("run")));
    QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    pictures_ = QCoreApplication::applicationDirPath() + QStringLiteral("/../e2e-screenshots");
    QDir().mkpath(pictures_);
  }

  void TearDown() override {
    if (server_.state() != QProcess::NotRunning) {
      server_.kill();
      server_.waitForFinished(10000);
    }
  }

  // Runs a helper on the test's display; its standard output, or nullopt when it failed.
  std::optional<QString> run(const QString& program, const QStringList& arguments,
                             int timeoutMs = kWindowTimeoutMs) const {
    QProcess helper;
    helper.setProcessEnvironment(environment_);
    helper.start(program, arguments);
    if (!helper.waitForFinished(timeoutMs)) {
      helper.kill();
      helper.waitForFinished(5000);
      return std::nullopt;
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
  }
  std::optional<QString> xdotool(const QStringList& arguments) const {
    return run(QStringLiteral("xdotool"), arguments);
  }

  void startServer() {
    server_.setProcessEnvironment(environment_);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), {});
    ASSERT_TRUE(server_.waitForStarted(10000));
  }

  // The id of the shown window titled exactly title, once it is shown; empty on time-out.
  QString waitForWindow(const QString& title) const {
    const auto found =
        xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return found ? found->section(QLatin1Char('\n'), 0, 0) : QString();
  }
  bool isShown(const QString& title) const {
    const auto found = xdotool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return found && !found->isEmpty();
  }
  // Gives window the keyboard focus, then types text and presses each key.
  void typeInto(const QString& window, const QString& text, const QStringList& keys) const {
    ASSERT_TRUE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}));
    if (!text.isEmpty()) {
      ASSERT_TRUE(
          xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}));
    }
    for (const QString& key : keys) {
      ASSERT_TRUE(xdotool({QStringLiteral("key"), key}));
    }
  }
  // The window's position on the screen.
  QPoint positionOf(const QString& window) const {
    const auto shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell) return {};
    QPoint at;
    for (const QString& line : shell->split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("X="))) at.setX(line.mid(2).toInt());
      if (line.startsWith(QLatin1String("Y="))) at.setY(line.mid(2).toInt());
    }
    return at;
  }
  void picture(const QString& window, const QString& name) const {
    const QString path = QDir(pictures_).filePath(name + QStringLiteral(".png"));
    EXPECT_TRUE(
        run(QCoreApplication::applicationDirPath() + QStringLiteral("/kd_xgrab"), {path, window}))
        << "no picture of " << name.toStdString();
  }
  bool serverEnds() {
    return server_.waitForFinished(kWindowTimeoutMs) &&
           server_.exitStatus() == QProcess::NormalExit;
  }

  VirtualDisplay display_;
  QTemporaryDir home_;
  QProcessEnvironment environment_;
  QProcess server_;
  QString pictures_;
};

TEST_F(DesktopGateTest, FirstPasswordStartServeQuitThenLogInAgain) {
  // First start: no password is stored, so the first-run form asks for one.
  startServer();
  const QString form = waitForWindow(QStringLiteral("Set Admin Password"));
  ASSERT_FALSE(form.isEmpty());
  EXPECT_FALSE(isShown(QStringLiteral("KD Server Settings")));
  picture(form, QStringLiteral("1-SetAdminPassword-first-run"));
  typeInto(form, kPassword, {QStringLiteral("Return")});

  QString main = waitForWindow(QStringLiteral("KD Server Settings"));
  ASSERT_FALSE(main.isEmpty());
  picture(main, QStringLiteral("2-MainWindow-after-first-password"));
  // A free port rather than the default, so that another server on this computer cannot
  // answer: Tab from the news text five times reaches the port field; Save is two fields
  // back; Return in the port field presses Start, which listens on the saved port.
  const quint16 port = freePort();
  ASSERT_NE(port, 0);
  const QString tab = QStringLiteral("Tab");
  typeInto(main, QString(), {tab, tab, tab, tab, tab, QStringLiteral("ctrl+a")});
  typeInto(main, QString::number(port),
           {QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("space"), tab,
            tab, QStringLiteral("Return")});

  // A client's ping is answered over TLS once the listener runs.
  const QString reported = framework::primaryIPv4Address();
  const kdclient::Fields ping = {{QStringLiteral("KDCommand"), QStringLiteral("KDPing")},
                                 {QStringLiteral("KDIPAddress"), reported},
                                 {QStringLiteral("KDTime"), QStringLiteral("3471724800")}};
  kdclient::CommandReply reply;
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        reply = kdclient::sendCommand(port, ping, framework::ServerConfig::current().commandKey);
        return reply.http.answered;
      },
      kWindowTimeoutMs));
  EXPECT_EQ(reply.http.status, 200);
  EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), "PingSuccess");
  picture(main, QStringLiteral("3-MainWindow-running"));

  // Two clients register; Ctrl+U shows them in the user list, sorted by name.
  for (const auto& [login, name] : {std::pair{"jdoe", "Jane Doe"}, {"asmith", "Alan Smith"}}) {
    const kdclient::Fields rego = {{QStringLiteral("KDCommand"), QStringLiteral("KDUserLogin")},
                                   {QStringLiteral("KDIPAddress"), reported},
                                   {QStringLiteral("KDTime"), QStringLiteral("3471724800")},
                                   {QStringLiteral("KDUserLogin"), QString::fromLatin1(login)},
                                   {QStringLiteral("KDComputerName"), QStringLiteral("desk-1")},
                                   {QStringLiteral("KDComputerSignature"), QStringLiteral("sig-1")},
                                   {QStringLiteral("KDUserName"), QString::fromLatin1(name)},
                                   {QStringLiteral("KDDepartment"), QStringLiteral("Sales")}};
    reply = kdclient::sendCommand(port, rego, framework::ServerConfig::current().commandKey);
    EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), "NewRego");
  }
  // From the port field, which has the focus: a text field must not swallow the shortcut.
  typeInto(main, QString(), {QStringLiteral("ctrl+u")});
  const QString users = waitForWindow(QStringLiteral("KD User List"));
  ASSERT_FALSE(users.isEmpty());
  // The list was read when the window was made, before the two came; Refresh reads it again
  // (from the grid, which has the focus, Tab passes Done and reaches Refresh).
  typeInto(users, QString(), {tab, tab, QStringLiteral("space")});
  picture(users, QStringLiteral("4-UserList-two-users"));

  // Moved by the administrator, then File > Quit.
  ASSERT_TRUE(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), main,
                       QStringLiteral("230"), QStringLiteral("170")}));
  const QPoint left = positionOf(main);
  typeInto(main, QString(), {QStringLiteral("ctrl+q")});
  ASSERT_TRUE(serverEnds());
  EXPECT_EQ(server_.exitCode(), 0);

  // Second start: the stored password is asked for.
  startServer();
  const QString login = waitForWindow(QStringLiteral("KD Server Login"));
  ASSERT_FALSE(login.isEmpty());
  EXPECT_FALSE(isShown(QStringLiteral("KD Server Settings")));
  typeInto(login, QStringLiteral("wrong-guess"), {QStringLiteral("Return")});
  picture(login, QStringLiteral("5-AdminPasswordDialog-refused"));
  EXPECT_FALSE(isShown(QStringLiteral("KD Server Settings")));
  // After a refusal the field takes nothing until its focus comes back a second later: keys
  // typed before that go nowhere, so the password is typed again until it gets through.
  bool loggedIn = false;
  for (int attempt = 0; attempt < 5 && !loggedIn; ++attempt) {
    typeInto(login, kPassword, {QStringLiteral("Return")});
    loggedIn =
        testsupport::waitUntil([&] { return isShown(QStringLiteral("KD Server Settings")); }, 1500);
  }
  ASSERT_TRUE(loggedIn);

  main = waitForWindow(QStringLiteral("KD Server Settings"));
  ASSERT_FALSE(main.isEmpty());
  EXPECT_EQ(positionOf(main), left);
  picture(main, QStringLiteral("6-MainWindow-after-login"));
  typeInto(main, QString(), {QStringLiteral("ctrl+q")});
  ASSERT_TRUE(serverEnds());
  EXPECT_EQ(server_.exitCode(), 0);
}

}  // namespace
