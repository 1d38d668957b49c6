/*
 * Tests cryptokit's Base64 encoder and decoder. Encoding gives one line, using the standard
 * characters or two the caller picks for values 62 and 63. Decoding skips CR and LF, accepts
 * missing padding, reads both alphabets at once, and returns nullopt for anything else. The Into
 * forms write into a buffer the caller owns.
 */
#include "platform/cryptokit/Base64.h"

#include <gtest/gtest.h>

namespace {

using namespace cryptokit;

// Bytes 0 to 255 in order; the output must hold both '+' and '/' and no line end. The two bytes of
// "ab" give 16 bits, so three characters and one '='.
TEST(Base64, EncodeIsStandardOnOneLine) {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  const QByteArray text = Base64Encode(bytes);
  EXPECT_FALSE(text.contains('\n'));
  EXPECT_FALSE(text.contains('\r'));
  EXPECT_TRUE(text.contains('+') && text.contains('/'));
  EXPECT_EQ(Base64Decode(text), bytes);
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
}

// "QQ" shows padding may be left off. "Q" alone carries six bits, too few for a byte, so it is
// refused. Blanks and tabs are refused even though CR and LF are skipped.
TEST(Base64, DecodeSkipsLineEndsAndRejectsTheRest) {
  struct Case {
    const char* input;
    std::optional<QByteArray> expected;
  } cases[] = {
      {"", QByteArray()},
      {"QUJD", QByteArray("ABC")},
      {"QUJD\r", QByteArray("ABC")},
      {"QU\r\nJD\n", QByteArray("ABC")},
      {"QQ==", QByteArray("A")},
      {"QQ", QByteArray("A")},
      {"QUJD ", std::nullopt},
      {"QUJD\t", std::nullopt},
      {"QU-D", std::nullopt},
      {"QU.D", std::nullopt},
      {"Q", std::nullopt},
      {"QQ=A", std::nullopt},
      {"QUJD====", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Base64Decode(c.input), c.expected);
  }
}

// The client envelope's alphabet: "-" and "." for 62 and 63, with "+" and "/" still read.
TEST(Base64, OtherAlphabetForValues62And63) {
  // The bits of FB FF BF split into sixes as 111110 111111 111110 111111, which is 62, 63, 62, 63.
  const QByteArray bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(Base64Encode(bytes), "+/+/");
  EXPECT_EQ(Base64Encode(bytes, '-', '.'), "-.-.");
  EXPECT_EQ(Base64Encode(QByteArray("ab"), '-', '.'), "YWI=");
  struct Case {
    const char* input;
    std::optional<QByteArray> expected;
  } cases[] = {
      {"-.-.", bytes},
      {"+/+/", bytes},
      {"-/+.", bytes},
      {"-.-.\r\n", bytes},
      {"QQ=\r=", QByteArray("A")},
      {"QQ", QByteArray("A")},
      {"QR==", QByteArray("A")},
      {"QUI=", QByteArray("AB")},
      {"QUJD=", std::nullopt},
      {"Q===", std::nullopt},
      {"=QQQ", std::nullopt},
      {"-.-_", std::nullopt},
      {"-.-", QByteArray("\xfb\xff", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Base64Decode(QByteArray(c.input), '-', '.'), c.expected);
  }
}

// Line ends and stray characters anywhere in a longer text: before, inside and after whole
// groups, which the decoder reads four characters at a time.
TEST(Base64, EveryPositionOfALineEndOrAStrayCharacter) {
  // Twenty bytes encode to 28 characters, the last of them one '=', so insertions fall before,
  // inside and after every four-character group.
  const QByteArray bytes("0123456789abcdefghij");
  const QByteArray text = Base64Encode(bytes, '-', '.');
  for (qsizetype at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE(at);
    QByteArray broken = text;
    EXPECT_EQ(Base64Decode(broken.insert(at, "\r\n"), '-', '.'), bytes);
    broken = text;
    EXPECT_EQ(Base64Decode(broken.insert(at, '!'), '-', '.'), std::nullopt);
    // The last two positions are skipped because there the inserted '=' would sit beside the
    // text's own padding.
    if (at < text.size() - 1) {
      broken = text;
      EXPECT_EQ(Base64Decode(broken.insert(at, '='), '-', '.'), std::nullopt);
    }
  }
}

// The buffer forms: encoding appends after what out holds, decoding replaces it.
TEST(Base64, IntoFormsAppendAndReplace) {
  QByteArray out("<Data>");
  cryptokit::Base64EncodeInto(QByteArray("\xfb\xff\xbf"
                                         "ab",
                                         5),
                              '-', '.', out);
  EXPECT_EQ(out, "<Data>-.-.YWI=");
  // Filled with 1000 'x' bytes so the check shows decoding replaces the contents rather than
  // appending to them.
  QByteArray decoded(1000, 'x');
  ASSERT_TRUE(cryptokit::Base64DecodeInto("-.-.YWI=", '-', '.', decoded));
  EXPECT_EQ(decoded, QByteArray("\xfb\xff\xbf"
                                "ab",
                                5));
  ASSERT_TRUE(cryptokit::Base64DecodeInto("QQ", '-', '.', decoded));  // through the general path
  EXPECT_EQ(decoded, "A");
  // One lone character cannot make a byte, so the buffer form reports failure with false.
  EXPECT_FALSE(cryptokit::Base64DecodeInto("Q", '-', '.', decoded));
}

}  // namespace
