// The index page, line by line.
#include "command/MyRequesterIndex.h"

#include <QStringList>

#include "command/IndexLogo.h"
#include "http/MyHTTPServerRequestContext.h"

namespace {

// The framework's default line end on this platform.
const QString kEndOfLine = QStringLiteral("\n");
// Base64 lines of the logo are this long (the last may be shorter), joined by carriage returns.
constexpr qsizetype kLogoLineLength = 76;

QString logoText() {
  const QString base64 = QString::fromLatin1(indexLogoGif().toBase64());
  QStringList lines;
  for (qsizetype at = 0; at < base64.size(); at += kLogoLineLength)
    lines << base64.mid(at, kLogoLineLength);
  return lines.join(QChar(u'\r'));
}

QStringList pageLines() {
  return {
      QStringLiteral("<html>"),
      QStringLiteral("<head>"),
      QStringLiteral("<title>Keldora HTTPS Server</title>"),
      QStringLiteral("</head>"),
      QStringLiteral("<body>"),
      QStringLiteral("<center><br><br><br><br>"),
      QStringLiteral("<img alt=\"Web Site\" src=\"data:image/gif;base64,") + logoText() +
          QStringLiteral("\"><br><br>"),
      QStringLiteral("<h1>Keldora HTTPS Server</h1>"),
      QString(),
      QStringLiteral("</center>"),
      QStringLiteral("</body>"),
      QStringLiteral("</html>"),
  };
}

}  // namespace

void MyRequesterIndex::HandleRequest(MyHTTPServerRequestContext& context) {
  static const QStringList lines = pageLines();
  for (const QString& line : lines) context.Print(line + kEndOfLine);
  context.StatusCode = 200;
}
