// A listening TCP socket whose connections are served by TLS sockets that the program makes:
// for every accepted connection it asks addSocket() for a socket and hands it the descriptor.
// It keeps its connection sockets until they close, then releases them.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "platform/framework/net/SocketEventPoller.h"

struct sockaddr;

namespace framework {

class TlsSocket;

class TcpServerSocket : public QObject, private SocketEventPoller::Client {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TcpServerSocket)

 public:
  explicit TcpServerSocket(QObject* parent = nullptr);
  ~TcpServerSocket() override;

  // The port listen() uses; 0 lets the system choose (see listeningPort()).
  qint32 Port = 0;

  // The interface to listen on; every interface unless set.
  void setListenAddress(const QHostAddress& address) { address_ = address; }

  // Starts listening on Port; true when it listens (or already did). A failure is known at
  // once: false, with the reason in listenErrorString(); it also arrives as errorEvent() from
  // the event loop, as every failure of the listening socket does.
  bool listen();
  // Why the last listen() failed, in words; empty after one that succeeded.
  QString listenErrorString() const { return listenError_; }
  void stopListening();
  bool isListening() const;
  // The port actually bound while listening, 0 otherwise.
  quint16 listeningPort() const;

  // The connection sockets handed a connection that has not closed yet, oldest first.
  const QList<TlsSocket*>& activeConnections() const { return sockets_; }

 protected:
  // Asked once per accepted connection for the socket that will serve it; the server owns
  // the returned socket from then on. Returning nullptr refuses the connection.
  virtual TlsSocket* addSocket() = 0;
  // The listening socket failed; code is a QAbstractSocket::SocketError.
  virtual void errorEvent(int code) { (void)code; }

 private:
  class Acceptor;
  friend class TlsSocket;

  void socketEvent(uint32_t events) override;
  // Serves a new connection on a non-blocking descriptor; peer, when given, is its address as
  // accept returned it (the socket then relies on TCP_NODELAY inherited from the listener).
  void accept(qintptr descriptor, const sockaddr* peer = nullptr);
  void socketClosed(TlsSocket* socket);
  void reapClosedSockets();
  // Out of descriptors: frees the spare one to take the oldest waiting connection and close it
  // at once, so the backlog neither fills nor keeps the listener awake.
  enum class Shed { Closed, NoneWaiting, Failed };
  Shed shedConnection(int listening);
  void holdSpareDescriptor();
  void releaseSpareDescriptor();
  // The listener ran out of a resource: errorEvent() at most once a second.
  void reportResourceError();
  // A connection began to linger (TlsSocket::disconnectAfterDrain): the sweep that closes the
  // lingering ones whose time is up runs while any linger. One timer for the listener, not one
  // per connection: every reply ends with a linger, and a timer each would cost more than the
  // smallest reply. A running sweep is not restarted, or steady traffic would hold it off.
  void lingerStarted();
  void sweepLingering();

  std::unique_ptr<Acceptor> acceptor_;
  QHostAddress address_{QHostAddress::Any};
  QList<TlsSocket*> sockets_;
  QList<TlsSocket*> closed_;
  bool reapScheduled_ = false;
  int spareDescriptor_ = -1;
  QElapsedTimer lastResourceError_;
  QString listenError_;
  // A timer object of its own: no other timer that fires on the listener runs the sweep.
  QTimer lingerSweep_;
};

}  // namespace framework
