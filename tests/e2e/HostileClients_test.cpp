// The engine under clients that do not play along: a pipelining client that never reads,
// a reader slow but steady, connections that never finish their handshake or request, and a
// process out of descriptors. The server must stay bounded and keep serving everybody else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "EngineClient.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

constexpr qsizetype kFileSize = 100 * 1024;
constexpr qsizetype kMemoryReplySize = 64 * 1024;
constexpr qsizetype kLargeFileSize = 12 * 1024 * 1024;
// The engine's linger after a connection's last reply, and how often the listener looks at its
// lingering connections (MyHTTPServerClientHandler.cpp, TcpServerSocket.cpp).
constexpr int kLingerMs = 2000;
constexpr int kLingerSweepMs = 250;
static_assert(testsupport::kLoadedMachineSlackMs < kLingerMs,
              "a wait for the linger must stand out from a late thread");
// The server's send buffer in the tests that time a reply's progress: the kernel takes a little
// of the reply each time the reader reads, as on a real link, not megabytes at once (a
// loopback buffer grows to several MB, and how long that takes to drain at the reader's pace
// would be timed instead).
constexpr int kServerSendBuffer = 64 * 1024;
// The stall limit of the test of a slow but steady reader. Its reply then moves every few tens
// of ms, and up to about 0.6 s apart with the whole suite running on a machine whose every
// core is busy.
constexpr qint32 kSteadyReaderStallLimitS = 3;
static_assert(kSteadyReaderStallLimitS * 1000 >= 3 * testsupport::kLoadedMachineSlackMs);

class IndexHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.Print(QStringLiteral("index page"));
    context.StatusCode = 200;
  }
};

// A reply made in memory, not served from a file.
class MemoryHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.PrintUtf8(QByteArray(kMemoryReplySize, 'm'));
    context.StatusCode = 200;
  }
};

// A blocking OpenSSL client for the client thread: connects to the loopback port, sends
// request (then ends its sending side with its close alert when endSending says so: at once, or
// only once mayRead is ready), waits until mayRead is ready (at most 30 s), then reads until the
// server closes.
enum class EndSending { kNever, kAtOnce, kOnceMayRead };
struct ClientResult {
  bool handshake = false;
  QByteArray received;
};

// A reader on a slow link: it takes paceBytes, then waits paceMs, again and again (only the first
// pauses times when pauses is above 0; then it reads as fast as it can).
struct Pace {
  qsizetype paceBytes = 0;  // 0: reads as fast as it can
  int paceMs = 0;
  int pauses = 0;
};

ClientResult runPacedClient(quint16 port, QByteArray request, std::shared_future<void> mayRead,
                            Pace pace, EndSending endSending) {
  ClientResult result;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SSL_CTX_free(ctx);
    return result;
  }
  // A small receive buffer: what the client does not read stays with the server.
  const int receiveBuffer = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    result.handshake = SSL_connect(ssl) == 1;
  }
  if (result.handshake && SSL_write(ssl, request.constData(), int(request.size())) > 0) {
    if (endSending == EndSending::kAtOnce) SSL_shutdown(ssl);  // reading goes on
    mayRead.wait_for(std::chrono::seconds(30));
    if (endSending == EndSending::kOnceMayRead) SSL_shutdown(ssl);
    char buffer[16384];
    int n;
    qsizetype sincePause = 0;
    int paused = 0;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
      result.received.append(buffer, n);
      sincePause += n;
      const bool pausesLeft = pace.pauses <= 0 || paused < pace.pauses;
      if (pace.paceBytes > 0 && sincePause >= pace.paceBytes && pausesLeft) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pace.paceMs));
        sincePause = 0;
        ++paused;
      }
    }
  }
  if (ssl) SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return result;
}

