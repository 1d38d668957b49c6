// When a connection is done: once every reply is sent and all the client sent (the buffered
// input, what the kernel still holds, the end of its input) has been read and framed and holds
// no whole request. Requests that wait while reading is paused behind a reply the client has not
// read yet are all answered, whether their bytes were buffered, still held by the kernel, or
// followed by the end of the client's input; an end of input that comes on its own ends a
// connection that holds no whole request at once. The steps of the server are taken one at a
// time by the test where their order matters (its event loop is held between them), so that the
// order in which they meet is the one the test means, whatever the load.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "EngineClient.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/net/TlsSocket.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

// Far larger than what the kernel holds for a client that does not read, through the buffers
// bounded below: the file stays queued, and reading paused, until the client reads.
constexpr qsizetype kFileSize = 1024 * 1024;
constexpr int kBoundedBuffer = 64 * 1024;
const QByteArray kGetFile = "GET /folder/file.bin HTTP/1.1\r\nHost: a\r\n\r\n";
const QByteArray kGetPage = "GET /folder/page.txt HTTP/1.1\r\nHost: a\r\n\r\n";
const QByteArray kPage = "page";
constexpr int kPatienceS = 30;

enum class Ending { kNone, kEndOfStream, kCloseAlert };

// A TLS client whose socket the test reads itself, without blocking, and decrypts from memory:
// it takes what the kernel holds at the moment the test chooses.
// A TCP connection to the loopback port whose receive buffer is receiveBuffer bytes, with the
// patience above for each read; -1 when it cannot be made.
int connectLoopback(quint16 port, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  timeval timeout{kPatienceS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

class StepClient {
 public:
  // Connects and completes the handshake; the server's event loop must run meanwhile.
  explicit StepClient(quint16 port) {
    context_ = SSL_CTX_new(TLS_client_method());
    fd_ = connectLoopback(port, kBoundedBuffer);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = fd_ >= 0 && SSL_connect(ssl_) == 1;
    // From here what the socket gives is decrypted from memory, and records are made in memory
    // too, to go out in one write.
    taken_ = BIO_new(BIO_s_mem());
    SSL_set0_rbio(ssl_, taken_);
    made_ = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl_, made_);
  }
  ~StepClient() {
    SSL_free(ssl_);
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(context_);
    ERR_clear_error();
  }
  bool isConnected() const { return connected_; }
  quint16 port() const { return testsupport::ownPort(fd_); }

  // Sends bytes and ends the client's side as ending says, all in one write, so that the
  // server finds it all at once.
  void send(const QByteArray& bytes, Ending ending = Ending::kNone) {
    sendWire(seal(bytes, ending), ending);
  }
  // The records of bytes (one record per 16 KB) and, when ending says so, the close alert.
  QByteArray seal(const QByteArray& bytes, Ending ending = Ending::kNone) {
    if (!bytes.isEmpty()) SSL_write(ssl_, bytes.constData(), int(bytes.size()));
    if (ending == Ending::kCloseAlert) SSL_shutdown(ssl_);
    char* records = nullptr;
    const long length = BIO_get_mem_data(made_, &records);
    QByteArray wire(records, length);
    (void)BIO_reset(made_);
    return wire;
  }
  // Sends records made by seal() in one write, then the end of stream when ending says so.
  void sendWire(const QByteArray& wire, Ending ending = Ending::kNone) {
    for (qsizetype sent = 0; sent < wire.size();) {
      const ssize_t n =
          ::send(fd_, wire.constData() + sent, size_t(wire.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    if (ending == Ending::kEndOfStream) ::shutdown(fd_, SHUT_WR);
  }
  // Takes what the kernel holds now, until it holds nothing and the server's end has nothing
  // unsent either: all the server handed its kernel is then here.
  void drain(int serverEnd) {
    for (int rounds = 0; rounds < 100000; ++rounds) {
      if (!take(MSG_DONTWAIT)) return;
      int held = 0, unsent = 0;
      ::ioctl(fd_, FIONREAD, &held);
      ::ioctl(serverEnd, TIOCOUTQ, &unsent);
      if (held == 0 && unsent == 0) return;
      std::this_thread::yield();
    }
  }
  // Reads until the server's close alert, the end of its stream or kPatienceS of silence.
  void readToTheEnd() {
    while (take(0)) {
    }
  }
  QByteArray received;
  bool closeAlert = false;

 private:
  // One read of the socket; false once the stream or the plaintext has ended (or, blocking,
  // the patience ran out).
  bool take(int flags) {
    char wire[16384];
    const ssize_t n = ::recv(fd_, wire, sizeof wire, flags);
    if (n < 0) return errno == EAGAIN && flags == MSG_DONTWAIT ? true : false;
    if (n == 0) return false;
    BIO_write(taken_, wire, int(n));
    char plain[16384];
    int got;
    while ((got = SSL_read(ssl_, plain, sizeof plain)) > 0) received.append(plain, got);
    if (SSL_get_error(ssl_, got) == SSL_ERROR_ZERO_RETURN) {
      closeAlert = true;
      return false;
    }
    return true;
  }

  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* taken_ = nullptr;
  BIO* made_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

// Answers with padding bytes of its own after the path, so that many replies add up to more
// output than the bound that pauses reading.
class PaddedHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.PrintUtf8(QByteArray(1024, 'p'));
    context.StatusCode = 200;
  }
};

class ConnectionDone : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] :
         {std::pair{"file.bin", QByteArray(kFileSize, 'f')}, std::pair{"page.txt", kPage}}) {
      QFile file(folder_.filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    listener_.setListenAddress(QHostAddress::LocalHost);
    listener_.Port = 0;
    // No deadline may end a connection while the test holds the event loop.
    listener_.ClientTimeOut = 120;
    listener_.OutputStallTimeOut = 120;
    listener_.AddURL(QStringLiteral("/folder/"), FolderItem(folder_.path()));
    listener_.AddURL(QStringLiteral("/pad"), std::make_shared<PaddedHandler>());
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
  }

  quint16 port() const { return listener_.listeningPort(); }

  // A client whose handshake ends while this thread serves it; null when it did not connect.
  std::unique_ptr<StepClient> connectedClient() {
    auto connecting =
        std::async(std::launch::async, [p = port()] { return std::make_unique<StepClient>(p); });
    if (!testsupport::waitUntil([&] { return isReady(connecting); })) return nullptr;
    std::unique_ptr<StepClient> client = connecting.get();
    return client->isConnected() ? std::move(client) : nullptr;
  }

  // The server's end of the one connection, once its handshake is done; null when there is none.
  QPointer<framework::TlsSocket> onlyConnection() {
    const bool connected = testsupport::waitUntil([&] {
      const auto& sockets = listener_.activeConnections();
      return sockets.size() == 1 && sockets.first()->isConnected();
    });
    if (!connected) return nullptr;
    return listener_.activeConnections().first();
  }

  QTemporaryDir folder_;
  MyHTTPServerSocket listener_;
};

// Reading pauses while a file is queued; the rest of the client's bytes wait meanwhile: in the
// handler's buffer (whole requests, with the end of the client's input behind them) or in the
// kernel (the rest of a request whose start is buffered). The file's last records are made
// when a turn of the connection, not a writable report, finds room in the kernel: the send then
// completes in that turn, where nothing has read what the kernel holds. The connection is not
// done before all of it is framed and answered.
TEST_F(ConnectionDone, EveryWholeRequestIsAnsweredOnceTheReplyThatPausedReadingHasGone) {
  const qsizetype split = kGetPage.size() / 2;
  const struct {
    const char* name;
    QByteArray first;  // sent before the server pauses
    QByteArray rest;   // sent once it has
    Ending ending;
    int replies;
  } cases[] = {
      {"the rest of a request comes while reading is paused", kGetFile + kGetPage.left(split),
       kGetPage.mid(split), Ending::kNone, 2},
      {"three requests buffered behind the file, then the end of stream",
       kGetFile + kGetPage + kGetPage + kGetPage, "", Ending::kEndOfStream, 4},
      {"three requests buffered behind the file, then the close alert",
       kGetFile + kGetPage + kGetPage + kGetPage, "", Ending::kCloseAlert, 4},
  };
  // The server's end of each connection holds at most this much unsent; with the client's
  // bounded receive buffer, the file does not fit.
  const int listening = testsupport::listeningSocket(port());
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &kBoundedBuffer, sizeof kBoundedBuffer),
            0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<StepClient> client = connectedClient();
    ASSERT_TRUE(client);
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_.activeConnections().size() == 1; }));
    QPointer<framework::TlsSocket> server = listener_.activeConnections().first();
    const int serverEnd = testsupport::socketConnectedTo(client->port());
    ASSERT_GE(serverEnd, 0);

    client->send(c.first, c.ending);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server && server->isReadingPaused(); }))
        << "the file never paused reading";
    // From here the event loop is held: the server takes only the steps below.
    if (!c.rest.isEmpty()) client->send(c.rest);
    // Each step: the client takes all the server's kernel holds, then a turn of the connection
    // (as a buffered request asks for) finds the room and makes and pushes what fits.
    for (int step = 0; step < 10000 && server && server->isConnected() &&
                       (server->isFileQueued() || server->unsentBytes() > 0);
         ++step) {
      client->drain(serverEnd);
      server->raiseDataAvailableLater();
      QCoreApplication::sendPostedEvents(server, QEvent::MetaCall);
    }
    // The rest as it comes, with the event loop running.
    auto reading = std::async(std::launch::async, [&] { client->readToTheEnd(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(reading); }, kPatienceS * 1000));
    const QList<Reply> replies = parseReplies(client->received);
    EXPECT_EQ(replies.size(), c.replies);
    if (!replies.isEmpty()) {
      EXPECT_EQ(replies[0].body.size(), kFileSize);
    }
    if (replies.size() == c.replies) {
      EXPECT_EQ(replies.last().body, kPage);
    }
    EXPECT_TRUE(client->closeAlert);
    client.reset();  // the server's linger ends with the client's close
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// The end of the client's input that comes on its own, after the server has read and framed a
// request that it cuts short: nothing new arrives with it, yet the connection is found done at
// once, not at its arrival deadline, and the client gets the server's close alert.
TEST_F(ConnectionDone, AnEndOfInputThatComesAloneEndsAConnectionThatHoldsNoWholeRequest) {
  const struct {
    const char* name;
    QByteArray sent;
    Ending ending;
  } cases[] = {
      {"end of stream after part of a header block", kGetPage.left(20), Ending::kEndOfStream},
      {"close alert after part of a header block", kGetPage.left(20), Ending::kCloseAlert},
      {"end of stream after part of a body",
       "POST /folder/page.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\nb=2", Ending::kEndOfStream},
      {"end of stream after nothing at all", "", Ending::kEndOfStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<StepClient> client = connectedClient();
    ASSERT_TRUE(client);
    QPointer<framework::TlsSocket> server = onlyConnection();
    ASSERT_TRUE(server);
    client->send(c.sent);
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->bytesAvailable() == c.sent.size(); }));
    // Let every report of what came be served, so that the end comes on its own.
    QCoreApplication::processEvents();
    ASSERT_TRUE(server && server->isConnected());

    client->send("", c.ending);
    // Far sooner than the arrival deadline (two minutes).
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }, 10000));
    auto reading = std::async(std::launch::async, [&] { client->readToTheEnd(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(reading); }, kPatienceS * 1000));
    EXPECT_EQ(client->received, QByteArray());
    EXPECT_TRUE(client->closeAlert);
  }
}

