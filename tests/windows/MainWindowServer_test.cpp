// The main window's listener: set-up of the URL table, Start/Stop with its display, the port
// taken from the saved setting at each Start, and a listen that fails shown as Stopped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "command/CommandNeighbours.h"
#include "common/CommonModule.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/BuildStage.h"
#include "support/TestEnvironment.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"

namespace {

// A port nobody listens on right now.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class MainWindowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logs.isValid());
    window = MainWindow::instance();
    window->setupSecureServer();
    ASSERT_TRUE(window->Socket);
    // The monitor's and the server log's lines, and the engine's debug lines.
    previousWriter = CommonModule::neighbours::writeMessage;
    CommonModule::neighbours::writeMessage = [this](bool, const QString& text) {
      monitor.append(text);
    };
    CommonModule::logsFolder = framework::FolderItem(logs.path());
    CommonModule::serverLogStream.reset();
    framework::setBuildStageForTesting(framework::BuildStage::Development);
    HTTPServerModule::systemLogWriter = [this](qint32, const QString& line) {
      debugLines.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    };
  }
  void TearDown() override {
    if (window->isServerStarted) press();
    HTTPServerModule::systemLogWriter = nullptr;
    if (CommonModule::serverLogStream) CommonModule::serverLogStream->close();
    CommonModule::serverLogStream.reset();
    CommonModule::serverLogFile = {};
    CommonModule::logsFolder = {};
    CommonModule::neighbours::writeMessage = previousWriter;
  }
  void press() { window->StartStopPushButton()->click(); }
  // Everything the server log files hold.
  QString serverLog() const {
    QString text;
    const QDir dir(logs.path());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
    }
    return text;
  }

  MainWindow* window = nullptr;
  QTemporaryDir logs;
  QStringList monitor;
  QStringList debugLines;
  std::function<void(bool, const QString&)> previousWriter;
};

TEST_F(MainWindowServerTest, SetUpRegistersTheUrlTableOnceAndDoesNotListen) {
  MyHTTPServerSocket* socket = window->Socket.get();
  const auto& urls = socket->urlTable();
  ASSERT_EQ(urls.count(), 3);
  EXPECT_EQ(urls.key(0), "/index.html");
  EXPECT_EQ(urls.key(1), "/kds.cmd");
  EXPECT_EQ(urls.key(2), "/folder/");
  EXPECT_TRUE(std::holds_alternative<framework::FolderItem>(urls.valueAt(2)));
  EXPECT_EQ(std::get<framework::FolderItem>(urls.valueAt(2)).name(), "Server_Files");
  EXPECT_FALSE(socket->isListening());

  window->setupSecureServer();  // a second call changes nothing
  EXPECT_EQ(window->Socket.get(), socket);
  EXPECT_EQ(socket->urlTable().count(), 3);

  // The command handler reads the window's filter switch through its hook.
  window->LockIPRangeCheckBox()->setChecked(false);
  EXPECT_FALSE(commandservice::ipRangeFilterIsOn());
  window->LockIPRangeCheckBox()->setChecked(true);
  EXPECT_TRUE(commandservice::ipRangeFilterIsOn());
}

// A quit closes the main window while its listener still serves (a box of the shut-down may be
// up; the window goes at the end of the run): a request then reads the closed window's own
// switch and address, and no main window is made again to answer it. Once the window is gone
// the filter is on.
TEST_F(MainWindowServerTest, ARequestAfterTheWindowClosedMakesNoMainWindow) {
  window->LockIPRangeCheckBox()->setChecked(false);
  const QString address = window->LocalAddressTCPSocket()->LocalAddress();
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(commandservice::ipRangeFilterIsOn());
  EXPECT_EQ(commandservice::serverIPAddress(), address);
  EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);

  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(commandservice::ipRangeFilterIsOn());
  EXPECT_EQ(commandservice::serverIPAddress(), QString());
  EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);
  window = MainWindow::instance();
  window->setupSecureServer();
}

TEST_F(MainWindowServerTest, StartListensOnTheSavedPortAndStopReturnsTheDisplay) {
  const quint16 port = freePort();
  CommonModule::serverSocketPort = QString::number(port);
  window->ServerSocketPortTextField()->setText("1");  // unsaved edits are not read

  press();
  EXPECT_TRUE(window->isServerStarted);
  EXPECT_TRUE(window->Socket->isListening());
  EXPECT_EQ(window->Socket->listeningPort(), port);
  EXPECT_EQ(window->StartStopPushButton()->text(), "Stop");
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), "Server status: RUNNING...");
  EXPECT_EQ(window->BackgroundRectangle()->FillColor(), mainwindowtexts::kRunningColor);
  EXPECT_EQ(window->BackgroundRectangle()->BottomRightColor(), mainwindowtexts::kRunningColor);
  EXPECT_FALSE(window->ServerStatusProgressWheel()->isVisible());

  press();
  EXPECT_FALSE(window->isServerStarted);
  EXPECT_FALSE(window->Socket->isListening());
  EXPECT_EQ(window->StartStopPushButton()->text(), "Start");
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), "Server status: STOPPED");
  EXPECT_EQ(window->BackgroundRectangle()->TopLeftColor(), mainwindowtexts::kStoppedColor);
}

