#include "platform/framework/net/SocketTurns.h"

#include <QObject>

namespace framework {

bool SocketTurns::beginEvent() {
  if (inEvent_) {
    // From a nested event loop inside one of this socket's events: the poller is silenced, or
    // it would report the same readiness on every pass of that loop. It reports again once the
    // event has ended (its readiness is level-triggered): nothing is lost.
    if (!(pending_ & kHeld)) {
      pending_ |= kHeld;
      socket_.interestChanged();
    }
    return false;
  }
  inEvent_ = true;
  budget_ = kTurnBytes;
  return true;
}

void SocketTurns::endEvent() {
  inEvent_ = false;
  if (pending_ & kHeld) {
    pending_ &= ~kHeld;
    socket_.interestChanged();
  }
  // A turn asked for in the event (or that came during it, from a nested loop) comes after the
  // others. It is queued here, once: what the event did (pause reading, consume the input)
  // decides whether one is owed.
  if (isTurnDue()) queueTurn();
  socket_.eventEnded();
}

void SocketTurns::setReadingPaused(bool paused) {
  if (readingPaused_ == paused) return;
  readingPaused_ = paused;
  if (!isHoldingReadiness()) socket_.interestChanged();
  // Records read ahead before the pause: the poller does not report them.
  if (!paused && !inEvent_ && isTurnDue()) queueTurn();
}

void SocketTurns::inputWaits(bool readAhead) {
  // Only while reading, within an event: its end asks for the turn.
  pending_ |= kInputWaiting | (readAhead ? kReadAhead : 0);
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
  if (!inEvent_) queueTurn();  // otherwise reported when the running event ends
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
  QMetaObject::invokeMethod(owner_, [this] { serveQueuedTurn(); }, Qt::QueuedConnection);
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
