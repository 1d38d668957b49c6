#include "platform/cryptokit/AES_CBC.h"

#include <openssl/evp.h>

#include "platform/cryptokit/OpenSSLHandles.h"

namespace cryptokit {

std::optional<QByteArray> AES_CBC::encrypt(const QByteArray& plain) const {
  return run(plain, true);
}

std::optional<QByteArray> AES_CBC::decrypt(const QByteArray& cipher) const {
  return run(cipher, false);
}

std::optional<QByteArray> AES_CBC::run(const QByteArray& input, bool encrypting) const {
  if (key_.size() != kKeyLength) return std::nullopt;
  detail::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const unsigned char iv[kBlockLength] = {};
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypting ? 1 : 0) != 1)
    return std::nullopt;
  // PKCS#7 padding is OpenSSL's default; said here so the wire format does not hang on it.
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) return std::nullopt;

  QByteArray out(input.size() + kBlockLength, Qt::Uninitialized);
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const auto* src = reinterpret_cast<const unsigned char*>(input.constData());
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
  written += n;
  out.truncate(written);
  return out;
}

}  // namespace cryptokit
