/*
 * Writes and reads the compressed-text layer. compressTextInto appends the 3-byte little-endian
 * length and then the zlib stream; compressText wraps it in a fresh array. decompressText reads
 * that length back, so it can refuse oversized texts before inflating and bound the inflation. The
 * fastest level reuses one compressor kept for the whole run, while other levels and every
 * decompression build a fresh one per call.
 */
#include "common/CompressedText.h"

#include "platform/cryptokit/ZCompression.h"

namespace CommonModule {
namespace {

// The fastest level compresses every client reply: one compressor for the run, so zlib's
// tables are set up once rather than per reply. The program has one thread.
cryptokit::ZCompression& fastestCompressor() {
  static cryptokit::ZCompression compressor(cryptokit::ZCompression::kFastestLevel);
  return compressor;
}

}  // namespace

QByteArray compressText(QByteArrayView bytes, CompressionLevel level) {
  QByteArray out;
  if (!compressTextInto(bytes, level, out)) return QByteArray();
  return out;
}

bool compressTextInto(QByteArrayView bytes, CompressionLevel level, QByteArray& out) {
  // Remembered so that a failed compression also removes the header bytes, leaving out exactly as
  // it was given.
  const qsizetype before = out.size();
  // Example: 70000 bytes (0x011170) gives the header bytes 0x70, 0x11, 0x01.
  const qint64 length = bytes.size() % kCompressedLengthModulus;
  out.append(static_cast<char>(length & 0xff));
  out.append(static_cast<char>((length >> 8) & 0xff));
  out.append(static_cast<char>((length >> 16) & 0xff));
  bool compressed = false;
  if (level == CompressionLevel::Fastest) {
    compressed = fastestCompressor().compressBytesInto(bytes, out);
  } else {
    cryptokit::ZCompression z;
    compressed = z.compressBytesInto(bytes, out);
  }
  if (!compressed) out.truncate(before);
  return compressed;
}

QByteArray decompressText(QByteArrayView compressed, qsizetype largest) {
  // A header with nothing after it holds no stream.
  if (compressed.size() <= kCompressedHeaderLength) return QByteArray();
  const auto byte = [&](int i) {
    return static_cast<qsizetype>(static_cast<uchar>(compressed[i]));
  };
  const qsizetype expected = byte(0) | byte(1) << 8 | byte(2) << 16;
  // Checked before any inflating, so an oversized announcement costs nothing.
  if (expected > largest) return QByteArray();
  cryptokit::ZCompression z;
  QByteArray bytes = z.decompressBytes(compressed.sliced(kCompressedHeaderLength), expected);
  // A decompressor error gives the empty result rather than partial bytes.
  if (z.errorValue() != 0) return QByteArray();
  return bytes;
}

}  // namespace CommonModule
