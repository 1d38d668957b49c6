/*
 * Sends log lines to an installed writer when one is set, otherwise to syslog under the name
 * kdserver, opened on first use.
 */
#include "platform/framework/SystemLog.h"

#include <syslog.h>

namespace framework {
namespace {

SystemLogWriter& installedWriter() {
  static SystemLogWriter writer;
  return writer;
}

}  // namespace

SystemLogWriter installSystemLogWriter(SystemLogWriter writer) {
  // Moves the old writer out first, so the caller gets it back and can restore it.
  SystemLogWriter previous = std::move(installedWriter());
  installedWriter() = std::move(writer);
  return previous;
}

void systemLog(SystemLogLevel level, const QString& text) {
  if (const SystemLogWriter& writer = installedWriter()) {
    writer(level, text);
    return;
  }
  // The static initialiser runs openlog once, on the first line that reaches syslog.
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
