// zlib compression in the zlib stream format (RFC 1950: header, deflate data, Adler-32), with
// the kit's habit of reporting the last operation's outcome through errorValue().
#pragma once

#include <QByteArray>

namespace cryptokit {

class ZCompression {
 public:
  // The zlib stream of bytes; empty, with a non-zero errorValue(), when zlib fails.
  QByteArray compressBytes(const QByteArray& bytes);

  // The bytes of one zlib stream, which must be exactly expectedSize bytes long and fill the
  // input to its end. Output is grown as the stream produces it (never reserved from
  // expectedSize), so a false size cannot make it allocate more than the data yields. A damaged
  // or truncated stream, trailing bytes, or a length other than expectedSize give the empty
  // result with a non-zero errorValue().
  QByteArray decompressBytes(const QByteArray& bytes, qsizetype expectedSize);

  // 0 when the last operation succeeded; otherwise the zlib status that failed it (negative).
  int errorValue() const { return error_; }

 private:
  int error_ = 0;
};

}  // namespace cryptokit
