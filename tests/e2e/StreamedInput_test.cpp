// The engine under clients that send faster than it reads: the input bound holds record by
// record, reading takes turns with other connections, records that OpenSSL has read ahead are
// not forgotten, a client's close that comes while requests wait for their turns loses none
// of them, and what a refused client goes on sending is discarded in turns and only so far. The
// server's event loop is held while a client queues its bytes, so that the server finds them all at
// once, as it would behind a fast sender.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>

#include "EngineClient.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "http/RequestFraming.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace {

// Plaintext of the largest TLS record: the most one read may add to the input.
constexpr qint64 kRecordBytes = 16384;
// What one turn reads or discards from a connection, and what a lingering connection discards
// at most, as the README promises them: the figures, not the engine's constants, so that a
// larger constant shows here.
constexpr qint64 kTurnBytes = 64 * 1024;
constexpr qint64 kDiscardLimit = 4 << 20;
// A client waits this long at most for a gate or a reply; far more than any step needs.
constexpr auto kClientPatience = std::chrono::seconds(30);
// The arrival limit where part of a record that never ends follows the requests: the rest of it
// is waited for that long after the last reply, and then the connection closes.
constexpr qint32 kHeldRecordLimitS = 1;
// A reply that the kernel cannot take whole while its client does not read (its buffers and ours
// hold a few MB on the loopback): the server holds the rest, past the bound that pauses reading.
constexpr qsizetype kPausingReplyBytes = 16 << 20;

// What the server's connections saw, over all of them: the most input buffered when the
// data-available event ran, and the most that one turn of reading added.
struct InputWatch {
  qint64 peakInput = 0;
  qint64 peakTurn = 0;
};

class WatchedHandler : public MyHTTPServerClientHandler {
 public:
  explicit WatchedHandler(InputWatch* watch) : watch_(watch) {}

 protected:
  void dataAvailableEvent() override {
    const qint64 buffered = bytesAvailable();
    watch_->peakInput = std::max(watch_->peakInput, buffered);
    watch_->peakTurn = std::max(watch_->peakTurn, buffered - leftLastTime_);
    MyHTTPServerClientHandler::dataAvailableEvent();
    leftLastTime_ = bytesAvailable();
  }

 private:
  InputWatch* watch_;
  qint64 leftLastTime_ = 0;
};

// The listener, its connections watched and taken in as Event_AddSocket() takes them.
class WatchedListener : public MyHTTPServerSocket {
 public:
  InputWatch watch;

 protected:
  framework::TlsSocket* addSocket() override { return addConnection(new WatchedHandler(&watch)); }
};

// Answers its variable "n" and notes the order of the requests it answered. Before each answer
// it runs beforeAnswer, when set. The first answer is followed by firstReplyPadding bytes, so
// that it can hold the connection's output past the bound that pauses reading.
class OrderHandler : public MyHTTPServerRequestHandler {
 public:
  std::function<void()> beforeAnswer;
  qsizetype firstReplyPadding = 0;
  QStringList order;
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    if (beforeAnswer) beforeAnswer();
    const QString name = context.Variable(QStringLiteral("n"));
    context.Print(name);
    if (order.isEmpty() && firstReplyPadding > 0)
      context.PrintUtf8(QByteArray(firstReplyPadding, 'p'));
    order << name;
    context.StatusCode = 200;
  }
};

QByteArray getRequest(const QByteArray& name) {
  return "GET /order?n=" + name + " HTTP/1.1\r\nHost: a\r\n\r\n";
}

// A POST to the order handler of exactly length bytes, header block included.
QByteArray postRequest(const QByteArray& name, qint64 length) {
  const auto head = [&](qint64 bodyLength) {
    return "POST /order?n=" + name +
           " HTTP/1.1\r\nHost: a\r\nContent-Length: " + QByteArray::number(bodyLength) + "\r\n\r\n";
  };
  qint64 body = length - head(length).size();
  while (head(body).size() + body < length) ++body;
  return head(body) + QByteArray(body, 'b');
}

