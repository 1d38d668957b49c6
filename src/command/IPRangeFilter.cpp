// The filter's comparison on top of the common address parser.
#include "command/IPRangeFilter.h"

#include <QHostAddress>

#include "common/CommonModule.h"
#include "common/InputChecks.h"

namespace commandservice {
namespace {
// Parts are compared as plain texts, letters without regard to case; no part is ever read as a
// number here.
bool samePart(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

bool isAddressInRange(const QString& range, const QString& address) {
  QString r1, r2, r3, r4, rangePort;
  // The range is parsed with the flag set and the reported address without it, so a "*" is
  // accepted only on the range's side.
  if (!CommonModule::parseIPAddress(range, true, r1, r2, r3, r4, rangePort)) return false;
  QString c1, c2, c3, c4, addressPort;
  if (!CommonModule::parseIPAddress(address, false, c1, c2, c3, c4, addressPort)) return false;
  if (!samePart(c1, r1) || !samePart(c2, r2)) return false;
  const QString wildcard = QStringLiteral("*");
  // Only a range part that is exactly "*" skips its comparison; the first two parts are always
  // compared.
  if (r3 != wildcard && !samePart(c3, r3)) return false;
  if (r4 != wildcard && !samePart(c4, r4)) return false;
  return true;
}

bool isPeerInRange(const QString& range, const QString& peerAddress) {
  // A peer text that QHostAddress cannot read is not loopback, so it still has to pass the range
  // check.
  if (peerAddress.isEmpty() || QHostAddress(peerAddress).isLoopback()) return true;
  return isAddressInRange(range, peerAddress);
}

}  // namespace commandservice