// How many whole replies the bytes hold, each framed by its Content-Length.
int wholeReplies(const QByteArray& raw) {
  int count = 0;
  for (qsizetype at = 0;;) {
    const qsizetype end = raw.indexOf("\r\n\r\n", at);
    if (end < 0) return count;
    const qsizetype length = raw.indexOf("Content-Length: ", at);
    if (length < 0 || length > end) return count;
    const qsizetype next = end + 4 + raw.mid(length + 16, 12).split('\r').first().toLongLong();
    if (next > raw.size()) return count;
    ++count;
    at = next;
  }
}

// Part of the next request has come when the last reply is out: the start of its header block,
// part of its body, or part of the TLS record that carries it (the network split what the client
// sent in one write, or the client sends its requests as they come). Its rest is on its way: the
// connection waits for it, and answers it, whether the client then sends nothing more, ends its
// stream or sends its close alert. The rest is held back until the server has sent its reply and
// found nothing more to read, so the order is the one meant whatever the load. With nothing of a
// request held, the connection ends as soon as its reply is out.
TEST_F(ConnectionDone, PartOfARequestHeldWhenTheRepliesAreOutIsWaitedFor) {
  const QByteArray get = "GET /pad HTTP/1.1\r\nH: a\r\n\r\n";
  const QByteArray upload =
      "POST /pad HTTP/1.1\r\nContent-Length: 700000\r\n\r\n" + QByteArray(700000, 'u');
  const qsizetype uploadPart = upload.size() - 600000;  // its header block and 100 KB of body
  const struct {
    const char* name;
    QByteArray first;           // the plaintext sent at once
    QByteArray rest;            // what the client sends once the first reply is out
    qsizetype heldRecordBytes;  // the last bytes of first's records, sent with the rest
    int replies;
  } shapes[] = {
      {"nothing held", get, "", 0, 1},
      {"the first 10 bytes of a second GET", get + get.left(10), get.mid(10), 0, 2},
      {"an upload's header block and 100 KB of its body", get + upload.left(uploadPart),
       upload.mid(uploadPart) + get, 0, 3},
      {"part of the record of a second GET", get, get, 10, 2},
  };
  const Ending endings[] = {Ending::kNone, Ending::kEndOfStream, Ending::kCloseAlert};
  for (const auto& shape : shapes) {
    for (const Ending ending : endings) {
      SCOPED_TRACE(testing::Message() << shape.name << ", ending " << int(ending));
      std::unique_ptr<StepClient> client = connectedClient();
      ASSERT_TRUE(client);
      QPointer<framework::TlsSocket> server = onlyConnection();
      ASSERT_TRUE(server);
      const int serverEnd = testsupport::socketConnectedTo(client->port());
      ASSERT_GE(serverEnd, 0);

      // A record of its own for the request whose record is cut.
      QByteArray wire = client->seal(shape.first);
      QByteArray restWire;
      if (shape.heldRecordBytes > 0) {
        wire += client->seal(shape.rest);
        restWire = wire.right(shape.heldRecordBytes);
        wire.chop(shape.heldRecordBytes);
      } else {
        restWire = client->seal(shape.rest, ending);
      }
      if (shape.heldRecordBytes > 0) restWire += client->seal("", ending);
      // Sent from a thread of its own: the server reads it on this one.
      auto sending = std::async(std::launch::async, [&] { client->sendWire(wire); });
      const qsizetype held = shape.first.size() - get.size();
      ASSERT_TRUE(testsupport::waitUntil([&] {
        int queued = 0;
        ::ioctl(serverEnd, FIONREAD, &queued);
        client->drain(serverEnd);
        return isReady(sending) && queued == 0 && server && server->bytesAvailable() == held &&
               wholeReplies(client->received) == 1;
      }));
      // Every report of what came is served: the server has decided what it holds.
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
      ASSERT_TRUE(server);
      EXPECT_EQ(server->isConnected(), shape.replies > 1) << "lingering " << server->isLingering();

      if (!server->isConnected()) continue;
      sending = std::async(std::launch::async, [&] { client->sendWire(restWire, ending); });
      auto reading = std::async(std::launch::async, [&] {
        sending.wait();
        client->readToTheEnd();
      });
      ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(reading); }, kPatienceS * 1000));
      EXPECT_EQ(wholeReplies(client->received), shape.replies);
      EXPECT_TRUE(client->closeAlert);
      client.reset();
      EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
    }
  }
}

