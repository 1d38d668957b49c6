/*
 * Checks SHA-256 and MD5 against known digests of the empty string and "abc". Also checks that
 * pieces fed through update give the one-shot hash and that final yields a value only once.
 * HMAC-SHA-256 is checked against RFC 4231 answers.
 */
#include "platform/cryptokit/MessageDigest.h"

#include <gtest/gtest.h>

#include "platform/cryptokit/HMAC_SHA_256.h"

namespace {

using namespace cryptokit;

TEST(MessageDigest, KnownAnswers) {
  EXPECT_EQ(SHA_256::hash("")->toHex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SHA_256::hash("abc")->toHex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(MD5::hash("")->toHex(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5::hash("abc")->toHex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MessageDigest, PiecesEqualOneUpdateAndFinalIsOnce) {
  SHA_256 sha;
  sha.update("a");
  sha.update("");
  sha.update("bc");
  EXPECT_EQ(sha.final(), SHA_256::hash("abc"));
  // A second final after the first gives no value.
  EXPECT_FALSE(sha.final());
}

// RFC 4231 test cases 1 and 2.
TEST(HMAC_SHA_256, KnownAnswers) {
  EXPECT_EQ(HMAC_SHA_256::mac(QByteArray(20, '\x0b'), "Hi There")->toHex(),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  HMAC_SHA_256 hmac("Jefe");
  hmac.update("what do ya want ");
  hmac.update("for nothing?");
  EXPECT_EQ(hmac.final()->toHex(),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // An empty key and message still give 32 bytes, the size of a SHA-256 digest.
  EXPECT_EQ(HMAC_SHA_256::mac("", "")->size(), 32);
}

}  // namespace