// A blocking OpenSSL client for a client thread: connects to the loopback port and completes
// its handshake (the server's event loop must run meanwhile). A sendBuffer above 0 bounds its
// socket's send buffer.
class BlockingClient {
 public:
  explicit BlockingClient(quint16 port, int sendBuffer = 0) {
    context_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (sendBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~BlockingClient() {
    if (ssl_) SSL_free(ssl_);
    ::close(fd_);
    SSL_CTX_free(context_);
    ERR_clear_error();
  }
  bool isConnected() const { return connected_; }
  int descriptor() const { return fd_; }
  // Writes all of bytes; false once the server has closed or reset the connection.
  bool send(const QByteArray& bytes) {
    return connected_ && SSL_write(ssl_, bytes.constData(), int(bytes.size())) == bytes.size();
  }
  // Bytes past TLS, straight onto the connection.
  bool sendRaw(const QByteArray& bytes) {
    return connected_ &&
           ::send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
  }
  // Waits until the server's kernel has taken all that was sent (it acknowledges bytes as it
  // queues them); false when it has not within 10 s.
  bool waitUntilTaken() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int unacknowledged = 1; std::chrono::steady_clock::now() < giveUp;)
      if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0)
        return unacknowledged == 0;
    return false;
  }
  // The close alert: no more requests, but the replies are still read.
  void sendCloseAlert() {
    if (connected_) SSL_shutdown(ssl_);
  }
  // Everything the server sends until it closes.
  QByteArray readUntilClosed() {
    QByteArray received;
    char buffer[16384];
    int n;
    while (connected_ && (n = SSL_read(ssl_, buffer, sizeof buffer)) > 0)
      received.append(buffer, n);
    return received;
  }

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

class StreamedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_.setListenAddress(QHostAddress::LocalHost);
    listener_.Port = 0;
    // No deadline may end a connection while the test holds the event loop.
    listener_.ClientTimeOut = 120;
    listener_.OutputStallTimeOut = 120;
    listener_.AddURL(QStringLiteral("/order"), handler_);
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
  }

  quint16 port() const { return listener_.listeningPort(); }

  // Runs the event loop until count connections have finished their handshakes.
  bool waitUntilConnected(qsizetype count) {
    return testsupport::waitUntil([&] {
      const auto& sockets = listener_.activeConnections();
      return sockets.size() == count &&
             std::all_of(sockets.begin(), sockets.end(), [](auto* s) { return s->isConnected(); });
    });
  }

  std::shared_ptr<OrderHandler> handler_ = std::make_shared<OrderHandler>();
  WatchedListener listener_;
};

// A client that streams a header line without end, as fast as the loopback takes it: the server
// drops it once it holds one byte more than the bound, having read at most one record past it,
// and keeps serving others. Tried in large writes, and in records one of which ends exactly at the
// bound: there the input is not over the bound yet, and reading must go on to the next record
// (not stop and raise the event again and again without reading, until the time-out).
TEST_F(StreamedInput, AStreamPastTheBoundIsCutWithinOneRecordOfIt) {
  constexpr qint64 kChunk = 1 << 20;
  constexpr qint64 kQueuedBeforeReading = 2 * kChunk;
  constexpr qint64 kGiveUpAfter = 64 * kChunk;
  const QByteArray head = "GET /order?n=stream HTTP/1.1\r\nX: ";
  // The first record so long that whole records after it end exactly at the bound.
  const qint64 toFirstBoundary = HTTPServerModule::kInputLimit % kRecordBytes;
  const struct {
    const char* name;
    QByteArray first;
    qint64 writeBytes;
  } cases[] = {
      {"1 MiB writes", head, kChunk},
      {"a record ends at the bound", head + QByteArray(toFirstBoundary - head.size(), 'x'),
       kRecordBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listener_.watch = InputWatch{};
    std::promise<void> go, queued;
    std::shared_future<void> mayGo = go.get_future().share();
    auto client = std::async(std::launch::async, [&, port = port()] {
      BlockingClient client(port);
      mayGo.wait_for(kClientPatience);
      qint64 sent = c.first.size();
      bool writing = client.send(c.first);
      const QByteArray piece(c.writeBytes, 'x');
      bool told = false;
      while (writing && sent < kGiveUpAfter) {
        writing = client.send(piece);
        if (writing) sent += c.writeBytes;
        if (!told && sent >= kQueuedBeforeReading) {
          queued.set_value();
          told = true;
        }
      }
      if (!told) queued.set_value();
      return std::make_pair(sent, client.readUntilClosed());
    });
    ASSERT_TRUE(waitUntilConnected(1));
    // The event loop is held while the client queues: the server finds megabytes at once.
    go.set_value();
    queued.get_future().wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
    const auto [sent, received] = client.get();

    EXPECT_LT(sent, kGiveUpAfter) << "the connection was never cut";
    EXPECT_EQ(received, QByteArray()) << "no reply to a request over the bound";
    EXPECT_GT(listener_.watch.peakInput, HTTPServerModule::kInputLimit);
    EXPECT_LE(listener_.watch.peakInput, HTTPServerModule::kInputLimit + kRecordBytes);
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
    EXPECT_TRUE(handler_->order.isEmpty());
  }
}

// A large upload that arrives all at once is read in turns: a small request that became ready
// after it is answered first, and no turn reads more than its share.
TEST_F(StreamedInput, ALargeUploadIsReadInTurnsWithOtherConnections) {
  constexpr qint64 kUploadLength = 900000;
  std::promise<void> uploadMaySend, uploadSent, smallSent;
  std::shared_future<void> mayUpload = uploadMaySend.get_future().share();
  std::shared_future<void> hasUploaded = uploadSent.get_future().share();
  auto upload = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    mayUpload.wait_for(kClientPatience);
    c.send(postRequest("upload", kUploadLength));
    uploadSent.set_value();
    return c.readUntilClosed();
  });
  auto small = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    hasUploaded.wait_for(kClientPatience);
    c.send(getRequest("small"));
    smallSent.set_value();
    return c.readUntilClosed();
  });
  ASSERT_TRUE(waitUntilConnected(2));
  // Held while both send: the upload's connection is ready first and has all of it queued.
  uploadMaySend.set_value();
  smallSent.get_future().wait_for(std::chrono::seconds(10));
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(upload) && isReady(small); }, 30000));

  EXPECT_EQ(parseReplies(upload.get()).value(0).body, "upload");
  EXPECT_EQ(parseReplies(small.get()).value(0).body, "small");
  EXPECT_EQ(handler_->order.join(' ').toStdString(), "small upload");
  EXPECT_LE(listener_.watch.peakTurn, kTurnBytes + kRecordBytes);
}

