// The listener's once-a-second poll gives freed memory back to the system: all of it once the
// server has gone idle after being busy, and a surplus of it while the server is busy too. A
// burst's freed memory is made in this process (the server's) with FreedHeap, beside real
// connections that make the server busy.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSslSocket>
#include <memory>

#include "http/MyHTTPServerRequestContext.h"
#include "http/MyHTTPServerRequestHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/MemoryReuse.h"
#include "platform/framework/net/TlsSocket.h"
#include "support/FreedHeap.h"
#include "support/TestEnvironment.h"

namespace {

constexpr qint64 kMB = 1 << 20;
// Less than the surplus a busy server gives back, more than an idle one keeps.
constexpr int kSmallBurstMB = 40;
constexpr int kLargeBurstMB = 160;
static_assert(kSmallBurstMB * kMB < qint64(framework::kSurplusFreeMemory) &&
              kSmallBurstMB * kMB > 2 * framework::kHeapTopKept);

class PageHandler : public MyHTTPServerRequestHandler {
 public:
  void HandleRequest(MyHTTPServerRequestContext& context) override {
    context.Print(QStringLiteral("page"));
    context.StatusCode = 200;
  }
};

class FreedMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
    listener_.setListenAddress(QHostAddress::LocalHost);
    listener_.Port = 0;
    listener_.AddURL(QStringLiteral("/page"), std::make_shared<PageHandler>());
    listener_.Listen();
    ASSERT_TRUE(listener_.isListening());
    // The polls have seen the run so far, and the heap's free memory has been given back.
    settle();
  }

  void settle() {
    listener_.Poll();
    listener_.Poll();
    framework::giveBackFreedMemory();
  }

  std::unique_ptr<QSslSocket> connectClient() {
    auto client = std::make_unique<QSslSocket>();
    client->setPeerVerifyMode(QSslSocket::VerifyNone);
    client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener_.listeningPort());
    EXPECT_TRUE(testsupport::waitUntil([&] { return client->isEncrypted(); }));
    return client;
  }

  // Sends bytes, then waits for the reply to them, or (when none comes) until the server holds
  // them.
  void send(QSslSocket& client, const QByteArray& bytes, bool isAnswered) {
    client.write(bytes);
    EXPECT_TRUE(testsupport::waitUntil([&] {
      const auto& sockets = listener_.activeConnections();
      return isAnswered ? client.bytesAvailable() > 0
                        : !sockets.isEmpty() && sockets.first()->bytesAvailable() > 0;
    }));
  }

  void waitUntilNoConnection() {
    EXPECT_TRUE(testsupport::waitUntil([&] { return listener_.SocketCount() == 0; }));
  }

  MyHTTPServerSocket listener_;
};

// A burst that ends between two polls still made the server busy: the next two polls find it
// busy, then idle, and give its memory back; whether its connection was new or open before,
// its request answered or its connection closed unanswered.
TEST_F(FreedMemory, ABurstBetweenTwoPollsIsGivenBackOnceIdle) {
  const QByteArray whole = "GET /page HTTP/1.1\r\nHost: a\r\n\r\n";
  const struct {
    const char* name;
    bool isOpenBefore;
    QByteArray sent;
    bool isAnswered;
  } cases[] = {
      {"a new connection answered", false, whole, true},
      {"a new connection closed unanswered", false, "GET /page HTTP/1.1\r\nHo", false},
      {"a connection open before, answered", true, whole, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QSslSocket> client = c.isOpenBefore ? connectClient() : nullptr;
    settle();
    const qint64 before = testsupport::residentBytes();
    if (!client) client = connectClient();
    send(*client, c.sent, c.isAnswered);
    client->abort();
    waitUntilNoConnection();
    testsupport::FreedHeap freed(kSmallBurstMB, 1 << 20);
    const qint64 afterBurst = testsupport::residentBytes();
    ASSERT_GT(afterBurst, before + (kSmallBurstMB - 8) * kMB);

    listener_.Poll();
    listener_.Poll();
    EXPECT_LT(testsupport::residentBytes(), afterBurst - (kSmallBurstMB - 16) * kMB);
  }
}

// While a request is in flight the server reuses what it freed, unless a burst left far more
// free than that: a surplus goes back at the next poll. All of it goes once the server is idle.
TEST_F(FreedMemory, WhileBusyOnlyASurplusIsGivenBack) {
  const struct {
    const char* name;
    int burstMB;
    bool givenBackWhileBusy;
  } cases[] = {
      {"a small burst", kSmallBurstMB, false},
      {"a large burst", kLargeBurstMB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settle();
    const qint64 before = testsupport::residentBytes();
    testsupport::FreedHeap freed(c.burstMB, 1 << 20);
    const qint64 afterBurst = testsupport::residentBytes();
    ASSERT_GT(afterBurst, before + (c.burstMB - 8) * kMB);

    std::unique_ptr<QSslSocket> client = connectClient();
    send(*client, "GET /page HTTP/1.1\r\nHo", false);
    for (int second = 0; second < 3; ++second) listener_.Poll();
    if (c.givenBackWhileBusy)
      EXPECT_LT(testsupport::residentBytes(), before + 32 * kMB);
    else
      EXPECT_GT(testsupport::residentBytes(), afterBurst - 8 * kMB);

    client->abort();
    waitUntilNoConnection();
    listener_.Poll();
    EXPECT_LT(testsupport::residentBytes(), before + 24 * kMB);
  }
}

}  // namespace
