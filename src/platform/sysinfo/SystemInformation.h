// The system-utility kit: facts about this computer that the server reports to its clients
// and uses at start-up. Each call reads the system afresh; none fails (empty text instead).
#pragma once

#include <QString>

namespace sysinfo {

// The computer's network host name.
QString computerName();

// A text that identifies this machine's hardware for as long as the system is installed:
// the DMI product serial where the process may read it, otherwise the systemd machine id.
// Empty when neither is readable.
QString hardwareSerialNumber();

// The operating system's name and version as one line of text, e.g.
// "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64".
QString osVersionString();

}  // namespace sysinfo
