#include "http/MyHTTPServerRequestContext.h"

#include <limits>
#include <vector>

#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSession.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/TextNumber.h"
#include "platform/framework/UrlEncoding.h"

namespace {

const QString kLogPrefix = QStringLiteral("HTTPServRequestContext: ");

// "name=value" split at the first "="; a piece without "=" is a name with an empty value.
std::pair<QString, QString> splitPair(QStringView piece) {
  const qsizetype equals = piece.indexOf(QLatin1Char('='));
  if (equals < 0) return {piece.toString(), QString()};
  return {piece.left(equals).toString(),
          framework::decodeURLComponent(piece.sliced(equals + 1).toString())};
}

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
  Buffer = HTTPServerModule::errorPage(404).toUtf8();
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
  return Variables.value(name);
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
    // The character after the colon is taken to be the blank of ": " and dropped.
    RequestHeaders.setValue(line.left(colon), framework::decodeURLComponent(line.mid(colon + 2)));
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
  // Repeats are joined in place and stored once: copying the joined value at every repeat was
  // quadratic, seconds of the one thread for a body of one name repeated.
  framework::CIDictionary<qsizetype> positions;
  std::vector<std::pair<QString, QString>> joined;
  // Pieces are views: a body of a megabyte is copied once, into its value, not per step.
  for (const QStringView piece : QStringView(text).tokenize(QLatin1Char('&'))) {
    framework::backgroundYield();
    if (piece.isEmpty()) continue;
    const auto [name, value] = splitPair(piece);
    if (const std::optional<qsizetype> position = positions.lookup(name)) {
      joined[*position].second += QLatin1Char(',') + value;
      continue;
    }
    positions.setValue(name, static_cast<qsizetype>(joined.size()));
    joined.emplace_back(name, value);
  }
  for (const auto& [name, value] : joined) Variables.setValue(name, value);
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