// Pipelined requests that reach past one turn's share of reading are all answered: a turn that
// ends with the last records read ahead by OpenSSL, and nothing more in the kernel to wake the
// connection, still gets the next turn: whether or not buffered requests are owed one too, also
// when the handler runs a nested event loop (as a modal dialog does), and also when reading
// pauses for a large reply meanwhile (the records are read once it resumes); and a request whose
// rest waits for the next turn does not look like the partial request of a client that is done.
TEST_F(StreamedInput, PipelinedRequestsPastOneTurnOfReadingAreAllAnswered) {
  const QByteArray small = getRequest("1") + getRequest("2");
  // Just past one turn's share: in records of 100 bytes, the turn ends two records before the
  // end, and OpenSSL's read-ahead has taken them from the kernel already.
  const QByteArray pastOneTurn = small + postRequest("3", kTurnBytes + 200 - small.size());
  const struct {
    const char* name;
    QByteArray pipelined;
    qsizetype writeBytes;      // the client writes (and so makes records of) this much at a time
    QByteArray partialRecord;  // sent after the requests, and never completed
    int requests;
    bool nestedLoop;
    // The first reply's padding: enough to pause reading until the client reads, which it does
    // only once the server has paused.
    qsizetype firstReplyPadding;
  } cases[] = {
      {"last records read ahead past the turn", pastOneTurn, 100, "", 3, false, 0},
      {"the same to a handler that runs a nested event loop", pastOneTurn, 100, "", 3, true, 0},
      // No request is answered in the first turn, so no turn is asked for buffered requests.
      {"one request whose last records are read ahead past the turn",
       postRequest("1", kTurnBytes + 200), 100, "", 1, false, 0},
      // The turn reads the first request exactly, and nothing of the next (its own record) is
      // left buffered after the reply: only the records read ahead are owed a turn.
      {"the next request read ahead past a turn that ends with a request",
       postRequest("1", kTurnBytes) + getRequest("2"), 64, "", 2, false, 0},
      {"last records read ahead while a large reply pauses reading",
       getRequest("1") + postRequest("2", kTurnBytes + 200 - getRequest("1").size()), 100, "", 2,
       false, kPausingReplyBytes},
      {"a large upload after a small request", getRequest("1") + postRequest("2", 900000),
       kRecordBytes, "", 2, false, 0},
      {"a request that ends where the turn's share does",
       postRequest("1", kTurnBytes) + getRequest("2"), kRecordBytes, "", 2, false, 0},
      // The next turn brings no input, yet it finds the part of a record held, whose rest is
      // waited for under the arrival limit, which then ends the connection.
      {"the same, then the start of a record that never ends", postRequest("1", kTurnBytes),
       kRecordBytes, "\x17\x03", 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler_->order.clear();
    handler_->firstReplyPadding = c.firstReplyPadding;
    handler_->beforeAnswer = [nested = c.nestedLoop] {
      if (!nested) return;
      QEventLoop loop;
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
    };
    std::promise<void> go, sent, readGate;
    std::shared_future<void> mayGo = go.get_future().share();
    std::shared_future<void> mayRead = readGate.get_future().share();
    const bool readsOncePaused = c.firstReplyPadding > 0;
    auto client = std::async(std::launch::async, [&, port = port()] {
      BlockingClient client(port);
      mayGo.wait_for(kClientPatience);
      for (qsizetype at = 0; at < c.pipelined.size(); at += c.writeBytes)
        client.send(c.pipelined.mid(at, c.writeBytes));
      client.sendRaw(c.partialRecord);
      sent.set_value();
      if (readsOncePaused) mayRead.wait_for(kClientPatience);
      return client.readUntilClosed();
    });
    ASSERT_TRUE(waitUntilConnected(1));
    // Counted from the last reply; the request itself arrives under the limit set before.
    listener_.ClientTimeOut = c.partialRecord.isEmpty() ? 120 : kHeldRecordLimitS;
    // Held while the client sends: the server finds all of it at once.
    go.set_value();
    sent.get_future().wait_for(std::chrono::seconds(10));
    if (readsOncePaused) {
      const bool paused = testsupport::waitUntil([&] {
        const auto& sockets = listener_.activeConnections();
        return !sockets.isEmpty() && sockets.first()->isReadingPaused();
      });
      readGate.set_value();
      ASSERT_TRUE(paused) << "the large reply never paused reading";
    } else {
      readGate.set_value();
    }
    // Far sooner than any other deadline could end the connection.
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
    const QList<Reply> replies = parseReplies(client.get());
    ASSERT_EQ(replies.size(), c.requests);
    EXPECT_EQ(replies.last().body, QByteArray::number(c.requests));
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// A request that fills one turn's share of reading exactly is answered at once and its connection
// closed after the reply, or, when the start of a record that never ends follows it, once the
// arrival limit for the rest of that record has passed: the turn after the cut one adds no input,
// yet it must raise the data-available event, which finds the connection done or starts that
// limit; otherwise the client waits for another deadline to end it (here its own, 30 s). The
// whole request is in the server's kernel before it reads, so that the first turn is cut at its
// end. Both sides are tried: a request one byte short of the share (no turn is cut) and one with
// nothing after it (nothing waits past the cut).
TEST_F(StreamedInput, ARequestThatFillsATurnIsAnsweredAtOnceWhateverFollowsIt) {
  // Far more than an answer takes (a tenth of a second), and a tenth of the client's patience.
  constexpr int kAnsweredWithinMs = 3000;
  static_assert(kAnsweredWithinMs >= 3 * testsupport::kLoadedMachineSlackMs);
  // Room in the server's kernel for the request and what follows it (doubled by the kernel).
  constexpr int kServerReceiveBuffer = 1 << 20;
  const int listening = testsupport::listeningSocket(port());
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &kServerReceiveBuffer,
                         sizeof kServerReceiveBuffer),
            0);
  const QByteArray headerStart("\x17\x03", 2);
  const QByteArray headerAndBodyStart("\x17\x03\x03\x00\x40\x01\x02", 7);
  const struct {
    const char* name;
    qint64 requestBytes;
    QByteArray after;
  } cases[] = {
      {"the start of a record header after it", kTurnBytes, headerStart},
      {"a record header and the start of its body after it", kTurnBytes, headerAndBodyStart},
      {"a request one byte short of the share, then the same", kTurnBytes - 1, headerAndBodyStart},
      {"nothing after it", kTurnBytes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handler_->order.clear();
    std::promise<void> go, sent;
    std::shared_future<void> mayGo = go.get_future().share();
    auto client = std::async(std::launch::async, [&, port = port()] {
      BlockingClient client(port);
      mayGo.wait_for(kClientPatience);
      client.send(postRequest("1", c.requestBytes));
      client.sendRaw(c.after);
      const bool taken = client.waitUntilTaken();
      sent.set_value();
      return std::make_pair(taken, client.readUntilClosed());
    });
    ASSERT_TRUE(waitUntilConnected(1));
    // Counted from the reply; the request itself arrives under the limit set before.
    listener_.ClientTimeOut = kHeldRecordLimitS;
    const int closedWithinMs =
        kAnsweredWithinMs + (c.after.isEmpty() ? 0 : kHeldRecordLimitS * 1000);
    // Held while the client sends: the server finds all of it at once.
    go.set_value();
    sent.get_future().wait_for(std::chrono::seconds(15));
    const bool answered = testsupport::waitUntil([&] { return isReady(client); }, closedWithinMs);
    EXPECT_TRUE(answered) << "not closed within " << closedWithinMs << " ms of the request";
    if (!answered) {
      for (framework::TlsSocket* socket : listener_.activeConnections()) socket->disconnect();
      ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
    }
    const auto [taken, received] = client.get();
    EXPECT_TRUE(taken) << "the server's kernel did not take the whole request before reading";
    const QList<Reply> replies = parseReplies(received);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].body, "1");
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// A client's close alert that comes while a pipelined request waits for its turn, after every
// reply so far has been sent, ends nothing early: each request is answered at its turn.
TEST_F(StreamedInput, ACloseWhileARequestWaitsForItsTurnLosesNoReply) {
  std::promise<void> mayClose, closed;
  std::shared_future<void> shouldClose = mayClose.get_future().share();
  std::future<void> hasClosed = closed.get_future();
  handler_->beforeAnswer = [&] {
    // Once, at the first request: the others are buffered and wait for their turns.
    if (!handler_->order.isEmpty()) return;
    mayClose.set_value();
    hasClosed.wait_for(std::chrono::seconds(10));
  };
  auto client = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    c.send(getRequest("1") + getRequest("2") + getRequest("3"));
    shouldClose.wait_for(kClientPatience);
    c.sendCloseAlert();
    closed.set_value();
    return c.readUntilClosed();
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
  const QList<Reply> replies = parseReplies(client.get());
  ASSERT_EQ(replies.size(), 3);
  EXPECT_EQ(replies[0].body, "1");
  EXPECT_EQ(replies[1].body, "2");
  EXPECT_EQ(replies[2].body, "3");
  EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
}

// The head of a request refused for its length, after which its client goes on sending.
const QByteArray kRefusedHead =
    "POST /order?n=refused HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000000\r\n\r\n";

// What a refused client goes on sending is discarded in turns with the other connections, as
// reading is: a request that became ready with it is answered before the refused connection has
// discarded more than one turn's share, not once it has discarded all that has come.
TEST_F(StreamedInput, WhatARefusedClientGoesOnSendingIsDiscardedInTurns) {
  constexpr qint64 kSentAfterHead = 2 << 20;
  std::promise<int> smallDescriptor;
  std::promise<void> refusedMaySend, refusedSent, smallSent;
  std::shared_future<void> mayRefusedSend = refusedMaySend.get_future().share();
  std::shared_future<void> hasRefusedSent = refusedSent.get_future().share();
  auto small = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    smallDescriptor.set_value(c.descriptor());
    hasRefusedSent.wait_for(kClientPatience);
    c.send(getRequest("small"));
    smallSent.set_value();
    return c.readUntilClosed();
  });
  ASSERT_TRUE(waitUntilConnected(1));
  // Connected last: the poller, which reports connections in the order they last became
  // ready, puts the refused connection first in the round in which both have input.
  auto refused = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    mayRefusedSend.wait_for(kClientPatience);
    c.send(kRefusedHead + QByteArray(kSentAfterHead, 'b'));
    refusedSent.set_value();
    return c.readUntilClosed();
  });
  ASSERT_TRUE(waitUntilConnected(2));
  const QPointer<framework::TlsSocket> refusedEnd = listener_.activeConnections().last();
  const int smallEnd =
      testsupport::socketConnectedTo(testsupport::ownPort(smallDescriptor.get_future().get()));
  ASSERT_GE(smallEnd, 0);
  qint64 discardedAtAnswer = -1;
  handler_->beforeAnswer = [&] {
    if (refusedEnd) discardedAtAnswer = refusedEnd->discardedBytes();
  };
  // Held while both send, and until the small request has reached the server's socket (the
  // system may deliver it a little later): both are ready in the same round, with megabytes
  // of the refused client's queued.
  refusedMaySend.set_value();
  smallSent.get_future().wait_for(std::chrono::seconds(10));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int arrived = 0; arrived == 0 && std::chrono::steady_clock::now() < giveUp;)
    ::ioctl(smallEnd, FIONREAD, &arrived);
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(refused) && isReady(small); }, 30000));

  EXPECT_EQ(parseReplies(refused.get()).value(0).statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(parseReplies(small.get()).value(0).body, "small");
  EXPECT_GE(discardedAtAnswer, 0) << "the refused connection had closed";
  EXPECT_LE(discardedAtAnswer, kTurnBytes) << "the refused input was not discarded in turns";
  EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
}

