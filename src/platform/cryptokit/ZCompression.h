// zlib compression in the zlib stream format (RFC 1950: header, deflate data, Adler-32), with
// the kit's habit of reporting the last operation's outcome through errorValue().
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

namespace cryptokit {

class ZCompression {
 public:
  // zlib's own default, and its fastest level: any level gives a stream every reader reads.
  static constexpr int kDefaultLevel = -1;
  static constexpr int kFastestLevel = 1;

  explicit ZCompression(int level = kDefaultLevel);
  ~ZCompression();
  ZCompression(const ZCompression&) = delete;
  ZCompression& operator=(const ZCompression&) = delete;

  // The zlib stream of bytes; empty, with a non-zero errorValue(), when zlib fails.
  QByteArray compressBytes(QByteArrayView bytes);
  // Appends the zlib stream of bytes to out; false, with a non-zero errorValue() and out as it
  // was, when zlib fails. The compressor's state is kept for the next call, so an object used
  // for many texts sets zlib up once.
  bool compressBytesInto(QByteArrayView bytes, QByteArray& out);

  // The bytes of one zlib stream, which must be exactly expectedSize bytes long and fill the
  // input to its end. The output is made expectedSize long at once, but never longer than the
  // input can inflate to, so a false size cannot make it allocate more than the data yields. A
  // damaged or truncated stream, trailing bytes, or a length other than expectedSize give the
  // empty result with a non-zero errorValue().
  QByteArray decompressBytes(QByteArrayView bytes, qsizetype expectedSize);

  // 0 when the last operation succeeded; otherwise the zlib status that failed it (negative).
  int errorValue() const { return error_; }

 private:
  struct Deflater;
  int level_;
  std::unique_ptr<Deflater> deflater_;
  int error_ = 0;
};

}  // namespace cryptokit
