#include "platform/framework/widgets/Timer.h"

namespace framework {

Timer::Timer(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &Timer::fire);
}

void Timer::setPeriod(int milliseconds) {
  period_ = milliseconds < 0 ? 0 : milliseconds;
  if (mode_ != kModeOff) restart();
}

void Timer::setMode(Mode mode) {
  mode_ = mode;
  restart();
}

void Timer::restart() {
  timer_.stop();
  if (mode_ == kModeOff) return;
  timer_.setSingleShot(mode_ == kModeSingle);
  timer_.start(period_);
}

void Timer::fire() {
  // A single shot is over before its handler runs, so the handler may arm it again.
  if (mode_ == kModeSingle) {
    mode_ = kModeOff;
    timer_.stop();
  }
  Event_Action();
  emit action(this);
}

}  // namespace framework