// A blocking client that completes its handshake, tells handshakeDone, waits until maySend is
// ready (at most 30 s), sends request, tells sent, then reads until the server closes.
QByteArray runGatedClient(quint16 port, QByteArray request, std::promise<void>* handshakeDone,
                          std::shared_future<void> maySend, std::promise<void>* sent) {
  QByteArray received;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = nullptr;
  bool connected = false;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    connected = SSL_connect(ssl) == 1;
  }
  handshakeDone->set_value();
  if (connected) {
    maySend.wait_for(std::chrono::seconds(30));
    const bool written = SSL_write(ssl, request.constData(), int(request.size())) > 0;
    sent->set_value();
    char buffer[16384];
    int n;
    while (written && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  } else {
    sent->set_value();
  }
  if (ssl) SSL_free(ssl);
  if (fd >= 0) ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return received;
}

// A blocking TCP connection to the loopback port; -1 when it failed.
int connectLoopback(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client that reads its reply and the server's close alert, then waits for the end of the TCP
// stream, as one that reads until the connection ends does. It never closes its side first.
struct EndOfStream {
  QByteArray received;
  bool closeAlert = false;  // the reply ended with the close alert
  bool ended = false;       // then the stream ended
  qint64 msAfterCloseAlert = -1;
};

EndOfStream runClientAwaitingEndOfStream(quint16 port, QByteArray request) {
  EndOfStream result;
  const int fd = connectLoopback(port);
  if (fd < 0) return result;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.constData(), int(request.size())) > 0) {
    char buffer[16384];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) result.received.append(buffer, n);
    result.closeAlert = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
    QElapsedTimer sinceCloseAlert;
    sinceCloseAlert.start();
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    result.ended = got == 0;
    result.msAfterCloseAlert = sinceCloseAlert.elapsed();
  }
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return result;
}

ClientResult runClient(quint16 port, QByteArray request, std::shared_future<void> mayRead) {
  return runPacedClient(port, std::move(request), std::move(mayRead), Pace{}, EndSending::kNever);
}

std::shared_future<void> readAtOnce() {
  std::promise<void> ready;
  ready.set_value();
  return ready.get_future().share();
}

class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile file(folder_.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(kFileSize, 'b'));
    file.close();
    listener_.setListenAddress(QHostAddress::LocalHost);
    listener_.Port = 0;
    listener_.AddURL(QStringLiteral("/index.html"), std::make_shared<IndexHandler>());
    listener_.AddURL(QStringLiteral("/memory"), std::make_shared<MemoryHandler>());
    listener_.AddURL(QStringLiteral("/folder/"), FolderItem(folder_.path()));
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
  }

  quint16 port() const { return listener_.listeningPort(); }

  // One request on its own connection from the client thread, served meanwhile.
  ClientResult fetch(const QByteArray& request) {
    auto client = std::async(std::launch::async, runClient, port(), request, readAtOnce());
    EXPECT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 15000));
    return client.get();
  }

  // The open connection numbered uid, nullptr once it has closed.
  MyHTTPServerClientHandler* connectionNumbered(qint64 uid) const {
    for (framework::TlsSocket* socket : listener_.activeConnections()) {
      auto* handler = static_cast<MyHTTPServerClientHandler*>(socket);
      if (handler->uid == uid) return handler;
    }
    return nullptr;
  }

  // Bounds the send buffer of the connections accepted from now on (they inherit the listening
  // socket's), so that a reader's pace, not the kernel, sets how often the reply moves.
  void boundServerSendBuffer(int bytes = kServerSendBuffer) const {
    const int listening = testsupport::listeningSocket(port());
    ASSERT_GE(listening, 0) << "no socket of this process listens on port " << port();
    ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
  }

  void writeLargeFile() const {
    QFile large(folder_.filePath(QStringLiteral("large.bin")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(kLargeFileSize, 'l'));
  }

  MyHTTPServerClientHandler* connection(qsizetype index) const {
    const auto& sockets = listener_.activeConnections();
    return index < sockets.size() ? static_cast<MyHTTPServerClientHandler*>(sockets[index])
                                  : nullptr;
  }

  // Waits until the first connection's reading is paused; peak takes the largest unsent
  // output seen meanwhile. False when it never paused.
  bool waitUntilReadingPaused(qint64& peak) const {
    return testsupport::waitUntil([&] {
      MyHTTPServerClientHandler* hostile = connection(0);
      if (hostile) peak = std::max(peak, hostile->unsentBytes());
      return hostile && hostile->isReadingPaused();
    });
  }

  QTemporaryDir folder_;
  MyHTTPServerSocket listener_;
};

