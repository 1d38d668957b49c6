#include "common/Digests.h"

#include "common/CryptoFailure.h"
#include "platform/cryptokit/MessageDigest.h"
#include "platform/framework/ServerConfig.h"

namespace CommonModule {
namespace {

QString hexOf(const std::optional<QByteArray>& digest) {
  if (!digest) throw CryptoFailure("message digest failed");
  return QString::fromLatin1(digest->toHex());
}

}  // namespace

QString saltedSHA256Hex(const QString& text) {
  const QString& salt = framework::ServerConfig::current().passwordSalt;
  return hexOf(cryptokit::SHA_256::hash((salt + text).toUtf8()));
}

QString saltedMD5Hex(const QString& text) {
  const QString& salt = framework::ServerConfig::current().signatureSalt;
  return hexOf(cryptokit::MD5::hash((salt + text).toUtf8()));
}

}  // namespace CommonModule
