#include "platform/cryptokit/AES_CBC.h"

#include <gtest/gtest.h>

namespace {

using cryptokit::AES_CBC;

const QByteArray kNistKey =
    QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// The CBC-AES256 example of NIST SP 800-38A (F.2.5) run with a zero initial vector: its IV is
// folded into the first plain block, so the four cipher blocks are NIST's; the fifth is the
// PKCS#7 block of sixteen 0x10 bytes.
TEST(AES_CBC, KnownAnswerWithZeroIVAndPaddingBlock) {
  QByteArray first = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a");
  const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  for (int i = 0; i < 16; ++i) first[i] = static_cast<char>(first[i] ^ iv[i]);
  const QByteArray plain = first + QByteArray::fromHex(
                                       "ae2d8a571e03ac9c9eb76fac45af8e51"
                                       "30c81c46a35ce411e5fbc1191a0a52ef"
                                       "f69f2445df4f9b17ad2b417be66c3710");
  const QByteArray expected = QByteArray::fromHex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"
      "3f461796d6b0d6b2e0c2a72b4d80e644");
  AES_CBC aes(kNistKey);
  EXPECT_EQ(aes.encrypt(plain), expected);
  EXPECT_EQ(aes.decrypt(expected), plain);
}

TEST(AES_CBC, RoundTripPadsToWholeBlocks) {
  AES_CBC aes(kNistKey);
  for (qsizetype n : {0, 1, 15, 16, 17, 1000}) {
    SCOPED_TRACE(n);
    const QByteArray plain(n, 'x');
    const auto cipher = aes.encrypt(plain);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(aes.decrypt(*cipher), plain);
  }
}

TEST(AES_CBC, FailuresGiveNoResult) {
  EXPECT_FALSE(AES_CBC(QByteArray(31, 'k')).encrypt("abc"));
  EXPECT_FALSE(AES_CBC(QByteArray(33, 'k')).decrypt(QByteArray(16, 'c')));
  AES_CBC aes(kNistKey);
  EXPECT_FALSE(aes.decrypt(QByteArray()));
  EXPECT_FALSE(aes.decrypt(QByteArray(15, 'c')));
  // Bad padding: the last block of a real ciphertext changed so it deciphers to garbage.
  QByteArray cipher = *aes.encrypt("some text");
  cipher[cipher.size() - 1] = static_cast<char>(cipher[cipher.size() - 1] ^ 0x5a);
  EXPECT_FALSE(aes.decrypt(cipher));
}

// In place, in the bytes' own buffer, the results are those of the copying forms.
TEST(AES_CBC, InPlaceEqualsCopying) {
  AES_CBC aes(kNistKey);
  for (qsizetype n : {0, 1, 15, 16, 17, 1000}) {
    SCOPED_TRACE(n);
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7);
    const QByteArray plain = data;
    ASSERT_TRUE(aes.encryptInPlace(data));
    EXPECT_EQ(data, *aes.encrypt(plain));
    ASSERT_TRUE(aes.decryptInPlace(data));
    EXPECT_EQ(data, plain);
  }
  QByteArray damaged = *aes.encrypt("abc");
  damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 1);
  EXPECT_FALSE(aes.decryptInPlace(damaged));
  QByteArray partBlock(17, 'c');
  EXPECT_FALSE(aes.decryptInPlace(partBlock));
  QByteArray any("abc");
  EXPECT_FALSE(AES_CBC(QByteArray(31, 'k')).encryptInPlace(any));
}

}  // namespace
