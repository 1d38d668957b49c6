// The server side of one TLS connection on OpenSSL: a non-blocking SSL object over an
// accepted TCP descriptor, driven by the event loop (SocketEventPoller). Subclasses react to
// the connection's events (connected, data available, send complete, error). Events of one
// socket never nest; when it is served next, and what the poller reports of it, is decided by
// its SocketTurns.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "platform/framework/FolderItem.h"
#include "platform/framework/net/FileRegion.h"
#include "platform/framework/net/SocketEventPoller.h"
#include "platform/framework/net/SocketTurns.h"

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
struct sockaddr;

namespace framework {

class TcpServerSocket;
class TlsServerContext;

class TlsSocket : public QObject, private SocketEventPoller::Client, private SocketTurns::Socket {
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

  // Takes over an accepted, non-blocking TCP descriptor and begins the server handshake. When the
  // context cannot be had the descriptor is closed and errorEvent() is raised.
  void startServer(qintptr descriptor);

  // The address the connection comes from (IPv4 for IPv4 clients, also on a dual-stack
  // listener); null before startServer().
  const QHostAddress& peerAddress() const { return peerAddress_; }

  // True from the end of the handshake until the connection closes.
  bool isConnected() const { return state_ == State::Connected; }
  // True while the descriptor is held (handshaking or connected).
  bool isOpen() const { return state_ == State::Handshaking || state_ == State::Connected; }

  // Plaintext read from one connection in one turn of the event loop at most: the rest waits
  // for the connection's next turn, after the other ready connections have been served.
  static constexpr qint64 kReadTurnBytes = SocketTurns::kTurnBytes;

  // Reading stops as soon as more than limit bytes are buffered (0, the default: no limit),
  // and dataAvailableEvent() is raised, which is to consume input or close the connection.
  // The input thus never passes the limit by more than one TLS record (16 KiB), however fast
  // the peer sends.
  void setInputLimit(qint64 limit) { inputLimit_ = limit; }

  // The peer's input has ended (its close alert or the end of its stream): what is buffered is
  // all it will ever send.
  bool isInputEnded() const { return turns_.isInputEnded(); }
  // Takes into the input what the connection holds now (records OpenSSL has read ahead, bytes
  // the kernel holds), within the running event's budget, without raising
  // dataAvailableEvent(). True when all the peer has sent so far is in the input then (OpenSSL
  // asked for more, or the input has ended); false when reading is paused or the budget ran
  // out first: then the connection's next turn reads on and raises dataAvailableEvent(), even
  // should nothing more come.
  bool readOn();

  // OpenSSL holds bytes of a record it has not had whole yet (once readOn() has taken all the
  // whole ones): the peer's next record has started to arrive.
  bool holdsPartOfRecord() const;

  // Received bytes not yet consumed.
  qint64 bytesAvailable() const { return input_.size(); }
  // All received bytes, without consuming them.
  QByteArray lookahead() const { return input_; }
  // Consumes and returns up to count bytes.
  QByteArray read(qint64 count);
  QByteArray readAll();

  // Queues bytes (shared, not copied); flush() (or the event loop, once the kernel has room)
  // sends them.
  void write(const QByteArray& bytes);
  // Queues the rest of a file after what is queued before it. It is read a slice at a time as
  // the kernel takes the records; should it end early the connection is closed, since its
  // length has been announced.
  void writeFile(std::unique_ptr<FileRegion> file);
  void flush();
  // Output not yet handed to the kernel: queued bytes, the unread rest of a queued file and
  // records made but not sent.
  qint64 bytesToWrite() const {
    return outputBytes_ + (outputFile_ ? outputFile_->remaining() : 0) +
           qint64(wire_.size() - wireSent_);
  }
  // Bytes written that the kernel has not taken yet, TLS records made but not pushed included.
  qint64 unsentBytes() const;
  // Milliseconds since the kernel last took some of the output, whichever path handed it over
  // (an event, a flush, the poll); the largest qint64 when it never has.
  qint64 msSinceOutputTaken() const;

