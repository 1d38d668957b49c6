#include "platform/framework/net/TlsSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include "platform/framework/net/TcpServerSocket.h"
#include "platform/framework/net/TlsServerContext.h"

namespace framework {
namespace {

constexpr int kReadChunk = 16384;
// Plaintext per TLS record: the largest record TLS allows.
constexpr qsizetype kRecordSize = 16384;
// Bytes on the wire per record at most: header, tag and padding on top of the plaintext.
constexpr size_t kRecordOverhead = 256;
// Plaintext turned into records in one go; its records are handed to the kernel together, so
// a large response takes few system calls and the buffers stay small and warm in cache.
constexpr qsizetype kBatchSize = 4 * kRecordSize;
// Records are handed to the kernel once this many bytes of them wait.
constexpr size_t kWireBatch = size_t(kRecordSize) + kRecordOverhead;
// Room for the records of a batch on top of what may still wait, taken once per connection.
constexpr size_t kWireCapacity = kWireBatch + 4 * (size_t(kRecordSize) + kRecordOverhead);

long wireBioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  // OpenSSL flushes after each flight; the records are sent by the socket itself.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// A source/sink BIO method of our own with the callbacks given (a null read or write is left
// unset); nullptr when OpenSSL cannot make it.
BIO_METHOD* newBioMethod(const char* name, int (*read)(BIO*, char*, int),
                         int (*write)(BIO*, const char*, int),
                         long (*control)(BIO*, int, long, void*)) {
  BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, name);
  if (method && ((read && BIO_meth_set_read(method, read) != 1) ||
                 (write && BIO_meth_set_write(method, write) != 1) ||
                 BIO_meth_set_ctrl(method, control) != 1)) {
    BIO_meth_free(method);
    method = nullptr;
  }
  return method;
}

// A BIO of method whose callbacks reach socket; nullptr when there is no method or no BIO.
BIO* newSocketBio(BIO_METHOD* method, void* socket) {
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, socket);
  BIO_set_init(bio, 1);
  return bio;
}

// Emptied wire buffers kept for the next connections, so each does not take (and fault in)
// its own; at most kSpareWires of them.
constexpr size_t kSpareWires = 4;
std::vector<std::vector<char>>& spareWires() {
  // Never destroyed: sockets may still close while the process ends.
  static thread_local auto* spares = new std::vector<std::vector<char>>;
  return *spares;
}

// Gathers a batch of queued bytes lying in several pieces, and slices of a file; used and
// emptied within one call.
thread_local char batchBuffer[kBatchSize];

}  // namespace

BIO* TlsSocket::newWireBio(TlsSocket* socket) {
  // Made once and kept for the process, as OpenSSL's own methods are.
  static BIO_METHOD* const method =
      newBioMethod("kdserver wire", nullptr, &TlsSocket::wireBioWrite, wireBioControl);
  return newSocketBio(method, socket);
}

int TlsSocket::wireBioWrite(BIO* bio, const char* data, int length) {
  auto* socket = static_cast<TlsSocket*>(BIO_get_data(bio));
  if (length <= 0) return 0;
  if (socket->wireSent_ == socket->wire_.size()) {
    socket->wire_.clear();  // keeps its capacity
    socket->wireSent_ = 0;
  }
  if (socket->wire_.capacity() < kWireCapacity) {
    if (!spareWires().empty() && socket->wire_.empty()) {
      socket->wire_.swap(spareWires().back());
      spareWires().pop_back();
    } else {
      socket->wire_.reserve(kWireCapacity);
    }
  }
  socket->wire_.insert(socket->wire_.end(), data, data + length);
  return length;
}

BIO* TlsSocket::newSocketReadBio(TlsSocket* socket) {
  // Made once and kept for the process, as OpenSSL's own methods are.
  static BIO_METHOD* const method = newBioMethod(
      "kdserver socket reader", &TlsSocket::socketBioRead, nullptr, &TlsSocket::socketBioControl);
  return newSocketBio(method, socket);
}

int TlsSocket::socketBioRead(BIO* bio, char* data, int length) {
  auto* socket = static_cast<TlsSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (length <= 0) return 0;
  // Only while handshaking: once connected, each turn takes input until the kernel has none
  // (or the turn's share is read), so a request that streams in is framed from as much of it as
  // has come.
  if ((socket->socketDrained_ && socket->state_ == State::Handshaking) || socket->descriptor_ < 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(socket->descriptor_), data, size_t(length), 0);
    if (n > 0) {
      socket->socketDrained_ = n < length;
      return static_cast<int>(n);
    }
    if (n == 0) {
      socket->peerEnded_ = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      socket->socketDrained_ = true;
      BIO_set_retry_read(bio);
    }
    return -1;
  }
}

