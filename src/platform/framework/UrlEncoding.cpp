#include "platform/framework/UrlEncoding.h"

#include <QByteArray>

namespace framework {

QString encodeURLComponent(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString decodeURLComponent(const QString& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

}  // namespace framework
