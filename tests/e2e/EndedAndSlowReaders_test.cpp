// Clients that end their side of the connection (their close alert, the end of their TCP
// stream, or both) and then read, and readers slower than the server's batches of records: each
// gets the replies to the requests it sent whole, at a reader's cost to the server, and nothing
// for a request its end cut short. The clients take their bytes from the socket at their own
// pace and decrypt them from memory, so that the pace is what the server's kernel sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "EngineClient.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/net/SocketEventPoller.h"
#include "platform/framework/net/TlsSocket.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace {

using framework::FolderItem;

constexpr qsizetype kSmallFileSize = 100 * 1024;
constexpr qsizetype kLargeFileSize = 1024 * 1024;
const QByteArray kGetSmall = "GET /folder/small.bin HTTP/1.1\r\nHost: a\r\n\r\n";
const QByteArray kGetLarge = "GET /folder/large.bin HTTP/1.1\r\nHost: a\r\n\r\n";
// A client waits this long at most for the server's next bytes or its close.
constexpr int kClientPatienceS = 10;

enum class Ending { kNone, kCloseAlert, kCloseAlertAndEndOfStream, kEndOfStreamWithoutAlert };

// How a client takes what comes: paceBytes from the socket, then a pause of paceMs, for the
// first pacedSteps steps (all of them when 0); as fast as it can when paceBytes is 0.
struct Reading {
  qsizetype paceBytes = 0;
  int paceMs = 0;
  int pacedSteps = 0;
  int receiveBuffer = 64 * 1024;
};

struct Outcome {
  bool handshake = false;
  QByteArray received;      // the plaintext, up to the server's close alert
  bool closeAlert = false;  // the server's close alert came
  bool timedOut = false;    // the server neither sent nor closed for kClientPatienceS
};

// Connects to the loopback port, sends request over TLS and rawTail straight onto the
// connection, ends its side as ending says, then reads as reading says until the server's close
// alert, the end of its stream, or a silence of kClientPatienceS.
Outcome runClient(quint16 port, QByteArray request, QByteArray rawTail, Ending ending,
                  Reading reading) {
  Outcome outcome;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small receive buffer: what the client has not taken stays with the server.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reading.receiveBuffer, sizeof reading.receiveBuffer);
  timeval timeout{kClientPatienceS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  outcome.handshake = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      SSL_connect(ssl) == 1;
  if (outcome.handshake) {
    if (!request.isEmpty()) SSL_write(ssl, request.constData(), int(request.size()));
    if (!rawTail.isEmpty()) ::send(fd, rawTail.constData(), size_t(rawTail.size()), MSG_NOSIGNAL);
    if (ending == Ending::kCloseAlert || ending == Ending::kCloseAlertAndEndOfStream)
      SSL_shutdown(ssl);
    if (ending == Ending::kCloseAlertAndEndOfStream || ending == Ending::kEndOfStreamWithoutAlert)
      ::shutdown(fd, SHUT_WR);
    // From here what the socket gives is decrypted from memory.
    BIO* taken = BIO_new(BIO_s_mem());
    SSL_set0_rbio(ssl, taken);
    char wire[16384];
    char plain[16384];
    qsizetype takenInStep = 0;
    for (int step = 0;;) {
      const bool paced =
          reading.paceBytes > 0 && (reading.pacedSteps == 0 || step < reading.pacedSteps);
      const size_t asked =
          paced ? size_t(std::min<qsizetype>(sizeof wire, reading.paceBytes - takenInStep))
                : sizeof wire;
      const ssize_t n = ::recv(fd, wire, asked, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        outcome.timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
      }
      BIO_write(taken, wire, int(n));
      int got;
      while ((got = SSL_read(ssl, plain, sizeof plain)) > 0) outcome.received.append(plain, got);
      if (SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN) {
        outcome.closeAlert = true;
        break;
      }
      takenInStep += n;
      if (paced && takenInStep >= reading.paceBytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reading.paceMs));
        takenInStep = 0;
        ++step;
      }
    }
  }
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return outcome;
}

class EndedAndSlowReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, size] :
         {std::pair{"small.bin", kSmallFileSize}, std::pair{"large.bin", kLargeFileSize}}) {
      QFile file(folder_.filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(size, 'f'));
    }
    listener_.setListenAddress(QHostAddress::LocalHost);
    listener_.Port = 0;
    // No arrival deadline ends a connection here: a request cut short must end with its input.
    listener_.ClientTimeOut = 120;
    listener_.AddURL(QStringLiteral("/folder/"), FolderItem(folder_.path()));
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
  }

  quint16 port() const { return listener_.listeningPort(); }

  // Bounds the send buffer of the connections accepted from now on, so that the reader's pace,
  // not the kernel, sets how fast the reply moves.
  void boundServerSendBuffer(int bytes) const {
    const int listening = testsupport::listeningSocket(port());
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
  }

  Outcome serve(std::future<Outcome>& client, int timeoutMs = 60000) {
    EXPECT_TRUE(testsupport::waitUntil([&] { return isReady(client); }, timeoutMs));
    return client.get();
  }

  QTemporaryDir folder_;
  MyHTTPServerSocket listener_;
};

