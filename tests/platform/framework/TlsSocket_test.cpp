// The TLS listener layer against real clients on the loopback interface: the protocol and
// cipher choices, the shared context (resumption across connections), reloading of the
// certificate file, and the socket events.
#include "platform/framework/net/TlsSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QFile>
#include <QPointer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/AppFolders.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/net/SocketEventPoller.h"
#include "platform/framework/net/TcpServerSocket.h"
#include "platform/framework/net/TlsServerContext.h"
#include "support/LoopbackSockets.h"
#include "support/TestEnvironment.h"

namespace {

using framework::TlsServerContext;

QString certificatePath() {
  return framework::applicationFolder()
      .child(QStringLiteral("certificatefilepk_lite.crt"))
      .nativePath();
}

// Answers each arrival with "echo:" + the bytes and hangs up once the answer is sent (unless
// told to stay).
class EchoSocket : public framework::TlsSocket {
 public:
  std::vector<const TlsServerContext*>* contexts = nullptr;
  int* errors = nullptr;
  int* sendsCompleted = nullptr;
  bool staysAfterReply = false;
  // Written when the echo has been sent, as a handler answers the next request then.
  QByteArray afterEcho;
  bool flushes = true;

 protected:
  void connectedEvent() override {
    if (contexts) contexts->push_back(tlsContext().get());
  }
  void dataAvailableEvent() override {
    write("echo:" + readAll());
    if (flushes) flush();
  }
  void sendCompleteEvent(bool) override {
    if (sendsCompleted) ++*sendsCompleted;
    if (!afterEcho.isEmpty()) {
      write(std::exchange(afterEcho, QByteArray()));
      flush();
      return;
    }
    if (!staysAfterReply) disconnect();
  }
  void errorEvent(int code) override {
    if (errors) *errors = code;
  }
};

class EchoServer : public framework::TcpServerSocket {
 public:
  QString password = framework::ServerConfig::current().certificatePassPhrase;
  QString certificate = certificatePath();
  std::vector<const TlsServerContext*> contexts;
  int lastSocketError = 0;
  int sendsCompleted = 0;
  bool staysAfterReply = false;
  QByteArray afterEcho;
  bool flushes = true;

  EchoServer() {
    setListenAddress(QHostAddress::LocalHost);
    listen();
  }
  quint16 port() const { return listeningPort(); }
  // Bounds the send buffer of the connections accepted from now on, so that a client that does
  // not read leaves the reply waiting in the server.
  void boundSendBuffer(int bytes) const {
    const int listening = testsupport::listeningSocket(port());
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes), 0);
  }

 protected:
  framework::TlsSocket* addSocket() override {
    auto* socket = new EchoSocket;
    socket->setCertificateFile(framework::FolderItem(certificate));
    socket->setCertificatePassword(password);
    socket->contexts = &contexts;
    socket->errors = &lastSocketError;
    socket->sendsCompleted = &sendsCompleted;
    socket->staysAfterReply = staysAfterReply;
    socket->afterEcho = afterEcho;
    socket->flushes = flushes;
    return socket;
  }
};

// A blocking OpenSSL client, run on its own thread while the test thread serves.
struct ClientOptions {
  int maxVersion = TLS1_3_VERSION;
  const char* tls12Ciphers = nullptr;
  SSL_SESSION* resume = nullptr;
  bool renegotiate = false;
  // The handshake flights leave a byte per segment, so the server finds them incomplete.
  bool trickle = false;
};

int trickleWrite(BIO* bio, const char* data, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  for (int i = 0; i < length; ++i)
    if (::send(fd, data + i, 1, MSG_NOSIGNAL) != 1) return i > 0 ? i : -1;
  return length;
}

long trickleControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO* trickleBio(int fd) {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "trickle");
    BIO_meth_set_write(m, trickleWrite);
    BIO_meth_set_ctrl(m, trickleControl);
    return m;
  }();
  BIO* bio = BIO_new(method);
  BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
  BIO_set_init(bio, 1);
  return bio;
}
struct ClientResult {
  bool handshake = false;
  bool renegotiated = false;
  bool reused = false;
  QByteArray reply;
  SSL_SESSION* session = nullptr;  // owned by the caller
};

