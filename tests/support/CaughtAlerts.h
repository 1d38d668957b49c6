// The program's beeps and message boxes, caught and counted while this lives instead of going
// to standard error; the handlers before it come back when it ends.
#pragma once

#include <QStringList>

#include "platform/framework/UserAlert.h"

namespace testsupport {

class CaughtAlerts {
 public:
  CaughtAlerts()
      : previous_(framework::installUserAlertHandlers(
            {[this] { ++beeps; }, [this](const QString& text) { boxes << text; }})) {}
  ~CaughtAlerts() { framework::installUserAlertHandlers(previous_); }
  CaughtAlerts(const CaughtAlerts&) = delete;
  CaughtAlerts& operator=(const CaughtAlerts&) = delete;

  int beeps = 0;
  QStringList boxes;

 private:
  framework::UserAlertHandlers previous_;
};

}  // namespace testsupport