// Whether a request is whole is decided by its framing, not by how the client ended its side:
// a whole request is answered however the client ended (its close alert, the end of its stream
// without one), and the server's close alert follows the reply; a request the end cut short
// (in its header block, its body or a TLS record) gets nothing, and its connection closes at
// once, not at a deadline.
TEST_F(EndedAndSlowReaders, AClientThatEndsItsSideGetsTheRepliesToItsWholeRequestsOnly) {
  const QByteArray partialRecord("\x17\x03\x03\x00\x40\x01\x02", 7);
  const struct {
    const char* name;
    QByteArray request;
    QByteArray rawTail;
    Ending ending;
    bool answered;
  } cases[] = {
      {"close alert and end of stream", kGetSmall, "", Ending::kCloseAlertAndEndOfStream, true},
      {"end of stream without close alert", kGetSmall, "", Ending::kEndOfStreamWithoutAlert, true},
      {"close alert alone", kGetSmall, "", Ending::kCloseAlert, true},
      {"end of stream in the header block", "GET /folder/small.bin HTTP/1.1\r\nHo", "",
       Ending::kEndOfStreamWithoutAlert, false},
      {"close alert and end of stream in the header block", "GET /folder/small.bin HTTP/1.1\r\n",
       "", Ending::kCloseAlertAndEndOfStream, false},
      {"end of stream in the body",
       "POST /folder/small.bin HTTP/1.1\r\nContent-Length: 10\r\n\r\nb=2", "",
       Ending::kEndOfStreamWithoutAlert, false},
      {"end of stream in the record that ends the request", "GET /folder/small.bin HTTP/1.1\r\n",
       partialRecord, Ending::kEndOfStreamWithoutAlert, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = std::async(std::launch::async, runClient, port(), c.request, c.rawTail, c.ending,
                             Reading{});
    const Outcome outcome = serve(client);
    ASSERT_TRUE(outcome.handshake);
    EXPECT_FALSE(outcome.timedOut) << "the connection stayed open after the client's end";
    if (c.answered) {
      const QList<Reply> replies = parseReplies(outcome.received);
      ASSERT_EQ(replies.size(), 1);
      EXPECT_EQ(replies[0].statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(replies[0].body, QByteArray(kSmallFileSize, 'f'));
      EXPECT_TRUE(outcome.closeAlert);
    } else {
      EXPECT_EQ(outcome.received, QByteArray());
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// A reader that has ended its side, then reads slowly, costs the server what a reader costs:
// the ended input (readable for ever) is not reported, and the rest of the reply goes out as
// the socket becomes writable. Counted in the poller's rounds, not in time, so that a loaded
// machine changes nothing: a poller that kept reporting the ended input goes round thousands
// of times while the reader pauses, where here it goes round a few times a step.
TEST_F(EndedAndSlowReaders, AReaderThatEndedItsSideGetsTheWholeReplyAtAReadersCost) {
  constexpr Reading kSlowReader{64 * 1024, 100};
  // Each read of the reader (16 KB at most, four a step) may let the kernel take more of the
  // reply, which is a writable report; and a few rounds go to the handshake and the request.
  constexpr quint64 kRoundsPerStep = 4;
  constexpr quint64 kSteps = kLargeFileSize / kSlowReader.paceBytes + 1;
  constexpr quint64 kRoundsToAsk = 8;
  boundServerSendBuffer(64 * 1024);
  const struct {
    const char* name;
    Ending ending;
  } cases[] = {
      {"reading only", Ending::kNone},
      {"close alert and end of stream", Ending::kCloseAlertAndEndOfStream},
      {"end of stream without close alert", Ending::kEndOfStreamWithoutAlert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const quint64 roundsBefore = framework::SocketEventPoller::instance().rounds();
    auto client =
        std::async(std::launch::async, runClient, port(), kGetLarge, "", c.ending, kSlowReader);
    const Outcome outcome = serve(client);
    const quint64 rounds = framework::SocketEventPoller::instance().rounds() - roundsBefore;
    const QList<Reply> replies = parseReplies(outcome.received);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].body.size(), kLargeFileSize);
    EXPECT_LE(rounds, kRoundsPerStep * kSteps + kRoundsToAsk);
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }
}

// Every byte the kernel takes counts as the reply's progress, also when it takes only part of
// the records the server hands it: a reader that takes less than one batch of records (64 KB)
// within a stall limit is not cut while it reads. Here 4 KB every half second, through small
// buffers at both ends, for two stall limits: the kernel takes a little of the reply each
// second or so, and a whole batch only every 8 s.
TEST_F(EndedAndSlowReaders, AReaderSlowerThanABatchOfRecordsPerStallLimitIsNotCut) {
  constexpr qint32 kStallLimitS = 3;
  static_assert(kStallLimitS * 1000 >= 3 * testsupport::kLoadedMachineSlackMs);
  constexpr Reading kCrawler{4 * 1024, 500, 4 * kStallLimitS, 4096};
  boundServerSendBuffer(4096);
  listener_.OutputStallTimeOut = kStallLimitS;
  auto client =
      std::async(std::launch::async, runClient, port(), kGetLarge, "", Ending::kNone, kCrawler);
  const Outcome outcome = serve(client);
  const QList<Reply> replies = parseReplies(outcome.received);
  ASSERT_EQ(replies.size(), 1);
  EXPECT_EQ(replies[0].body.size(), kLargeFileSize);
}

}  // namespace
