/*
 * Wraps OpenSSL's EVP digest calls. The base constructor starts a context for the algorithm each
 * subclass passes, update() feeds bytes in pieces, and final() gives the digest once. A failure at
 * any step, including a null algorithm, sticks in failed_ and makes final() return nullopt.
 * SHA_256::hash and MD5::hash run this sequence for one buffer.
 */
#include "platform/cryptokit/MessageDigest.h"

#include <openssl/evp.h>

namespace cryptokit {

MessageDigest::MessageDigest(const EVP_MD* algorithm) : ctx_(EVP_MD_CTX_new()) {
  // A null context or algorithm counts as failure before any call, so update() and final() never
  // touch them.
  failed_ = !ctx_ || !algorithm || EVP_DigestInit_ex(ctx_.get(), algorithm, nullptr) != 1;
}

void MessageDigest::update(const QByteArray& bytes) {
  for (qsizetype done = 0; !failed_ && done < bytes.size();) {
    const qsizetype piece = std::min(bytes.size() - done, detail::kMaxChunk);
    failed_ = EVP_DigestUpdate(ctx_.get(), bytes.constData() + done, piece) != 1;
    done += piece;
  }
}

std::optional<QByteArray> MessageDigest::final() {
  if (failed_) return std::nullopt;
  failed_ = true;  // a context cannot be finalised twice
  QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
    return std::nullopt;
  // Cuts to the digest length: 32 bytes for SHA-256, 16 for MD5.
  out.truncate(length);
  return out;
}

SHA_256::SHA_256() : MessageDigest(EVP_sha256()) {}

std::optional<QByteArray> SHA_256::hash(const QByteArray& bytes) {
  SHA_256 digest;
  digest.update(bytes);
  return digest.final();
}

MD5::MD5() : MessageDigest(EVP_md5()) {}

std::optional<QByteArray> MD5::hash(const QByteArray& bytes) {
  MD5 digest;
  digest.update(bytes);
  return digest.final();
}

}  // namespace cryptokit
