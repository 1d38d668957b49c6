// The request context's readers of client text: the header block (headers and cookies, and
// the session a cookie names) and the "&"-separated variables.
// Input: the header block, then CR LF CR LF, then the body (all of it is the header block when
// there is no blank line); the variables are the request line's query and the body.
#include "FuzzSupport.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/RequestFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A few live sessions, so a session-id cookie can name one.
  static const bool sessionsMade = [] {
    for (int i = 0; i < 3; ++i) HTTPServerModule::newSession();
    return true;
  }();
  (void)sessionsMade;

  // The body stays bytes, as the connection handler passes a POST's body.
  const QByteArray input = fuzzsupport::bytes(data, size);
  const qsizetype blank = input.indexOf("\r\n\r\n");
  const QString headerBlock = QString::fromUtf8(blank < 0 ? input : input.left(blank));
  const QByteArray body = blank < 0 ? QByteArray() : input.mid(blank + 4);
  const auto line = HTTPServerModule::parseRequestLine(headerBlock);
  const QString query = line ? line->query.toString() : QString();
  const QString bodyText = QString::fromUtf8(body);
  const QString variables = query.isEmpty() ? bodyText : query + QLatin1Char('&') + bodyText;

  MyHTTPServerRequestContext context;
  context.LoadRequestParameters(headerBlock);
  context.LoadVariables(variables);
  // What the handlers ask of every request.
  for (const char* name : {"Cookie", "Content-Length", "Host", "session-id", "User-Agent"}) {
    context.Header(QLatin1String(name));
    context.Cookie(QLatin1String(name));
    context.Variable(QLatin1String(name));
  }
  // The body read as bytes gives every variable the text gives.
  MyHTTPServerRequestContext fromBytes;
  fromBytes.LoadVariables(query, body);
  for (const QStringView piece : QStringView(variables).tokenize(QLatin1Char('&'))) {
    const QString name = piece.left(piece.indexOf(QLatin1Char('='))).toString();
    const QString value = context.Variable(name);
    fuzzsupport::check(fromBytes.Variable(name) == value, "a variable read from bytes is the same");
    fuzzsupport::check(fromBytes.VariableUtf8(name) == value.toUtf8(),
                       "a variable's bytes are its text in UTF-8");
  }
  // A request's first lookups scan its text, later ones read a dictionary built from it: both
  // give every name (its pieces' names, in another case, and their first halves) the same value.
  MyHTTPServerRequestContext indexed;
  indexed.LoadRequestParameters(headerBlock);
  indexed.LoadVariables(query, body);
  constexpr int kOtherNames = 16;  // more than the lookups that scan
  for (int i = 0; i < kOtherNames; ++i) {
    indexed.Header(QStringLiteral("other-%1").arg(i));
    indexed.Variable(QStringLiteral("other-%1").arg(i));
  }
  constexpr qsizetype kNamesCompared = 24;
  const auto namesOf = [](const QList<QStringView>& pieces, QChar end) {
    QStringList names;
    for (const QStringView piece : pieces) {
      if (names.size() >= 3 * kNamesCompared) break;
      const QString name = piece.left(piece.indexOf(end)).toString();
      names << name << name.toUpper() << name.left(name.size() / 2);
    }
    return names;
  };
  const QList<QStringView> lines = QStringView(headerBlock).split(QStringLiteral("\r\n"));
  for (const QString& name : namesOf(lines.mid(1), QLatin1Char(':'))) {
    MyHTTPServerRequestContext scanned;
    scanned.LoadRequestParameters(headerBlock);
    fuzzsupport::check(scanned.Header(name) == indexed.Header(name),
                       "a header scanned for is the one indexed");
  }
  for (const QString& name :
       namesOf(QStringView(variables).split(QLatin1Char('&')), QLatin1Char('='))) {
    MyHTTPServerRequestContext scanned;
    scanned.LoadVariables(query, body);
    fuzzsupport::check(scanned.VariableUtf8(name) == indexed.VariableUtf8(name),
                       "a variable scanned for is the one indexed");
  }

  // Each load starts afresh: loading the same texts again gives the same answers.
  const QString cookie = context.Header(QStringLiteral("Cookie"));
  context.LoadRequestParameters(headerBlock);
  fuzzsupport::check(context.Header(QStringLiteral("Cookie")) == cookie, "a reload is the same");
  return 0;
}
