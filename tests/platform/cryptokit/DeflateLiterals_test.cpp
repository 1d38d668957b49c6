#include "platform/cryptokit/DeflateLiterals.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QRandomGenerator>
#include <optional>

namespace {

using cryptokit::appendLiteralBlocks;
using cryptokit::kLiteralBlockBytes;

// The bytes of raw deflate data as zlib reads them; nullopt unless the data ends exactly with
// its final block.
std::optional<QByteArray> inflateRaw(QByteArrayView data, qsizetype expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  QByteArray out(expected + 1, Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  out.truncate(out.size() - z.avail_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

QByteArray randomOver(qsizetype n, int alphabetSize, quint32 seed) {
  QByteArray bytes(n, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  for (char& c : bytes) c = static_cast<char>(rng.bounded(alphabetSize));
  return bytes;
}

// Byte value i appears fib(i) times: Huffman's own codes would reach 25 bits.
QByteArray fibonacciCounts() {
  QByteArray bytes;
  qsizetype a = 1, b = 1;
  for (int value = 0; value < 26; ++value) {
    bytes += QByteArray(a, static_cast<char>(value));
    const qsizetype next = a + b;
    a = b;
    b = next;
  }
  return bytes;
}

TEST(DeflateLiterals, ZlibReadsBackEveryShapeOfInput) {
  QByteArray base64(3 * kLiteralBlockBytes + 17, Qt::Uninitialized);
  {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QRandomGenerator rng(3);
    for (char& c : base64) c = alphabet[rng.bounded(64)];
  }
  // Letters in one block, digits in the next: each block gets its own codes.
  QByteArray digits = randomOver(kLiteralBlockBytes, 10, 5);
  for (char& c : digits) c = static_cast<char>(c + '0');
  const QByteArray changing = QByteArray(kLiteralBlockBytes, 'a') + digits;
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"one byte", QByteArray("x")},
      {"one byte value repeated", QByteArray(1000, '\xff')},
      {"two byte values", QByteArray("abababababbbbbbba")},
      {"all 256 values", randomOver(4096, 256, 1)},
      {"counts that need length limits", fibonacciCounts()},
      {"random bytes are stored, in pieces of 64 KB", randomOver(200 * 1024, 256, 2)},
      {"Base64 text over several blocks", base64},
      {"one block exactly", base64.left(kLiteralBlockBytes)},
      {"one byte past a block", base64.left(kLiteralBlockBytes + 1)},
      {"blocks of different letters", changing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray out("prefix");
    appendLiteralBlocks(c.bytes, out);
    ASSERT_TRUE(out.startsWith("prefix"));
    const auto back = inflateRaw(QByteArrayView(out).sliced(6), c.bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.bytes);
  }
}

TEST(DeflateLiterals, EntropyCodesWhatHasFewLettersAndStoresWhatHasMany) {
  struct Case {
    int alphabetSize;
    double bitsPerByteAtMost;
  } cases[] = {
      {16, 4.1},  // four bits per byte, five for one letter beside the end-of-block code
      {64, 6.05},
      {94, 6.7},
      {256, 8.01},  // no gain: stored, with a few bytes of block headers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alphabetSize);
    const QByteArray bytes = randomOver(256 * 1024, c.alphabetSize, 9);
    QByteArray out;
    appendLiteralBlocks(bytes, out);
    EXPECT_LE(8.0 * out.size(), c.bitsPerByteAtMost * bytes.size());
    EXPECT_EQ(inflateRaw(out, bytes.size()), bytes);
  }
}

}  // namespace
