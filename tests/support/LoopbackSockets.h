// This process's own sockets on the loopback interface, found by port: tests that set a
// server socket's options, or look at what its kernel holds, reach the engine's sockets so.
#pragma once

#include <QtGlobal>

namespace testsupport {

// The descriptor of this process's socket listening on port; -1 when none.
int listeningSocket(quint16 port);
// The descriptor of this process's socket connected to the peer whose own port is peerPort
// (the server's end of a client's connection, by the client's port); -1 when none.
int socketConnectedTo(quint16 peerPort);
// The port a connected descriptor of this process has on its own side; 0 when it has none.
quint16 ownPort(int descriptor);

}  // namespace testsupport