// A TCP socket to the loopback port whose reads time out after 5 s; connected says whether it
// connected. The caller closes it either way.
int connectLoopback(quint16 port, bool& connected) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  return fd;
}

ClientResult connectOnce(quint16 port, const ClientOptions& options, const QByteArray& send) {
  ClientResult result;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
  if (options.tls12Ciphers) SSL_CTX_set_cipher_list(ctx, options.tls12Ciphers);
  bool connected = false;
  const int fd = connectLoopback(port, connected);
  SSL* ssl = nullptr;
  if (connected) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (options.resume) SSL_set_session(ssl, options.resume);
    if (options.trickle) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL_set0_wbio(ssl, trickleBio(fd));
    }
    result.handshake = SSL_connect(ssl) == 1;
    if (options.trickle) {
      BIO* socketBio = SSL_get_rbio(ssl);
      BIO_up_ref(socketBio);
      SSL_set0_wbio(ssl, socketBio);  // the request goes in one piece
    }
  }
  if (result.handshake && options.renegotiate) {
    SSL_renegotiate(ssl);
    result.renegotiated = SSL_do_handshake(ssl) == 1;
  }
  if (result.handshake) {
    result.reused = SSL_session_reused(ssl) == 1;
    SSL_write(ssl, send.constData(), int(send.size()));
    char buffer[4096];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) result.reply.append(buffer, n);
    result.session = SSL_get1_session(ssl);
    SSL_shutdown(ssl);  // an unclosed session would be marked not resumable
  }
  if (ssl) SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return result;
}

ClientResult connectServing(quint16 port, const ClientOptions& options = {},
                            const QByteArray& send = "ping") {
  auto future = std::async(std::launch::async, connectOnce, port, options, send);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      10000));
  return future.get();
}

// A client on its own thread that keeps its connection open until it goes: once allowed to, it
// sends message; once allowed to, it reads replyBytes of plaintext; otherwise it neither sends,
// reads nor closes. Either step may never be allowed.
class HeldClient {
 public:
  HeldClient(quint16 serverPort, QByteArray message, qsizetype replyBytes)
      : thread_(std::async(std::launch::async, [this, serverPort, message, replyBytes] {
          run(serverPort, message, replyBytes);
        })) {}
  // Closes the connection, whatever it has not read.
  ~HeldClient() {
    closing_ = true;
    allowSending();
    allowReading();
    open(close_);
    thread_.wait();
  }

  // The client's own port once it has connected (0 when it could not), the event loop served
  // meanwhile.
  quint16 port() {
    EXPECT_TRUE(testsupport::waitUntil([&] { return isReady(port_.future); }));
    return isReady(port_.future) ? port_.future.get() : 0;
  }
  void allowSending() { open(send_); }
  void allowReading() { open(read_); }
  // Reading is over: the reply has come, or the connection failed.
  bool hasRead() const { return isReady(readingOver_.future); }
  // What was read; once hasRead().
  const QByteArray& received() const { return received_; }

