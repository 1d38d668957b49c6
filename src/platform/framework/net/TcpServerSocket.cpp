#include "platform/framework/net/TcpServerSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTimer>

#include "platform/framework/MemoryReuse.h"
#include "platform/framework/net/TlsSocket.h"

namespace framework {
namespace {

// As deep as nginx's default, so bursts of new connections are not refused.
constexpr int kListenBacklog = 511;
// Connections taken per readiness report, so one burst cannot starve the open ones.
constexpr int kAcceptsPerRound = 64;
// Pause after the process ran out of descriptors or memory with no spare descriptor to shed
// a connection with, so the loop does not spin.
constexpr int kAcceptPauseMs = 100;
// A listener out of descriptors reports it no more often than this.
constexpr qint64 kResourceErrorIntervalMs = 1000;
// How often lingering connections are looked at: a linger lasts up to this much longer.
constexpr int kLingerSweepMs = 250;

}  // namespace

class TcpServerSocket::Acceptor : public QTcpServer {
 public:
  explicit Acceptor(TcpServerSocket& owner) : owner_(owner) {
    setListenBacklogSize(kListenBacklog);
  }

 protected:
  // Not reached while accepting is paused (connections are taken from the epoll set).
  void incomingConnection(qintptr descriptor) override {
    ::fcntl(static_cast<int>(descriptor), F_SETFL, O_NONBLOCK);
    owner_.accept(descriptor);
  }

