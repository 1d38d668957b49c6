// A lean blocking TLS client for load: one shared client context, a new connection per
// request, the whole reply read until the server closes. Thread-safe once constructed.
#pragma once

#include <openssl/ssl.h>

#include <QByteArray>
#include <chrono>
#include <optional>

class BlockingTlsClient {
 public:
  BlockingTlsClient();
  ~BlockingTlsClient();
  BlockingTlsClient(const BlockingTlsClient&) = delete;
  BlockingTlsClient& operator=(const BlockingTlsClient&) = delete;

  // Sends request to 127.0.0.1:port on a new connection; the reply bytes, or nullopt when the
  // connection, handshake or transfer fails. With pieceBytes, the request goes in writes
  // (TLS records) of that many bytes, pause apart, as a slow client sends it.
  std::optional<QByteArray> exchange(quint16 port, const QByteArray& request,
                                     qsizetype pieceBytes = 0,
                                     std::chrono::microseconds pause = {}) const;

 private:
  SSL_CTX* context_ = nullptr;
};
