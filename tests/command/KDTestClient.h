// A desktop client for tests and benchmarks, written from the documented client protocol
// alone (it shares no code with the server's envelope): tagged request text, the payload
// envelope, a POST of "Data=" over TLS to 127.0.0.1, and the decrypted reply.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kdclient {

using Fields = std::vector<std::pair<QString, QString>>;

// "<key>value</key>" + CR for each field, in order.
QString taggedText(const Fields& fields);
// The value between the first opening and first closing tag of key (case-insensitive).
std::optional<QString> tagValue(const QString& text, const QString& key);

// The elements of a text written as a sequence of "<key>value</key>" + CR, in order; nullopt
// when the text is not exactly such a sequence.
std::optional<Fields> parseTaggedText(const QString& text);

// The client payload envelope of a text under the 32-byte command key.
QByteArray sealEnvelope(const QString& text, const QByteArray& key);
// The text in an envelope; nullopt when any step fails.
std::optional<QString> openEnvelope(const QByteArray& envelope, const QByteArray& key);

// The whole HTTP request that posts the envelope as the variable "Data" to path.
QByteArray commandRequest(const QByteArray& envelope, const QByteArray& path = "/kds.cmd");

// What came back on one connection.
struct HttpReply {
  bool answered = false;  // a complete status line and header block arrived
  int status = 0;
  QByteArray headerBlock;
  QByteArray body;
};

// Sends raw request bytes on a new TLS connection to 127.0.0.1:port and reads until the server
// closes the connection. Runs the calling thread's event loop; no certificate check (the
// server's certificate is self-signed).
HttpReply exchange(quint16 port, const QByteArray& request, int timeoutMs = 20000);

// A command sent and its reply opened.
struct CommandReply {
  HttpReply http;
  std::optional<QString> text;  // the decrypted reply, when the body was one "Data" element
  Fields fields;                // the reply's elements in order

  QString field(const QString& key) const;
  bool hasField(const QString& key) const;
  std::vector<QString> fieldNames() const;
};

CommandReply sendCommand(quint16 port, const Fields& fields, const QByteArray& key);
// Opens the reply of a request sent some other way.
CommandReply openReply(const HttpReply& http, const QByteArray& key);

}  // namespace kdclient