 private:
  template <typename T>
  struct Gate {
    std::promise<T> promise;
    std::shared_future<T> future = promise.get_future().share();
    std::atomic<bool> opened{false};
  };
  template <typename T>
  static bool isReady(const std::shared_future<T>& future) {
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  static void open(Gate<void>& gate) {
    if (!gate.opened.exchange(true)) gate.promise.set_value();
  }
  // Waits until gate opens; false when the client is to close instead.
  bool passes(const Gate<void>& gate) const {
    gate.future.wait();
    return !closing_;
  }

  void run(quint16 serverPort, const QByteArray& message, qsizetype replyBytes) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    bool connected = false;
    const int fd = connectLoopback(serverPort, connected);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    connected = connected && SSL_connect(ssl) == 1;
    port_.promise.set_value(connected ? testsupport::ownPort(fd) : 0);
    if (connected && passes(send_) &&
        SSL_write(ssl, message.constData(), int(message.size())) == message.size() &&
        passes(read_)) {
      char buffer[16384];
      int n;
      while (received_.size() < replyBytes && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
        received_.append(buffer, n);
    }
    readingOver_.promise.set_value();
    close_.future.wait();
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
  }

  Gate<quint16> port_;
  Gate<void> send_, read_, readingOver_, close_;
  std::atomic<bool> closing_{false};
  QByteArray received_;
  std::future<void> thread_;
};

TEST(TlsSocket, EchoesOverOneSharedContextAndReleasesClosedConnections) {
  EchoServer server;
  ASSERT_NE(server.port(), 0);
  std::vector<std::unique_ptr<QSslSocket>> clients;
  std::vector<QSsl::SslProtocol> protocols;
  for (int i = 0; i < 3; ++i) {
    auto client = std::make_unique<QSslSocket>();
    client->setPeerVerifyMode(QSslSocket::VerifyNone);
    client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    QSslSocket* raw = client.get();
    QObject::connect(raw, &QSslSocket::encrypted, raw, [raw, i, &protocols] {
      protocols.push_back(raw->sessionProtocol());
      raw->write("hello " + QByteArray::number(i));
    });
    clients.push_back(std::move(client));
  }
  for (int i = 0; i < 3; ++i) {
    QSslSocket& client = *clients[i];
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.readAll(), "echo:hello " + QByteArray::number(i));
  }
  EXPECT_EQ(protocols, std::vector<QSsl::SslProtocol>(3, QSsl::TlsV1_3));
  ASSERT_EQ(server.contexts.size(), 3u);
  EXPECT_NE(server.contexts[0], nullptr);
  EXPECT_EQ(server.contexts[0], server.contexts[1]);
  EXPECT_EQ(server.contexts[1], server.contexts[2]);
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.activeConnections().isEmpty(); }));
}

// What an event writes goes out at its end, flushed or not, and so does what the socket writes
// when its send completes (the next reply), each send reported in turn: the client reads every
// reply and the close that follows them, long before its reads time out (5 s).
TEST(TlsSocket, WhatAnEventWritesGoesOutAtItsEnd) {
  const struct {
    const char* name;
    bool flushes;
    QByteArray afterEcho;
    QByteArray expected;
  } cases[] = {
      {"flushed", true, "", "echo:ping"},
      {"not flushed", false, "", "echo:ping"},
      {"then the next reply once the echo is sent", true, "and the next", "echo:pingand the next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoServer server;
    server.flushes = c.flushes;
    server.afterEcho = c.afterEcho;
    EXPECT_EQ(connectServing(server.port()).reply, c.expected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return server.activeConnections().isEmpty(); }));
  }
}

TEST(TlsSocket, OffersOnlyTls12And13WithForwardSecretAeadCiphers) {
  EchoServer server;
  struct Case {
    const char* name;
    int maxVersion;
    const char* ciphers;
    bool accepted;
  } cases[] = {
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
      {"TLS 1.2 AES-GCM", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"TLS 1.2 ChaCha20", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"TLS 1.2 CBC", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA", false},
      {"TLS 1.1", TLS1_1_VERSION, "ALL:@SECLEVEL=0", false},
      {"TLS 1.0", TLS1_VERSION, "ALL:@SECLEVEL=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientResult result = connectServing(server.port(), {c.maxVersion, c.ciphers, nullptr});
    EXPECT_EQ(result.handshake, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(result.reply, "echo:ping");
    }
    if (result.session) SSL_SESSION_free(result.session);
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.activeConnections().isEmpty(); }));
}

TEST(TlsSocket, RefusesRenegotiation) {
  EchoServer server;
  ClientOptions options;
  options.maxVersion = TLS1_2_VERSION;
  options.renegotiate = true;
  ClientResult result = connectServing(server.port(), options);
  EXPECT_TRUE(result.handshake);
  EXPECT_FALSE(result.renegotiated);
  if (result.session) SSL_SESSION_free(result.session);
}

TEST(TlsSocket, ResumesSessionsAcrossConnections) {
  EchoServer server;
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    ClientResult first = connectServing(server.port(), {version, nullptr, nullptr});
    ASSERT_TRUE(first.handshake);
    ASSERT_NE(first.session, nullptr);
    EXPECT_FALSE(first.reused);
    ClientResult second = connectServing(server.port(), {version, nullptr, first.session});
    EXPECT_TRUE(second.reused);
    EXPECT_EQ(second.reply, "echo:ping");
    SSL_SESSION_free(first.session);
    if (second.session) SSL_SESSION_free(second.session);
  }
}

