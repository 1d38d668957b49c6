#include "platform/framework/net/TcpServerSocket.h"

#include <unistd.h>

#include <QTcpServer>

#include "platform/framework/net/TlsSocket.h"

namespace framework {
namespace {

// As deep as nginx's default, so bursts of new connections are not refused.
constexpr int kListenBacklog = 511;

}  // namespace

class TcpServerSocket::Acceptor : public QTcpServer {
 public:
  explicit Acceptor(TcpServerSocket& owner) : owner_(owner) {
    setListenBacklogSize(kListenBacklog);
  }

 protected:
  void incomingConnection(qintptr descriptor) override { owner_.accept(descriptor); }

 private:
  TcpServerSocket& owner_;
};

TcpServerSocket::TcpServerSocket(QObject* parent)
    : QObject(parent), acceptor_(std::make_unique<Acceptor>(*this)) {
  connect(acceptor_.get(), &QTcpServer::acceptError, this,
          [this](QAbstractSocket::SocketError error) { errorEvent(static_cast<int>(error)); });
}

TcpServerSocket::~TcpServerSocket() {
  acceptor_->close();
  // The sockets are children of this object; they must not call back while it goes.
  for (TlsSocket* socket : sockets_) socket->server_ = nullptr;
  qDeleteAll(closed_);
}

void TcpServerSocket::listen() {
  if (acceptor_->isListening()) return;
  if (acceptor_->listen(address_, static_cast<quint16>(Port))) return;
  const int code = static_cast<int>(acceptor_->serverError());
  QMetaObject::invokeMethod(
      this, [this, code] { errorEvent(code); }, Qt::QueuedConnection);
}

void TcpServerSocket::stopListening() { acceptor_->close(); }

bool TcpServerSocket::isListening() const { return acceptor_->isListening(); }

quint16 TcpServerSocket::listeningPort() const {
  return acceptor_->isListening() ? acceptor_->serverPort() : 0;
}

void TcpServerSocket::accept(qintptr descriptor) {
  TlsSocket* socket = addSocket();
  if (!socket) {
    ::close(static_cast<int>(descriptor));
    return;
  }
  socket->setParent(this);
  socket->server_ = this;
  sockets_.append(socket);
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

void TcpServerSocket::reapClosedSockets() {
  reapScheduled_ = false;
  QList<TlsSocket*> busy;
  for (TlsSocket* socket : std::as_const(closed_)) {
    // Still inside one of its events (a nested event loop runs this): next round.
    if (socket->inEvent_)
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
