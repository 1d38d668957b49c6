// Standard Base64 (RFC 4648 section 4, alphabet with "+" and "/", "=" padding).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace cryptokit {

// One line: no line breaks are inserted.
QByteArray Base64Encode(const QByteArray& bytes);
// The same with two other characters for the values 62 and 63 (in place of "+" and "/").
QByteArray Base64Encode(QByteArrayView bytes, char char62, char char63);
// The same appended to out (bytes must not lie in out), so a caller can put it between texts
// of its own in one buffer.
void Base64EncodeInto(QByteArrayView bytes, char char62, char char63, QByteArray& out);
// The length of the text the encoders give for that many bytes (padded, no line breaks).
qsizetype Base64EncodedLength(qsizetype bytes);

// Carriage returns and line feeds anywhere are skipped; any other character outside the
// alphabet, or misplaced padding, gives nullopt. The empty text decodes to no bytes.
std::optional<QByteArray> Base64Decode(const QByteArray& text);
// The same, also reading char62 and char63 as the values 62 and 63 (beside "+" and "/").
std::optional<QByteArray> Base64Decode(QByteArrayView text, char char62, char char63);
// The same into out, replacing its bytes and reusing its room; false where the above gives
// nullopt (out then undefined).
bool Base64DecodeInto(QByteArrayView text, char char62, char char63, QByteArray& out);

}  // namespace cryptokit
