// The test client's envelope (zlib, AES-256-CBC, Base64) on OpenSSL and zlib directly, and its
// TLS exchange on QSslSocket.
#include "command/KDTestClient.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <memory>

namespace kdclient {
namespace {

// openEnvelope drops this many bytes from the end without looking at them, so both sides must use
// the same count.
constexpr int kTrailerLength = 31;  // carriage returns appended before encryption
// Three bytes hold lengths below 2^24, and sealEnvelope writes only the low 24 bits of the UTF-8
// size.
constexpr int kLengthHeader = 3;    // uncompressed length, least significant byte first

// Encrypts or decrypts with AES-256-CBC under a sixteen-byte IV of zeros, with OpenSSL's default
// padding. A key that is not 32 bytes, a failed context, or a failed update or final step (for
// instance a padding check that fails on decryption) gives nullopt.
std::optional<QByteArray> aes256cbc(const QByteArray& in, const QByteArray& key, bool encrypt) {
  if (key.size() != 32) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const unsigned char iv[16] = {};
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                                reinterpret_cast<const unsigned char*>(key.constData()), iv,
                                encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Input plus 32 bytes leaves room for the extra padding block that encryption can add, and
  // truncate then keeps only the n + tail bytes actually written.
  QByteArray out(in.size() + 32, Qt::Uninitialized);
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.constData()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1)
    return std::nullopt;
  out.truncate(n + tail);
  return out;
}

}  // namespace

// For example, {{"KDCommand","KDPing"}} gives "<KDCommand>KDPing</KDCommand>\r", and an empty list
// gives the empty string.
QString taggedText(const Fields& fields) {
  QString text;
  for (const auto& [key, value] : fields)
    text += QLatin1Char('<') + key + QLatin1Char('>') + value + QStringLiteral("</") + key +
            QStringLiteral(">\r");
  return text;
}

// Both tags are searched from the start of the text, case-insensitively and independently of each
// other. So "<A>1</A>" with key "a" gives "1". A missing tag, or a closing tag that begins before
// the opening tag ends, gives nullopt.
std::optional<QString> tagValue(const QString& text, const QString& key) {
  const QString open = QLatin1Char('<') + key + QLatin1Char('>');
  const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
  const qsizetype end =
      text.indexOf(QStringLiteral("</") + key + QLatin1Char('>'), 0, Qt::CaseInsensitive);
  if (start < 0 || end < 0 || end < start + open.size()) return std::nullopt;
  return text.mid(start + open.size(), end - start - open.size());
}

// Each element must begin with '<' exactly where the previous one ended. The key runs to the first
// '>', and the value runs to the first "</key>\r" after it. Stray text or a missing close gives
// nullopt, while empty text gives an empty list.
std::optional<Fields> parseTaggedText(const QString& text) {
  Fields fields;
  qsizetype at = 0;
  while (at < text.size()) {
    if (text[at] != QLatin1Char('<')) return std::nullopt;
    const qsizetype keyEnd = text.indexOf(QLatin1Char('>'), at);
    if (keyEnd < 0) return std::nullopt;
    const QString key = text.mid(at + 1, keyEnd - at - 1);
    const QString close = QStringLiteral("</") + key + QStringLiteral(">\r");
    const qsizetype closeAt = text.indexOf(close, keyEnd + 1);
    if (closeAt < 0) return std::nullopt;
    fields.emplace_back(key, text.mid(keyEnd + 1, closeAt - keyEnd - 1));
    at = closeAt + close.size();
  }
  return fields;
}

