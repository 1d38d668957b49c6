// The client payload envelope decoder, the first thing to read a client's request body.
// Input: a mode byte, then the rest r.
//   mode 0: r is the envelope text itself (mostly rejected at Base64 or padding);
//   mode 1: r is the deciphered content, enciphered here with the client key, so the fuzzer
//           reaches the trailer and decompression behind the cipher;
//   mode 2: r is a plain text that must come back through encryptKDSCommand and the decoder.
#include "FuzzSupport.h"
#include "common/Ciphers.h"
#include "platform/cryptokit/AES_CBC.h"
#include "platform/cryptokit/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray input = fuzzsupport::bytes(data, size);
  const QByteArray rest = input.mid(1);
  switch (static_cast<uchar>(input[0]) % 3) {
    case 0:
      CommonModule::decryptKDSCommand(QString::fromUtf8(rest));
      break;
    case 1: {
      const auto cipher = cryptokit::AES_CBC(CommonModule::buildCommandKey()).encrypt(rest);
      fuzzsupport::check(cipher.has_value(), "the client key enciphers");
      QByteArray text = cryptokit::Base64Encode(*cipher);
      text.replace('+', '-').replace('/', '.');
      CommonModule::decryptKDSCommand(QString::fromLatin1(text));
      break;
    }
    default: {
      const QString plain = QString::fromUtf8(rest);
      fuzzsupport::check(
          CommonModule::decryptKDSCommand(CommonModule::encryptKDSCommand(plain)) == plain,
          "an envelope reads back");
    }
  }
  return 0;
}
