#include "platform/cryptokit/Base64.h"

namespace cryptokit {

QByteArray Base64Encode(const QByteArray& bytes) { return bytes.toBase64(); }

std::optional<QByteArray> Base64Decode(const QByteArray& text) {
  QByteArray compact = text;
  compact.removeIf([](char c) { return c == '\r' || c == '\n'; });
  // A single character left over after whole groups of four cannot encode a byte.
  if (compact.size() % 4 == 1) return std::nullopt;
  auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  return result.decoded;
}

}  // namespace cryptokit
