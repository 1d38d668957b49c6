/*
 * Asks logind over D-Bus for a sleep and idle inhibitor lock and wraps the returned file
 * descriptor in a token; the other queries come from Qt and the system information module.
 * processInfo binds to the system bus. beginActivityWithOptions makes one blocking call and hands
 * out a token only after checking the reply type, its arguments and the descriptor's validity.
 */
#include "platform/processinfo/NSProcessInfo.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QFileInfo>
#include <QThread>

#include "platform/sysinfo/SystemInformation.h"

namespace processinfo {

namespace {
// org.freedesktop.login1.Manager.Inhibit(what, who, why, mode) -> fd
constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kInhibitWhat = "sleep:idle";
constexpr const char* kInhibitWho = "KDServer";
constexpr const char* kInhibitMode = "block";
// Start-up waits this long at most for logind; a hung bus must not hold the program.
constexpr int kInhibitTimeoutMs = 2000;
}  // namespace

NSProcessInfo NSProcessInfo::processInfo() { return NSProcessInfo(QDBusConnection::systemBus()); }

std::unique_ptr<NSProcessInfoToken> NSProcessInfo::beginActivityWithOptions(
    quint64 options, const QString& reason) {
  // Checking the connection first avoids a blocking call on a bus that never connected.
  if (options == 0 || !bus_.isConnected()) return nullptr;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kLogindService), QLatin1String(kLogindPath), QLatin1String(kLogindManager),
      QStringLiteral("Inhibit"));
  call << QLatin1String(kInhibitWhat) << QLatin1String(kInhibitWho) << reason
       << QLatin1String(kInhibitMode);
  const QDBusMessage reply = bus_.call(call, QDBus::Block, kInhibitTimeoutMs);
  // An error reply or a reply without arguments means no lock, and nothing is logged.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
  const auto lock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
  if (!lock.isValid()) return nullptr;
  // make_unique cannot reach the private constructor, so the token is made with new under the
  // friend access.
  return std::unique_ptr<NSProcessInfoToken>(new NSProcessInfoToken(lock));
}

QString NSProcessInfo::operatingSystemVersionString() const { return sysinfo::osVersionString(); }

QString NSProcessInfo::processName() const {
  // The executable's file name without its directory.
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

int NSProcessInfo::processorCount() const { return QThread::idealThreadCount(); }

}  // namespace processinfo