// The layers are applied in this order: UTF-8, a 3-byte least-significant-first length, a zlib
// stream at the default level, 31 CRs, AES-256-CBC, then Base64 with '+' turned into '-' and '/'
// into '.'. For example, a 300-byte text gets the header bytes 44, 1, 0. A failed compression or
// cipher step gives an empty array.
QByteArray sealEnvelope(const QString& text, const QByteArray& key) {
  const QByteArray plain = text.toUtf8();
  uLongf bound = compressBound(static_cast<uLong>(plain.size()));
  QByteArray packed(kLengthHeader + static_cast<qsizetype>(bound), Qt::Uninitialized);
  const auto length = static_cast<quint32>(plain.size());
  packed[0] = static_cast<char>(length & 0xff);
  packed[1] = static_cast<char>((length >> 8) & 0xff);
  packed[2] = static_cast<char>((length >> 16) & 0xff);
  if (compress2(reinterpret_cast<Bytef*>(packed.data() + kLengthHeader), &bound,
                reinterpret_cast<const Bytef*>(plain.constData()), static_cast<uLong>(plain.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  packed.truncate(kLengthHeader + static_cast<qsizetype>(bound));
  packed.append(kTrailerLength, '\r');
  const auto cipher = aes256cbc(packed, key, true);
  if (!cipher) return {};
  QByteArray b64 = cipher->toBase64();
  b64.replace('+', '-').replace('/', '.');
  return b64;
}

// The layers are undone in reverse order. The announced length sizes the output buffer, and
// uncompress must succeed and fill it exactly, so a header that disagrees with the stream gives
// nullopt.
std::optional<QString> openEnvelope(const QByteArray& envelope, const QByteArray& key) {
  QByteArray b64 = envelope;
  b64.replace('-', '+').replace('.', '/');
  const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  auto plain = aes256cbc(decoded.decoded, key, false);
  // At least 34 bytes are needed, so that the three header bytes are still there once the trailer
  // is chopped.
  if (!plain || plain->size() < kTrailerLength + kLengthHeader) return std::nullopt;
  plain->chop(kTrailerLength);
  const auto* p = reinterpret_cast<const unsigned char*>(plain->constData());
  uLongf length = p[0] | (p[1] << 8) | (p[2] << 16);
  QByteArray text(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &length, p + kLengthHeader,
                 static_cast<uLong>(plain->size() - kLengthHeader)) != Z_OK ||
      static_cast<qsizetype>(length) != text.size())
    return std::nullopt;
  return QString::fromUtf8(text);
}

QByteArray commandRequest(const QByteArray& envelope, const QByteArray& path) {
  const QByteArray body = "Data=" + envelope;
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The request is written only once the TLS handshake has finished, when encrypted fires. The
// nested loop ends on disconnection, on any socket error, or when the timer fires, whichever comes
// first.
HttpReply exchange(quint16 port, const QByteArray& request, int timeoutMs) {
  QSslSocket socket;
  socket.setPeerVerifyMode(QSslSocket::VerifyNone);
  QByteArray received;
  // A nested loop blocks until the server closes (or the time is up) and meanwhile serves
  // everything else on this thread, the in-process server included.
  QEventLoop loop;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] { socket.write(request); });
  QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] { received += socket.readAll(); });
  QObject::connect(&socket, &QSslSocket::disconnected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, &QEventLoop::quit);
  socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  loop.exec();
  // Collects bytes that arrived after the last readyRead but before the loop quit.
  received += socket.readAll();
  socket.abort();

  HttpReply reply;
  const qsizetype headerEnd = received.indexOf("\r\n\r\n");
  if (!received.startsWith("HTTP/1.1 ") || headerEnd < 0) return reply;
  reply.answered = true;
  reply.headerBlock = received.left(headerEnd);
  // In "HTTP/1.1 200 OK" the three status digits sit at offsets 9 to 11.
  reply.status = received.mid(9, 3).toInt();
  reply.body = received.mid(headerEnd + 4);
  return reply;
}

QString CommandReply::field(const QString& key) const {
  return text ? tagValue(*text, key).value_or(QString()) : QString();
}

bool CommandReply::hasField(const QString& key) const {
  return text && tagValue(*text, key).has_value();
}

std::vector<QString> CommandReply::fieldNames() const {
  std::vector<QString> names;
  for (const auto& field : fields) names.push_back(field.first);
  return names;
}

// Builds the tagged text, seals it, posts it to the default path, and opens whatever comes back.
CommandReply sendCommand(quint16 port, const Fields& fields, const QByteArray& key) {
  return openReply(exchange(port, commandRequest(sealEnvelope(taggedText(fields), key))), key);
}

CommandReply openReply(const HttpReply& http, const QByteArray& key) {
  CommandReply reply;
  reply.http = http;
  const QString body = QString::fromUtf8(reply.http.body);
  const auto outer = parseTaggedText(body);
  // The body must be exactly one Data element. Otherwise, for example when the server answers with
  // a plain page, text stays nullopt and fields stays empty.
  if (!outer || outer->size() != 1 || outer->front().first != QLatin1String("Data")) return reply;
  reply.text = openEnvelope(outer->front().second.toLatin1(), key);
  // A decrypted text that is not a clean tag sequence leaves fields empty, while field and
  // hasField still work because they search the raw text.
  if (reply.text) reply.fields = parseTaggedText(*reply.text).value_or(Fields());
  return reply;
}

}  // namespace kdclient
