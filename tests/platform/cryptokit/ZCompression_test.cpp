/*
 * Tests ZCompression, which packs bytes into a zlib stream and unpacks them given the exact plain
 * size. Each call leaves errorValue at zero on success and nonzero on failure. Cases cover empty
 * to megabyte inputs, the fastest level on text with and without repeats, and malformed or
 * mis-sized input.
 */
#include "platform/cryptokit/ZCompression.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using cryptokit::ZCompression;

// Six letters drawn with a fixed seed give the same compressible bytes on every run.
QByteArray sampleBytes(qsizetype n) {
  QByteArray bytes(n, Qt::Uninitialized);
  QRandomGenerator rng(42);
  for (qsizetype i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + rng.bounded(6));
  return bytes;
}

TEST(ZCompression, RoundTripInZlibStreamFormat) {
  for (qsizetype n : {0, 1, 300, 1 << 20}) {
    SCOPED_TRACE(n);
    const QByteArray plain = sampleBytes(n);
    ZCompression z;
    const QByteArray packed = z.compressBytes(plain);
    ASSERT_EQ(z.errorValue(), 0);
    // RFC 1950 header: method 8 (deflate), and CMF*256+FLG a multiple of 31.
    ASSERT_GE(packed.size(), 2);
    EXPECT_EQ(static_cast<uchar>(packed[0]) & 0x0f, 8);
    EXPECT_EQ((static_cast<uchar>(packed[0]) * 256 + static_cast<uchar>(packed[1])) % 31, 0);
    EXPECT_EQ(z.decompressBytes(packed, n), plain);
    EXPECT_EQ(z.errorValue(), 0);
  }
}

// The fastest level reads back for text with repeats and without, large enough to switch to
// entropy coding alone, with one compressor used for many texts; text with repeats still has
// them removed.
TEST(ZCompression, FastestLevelReadsBackAndKeepsFindingRepeats) {
  QByteArray noRepeats(300 * 1024, Qt::Uninitialized);
  QRandomGenerator rng(7);
  // Uniform over the 94 printable characters 0x21 to 0x7E: with no repeats only entropy coding
  // helps, at about 6.6 bits per byte, under the 9/10 bound below.
  for (char& c : noRepeats) c = static_cast<char>(0x21 + rng.bounded(94));
  QByteArray repeats;
  while (repeats.size() < 300 * 1024) repeats += "<entry>site user password</entry>\r";
  const QByteArray mixed = noRepeats.left(100 * 1024) + repeats;

  ZCompression fastest(ZCompression::kFastestLevel);
  // noRepeats comes first and last, so its size check runs again after the same compressor has
  // handled repeated and mixed text.
  const QByteArray* plains[] = {&noRepeats, &repeats, &mixed, &noRepeats};
  for (const QByteArray* plain : plains) {
    SCOPED_TRACE(plain->size());
    const QByteArray packed = fastest.compressBytes(*plain);
    ASSERT_EQ(fastest.errorValue(), 0);
    // A reader at the default level reads what the fastest level wrote.
    ZCompression reader;
    EXPECT_EQ(reader.decompressBytes(packed, plain->size()), *plain);
    if (plain == &repeats) {
      // Repeated entries must shrink below one fiftieth of their size.
      EXPECT_LT(packed.size(), plain->size() / 50);
    } else if (plain == &noRepeats) {
      EXPECT_LT(packed.size(), plain->size() * 9 / 10);
    }
  }
}

TEST(ZCompression, BadInputFailsWithErrorValue) {
  ZCompression z;
  const QByteArray plain = sampleBytes(5000);
  const QByteArray packed = z.compressBytes(plain);
  struct Case {
    const char* name;
    QByteArray input;
    qsizetype expected;
  } cases[] = {
      {"size one short", packed, 4999},
      {"size one long", packed, 5001},
      {"size far beyond the data", packed, 16 * 1024 * 1024 - 1},
      {"truncated stream", packed.left(packed.size() - 5), 5000},
      {"trailing bytes", packed + "x", 5000},
      {"not a zlib stream", QByteArray("not compressed at all"), 21},
      {"no input", QByteArray(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(z.decompressBytes(c.input, c.expected).isEmpty());
    EXPECT_NE(z.errorValue(), 0);
  }
  // A good call after the failures brings errorValue back to zero, so it reflects only the last
  // call.
  z.decompressBytes(packed, 5000);
  EXPECT_EQ(z.errorValue(), 0);
}

}  // namespace