TEST(TlsSocket, HandshakesWhileTheClientsFlightsArriveAByteAtATime) {
  EchoServer server;
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    ClientOptions options;
    options.maxVersion = version;
    options.trickle = true;
    ClientResult first = connectServing(server.port(), options);
    EXPECT_TRUE(first.handshake);
    EXPECT_EQ(first.reply, "echo:ping");
    options.resume = first.session;
    ClientResult second = connectServing(server.port(), options);
    EXPECT_TRUE(second.reused);
    EXPECT_EQ(second.reply, "echo:ping");
    if (first.session) SSL_SESSION_free(first.session);
    if (second.session) SSL_SESSION_free(second.session);
  }
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.activeConnections().isEmpty(); }));
}

TEST(TlsServerContext, LoadsOnceAndReloadsOnlyWhenTheFileChanges) {
  QTemporaryDir folder;
  const QString copy = folder.filePath(QStringLiteral("server.crt"));
  ASSERT_TRUE(QFile::copy(certificatePath(), copy));
  const QString phrase = framework::ServerConfig::current().certificatePassPhrase;

  auto first = TlsServerContext::obtain(copy, phrase);
  ASSERT_NE(first, nullptr) << TlsServerContext::lastError().toStdString();
  EXPECT_EQ(TlsServerContext::obtain(copy, phrase), first);

  // Rewritten (new inode and time): loaded afresh once the file is looked at again.
  QFile::remove(copy);
  ASSERT_TRUE(QFile::copy(certificatePath(), copy));
  std::shared_ptr<TlsServerContext> second;
  EXPECT_TRUE(testsupport::waitUntil([&] {
    second = TlsServerContext::obtain(copy, phrase);
    return second != first;
  }));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TlsServerContext::obtain(copy, phrase), second);

  EXPECT_EQ(TlsServerContext::obtain(copy, phrase + QStringLiteral("x")), nullptr);
  EXPECT_FALSE(TlsServerContext::lastError().isEmpty());
  EXPECT_EQ(TlsServerContext::obtain(folder.filePath(QStringLiteral("none.crt")), phrase), nullptr);
}

// A connection whose peer has reset it cannot send its close alert: disconnectAfterDrain()
// finds it closed by the failed send, and starts no linger on it.
TEST(TlsSocket, DisconnectAfterDrainEndsAtOnceWhenTheCloseAlertCannotBeSent) {
  EchoServer server;
  server.staysAfterReply = true;
  std::promise<void> replyRead, mayReset, reset;
  std::shared_future<void> resetAllowed = mayReset.get_future().share();
  auto client = std::async(std::launch::async, [&, port = server.port()] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    bool connected = false;
    const int fd = connectLoopback(port, connected);
    SSL* ssl = nullptr;
    QByteArray reply;
    if (connected) {
      ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_connect(ssl) == 1 && SSL_write(ssl, "ping", 4) == 4) {
        char buffer[64];
        int n;
        while (reply.size() < 9 && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
          reply.append(buffer, n);
      }
    }
    replyRead.set_value();
    resetAllowed.wait_for(std::chrono::seconds(10));
    // Closed with a reset, not an end of stream.
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    if (ssl) SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    reset.set_value();
    return reply;
  });
  std::future<void> hasRead = replyRead.get_future();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return hasRead.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_EQ(server.activeConnections().size(), 1);
  framework::TlsSocket* socket = server.activeConnections().first();
  // The event loop is held from here on: the server learns of the reset only by sending.
  mayReset.set_value();
  reset.get_future().wait_for(std::chrono::seconds(10));
  EXPECT_EQ(client.get(), "echo:ping");
  ASSERT_TRUE(socket->isConnected());

  socket->disconnectAfterDrain(2000);
  EXPECT_FALSE(socket->isLingering());
  EXPECT_FALSE(socket->isOpen());
  EXPECT_EQ(server.lastSocketError, int(QAbstractSocket::RemoteHostClosedError));
  EXPECT_TRUE(server.activeConnections().isEmpty());
}

