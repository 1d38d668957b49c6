// Salted digests: the administrator password hash (SHA-256) and the server signature (MD5), each
// over a fixed salt from kdserver.conf followed by the text's UTF-8 bytes.
#pragma once

#include <QString>

namespace CommonModule {

// 64 lowercase hexadecimal digits of SHA-256(password salt + text). Throws CryptoFailure when
// the library fails, so a wrong hash is never returned.
QString saltedSHA256Hex(const QString& text);
// 32 lowercase hexadecimal digits of MD5(signature salt + text). Throws CryptoFailure when the
// library fails.
QString saltedMD5Hex(const QString& text);

}  // namespace CommonModule
