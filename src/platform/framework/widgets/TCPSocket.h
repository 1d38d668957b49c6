// The framework's TCP socket control. Of it the program uses the local address, which for a
// socket that has not connected is this computer's primary IPv4 address.
#pragma once

#include <QString>
#include <QTcpSocket>

namespace framework {

class TCPSocket : public QTcpSocket {
  Q_OBJECT
 public:
  explicit TCPSocket(QObject* parent = nullptr);

  QString Address;  // the remote address to connect to; empty when none
  int Port = 0;

  // The address of this end: the connection's local address while connected, otherwise the
  // computer's primary IPv4 address (the one carrying the default route, else the first
  // non-loopback address that is up), or "127.0.0.1" on a computer without a network.
  QString LocalAddress() const;
};

// The computer's primary IPv4 address as described above.
QString primaryIPv4Address();

}  // namespace framework