// Serves the event loop for ms milliseconds.
void serveFor(int ms) {
  testsupport::waitUntil([] { return false; }, ms);
}

// A connection that waits for nothing costs the thread no wake-ups once output that had to wait
// for room in the kernel has gone: the poller stops reporting room to write, whether the
// connection stays open and idle (its client has read all of it) or lingers after its close
// alert found the kernel's buffer full (its client reads nothing and keeps its side open, where
// a connection whose sending side is shut is always writable). Room reported would wake the
// thread on every pass of the event loop, tens of thousands of times a second, for as long as
// such a connection stays.
TEST(TlsSocket, AConnectionThatWaitsForNothingIsNotReportedOnEveryPass) {
  // The reply written once the echo is sent: far more than both ends' buffers hold.
  const QByteArray held(1 << 20, 'h');
  const QByteArray expected = "echo:ping" + held;
  constexpr int kSendBuffer = 64 * 1024;
  constexpr int kLingerMs = 2000;
  // Watched for this long: none of the connection's readiness is reported meanwhile, bar a
  // report of the last room made before the watch began.
  constexpr int kWatchMs = 300;
  constexpr quint64 kRoundsAtMost = 10;
  const struct {
    const char* name;
    bool lingers;
  } cases[] = {
      {"idle once its client has read what was held up", false},
      {"lingering after its close alert found the buffer full", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoServer server;
    server.staysAfterReply = true;
    server.afterEcho = held;
    server.boundSendBuffer(kSendBuffer);
    HeldClient client(server.port(), "ping", expected.size());
    client.allowSending();
    // The kernel has no room for the rest of the reply: the server waits to write.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return server.activeConnections().size() == 1 &&
             server.activeConnections().first()->unsentBytes() > 0;
    }));
    QPointer<framework::TlsSocket> socket = server.activeConnections().first();
    if (c.lingers) {
      socket->disconnectAfterDrain(kLingerMs);
      ASSERT_TRUE(socket->isLingering());
    } else {
      client.allowReading();
      ASSERT_TRUE(testsupport::waitUntil([&] { return client.hasRead(); }));
      ASSERT_EQ(client.received(), expected);
      ASSERT_TRUE(socket->isConnected());
    }
    const quint64 roundsBefore = framework::SocketEventPoller::instance().rounds();
    serveFor(kWatchMs);
    EXPECT_LE(framework::SocketEventPoller::instance().rounds() - roundsBefore, kRoundsAtMost);
    EXPECT_TRUE(socket && (c.lingers ? socket->isLingering() : socket->isConnected()))
        << "the connection did not stay while it was watched";
  }
}

// The last records of a reply leave at the end of its event when the connection stays open
// after it. The push that completes a send lets the kernel hold its last part back, to leave
// with the close alert that usually follows at once; when none follows, that part must be sent
// then, not some 200 ms later when the kernel stops waiting for more. Seen on the server's end of
// the connection as soon as the send has been reported: nothing written is left unsent.
TEST(TlsSocket, AReplyOnAConnectionThatStaysLeavesAtTheEndOfItsEvent) {
  const struct {
    const char* name;
    bool flushes;
    QByteArray afterEcho;
    QByteArray expected;
    int sends;
  } cases[] = {
      {"flushed", true, "", "echo:ping", 1},
      {"not flushed", false, "", "echo:ping", 1},
      {"then the next reply once the echo is sent", true, "and the next", "echo:pingand the next",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoServer server;
    server.staysAfterReply = true;
    server.flushes = c.flushes;
    server.afterEcho = c.afterEcho;
    HeldClient client(server.port(), "ping", c.expected.size());
    const int served = testsupport::socketConnectedTo(client.port());
    ASSERT_GE(served, 0);
    client.allowReading();
    client.allowSending();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.sendsCompleted == c.sends; }));
    int unsent = -1;
    ASSERT_EQ(::ioctl(served, SIOCOUTQNSD, &unsent), 0);
    EXPECT_EQ(unsent, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.hasRead(); }));
    EXPECT_EQ(client.received(), c.expected);
  }
}

