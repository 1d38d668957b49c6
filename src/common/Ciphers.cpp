#include "common/Ciphers.h"

#include <optional>

#include "common/CommonModule.h"
#include "common/CompressedText.h"
#include "common/CryptoFailure.h"
#include "common/WorkBuffer.h"
#include "platform/cryptokit/AES_CBC.h"
#include "platform/cryptokit/Base64.h"
#include "platform/cryptokit/HMAC_SHA_256.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/UserAlert.h"

namespace CommonModule {
namespace {

// Derived afresh on every call and never kept: HMAC-SHA-256 keyed with the first constant, of
// the second, both as their ASCII bytes.
std::optional<QByteArray> preferencesKey() {
  const framework::ServerConfig& config = framework::ServerConfig::current();
  return cryptokit::HMAC_SHA_256::mac(config.preferenceKeyConstant1, config.preferenceKeyConstant2);
}

// The compressed text with its trailer, enciphered, in buffer (its bytes replaced).
void encipherInto(QByteArrayView plain, const QByteArray& key, CompressionLevel level,
                  QByteArray& buffer) {
  buffer.truncate(0);
  if (!compressTextInto(plain, level, buffer)) throw CryptoFailure("zlib compression failed");
  buffer.append(kCipherTrailerLength, kCipherTrailerByte);
  if (!cryptokit::AES_CBC(key).encryptInPlace(buffer))
    throw CryptoFailure("AES-256-CBC encryption failed");
}

// nullopt when the ciphertext in buffer is not ours (wrong key, damaged); otherwise the
// decompressed bytes, empty when nothing decompresses or the text would be longer than
// largest. Deciphers in buffer itself.
std::optional<QByteArray> decipherIn(QByteArray& buffer, const QByteArray& key, qsizetype largest) {
  if (!cryptokit::AES_CBC(key).decryptInPlace(buffer)) return std::nullopt;
  if (buffer.size() < kCipherTrailerLength) return QByteArray();
  return decompressText(QByteArrayView(buffer).chopped(kCipherTrailerLength), largest);
}

// The preferences' plain bytes: nullopt when the cipher text is not ours (not Base64, wrong
// key or padding), empty when it does not decompress. The administrator's own file: any length
// its format can hold.
std::optional<QByteArray> decipherPreferences(const QByteArray& cipherText, bool base64) {
  std::optional<QByteArray> cipher = base64 ? cryptokit::Base64Decode(cipherText) : cipherText;
  if (!cipher) return std::nullopt;
  const auto key = preferencesKey();
  if (!key) return std::nullopt;
  return decipherIn(*cipher, *key, kLargestCompressedText);
}

// The work buffers of the envelope: the ciphertext while it is made or read.
QByteArray& envelopeWorkSlot() {
  static QByteArray slot;
  return slot;
}

// The envelope's Base64 alphabet: "-" and "." stand for "+" and "/".
constexpr char kEnvelopeChar62 = '-';
constexpr char kEnvelopeChar63 = '.';

}  // namespace

QByteArray buildCommandKey() { return framework::ServerConfig::current().commandKey; }

QByteArray encryptPreferences(const QString& plain, bool base64) {
  const auto key = preferencesKey();
  if (!key) throw CryptoFailure("HMAC-SHA-256 key derivation failed");
  QByteArray cipher;
  encipherInto(plain.toUtf8(), *key, CompressionLevel::Default, cipher);
  if (!base64) return cipher;
  return cryptokit::Base64Encode(cipher) + kCipherTrailerByte;
}

QString decryptPreferences(const QByteArray& cipherText, bool base64) {
  const std::optional<QByteArray> plain = decipherPreferences(cipherText, base64);
  if (!plain) {
    reportError(QStringLiteral("CommonModule.decryptPreferences"));
    return QString();
  }
  return QString::fromUtf8(*plain);
}

std::optional<QString> readPreferencesCipher(const QByteArray& cipherText, bool base64) {
  const std::optional<QByteArray> plain = decipherPreferences(cipherText, base64);
  // The compressed layer gives the empty text when its stream is damaged; a saved text is
  // never empty (it holds sixteen elements), so the empty text counts as damage here.
  if (!plain || plain->isEmpty()) return std::nullopt;
  return QString::fromUtf8(*plain);
}

QString encryptKDSCommand(const QString& plain) {
  return QString::fromLatin1(encryptKDSCommandUtf8(plain.toUtf8()));
}

QByteArray encryptKDSCommandUtf8(QByteArrayView plainUtf8) {
  QByteArray out;
  encryptKDSCommandUtf8Into(plainUtf8, out);
  return out;
}

void encryptKDSCommandUtf8Into(QByteArrayView plainUtf8, QByteArray& out, QByteArrayView suffix) {
  WorkBuffer cipher(envelopeWorkSlot());
  // Replies are read once by the client: the fastest level saves most of the time they cost.
  encipherInto(plainUtf8, buildCommandKey(), CompressionLevel::Fastest, cipher.bytes());
  out.reserve(out.size() + cryptokit::Base64EncodedLength(cipher.bytes().size()) + suffix.size());
  cryptokit::Base64EncodeInto(cipher.bytes(), kEnvelopeChar62, kEnvelopeChar63, out);
  out.append(suffix);
}

QString decryptKDSCommand(const QString& envelope) {
  return QString::fromUtf8(decryptKDSCommandUtf8(envelope.toUtf8()));
}

QByteArray decryptKDSCommandUtf8(QByteArrayView envelope) {
  std::optional<QByteArray> plain;
  {
    WorkBuffer cipher(envelopeWorkSlot());
    if (cryptokit::Base64DecodeInto(envelope, kEnvelopeChar62, kEnvelopeChar63, cipher.bytes()))
      plain = decipherIn(cipher.bytes(), buildCommandKey(), kLargestRequestText);
  }
  // Reported once the work buffer is free again, whatever the monitor does meanwhile.
  if (!plain) {
    monitorWriteMessage(QStringLiteral("CommonModule.decryptKDSCommand"));
    return QByteArray();
  }
  return *plain;
}

void reportError(const QString& message) {
  framework::beep();
  framework::messageBox(message);
}

}  // namespace CommonModule
