#include "common/Digests.h"

#include <optional>

#include "common/CryptoFailure.h"
#include "platform/cryptokit/MessageDigest.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/WipeAllocation.h"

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

void wipeText(QString& text) {
  framework::wipeAllocation(text);
  text = QString();
}

namespace detail {

QString saltedSHA256HexWiping(QString& password, QByteArray& scratch) {
  // The salted text is never made: the digest takes the salt and then the password's UTF-8
  // bytes, which gives the digest of their concatenation. Those bytes are the one copy made,
  // in storage of their own (toUtf8 allocates it once), and are wiped with the password.
  scratch = password.toUtf8();
  wipeText(password);
  cryptokit::SHA_256 sha;
  sha.update(framework::ServerConfig::current().passwordSalt.toUtf8());
  sha.update(scratch);
  const std::optional<QByteArray> digest = sha.final();  // the library clears its own state
  framework::wipeAllocation(scratch);
  return hexOf(digest);
}

}  // namespace detail

QString saltedSHA256HexOfPassword(QString& password) {
  QByteArray scratch;
  return detail::saltedSHA256HexWiping(password, scratch);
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
