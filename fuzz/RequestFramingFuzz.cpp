// Request framing over the bytes a connection has buffered, in the steps the connection
// handler takes (its pass reads them from the TLS socket, so it is replayed here over bytes):
// the end of the header block, Content-Length against the input limit, the request line, and
// the variables of query and POST body.
#include <QStringList>

#include "FuzzSupport.h"
#include "http/MyHTTPServerRequestContext.h"
#include "http/RequestFraming.h"

namespace {

constexpr qsizetype kBlankLineLength = 4;

// Every value that reads as a length is the number its digits spell.
void checkContentLengths(const QString& headerBlock) {
  for (const QString& line : headerBlock.split(QStringLiteral("\r\n"))) {
    const QString value = line.mid(line.indexOf(QLatin1Char(':')) + 1);
    if (const auto length = HTTPServerModule::parseContentLength(value)) {
      QString digits = value.trimmed();
      while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
      fuzzsupport::check(*length >= 0 && QString::number(*length) == digits,
                         "a body length is the number of its digits");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray buffered = fuzzsupport::bytes(data, size);

  const qsizetype headerLength = HTTPServerModule::headerBlockLength(buffered);
  fuzzsupport::check(
      headerLength < 0 || (buffered.mid(headerLength, kBlankLineLength) == "\r\n\r\n" &&
                           !buffered.left(headerLength + 3).contains("\r\n\r\n")),
      "the header block ends at the first blank line");
  if (headerLength <= 0) return 0;
  const QString headerBlock = QString::fromUtf8(buffered.constData(), headerLength);
  checkContentLengths(headerBlock);

  MyHTTPServerRequestContext context;
  context.LoadRequestParameters(headerBlock);
  QByteArray body;
  const HTTPServerModule::DeclaredLength declared =
      HTTPServerModule::declaredContentLength(headerBlock);
  // Whatever the headers take for a Content-Length is declared: no body is framed as a request.
  fuzzsupport::check(
      declared.isDeclared || context.Header(QStringLiteral("Content-Length")).isNull(),
      "a Content-Length header is a declared length");
  if (declared.isDeclared) {
    const std::optional<qint64> bodyLength = declared.length;
    const qint64 room = HTTPServerModule::kInputLimit - headerLength - kBlankLineLength;
    if (!bodyLength || *bodyLength > room) return 0;  // refused
    const qint64 total = headerLength + kBlankLineLength + *bodyLength;
    fuzzsupport::check(total > headerLength && total <= HTTPServerModule::kInputLimit,
                       "a framed request moves past its header block and stays in the limit");
    if (total > buffered.size()) return 0;  // waits for the rest
    body = buffered.mid(headerLength + kBlankLineLength, *bodyLength);
  }

  const auto line = HTTPServerModule::parseRequestLine(headerBlock);
  if (!line) return 0;
  fuzzsupport::check(!line->method.isEmpty() && !line->path.isEmpty(),
                     "a request line has a method and a path");
  fuzzsupport::check(!line->path.contains(QLatin1Char('?')), "the query is cut from the path");
  fuzzsupport::check(
      headerBlock.startsWith(line->method.toString() + QLatin1Char(' ') + line->path.toString()),
      "the method and path begin the block");

  const bool isPost = line->method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
  context.LoadVariables(line->query, isPost ? body : QByteArray());
  context.Variable(QStringLiteral("Data"));
  return 0;
}
