#include "support/TestEnvironment.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace testsupport {

QString g_homeFolder;

QString homeFolder() { return g_homeFolder; }

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The tick bounds each blocking wait, so the deadline is seen even when nothing else happens.
  QTimer tick;
  tick.start(10);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool holdsFolderLock(qint64 pid, const QString& folder) {
  struct stat info {};
  if (::stat(QFile::encodeName(folder).constData(), &info) != 0) return false;
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return false;
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10970241 0 EOF": kind, pid and device:inode.
  const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(info.st_ino));
  for (const QByteArray& line : locks.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[4].toLongLong() == pid &&
        fields[5].endsWith(inode))
      return true;
  }
  return false;
}

}  // namespace testsupport
