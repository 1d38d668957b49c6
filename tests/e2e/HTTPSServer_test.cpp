// The HTTPS engine end to end: a listener on 127.0.0.1 with handlers and folders registered,
// and an ordinary TLS client sending raw request bytes and reading the raw reply.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <stdexcept>

#include "EngineClient.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/BuildStage.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

// Answers every request with the text its function builds from that request's context, always with
// status 200, so a reply body shows what the context held: variables, entity size or remote
// address.
class PrintingHandler : public MyHTTPServerRequestHandler {
 public:
  explicit PrintingHandler(std::function<QString(MyHTTPServerRequestContext&)> reply)
      : reply_(std::move(reply)) {}
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.Print(reply_(context));
    context.StatusCode = 200;
  }

 private:
  std::function<QString(MyHTTPServerRequestContext&)> reply_;
};

// Prints part of a page and sets 200 before throwing; the routing test expects /boom to give a 500
// with the error page, so none of this text may reach the client.
class ThrowingHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.Print(QStringLiteral("half a page"));
    context.StatusCode = 200;
    throw std::runtime_error("handler failed");
  }
};

// ASSERT_TRUE in a void helper returns only from the helper: a file that fails to open is left
// unwritten and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Each test gets a fresh temporary tree and listener; SetUp registers the handlers and folders,
// then listens.
class HTTPSServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString root = folder_.path();
    QDir(root).mkpath(QStringLiteral("www/sub"));
    QDir(root).mkpath(QStringLiteral("www/withindex"));
    QDir(root).mkpath(QStringLiteral("plain"));
    writeFile(root + QStringLiteral("/www/a.txt"), "alpha\n");
    // An empty file: the routing test expects a 500 for it, while the file test still expects its
    // Content-Type to be text/plain.
    writeFile(root + QStringLiteral("/www/empty.txt"), "");
    writeFile(root + QStringLiteral("/www/sub/a.txt"), "sub alpha");
    writeFile(root + QStringLiteral("/www/withindex/index.html"), "<p>index file</p>");
    writeFile(root + QStringLiteral("/www/index.html"), "<p>top index</p>");
    writeFile(root + QStringLiteral("/plain/note.txt"), "note");
    // Lies outside www, so only the links and traversal paths below could reach it; the
    // containment test expects 404 for all of them.
    writeFile(root + QStringLiteral("/secret.txt"), "top secret");
    QFile::link(root + QStringLiteral("/secret.txt"), root + QStringLiteral("/www/link-out"));
    QFile::link(root, root + QStringLiteral("/www/dir-out"));
    // A sibling whose name begins with the served folder's name.
    QDir(root).mkpath(QStringLiteral("www2"));
    writeFile(root + QStringLiteral("/www2/secret.txt"), "sibling secret");
    // The path of www2 begins with the path of www as text, so these links test that containment
    // goes by folder and not by a string prefix; both must give 404.
    QFile::link(root + QStringLiteral("/www2"), root + QStringLiteral("/www/sibling-out"));
    QFile::link(root + QStringLiteral("/www2/secret.txt"),
                root + QStringLiteral("/www/sibling-file"));

    listener_.setListenAddress(QHostAddress::LocalHost);
    // Clients below connect to listeningPort(), never to this value.
    listener_.Port = 0;
    // The routing test also expects "/", "/INDEX.HTML" and "/index%2Ehtml" to reach this handler.
    listener_.AddURL(QStringLiteral("/index.html"),
                     std::make_shared<PrintingHandler>(
                         [](MyHTTPServerRequestContext&) { return QStringLiteral("index page"); }));
    // Reports the variables a and b and the body size; e.g. POST /kds.cmd?a=1 with body "b=2"
    // gives "a=1;b=2;entity=3", and a missing variable prints as empty.
    listener_.AddURL(QStringLiteral("/kds.cmd"),
                     std::make_shared<PrintingHandler>([](MyHTTPServerRequestContext& c) {
                       return QStringLiteral("a=%1;b=%2;entity=%3")
                           .arg(c.Variable(QStringLiteral("a")), c.Variable(QStringLiteral("b")),
                                QString::number(c.Entity.size()));
                     }));
    // "é€" is 2 + 3 bytes in UTF-8, which is where the expected Content-Length of 5 comes from.
    listener_.AddURL(QStringLiteral("/unicode"),
                     std::make_shared<PrintingHandler>([](MyHTTPServerRequestContext& context) {
                       // A header name and value beyond ASCII go out as UTF-8 too.
                       context.Headers.setValue(QStringLiteral("X-Zoë"), QStringLiteral("Zoë € 1"));
                       return QStringLiteral("é€");
                     }));
    listener_.AddURL(QStringLiteral("/peer"),
                     std::make_shared<PrintingHandler>(
                         [](MyHTTPServerRequestContext& c) { return c.RemoteAddress; }));
    listener_.AddURL(QStringLiteral("/boom"), std::make_shared<ThrowingHandler>());
    // Registered with a trailing slash; the routing test expects "/folder" alone to give 404.
    listener_.AddURL(QStringLiteral("/folder/"), FolderItem(root + QStringLiteral("/www")));
    listener_.AddURL(QStringLiteral("/plain/"), FolderItem(root + QStringLiteral("/plain")));
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
  }

  // Bytes the server holds unanswered on its (only) connection.
  qint64 serverBuffered() const {
    // -1 stands for no connection yet, so it never equals the non-negative byte count that
    // exchange waits for.
    const auto& sockets = listener_.activeConnections();
    return sockets.isEmpty() ? -1 : sockets.first()->bytesAvailable();
  }

  // Sends the parts one by one, each after the server has taken in the ones before it, and
  // returns everything received until the server closed the connection.
  QByteArray exchange(const QList<QByteArray>& parts) {
    // Lives only for this call; the readyRead lambda captures it and received by reference, so
    // both must outlive every signal, which they do because nothing leaves this scope.
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    QByteArray received;
    QObject::connect(&client, &QSslSocket::readyRead, [&] { received += client.readAll(); });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener_.listeningPort());
    EXPECT_TRUE(testsupport::waitUntil([&] { return client.isEncrypted(); }));
    qint64 pending = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      client.write(parts[i]);
      pending += parts[i].size();
      if (i + 1 < parts.size()) {
        // Holding the parts back until the server holds all bytes so far makes each part a
        // separate arrival; e.g. the first part "POST /kds.cmd HTTP/1.1\r\nHo" leaves pending at
        // 26 before the next is sent.
        EXPECT_TRUE(testsupport::waitUntil([&] { return serverBuffered() == pending; }));
      }
    }
    // The server ends every connection after its replies, so a close is the only end of an
    // exchange; one that never comes fails after 20 s.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return client.state() == QAbstractSocket::UnconnectedState; }, 20000));
    // Picks up bytes that arrived but had not yet been delivered through readyRead when the state
    // changed.
    received += client.readAll();
    return received;
  }
  QByteArray exchange(const QByteArray& request) { return exchange(QList<QByteArray>{request}); }

  // Expects exactly one reply; value(0) yields an empty Reply when there is none, so the caller's
  // checks fail rather than index out of range.
  Reply get(const QByteArray& path) {
    const QList<Reply> replies =
        parseReplies(exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(replies.size(), 1);
    return replies.value(0);
  }

  QTemporaryDir folder_;
  MyHTTPServerSocket listener_;
};

