#include "common/Digests.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <algorithm>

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

namespace {

// True when every one of the count UTF-16 units from first is zero.
bool allZero(const char16_t* first, qsizetype count) {
  return std::all_of(first, first + count, [](char16_t unit) { return unit == 0; });
}

// A password held in storage of its own (not a literal), as a text field hands it out.
QString typedPassword(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The wiping digest is the stored digest's form exactly: stored preference files rely on it.
TEST(Digests, PasswordDigestIsTheSaltedDigestAndEmptiesThePassword) {
  const auto& config = framework::ServerConfig::current();
  const QString cases[] = {QString(), QStringLiteral("Opal-River7"),
                           QString::fromUtf8("pässwörd 😀"), QString(20, QLatin1Char('z')),
                           // A lone surrogate at the end, as toUtf8 of the whole encodes it.
                           QStringLiteral("abc") + QChar(0xD800),
                           QString(QChar(0xDC00)) + QStringLiteral("abc")};
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    QString password = text;
    password.detach();
    const QString digest = saltedSHA256HexOfPassword(password);
    EXPECT_EQ(digest, expectedHex(QCryptographicHash::Sha256, config.passwordSalt, text));
    EXPECT_EQ(digest, saltedSHA256Hex(text));
    EXPECT_TRUE(password.isEmpty());
  }
}

// Every copy made for the digest is overwritten: the UTF-8 bytes and the password's own
// storage, which a text field shares with the text it hands out.
TEST(Digests, PasswordDigestLeavesOnlyZerosBehind) {
  for (const char* utf8 : {"Opal-River7", "pässwörd 😀", "x"}) {
    SCOPED_TRACE(utf8);
    QString password = typedPassword(utf8);
    const qsizetype length = password.size();
    const QString field = password;  // what the field still holds
    ASSERT_TRUE(field.isSharedWith(password));
    QByteArray scratch;
    const QString digest = detail::saltedSHA256HexWiping(password, scratch);
    EXPECT_EQ(digest, saltedSHA256Hex(QString::fromUtf8(utf8)));
    EXPECT_TRUE(password.isEmpty());
    ASSERT_EQ(field.size(), length);
    EXPECT_TRUE(allZero(reinterpret_cast<const char16_t*>(field.constData()), length));
    // The UTF-8 bytes, the one copy the digest needs, are zeros, all of their allocation.
    ASSERT_EQ(scratch.size(), qstrlen(utf8));
    EXPECT_TRUE(std::all_of(scratch.constData(), scratch.constData() + scratch.capacity(),
                            [](char byte) { return byte == 0; }));
  }
}

TEST(Digests, WipeTextClearsTheWholeAllocation) {
  // Characters deleted at the end of a field stay in its allocation past the text's size.
  QString text = typedPassword("secret-word");
  text.chop(5);
  const QString holder = text;
  const char16_t* storage = reinterpret_cast<const char16_t*>(holder.constData());
  wipeText(text);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(allZero(storage, 11));

  // Literals and the empty text have no storage to write: let go of, nothing more.
  QString literal = QStringLiteral("literal");
  wipeText(literal);
  EXPECT_TRUE(literal.isEmpty());
  EXPECT_EQ(QStringLiteral("literal"), QLatin1String("literal"));
  QString empty;
  wipeText(empty);
  EXPECT_TRUE(empty.isEmpty());
}
