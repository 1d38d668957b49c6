// What the client command service reads from the main window at every request. The command
// library links no widgets, so the window side installs these hooks when it sets up the
// listener (MainWindow::setupSecureServer), and the handler calls them, never the window.
#pragma once

#include <QString>
#include <functional>

namespace commandservice::neighbours {

// MainWindow.LockIPRangeCheckBox.Value: whether the IP range filter is on.
inline std::function<bool()> isIPRangeFilterOn;
// MainWindow.LocalAddressTCPSocket.LocalAddress: this computer's IP address.
inline std::function<QString()> serverLocalAddress;

}  // namespace commandservice::neighbours

namespace commandservice {

// The filter switch; on while no window has installed its hook, as the product ships it on.
inline bool ipRangeFilterIsOn() {
  return neighbours::isIPRangeFilterOn ? neighbours::isIPRangeFilterOn() : true;
}
// The server's own address; empty while no window has installed its hook.
inline QString serverIPAddress() {
  return neighbours::serverLocalAddress ? neighbours::serverLocalAddress() : QString();
}

}  // namespace commandservice
