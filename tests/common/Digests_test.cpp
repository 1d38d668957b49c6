#include "common/Digests.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "platform/framework/ServerConfig.h"

namespace {

using namespace CommonModule;

QString expectedHex(QCryptographicHash::Algorithm algorithm, const QString& salt,
                    const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(salt.toUtf8() + text.toUtf8(), algorithm).toHex());
}

TEST(Digests, SaltedHexOverSaltThenText) {
  const auto& config = framework::ServerConfig::current();
  for (const QString& text : {QString(), QString("secret"), QString("Secret"),
                              QString::fromUtf8("pässwörd 😀"), QString(10000, 'x')}) {
    SCOPED_TRACE(text.left(20).toStdString());
    const QString sha = saltedSHA256Hex(text);
    const QString md5 = saltedMD5Hex(text);
    EXPECT_EQ(sha, expectedHex(QCryptographicHash::Sha256, config.passwordSalt, text));
    EXPECT_EQ(md5, expectedHex(QCryptographicHash::Md5, config.signatureSalt, text));
    EXPECT_EQ(sha.size(), 64);
    EXPECT_EQ(md5.size(), 32);
    EXPECT_EQ(sha, sha.toLower());
    EXPECT_EQ(md5, md5.toLower());
  }
  EXPECT_NE(saltedSHA256Hex("secret"), saltedSHA256Hex("Secret"));
  EXPECT_NE(saltedMD5Hex("secret"), saltedMD5Hex("Secret"));
}

TEST(Digests, SameDigestIgnoresOnlyTheCaseOfLetters) {
  struct Case {
    const char* digest;
    const char* stored;
    bool same;
  };
  const Case cases[] = {
      {"0a1b2c", "0a1b2c", true},
      {"0a1b2c", "0A1B2C", true},
      {"0A1B2C", "0a1b2c", true},
      {"0a1b2c", "0a1b2d", false},
      {"0a1b2c", "1a1b2c", false},
      {"0a1b2c", "0a1b2", false},
      {"0a1b2", "0a1b2c", false},
      {"", "", true},
      {"", "0a", false},
      // Only letters fold: "@" and "`" differ in the same bit as "A" and "a".
      {"@", "`", false},
      {"[", "{", false},
      {"0", "p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " / " + c.stored);
    EXPECT_EQ(isSameDigest(QString::fromLatin1(c.digest), QString::fromLatin1(c.stored)), c.same);
  }
}

}  // namespace
