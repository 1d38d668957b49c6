// The index page end to end: same page for "/" and "/index.html" whatever the request, twelve
// lines, and a logo that decodes to a 256x256 GIF.
#include <QBuffer>
#include <QImageReader>

#include "command/CommandServiceFixture.h"

// Four requests that differ in method, path, query and body must each get status 200 and an HTML
// content type. The first reply's body is kept in first, and every later body must match it byte
// for byte.
TEST_F(CommandServiceTest, IndexPageIsTheSameForEveryRequest) {
  const QByteArray requests[] = {
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /index.html?a=1&b=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\nData=xy",
  };
  QByteArray first;
  for (const QByteArray& request : requests) {
    // The trace carries just the request line, cut at its first CR, such as "GET
    // /index.html?a=1&b=2 HTTP/1.1".
    SCOPED_TRACE(request.left(request.indexOf('\r')).toStdString());
    const auto reply = kdclient::exchange(port(), request);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.headerBlock.contains("\r\nContent-Type: text/html\r\n"));
    if (first.isEmpty()) first = reply.body;
    EXPECT_EQ(reply.body, first);
  }

  // Splitting on LF gives one more piece than there are lines when the body ends in LF, so twelve
  // lines come back as thirteen pieces, the last one empty.
  QList<QByteArray> lines = first.split('\n');
  ASSERT_EQ(lines.size(), 13);
  EXPECT_TRUE(lines.takeLast().isEmpty()) << "every line ends with the line end";
  const QList<QByteArray> fixed = {"<html>",
                                   "<head>",
                                   "<title>Keldora HTTPS Server</title>",
                                   "</head>",
                                   "<body>",
                                   "<center><br><br><br><br>",
                                   "",
                                   "<h1>Keldora HTTPS Server</h1>",
                                   "",
                                   "</center>",
                                   "</body>",
                                   "</html>"};
  for (int i = 0; i < 12; ++i) {
    if (i == 6) continue;  // the logo line, below
    EXPECT_EQ(lines[i], fixed[i]) << "line " << i + 1;
  }

  const QByteArray prefix = "<img alt=\"Web Site\" src=\"data:image/gif;base64,";
  const QByteArray suffix = "\"><br><br>";
  const QByteArray& logoLine = lines[6];
  ASSERT_TRUE(logoLine.startsWith(prefix) && logoLine.endsWith(suffix));
  // Inside the logo line the Base64 text is wrapped with bare CRs and no LF, so splitting on CR
  // gives its rows. Every row but the last must be exactly 76 characters, and the last 1 to 76.
  const QList<QByteArray> base64Lines =
      logoLine.mid(prefix.size(), logoLine.size() - prefix.size() - suffix.size()).split('\r');
  for (qsizetype i = 0; i < base64Lines.size(); ++i) {
    if (i + 1 < base64Lines.size()) {
      EXPECT_EQ(base64Lines[i].size(), 76) << "line " << i;
    } else {
      EXPECT_TRUE(base64Lines[i].size() > 0 && base64Lines[i].size() <= 76);
    }
  }
  // AbortOnBase64DecodingErrors makes any stray character fail the decode. ASSERT_TRUE on the
  // result therefore proves the rejoined rows are valid Base64 before the GIF signature and the
  // 256x256 size are checked.
  const auto gif =
      QByteArray::fromBase64Encoding(base64Lines.join(), QByteArray::AbortOnBase64DecodingErrors);
  ASSERT_TRUE(gif);
  EXPECT_TRUE(gif.decoded.startsWith("GIF89a") || gif.decoded.startsWith("GIF87a"));
  QBuffer buffer;
  buffer.setData(gif.decoded);
  QImageReader reader(&buffer, "gif");
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.size(), QSize(256, 256));
}
