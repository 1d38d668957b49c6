// The system log (syslog), where final builds send the engine's debug lines.
#pragma once

#include <QString>
#include <functional>

namespace framework {

enum class SystemLogLevel { Debug, Notice, Error, Critical };

void systemLog(SystemLogLevel level, const QString& text);

// Where systemLog writes: syslog(3) while none is installed. Returns the one before (tests read
// the lines, then put it back).
using SystemLogWriter = std::function<void(SystemLogLevel level, const QString& text)>;
SystemLogWriter installSystemLogWriter(SystemLogWriter writer);

}  // namespace framework
