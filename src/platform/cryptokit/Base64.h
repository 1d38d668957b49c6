// Standard Base64 (RFC 4648 section 4, alphabet with "+" and "/", "=" padding).
#pragma once

#include <QByteArray>
#include <optional>

namespace cryptokit {

// One line: no line breaks are inserted.
QByteArray Base64Encode(const QByteArray& bytes);
// Carriage returns and line feeds anywhere are skipped; any other character outside the
// alphabet, or misplaced padding, gives nullopt. The empty text decodes to no bytes.
std::optional<QByteArray> Base64Decode(const QByteArray& text);

}  // namespace cryptokit
