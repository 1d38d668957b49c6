#include "platform/cryptokit/ZCompression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/cryptokit/DeflateLiterals.h"

namespace cryptokit {
namespace {

// Deflate cannot expand data by more than this factor (RFC 1951 length codes: 258 bytes from
// about 2 bits), so no honest stream inflates past input size times this, plus a little.
constexpr qsizetype kMaxInflateRatio = 1032;
constexpr qsizetype kInflateSlack = 1024;

// The fastest level still searches for repeats at every byte, which on text that has none
// (enciphered or Base64 data, what vault clients mostly upload) costs several times what
// the entropy coding does. So that level first compresses this much as usual; when that
// shrinks by less than the share below, the rest is only entropy coded, in literal blocks of
// our own (zlib's Z_HUFFMAN_ONLY makes the same stream at several times the time), which on
// such text gives as small a stream at a fraction of the time.
constexpr qsizetype kProbeBytes = 16 * 1024;
constexpr double kRepeatsWorthSearching = 0.75;
// Room for the marker that ends the probe (an empty stored block) beyond deflateBound.
constexpr qsizetype kFlushMarkerRoom = 16;

// zlib counts in uInt; larger pieces are refused rather than fed in parts (the texts here are
// below 16 MB).
bool fitsUInt(qsizetype n) {
  return n >= 0 && static_cast<quint64>(n) <= std::numeric_limits<uInt>::max() / 2;
}

// Ends the inflate stream on every path.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

}  // namespace

struct ZCompression::Deflater {
  z_stream z{};
  ~Deflater() { deflateEnd(&z); }
};

ZCompression::ZCompression(int level) : level_(level) {}

ZCompression::~ZCompression() = default;

QByteArray ZCompression::compressBytes(QByteArrayView bytes) {
  QByteArray out;
  if (!compressBytesInto(bytes, out)) return {};
  return out;
}

bool ZCompression::compressBytesInto(QByteArrayView bytes, QByteArray& out) {
  error_ = 0;
  if (!fitsUInt(bytes.size())) {
    error_ = Z_BUF_ERROR;
    return false;
  }
  if (!deflater_) {
    auto fresh = std::make_unique<Deflater>();
    if (const int status = deflateInit(&fresh->z, level_); status != Z_OK) {
      error_ = status;
      return false;
    }
    deflater_ = std::move(fresh);
  } else if (const int status = deflateReset(&deflater_->z); status != Z_OK) {
    error_ = status;
    deflater_.reset();
    return false;
  }
  // deflateReset keeps the level and strategy deflateInit set.
  z_stream& z = deflater_->z;
  const qsizetype before = out.size();
  const uLong bound = deflateBound(&z, static_cast<uLong>(bytes.size())) + kFlushMarkerRoom;
  out.resize(before + static_cast<qsizetype>(bound));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
  z.avail_out = static_cast<uInt>(bound);
  const auto fail = [&](int status) {
    error_ = status < 0 ? status : Z_BUF_ERROR;
    out.truncate(before);
    deflater_.reset();
    return false;
  };
  qsizetype rest = bytes.size();
  if (level_ == kFastestLevel && bytes.size() > 2 * kProbeBytes) {
    z.avail_in = static_cast<uInt>(kProbeBytes);
    if (const int status = deflate(&z, Z_SYNC_FLUSH); status != Z_OK) return fail(status);
    rest -= kProbeBytes;
    if (static_cast<double>(z.total_out) > kRepeatsWorthSearching * kProbeBytes) {
      // The sync flush ended the probe on a byte boundary, in a block that is not the last:
      // the literal blocks follow, then the checksum of all the bytes (RFC 1950).
      out.truncate(before + static_cast<qsizetype>(bound - z.avail_out));
      const QByteArrayView tail = bytes.sliced(kProbeBytes);
      appendLiteralBlocks(tail, out);
      const uLong adler = adler32(z.adler, reinterpret_cast<const Bytef*>(tail.data()),
                                  static_cast<uInt>(tail.size()));
      const uchar checksum[4] = {uchar(adler >> 24), uchar(adler >> 16), uchar(adler >> 8),
                                 uchar(adler)};
      out.append(reinterpret_cast<const char*>(checksum), sizeof checksum);
      return true;
    }
  }
  z.avail_in = static_cast<uInt>(rest);
  // deflateBound leaves room for the whole stream, so one call finishes it.
  if (const int status = deflate(&z, Z_FINISH); status != Z_STREAM_END) return fail(status);
  out.truncate(before + static_cast<qsizetype>(bound - z.avail_out));
  return true;
}

QByteArray ZCompression::decompressBytes(QByteArrayView bytes, qsizetype expectedSize) {
  error_ = Z_DATA_ERROR;
  if (expectedSize < 0 || !fitsUInt(bytes.size())) return {};
  InflateStream stream;
  if (const int status = inflateInit(&stream.z); status != Z_OK) {
    error_ = status;
    return {};
  }
  stream.open = true;
  stream.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.z.avail_in = static_cast<uInt>(bytes.size());

  // One byte of room beyond expectedSize shows a stream that is longer than announced.
  const qsizetype limit = expectedSize + 1;
  QByteArray out(std::min(limit, bytes.size() * kMaxInflateRatio + kInflateSlack),
                 Qt::Uninitialized);
  qsizetype produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(limit, out.size() * 2));
    }
    stream.z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.z.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&stream.z, Z_NO_FLUSH);
    produced = out.size() - static_cast<qsizetype>(stream.z.avail_out);
    // Z_BUF_ERROR with input left means no progress was possible: the data is truncated.
    if (status == Z_BUF_ERROR) break;
  }
  if (status != Z_STREAM_END) {
    error_ = status < 0 ? status : Z_DATA_ERROR;
    return {};
  }
  if (stream.z.avail_in != 0 || produced != expectedSize) return {};
  out.truncate(produced);
  error_ = 0;
  return out;
}

}  // namespace cryptokit
