// Percent-encoding of URL components (RFC 3986 section 2.1), as the framework offers it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace framework {

// Every byte of the UTF-8 text outside the unreserved set becomes %XX.
QString encodeURLComponent(const QString& text);
// %XX sequences become bytes, read as UTF-8; a "%" not followed by two hex digits is kept.
// A text without "%" is returned as it is, shared.
QString decodeURLComponent(const QString& text);
// The same for a view into a larger text (a header line, a cookie's pair).
QString decodeURLComponent(QStringView text);
// The same over bytes: the decoded bytes, not yet read as UTF-8.
QByteArray decodeURLComponentUtf8(QByteArrayView encoded);

}  // namespace framework
