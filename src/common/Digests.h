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

// saltedSHA256Hex of a typed password that leaves no copy of it behind: no salted text is
// made (the digest takes the salt, then the password's UTF-8 bytes), the UTF-8 bytes are
// overwritten with zeros once hashed, and the password's own storage is overwritten in place (so
// every QString that shares it, a text field's text among them, reads as zeros until its holder
// drops it); password is empty afterwards. The digest is the one saltedSHA256Hex gives. Throws
// CryptoFailure as it does, with everything already wiped.
QString saltedSHA256HexOfPassword(QString& password);

// Overwrites the whole allocation behind text with zeros, in place, and leaves text empty.
// Every other QString sharing that storage sees the zeros as well: its holder is to drop it
// next. Static storage (a literal) is read-only and only let go of.
void wipeText(QString& text);

namespace detail {
// saltedSHA256HexOfPassword with the password's UTF-8 bytes left in scratch for the caller
// to look at: they are all zeros on return.
QString saltedSHA256HexWiping(QString& password, QByteArray& scratch);
}  // namespace detail

// True when the two hexadecimal digests are the same, letter case aside. The time taken does
// not depend on where they differ, so a guesser learns nothing from it; texts of different
// lengths never match.
bool isSameDigest(const QString& digest, const QString& stored);

}  // namespace CommonModule
