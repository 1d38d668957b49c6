// The preferences cipher, read from a file on disk that anyone with the account may replace.
// Input: a mode byte, then the rest r.
//   mode 0 / 1: r is the file content, Base64 or raw;
//   mode 2: r is the deciphered content, enciphered here with the preferences key, so the
//           fuzzer reaches the trailer and decompression behind the cipher;
//   mode 3: r is a plain text that must come back through encryptPreferences (both forms).
#include "FuzzSupport.h"
#include "common/Ciphers.h"
#include "platform/cryptokit/AES_CBC.h"
#include "platform/cryptokit/HMAC_SHA_256.h"
#include "platform/framework/ServerConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray input = fuzzsupport::bytes(data, size);
  const QByteArray rest = input.mid(1);
  switch (static_cast<uchar>(input[0]) % 4) {
    case 0:
      CommonModule::decryptPreferences(rest, true);
      break;
    case 1:
      CommonModule::decryptPreferences(rest, false);
      break;
    case 2: {
      const framework::ServerConfig& config = framework::ServerConfig::current();
      const auto key = cryptokit::HMAC_SHA_256::mac(config.preferenceKeyConstant1,
                                                    config.preferenceKeyConstant2);
      fuzzsupport::check(key.has_value(), "the preferences key derives");
      const auto cipher = cryptokit::AES_CBC(*key).encrypt(rest);
      fuzzsupport::check(cipher.has_value(), "the preferences key enciphers");
      CommonModule::decryptPreferences(*cipher, false);
      break;
    }
    default: {
      const QString plain = QString::fromUtf8(rest);
      for (const bool base64 : {true, false})
        fuzzsupport::check(CommonModule::decryptPreferences(
                               CommonModule::encryptPreferences(plain, base64), base64) == plain,
                           "a preferences text reads back");
    }
  }
  return 0;
}