long TlsSocket::socketBioControl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  if (command == BIO_CTRL_EOF) return static_cast<TlsSocket*>(BIO_get_data(bio))->peerEnded_;
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

TlsSocket::TlsSocket(QObject* parent) : QObject(parent) {}

TlsSocket::~TlsSocket() {
  server_ = nullptr;
  closeNow();
  SocketEventPoller::instance().forget(this);
  if (ssl_) SSL_free(ssl_);
}

void TlsSocket::eventEnded() {
  for (;;) {
    if (descriptor_ < 0 || state_ == State::Draining) return;
    // When this push ends the output, the send-complete handler usually closes the connection
    // at once: the kernel holds the last records back until the close alert joins them, so
    // both leave in one packet.
    const bool completes =
        turns_.isSendCompletePending() && state_ == State::Connected && !hasOutput();
    if (!pushWire(completes)) return;
    if (state_ == State::Connected && hasOutput()) {
      // Making records stopped while the wire was full (the rest of a file, a reply written
      // during the event); the kernel has taken the wire now, and no writable event would come
      // to go on. This goes round only while the kernel keeps taking whole wires.
      writeToTls();
      continue;
    }
    // Whether the connection is done, its input ended or not, is the subclass's to decide
    // once the send is reported: requests buffered before the end may still wait for it.
    if (state_ != State::Connected || bytesToWrite() != 0 || !turns_.takeSendComplete()) return;
    sendCompleteEvent(false);
    // The connection stays: what the kernel holds back goes out now.
    if (completes && descriptor_ >= 0) {
      const int one = 1;
      ::setsockopt(static_cast<int>(descriptor_), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // What the handler wrote (the next reply) is pushed, and its send reported, in this event.
  }
}

void TlsSocket::closeAfterPeer() {
  // Every reply is sent: our close alert follows them (one try), as the peer's came, and the
  // connection closes. Nothing more comes that an unread byte could turn into a reset.
  if (state_ == State::Connected) {
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  fail(QAbstractSocket::RemoteHostClosedError);
}

void TlsSocket::serveBuffered() {
  if (state_ == State::Connected) dataAvailableEvent();
}

void TlsSocket::startServer(qintptr descriptor) {
  const int fd = static_cast<int>(descriptor);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  const bool known = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  startAccepted(descriptor, known ? reinterpret_cast<const sockaddr*>(&peer) : nullptr);
}

void TlsSocket::startAccepted(qintptr descriptor, const sockaddr* peer) {
  descriptor_ = descriptor;
  const int fd = static_cast<int>(descriptor);
  if (peer) {
    peerAddress_.setAddress(peer);
    bool isIPv4 = false;
    const quint32 v4 = peerAddress_.toIPv4Address(&isIPv4);  // unwraps ::ffff:a.b.c.d
    if (isIPv4) peerAddress_ = QHostAddress(v4);
  }

  context_ = TlsServerContext::obtain(certificateFile_.nativePath(), passPhrase_);
  if (context_) ssl_ = SSL_new(context_->handle());
  BIO* readBio = ssl_ ? newSocketReadBio(this) : nullptr;
  if (readBio) wireBio_ = newWireBio(this);
  if (!ssl_ || !readBio || !wireBio_ ||
      !SocketEventPoller::instance().add(fd, this, turns_.interest())) {
    if (readBio) BIO_free(readBio);
    if (wireBio_) BIO_free(wireBio_);
    wireBio_ = nullptr;
    ERR_clear_error();
    fail(QAbstractSocket::SslInternalError);
    return;
  }
  // Both owned by ssl_ from here.
  SSL_set0_rbio(ssl_, readBio);
  SSL_set0_wbio(ssl_, wireBio_);
  SSL_set_accept_state(ssl_);
  state_ = State::Handshaking;
  // The client's hello is usually there already; answering now saves a loop turn.
  turns_.runEvent([this] { onReadable(); });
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
  if (!isOpen() || bytes.isEmpty()) return;
  output_.append(bytes);
  outputBytes_ += bytes.size();
}

void TlsSocket::writeFile(std::unique_ptr<FileRegion> file) {
  if (!isOpen() || !file || outputFile_) return;
  if (file->remaining() > 0) outputFile_ = std::move(file);
}

void TlsSocket::flush() {
  if (state_ == State::Connected) writeToTls();
}

qint64 TlsSocket::unsentBytes() const {
  // The records go straight into wire_, which bytesToWrite() counts.
  return bytesToWrite();
}

qint64 TlsSocket::msSinceOutputTaken() const {
  return outputTaken_.isValid() ? outputTaken_.elapsed() : std::numeric_limits<qint64>::max();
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
  // Nothing more can come that an unread byte could turn into a reset: no linger.
  if (turns_.isInputEnded()) {
    closeAfterPeer();
    return;
  }
  SSL_shutdown(ssl_);
  ERR_clear_error();
  // A push that fails has closed the connection (and reported it): nothing is left to linger.
  if (!pushWire() && descriptor_ < 0) return;
  ::shutdown(static_cast<int>(descriptor_), SHUT_WR);
  state_ = State::Draining;
  output_.clear();
  outputSent_ = 0;
  outputBytes_ = 0;
  outputFile_.reset();
  releaseWire();
  input_.clear();
  turns_.clear();  // reading on, no write awaited
  lingerEnd_.setRemainingTime(lingerMs);
  if (server_) {
    server_->lingerStarted();
  } else {
    QTimer::singleShot(lingerMs, this, [this] {
      if (state_ == State::Draining) closeNow();
    });
  }
  drain();
}

void TlsSocket::drain() {
  char discard[kReadChunk];
  // What is left once the budget is spent is reported again by the poller (level-triggered):
  // discarding takes turns with the other connections as reading does.
  while (turns_.budgetLeft() > 0) {
    const ssize_t n = ::recv(static_cast<int>(descriptor_), discard, sizeof discard, 0);
    if (n > 0) {
      turns_.spend(n);
      discarded_ += n;
      if (discarded_ <= kLingerDiscardLimit) continue;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    closeNow();  // the peer has closed too, or it keeps sending past the limit
    return;
  }
}

void TlsSocket::poll() {
  if (!isOpen()) return;
  turns_.runEvent([this] {
    onReadable();
    if (descriptor_ >= 0) onWritable();
  });
}

void TlsSocket::socketEvent(uint32_t events) {
  // New readiness: whatever the last read found, the kernel may hold bytes now.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) socketDrained_ = false;
  turns_.runEvent([this, events] {
    // A hang-up is reported whatever the interest: with reading paused it would come back
    // on every loop turn, and the peer can take nothing more anyway.
    if (isReadingPaused() && state_ == State::Connected && (events & (EPOLLHUP | EPOLLERR))) {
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
  if (state_ == State::Connected && !isReadingPaused()) readFromTls();
}

void TlsSocket::onWritable() {
  if (state_ != State::Handshaking && state_ != State::Connected) return;
  const qint64 before = unsentBytes();
  if (pushWire() && state_ == State::Connected && hasOutput()) writeToTls();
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
  const bool wasEnded = turns_.isInputEnded();
  const bool wasCut = turns_.takeInputWaiting();
  if (readRecords() == ReadEnd::kTurnOver) {
    // What the kernel holds is reported again by the poller (level-triggered); records that
    // OpenSSL read ahead are not, and get a turn of their own. Input over the limit is not
    // read on: the event is to consume it or close the connection.
    const bool inKernel = kernelHoldsInput();
    const bool readAhead = SSL_has_pending(ssl_) == 1;
    if (inKernel || readAhead) turns_.inputWaits(readAhead && !inKernel && !isOverInputLimit());
  }
  // After a turn that was cut short the event comes even when nothing more came: the
  // subclass may have waited for the rest before it decided that the input holds no request.
  // So it does when the input ends: what is buffered is then all there will be.
  if (input_.size() > before || wasCut || turns_.isInputEnded() != wasEnded) dataAvailableEvent();
}

TlsSocket::ReadEnd TlsSocket::readRecords() {
  char chunk[kReadChunk];
  for (;;) {
    // Checked before every record, not once the kernel is drained: a peer that sends faster
    // than we decrypt would otherwise hold the thread and grow the input without end.
    if (turns_.budgetLeft() <= 0 || isOverInputLimit()) return ReadEnd::kTurnOver;
    const int n = SSL_read(ssl_, chunk, kReadChunk);
    if (n > 0) {
      input_.append(chunk, n);
      turns_.spend(n);
      continue;
    }
    if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) {
      // A close alert, or the TCP stream ending without one (read as an end, not a failure:
      // TlsServerContext), or a broken record: nothing more will come. Replies to the whole
      // requests it sent before still go out; then the subclass ends the connection.
      ERR_clear_error();
      turns_.endInput();
    }
    // OpenSSL asked for more: the kernel is drained and at most part of a record is held.
    return ReadEnd::kAllRead;
  }
}

bool TlsSocket::readOn() {
  if (state_ != State::Connected) return false;
  if (turns_.isInputEnded()) return true;
  if (isReadingPaused()) return false;
  if (!turns_.isInEvent() || readRecords() == ReadEnd::kTurnOver) {
    turns_.readLater();
    return false;
  }
  return true;
}

bool TlsSocket::holdsPartOfRecord() const {
  // With read-ahead on, what OpenSSL took from the kernel but could not decrypt yet waits in
  // its buffer, which SSL_has_pending counts.
  return state_ == State::Connected && SSL_has_pending(ssl_) == 1;
}

bool TlsSocket::kernelHoldsInput() const {
  int queued = 0;
  // When the kernel cannot tell: the poller reports what it holds anyway.
  return ::ioctl(static_cast<int>(descriptor_), FIONREAD, &queued) == 0 && queued > 0;
}

void TlsSocket::writeToTls() {
  while (hasOutput()) {
    if (wire_.size() - wireSent_ >= kWireBatch && !pushWire()) return;  // resumed when writable
    if (!writeBatch()) return;
  }
  turns_.reportSendComplete();
}

bool TlsSocket::writeBatch() {
  const char* plain = nullptr;
  qsizetype length = 0;
  // Keeps the piece written from alive once it has left the queue.
  QByteArray piece;
  const qsizetype firstLeft = output_.isEmpty() ? 0 : output_.first().size() - outputSent_;
  if (firstLeft >= kBatchSize || (firstLeft > 0 && firstLeft == outputBytes_ && !outputFile_)) {
    // The first piece alone fills the batch, or is all there is: no gathering.
    piece = output_.first();
    plain = piece.constData() + outputSent_;
    length = qMin(firstLeft, kBatchSize);
    outputSent_ += length;
    outputBytes_ -= length;
    if (outputSent_ == output_.first().size()) {
      output_.removeFirst();
      outputSent_ = 0;
    }
  } else {
    // Small pieces and the file's next slice are gathered, so records are full.
    while (length < kBatchSize && !output_.isEmpty()) {
      const QByteArray& next = output_.first();
      const qsizetype take = qMin(next.size() - outputSent_, kBatchSize - length);
      std::memcpy(batchBuffer + length, next.constData() + outputSent_, size_t(take));
      length += take;
      outputSent_ += take;
      outputBytes_ -= take;
      if (outputSent_ == next.size()) {
        output_.removeFirst();
        outputSent_ = 0;
      }
    }
    if (length < kBatchSize && outputFile_) {
      const qint64 read = outputFile_->readSlice(batchBuffer + length, kBatchSize - length);
      if (read < 0) {
        // The file shrank after its length was sent: the reply cannot be completed.
        fail(QAbstractSocket::UnknownSocketError);
        return false;
      }
      length += read;
      if (outputFile_->remaining() == 0) outputFile_.reset();
    }
    plain = batchBuffer;
  }
  // OpenSSL cuts the batch into records and, writing in part, returns after each; the BIO
  // takes every record, so anything short of progress is a failure.
  for (qsizetype done = 0; done < length;) {
    const int n = SSL_write(ssl_, plain + done, static_cast<int>(length - done));
    if (n <= 0) {
      ERR_clear_error();
      fail(QAbstractSocket::SslInternalError);
      return false;
    }
    done += n;
  }
  return true;
}

bool TlsSocket::pushWire(bool moreFollows) {
  const size_t sentBefore = wireSent_;
  while (wireSent_ < wire_.size()) {
    const ssize_t n = ::send(static_cast<int>(descriptor_), wire_.data() + wireSent_,
                             wire_.size() - wireSent_, MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0));
    if (n > 0) {
      wireSent_ += size_t(n);
      continue;
    }
    // Every byte the kernel takes is progress, whichever path pushed it.
    if (wireSent_ > sentBefore) outputTaken_.start();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      turns_.setWaitingToWrite(true);
      return false;
    }
    fail(QAbstractSocket::RemoteHostClosedError);
    return false;
  }
  if (wireSent_ > sentBefore) outputTaken_.start();
  releaseWire();
  turns_.setWaitingToWrite(false);
  return true;
}

void TlsSocket::releaseWire() {
  wire_.clear();
  wireSent_ = 0;
  if (wire_.capacity() >= kWireCapacity && spareWires().size() < kSpareWires) {
    spareWires().emplace_back();
    spareWires().back().swap(wire_);
  }
}

void TlsSocket::interestChanged() {
  if (descriptor_ >= 0)
    SocketEventPoller::instance().modify(static_cast<int>(descriptor_), this, turns_.interest());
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
    if (wireSent_ < wire_.size())
      (void)::send(static_cast<int>(descriptor_), wire_.data() + wireSent_,
                   wire_.size() - wireSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  SocketEventPoller::instance().remove(static_cast<int>(descriptor_));
  ::close(static_cast<int>(descriptor_));
  descriptor_ = -1;
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  wireBio_ = nullptr;
  output_.clear();
  outputSent_ = 0;
  outputBytes_ = 0;
  outputFile_.reset();
  releaseWire();
  turns_.clear();
  if (server_) server_->socketClosed(this);
}

}  // namespace framework
