#include "platform/framework/net/TlsSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QTimer>
#include <cerrno>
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
  SocketEventPoller::instance().forget(this);
  if (ssl_) SSL_free(ssl_);
}

template <typename Work>
void TlsSocket::runEvent(Work&& work) {
  if (inEvent_) {
    // Reached from a nested event loop inside one of this socket's events: hold further
    // readiness reports until that event has ended.
    eventDeferred_ = true;
    if (!interestPaused_ && descriptor_ >= 0) {
      interestPaused_ = true;
      SocketEventPoller::instance().modify(static_cast<int>(descriptor_), this, 0);
    }
    return;
  }
  inEvent_ = true;
  work();
  while (eventDeferred_ && descriptor_ >= 0) {
    eventDeferred_ = false;
    onReadable();
    if (state_ == State::Connected && (wantWrite_ || readWantsWrite_)) onWritable();
  }
  eventDeferred_ = false;
  inEvent_ = false;
  if (interestPaused_) {
    interestPaused_ = false;
    updateInterest();
  }
  if (sendCompletePending_) {
    sendCompletePending_ = false;
    if (state_ == State::Connected && bytesToWrite() == 0) sendCompleteEvent(false);
  }
}

void TlsSocket::startServer(qintptr descriptor) {
  descriptor_ = descriptor;
  const int fd = static_cast<int>(descriptor);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);  // an accepted socket has no other status flags
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  context_ = TlsServerContext::obtain(certificateFile_.nativePath(), passPhrase_);
  if (context_) ssl_ = SSL_new(context_->handle());
  if (!ssl_ || SSL_set_fd(ssl_, fd) != 1 || !SocketEventPoller::instance().add(fd, this, EPOLLIN)) {
    ERR_clear_error();
    fail(QAbstractSocket::SslInternalError);
    return;
  }
  SSL_set_accept_state(ssl_);
  state_ = State::Handshaking;
  // The client's hello is usually there already; answering now saves a loop turn.
  runEvent([this] { onReadable(); });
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
  if (descriptor_ < 0) return;
  if (state_ == State::Connected) {
    // Sends close_notify without waiting for the peer's.
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  closeNow();
}

void TlsSocket::disconnectAfterDrain(int lingerMs) {
  if (state_ != State::Connected) {
    disconnect();
    return;
  }
  SSL_shutdown(ssl_);
  ERR_clear_error();
  ::shutdown(static_cast<int>(descriptor_), SHUT_WR);
  state_ = State::Draining;
  output_.clear();
  outputSent_ = 0;
  input_.clear();
  setWriteInterest(false);
  QTimer::singleShot(lingerMs, this, [this] {
    if (state_ == State::Draining) closeNow();
  });
  drain();
}

void TlsSocket::drain() {
  char discard[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(descriptor_), discard, sizeof discard, 0);
    if (n > 0) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    closeNow();  // the peer has closed too
    return;
  }
}

void TlsSocket::poll() {
  if (!isOpen()) return;
  runEvent([this] {
    onReadable();
    if (state_ == State::Connected && bytesToWrite() > 0) writeToTls();
  });
}

void TlsSocket::socketEvent(uint32_t events) {
  runEvent([this, events] {
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) onReadable();
    if ((events & EPOLLOUT) && descriptor_ >= 0) onWritable();
  });
}

void TlsSocket::onReadable() {
  if (state_ == State::Draining) {
    drain();
    return;
  }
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
    failure = QAbstractSocket::RemoteHostClosedError;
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
  if (wantWrite_ == on) return;
  wantWrite_ = on;
  if (!interestPaused_) updateInterest();
}

void TlsSocket::updateInterest() {
  if (descriptor_ < 0) return;
  SocketEventPoller::instance().modify(static_cast<int>(descriptor_), this,
                                       EPOLLIN | (wantWrite_ ? EPOLLOUT : 0u));
}

void TlsSocket::scheduleSendComplete() {
  if (sendCompletePending_) return;
  sendCompletePending_ = true;
  if (inEvent_) return;  // reported when the running event ends
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!sendCompletePending_) return;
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
  if (descriptor_ < 0) return;
  state_ = State::Closed;
  // Closing the descriptor takes it out of the epoll set.
  ::close(static_cast<int>(descriptor_));
  descriptor_ = -1;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  output_.clear();
  outputSent_ = 0;
  if (server_) server_->socketClosed(this);
}

}  // namespace framework
