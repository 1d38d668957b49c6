#include "platform/cryptokit/AES_CBC.h"

#include <openssl/evp.h>

#include "platform/cryptokit/OpenSSLHandles.h"

namespace cryptokit {

std::optional<QByteArray> AES_CBC::encrypt(const QByteArray& plain) const {
  QByteArray data = plain;
  if (!runInPlace(data, true)) return std::nullopt;
  return data;
}

std::optional<QByteArray> AES_CBC::decrypt(const QByteArray& cipher) const {
  QByteArray data = cipher;
  if (!runInPlace(data, false)) return std::nullopt;
  return data;
}

bool AES_CBC::encryptInPlace(QByteArray& data) const { return runInPlace(data, true); }

bool AES_CBC::decryptInPlace(QByteArray& data) const { return runInPlace(data, false); }

bool AES_CBC::runInPlace(QByteArray& data, bool encrypting) const {
  const qsizetype size = data.size();
  data.resize(size + kBlockLength);
  const auto written = run(QByteArrayView(data).first(size), data.data(), encrypting);
  if (!written) return false;
  data.truncate(*written);
  return true;
}

std::optional<qsizetype> AES_CBC::run(QByteArrayView input, char* out, bool encrypting) const {
  if (key_.size() != kKeyLength) return std::nullopt;
  detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const unsigned char iv[kBlockLength] = {};
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypting ? 1 : 0) != 1)
    return std::nullopt;
  // PKCS#7 padding is OpenSSL's default; said here so the wire format does not hang on it.
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) return std::nullopt;

  // OpenSSL allows the output to be the input itself (not a part-overlapping buffer): each
  // call writes no further than it has read, plus the block it may hold back.
  auto* dst = reinterpret_cast<unsigned char*>(out);
  const auto* src = reinterpret_cast<const unsigned char*>(input.data());
  qsizetype written = 0;
  for (qsizetype done = 0; done < input.size();) {
    const int piece = static_cast<int>(std::min(input.size() - done, detail::kMaxChunk));
    int n = 0;
    if (EVP_CipherUpdate(ctx.get(), dst + written, &n, src + done, piece) != 1) return std::nullopt;
    written += n;
    done += piece;
  }
  int n = 0;
  if (EVP_CipherFinal_ex(ctx.get(), dst + written, &n) != 1) return std::nullopt;
  return written + n;
}

}  // namespace cryptokit
