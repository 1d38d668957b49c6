#include "common/Ciphers.h"

#include <optional>

#include "common/CommonModule.h"
#include "common/CompressedText.h"
#include "common/CryptoFailure.h"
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

QByteArray encipher(QByteArrayView plain, const QByteArray& key, CompressionLevel level) {
  QByteArray padded = compressText(plain, level);
  padded.append(kCipherTrailerLength, kCipherTrailerByte);
  const auto cipher = cryptokit::AES_CBC(key).encrypt(padded);
  if (!cipher) throw CryptoFailure("AES-256-CBC encryption failed");
  return *cipher;
}

// nullopt when the ciphertext is not ours (wrong key, damaged); otherwise the decompressed
// bytes, empty when nothing decompresses.
std::optional<QByteArray> decipher(const QByteArray& cipher, const QByteArray& key) {
  const auto padded = cryptokit::AES_CBC(key).decrypt(cipher);
  if (!padded) return std::nullopt;
  if (padded->size() < kCipherTrailerLength) return QByteArray();
  return decompressText(QByteArrayView(*padded).chopped(kCipherTrailerLength));
}

// The envelope's Base64 alphabet: "-" and "." stand for "+" and "/".
constexpr char kEnvelopeChar62 = '-';
constexpr char kEnvelopeChar63 = '.';

}  // namespace

QByteArray buildCommandKey() { return framework::ServerConfig::current().commandKey; }

QByteArray encryptPreferences(const QString& plain, bool base64) {
  const auto key = preferencesKey();
  if (!key) throw CryptoFailure("HMAC-SHA-256 key derivation failed");
  const QByteArray cipher = encipher(plain.toUtf8(), *key, CompressionLevel::Default);
  if (!base64) return cipher;
  return cryptokit::Base64Encode(cipher) + kCipherTrailerByte;
}

QString decryptPreferences(const QByteArray& cipherText, bool base64) {
  std::optional<QByteArray> cipher = base64 ? cryptokit::Base64Decode(cipherText) : cipherText;
  std::optional<QByteArray> plain;
  if (cipher) {
    if (const auto key = preferencesKey()) plain = decipher(*cipher, *key);
  }
  if (!plain) {
    reportError(QStringLiteral("CommonModule.decryptPreferences"));
    return QString();
  }
  return QString::fromUtf8(*plain);
}

QString encryptKDSCommand(const QString& plain) {
  return QString::fromLatin1(encryptKDSCommandUtf8(plain.toUtf8()));
}

QByteArray encryptKDSCommandUtf8(QByteArrayView plainUtf8) {
  // Replies are read once by the client: the fastest level saves most of the time they cost.
  return cryptokit::Base64Encode(encipher(plainUtf8, buildCommandKey(), CompressionLevel::Fastest),
                                 kEnvelopeChar62, kEnvelopeChar63);
}

QString decryptKDSCommand(const QString& envelope) {
  return QString::fromUtf8(decryptKDSCommandUtf8(envelope.toUtf8()));
}

QByteArray decryptKDSCommandUtf8(QByteArrayView envelope) {
  std::optional<QByteArray> plain;
  if (const auto cipher = cryptokit::Base64Decode(envelope, kEnvelopeChar62, kEnvelopeChar63))
    plain = decipher(*cipher, buildCommandKey());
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
