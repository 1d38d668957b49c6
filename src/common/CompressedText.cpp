#include "common/CompressedText.h"

#include "platform/cryptokit/ZCompression.h"

namespace CommonModule {

QByteArray compressText(const QByteArray& bytes) {
  const qint64 length = bytes.size() % kCompressedLengthModulus;
  cryptokit::ZCompression z;
  const QByteArray packed = z.compressBytes(bytes);
  if (z.errorValue() != 0) return QByteArray();
  QByteArray out;
  out.reserve(kCompressedHeaderLength + packed.size());
  out.append(static_cast<char>(length & 0xff));
  out.append(static_cast<char>((length >> 8) & 0xff));
  out.append(static_cast<char>((length >> 16) & 0xff));
  out.append(packed);
  return out;
}

QByteArray decompressText(const QByteArray& compressed) {
  if (compressed.size() <= kCompressedHeaderLength) return QByteArray();
  const auto byte = [&](int i) {
    return static_cast<qsizetype>(static_cast<uchar>(compressed[i]));
  };
  const qsizetype expected = byte(0) | byte(1) << 8 | byte(2) << 16;
  cryptokit::ZCompression z;
  const QByteArray bytes = z.decompressBytes(compressed.mid(kCompressedHeaderLength), expected);
  if (z.errorValue() != 0) return QByteArray();
  return bytes;
}

}  // namespace CommonModule
