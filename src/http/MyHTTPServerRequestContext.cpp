#include "http/MyHTTPServerRequestContext.h"

#include <limits>
#include <vector>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSession.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/TextNumber.h"
#include "platform/framework/UrlEncoding.h"
#include "platform/framework/Utf8Text.h"

namespace {

const QString kLogPrefix = QStringLiteral("HTTPServRequestContext: ");

// "name=value" split at the first "="; a piece without "=" is a name with an empty value.
std::pair<QString, QString> splitPair(QStringView piece) {
  const qsizetype equals = piece.indexOf(QLatin1Char('='));
  if (equals < 0) return {piece.toString(), QString()};
  return {piece.left(equals).toString(),
          framework::decodeURLComponent(piece.sliced(equals + 1).toString())};
}

// The variables in order of first appearance, values as UTF-8. Repeats (a name in any case) are
// joined with "," in place and stored once: copying the joined value at every repeat was
// quadratic, seconds of the one thread for a body of one name repeated.
class JoinedPairs {
 public:
  void add(const QString& name, const QByteArray& value) {
    if (const std::optional<qsizetype> position = positions_.lookup(name)) {
      QByteArray& joined = pairs_[*position].second;
      joined += ',';
      joined += value;
      return;
    }
    positions_.setValue(name, static_cast<qsizetype>(pairs_.size()));
    pairs_.emplace_back(name, value);
  }

  // "&"-separated pairs of a text, as LoadVariables(text) reads them.
  void addText(QStringView text) {
    // Pieces are views: a text of a megabyte is copied once, into its value, not per step.
    for (const QStringView piece : text.tokenize(QLatin1Char('&'))) {
      framework::backgroundYield();
      if (piece.isEmpty()) continue;
      const auto [name, value] = splitPair(piece);
      add(name, value.toUtf8());
    }
  }

  // The same pairs from valid UTF-8 bytes: split in bytes, names and decoded values converted
  // as the text would give them. A value that needs no decoding refers into utf8, uncopied.
  void addUtf8(QByteArrayView utf8) {
    qsizetype start = 0;
    while (start < utf8.size()) {
      framework::backgroundYield();
      qsizetype end = utf8.indexOf('&', start);
      if (end < 0) end = utf8.size();
      if (end > start) addUtf8Piece(utf8.sliced(start, end - start));
      start = end + 1;
    }
  }

  void storeInto(framework::CIDictionary<QByteArray>& variables) const {
    for (const auto& [name, value] : pairs_) variables.setValue(name, value);
  }

 private:
  void addUtf8Piece(QByteArrayView piece) {
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0) {
      add(framework::fromUtf8KeepingMark(piece), QByteArray());
      return;
    }
    const QByteArrayView value = piece.sliced(equals + 1);
    add(framework::fromUtf8KeepingMark(piece.first(equals)),
        value.indexOf('%') < 0 ? QByteArray::fromRawData(value.data(), value.size())
                               : decodedUtf8(value));
  }

  // A value holding "%", decoded exactly as decodeURLComponent decodes its text, as UTF-8.
  static QByteArray decodedUtf8(QByteArrayView encoded) {
    QByteArray decoded = framework::decodeURLComponentUtf8(encoded);
    if (decoded.isValidUtf8() && !decoded.startsWith(framework::kUtf8ByteOrderMark)) return decoded;
    return QString::fromUtf8(decoded).toUtf8();
  }

  framework::CIDictionary<qsizetype> positions_;
  std::vector<std::pair<QString, QByteArray>> pairs_;
};

// The leading decimal number of a cookie value; 0 when there is none or it is beyond 32 bits.
qint32 sessionNumber(const QString& text) {
  const qint64 number = framework::textToNumber(text);
  return (number >= std::numeric_limits<qint32>::min() &&
          number <= std::numeric_limits<qint32>::max())
             ? static_cast<qint32>(number)
             : 0;
}

}  // namespace

MyHTTPServerRequestContext::MyHTTPServerRequestContext() {
  // One moment for both headers, so "Expires" carries exactly the text of "Date".
  const QString now = HTTPServerModule::httpDate(QDateTime::currentDateTimeUtc());
  Headers.setValue(QStringLiteral("Date"), now);
  Headers.setValue(QStringLiteral("Expires"), now);
  Headers.setValue(QStringLiteral("Content-Type"), QStringLiteral("text/html"));
  Headers.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
  StatusCode = 404;
  // Made once and shared by every context: Print replaces it, and an append detaches first.
  static const QByteArray page404 = HTTPServerModule::errorPage(404).toUtf8();
  Buffer = page404;
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             kLogPrefix + QStringLiteral("Constuct Request Context"));
}

