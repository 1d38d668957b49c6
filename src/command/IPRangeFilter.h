// The IP range filter of the client command service: which reported addresses are served.
#pragma once

#include <QString>

namespace commandservice {

// True when the address a client reports for itself lies in the range: both read as IPv4
// texts (the range may hold "*" as its third and fourth parts, the address may not), the
// first two parts equal, and the last two equal or "*" in the range. Parts compare as texts,
// so "010" is not "10"; a port after either plays no part. A range that cannot be read
// admits no address.
bool isAddressInRange(const QString& range, const QString& address);

// The address the connection really comes from must lie in the range too, so that a client
// cannot pass the filter by reporting an address it does not have. Connections from this
// computer itself (loopback) are not held to it, nor a context made without a connection
// (empty address).
bool isPeerInRange(const QString& range, const QString& peerAddress);

}  // namespace commandservice
