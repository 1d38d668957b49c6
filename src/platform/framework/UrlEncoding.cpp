#include "platform/framework/UrlEncoding.h"

namespace framework {
namespace {

// The value of a hex digit; -1 for any other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

QString encodeURLComponent(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString decodeURLComponent(const QString& text) {
  // Nothing to decode: the text is its own result (a client's envelope is a megabyte of this).
  if (!text.contains(QLatin1Char('%'))) return text;
  return QString::fromUtf8(decodeURLComponentUtf8(text.toUtf8()));
}

QString decodeURLComponent(QStringView text) {
  if (!text.contains(QLatin1Char('%'))) return text.toString();
  return QString::fromUtf8(decodeURLComponentUtf8(text.toUtf8()));
}

QByteArray decodeURLComponentUtf8(QByteArrayView encoded) {
  // Not QByteArray::fromPercentEncoding: it turns "%" and any two characters into a byte, so
  // "50%off" lost its "%" and gained a byte made of "o" and "f".
  QByteArray decoded(encoded.size(), Qt::Uninitialized);
  char* out = decoded.data();
  const qsizetype size = encoded.size();
  for (qsizetype i = 0; i < size; ++i) {
    if (encoded[i] == '%' && i + 2 < size) {
      const int high = hexValue(encoded[i + 1]);
      const int low = hexValue(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        *out++ = static_cast<char>(high << 4 | low);
        i += 2;
        continue;
      }
    }
    *out++ = encoded[i];
  }
  decoded.truncate(out - decoded.constData());
  return decoded;
}

}  // namespace framework
