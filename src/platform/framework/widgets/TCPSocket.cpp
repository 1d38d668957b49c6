/*
 * Finds the address to report for this end of a socket. A connected socket gives its connection's
 * local address. Otherwise primaryIPv4Address prefers the interface named in the kernel's IPv4
 * default route, then any interface that is up, running and not loopback, and finally falls back
 * to 127.0.0.1.
 */
#include "platform/framework/widgets/TCPSocket.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

namespace framework {
namespace {

// The interface of the IPv4 default route, from the kernel's routing table; empty when unknown.
QString defaultRouteInterface() {
  QFile routes(QStringLiteral("/proc/net/route"));
  // An unreadable table gives an empty name, which makes primaryIPv4Address go straight to its
  // scan of every interface.
  if (!routes.open(QIODevice::ReadOnly)) return {};
  routes.readLine();  // header
  while (!routes.atEnd()) {
    // simplified turns the table's column whitespace into single spaces, so split yields the
    // fields.
    const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
    // Iface Destination Gateway ...: a destination of 00000000 is the default route.
    if (fields.size() > 2 && fields.at(1) == "00000000") return QString::fromLatin1(fields.at(0));
  }
  return {};
}

QString firstIPv4(const QNetworkInterface& interface) {
  const auto flags = interface.flags();
  if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
      (flags & QNetworkInterface::IsLoopBack))
    return {};
  for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
    if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
      return entry.ip().toString();
  }
  return {};
}

}  // namespace

QString primaryIPv4Address() {
  const QString routed = defaultRouteInterface();
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  if (!routed.isEmpty()) {
    for (const QNetworkInterface& interface : interfaces) {
      if (interface.name() != routed) continue;
      const QString address = firstIPv4(interface);
      if (!address.isEmpty()) return address;
    }
  }
  // Reached when there is no routed interface or it has no usable IPv4 address: take the first
  // usable one in allInterfaces order.
  for (const QNetworkInterface& interface : interfaces) {
    const QString address = firstIPv4(interface);
    if (!address.isEmpty()) return address;
  }
  return QStringLiteral("127.0.0.1");
}

TCPSocket::TCPSocket(QObject* parent) : QTcpSocket(parent) {}

QString TCPSocket::LocalAddress() const {
  if (state() == QAbstractSocket::ConnectedState) return localAddress().toString();
  return primaryIPv4Address();
}

}  // namespace framework