// A client whose input has ended, by its close alert with or without the end of its stream,
// is owed nothing after its last reply: the server's close alert follows the reply and the
// connection closes at once, without the linger that a client still sending is given.
TEST_F(ConnectionDone, AClientWhoseInputHasEndedIsClosedWithItsLastReply) {
  const QByteArray get = "GET /pad HTTP/1.1\r\nH: a\r\n\r\n";
  for (const Ending ending : {Ending::kCloseAlert, Ending::kEndOfStream}) {
    SCOPED_TRACE(int(ending));
    std::unique_ptr<StepClient> client = connectedClient();
    ASSERT_TRUE(client);
    ASSERT_TRUE(onlyConnection());
    const int serverEnd = testsupport::socketConnectedTo(client->port());
    client->send(get, ending);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      client->drain(serverEnd);
      return client->closeAlert;
    }));
    EXPECT_EQ(wholeReplies(client->received), 1);
    // The close came with the alert, in the event that sent the reply.
    EXPECT_EQ(listener_.SocketCount(), 0);
    client.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// Part of a request that never comes whole holds the connection no longer than the arrival
// limit, counted from the last reply, even while more of it trickles in; then it closes as a
// first request's would.
TEST_F(ConnectionDone, PartOfARequestThatNeverCompletesEndsAtTheArrivalLimit) {
  const QByteArray get = "GET /pad HTTP/1.1\r\nH: a\r\n\r\n";
  // Longer than the linger of a connection that is done, which must not be what ends it.
  constexpr int kLimitS = 3;
  for (const bool trickles : {false, true}) {
    SCOPED_TRACE(trickles ? "a byte of a header line every 200 ms" : "nothing more comes");
    listener_.ClientTimeOut = 120;
    std::unique_ptr<StepClient> client = connectedClient();
    ASSERT_TRUE(client);
    QPointer<framework::TlsSocket> server = onlyConnection();
    ASSERT_TRUE(server);
    listener_.ClientTimeOut = kLimitS;
    client->send(get + get.left(20));
    ASSERT_TRUE(testsupport::waitUntil([&] {
      client->drain(testsupport::socketConnectedTo(client->port()));
      return wholeReplies(client->received) == 1;
    }));
    QElapsedTimer sinceReply;
    sinceReply.start();
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isConnected());
    std::atomic<bool> stop{false};
    auto trickling = std::async(std::launch::async, [&] {
      for (int i = 0; trickles && !stop && i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client->send("a");
      }
    });
    const bool closed =
        testsupport::waitUntil([&] { return listener_.SocketCount() == 0; },
                               kLimitS * 1000 + 5 * testsupport::kLoadedMachineSlackMs);
    const qint64 waited = sinceReply.elapsed();
    stop = true;
    trickling.wait();
    EXPECT_TRUE(closed);
    // A coarse timer may fire up to 5% early.
    EXPECT_GE(waited, kLimitS * 950);
    auto reading = std::async(std::launch::async, [&] { client->readToTheEnd(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return isReady(reading); }, kPatienceS * 1000));
    EXPECT_EQ(wholeReplies(client->received), 1);
    EXPECT_TRUE(client->closeAlert);
  }
}

