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

bool isSameDigest(const QString& digest, const QString& stored) {
  if (digest.size() != stored.size()) return false;
  unsigned difference = 0;
  for (qsizetype i = 0; i < digest.size(); ++i) {
    // ASCII capitals fold to lower case without a branch on the value.
    const unsigned a = digest.at(i).unicode();
    const unsigned b = stored.at(i).unicode();
    const unsigned foldA = a | (unsigned{a - u'A' < 26u} << 5);
    const unsigned foldB = b | (unsigned{b - u'A' < 26u} << 5);
    difference |= foldA ^ foldB;
  }
  return difference == 0;
}

}  // namespace CommonModule
