// The main window's listener: set-up of the URL table, Start/Stop with its display, and the
// port taken from the saved setting at each Start.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "command/CommandNeighbours.h"
#include "common/CommonModule.h"
#include "http/MyHTTPServerSocket.h"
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
    window = MainWindow::instance();
    window->setupSecureServer();
    ASSERT_TRUE(window->Socket);
  }
  void TearDown() override {
    if (window->isServerStarted) press();
  }
  void press() { window->StartStopPushButton()->click(); }

  MainWindow* window = nullptr;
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

TEST_F(MainWindowServerTest, PortsThatCannotBeHadStillShowRunning) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
  const struct {
    QString saved;
  } cases[] = {{QString::number(holder.serverPort())}, {"70000"}, {"-5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.toStdString());
    CommonModule::serverSocketPort = c.saved;
    press();
    EXPECT_TRUE(window->isServerStarted);
    EXPECT_EQ(window->StartStopPushButton()->text(), "Stop");
    EXPECT_FALSE(window->Socket->isListening());
    press();
  }
}

TEST_F(MainWindowServerTest, TheHighestPortIsTakenAndOneMoreIsNot) {
  const struct {
    const char* saved;
    qint32 port;
  } cases[] = {{"65535", 65535}, {"65536", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved);
    CommonModule::serverSocketPort = QString::fromLatin1(c.saved);
    press();
    EXPECT_EQ(window->Socket->Port, c.port);
    press();
  }
}

}  // namespace