const QByteArray kGetIndex = "GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n";
const QByteArray kGetLarge = "GET /folder/large.bin HTTP/1.1\r\nHost: a\r\n\r\n";

// The one reply to a large file, whole.
void expectWholeLargeFile(const QByteArray& received) {
  const QList<Reply> replies = parseReplies(received);
  ASSERT_EQ(replies.size(), 1);
  EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(replies[0].header("Content-Length"), QByteArray::number(kLargeFileSize));
  EXPECT_EQ(replies[0].body.size(), kLargeFileSize);
}

// Answers its variable "n" and notes the order of the requests it answers. Before its first
// answer it runs holdFirst, which stands for a slow request: the thread is busy while another
// connection's request arrives.
class OrderHandler : public MyHTTPServerRequestHandler {
 public:
  std::function<void()> holdFirst;
  QStringList order;
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    if (order.isEmpty() && holdFirst) holdFirst();
    const QString name = context.Variable(QStringLiteral("n"));
    order << name;
    context.Print(name);
    context.StatusCode = 200;
  }
};

// A connection's pipelined requests take turns with the other connections: one waiting
// behind them is answered before the pipeliner's last reply, and every reply of both comes
// whole and in order.
TEST_F(HostileClients, PipelinedRequestsTakeTurnsWithOtherConnections) {
  constexpr int kPipelined = 20;
  auto handler = std::make_shared<OrderHandler>();
  listener_.AddURL(QStringLiteral("/order"), handler);

  std::promise<void> otherConnected, mayOtherSend, otherSent;
  auto other = std::async(std::launch::async, runGatedClient, port(),
                          QByteArray("GET /order?n=other HTTP/1.1\r\nHost: a\r\n\r\n"),
                          &otherConnected, mayOtherSend.get_future().share(), &otherSent);
  const std::future<void> otherHasConnected = otherConnected.get_future();
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(otherHasConnected); }));
  std::future<void> otherHasSent = otherSent.get_future();
  handler->holdFirst = [&] {
    mayOtherSend.set_value();
    otherHasSent.wait_for(std::chrono::seconds(10));
  };

  QByteArray pipelined;
  for (int i = 0; i < kPipelined; ++i)
    pipelined += "GET /order?n=" + QByteArray::number(i) + " HTTP/1.1\r\nHost: a\r\n\r\n";
  auto pipeliner = std::async(std::launch::async, runClient, port(), pipelined, readAtOnce());
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(pipeliner) && isReady(other); }, 20000));

  const QList<Reply> pipelinedReplies = parseReplies(pipeliner.get().received);
  ASSERT_EQ(pipelinedReplies.size(), kPipelined);
  for (int i = 0; i < kPipelined; ++i) EXPECT_EQ(pipelinedReplies[i].body, QByteArray::number(i));
  const QList<Reply> otherReplies = parseReplies(other.get());
  ASSERT_EQ(otherReplies.size(), 1);
  EXPECT_EQ(otherReplies[0].body, "other");

  ASSERT_EQ(handler->order.size(), kPipelined + 1);
  EXPECT_EQ(handler->order.first(), QStringLiteral("0"));
  EXPECT_LT(handler->order.indexOf(QStringLiteral("other")), kPipelined)
      << handler->order.join(' ').toStdString();
}

