// Compressed text, the layer under both payload ciphers: a 3-byte little-endian length of the
// uncompressed bytes (modulo 2^24) followed by a zlib stream (RFC 1950).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace CommonModule {

inline constexpr qsizetype kCompressedHeaderLength = 3;
// The header holds the length modulo this; longer texts cannot be read back.
inline constexpr qint64 kCompressedLengthModulus = qint64(1) << 24;

// zlib's default level where the output is kept (the preferences file), its fastest level
// where it is sent once and read at once (client replies). Both read back the same.
enum class CompressionLevel { Default, Fastest };

// Header + zlib stream of bytes; the empty result when the compressor fails.
QByteArray compressText(QByteArrayView bytes, CompressionLevel level = CompressionLevel::Default);
// The same appended to out (bytes must not lie in out); false, with out as it was, when the
// compressor fails.
bool compressTextInto(QByteArrayView bytes, CompressionLevel level, QByteArray& out);

// The largest length the header can announce.
inline constexpr qsizetype kLargestCompressedText = kCompressedLengthModulus - 1;

// The bytes back. The empty result when the input has no stream after the header, the stream is
// damaged, or it does not produce exactly the length the header announces. A header announcing
// more than largest gives the empty result before anything is inflated, and inflating stops one
// byte past the announced length, so no input makes more than largest + 1 bytes.
QByteArray decompressText(QByteArrayView compressed, qsizetype largest = kLargestCompressedText);

}  // namespace CommonModule
