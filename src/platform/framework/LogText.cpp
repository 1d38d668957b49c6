/*
 * Prepares client text for a log line: logClientText cuts it to the limit first, then escapes
 * control and separator characters, so escapes never count toward the limit nor get cut.
 */
#include "platform/framework/LogText.h"

namespace framework {
namespace {

// C1 controls are 0x80 to 0x9F; the units of a surrogate pair are never escaped.
bool needsEscape(char16_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString logEscaped(const QString& text) {
  qsizetype first = 0;
  while (first < text.size() && !needsEscape(text[first].unicode())) ++first;
  if (first == text.size()) return text;  // the usual case: nothing to copy

  QString out = text.left(first);
  out.reserve(text.size() + 16);
  for (qsizetype i = first; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (!needsEscape(c)) {
      out += QChar(c);
    } else if (c == u'\r') {
      out += QStringLiteral("\\r");
    } else if (c == u'\n') {
      out += QStringLiteral("\\n");
    } else if (c == u'\t') {
      out += QStringLiteral("\\t");
    } else {
      out += QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

QString logCut(const QString& text) {
  if (text.size() <= kLogClientTextLimit) return text;
  qsizetype keep = kLogClientTextLimit;
  // A pair at units 255 and 256 is dropped whole, leaving 255 units before the mark.
  if (text[keep - 1].isHighSurrogate()) --keep;
  return text.left(keep) + QChar(kLogCutMark);
}

QString logClientText(const QString& text) { return logEscaped(logCut(text)); }

}  // namespace framework