TEST_F(HostileClients, BoundsTheOutputOfAPipeliningClientThatDoesNotRead) {
  constexpr int kRequests = 200;  // 20 MB of replies
  QByteArray pipelined;
  for (int i = 0; i < kRequests; ++i)
    pipelined += "GET /folder/big.bin HTTP/1.1\r\nHost: a\r\n\r\n";
  const struct {
    const char* name;
    bool readsLater;
  } cases[] = {{"reads once the server holds back", true}, {"never reads", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A reply that stops moving ends the connection after this long.
    listener_.OutputStallTimeOut = c.readsLater ? 30 : 1;
    std::promise<void> gate;
    auto client =
        std::async(std::launch::async, runClient, port(), pipelined, gate.get_future().share());

    // The server answers until its unsent output passes the bound, then holds the rest.
    qint64 peak = 0;
    const bool held = waitUntilReadingPaused(peak);
    EXPECT_TRUE(held);
    EXPECT_LE(peak, MyHTTPServerClientHandler::kUnsentOutputLimit + 2 * kFileSize);

    // Everybody else is served meanwhile.
    const QList<Reply> other = parseReplies(fetch(kGetIndex).received);
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other[0].body, "index page");
    if (MyHTTPServerClientHandler* hostile = connection(0))
      peak = std::max(peak, hostile->unsentBytes());
    EXPECT_LE(peak, MyHTTPServerClientHandler::kUnsentOutputLimit + 2 * kFileSize);

    if (!c.readsLater) {
      EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }, 10000));
    }
    gate.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
    const QList<Reply> replies = parseReplies(client.get().received);
    if (c.readsLater) {
      // Framing went on as the output drained: every request is answered, in full.
      ASSERT_EQ(replies.size(), kRequests);
      EXPECT_EQ(replies.last().statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(replies.last().body.size(), kFileSize);
    } else {
      EXPECT_LT(replies.size(), kRequests);
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// Replies made in memory are held to the same bound. Files alone cannot show it: a queued file
// holds framing back by itself, whatever the bound.
TEST_F(HostileClients, BoundsTheOutputOfRepliesMadeInMemoryForAClientThatDoesNotRead) {
  constexpr int kRequests = 300;  // 19.7 MB of replies
  // No more requests are read while over 1 MB of replies waits, as the README says: the figure
  // itself, so that a larger bound in the code shows here.
  constexpr qint64 kBound = 1 << 20;
  // Beside the body, a reply's header block and its TLS records' framing.
  constexpr qint64 kReplyOverhead = 4096;
  QByteArray pipelined;
  for (int i = 0; i < kRequests; ++i) pipelined += "GET /memory HTTP/1.1\r\nHost: a\r\n\r\n";
  std::promise<void> gate;
  auto client =
      std::async(std::launch::async, runClient, port(), pipelined, gate.get_future().share());

  // Reading pauses once the unsent output passes the bound: by then at most one reply more
  // than the bound is waiting.
  qint64 peak = 0;
  const bool held = waitUntilReadingPaused(peak);
  EXPECT_TRUE(held) << "unsent output " << peak << " at most";
  EXPECT_LE(peak, kBound + kMemoryReplySize + kReplyOverhead);

  // The client reads at last: framing goes on as the output drains, and every request is
  // answered in full.
  gate.set_value();
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
  const QList<Reply> replies = parseReplies(client.get().received);
  ASSERT_EQ(replies.size(), kRequests);
  for (const Reply& reply : replies) {
    ASSERT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(reply.body, QByteArray(kMemoryReplySize, 'm'));
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
}

// A reply that keeps moving is never cut off, however long it takes: the stall limit counts
// from the output's last move, not from the reply's start.
TEST_F(HostileClients, ASlowButSteadyReaderGetsTheWholeReply) {
  writeLargeFile();
  boundServerSendBuffer();
  listener_.OutputStallTimeOut = kSteadyReaderStallLimitS;
  // 64 KiB every 50 ms: about 10 s for the whole file, more than three times the stall limit.
  auto client = std::async(std::launch::async, runPacedClient, port(), kGetLarge, readAtOnce(),
                           Pace{64 * 1024, 50}, EndSending::kNever);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 60000));
  expectWholeLargeFile(client.get().received);
}

// Every byte the kernel takes counts as the reply's progress, whichever path hands it over. Here
// the poll (once a second in the program, more often here) tops the send buffer up before a third
// of it is free, which is when the kernel would report the socket writable: the reply moves only
// through the poll. A reader at that pace for more than three times the stall limit still gets
// its whole reply.
TEST_F(HostileClients, AReaderServedThroughThePollGetsTheWholeReply) {
  // The poll comes before the reader has read a third of the send buffer (with a window update
  // of up to 64 KB on the loopback), but the file lasts over three stall limits at its pace.
  constexpr int kSendBuffer = 192 * 1024;  // doubled by the kernel
  constexpr int kPollMs = 20;
  constexpr Pace kPace{16 * 1024, 16};  // 1 MB/s: 12 MB in about 12 s
  static_assert(kLargeFileSize / 1024 * kPace.paceMs / (kPace.paceBytes / 1024) >
                3 * kSteadyReaderStallLimitS * 1000);
  writeLargeFile();
  boundServerSendBuffer(kSendBuffer);
  listener_.OutputStallTimeOut = kSteadyReaderStallLimitS;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &listener_, [this] { listener_.Poll(); });
  poll.start(kPollMs);
  auto client = std::async(std::launch::async, runPacedClient, port(), kGetLarge, readAtOnce(),
                           kPace, EndSending::kNever);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 60000));
  expectWholeLargeFile(client.get().received);
}

