#include "platform/cryptokit/ZCompression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace cryptokit {
namespace {

// Output grows by at most this much per inflate round.
constexpr qsizetype kInflateStep = 64 * 1024;

// Ends the inflate stream on every path.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

QByteArray ZCompression::compressBytes(const QByteArray& bytes) {
  error_ = 0;
  if (static_cast<quint64>(bytes.size()) > std::numeric_limits<uLong>::max()) {
    error_ = Z_BUF_ERROR;
    return {};
  }
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                               reinterpret_cast<const Bytef*>(bytes.constData()),
                               static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION);
  if (status != Z_OK) {
    error_ = status;
    return {};
  }
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

QByteArray ZCompression::decompressBytes(const QByteArray& bytes, qsizetype expectedSize) {
  error_ = Z_DATA_ERROR;
  if (expectedSize < 0) return {};
  InflateStream stream;
  if (const int status = inflateInit(&stream.z); status != Z_OK) {
    error_ = status;
    return {};
  }
  stream.open = true;
  stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
  stream.z.avail_in = static_cast<uInt>(std::min<qsizetype>(bytes.size(), 0x7fffffff));
  if (static_cast<qsizetype>(stream.z.avail_in) != bytes.size()) return {};

  // One byte of room beyond expectedSize shows a stream that is longer than announced.
  const qsizetype limit = expectedSize + 1;
  QByteArray out;
  int status = Z_OK;
  while (status == Z_OK) {
    const qsizetype have = out.size();
    if (have >= limit) break;
    out.resize(std::min(limit, have + kInflateStep));
    stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    stream.z.avail_out = static_cast<uInt>(out.size() - have);
    status = inflate(&stream.z, Z_NO_FLUSH);
    out.truncate(out.size() - static_cast<qsizetype>(stream.z.avail_out));
    // Z_BUF_ERROR with input left means no progress was possible: the data is truncated.
    if (status == Z_BUF_ERROR) break;
  }
  if (status != Z_STREAM_END) {
    error_ = status < 0 ? status : Z_DATA_ERROR;
    return {};
  }
  if (stream.z.avail_in != 0 || out.size() != expectedSize) return {};
  error_ = 0;
  return out;
}

}  // namespace cryptokit
