// The request context's readers of client text: the header block (headers and cookies, and
// the session a cookie names) and the "&"-separated variables.
// Input: the header block, then CR LF CR LF, then the variables text (all of it is the header
// block when there is no blank line).
#include "FuzzSupport.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerRequestContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A few live sessions, so a session-id cookie can name one.
  static const bool sessionsMade = [] {
    for (int i = 0; i < 3; ++i) HTTPServerModule::newSession();
    return true;
  }();
  (void)sessionsMade;

  const QString input = QString::fromUtf8(fuzzsupport::bytes(data, size));
  const qsizetype blank = input.indexOf(QLatin1String("\r\n\r\n"));
  const QString headerBlock = blank < 0 ? input : input.left(blank);
  const QString variables = blank < 0 ? QString() : input.mid(blank + 4);

  MyHTTPServerRequestContext context;
  context.LoadRequestParameters(headerBlock);
  context.LoadVariables(variables);
  // What the handlers ask of every request.
  for (const char* name : {"Cookie", "Content-Length", "Host", "session-id", "User-Agent"}) {
    context.Header(QLatin1String(name));
    context.Cookie(QLatin1String(name));
    context.Variable(QLatin1String(name));
  }
  // Each load starts afresh: loading the same texts again gives the same answers.
  const QString cookie = context.Header(QStringLiteral("Cookie"));
  context.LoadRequestParameters(headerBlock);
  fuzzsupport::check(context.Header(QStringLiteral("Cookie")) == cookie, "a reload is the same");
  return 0;
}