// The default stall limit is what lets a reader pause: one that stops reading for 12 s, past the
// time a request has to arrive (10 s) and within the stall limit (30 s), still gets its whole
// reply.
TEST_F(HostileClients, AReaderThatPausesWithinTheDefaultStallLimitGetsTheWholeReply) {
  writeLargeFile();
  boundServerSendBuffer();  // most of the reply waits in the server while the reader pauses
  auto client = std::async(std::launch::async, runPacedClient, port(), kGetLarge, readAtOnce(),
                           Pace{64 * 1024, 12000, 1}, EndSending::kNever);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 60000));
  expectWholeLargeFile(client.get().received);
}

TEST_F(HostileClients, ClosesConnectionsThatDoNotFinishInTime) {
  listener_.ClientTimeOut = 1;
  const struct {
    const char* name;
    bool tls;
    QByteArray sent;
    bool trickled;  // one byte every 100 ms: the whole would take 3.8 s
  } cases[] = {
      {"no handshake", false, "", false},
      {"half a handshake", false, QByteArray("\x16\x03\x01\x02\x00\x01", 6), false},
      {"nothing after the handshake", true, "", false},
      {"header block unfinished", true, "GET /index.html HTTP/1.1\r\nHo", false},
      {"body unfinished", true, "POST /index.html HTTP/1.1\r\nContent-Length: 10\r\n\r\nb=2",
       false},
      {"trickled request", true, kGetIndex, true},
  };
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  std::vector<QByteArray> received(std::size(cases));
  QTimer trickle;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    QTcpSocket* client = nullptr;
    if (c.tls) {
      auto* secure = new QSslSocket;
      secure->setPeerVerifyMode(QSslSocket::VerifyNone);
      secure->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port());
      if (!c.trickled) {
        QObject::connect(secure, &QSslSocket::encrypted, secure,
                         [secure, sent = c.sent] { secure->write(sent); });
      } else {
        QObject::connect(&trickle, &QTimer::timeout, secure, [secure, sent = c.sent] {
          const qint64 at = secure->property("at").toLongLong();
          if (!secure->isEncrypted() || at >= sent.size()) return;
          secure->write(sent.mid(at, 1));
          secure->setProperty("at", at + 1);
        });
      }
      client = secure;
    } else {
      client = new QTcpSocket;
      client->connectToHost(QStringLiteral("127.0.0.1"), port());
      QObject::connect(client, &QTcpSocket::connected, client,
                       [client, sent = c.sent] { client->write(sent); });
    }
    QObject::connect(client, &QTcpSocket::readyRead, client,
                     [client, &received, i] { received[i] += client->readAll(); });
    clients.emplace_back(client);
  }
  trickle.start(100);

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return clients[i]->state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(received[i], QByteArray());
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));

  // A client that keeps to the time is served as before.
  EXPECT_EQ(parseReplies(fetch(kGetIndex).received).value(0).body, "index page");
}

