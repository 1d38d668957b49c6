#include "http/ConnectionDeadline.h"

#include <algorithm>

namespace {

constexpr qint64 kMsPerSecond = 1000;

}  // namespace

ConnectionDeadline::ConnectionDeadline(std::function<void()> expired,
                                       std::function<qint64()> sinceOutputMoved)
    : expired_(std::move(expired)), sinceOutputMoved_(std::move(sinceOutputMoved)) {}

void ConnectionDeadline::startArrival(qint32 seconds) {
  isSending_ = false;
  if (seconds <= 0) {
    timer_.stop();
    return;
  }
  timer_.start(seconds * kMsPerSecond, Qt::CoarseTimer, this);
}

void ConnectionDeadline::startSending(qint32 seconds) {
  isSending_ = true;
  sendingSince_.start();
  stallLimitMs_ = seconds * kMsPerSecond;
  if (seconds <= 0) {
    timer_.stop();
    return;
  }
  timer_.start(stallLimitMs_, Qt::CoarseTimer, this);
}

// The object runs no timer but timer_, so the event is not looked at.
void ConnectionDeadline::timerEvent(QTimerEvent* /*event*/) {
  if (isSending_) {
    // Progress is only noted, not timed, so a busy reply costs no timer restarts: look again
    // once the limit has passed since the last move.
    const qint64 sinceMove = std::min(sendingSince_.elapsed(), sinceOutputMoved_());
    if (sinceMove < stallLimitMs_) {
      timer_.start(stallLimitMs_ - sinceMove, Qt::CoarseTimer, this);
      return;
    }
  }
  timer_.stop();
  expired_();
}
