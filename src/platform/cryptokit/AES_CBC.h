// AES-256 in CBC mode with an all-zero initial vector and PKCS#7 padding: the block cipher of
// both payload ciphers. Each call runs a fresh cipher context, so no chaining state is shared.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace cryptokit {

class AES_CBC {
 public:
  static constexpr qsizetype kKeyLength = 32;
  static constexpr qsizetype kBlockLength = 16;

  // The key must be kKeyLength bytes; with any other length every operation fails.
  explicit AES_CBC(QByteArray key) : key_(std::move(key)) {}

  // The whole ciphertext, final padded block included; nullopt when the library fails.
  std::optional<QByteArray> encrypt(const QByteArray& plain) const;
  // The plain text with the padding removed; nullopt for a ciphertext that is not a whole number
  // of blocks, whose padding is wrong (another key, damaged data) or when the library fails.
  std::optional<QByteArray> decrypt(const QByteArray& cipher) const;
  // The same in the bytes' own buffer, so a large text needs no second one: data becomes the
  // ciphertext or the plain text; false (data then undefined) where the above give nullopt.
  bool encryptInPlace(QByteArray& data) const;
  bool decryptInPlace(QByteArray& data) const;

 private:
  // Runs the cipher over input into out, which has room for input plus one block; the number
  // of bytes written, or nullopt. out may be input itself.
  std::optional<qsizetype> run(QByteArrayView input, char* out, bool encrypting) const;
  bool runInPlace(QByteArray& data, bool encrypting) const;
  QByteArray key_;
};

}  // namespace cryptokit
