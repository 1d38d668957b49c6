// The process activity against a private message bus with a stand-in logind: the inhibitor is
// asked for with the right words, held while the token lives and released when it goes.
#include "platform/processinfo/NSProcessInfo.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <mutex>

namespace {

// Answers Inhibit with the write end of a pipe, as logind hands out its lock descriptor; the
// test keeps the read end and sees end-of-file once every copy of the lock is closed.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  int readEnd = -1;
  QStringList lastCall;
  std::mutex lock;

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    QDBusUnixFileDescriptor handed(fds[1]);  // duplicates; our copy closes below
    ::close(fds[1]);
    std::lock_guard<std::mutex> guard(lock);
    readEnd = fds[0];
    lastCall = {what, who, why, mode};
    return handed;
  }
};

// A dbus-daemon of our own; skipped where the daemon is not installed.
class PrivateBus {
 public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(process_.readLine().trimmed());
  }
  ~PrivateBus() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  QString address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

// End of file within `waitMs`: the bus may drop its own copies of the lock a moment after the
// reply has arrived.
bool atEndOfFile(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  char c;
  return ::read(fd, &c, 1) == 0;
}

class ProcessActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not available";
    client_ = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("client"));
    ASSERT_TRUE(client_.isConnected());
  }
  void TearDown() override {
    if (logindThread_.isRunning()) {
      QMetaObject::invokeMethod(
          logind_, [this] {
            QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
            delete logind_;
          },
          Qt::BlockingQueuedConnection);
      logindThread_.quit();
      logindThread_.wait();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }

  // The stand-in serves from a thread of its own, so the blocking call of the code under test
  // is answered while the test thread waits.
  void startLogind() {
    logindThread_.start();
    logind_ = new FakeLogind;
    logind_->moveToThread(&logindThread_);
    bool registered = false;
    QMetaObject::invokeMethod(
        logind_, [&] {
          QDBusConnection bus = QDBusConnection::connectToBus(bus_.address(),
                                                              QStringLiteral("logind"));
          registered = bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                       bus.registerObject(QStringLiteral("/org/freedesktop/login1"), logind_,
                                          QDBusConnection::ExportAllSlots);
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);
  }

  PrivateBus bus_;
  QDBusConnection client_{QString()};
  QThread logindThread_;
  FakeLogind* logind_ = nullptr;
};

TEST_F(ProcessActivityTest, HoldsASleepAndIdleBlockUntilTheTokenGoes) {
  startLogind();
  auto token = processinfo::NSProcessInfo(client_).beginActivityWithOptions(
      16777215, QStringLiteral("Allowing my app to process in the background!"));
  ASSERT_NE(token, nullptr);
  int readEnd;
  {
    std::lock_guard<std::mutex> guard(logind_->lock);
    EXPECT_EQ(logind_->lastCall,
              QStringList({"sleep:idle", "KDServer",
                           "Allowing my app to process in the background!", "block"}));
    readEnd = logind_->readEnd;
  }
  EXPECT_FALSE(atEndOfFile(readEnd, 0)) << "the lock must be held while the token lives";
  token.reset();
  EXPECT_TRUE(atEndOfFile(readEnd, 5000)) << "destroying the token must release the lock";
  ::close(readEnd);
}

TEST_F(ProcessActivityTest, NoTokenWithoutLogindOrWithoutOptions) {
  EXPECT_EQ(processinfo::NSProcessInfo(client_).beginActivityWithOptions(16777215, "r"), nullptr);
  startLogind();
  EXPECT_EQ(processinfo::NSProcessInfo(client_).beginActivityWithOptions(0, "r"), nullptr);
}

TEST(ProcessActivity, NoTokenWithoutABus) {
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
  EXPECT_EQ(processinfo::NSProcessInfo(none).beginActivityWithOptions(16777215, "r"), nullptr);
  QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

}  // namespace

#include "NSProcessInfo_test.moc"
