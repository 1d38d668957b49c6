// UTF-8 bytes cut from a larger text, read back as text the way they stood in it.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace framework {

// The UTF-8 byte order mark: QString::fromUtf8 drops it from the start of its input.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// The text of UTF-8 bytes (invalid sequences replaced, as QString::fromUtf8 does), keeping a
// byte order mark at their start as the character U+FEFF: bytes that did not start the whole
// text hold it as a character.
QString fromUtf8KeepingMark(QByteArrayView utf8);

}  // namespace framework
