#include "platform/framework/SystemLog.h"

#include <syslog.h>

namespace framework {

void systemLog(SystemLogLevel level, const QString& text) {
  static const bool opened = [] {
    ::openlog("kdserver", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  int priority = LOG_DEBUG;
  switch (level) {
    case SystemLogLevel::Debug: priority = LOG_DEBUG; break;
    case SystemLogLevel::Notice: priority = LOG_NOTICE; break;
    case SystemLogLevel::Error: priority = LOG_ERR; break;
    case SystemLogLevel::Critical: priority = LOG_CRIT; break;
  }
  ::syslog(priority, "%s", text.toUtf8().constData());
}

}  // namespace framework
