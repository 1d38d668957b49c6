/*
 * Reads the leading signed whole number of a text, giving 0 when it has none and clamping values
 * too large for qint64.
 */
#include "platform/framework/TextNumber.h"

#include <QRegularExpression>
#include <limits>

namespace framework {

qint64 textToNumber(const QString& text) {
  static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
  const QRegularExpressionMatch match = leading.match(text);
  if (!match.hasMatch()) return 0;
  bool fits = false;
  const qint64 value = match.captured(1).toLongLong(&fits);
  if (fits) return value;
  // The pattern guaranteed digits, so toLongLong fails only when the value overflows, and the sign
  // picks the bound: "-99999999999999999999" gives the minimum. A fraction like "3.7" matches only
  // "3".
  return match.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                                        : std::numeric_limits<qint64>::max();
}

}  // namespace framework