const QByteArray kPage404 = HTTPServerModule::errorPage(404).toUtf8();
const QByteArray kPage500 = HTTPServerModule::errorPage(500).toUtf8();

// The handler returns RemoteAddress, so the body shows the address the client came from.
TEST_F(HTTPSServer, TheContextKnowsWhereTheConnectionComesFrom) {
  const QByteArray raw = exchange("GET /peer HTTP/1.0\r\nHost: x\r\n\r\n");
  EXPECT_EQ(parseReplies(raw).value(0).body, "127.0.0.1");
}

// The request is HTTP/1.0, yet the status line is expected as HTTP/1.1 and the connection closed.
TEST_F(HTTPSServer, WritesTheResponseHead) {
  const QByteArray raw = exchange("GET /unicode HTTP/1.0\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(raw.startsWith("HTTP/1.1 200 OK\r\n"));
  const Reply reply = parseReplies(raw).value(0);
  EXPECT_EQ(reply.body, "é€");
  EXPECT_EQ(reply.header("Content-Length"), "5");  // bytes, not characters
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(reply.header("Server"), "Keldora HTTPS Server 1.0.2");
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
  // Checked on the raw bytes because parseReplies keeps header names and values as bytes; the
  // header must go out UTF-8 encoded, not as Latin-1 or escaped.
  EXPECT_TRUE(raw.contains("\r\nX-Zo\xc3\xab: Zo\xc3\xab \xe2\x82\xac 1\r\n"));
  const QRegularExpression rfc1123(
      QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|"
                     "Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"));
  EXPECT_TRUE(rfc1123.match(QString::fromLatin1(reply.header("Date"))).hasMatch());
  // Expires carries the same time stamp as Date.
  EXPECT_EQ(reply.header("Expires"), reply.header("Date"));
}