// Each turn of a lingering connection discards one turn's share at most, however much waits:
// the kernel holds megabytes of a refused client's input when the connection begins to linger,
// and every pass of the event loop (one report of the poller) discards at most 64 KiB of it.
TEST_F(StreamedInput, ALingeringConnectionDiscardsOneTurnsShareAPass) {
  constexpr qint64 kChunk = 256 * 1024;
  constexpr qint64 kSentAfterHead = 3 << 20;  // below the discard limit
  constexpr qint64 kQueuedBeforeReading = 1 << 20;
  // Room for megabytes in the server's kernel while the event loop is held (doubled by it).
  constexpr int kServerReceiveBuffer = 1 << 20;
  const int listening = testsupport::listeningSocket(port());
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &kServerReceiveBuffer,
                         sizeof kServerReceiveBuffer),
            0);
  std::promise<void> go, queued;
  std::shared_future<void> mayGo = go.get_future().share();
  auto client = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port);
    mayGo.wait_for(kClientPatience);
    bool writing = c.send(kRefusedHead);
    bool told = false;
    for (qint64 sent = 0; writing && sent < kSentAfterHead; sent += kChunk) {
      writing = c.send(QByteArray(kChunk, 'b'));
      if (!told && sent + kChunk >= kQueuedBeforeReading) {
        queued.set_value();
        told = true;
      }
    }
    if (!told) queued.set_value();
    ::shutdown(c.descriptor(), SHUT_WR);  // all sent: the linger ends with the stream
    return c.readUntilClosed();
  });
  ASSERT_TRUE(waitUntilConnected(1));
  const QPointer<framework::TlsSocket> refused = listener_.activeConnections().first();
  // Held while the client queues: the server finds megabytes at once.
  go.set_value();
  queued.get_future().wait_for(std::chrono::seconds(10));
  qint64 mostInOnePass = 0;
  qint64 discarded = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kClientPatience;
  while (refused && std::chrono::steady_clock::now() < giveUp) {
    const bool wasLingering = refused->isLingering();
    const qint64 before = refused->discardedBytes();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!refused || !wasLingering) continue;
    discarded = refused->discardedBytes();
    mostInOnePass = std::max(mostInOnePass, discarded - before);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
  EXPECT_EQ(parseReplies(client.get()).value(0).statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_GT(discarded, 4 * kTurnBytes) << "too little was discarded to tell";
  EXPECT_LE(mostInOnePass, kTurnBytes + kRecordBytes);
}

