// The server side of one TLS connection on OpenSSL: a non-blocking SSL object over an
// accepted TCP descriptor, driven by the event loop through socket notifiers. Subclasses
// react to the connection's events (connected, data available, send complete, error).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "platform/framework/FolderItem.h"

typedef struct ssl_st SSL;
class QSocketNotifier;

namespace framework {

class TcpServerSocket;
class TlsServerContext;

class TlsSocket : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TlsSocket)

 public:
  explicit TlsSocket(QObject* parent = nullptr);
  ~TlsSocket() override;

  // The PEM file (certificate and encrypted key) and its pass phrase. They choose the shared
  // context when a connection starts (TlsServerContext::obtain).
  void setCertificateFile(const FolderItem& file) { certificateFile_ = file; }
  const FolderItem& certificateFile() const { return certificateFile_; }
  void setCertificatePassword(const QString& passPhrase) { passPhrase_ = passPhrase; }
  // The context this connection uses; null before start and when it could not be loaded.
  const std::shared_ptr<TlsServerContext>& tlsContext() const { return context_; }

  // Takes over an accepted TCP descriptor and begins the server handshake. When the context
  // cannot be had the descriptor is closed and errorEvent() is raised.
  void startServer(qintptr descriptor);

  // True from the end of the handshake until the connection closes.
  bool isConnected() const { return state_ == State::Connected; }
  // True while the descriptor is held (handshaking or connected).
  bool isOpen() const { return state_ == State::Handshaking || state_ == State::Connected; }

  // Received bytes not yet consumed.
  qint64 bytesAvailable() const { return input_.size(); }
  // All received bytes, without consuming them.
  QByteArray lookahead() const { return input_; }
  // Consumes and returns up to count bytes.
  QByteArray read(qint64 count);
  QByteArray readAll();

  // Queues bytes; flush() (or the event loop, once the kernel has room) sends them.
  void write(const QByteArray& bytes);
  void flush();
  qint64 bytesToWrite() const { return output_.size() - outputSent_; }

  // Sends the TLS close alert (one attempt) and closes the connection. Queued output that has
  // not reached the kernel is dropped. No event is raised.
  void disconnect();
  // Handles whatever the connection has pending now, as the notifiers would.
  void poll();

 protected:
  virtual void connectedEvent() {}
  virtual void dataAvailableEvent() {}
  // Everything written has been handed to the kernel. Raised from the event loop, after the
  // event that flushed has returned, once per burst of writes.
  virtual void sendCompleteEvent(bool userAborted) { (void)userAborted; }
  // The connection failed or the peer closed it; code is a QAbstractSocket::SocketError.
  // The connection is already closed when this runs.
  virtual void errorEvent(int code) { (void)code; }

 private:
  enum class State { Idle, Handshaking, Connected, Closed };
  friend class TcpServerSocket;

  void onReadable();
  void onWritable();
  bool continueHandshake();
  void readFromTls();
  void writeToTls();
  void setWriteInterest(bool on);
  void scheduleSendComplete();
  void fail(int code);
  void closeNow();

  FolderItem certificateFile_;
  QString passPhrase_;
  std::shared_ptr<TlsServerContext> context_;
  SSL* ssl_ = nullptr;
  qintptr descriptor_ = -1;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  State state_ = State::Idle;
  QByteArray input_;
  QByteArray output_;
  qsizetype outputSent_ = 0;
  bool sendCompletePending_ = false;
  bool readWantsWrite_ = false;
  bool peerClosed_ = false;
  TcpServerSocket* server_ = nullptr;
};

}  // namespace framework