// Each Start whose listen fails, for whatever reason, shows Stopped and says so on the monitor
// and in the server log with the port and the reason; the debug log keeps its line for a port
// the listener was asked for. A good port shows Running and really listens.
TEST_F(MainWindowServerTest, StartShowsRunningOnlyWhenTheListenerListens) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
  const QString taken = QString::number(holder.serverPort());
  const QString good = QString::number(freePort());
  const QString notAPort = QStringLiteral("not a port number from 1 to 65535");
  const struct {
    const char* name;
    QString saved;
    bool listens;
    QString reason;  // in the line; empty for a port that is had
    bool debugLine;  // "HTTPServSock: Error Num ..." in the debug log
  } cases[] = {
      {"taken", taken, false, QStringLiteral("in use"), true},
      {"above the range", QStringLiteral("99999"), false, notAPort, false},
      {"one above the highest", QStringLiteral("65536"), false, notAPort, false},
      {"negative", QStringLiteral("-1"), false, notAPort, false},
      {"zero (the system would choose)", QStringLiteral("0"), false, notAPort, false},
      {"empty (reads as zero)", QString(), false, notAPort, false},
      {"not a number", QStringLiteral("text"), false, notAPort, false},
      {"number then letters", good + QStringLiteral("x"), false, notAPort, false},
      // Text a number reader would take for the free port: only digits name a port.
      {"sign before the digits", QStringLiteral("+") + good, false, notAPort, false},
      {"spaces around the digits", QStringLiteral(" ") + good + QStringLiteral(" "), false,
       notAPort, false},
      {"free", good, true, QString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    debugLines.clear();
    monitor.clear();
    CommonModule::serverSocketPort = c.saved;
    const QString logBefore = serverLog();
    press();
    EXPECT_EQ(window->isServerStarted, c.listens);
    EXPECT_EQ(window->Socket->isListening(), c.listens);
    EXPECT_EQ(window->StartStopPushButton()->text(), c.listens ? "Stop" : "Start");
    EXPECT_EQ(window->ServerRunningStatusLabel()->text(),
              c.listens ? "Server status: RUNNING..." : "Server status: STOPPED");
    const QColor colour =
        c.listens ? mainwindowtexts::kRunningColor : mainwindowtexts::kStoppedColor;
    EXPECT_EQ(window->BackgroundRectangle()->FillColor(), colour);
    EXPECT_EQ(window->BackgroundRectangle()->TopLeftColor(), colour);
    EXPECT_EQ(window->BackgroundRectangle()->BottomRightColor(), colour);
    EXPECT_FALSE(window->ServerStatusProgressWheel()->isVisible());
    if (c.listens) {
      EXPECT_EQ(window->Socket->listeningPort(), c.saved.toUShort());
      EXPECT_TRUE(monitor.isEmpty());
      EXPECT_EQ(serverLog(), logBefore);
      press();
      continue;
    }
    // One line, the same on the monitor and in the log file.
    ASSERT_EQ(monitor.size(), 1);
    const QString& line = monitor.front();
    EXPECT_TRUE(line.startsWith(QStringLiteral("<slf> "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("port '") + c.saved + QStringLiteral("': ")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
    EXPECT_TRUE(serverLog().endsWith(line + QLatin1Char('\n'))) << serverLog().toStdString();
    // The Error event comes later from the event loop and changes nothing more.
    if (c.debugLine) {
      EXPECT_TRUE(testsupport::waitUntil([&] {
        return debugLines.contains(QStringLiteral("HTTPServSock: Error Num %1")
                                       .arg(int(QAbstractSocket::AddressInUseError)));
      }));
    } else {
      QCoreApplication::processEvents();
    }
    EXPECT_FALSE(window->isServerStarted);
    EXPECT_EQ(monitor.size(), 1);
    // The next press starts again (it is not taken as Stop).
    CommonModule::serverSocketPort = good;
    press();
    EXPECT_TRUE(window->Socket->isListening());
    EXPECT_EQ(window->StartStopPushButton()->text(), "Stop");
    press();
  }
}

// A listener that stops listening without the window asking (its Error event) is shown as
// stopped; an Error event while it still listens changes nothing.
TEST_F(MainWindowServerTest, AnErrorEventOfAListenerThatNoLongerListensShowsStopped) {
  CommonModule::serverSocketPort = QString::number(freePort());
  press();
  ASSERT_TRUE(window->Socket->isListening());
  window->Socket->Event_Error(int(QAbstractSocket::SocketResourceError));
  EXPECT_TRUE(window->isServerStarted);
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), "Server status: RUNNING...");
  EXPECT_TRUE(monitor.isEmpty());

  window->Socket->stopListening();
  window->Socket->Event_Error(int(QAbstractSocket::UnknownSocketError));
  EXPECT_FALSE(window->isServerStarted);
  EXPECT_EQ(window->StartStopPushButton()->text(), "Start");
  EXPECT_EQ(window->ServerRunningStatusLabel()->text(), "Server status: STOPPED");
  EXPECT_EQ(window->BackgroundRectangle()->FillColor(), mainwindowtexts::kStoppedColor);
  ASSERT_EQ(monitor.size(), 1);
  EXPECT_TRUE(monitor.front().contains(QStringLiteral("port '") + CommonModule::serverSocketPort +
                                       QStringLiteral("'")));
  EXPECT_TRUE(debugLines.contains(
      QStringLiteral("HTTPServSock: Error Num %1").arg(int(QAbstractSocket::UnknownSocketError))));
}

TEST_F(MainWindowServerTest, TheHighestPortIsTaken) {
  CommonModule::serverSocketPort = QStringLiteral("65535");
  press();
  EXPECT_EQ(window->Socket->Port, 65535);
}

}  // namespace
