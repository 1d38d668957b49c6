// One-way digests of the kit: SHA-256 (FIPS 180-4) and MD5 (RFC 1321), fed in pieces with
// update() and read with final().
#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <optional>

#include "platform/cryptokit/OpenSSLHandles.h"

namespace cryptokit {

class MessageDigest {
 public:
  MessageDigest(const MessageDigest&) = delete;
  MessageDigest& operator=(const MessageDigest&) = delete;

  void update(const QByteArray& bytes);
  // The raw digest of everything given to update(); nullopt when the library failed at any
  // step. The object is spent afterwards.
  std::optional<QByteArray> final();

 protected:
  explicit MessageDigest(const EVP_MD* algorithm);

 private:
  detail::MdCtx ctx_;
  bool failed_ = false;
};

class SHA_256 : public MessageDigest {
 public:
  SHA_256();
  static std::optional<QByteArray> hash(const QByteArray& bytes);
};

class MD5 : public MessageDigest {
 public:
  MD5();
  static std::optional<QByteArray> hash(const QByteArray& bytes);
};

}  // namespace cryptokit
