// The server side TLS settings of a listener: one OpenSSL context (certificate, private key,
// protocol and cipher choices) shared by every connection, so keys are decrypted once and
// session tickets issued by one connection are accepted by the next.
#pragma once

#include <QString>
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace framework {

class TlsServerContext {
 public:
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  // The context for a PEM file holding the certificate (and any chain) and the private key,
  // the key encrypted with passPhrase. Loaded on first use and again only when the file
  // changes (inode, size or modification time; looked at once a second at most) or another
  // pass phrase is given; a failed
  // load is remembered the same way, so a bad file costs one attempt, not one per connection.
  // Returns nullptr when the file cannot be read or the pass phrase does not open the key;
  // lastError() then says why.
  static std::shared_ptr<TlsServerContext> obtain(const QString& pemFilePath,
                                                  const QString& passPhrase);
  static QString lastError();

  SSL_CTX* handle() const { return ctx_; }

 private:
  explicit TlsServerContext(SSL_CTX* ctx) : ctx_(ctx) {}
  friend struct TlsContextLoader;

  SSL_CTX* ctx_;
};

}  // namespace framework
