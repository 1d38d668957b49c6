#include "platform/framework/net/TlsSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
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
  }
  eventDeferred_ = false;
  inEvent_ = false;
  if (interestPaused_) {
    interestPaused_ = false;
    updateInterest();
  }
  if (descriptor_ < 0 || state_ == State::Draining || !pushWire()) return;
  if (peerClosed_ && bytesToWrite() == 0) {
    fail(QAbstractSocket::RemoteHostClosedError);
    return;
  }
  if (sendCompletePending_ && state_ == State::Connected && bytesToWrite() == 0) {
    sendCompletePending_ = false;
    sendCompleteEvent(false);
  }
}

void TlsSocket::startServer(qintptr descriptor) {
  descriptor_ = descriptor;
  const int fd = static_cast<int>(descriptor);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
    peerAddress_.setAddress(reinterpret_cast<const sockaddr*>(&peer));
    bool isIPv4 = false;
    const quint32 v4 = peerAddress_.toIPv4Address(&isIPv4);  // unwraps ::ffff:a.b.c.d
    if (isIPv4) peerAddress_ = QHostAddress(v4);
  }

  context_ = TlsServerContext::obtain(certificateFile_.nativePath(), passPhrase_);
  if (context_) ssl_ = SSL_new(context_->handle());
  if (ssl_) wireBio_ = BIO_new(BIO_s_mem());
  if (!ssl_ || !wireBio_ || SSL_set_rfd(ssl_, fd) != 1 ||
      !SocketEventPoller::instance().add(fd, this, EPOLLIN)) {
    if (wireBio_) BIO_free(wireBio_);
    wireBio_ = nullptr;
    ERR_clear_error();
    fail(QAbstractSocket::SslInternalError);
    return;
  }
  SSL_set0_wbio(ssl_, wireBio_);  // owned by ssl_ from here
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

qint64 TlsSocket::unsentBytes() const {
  const qint64 records = wireBio_ ? qint64(BIO_ctrl_pending(wireBio_)) : 0;
  return bytesToWrite() + records;
}

void TlsSocket::setReadingPaused(bool paused) {
  if (readingPaused_ == paused) return;
  readingPaused_ = paused;
  if (!interestPaused_) updateInterest();
}

void TlsSocket::disconnect() {
  if (descriptor_ < 0) return;
  if (state_ == State::Connected) {
    // The close alert goes out with whatever is still waiting; the peer's is not awaited.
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
  pushWire();
  ::shutdown(static_cast<int>(descriptor_), SHUT_WR);
  state_ = State::Draining;
  output_.clear();
  outputSent_ = 0;
  wire_.clear();
  wireSent_ = 0;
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
    if (state_ == State::Connected && output_.size() > outputSent_) writeToTls();
  });
}

void TlsSocket::socketEvent(uint32_t events) {
  runEvent([this, events] {
    // A hang-up is reported whatever the interest: with reading paused it would come back
    // on every loop turn, and the peer can take nothing more anyway.
    if (readingPaused_ && state_ == State::Connected && (events & (EPOLLHUP | EPOLLERR))) {
      fail(QAbstractSocket::RemoteHostClosedError);
      return;
    }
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
  if (state_ == State::Connected && !readingPaused_) readFromTls();
}

void TlsSocket::onWritable() {
  if (state_ != State::Handshaking && state_ != State::Connected) return;
  const qint64 before = unsentBytes();
  pushWire();
  if (state_ != State::Connected) return;
  const qint64 left = unsentBytes();
  if (left < before) sendProgressEvent(left);
}

// Returns true once the handshake is done and the connection still stands.
bool TlsSocket::continueHandshake() {
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    state_ = State::Connected;
    connectedEvent();
    return state_ == State::Connected;
  }
  if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return false;
  ERR_clear_error();
  fail(QAbstractSocket::SslHandshakeFailedError);
  return false;
}

void TlsSocket::readFromTls() {
  const qsizetype before = input_.size();
  char chunk[kReadChunk];
  for (;;) {
    const int n = SSL_read(ssl_, chunk, kReadChunk);
    if (n > 0) {
      input_.append(chunk, n);
      continue;
    }
    if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) {
      // A close alert, or the TCP stream ending without one: the peer is gone either way.
      // Replies to what it sent before still go out; then the socket closes.
      ERR_clear_error();
      peerClosed_ = true;
    }
    break;
  }
  if (input_.size() > before) {
    dataAvailableEvent();
    if (state_ != State::Connected) return;
  }
  if (peerClosed_ && bytesToWrite() == 0) fail(QAbstractSocket::RemoteHostClosedError);
}

