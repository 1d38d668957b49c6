#include "platform/framework/UrlEncoding.h"

#include <QByteArray>

namespace framework {

QString encodeURLComponent(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString decodeURLComponent(const QString& text) {
  // Nothing to decode: the text is its own result (a client's envelope is a megabyte of this).
  if (!text.contains(QLatin1Char('%'))) return text;
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

}  // namespace framework