 private:
  TcpServerSocket& owner_;
};

TcpServerSocket::TcpServerSocket(QObject* parent)
    : QObject(parent), acceptor_(std::make_unique<Acceptor>(*this)) {
  connect(acceptor_.get(), &QTcpServer::acceptError, this,
          [this](QAbstractSocket::SocketError error) { errorEvent(static_cast<int>(error)); });
  lingerSweep_.setInterval(kLingerSweepMs);
  connect(&lingerSweep_, &QTimer::timeout, this, &TcpServerSocket::sweepLingering);
}

TcpServerSocket::~TcpServerSocket() {
  SocketEventPoller::instance().forget(this);
  stopListening();
  // The sockets are children of this object; they must not call back while it goes.
  for (TlsSocket* socket : sockets_) socket->server_ = nullptr;
  qDeleteAll(closed_);
}

bool TcpServerSocket::listen() {
  listenError_.clear();
  if (acceptor_->isListening()) return true;
  keepFreedMemoryForReuse();
  // A number outside 0..65535 names no port: refuse it rather than let it wrap to another.
  const bool isPort = Port >= 0 && Port <= 65535;
  if (isPort && acceptor_->listen(address_, static_cast<quint16>(Port))) {
    // The listening descriptor joins the connections' epoll set: one readiness check per loop
    // turn covers new and open connections, and accept4 hands out non-blocking sockets.
    acceptor_->pauseAccepting();
    const int listening = static_cast<int>(acceptor_->socketDescriptor());
    // Accepted sockets inherit it: no system call per connection.
    const int one = 1;
    ::setsockopt(listening, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    holdSpareDescriptor();
    SocketEventPoller::instance().add(listening, this, EPOLLIN);
    return true;
  }
  const int code = isPort ? static_cast<int>(acceptor_->serverError())
                          : static_cast<int>(QAbstractSocket::UnsupportedSocketOperationError);
  listenError_ = isPort ? acceptor_->errorString()
                        : QStringLiteral("%1 is not a port number (0 to 65535)").arg(Port);
  if (listenError_.isEmpty()) listenError_ = QStringLiteral("error %1").arg(code);
  QMetaObject::invokeMethod(
      this, [this, code] { errorEvent(code); }, Qt::QueuedConnection);
  return false;
}

void TcpServerSocket::stopListening() {
  if (acceptor_->isListening())
    SocketEventPoller::instance().remove(static_cast<int>(acceptor_->socketDescriptor()));
  acceptor_->close();
  releaseSpareDescriptor();
}

bool TcpServerSocket::isListening() const { return acceptor_->isListening(); }

quint16 TcpServerSocket::listeningPort() const {
  return acceptor_->isListening() ? acceptor_->serverPort() : 0;
}

void TcpServerSocket::socketEvent(uint32_t /*events*/) {
  for (int i = 0; i < kAcceptsPerRound && acceptor_->isListening(); ++i) {
    const int listening = static_cast<int>(acceptor_->socketDescriptor());
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int descriptor = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      accept(descriptor, reinterpret_cast<const sockaddr*>(&peer));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      const bool outOfDescriptors = errno == EMFILE || errno == ENFILE;
      reportResourceError();
      const Shed shed = outOfDescriptors ? shedConnection(listening) : Shed::Failed;
      if (shed == Shed::Closed) continue;
      if (shed == Shed::NoneWaiting) return;
      SocketEventPoller::instance().modify(listening, this, 0);
      QTimer::singleShot(kAcceptPauseMs, this, [this, listening] {
        if (!acceptor_->isListening() || acceptor_->socketDescriptor() != listening) return;
        holdSpareDescriptor();  // none could be had before, perhaps
        SocketEventPoller::instance().modify(listening, this, EPOLLIN);
      });
    } else {
      errorEvent(QAbstractSocket::UnknownSocketError);
    }
    return;
  }
}

TcpServerSocket::Shed TcpServerSocket::shedConnection(int listening) {
  if (spareDescriptor_ < 0) return Shed::Failed;
  releaseSpareDescriptor();
  const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
  const int error = errno;
  if (descriptor >= 0) ::close(descriptor);
  holdSpareDescriptor();
  if (descriptor >= 0) return Shed::Closed;
  return error == EAGAIN || error == EWOULDBLOCK ? Shed::NoneWaiting : Shed::Failed;
}

void TcpServerSocket::holdSpareDescriptor() {
  if (spareDescriptor_ < 0) spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void TcpServerSocket::releaseSpareDescriptor() {
  if (spareDescriptor_ < 0) return;
  ::close(spareDescriptor_);
  spareDescriptor_ = -1;
}

void TcpServerSocket::reportResourceError() {
  if (lastResourceError_.isValid() && lastResourceError_.elapsed() < kResourceErrorIntervalMs)
    return;
  lastResourceError_.start();
  errorEvent(QAbstractSocket::SocketResourceError);
}

void TcpServerSocket::accept(qintptr descriptor, const sockaddr* peer) {
  TlsSocket* socket = addSocket();
  if (!socket) {
    ::close(static_cast<int>(descriptor));
    return;
  }
  socket->setParent(this);
  socket->server_ = this;
  sockets_.append(socket);
  if (peer)
    socket->startAccepted(descriptor, peer);
  else
    socket->startServer(descriptor);
}

void TcpServerSocket::socketClosed(TlsSocket* socket) {
  socket->server_ = nullptr;
  sockets_.removeOne(socket);
  // Released from the event loop, in batches: the socket may still be on the stack of its
  // own event.
  closed_.append(socket);
  if (reapScheduled_) return;
  reapScheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { reapClosedSockets(); }, Qt::QueuedConnection);
}

void TcpServerSocket::lingerStarted() {
  if (!lingerSweep_.isActive()) lingerSweep_.start();
}

void TcpServerSocket::sweepLingering() {
  bool lingering = false;
  // A copy: closing takes the socket out of the live list.
  const QList<TlsSocket*> sockets = sockets_;
  for (TlsSocket* socket : sockets) {
    if (socket->state_ != TlsSocket::State::Draining) continue;
    if (socket->lingerEnd_.hasExpired())
      socket->closeNow();
    else
      lingering = true;
  }
  if (!lingering) lingerSweep_.stop();
}

void TcpServerSocket::reapClosedSockets() {
  reapScheduled_ = false;
  QList<TlsSocket*> busy;
  for (TlsSocket* socket : std::as_const(closed_)) {
    // Still inside one of its events (a nested event loop runs this): next round.
    if (socket->turns_.isInEvent())
      busy.append(socket);
    else
      delete socket;
  }
  closed_ = busy;
  if (!closed_.isEmpty()) {
    reapScheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { reapClosedSockets(); }, Qt::QueuedConnection);
  }
}

}  // namespace framework
