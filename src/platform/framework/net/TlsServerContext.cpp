#include "platform/framework/net/TlsServerContext.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <QFile>
#include <QHash>
#include <cstring>

#include "platform/framework/SystemLog.h"

namespace framework {
namespace {

// Mozilla's "intermediate" profile: TLS 1.2 suites with forward secrecy and AEAD ciphers.
// TLS 1.3 keeps OpenSSL's default suites, which are the profile's.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:prime256v1:secp384r1";
constexpr unsigned char kSessionIdContext[] = "kdserver";
constexpr size_t kTls13TicketsPerHandshake = 1;

// What identifies one version of the file on disk.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The file is looked at again at most this often (monotonic milliseconds).
constexpr qint64 kRecheckIntervalMs = 1000;

qint64 coarseNowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct CacheEntry {
  qint64 checkedAtMs = 0;
  FileStamp stamp;
  QString passPhrase;
  std::shared_ptr<TlsServerContext> context;  // null after a failed load
};

QHash<QString, CacheEntry>& cache() {
  static QHash<QString, CacheEntry> entries;
  return entries;
}

QString& lastErrorText() {
  static QString text;
  return text;
}

QString openSslErrors() {
  QString out;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!out.isEmpty()) out += QStringLiteral("; ");
    out += QString::fromLatin1(buffer);
  }
  return out;
}

int passPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userData) {
  const QByteArray& phrase = *static_cast<const QByteArray*>(userData);
  if (phrase.size() > size) return 0;
  std::memcpy(buffer, phrase.constData(), static_cast<size_t>(phrase.size()));
  return static_cast<int>(phrase.size());
}

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxDeleter {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

}  // namespace

// Builds contexts; a struct so that it may use the private constructor.
struct TlsContextLoader {
  static std::shared_ptr<TlsServerContext> load(const QByteArray& pem, const QString& passPhrase,
                                                QString& error) {
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx) {
      error = QStringLiteral("cannot create a TLS context: ") + openSslErrors();
      return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // A client's stream that ends without its close alert is an end of input, not a failure of
    // the session: the requests it sent whole are still answered. Whether a request is whole is
    // decided by its framing (the header block and Content-Length), never by how TLS ended, so
    // a request the end cut short is still never answered; and without this OpenSSL 3 fails
    // the session, so the replies to whole requests were lost with it.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_clear_options(ctx.get(),
                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
    // Record buffers are kept for the connection's short life rather than released and taken
    // again around every record.
    SSL_CTX_set_mode(ctx.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    // Whole TLS records and what follows them in one read, not a header read and a body read.
    SSL_CTX_set_read_ahead(ctx.get(), 1);
    SSL_CTX_set_dh_auto(ctx.get(), 1);
    // Resumption rests on session tickets, whose keys this shared context holds; no
    // per-session store grows in the server.
    SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
    SSL_CTX_set_session_id_context(ctx.get(), kSessionIdContext, sizeof kSessionIdContext - 1);
    // A client holds one connection at a time and each new ticket replaces its last: one
    // TLS 1.3 ticket per handshake is enough, and a second only costs sealing it.
    SSL_CTX_set_num_tickets(ctx.get(), kTls13TicketsPerHandshake);
    if (SSL_CTX_set_cipher_list(ctx.get(), kTls12Ciphers) != 1 ||
        SSL_CTX_set1_groups_list(ctx.get(), kGroups) != 1) {
      error = QStringLiteral("cannot set the TLS ciphers: ") + openSslErrors();
      return nullptr;
    }

    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<X509, X509Deleter> leaf(
        PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr));
    if (!leaf || SSL_CTX_use_certificate(ctx.get(), leaf.get()) != 1) {
      error = QStringLiteral("no certificate in the file: ") + openSslErrors();
      return nullptr;
    }
    // Further certificates in the file form the chain sent with the leaf.
    while (X509* extra = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      if (SSL_CTX_add0_chain_cert(ctx.get(), extra) != 1) X509_free(extra);
    }
    ERR_clear_error();

    QByteArray phrase = passPhrase.toUtf8();
    std::unique_ptr<BIO, BioDeleter> keyBio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    std::unique_ptr<EVP_PKEY, PKeyDeleter> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, passPhraseCallback, &phrase));
    phrase.fill('\0');
    if (!key) {
      error =
          QStringLiteral("the private key cannot be read with the pass phrase: ") + openSslErrors();
      return nullptr;
    }
    if (SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
      error = QStringLiteral("the private key does not match the certificate: ") + openSslErrors();
      return nullptr;
    }
    return std::shared_ptr<TlsServerContext>(new TlsServerContext(ctx.release()));
  }
};

TlsServerContext::~TlsServerContext() { SSL_CTX_free(ctx_); }

std::shared_ptr<TlsServerContext> TlsServerContext::obtain(const QString& pemFilePath,
                                                           const QString& passPhrase) {
  // A peer that vanishes while we write must not end the process.
  static const bool sigpipeIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipeIgnored;

  auto it = cache().find(pemFilePath);
  const qint64 nowMs = coarseNowMs();
  if (it != cache().end() && it->passPhrase == passPhrase &&
      nowMs - it->checkedAtMs < kRecheckIntervalMs)
    return it->context;

  FileStamp stamp;
  struct stat info {};
  const QByteArray nativePath = QFile::encodeName(pemFilePath);
  if (::stat(nativePath.constData(), &info) == 0) {
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
  }

  if (it != cache().end() && it->stamp == stamp && it->passPhrase == passPhrase) {
    it->checkedAtMs = nowMs;
    return it->context;
  }

  CacheEntry entry{nowMs, stamp, passPhrase, nullptr};
  QString error;
  QFile file(pemFilePath);
  if (stamp.size < 0 || !file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read the certificate file ") + pemFilePath;
  } else {
    entry.context = TlsContextLoader::load(file.readAll(), passPhrase, error);
    if (!entry.context) error = pemFilePath + QStringLiteral(": ") + error;
  }
  if (!entry.context) {
    lastErrorText() = error;
    systemLog(SystemLogLevel::Error, error);
  }
  cache().insert(pemFilePath, entry);
  return entry.context;
}

QString TlsServerContext::lastError() { return lastErrorText(); }

}  // namespace framework
