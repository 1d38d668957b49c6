#include "support/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

namespace testsupport {
namespace {

// Descriptors looked at: all the process may open, up to a bound that keeps the scan short.
int descriptorEnd() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return int(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
}

// The IPv4 port of descriptor's own address (peer false) or its peer's; 0 when it has none.
quint16 portOf(int descriptor, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  return got == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

}  // namespace

int listeningSocket(quint16 port) {
  for (int fd = 0, end = descriptorEnd(); fd < end; ++fd) {
    int accepting = 0;
    socklen_t length = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting &&
        portOf(fd, false) == port)
      return fd;
  }
  return -1;
}

int socketConnectedTo(quint16 peerPort) {
  for (int fd = 0, end = descriptorEnd(); fd < end; ++fd)
    if (portOf(fd, true) == peerPort) return fd;
  return -1;
}

quint16 ownPort(int descriptor) { return portOf(descriptor, false); }

}  // namespace testsupport
