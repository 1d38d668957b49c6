// The framework's timer: a Period in milliseconds and a Mode (off, single, multiple). Setting
// the mode to single or multiple (re)starts it; a single-shot timer switches itself off.
#pragma once

#include <QObject>
#include <QTimer>

namespace framework {

class Timer : public QObject {
  Q_OBJECT
 public:
  enum Mode { kModeOff = 0, kModeSingle = 1, kModeMultiple = 2 };

  explicit Timer(QObject* parent = nullptr);

  int Period() const { return period_; }
  void setPeriod(int milliseconds);
  Mode mode() const { return mode_; }
  void setMode(Mode mode);

 signals:
  // Raised each time the timer fires, after Event_Action.
  void action(framework::Timer* timer);

 protected:
  // The timer's Action event; subclasses override it.
  virtual void Event_Action() {}

 private:
  void fire();
  void restart();

  QTimer timer_;
  int period_ = 1000;
  Mode mode_ = kModeOff;
};

}  // namespace framework
