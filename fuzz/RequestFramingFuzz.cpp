// The request framing rules applied to the bytes a connection has buffered: the end of the
// header block, the request line, and Content-Length values.
#include <QStringList>

#include "FuzzSupport.h"
#include "http/RequestFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray buffered = fuzzsupport::bytes(data, size);

  const qsizetype length = HTTPServerModule::headerBlockLength(buffered);
  fuzzsupport::check(length < 0 || buffered.mid(length, 4) == "\r\n\r\n",
                     "the header block ends at a blank line");
  fuzzsupport::check(length < 0 || !buffered.left(length + 3).contains("\r\n\r\n"),
                     "the header block ends at the first blank line");

  const QString block = QString::fromUtf8(length < 0 ? buffered : buffered.left(length + 2));
  if (const auto line = HTTPServerModule::parseRequestLine(block)) {
    fuzzsupport::check(!line->method.isEmpty() && !line->path.isEmpty(),
                       "a request line has a method and a path");
    fuzzsupport::check(!line->path.contains(QLatin1Char('?')), "the query is cut from the path");
    fuzzsupport::check(block.startsWith(line->method + QLatin1Char(' ') + line->path),
                       "the method and path begin the block");
  }

  for (const QString& headerLine : block.split(QStringLiteral("\r\n"))) {
    const qsizetype colon = headerLine.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString value = headerLine.mid(colon + 1);
    if (const auto bodyLength = HTTPServerModule::parseContentLength(value)) {
      fuzzsupport::check(*bodyLength >= 0, "a body length is not negative");
      QString digits = value.trimmed();
      while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
      fuzzsupport::check(QString::number(*bodyLength) == digits, "a body length is its digits");
    }
  }
  return 0;
}
