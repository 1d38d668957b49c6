// Linux answers for the system-utility kit: host name, DMI serial or machine id, os-release.
#include "platform/sysinfo/SystemInformation.h"

#include <QFile>
#include <QSysInfo>

namespace sysinfo {
namespace {

// Files holding a machine identity, most specific first. The DMI serial is root-only on most
// systems; the machine id is readable by everyone and stable for the installation.
constexpr const char* kSerialSources[] = {
    "/sys/class/dmi/id/product_serial",
    "/etc/machine-id",
    "/var/lib/dbus/machine-id",
};

// Placeholders that firmware writes when it has no real serial.
bool isPlaceholderSerial(const QString& text) {
  static const char* const kPlaceholders[] = {
      "None", "Not Specified",       "Default string", "To Be Filled By O.E.M.",
      "0",    "System Serial Number"};
  for (const char* p : kPlaceholders)
    if (text.compare(QLatin1String(p), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The first line of a small file, trimmed; empty when unreadable.
QString firstLine(const char* path) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readLine(4096)).trimmed();
}

}  // namespace

QString computerName() { return QSysInfo::machineHostName(); }

QString hardwareSerialNumber() {
  // The machine's serial does not change while the program runs: read the files once, not
  // for every server validation.
  static const QString serial = [] {
    for (const char* path : kSerialSources) {
      const QString text = firstLine(path);
      if (!text.isEmpty() && !isPlaceholderSerial(text)) return text;
    }
    return QString();
  }();
  return serial;
}

QString osVersionString() {
  return QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

}  // namespace sysinfo
