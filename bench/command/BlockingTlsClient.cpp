// Plain sockets and OpenSSL, no event loop: the client side costs as little as it can.
#include "BlockingTlsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

BlockingTlsClient::BlockingTlsClient() {
  context_ = SSL_CTX_new(TLS_client_method());
  // With SSL_VERIFY_NONE the handshake accepts whatever certificate the server presents.
  if (context_) SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);  // self-signed server
}

BlockingTlsClient::~BlockingTlsClient() { SSL_CTX_free(context_); }

std::optional<QByteArray> BlockingTlsClient::exchange(quint16 port, const QByteArray& request,
                                                      qsizetype pieceBytes,
                                                      std::chrono::microseconds pause) const {
  if (!context_) return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  // Declared before ssl, so on every return the SSL object is freed first and the socket closed
  // after it.
  const std::unique_ptr<int, void (*)(int*)> closeFd(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;

  const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_), SSL_free);
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_connect(ssl.get()) != 1) return std::nullopt;
  // For example, 2500 bytes with pieceBytes 1000 go as writes of 1000, 1000 and 500, with a pause
  // before the second and third; pieceBytes 0 sends everything in one write.
  const qsizetype piece = pieceBytes > 0 ? pieceBytes : request.size();
  for (qsizetype sent = 0; sent < request.size();) {
    if (sent > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    const int n = SSL_write(ssl.get(), request.constData() + sent,
                            static_cast<int>(std::min(piece, request.size() - sent)));
    if (n <= 0) return std::nullopt;
    sent += n;
  }
  QByteArray reply;
  char buffer[16384];
  for (;;) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n > 0) {
      reply.append(buffer, n);
      continue;
    }
    const int error = SSL_get_error(ssl.get(), n);
    // ZERO_RETURN is a close_notify and SYSCALL an end of stream without one; both end the reply,
    // while any other error discards the bytes read so far.
    if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) break;  // server closed
    return std::nullopt;
  }
  return reply;
}