// Exercises framing at both extremes: one request over three arrivals, and two requests in a
// single arrival.
TEST_F(HTTPSServer, FramesSplitAndJoinedArrivals) {
  // Header block in two pieces, then the body.
  const QList<Reply> split = parseReplies(
      exchange({"POST /kds.cmd HTTP/1.1\r\nHo", "st: a\r\nContent-Length: 8\r\n\r\na=1", "&b=22"}));
  ASSERT_EQ(split.size(), 1);
  // The body "a=1&b=22" is 8 bytes, hence entity=8.
  EXPECT_EQ(split[0].body, "a=1;b=22;entity=8");

  // Two requests in one arrival: two replies in order, then one close.
  const QList<Reply> joined =
      parseReplies(exchange("GET /kds.cmd?a=first HTTP/1.1\r\nHost: a\r\n\r\n"
                            "POST /kds.cmd?a=second HTTP/1.1\r\nContent-Length: 3\r\n\r\nb=2"));
  ASSERT_EQ(joined.size(), 2);
  EXPECT_EQ(joined[0].body, "a=first;b=;entity=0");
  EXPECT_EQ(joined[1].body, "a=second;b=2;entity=3");
}

// A lower-case "post" still counts as POST; a GET's body is kept as the entity (entity=3) but
// never read for variables (b empty); percent escapes are decoded in path and query; two equal
// Content-Length lines are accepted.
TEST_F(HTTPSServer, JoinsQueryAndBodyOnlyForPost) {
  struct Case {
    QByteArray request;
    QByteArray body;
  } cases[] = {
      {"post /kds.cmd HTTP/1.1\r\nContent-Length: 3\r\n\r\na=x", "a=x;b=;entity=3"},
      {"POST /kds.cmd?a=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nb=2", "a=1;b=2;entity=3"},
      {"POST /kds.cmd?a=1&b=3 HTTP/1.1\r\nHost: a\r\n\r\n", "a=1;b=3;entity=0"},
      {"GET /kds.cmd?a=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nb=2", "a=1;b=;entity=3"},
      {"GET /kds%2Ecmd?a=%41 HTTP/1.1\r\nHost: a\r\n\r\n", "a=A;b=;entity=0"},
      // A header without a blank after its colon is read like one with it.
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length:3\r\n\r\nb=2", "a=;b=2;entity=3"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nb=2",
       "a=;b=2;entity=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.toStdString());
    const QList<Reply> replies = parseReplies(exchange(c.request));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(replies[0].body, c.body);
  }
}

