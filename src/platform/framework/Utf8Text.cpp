/*
 * Decodes UTF-8 as QString::fromUtf8 does, but puts back as U+FEFF the leading byte order mark
 * that fromUtf8 drops.
 */
#include "platform/framework/Utf8Text.h"

namespace framework {

QString fromUtf8KeepingMark(QByteArrayView utf8) {
  if (utf8.startsWith(QByteArrayView(kUtf8ByteOrderMark)))
    return QChar(0xFEFF) + QString::fromUtf8(utf8);
  return QString::fromUtf8(utf8);
}

}  // namespace framework
