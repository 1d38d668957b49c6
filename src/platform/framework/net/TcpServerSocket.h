// A listening TCP socket whose connections are served by TLS sockets that the program makes:
// for every accepted connection it asks addSocket() for a socket and hands it the descriptor.
// It keeps its connection sockets until they close, then releases them.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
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

  // Starts listening on Port. A failure arrives as errorEvent() from the event loop.
  void listen();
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

  std::unique_ptr<Acceptor> acceptor_;
  QHostAddress address_{QHostAddress::Any};
  QList<TlsSocket*> sockets_;
  QList<TlsSocket*> closed_;
  bool reapScheduled_ = false;
};

}  // namespace framework