// Every case must get exactly one 400 reply carrying the error page, whether the line, the length
// value, its size or its repetition is at fault.
TEST_F(HTTPSServer, RefusesUnreadableRequests) {
  struct Case {
    QByteArray request;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n"},  // no header line
      {"GET\r\nHost: a\r\n\r\n"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: -5\r\n\r\nb=2"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: many\r\n\r\nb=2"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\nb=2"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\nb=2"},
      // Two lengths that disagree: where the body ends is unknown.
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 0\r\n\r\nb=2"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 3\r\n\r\nb=2"},
      // A line named Content-Length without a value, beside one with a value in either order
      // or alone: its body, itself a request, is never framed as the next one.
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length: 27\r\nContent-Length\r\n\r\n"
       "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length\r\nContent-Length: 27\r\n\r\n"
       "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"POST /kds.cmd HTTP/1.1\r\ncontent-length\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"POST /kds.cmd HTTP/1.1\r\nContent-Length:\r\n\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.toStdString());
    const QList<Reply> replies = parseReplies(exchange(c.request));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(replies[0].body, HTTPServerModule::errorPage(400).toUtf8());
  }
}

TEST_F(HTTPSServer, ServesUpToTheInputLimitAndDropsMore) {
  const QByteArray head = "POST /kds.cmd HTTP/1.1\r\nContent-Length: ";
  // Header block + blank line + body = exactly 1,000,000 bytes.
  const qsizetype bodyLength = 1000000 - (head.size() + 6 + 4);
  const QByteArray request =
      head + QByteArray::number(bodyLength) + "\r\n\r\n" + "a=" + QByteArray(bodyLength - 2, 'x');
  ASSERT_EQ(request.size(), 1000000);
  const QList<Reply> served = parseReplies(exchange(request));
  ASSERT_EQ(served.size(), 1);
  EXPECT_EQ(served[0].body, "a=" + QByteArray(bodyLength - 2, 'x') +
                                ";b=;entity=" + QByteArray::number(bodyLength));

  // One byte more, declared: refused as soon as the header block is there.
  const QByteArray tooLong = head + QByteArray::number(bodyLength + 1) + "\r\n\r\n";
  // 999951 also has six digits, so this head differs only in the declared length, which puts the
  // request one byte over the limit.
  EXPECT_EQ(parseReplies(exchange(tooLong)).value(0).statusLine, "HTTP/1.1 400 Bad Request");
  // 1,000,001 bytes that never end a header block: dropped without a reply.
  EXPECT_EQ(exchange(QByteArray(1000001, 'x')), QByteArray());
}

// Handler paths match case-insensitively and after decoding but only exactly ("/kds.cmd/x" is
// 404); folder paths need their trailing slash; an empty file and a throwing handler both give
// 500.
TEST_F(HTTPSServer, RoutesPathsToHandlersAndFolders) {
  struct Case {
    QByteArray path;
    QByteArray status;
    QByteArray body;
  } cases[] = {
      {"/", "200 OK", "index page"},
      {"/INDEX.HTML", "200 OK", "index page"},
      {"/index%2Ehtml", "200 OK", "index page"},
      {"/folder/", "200 OK", "<p>top index</p>"},
      {"/FOLDER/withindex/", "200 OK", "<p>index file</p>"},
      {"/folder/a.txt", "200 OK", "alpha\n"},
      {"/folder/sub/a.txt", "200 OK", "sub alpha"},
      {"/folder/none.txt", "404 Not Found", kPage404},
      {"/folder", "404 Not Found", kPage404},
      {"/kds.cmd/x", "404 Not Found", kPage404},
      {"/unknown", "404 Not Found", kPage404},
      {"/folder/empty.txt", "500 Internal Server Error", kPage500},
      {"/boom", "500 Internal Server Error", kPage500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const Reply reply = get(c.path);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 " + c.status);
    EXPECT_EQ(reply.body, c.body);
  }
}

TEST_F(HTTPSServer, ServesFilesWithTypeAndModificationDate) {
  const FolderItem file(folder_.path() + QStringLiteral("/www/a.txt"));
  const Reply reply = get("/folder/a.txt");
  EXPECT_EQ(reply.header("Content-Type"), "text/plain");
  // A file's Date is its modification time in HTTP date form, not the time of the reply.
  EXPECT_EQ(reply.header("Date"), HTTPServerModule::httpDate(file.modificationDate()).toLatin1());

  const Reply empty = get("/folder/empty.txt");
  EXPECT_EQ(empty.header("Content-Type"), "text/plain");
}

// Bytes that do not repeat with any short period, so a slice sent twice or skipped shows.
QByteArray patternedBytes(qsizetype length) {
  // Each byte is the low 8 bits of a shift-and-xor state that starts nonzero and is advanced
  // before each byte is stored.
  QByteArray bytes(length, Qt::Uninitialized);
  quint32 state = 2463534242u;
  for (qsizetype i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state);
  }
  return bytes;
}