// A client may end its sending side once its pipelined requests are out: each is still
// answered, at its turn, before the connection closes. Its close alert may also come once the
// server has sent every reply and closed its side: the server still reads it, as a close with
// it unread would answer it with a reset, which throws away the replies not read yet.
TEST_F(HostileClients, AnswersEveryPipelinedRequestOfAClientThatEndedSending) {
  constexpr int kPipelined = 20;
  QByteArray pipelined;
  for (int i = 0; i < kPipelined; ++i) pipelined += kGetIndex;
  for (const EndSending end : {EndSending::kAtOnce, EndSending::kOnceMayRead}) {
    SCOPED_TRACE(end == EndSending::kAtOnce ? "close alert at once" : "close alert at the end");
    const quint64 answeredBefore = MyHTTPServerClientHandler::requestsAnswered();
    std::promise<void> gate;
    auto client = std::async(std::launch::async, runPacedClient, port(), pipelined,
                             gate.get_future().share(), Pace{}, end);
    if (end == EndSending::kOnceMayRead) {
      // Every reply answered and the connection no longer open for requests.
      ASSERT_TRUE(testsupport::waitUntil([&] {
        const MyHTTPServerClientHandler* connection0 = connection(0);
        return MyHTTPServerClientHandler::requestsAnswered() - answeredBefore == kPipelined &&
               (!connection0 || !connection0->isConnected());
      }));
    }
    gate.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 15000));
    const QList<Reply> replies = parseReplies(client.get().received);
    ASSERT_EQ(replies.size(), kPipelined);
    EXPECT_EQ(replies.last().body, "index page");
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// After its last reply a connection ends its side of the TCP stream with its close alert: a
// client that reads until the stream ends is not kept waiting for the linger.
TEST_F(HostileClients, AClientReadingToTheEndOfTheStreamSeesItRightAfterItsReply) {
  auto client = std::async(std::launch::async, runClientAwaitingEndOfStream, port(), kGetIndex);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 15000));
  const EndOfStream result = client.get();
  EXPECT_EQ(parseReplies(result.received).value(0).body, "index page");
  EXPECT_TRUE(result.closeAlert);
  EXPECT_TRUE(result.ended);
  EXPECT_LT(result.msAfterCloseAlert, testsupport::kLoadedMachineSlackMs)
      << "the end of the stream waited for the linger (" << kLingerMs << " ms)";
}

// After its reply a connection waits for the client to close too, but not for ever: a client
// that neither reads nor closes has its connection closed once the linger is over, also while
// other connections come and linger meanwhile (they must not hold the sweep off), and what was
// sent before is still there for it to read.
TEST_F(HostileClients, ALingeringConnectionClosesOnceItsTimeIsUp) {
  // From the start of the linger: the sweep after its end, and a late thread.
  constexpr int kClosedWithinMs =
      kLingerMs + kLingerSweepMs + testsupport::kLoadedMachineSlackMs;
  // The others keep coming this long while it stays open: a sweep they hold off shows.
  constexpr int kOthersForMs = kClosedWithinMs + testsupport::kLoadedMachineSlackMs;
  for (const bool others : {false, true}) {
    SCOPED_TRACE(others ? "beside a request every 100 ms" : "alone");
    std::promise<void> gate;
    QElapsedTimer sinceRequest;  // a bound from below: started before the linger could
    sinceRequest.start();
    auto client =
        std::async(std::launch::async, runClient, port(), kGetIndex, gate.get_future().share());
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 1; }));
    const qint64 uid = connection(0)->uid;
    // Still listed but no longer open: its reply is sent and it lingers.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const MyHTTPServerClientHandler* hostile = connectionNumbered(uid);
      return hostile && !hostile->isOpen();
    }));
    QElapsedTimer sinceLinger;  // a bound from above: started once the linger had begun
    sinceLinger.start();

    std::atomic<bool> stop{false};
    std::future<std::vector<QByteArray>> otherReplies;
    if (others) {
      otherReplies = std::async(std::launch::async, [port = port(), &stop] {
        std::vector<QByteArray> received;
        while (!stop) {
          received.push_back(runClient(port, kGetIndex, readAtOnce()).received);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return received;
      });
    }
    const bool closedWhileOthersCame =
        testsupport::waitUntil([&] { return !connectionNumbered(uid); }, kOthersForMs);
    stop = true;
    if (!closedWhileOthersCame) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return !connectionNumbered(uid); }, 10000));
    }
    const qint64 closedAfter = sinceLinger.elapsed();
    const qint64 closedAfterRequest = sinceRequest.elapsed();
    EXPECT_LE(closedAfter, kClosedWithinMs) << "closed " << closedAfter << " ms into the linger";
    EXPECT_GE(closedAfterRequest, kLingerMs) << "closed without waiting for the client";

    if (others) {
      ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(otherReplies); }, 15000));
      const std::vector<QByteArray> received = otherReplies.get();
      EXPECT_GT(received.size(), 1u);
      for (const QByteArray& bytes : received)
        EXPECT_EQ(parseReplies(bytes).value(0).body, "index page");
    }
    gate.set_value();
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 15000));
    const QList<Reply> replies = parseReplies(client.get().received);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].body, "index page");
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// Lowers this process's descriptor limit so that every descriptor is taken, then hands free
// slots out one by one; restores everything when it goes.
class DescriptorShortage {
 public:
  DescriptorShortage() : source_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // Probed rather than read from /proc, which a sandbox may hide.
    int highest = source_;
    const int probeEnd = int(std::min<rlim_t>(saved_.rlim_cur, 1 << 16));
    for (int fd = 0; fd < probeEnd; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    // Room above the highest open number, so that there is always something to hand out,
    // however few gaps the numbers below have.
    constexpr int kRoom = 32;
    rlimit lowered = saved_;
    lowered.rlim_cur = rlim_t(highest) + 1 + kRoom;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    exhaust();
  }
  ~DescriptorShortage() {
    for (int filler : fillers_) ::close(filler);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    ::close(source_);
  }
  bool isExhausted() const {
    const int probe = ::dup(source_);
    if (probe >= 0) ::close(probe);
    return probe < 0;
  }
  // Takes every number still free below the limit.
  void exhaust() {
    for (;;) {
      const int filler = ::dup(source_);
      if (filler < 0) break;
      fillers_.push_back(filler);
    }
  }
  // Frees count descriptors for whoever asks next.
  void release(int count) {
    for (; count > 0 && !fillers_.empty(); --count) {
      ::close(fillers_.back());
      fillers_.pop_back();
    }
  }

