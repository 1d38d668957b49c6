// HMAC (RFC 2104) with SHA-256: the keyed hash from which the preferences key is derived.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/cryptokit/OpenSSLHandles.h"

namespace cryptokit {

class HMAC_SHA_256 {
 public:
  explicit HMAC_SHA_256(const QByteArray& key);
  HMAC_SHA_256(const HMAC_SHA_256&) = delete;
  HMAC_SHA_256& operator=(const HMAC_SHA_256&) = delete;

  void update(const QByteArray& bytes);
  // The raw 32-byte MAC of everything given to update(); nullopt when the library failed at
  // any step. The object is spent afterwards.
  std::optional<QByteArray> final();

  static std::optional<QByteArray> mac(const QByteArray& key, const QByteArray& message);

 private:
  detail::Mac mac_;
  detail::MacCtx ctx_;
  bool failed_ = false;
};

}  // namespace cryptokit