TEST_F(HTTPSServer, SendsLargeBodiesWholeAcrossRecordsAndBatches) {
  // Each side of a TLS record (16 KB) and of a batch of four, and a file far larger.
  for (const qsizetype length : {16383, 16384, 16385, 65535, 65536, 65537, 921607}) {
    SCOPED_TRACE(length);
    const QByteArray bytes = patternedBytes(length);
    writeFile(folder_.path() + QStringLiteral("/www/large.bin"), bytes);
    const Reply reply = get("/folder/large.bin");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.header("Content-Length"), QByteArray::number(length));
    // EXPECT_TRUE on == instead of EXPECT_EQ keeps a failure from printing up to 900 KB of bytes.
    EXPECT_TRUE(reply.body == bytes);
  }
  // A handler's body larger than a batch goes out without being gathered.
  const QString text(200001, QLatin1Char('z'));
  listener_.AddURL(
      QStringLiteral("/large"),
      std::make_shared<PrintingHandler>([&](MyHTTPServerRequestContext&) { return text; }));
  EXPECT_TRUE(get("/large").body == text.toUtf8());
}

TEST_F(HTTPSServer, ListsFoldersWithoutIndexFile) {
  // The upper-case path still reaches /plain/, and the listing is built from the path as the
  // client typed it.
  const Reply reply = get("/PLAIN/");
  EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(reply.body,
            HTTPServerModule::directoryIndexPage(
                QStringLiteral("/PLAIN/"), FolderItem(folder_.path() + QStringLiteral("/plain")))
                .toUtf8());
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
}

TEST_F(HTTPSServer, KeepsRemaindersInsideTheRegisteredFolder) {
  // Each path tries to leave www by "..", encoded or doubled slashes, links or a trailing slash
  // after a file; every one must give 404 with the error page.
  for (const QByteArray path :
       {"/folder/../secret.txt", "/folder/%2E%2E/secret.txt", "/folder/sub/../../secret.txt",
        "/folder/%2Fetc%2Fpasswd", "/folder//etc/passwd", "/folder/link-out",
        "/folder/dir-out/secret.txt", "/folder/./a.txt", "/folder/sibling-out/secret.txt",
        "/folder/sibling-file", "/folder/../www2/secret.txt", "/folder/a.txt/",
        "/folder/sub/a.txt/"}) {
    SCOPED_TRACE(path.toStdString());
    const Reply reply = get(path);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reply.body, kPage404);
  }
}

