// The system log (syslog), where final builds send the engine's debug lines.
#pragma once

#include <QString>

namespace framework {

enum class SystemLogLevel { Debug, Notice, Error, Critical };

void systemLog(SystemLogLevel level, const QString& text);

}  // namespace framework
