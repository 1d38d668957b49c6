// The listener without connections: its start state, the URL table and its log lines.
#include "http/MyHTTPServerSocket.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "platform/framework/BuildStage.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

// The messages the engine logs while it lives (the text after the time stamp).
class LogCapture {
 public:
  // Keeps only what follows the first "] " of each line: "x] HTTPServSock: Start Listening" is
  // stored as "HTTPServSock: Start Listening". A line without "] " loses just its first character,
  // because indexOf gives -1 and mid starts at 1.
  LogCapture() {
    framework::setBuildStageForTesting(framework::BuildStage::Development);
    HTTPServerModule::systemLogWriter = [this](qint32, const QString& line) {
      lines.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    };
  }
  // Clearing the writer here keeps the lambda, which captures this object, from being called after
  // it is gone.
  ~LogCapture() { HTTPServerModule::systemLogWriter = nullptr; }
  QStringList lines;
};

// Leaves the context untouched, for tests where only table membership or a 404 matters.
class NullHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext&) override {}
};

// Answers with the key it was registered under.
class NamingHandler : public MyHTTPServerRequestHandler {
 public:
  explicit NamingHandler(QString key) : key_(std::move(key)) {}
  // Writing the key as the body with status 200 lets the routing test read which entry answered.
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.Buffer = key_.toUtf8();
    context.StatusCode = 200;
  }

 private:
  QString key_;
};

TEST(MyHTTPServerSocket, StartsOnPort80WithAnEmptyTableAndItsDefaultTimeOuts) {
  {
    // Giving only a port changes Port alone; both time-outs keep their defaults. No capture is
    // active yet, so this listener's lines are not counted.
    const MyHTTPServerSocket onPort(8443);
    EXPECT_EQ(onPort.Port, 8443);
    EXPECT_EQ(onPort.ClientTimeOut, 10);
    EXPECT_EQ(onPort.OutputStallTimeOut, 30);
  }
  // Capture starts after the first listener is gone, so only the second listener's Construct and
  // Destruct lines are expected.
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
  // The second key differs only in case, so it replaces the first entry instead of adding one. A
  // handler may then replace the folder under a third spelling, since the table holds either kind
  // in a variant.
  listener.AddURL(QStringLiteral("/folder/"), FolderItem(QStringLiteral("/first")));
  listener.AddURL(QStringLiteral("/Folder/"), FolderItem(QStringLiteral("/second")));
  ASSERT_EQ(listener.urlTable().count(), 1);
  EXPECT_EQ(std::get<FolderItem>(listener.urlTable().valueAt(0)).nativePath(), "/second");

  auto handler = std::make_shared<NullHandler>();
  listener.AddURL(QStringLiteral("/FOLDER/"), handler);
  EXPECT_EQ(std::get<std::shared_ptr<MyHTTPServerRequestHandler>>(listener.urlTable().valueAt(0)),
            handler);

  // Removing an unknown key leaves the table unchanged; removal also ignores case, since
  // "/folder/" removes the entry last stored as "/FOLDER/".
  listener.RemoveURL(QStringLiteral("/none"));
  EXPECT_EQ(listener.urlTable().count(), 1);
  listener.RemoveURL(QStringLiteral("/folder/"));
  EXPECT_EQ(listener.urlTable().count(), 0);
}

TEST(MyHTTPServerSocket, LogsListeningAndErrors) {
  LogCapture log;
  MyHTTPServerSocket listener;
  listener.setListenAddress(QHostAddress::LocalHost);
  // Port 0 lets the system pick a free port, which listeningPort reports; the rival is bound to
  // that same port so that its listen fails with AddressInUseError.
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
  // The rival still logs "Start Listening", and its error arrives later through the event loop, so
  // the test polls with waitUntil instead of checking right after Listen.
  EXPECT_TRUE(testsupport::waitUntil([&] { return log.lines.contains(inUse); }));

  listener.StopListening();
  EXPECT_FALSE(listener.isListening());
  // Event_Error can be called directly: it logs the number it is given, here -1, even when the
  // listener is no longer listening.
  listener.Event_Error(-1);
  EXPECT_EQ(log.lines,
            QStringList({"HTTPServSock: Constuct", "HTTPServSock: Start Listening",
                         "HTTPServSock: Constuct", "HTTPServSock: Start Listening", inUse,
                         "HTTPServSock: Stop Listening", "HTTPServSock: Error Num -1"}));
}

TEST(MyHTTPServerSocket, RoutesAPathToTheLongestKeyBeforeIt) {
  MyHTTPServerSocket listener;
  for (const char* key : {"/a/", "/a/b/", "/a/bc", "/long/key/", "/kds.cmd"})
    listener.AddURL(QString::fromLatin1(key),
                    std::make_shared<NamingHandler>(QString::fromLatin1(key)));
  // A key ending in "/" serves every path that begins with it, ignoring case, and the longest such
  // key wins: "/a/b/c/d" goes to "/a/b/", while "/a/b" is shorter than "/a/b/" and falls back to
  // "/a/". A key without a final slash serves only the identical path, so "/a/bc/d" goes to "/a/"
  // and "/kds.cmd/x" gets 404. "/" and "a/b/" match no key at all.
  struct Case {
    const char* path;
    const char* served;  // "" for the 404 page
  } cases[] = {
      {"/a/b/c/d", "/a/b/"},  {"/A/B/C", "/a/b/"},       {"/a/b/", "/a/b/"},
      {"/a/b", "/a/"},        {"/a/bc", "/a/bc"},        {"/a/bc/d", "/a/"},
      {"/a/", "/a/"},         {"/long/key/x", "/long/key/"}, {"/long/key/xy/z", "/long/key/"},
      {"/long/key/", "/long/key/"},
      {"/long/ke/y", ""},     {"/long/key", ""},          {"/kds.cmd/x", ""},
      {"/b/a/", ""},          {"a/b/", ""},               {"/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MyHTTPServerRequestContext context;
    listener.ForwardContext(QString::fromLatin1(c.path), context);
    // An empty served text marks a case that must end as 404.
    if (*c.served) {
      EXPECT_EQ(context.StatusCode, 200);
      EXPECT_EQ(context.Buffer, c.served);
    } else {
      EXPECT_EQ(context.StatusCode, 404);
    }
  }
}

TEST(MyHTTPServerSocket, AnswersAPathOfManyNamesAtOnce) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  MyHTTPServerSocket listener;
  listener.AddURL(QStringLiteral("/folder/"), FolderItem(folder.path()));
  listener.AddURL(QStringLiteral("/kds.cmd"), std::make_shared<NullHandler>());
  // 200,000 names (400 KB): looking up every prefix of the path, and every name below the
  // folder, took a minute; a path the file system cannot name is missing at once.
  QString path = QStringLiteral("/folder/");
  for (int i = 0; i < 200000; ++i) path += QStringLiteral("a/");
  MyHTTPServerRequestContext context;
  QElapsedTimer timer;
  timer.start();
  listener.ForwardContext(path, context);
  // The folder is empty, so no name under it exists and the answer is 404 rather than any folder
  // page.
  EXPECT_EQ(context.StatusCode, 404);
  EXPECT_LT(timer.elapsed(), 3000);
}

}  // namespace
