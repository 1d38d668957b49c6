// The timer through which the program ends itself: armed (single mode) by code that decides
// to quit, it fires from the event loop 100 ms later, marks the application as quitting and
// asks the framework to quit.
#pragma once

#include "platform/framework/widgets/Timer.h"

// The quit timer's period.
inline constexpr int kQuitTimerPeriodMs = 100;

class QuitTimerClass : public framework::Timer {
  Q_OBJECT
 public:
  explicit QuitTimerClass(QObject* parent = nullptr) : framework::Timer(parent) {}

 protected:
  void Event_Action() override;
};