// Whether an epoll set of this process watches the open socket behind descriptor, whatever
// descriptor it was added with: /proc lists each watched descriptor of a set with its inode.
bool isInAPollSet(int descriptor) {
  struct stat socketStatus {};
  if (::fstat(descriptor, &socketStatus) != 0) return false;
  char inode[32];
  std::snprintf(inode, sizeof inode, "ino:%lx ", static_cast<unsigned long>(socketStatus.st_ino));
  bool watched = false;
  DIR* folder = ::opendir("/proc/self/fd");
  while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
        std::string(target) != "anon_inode:[eventpoll]")
      continue;
    QFile info(QStringLiteral("/proc/self/fdinfo/") + QString::fromLatin1(entry->d_name));
    if (info.open(QIODevice::ReadOnly) && info.readAll().contains(inode)) watched = true;
  }
  if (folder) ::closedir(folder);
  return watched;
}

// A socket leaves the poll set before its descriptor is closed. Another copy of the descriptor
// (a child started by the program holds one of each between fork and exec) would otherwise keep
// the registration alive after close(), and readiness would be reported for a socket that is
// gone: here the copy is held while the connection closes and is released, and then its peer
// sends.
TEST(TlsSocket, ASocketLeavesThePollSetBeforeItsDescriptorIsClosed) {
  EchoServer server;
  server.staysAfterReply = true;
  std::promise<quint16> clientPort;
  std::promise<void> maySendLate, sentLate, mayClose;
  std::shared_future<void> sendLate = maySendLate.get_future().share();
  std::shared_future<void> close = mayClose.get_future().share();
  auto client = std::async(std::launch::async, [&, port = server.port()] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    bool connected = false;
    const int fd = connectLoopback(port, connected);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    QByteArray reply;
    if (connected && SSL_connect(ssl) == 1 && SSL_write(ssl, "ping", 4) == 4) {
      char buffer[64];
      int n;
      while (reply.size() < 9 && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
        reply.append(buffer, n);
    }
    clientPort.set_value(testsupport::ownPort(fd));
    sendLate.wait_for(std::chrono::seconds(10));
    SSL_write(ssl, "late", 4);
    sentLate.set_value();
    close.wait_for(std::chrono::seconds(10));
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return reply;
  });
  std::future<quint16> ported = clientPort.get_future();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return ported.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  const int served = testsupport::socketConnectedTo(ported.get());
  ASSERT_GE(served, 0);
  const int copy = ::dup(served);
  EXPECT_TRUE(isInAPollSet(copy));
  ASSERT_EQ(server.activeConnections().size(), 1);
  QPointer<framework::TlsSocket> socket = server.activeConnections().first();

  socket->disconnect();
  EXPECT_FALSE(isInAPollSet(copy));
  ASSERT_TRUE(testsupport::waitUntil([&] { return socket.isNull(); }));
  // The copy keeps the connection open: the late bytes make it readable, and a whole exchange
  // on another connection lets the poller report whatever it would.
  maySendLate.set_value();
  sentLate.get_future().wait_for(std::chrono::seconds(10));
  server.staysAfterReply = false;
  EXPECT_EQ(connectServing(server.port()).reply, "echo:ping");

  // The listening socket alike.
  const int listening = testsupport::listeningSocket(server.port());
  ASSERT_GE(listening, 0);
  const int listeningCopy = ::dup(listening);
  EXPECT_TRUE(isInAPollSet(listeningCopy));
  server.stopListening();
  EXPECT_FALSE(isInAPollSet(listeningCopy));

  ::close(listeningCopy);
  ::close(copy);
  mayClose.set_value();
  EXPECT_EQ(client.get(), "echo:ping");
}

TEST(TlsSocket, ClosesTheConnectionWhenTheKeyCannotBeOpened) {
  EchoServer server;
  server.password = QStringLiteral("not the pass phrase");
  ClientResult result = connectServing(server.port());
  EXPECT_FALSE(result.handshake);
  EXPECT_EQ(server.lastSocketError, int(QAbstractSocket::SslInternalError));
  EXPECT_TRUE(testsupport::waitUntil([&] { return server.activeConnections().isEmpty(); }));
}

}  // namespace
