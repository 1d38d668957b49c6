// Compressed text, the layer behind both ciphers: any bytes as header + zlib stream.
#include "FuzzSupport.h"
#include "common/CompressedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = fuzzsupport::bytes(data, size);

  const QByteArray out = CommonModule::decompressText(input);
  // A non-empty result must be as long as the first three input bytes announce, read low byte
  // first: 0x10 0x00 0x00 announces 16.
  if (!out.isEmpty()) {
    const auto byte = [&](int i) { return static_cast<qsizetype>(static_cast<uchar>(input[i])); };
    fuzzsupport::check(out.size() == (byte(0) | byte(1) << 8 | byte(2) << 16),
                       "the bytes have the announced length");
  }
  // Any input must survive compressing and then decompressing unchanged.
  fuzzsupport::check(CommonModule::decompressText(CommonModule::compressText(input)) == input,
                     "compressed bytes read back");
  return 0;
}
