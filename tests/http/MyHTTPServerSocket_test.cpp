// The listener without connections: its start state, the URL table and its log lines.
#include "http/MyHTTPServerSocket.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QHostAddress>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "platform/framework/BuildStage.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

// The messages the engine logs while it lives (the text after the time stamp).
class LogCapture {
 public:
  LogCapture() {
    framework::setBuildStageForTesting(framework::BuildStage::Development);
    HTTPServerModule::systemLogWriter = [this](qint32, const QString& line) {
      lines.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    };
  }
  ~LogCapture() { HTTPServerModule::systemLogWriter = nullptr; }
  QStringList lines;
};

class NullHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext&) override {}
};

TEST(MyHTTPServerSocket, StartsOnPort80WithAnEmptyTableAndItsDefaultTimeOuts) {
  {
    const MyHTTPServerSocket onPort(8443);
    EXPECT_EQ(onPort.Port, 8443);
    EXPECT_EQ(onPort.ClientTimeOut, 10);
    EXPECT_EQ(onPort.OutputStallTimeOut, 30);
  }
  LogCapture log;
  {
    MyHTTPServerSocket listener;
    EXPECT_EQ(listener.Port, 80);
    // Seconds for the handshake and again for the request; seconds a reply may stand still.
    EXPECT_EQ(listener.ClientTimeOut, 10);
    EXPECT_EQ(listener.OutputStallTimeOut, 30);
    EXPECT_EQ(listener.IndexFiles, QStringList{QStringLiteral("index.html")});
    EXPECT_EQ(listener.urlTable().count(), 0);
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(listener.SocketCount(), 0);
    EXPECT_EQ(log.lines, QStringList{"HTTPServSock: Constuct"});
  }
  // An idle listener closes without a line of its own.
  EXPECT_EQ(log.lines, QStringList({"HTTPServSock: Constuct", "HTTPServSock: Destruct"}));
}

TEST(MyHTTPServerSocket, KeysIgnoreCaseAndTheLaterEntryWins) {
  MyHTTPServerSocket listener;
  listener.AddURL(QStringLiteral("/folder/"), FolderItem(QStringLiteral("/first")));
  listener.AddURL(QStringLiteral("/Folder/"), FolderItem(QStringLiteral("/second")));
  ASSERT_EQ(listener.urlTable().count(), 1);
  EXPECT_EQ(std::get<FolderItem>(listener.urlTable().valueAt(0)).nativePath(), "/second");

  auto handler = std::make_shared<NullHandler>();
  listener.AddURL(QStringLiteral("/FOLDER/"), handler);
  EXPECT_EQ(std::get<std::shared_ptr<MyHTTPServerRequestHandler>>(listener.urlTable().valueAt(0)),
            handler);

  listener.RemoveURL(QStringLiteral("/none"));
  EXPECT_EQ(listener.urlTable().count(), 1);
  listener.RemoveURL(QStringLiteral("/folder/"));
  EXPECT_EQ(listener.urlTable().count(), 0);
}

TEST(MyHTTPServerSocket, LogsListeningAndErrors) {
  LogCapture log;
  MyHTTPServerSocket listener;
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Port = 0;
  listener.Listen();
  ASSERT_TRUE(listener.isListening());

  // A second listener on the same port hears of its failure from the event loop.
  MyHTTPServerSocket rival;
  rival.setListenAddress(QHostAddress::LocalHost);
  rival.Port = listener.listeningPort();
  rival.Listen();
  const QString inUse =
      QStringLiteral("HTTPServSock: Error Num %1").arg(int(QAbstractSocket::AddressInUseError));
  EXPECT_TRUE(testsupport::waitUntil([&] { return log.lines.contains(inUse); }));

  listener.StopListening();
  EXPECT_FALSE(listener.isListening());
  listener.Event_Error(-1);
  EXPECT_EQ(log.lines,
            QStringList({"HTTPServSock: Constuct", "HTTPServSock: Start Listening",
                         "HTTPServSock: Constuct", "HTTPServSock: Start Listening", inUse,
                         "HTTPServSock: Stop Listening", "HTTPServSock: Error Num -1"}));
}

}  // namespace