void TlsSocket::writeToTls() {
  while (outputSent_ < output_.size()) {
    const qsizetype left = output_.size() - outputSent_;
    // The records go to the memory buffer, which always takes them.
    const int n = SSL_write(ssl_, output_.constData() + outputSent_,
                            static_cast<int>(qMin<qsizetype>(left, INT_MAX)));
    if (n <= 0) {
      ERR_clear_error();
      fail(QAbstractSocket::SslInternalError);
      return;
    }
    outputSent_ += n;
  }
  output_.clear();
  outputSent_ = 0;
  scheduleSendComplete();
}

bool TlsSocket::pushWire() {
  char* data = nullptr;
  const long made = BIO_get_mem_data(wireBio_, &data);
  if (made > 0) {
    wire_.append(data, made);
    (void)BIO_reset(wireBio_);
  }
  while (wireSent_ < wire_.size()) {
    const ssize_t n = ::send(static_cast<int>(descriptor_), wire_.constData() + wireSent_,
                             size_t(wire_.size() - wireSent_), MSG_NOSIGNAL);
    if (n > 0) {
      wireSent_ += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      setWriteInterest(true);
      return false;
    }
    fail(QAbstractSocket::RemoteHostClosedError);
    return false;
  }
  wire_.clear();
  wireSent_ = 0;
  setWriteInterest(false);
  return true;
}

void TlsSocket::setWriteInterest(bool on) {
  if (wantWrite_ == on) return;
  wantWrite_ = on;
  if (!interestPaused_) updateInterest();
}

void TlsSocket::updateInterest() {
  if (descriptor_ < 0) return;
  const bool reading = !(readingPaused_ && state_ == State::Connected);
  SocketEventPoller::instance().modify(static_cast<int>(descriptor_), this,
                                       (reading ? EPOLLIN : 0u) | (wantWrite_ ? EPOLLOUT : 0u));
}

void TlsSocket::scheduleSendComplete() {
  if (sendCompletePending_) return;
  sendCompletePending_ = true;
  if (inEvent_) return;  // pushed and reported when the running event ends
  // Flushed outside an event: push and report from the event loop.
  QMetaObject::invokeMethod(
      this, [this] { runEvent([] {}); }, Qt::QueuedConnection);
}

void TlsSocket::fail(int code) {
  closeNow();
  errorEvent(code);
}

void TlsSocket::closeNow() {
  if (descriptor_ < 0) return;
  const State was = state_;
  state_ = State::Closed;
  if (ssl_ && (was == State::Handshaking || was == State::Connected)) {
    // Last records (a close alert, a handshake alert): one try, without waiting.
    char* data = nullptr;
    const long made = BIO_get_mem_data(wireBio_, &data);
    if (made > 0) wire_.append(data, made);
    if (wireSent_ < wire_.size())
      (void)::send(static_cast<int>(descriptor_), wire_.constData() + wireSent_,
                   size_t(wire_.size() - wireSent_), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Closing the descriptor takes it out of the epoll set.
  ::close(static_cast<int>(descriptor_));
  descriptor_ = -1;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  wireBio_ = nullptr;
  output_.clear();
  outputSent_ = 0;
  wire_.clear();
  wireSent_ = 0;
  if (server_) server_->socketClosed(this);
}

}  // namespace framework
