#include "platform/framework/net/TlsSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QSocketNotifier>
#include <climits>

#include "platform/framework/net/TcpServerSocket.h"
#include "platform/framework/net/TlsServerContext.h"

namespace framework {
namespace {

constexpr int kReadChunk = 16384;

}  // namespace

TlsSocket::TlsSocket(QObject* parent) : QObject(parent) {}

TlsSocket::~TlsSocket() {
  server_ = nullptr;
  closeNow();
  if (ssl_) SSL_free(ssl_);
}

void TlsSocket::startServer(qintptr descriptor) {
  descriptor_ = descriptor;
  const int fd = static_cast<int>(descriptor);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  context_ = TlsServerContext::obtain(certificateFile_.nativePath(), passPhrase_);
  if (context_) ssl_ = SSL_new(context_->handle());
  if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
    ERR_clear_error();
    state_ = State::Handshaking;  // so that fail() closes the descriptor
    fail(QAbstractSocket::SslInternalError);
    return;
  }
  SSL_set_accept_state(ssl_);
  state_ = State::Handshaking;
  readNotifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(readNotifier_, &QSocketNotifier::activated, this, [this] { onReadable(); });
  // The client's hello is usually there already; answering now saves a loop turn.
  onReadable();
}

QByteArray TlsSocket::read(qint64 count) {
  if (count >= input_.size()) return readAll();
  QByteArray out = input_.left(count);
  input_.remove(0, count);
  return out;
}

QByteArray TlsSocket::readAll() {
  QByteArray out;
  out.swap(input_);
  return out;
}

void TlsSocket::write(const QByteArray& bytes) {
  if (!isOpen()) return;
  output_.append(bytes);
}

void TlsSocket::flush() {
  if (state_ == State::Connected) writeToTls();
}

void TlsSocket::disconnect() {
  if (!isOpen()) return;
  if (state_ == State::Connected) {
    // Sends close_notify without waiting for the peer's.
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  closeNow();
}

void TlsSocket::poll() {
  if (!isOpen()) return;
  onReadable();
  if (state_ == State::Connected && bytesToWrite() > 0) writeToTls();
}

void TlsSocket::onReadable() {
  if (state_ == State::Handshaking && !continueHandshake()) return;
  if (state_ == State::Connected) readFromTls();
}

void TlsSocket::onWritable() {
  if (state_ == State::Handshaking) {
    onReadable();
    return;
  }
  if (state_ != State::Connected) return;
  if (readWantsWrite_) {
    readWantsWrite_ = false;
    readFromTls();
    if (state_ != State::Connected) return;
  }
  writeToTls();
}

// Returns true once the handshake is done and the connection still stands.
bool TlsSocket::continueHandshake() {
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    setWriteInterest(false);
    state_ = State::Connected;
    connectedEvent();
    return state_ == State::Connected;
  }
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      setWriteInterest(false);
      return false;
    case SSL_ERROR_WANT_WRITE:
      setWriteInterest(true);
      return false;
    default:
      ERR_clear_error();
      fail(QAbstractSocket::SslHandshakeFailedError);
      return false;
  }
}

void TlsSocket::readFromTls() {
  const qsizetype before = input_.size();
  int failure = 0;
  char chunk[kReadChunk];
  for (;;) {
    const int n = SSL_read(ssl_, chunk, kReadChunk);
    if (n > 0) {
      input_.append(chunk, n);
      continue;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ) break;
    if (error == SSL_ERROR_WANT_WRITE) {
      readWantsWrite_ = true;
      setWriteInterest(true);
      break;
    }
    ERR_clear_error();
    // A close alert, or the TCP stream ending without one: the peer is gone either way.
    peerClosed_ = true;
    failure =
        (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL)
            ? QAbstractSocket::RemoteHostClosedError
            : QAbstractSocket::UnknownSocketError;
    break;
  }
  if (input_.size() > before) {
    dataAvailableEvent();
    if (state_ != State::Connected) return;
  }
  // Output still queued for a peer that closed its side is sent before the socket closes.
  if (failure && bytesToWrite() == 0) fail(failure);
}

void TlsSocket::writeToTls() {
  while (outputSent_ < output_.size()) {
    const qsizetype left = output_.size() - outputSent_;
    const int n = SSL_write(ssl_, output_.constData() + outputSent_,
                            static_cast<int>(qMin<qsizetype>(left, INT_MAX)));
    if (n > 0) {
      outputSent_ += n;
      continue;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_WRITE) {
      setWriteInterest(true);
      return;
    }
    if (error == SSL_ERROR_WANT_READ) return;
    ERR_clear_error();
    fail(QAbstractSocket::RemoteHostClosedError);
    return;
  }
  output_.clear();
  outputSent_ = 0;
  if (!readWantsWrite_) setWriteInterest(false);
  if (peerClosed_) {
    fail(QAbstractSocket::RemoteHostClosedError);
    return;
  }
  scheduleSendComplete();
}

void TlsSocket::setWriteInterest(bool on) {
  if (!writeNotifier_) {
    if (!on) return;
    writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { onWritable(); });
    return;
  }
  if (writeNotifier_->isEnabled() != on) writeNotifier_->setEnabled(on);
}

void TlsSocket::scheduleSendComplete() {
  if (sendCompletePending_) return;
  sendCompletePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        sendCompletePending_ = false;
        if (state_ == State::Connected && bytesToWrite() == 0) sendCompleteEvent(false);
      },
      Qt::QueuedConnection);
}

void TlsSocket::fail(int code) {
  closeNow();
  errorEvent(code);
}

void TlsSocket::closeNow() {
  if (!isOpen()) return;
  state_ = State::Closed;
  // Notifiers go quiet before the descriptor number can be reused by another connection.
  if (readNotifier_) readNotifier_->setEnabled(false);
  if (writeNotifier_) writeNotifier_->setEnabled(false);
  ::close(static_cast<int>(descriptor_));
  descriptor_ = -1;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  output_.clear();
  outputSent_ = 0;
  if (server_) server_->socketClosed(this);
}

}  // namespace framework
