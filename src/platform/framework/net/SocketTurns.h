// When a connection socket is served next, and what the poller reports of it. Everything a
// socket does runs as one of its events, one at a time: a readiness report of the poller, the
// poll, or a turn the socket asked for.
// - The poller is asked (interest()) for input while input is taken: not while reading is
//   paused, nor once the peer's input has ended (the end of a stream stays readable for ever,
//   and reported it would wake the thread on every pass while the reply goes out); for room to
//   write while output waits for it; and for nothing while the socket's readiness is held.
// - A report that comes while an event of the same socket runs (from a nested event loop, such
//   as a modal dialog's) is put off: the readiness is held (the poller stops reporting the
//   socket) until that event ends, and then the poller reports what is still there.
// - An event ends with the socket's eventEnded() (pushing its output, reporting a completed
//   send, and what the subclass does then: answering the next request, discarding input), as
//   part of the event: with its budget, and with reports that come meanwhile put off.
// - The socket asks for a turn of its own for what the poller cannot report: records OpenSSL
//   has read ahead while the kernel holds no more, requests still buffered after a reply, a
//   send completed outside an event. One call is queued for all of them, when the event that
//   asked ends (at once when none runs); it runs in the event loop's next turn, beside the other
//   connections ready then. One that comes during an event of the socket (from a nested loop)
//   is queued again when that event ends.
// - Reading pauses on the socket's word; read-ahead records that wait meanwhile get their turn
//   once it resumes, and none before.
// - Each event has one budget of bytes, shared by reading and by discarding: a fast sender
//   holds the thread no longer than that before the other ready connections are served.
#pragma once

#include <QtGlobal>
#include <cstdint>

class QObject;

namespace framework {

class SocketTurns {
  Q_DISABLE_COPY_MOVE(SocketTurns)

 public:
  // Bytes read or discarded in one event of a socket at most (the record in progress may take
  // it a little past). 64 KiB is four full TLS records: the cost of a turn (a poll round, a pass
  // of the event loop, a few microseconds) stays small beside its decryption, and a 900 KB
  // upload (fifteen turns) costs no measurably more CPU than in 256 KiB turns. A connection
  // that waits for a turn behind a few fast senders waits a quarter as long as behind 256 KiB
  // turns, and a handshake or a small request needs several turns: beside four clients that
  // stream at full speed, a small page keeps half as much again of its calm rate.
  static constexpr qint64 kTurnBytes = 64 * 1024;

  // What each kind of event serves, done by the socket.
  class Socket {
   public:
    // Reads (or discards) what has come, within the budget.
    virtual void serveInput() = 0;
    // Raises the data-available event for the input already buffered.
    virtual void serveBuffered() = 0;
    // The last part of every event: pushes what it made and reports a completed send.
    virtual void eventEnded() = 0;
    // interest() changed: the poller is to be told.
    virtual void interestChanged() = 0;

   protected:
    ~Socket() = default;
  };

  // The queued call is made on owner (and dropped with it).
  SocketTurns(QObject* owner, Socket& socket);

  // Runs work as an event of the socket with a new budget. Within another of its events it is
  // not run: the readiness is held until that event ends (and the poller reports then what is
  // left).
  template <typename Work>
  void runEvent(Work&& work) {
    if (!beginEvent()) return;
    work();
    endEvent();
  }
  bool isInEvent() const { return inEvent_; }

  // The events (EPOLLIN, EPOLLOUT) the poller is to report for the socket now. EPOLLHUP and
  // EPOLLERR come whatever it says.
  std::uint32_t interest() const;

  // While true (during an event of the socket that a nested loop reached), the poller is not
  // to report the socket at all.
  bool isHoldingReadiness() const { return pending_ & kHeld; }
  // While paused, the poller is not to report input, and no read turn comes.
  void setReadingPaused(bool paused);
  bool isReadingPaused() const { return readingPaused_; }
  // Output waits for room in the kernel: the poller is to report when there is some.
  void setWaitingToWrite(bool waiting);
  // The peer's input has ended (its close alert, or the end of its stream): nothing more will
  // come, and the poller no longer reports input.
  void endInput();
  bool isInputEnded() const { return inputEnded_; }

  // A read ended on its budget or at the input limit while more input waited: the next read
  // is a turn of its own, which raises the data-available event even should nothing more come.
  // readAhead: OpenSSL holds it and the kernel nothing more, so the poller will not report it;
  // a turn is owed (once reading is not paused).
  void inputWaits(bool readAhead);
  bool isInputWaiting() const { return pending_ & kInputWaiting; }
  // The socket could not read all that has come (its budget is spent, or no event runs): a
  // turn of its own reads on and raises the data-available event, even should nothing come.
  void readLater();
  // A read begins: true when the last one was cut short with input waiting.
  bool takeInputWaiting();

  // A data-available event at the socket's next turn. At most one is pending.
  void raiseDataAvailableLater();
  bool isDataAvailableLater() const { return pending_ & kDataAvailable; }

  // Everything written has been made into records: the send is to be reported at the end of
  // the running event, or from a turn of its own when none runs.
  void reportSendComplete();
  bool takeSendComplete();
  bool isSendCompletePending() const { return pending_ & kSendComplete; }

  qint64 budgetLeft() const { return budget_; }
  void spend(qint64 bytes) { budget_ -= bytes; }

  // The connection has closed, or lingers (it discards what comes until the peer closes):
  // nothing pending is served, reading is not paused and no output waits. A hold of the
  // readiness is kept: it ends with the running event.
  void clear();

 private:
  enum Pending : std::uint8_t {
    kHeld = 1,
    kInputWaiting = 2,
    kReadAhead = 4,
    kDataAvailable = 8,
    kSendComplete = 16,
  };
  bool beginEvent();
  void endEvent();
  // Input is reported while reading is not paused and the input has not ended.
  bool isInputReported() const { return !readingPaused_ && !inputEnded_; }
  // Tells the socket when interest() is no longer what the poller was last told.
  void updateInterest();
  // A turn is owed for buffered requests or for read-ahead records reading may take now.
  bool isTurnDue() const;
  void queueTurn();
  void serveQueuedTurn();

  QObject* owner_;
  Socket& socket_;
  std::uint8_t pending_ = 0;
  bool inEvent_ = false;
  bool queued_ = false;
  bool readingPaused_ = false;
  bool waitingToWrite_ = false;
  bool inputEnded_ = false;
  // What the poller was last told; a new socket is added with interest().
  std::uint32_t told_;
  qint64 budget_ = 0;
};

}  // namespace framework
