// The two payload ciphers: the preferences cipher (the content of the preferences file) and the
// client payload envelope of every client request and reply. Both are: compressed text, a
// trailer of 31 carriage returns, AES-256-CBC (zero initial vector, PKCS#7), then Base64.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace CommonModule {

// The most a client request's envelope may expand to. A request holds at most 1,000,000 bytes,
// and client data is the client's own ciphertext in Base64, which deflate shrinks by a quarter at
// most: a real request's text stays well under 2 MB. The three-byte length alone would let a
// 21 KB upload of one repeated byte store 16 MB, which every later download of it must read,
// compress and encrypt again while all other clients wait. A larger envelope is refused as one
// that does not decompress. The preferences file is not bounded by this.
inline constexpr qsizetype kLargestRequestText = qsizetype(4) << 20;

// Carriage returns appended after the compressed text and cut off after deciphering.
inline constexpr qsizetype kCipherTrailerLength = 31;
inline constexpr char kCipherTrailerByte = '\r';

// The client protocol's 32-byte key, from the [client] commandKey setting.
QByteArray buildCommandKey();

// The preferences cipher text. With base64 true: standard Base64 and one carriage return;
// with base64 false: the raw ciphertext. Throws CryptoFailure when the library fails.
QByteArray encryptPreferences(const QString& plain, bool base64);
// The plain text, or the empty text. Damaged or foreign cipher text (not Base64, wrong key or
// padding) is reported with the error box "CommonModule.decryptPreferences"; a stream that does
// not decompress gives the empty text silently.
QString decryptPreferences(const QByteArray& cipherText, bool base64);

// The same without any box: the plain text, or nullopt when the cipher text is not ours (not
// Base64, wrong key or padding) or does not decompress to a text (the empty text included).
std::optional<QString> readPreferencesCipher(const QByteArray& cipherText, bool base64);

// The envelope: Base64 with "-" for "+" and "." for "/", no line end. Throws CryptoFailure
// when the library fails.
QString encryptKDSCommand(const QString& plain);
// The same envelope from the plain text's UTF-8 bytes, as bytes.
QByteArray encryptKDSCommandUtf8(QByteArrayView plainUtf8);
// The same envelope, then suffix, appended to out (neither may lie in out), so a reply is built
// in one buffer sized once; the steps before it run in a buffer kept for the next call.
void encryptKDSCommandUtf8Into(QByteArrayView plainUtf8, QByteArray& out,
                               QByteArrayView suffix = {});
// The plain text, or the empty text. Runs while a client request is handled, so a damaged or
// foreign envelope is reported as the monitor line "CommonModule.decryptKDSCommand", never with
// a modal box that any client could raise on the administrator's screen.
QString decryptKDSCommand(const QString& envelope);
// The same from the envelope's bytes: the plain text's bytes, not yet read as UTF-8. Both give
// the empty text, silently as for any stream that does not decompress, when the envelope
// expands to more than kLargestRequestText.
QByteArray decryptKDSCommandUtf8(QByteArrayView envelope);

// The error box: the system beep, then a modal message box with message; returns once the box
// is closed.
void reportError(const QString& message);

}  // namespace CommonModule