  // While paused, no input is taken from the connection: the peer is held back by TCP flow
  // control and nothing more is buffered. Resuming does not raise dataAvailableEvent() for
  // what is already buffered (but reads on what the connection holds).
  void setReadingPaused(bool paused) { turns_.setReadingPaused(paused); }
  bool isReadingPaused() const { return turns_.isReadingPaused(); }
  // A file is queued and not all made into records yet: bytes written now would go out before
  // its rest, and another file would be refused.
  bool isFileQueued() const { return outputFile_ != nullptr; }

  // Sends the TLS close alert (one attempt) and closes the connection. Queued output that has
  // not reached the kernel is dropped. No event is raised.
  void disconnect();
  // Ends the connection so that the peer can still read what was sent even while it goes on
  // sending: sends the close alert and the TCP end of stream, then discards input, in turns as
  // reading takes them, until the peer closes or lingerMs pass (up to a quarter second more:
  // the listener's sweep closes it). Closing at once with unread input would reset the
  // connection and could destroy the reply in the peer's buffers; but once more than
  // kLingerDiscardLimit bytes have been discarded it closes at once all the same.
  void disconnectAfterDrain(int lingerMs);
  // What a lingering connection discards at most. A client that plays along sends no more
  // than the rest of one request (the handler refuses one past its bound) and its close alert,
  // and on a real link its buffers and ours hold a few MB at most: 4 MiB is room for all that.
  // Past it the client keeps sending after its reply: either it read that reply long ago, or
  // it is hostile, and a reset costs it nothing it is owed, while discarding for it without
  // end would cost every other connection its share of the thread.
  static constexpr qint64 kLingerDiscardLimit = 4 << 20;
  // True from disconnectAfterDrain() until the connection closes.
  bool isLingering() const { return state_ == State::Draining; }
  // Bytes the lingering connection has read and discarded so far.
  qint64 discardedBytes() const { return discarded_; }
  // Handles whatever the connection has pending now, as the notifiers would.
  void poll();
  // Raises dataAvailableEvent() for what is buffered from a later turn of the event loop, once
  // the events of other connections that are ready now have been served: a connection with
  // more buffered requests takes turns with the others rather than holding the thread. At most
  // one is pending; none comes once the connection has closed.
  void raiseDataAvailableLater() {
    if (state_ == State::Connected) turns_.raiseDataAvailableLater();
  }
  bool isDataAvailableLater() const { return turns_.isDataAvailableLater(); }

 protected:
  virtual void connectedEvent() {}
  // Input has been read; raised too when the peer's input ends (isInputEnded()), with nothing
  // new, so that the subclass decides on what is buffered: the socket does not close by itself
  // once the replies are sent, it is for the subclass to say when the connection is done.
  virtual void dataAvailableEvent() {}
  // Everything written has been handed to the kernel. Raised once per burst of writes, at the
  // end of the event that flushed, once its work has returned (from a turn of its own when
  // flushed outside an event).
  virtual void sendCompleteEvent(bool userAborted) { (void)userAborted; }
  // The kernel took more of the output while the socket was reported writable or polled;
  // bytesLeft is unsentBytes() after it.
  virtual void sendProgressEvent(qint64 bytesLeft) { (void)bytesLeft; }
  // The connection failed or the peer closed it; code is a QAbstractSocket::SocketError.
  // The connection is already closed when this runs.
  virtual void errorEvent(int code) { (void)code; }

 private:
  enum class State { Idle, Handshaking, Connected, Draining, Closed };
  friend class TcpServerSocket;

