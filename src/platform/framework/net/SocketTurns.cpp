#include "platform/framework/net/SocketTurns.h"

#include <sys/epoll.h>

#include <QObject>

namespace framework {

SocketTurns::SocketTurns(QObject* owner, Socket& socket)
    : owner_(owner), socket_(socket), told_(interest()) {}

std::uint32_t SocketTurns::interest() const {
  if (pending_ & kHeld) return 0;
  return (isInputReported() ? std::uint32_t(EPOLLIN) : 0u) |
         (waitingToWrite_ ? std::uint32_t(EPOLLOUT) : 0u);
}

void SocketTurns::updateInterest() {
  const std::uint32_t now = interest();
  if (now == told_) return;
  told_ = now;
  socket_.interestChanged();
}

bool SocketTurns::beginEvent() {
  if (inEvent_) {
    // From a nested event loop inside one of this socket's events: the poller is silenced, or
    // it would report the same readiness on every pass of that loop. It reports again once the
    // event has ended (its readiness is level-triggered): nothing is lost.
    pending_ |= kHeld;
    updateInterest();
    return false;
  }
  inEvent_ = true;
  budget_ = kTurnBytes;
  return true;
}

void SocketTurns::endEvent() {
  // Still within the event: what the socket does at its end may answer a request or discard
  // input, which is to spend this event's budget, and a nested loop it opens is not to start
  // another event of the socket.
  socket_.eventEnded();
  inEvent_ = false;
  if (pending_ & kHeld) {
    pending_ &= ~kHeld;
    updateInterest();
  }
  // A turn asked for in the event (or that came during it, from a nested loop) comes after the
  // others. It is queued here, once: what the event did (pause reading, consume the input)
  // decides whether one is owed.
  if (isTurnDue()) queueTurn();
}

void SocketTurns::setReadingPaused(bool paused) {
  if (readingPaused_ == paused) return;
  readingPaused_ = paused;
  updateInterest();
  // Records read ahead before the pause: the poller does not report them. Within an event, its
  // end asks for the turn.
  if (!paused && !inEvent_ && isTurnDue()) queueTurn();
}

void SocketTurns::setWaitingToWrite(bool waiting) {
  waitingToWrite_ = waiting;
  updateInterest();
}

void SocketTurns::endInput() {
  inputEnded_ = true;
  updateInterest();
}

void SocketTurns::clear() {
  pending_ &= kHeld;
  readingPaused_ = false;
  waitingToWrite_ = false;
  updateInterest();
}

void SocketTurns::inputWaits(bool readAhead) {
  // Only while reading, within an event: its end asks for the turn.
  pending_ |= kInputWaiting | (readAhead ? kReadAhead : 0);
}

void SocketTurns::readLater() {
  pending_ |= kInputWaiting | kReadAhead;
  if (!inEvent_ && isTurnDue()) queueTurn();  // within an event, its end asks for the turn
}

bool SocketTurns::takeInputWaiting() {
  const bool waiting = pending_ & kInputWaiting;
  pending_ &= ~(kInputWaiting | kReadAhead);
  return waiting;
}

void SocketTurns::raiseDataAvailableLater() {
  pending_ |= kDataAvailable;
  if (!inEvent_) queueTurn();
}

void SocketTurns::reportSendComplete() {
  pending_ |= kSendComplete;
  if (!inEvent_) queueTurn();  // otherwise reported at the end of the running event
}

bool SocketTurns::takeSendComplete() {
  const bool pending = pending_ & kSendComplete;
  pending_ &= ~kSendComplete;
  return pending;
}

bool SocketTurns::isTurnDue() const {
  return (pending_ & kDataAvailable) || ((pending_ & kReadAhead) && !readingPaused_);
}

void SocketTurns::queueTurn() {
  if (queued_) return;
  queued_ = true;
  // Runs in the loop's next turn, beside the socket events ready then; one queued from it waits
  // for the turn after. It is dropped with the owner.
  QMetaObject::invokeMethod(
      owner_, [this] { serveQueuedTurn(); }, Qt::QueuedConnection);
}

void SocketTurns::serveQueuedTurn() {
  queued_ = false;
  // Inside an event of the socket (a nested loop), endEvent() queues the turn again.
  if (inEvent_ || !(isTurnDue() || (pending_ & kSendComplete))) return;
  runEvent([this] {
    // Requests buffered first, then what was read ahead: replies keep the order of requests.
    if (pending_ & kDataAvailable) {
      pending_ &= ~kDataAvailable;
      socket_.serveBuffered();
    }
    if ((pending_ & kReadAhead) && !readingPaused_) {
      pending_ &= ~kReadAhead;
      socket_.serveInput();
    }
  });
}

}  // namespace framework