// A refused client that keeps sending is read only so far: once its connection has discarded
// 4 MiB it is closed at once, not at the end of the linger (in which the
// client could send all it likes).
TEST_F(StreamedInput, ARefusedClientThatKeepsSendingIsCutOnceTheDiscardLimitIsPassed) {
  constexpr qint64 kChunk = 1 << 20;
  constexpr qint64 kGiveUpAfter = 64 * kChunk;
  // Both ends' buffers small beside the limit (the kernel doubles them), so that what the client
  // gets sent before its cut is what the server read: the discarded bytes, one turn's reading
  // before its refusal, and a chunk under way.
  constexpr int kBuffer = 128 * 1024;
  constexpr qint64 kBuffered = 4 * kBuffer + kTurnBytes + kChunk;
  const int listening = testsupport::listeningSocket(port());
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_RCVBUF, &kBuffer, sizeof kBuffer), 0);
  auto client = std::async(std::launch::async, [&, port = port()] {
    BlockingClient c(port, kBuffer);
    qint64 sent = 0;
    bool writing = c.send(kRefusedHead);
    const QByteArray chunk(kChunk, 'b');
    while (writing && sent < kGiveUpAfter) {
      writing = c.send(chunk);
      if (writing) sent += kChunk;
    }
    return sent;
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, 30000));
  const qint64 sent = client.get();
  EXPECT_GE(sent, kDiscardLimit - kBuffered) << "cut too soon";
  EXPECT_LE(sent, kDiscardLimit + kBuffered) << "cut too late";
  EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
}

}  // namespace
