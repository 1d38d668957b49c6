// The administrator's path through the real kdserver program, as a user runs it: on a private X
// display (Xvfb) with a fresh data folder, driven by keyboard with xdotool. First start: the
// first-run password form, a password, Done; the main window; Start; a client command over TLS;
// two clients registering, shown in the user list; Quit. Second start: the login dialog, a wrong
// password, then the right one; the main window where it was left. A picture of each window it
// passes through is saved under the build folder.
#include <QTcpServer>

#include "command/KDTestClient.h"
#include "e2e/DesktopSession.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/widgets/TCPSocket.h"

namespace {

const QString kPassword = QStringLiteral("Opal-River7");
using desktop::kWindowTimeoutMs;

// A port no one listens on now.
quint16 freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

using DesktopGateTest = desktop::DesktopSession;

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
  // typed before that go nowhere, so the password is typed again until it gets through. The
  // dialog hides at once when it does: the next try waits for that, up to the second and what
  // a loaded machine may add, so that it is never typed at a dialog already gone.
  constexpr int kFocusBackMs = 1000;
  bool loggedIn = false;
  for (int attempt = 0; attempt < 5 && !loggedIn; ++attempt) {
    typeInto(login, kPassword, {QStringLiteral("Return")});
    loggedIn = testsupport::waitUntil(
        [&] { return !isShown(QStringLiteral("KD Server Login")); },
        kFocusBackMs + testsupport::kLoadedMachineSlackMs);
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