MyHTTPServerRequestContext::~MyHTTPServerRequestContext() {
  HTTPServerModule::writeLog(HTTPServerModule::kLogDebug,
                             kLogPrefix + QStringLiteral("Destruct Request Context"));
}

QString MyHTTPServerRequestContext::Header(const QString& name) const {
  return RequestHeaders.value(name);
}

QString MyHTTPServerRequestContext::Cookie(const QString& name) const {
  return Cookies.value(name);
}

QString MyHTTPServerRequestContext::Variable(const QString& name) const {
  const qsizetype at = Variables.indexOf(name);
  return at < 0 ? QString() : framework::fromUtf8KeepingMark(Variables.valueAt(at));
}

QByteArrayView MyHTTPServerRequestContext::VariableUtf8(const QString& name) const {
  const qsizetype at = Variables.indexOf(name);
  return at < 0 ? QByteArrayView() : QByteArrayView(Variables.valueAt(at));
}

void MyHTTPServerRequestContext::LoadRequestParameters(const QString& headerBlock) {
  RequestHeaders.clear();
  QStringList lines = headerBlock.split(HTTPServerModule::CRLF());
  lines.removeFirst();  // the request line is never a header
  for (const QString& line : lines) {
    framework::backgroundYield();
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
      RequestHeaders.setValue(line, QString());
      continue;
    }
    // One blank after the colon is dropped; a value that follows the colon at once is
    // read whole.
    qsizetype valueStart = colon + 1;
    if (valueStart < line.size() && (line[valueStart] == u' ' || line[valueStart] == u'\t'))
      ++valueStart;
    RequestHeaders.setValue(line.left(colon), framework::decodeURLComponent(line.mid(valueStart)));
  }

  // Cookie values are decoded twice: once with the whole header, once on their own.
  Cookies.clear();
  for (const QString& piece : Header(QStringLiteral("Cookie")).split(QStringLiteral("; "))) {
    if (piece.isEmpty()) continue;
    const auto [name, value] = splitPair(piece);
    Cookies.setValue(name, value);
  }

  pSession = HTTPServerModule::findSession(sessionNumber(Cookie(QStringLiteral("session-id"))));
}

void MyHTTPServerRequestContext::LoadVariables(const QString& text) {
  Variables.clear();
  VariableSource.clear();
  JoinedPairs pairs;
  pairs.addText(text);
  pairs.storeInto(Variables);
}

void MyHTTPServerRequestContext::LoadVariables(const QString& query, const QByteArray& body) {
  if (!body.isValidUtf8()) {
    // Replacement characters and all, the text gives what it always gave.
    const QString bodyText = QString::fromUtf8(body);
    LoadVariables(query.isEmpty() ? bodyText : query + QLatin1Char('&') + bodyText);
    return;
  }
  Variables.clear();
  VariableSource = body;  // shared, not copied: the values refer into it
  QByteArrayView utf8(VariableSource);
  // The body as text would lose a mark at its start; a mark anywhere else is a character.
  if (utf8.startsWith(framework::kUtf8ByteOrderMark))
    utf8 = utf8.sliced(sizeof framework::kUtf8ByteOrderMark - 1);
  JoinedPairs pairs;
  pairs.addText(query);
  pairs.addUtf8(utf8);
  pairs.storeInto(Variables);
}

void MyHTTPServerRequestContext::Print(const QString& text) { PrintUtf8(text.toUtf8()); }

void MyHTTPServerRequestContext::PrintUtf8(const QByteArray& utf8) {
  if (Unused) {
    Unused = false;
    Buffer = utf8;  // shared, not copied
    return;
  }
  Buffer += utf8;
}

std::shared_ptr<MyHTTPServerSession> MyHTTPServerRequestContext::Session() {
  if (pSession) return pSession;
  pSession = HTTPServerModule::newSession();
  SetCookie(QStringLiteral("session-id"), QString::number(pSession->Identifier()), std::nullopt,
            QStringLiteral("/"), QStringLiteral("."), false);
  return pSession;
}

void MyHTTPServerRequestContext::SetCookie(const QString& name, const QString& value,
                                           const std::optional<QDateTime>& expires,
                                           const QString& path, const QString& domain,
                                           bool secure) {
  QString cookie = name + QLatin1Char('=') + value;
  if (domain != QLatin1String(".")) cookie += QStringLiteral("; domain=") + domain;
  if (path != QLatin1String("/")) cookie += QStringLiteral("; path=") + path;
  if (expires) cookie += QStringLiteral("; expires=") + HTTPServerModule::cookieDate(*expires);
  if (secure) cookie += QStringLiteral("; secure");
  Headers.setValue(QStringLiteral("Set-Cookie"), cookie);
}
