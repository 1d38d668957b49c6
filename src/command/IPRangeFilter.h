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

}  // namespace commandservice
