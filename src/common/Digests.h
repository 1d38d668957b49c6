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

// True when the two hexadecimal digests are the same, letter case aside. The time taken does
// not depend on where they differ, so a guesser learns nothing from it; texts of different
// lengths never match.
bool isSameDigest(const QString& digest, const QString& stored);

}  // namespace CommonModule