TEST_F(HTTPSServer, LogsEachFramingStep) {
  LogCapture log(QStringLiteral("HTTPServClientHandle("));
  const QByteArray head = "POST /kds.cmd HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
  // Sent as two arrivals, so the first read holds the head alone: head is 45 bytes, headerlen 41
  // without the blank line, and the whole request 48.
  exchange({head, "b=2"});
  ASSERT_FALSE(log.lines.isEmpty());
  // The text up to the first ')' names this connection, so every expected line can be built with
  // it.
  const QString prefix = log.lines.first().section(QLatin1Char(')'), 0, 0) + QLatin1Char(')');
  // Destruct may be logged after the client has seen the close, so the lines are compared only
  // once it is there.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return log.lines.contains(prefix + QStringLiteral(": Destruct")); }));
  const QString headerLength = QString::number(head.size() - 4);
  const QString first = QString::number(head.size());
  const QString whole = QString::number(head.size() + 3);
  EXPECT_EQ(
      log.lines,
      QStringList(
          {prefix + ": Constuct",
           prefix + ": Data Available [" + first + " totallen] " + headerLength + " headerlen",
           prefix + ": Missing Data Resetting goto START",
           prefix + ": More DataAvaible - Start Over " + first,
           prefix + ": Data Available [" + whole + " totallen] " + headerLength + " headerlen",
           prefix + ": Received Request, " + whole + " len", prefix + ": Processing URL /kds.cmd",
           prefix + ": Destruct"}));
}

TEST_F(HTTPSServer, LogsAClientsPathAsOneEscapedCutLine) {
  LogCapture log(QStringLiteral("HTTPServClientHandle("));
  // A forged log line, a terminal control and 20 KB, as the path of one request.
  const Reply reply =
      get("/folder/%0d%0aHTTP%20Server%20%3CError%3E%20forged%1b" + QByteArray(20000, 'y'));
  EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
  // The cut applies to the decoded path: "/folder/" (8), CR LF (2), the 26-character text and ESC
  // (1) make 37, so 219 y's fill it to 256 characters before control characters are escaped and an
  // ellipsis is appended.
  const QString logged = QStringLiteral("/folder/\\r\\nHTTP Server <Error> forged\\u001b") +
                         QString(256 - 37, u'y') + QChar(0x2026);
  const QStringList urls = log.lines.filter(QStringLiteral(": Processing URL "));
  ASSERT_EQ(urls.size(), 1);
  EXPECT_TRUE(urls[0].endsWith(QStringLiteral(": Processing URL ") + logged))
      << urls[0].left(400).toStdString();
}

TEST_F(HTTPSServer, HandsOutNumberedSocketsForItsCertificate) {
  // Event_AddSocket hands out a new socket that these unique_ptrs own and delete.
  std::unique_ptr<framework::TlsSocket> first(listener_.Event_AddSocket());
  std::unique_ptr<framework::TlsSocket> second(listener_.Event_AddSocket());
  auto* a = static_cast<MyHTTPServerClientHandler*>(first.get());
  auto* b = static_cast<MyHTTPServerClientHandler*>(second.get());
  EXPECT_EQ(a->Parent, &listener_);
  // Consecutive sockets get consecutive uids.
  EXPECT_EQ(b->uid, a->uid + 1);
  EXPECT_EQ(a->certificateFile(),
            framework::applicationFolder().child(QStringLiteral("certificatefilepk_lite.crt")));
}

TEST_F(HTTPSServer, CloseDisconnectsEveryConnection) {
  QSslSocket clients[2];
  for (QSslSocket& client : clients) {
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener_.listeningPort());
  }
  // Waits until the server holds both connections as connected, so Close has exactly two to end.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return clients[0].isEncrypted() && clients[1].isEncrypted() && listener_.SocketCount() == 2 &&
           listener_.activeConnections()[0]->isConnected() &&
           listener_.activeConnections()[1]->isConnected();
  }));
  // Created only after the connections are up, so just the lines Close logs are captured.
  LogCapture log(QStringLiteral("HTTPServSock: "));
  listener_.Close();
  EXPECT_EQ(log.lines,
            QStringList({"HTTPServSock: Stop Listening", "HTTPServSock: Server Stopped (0)"}));
  // SocketCount is already 0 when Close returns; the clients see their disconnection only later.
  EXPECT_EQ(listener_.SocketCount(), 0);
  EXPECT_FALSE(listener_.isListening());
  EXPECT_TRUE(testsupport::waitUntil([&] {
    return clients[0].state() == QAbstractSocket::UnconnectedState &&
           clients[1].state() == QAbstractSocket::UnconnectedState;
  }));
}

}  // namespace
