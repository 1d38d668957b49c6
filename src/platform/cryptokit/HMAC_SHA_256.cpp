/*
 * Computes HMAC-SHA-256 through OpenSSL's EVP_MAC interface. The constructor fetches the HMAC
 * algorithm, makes a context and keys it with SHA-256 as the digest; update() feeds the message in
 * pieces, and final() reads the MAC once. Any failing library call sets failed_, which stops later
 * updates and makes final() give nullopt, so callers only check the result. mac() runs these three
 * steps for one message.
 */
#include "platform/cryptokit/HMAC_SHA_256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace cryptokit {

HMAC_SHA_256::HMAC_SHA_256(const QByteArray& key) : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)) {
  if (mac_) ctx_.reset(EVP_MAC_CTX_new(mac_.get()));
  if (!ctx_) {
    failed_ = true;
    return;
  }
  char digest[] = "SHA256";
  // A buffer size of 0 makes OpenSSL take the name's length from its terminating null.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // OpenSSL refuses a null key pointer even for the empty key.
  static const unsigned char kNoKey = 0;
  const auto* keyBytes =
      key.isEmpty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.constData());
  // An empty key is passed with length 0, so only the pointer stands in for it.
  failed_ = EVP_MAC_init(ctx_.get(), keyBytes, static_cast<size_t>(key.size()), params) != 1;
}

void HMAC_SHA_256::update(const QByteArray& bytes) {
  for (qsizetype done = 0; !failed_ && done < bytes.size();) {
    // Feeds at most kMaxChunk bytes per call; a 3 GiB message goes in as three 1 GiB pieces.
    const qsizetype piece = std::min(bytes.size() - done, detail::kMaxChunk);
    failed_ =
        EVP_MAC_update(ctx_.get(), reinterpret_cast<const unsigned char*>(bytes.constData()) + done,
                       static_cast<size_t>(piece)) != 1;
    done += piece;
  }
}

std::optional<QByteArray> HMAC_SHA_256::final() {
  if (failed_) return std::nullopt;
  failed_ = true;  // a context cannot be finalised twice
  // Sized for the largest digest OpenSSL knows, then cut to the written length (32 bytes here).
  QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  size_t length = 0;
  if (EVP_MAC_final(ctx_.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                    static_cast<size_t>(out.size())) != 1)
    return std::nullopt;
  out.truncate(static_cast<qsizetype>(length));
  return out;
}

std::optional<QByteArray> HMAC_SHA_256::mac(const QByteArray& key, const QByteArray& message) {
  HMAC_SHA_256 hmac(key);
  hmac.update(message);
  return hmac.final();
}

}  // namespace cryptokit
