// The IPv4 address and range parser, fed by clients' reported addresses and the settings.
// Input: a byte whose lowest bit allows wildcards, then the text.
#include <QStringList>

#include "FuzzSupport.h"
#include "common/InputChecks.h"

namespace {

// Decimal digits only (none at all counts as zero), of value at most limit.
bool isDecimalAtMost(const QString& part, int limit) {
  for (const QChar c : part)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  qsizetype first = 0;
  while (first < part.size() && part[first] == QLatin1Char('0')) ++first;
  return part.size() - first <= 5 && part.mid(first).toInt() <= limit;
}

bool isOctetText(const QString& part, bool wildcard) {
  return (wildcard && part == QLatin1String("*")) || isDecimalAtMost(part, 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray input = fuzzsupport::bytes(data, size);
  const bool wildcards = (static_cast<uchar>(input[0]) & 1) != 0;
  const QString text = QString::fromUtf8(input.mid(1));

  const QString untouched = QStringLiteral("untouched");
  QString o1 = untouched, o2 = untouched, o3 = untouched, o4 = untouched, port = untouched;
  if (!CommonModule::parseIPAddress(text, wildcards, o1, o2, o3, o4, port)) {
    fuzzsupport::check(o1 == untouched && o2 == untouched && o3 == untouched && o4 == untouched,
                       "a refused address leaves the parts alone");
    return 0;
  }
  // The parts are the text, cut at its dots and colon.
  QString joined = QStringList{o1, o2, o3, o4}.join(QLatin1Char('.'));
  if (!port.isEmpty()) joined += QLatin1Char(':') + port;
  fuzzsupport::check(joined == text, "the parts make up the text");
  fuzzsupport::check(isOctetText(o1, false) && isOctetText(o2, false) &&
                         isOctetText(o3, wildcards) && isOctetText(o4, wildcards),
                     "every part is an octet");
  fuzzsupport::check(isDecimalAtMost(port, 65535), "the port is a number up to 65535");
  return 0;
}