  // startServer() for a descriptor accepted with TCP_NODELAY already set (inherited from the
  // listening socket) whose peer address accept gave; peer may be null.
  void startAccepted(qintptr descriptor, const sockaddr* peer);
  void socketEvent(uint32_t events) override;
  // SocketTurns::Socket: what each event serves.
  void serveInput() override { onReadable(); }
  void serveBuffered() override;
  // Pushes the records made, goes on making them, and reports a completed send or a peer that
  // has closed once nothing is left for it.
  void eventEnded() override;
  // Tells the poller the turns' interest.
  void interestChanged() override;
  void onReadable();
  void onWritable();
  bool continueHandshake();
  // Reads the turn's share of the input and raises dataAvailableEvent() for it.
  void readFromTls();
  enum class ReadEnd { kAllRead, kTurnOver };
  // Reads records into the input until OpenSSL asks for more, the input ends, the turn's budget
  // is spent or the input limit is passed.
  ReadEnd readRecords();
  bool isOverInputLimit() const { return inputLimit_ > 0 && input_.size() > inputLimit_; }
  // The kernel has received bytes that have not been read yet.
  bool kernelHoldsInput() const;
  // Turns queued output into TLS records, handing them to the kernel in batches, until all is
  // made or the kernel has no room (the rest goes on once it has).
  void writeToTls();
  // Makes the records of up to kBatchSize queued bytes; false when that failed (the
  // connection is closed then).
  bool writeBatch();
  bool hasOutput() const { return outputBytes_ > 0 || outputFile_; }
  // The BIO through which OpenSSL appends its records to wire_.
  static BIO* newWireBio(TlsSocket* socket);
  static int wireBioWrite(BIO* bio, const char* data, int length);
  // The BIO through which OpenSSL reads the descriptor.
  static BIO* newSocketReadBio(TlsSocket* socket);
  static int socketBioRead(BIO* bio, char* data, int length);
  static long socketBioControl(BIO* bio, int command, long number, void* pointer);
  // Hands the TLS records made so far to the kernel; false while some must wait for room.
  // moreFollows lets the kernel hold the last part back until the next send or the close.
  bool pushWire(bool moreFollows = false);
  // Empties wire_, giving its memory to a later connection.
  void releaseWire();
  void fail(int code);
  // The peer's input has ended and every reply is sent: sends the close alert and closes.
  void closeAfterPeer();
  // Discards what the lingering connection holds, within the turn's budget.
  void drain();
  void closeNow();

  FolderItem certificateFile_;
  QString passPhrase_;
  std::shared_ptr<TlsServerContext> context_;
  SSL* ssl_ = nullptr;
  // OpenSSL writes its records into wire_ through this BIO; they go to the kernel together in
  // batches and at the end of each event, so a handshake flight, the session ticket, a
  // response and the close alert leave in as few writes as possible. The buffer is reused
  // (emptied, never shrunk or wiped) for the life of the connection.
  BIO* wireBio_ = nullptr;
  std::vector<char> wire_;
  size_t wireSent_ = 0;
  // Restarted whenever the kernel takes some of the wire.
  QElapsedTimer outputTaken_;
  qintptr descriptor_ = -1;
  QHostAddress peerAddress_;
  // A read took less than it asked for: the kernel had no more. During the handshake further
  // reads answer "try later" without a system call until the event loop reports the
  // descriptor readable again (its readiness is level-triggered, so bytes that arrive
  // meanwhile are reported): the client's next flight cannot come before our answer.
  bool socketDrained_ = false;
  // The kernel reported the end of the peer's stream (the BIO's end of file).
  bool peerEnded_ = false;
  qint64 inputLimit_ = 0;
  State state_ = State::Idle;
  SocketTurns turns_{this, *this};
  QByteArray input_;
  // Queued output: byte arrays (the first partly turned into records already), then a file.
  QList<QByteArray> output_;
  qsizetype outputSent_ = 0;
  qint64 outputBytes_ = 0;
  std::unique_ptr<FileRegion> outputFile_;
  TcpServerSocket* server_ = nullptr;
  // While draining: when the linger is over and the connection closes whatever the peer does,
  // and what it has discarded so far.
  QDeadlineTimer lingerEnd_;
  qint64 discarded_ = 0;
};

}  // namespace framework