 private:
  int source_;
  rlimit saved_{};
  std::vector<int> fillers_;
};

TEST_F(HostileClients, ShedsNewcomersWhileOutOfDescriptorsAndServesOnceIdleOnesGo) {
  listener_.ClientTimeOut = 2;
  // The TLS context and the client library are loaded before descriptors run short.
  ASSERT_EQ(parseReplies(fetch(kGetIndex).received).value(0).body, "index page");
  LogCapture log(QStringLiteral("HTTPServSock: Error Num"));

  constexpr int kIdle = 2;
  std::vector<int> idle;
  {
    DescriptorShortage shortage;
    ASSERT_TRUE(shortage.isExhausted());
    // Each idle connection takes a descriptor here and one in the server; the rest of the
    // slack is taken back once the server holds them.
    shortage.release(2 * kIdle + 4);
    for (int i = 0; i < kIdle; ++i) {
      idle.push_back(connectLoopback(port()));
      ASSERT_GE(idle.back(), 0) << "connection " << i << ": " << std::strerror(errno);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == kIdle; }));
    shortage.exhaust();
    ASSERT_TRUE(shortage.isExhausted());

    // A newcomer that the server has no descriptor for is closed at once, not left waiting
    // in the backlog until the idle connections go.
    shortage.release(1);
    auto shed = std::async(std::launch::async, runClient, port(), kGetIndex, readAtOnce());
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(shed); }, 10000));
    EXPECT_EQ(listener_.SocketCount(), kIdle);
    const ClientResult refused = shed.get();
    EXPECT_FALSE(refused.handshake);
    EXPECT_EQ(refused.received, QByteArray());

    // The idle connections time out; their descriptors serve the next client.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }, 10000));
    const QList<Reply> served = parseReplies(fetch(kGetIndex).received);
    ASSERT_EQ(served.size(), 1);
    EXPECT_EQ(served[0].body, "index page");
  }
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(log.lines, QStringList{QStringLiteral("HTTPServSock: Error Num ") +
                                   QString::number(int(QAbstractSocket::SocketResourceError))});
}

}  // namespace