// Many connections at once, each sending 2,000 pipelined requests in one write (54 KB, less
// than one turn reads) and reading as fast as it can: their replies add up to more than the
// bound that pauses reading, so each connection pauses and resumes many times, and a turn's read
// may end inside a request whose rest the kernel still holds. Every request is answered, on every
// connection.
TEST_F(ConnectionDone, ManyConnectionsOfTwoThousandPipelinedRequestsAreAllAnswered) {
  constexpr int kClients = 3;
  constexpr int kConnectionsEach = 8;
  constexpr int kRequests = 2000;
  const QByteArray request = "GET /pad HTTP/1.1\r\nH: a\r\n\r\n";
  const QByteArray burst = request.repeated(kRequests);
  std::atomic<int> connectionsShort{0};
  std::atomic<int> repliesMissing{0};
  std::vector<std::future<void>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::async(std::launch::async, [&, p = port()] {
      for (int n = 0; n < kConnectionsEach; ++n) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        const int fd = connectLoopback(p, 8 << 20);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        int answered = 0;
        if (fd >= 0 && SSL_connect(ssl) == 1 &&
            SSL_write(ssl, burst.constData(), int(burst.size())) > 0) {
          // The replies only need counting: each has one status line.
          QByteArray received;
          char buffer[16384];
          int got;
          while ((got = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
            received.append(buffer, got);
            for (qsizetype at; (at = received.indexOf("HTTP/1.1 200 OK\r\n")) >= 0;) {
              ++answered;
              received.remove(0, at + 17);
            }
          }
        }
        if (answered < kRequests) {
          ++connectionsShort;
          repliesMissing += kRequests - answered;
        }
        SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        SSL_CTX_free(context);
        ERR_clear_error();
      }
    }));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& f) { return isReady(f); });
      },
      300000));
  EXPECT_EQ(connectionsShort.load(), 0);
  EXPECT_EQ(repliesMissing.load(), 0);
}

}  // namespace
