// Literal deflate blocks: any bytes, alone and repeated past one block, must come back whole
// through zlib's own inflate.
#include <zlib.h>

#include "FuzzSupport.h"
#include "platform/cryptokit/DeflateLiterals.h"

namespace {

// Inflates raw deflate (window bits -15, so no zlib header) into a buffer one byte longer than
// expected, so surplus output appears as a mismatch instead of being cut off.
bool inflatesTo(const QByteArray& deflated, const QByteArray& expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  QByteArray out(expected.size() + 1, Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  // Whole only when the final block was reached and every input byte was consumed, so bytes left
  // after the last block fail the check.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  out.truncate(out.size() - z.avail_out);
  inflateEnd(&z);
  return whole && out == expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = fuzzsupport::bytes(data, size);
  QByteArray deflated;
  cryptokit::appendLiteralBlocks(input, deflated);
  fuzzsupport::check(inflatesTo(deflated, input), "the blocks inflate to the bytes");

  if (!input.isEmpty()) {
    // Repeats the input and then cuts it to one block's capacity plus the input's length, which
    // forces more than one block: a 3-byte input becomes kLiteralBlockBytes + 3 bytes.
    const QByteArray repeated = input.repeated(cryptokit::kLiteralBlockBytes / input.size() + 2)
                                    .left(cryptokit::kLiteralBlockBytes + input.size());
    deflated.clear();
    cryptokit::appendLiteralBlocks(repeated, deflated);
    fuzzsupport::check(inflatesTo(deflated, repeated), "blocks in turn inflate to the bytes");
  }
  return 0;
}
