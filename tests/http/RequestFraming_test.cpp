#include "http/RequestFraming.h"

#include <gtest/gtest.h>

namespace {

using HTTPServerModule::hasConflictingContentLengths;
using HTTPServerModule::parseContentLength;
using HTTPServerModule::parseRequestLine;

TEST(RequestFraming, FindsTheFirstBlankLine) {
  EXPECT_EQ(HTTPServerModule::headerBlockLength("GET / HTTP/1.1\r\nA: b\r\n\r\nbody\r\n\r\n"), 20);
  EXPECT_EQ(HTTPServerModule::headerBlockLength("\r\n\r\n"), 0);
  EXPECT_EQ(HTTPServerModule::headerBlockLength("GET / HTTP/1.1\r\nA: b\r\n\r"), -1);
}

TEST(RequestFraming, ReadsTheRequestLine) {
  struct Case {
    const char* block;
    bool matches;
    const char* method;
    const char* path;
    const char* query;
  } cases[] = {
      {"GET /index.html HTTP/1.1\r\nHost: a", true, "GET", "/index.html", ""},
      {"post /kds.cmd?a=1 HTTP/1.1\r\nHost: a", true, "post", "/kds.cmd", "a=1"},
      {"GET /a b HTTP/1.1\r\nHost: a", true, "GET", "/a b", ""},
      {"GET /x?a=1?b HTTP/1.0\r\nHost: a", true, "GET", "/x", "a=1?b"},
      {"GET / X\r\nHost: a", true, "GET", "/", ""},
      // A request line alone (no header line) does not hold its CR LF.
      {"GET / HTTP/1.1", false, "", "", ""},
      {"GET /\r\nHost: a", false, "", "", ""},
      {"GET ?q HTTP/1.1\r\nHost: a", false, "", "", ""},
      // Only the first line may be the request line.
      {"garbage\r\nGET / HTTP/1.1\r\nHost: a", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    auto line = parseRequestLine(QString::fromLatin1(c.block));
    ASSERT_EQ(line.has_value(), c.matches);
    if (!line) continue;
    EXPECT_EQ(line->method, QLatin1String(c.method));
    EXPECT_EQ(line->path, QLatin1String(c.path));
    EXPECT_EQ(line->query, QLatin1String(c.query));
  }
}

// A request line as long as the input limit allows, of blanks that the path and version
// groups could split anywhere, ended by a bare LF or not at all.
TEST(RequestFraming, RefusesLongLinesWithoutTheirCarriageReturn) {
  const QString blanks = QStringLiteral(" a").repeated(HTTPServerModule::kInputLimit / 2 - 8);
  EXPECT_FALSE(parseRequestLine(QStringLiteral("GET /") + blanks + QStringLiteral("\nHost: a")));
  EXPECT_FALSE(parseRequestLine(QStringLiteral("GET /") + blanks));
  const auto line = parseRequestLine(QStringLiteral("GET /") + blanks + QStringLiteral("\r\nA: b"));
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->path.size(), blanks.size() - 1);
}

TEST(RequestFraming, AcceptsOnlyDecimalContentLengths) {
  EXPECT_EQ(parseContentLength(QStringLiteral("6")), 6);
  EXPECT_EQ(parseContentLength(QStringLiteral(" 1000000 ")), 1000000);
  EXPECT_EQ(parseContentLength(QStringLiteral("0")), 0);
  for (const char* bad :
       {"", " ", "-1", "+5", "abc", "12abc", "1.5", "0x10", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseContentLength(QString::fromLatin1(bad)), std::nullopt);
  }
}

TEST(RequestFraming, FindsContentLengthsThatDisagree) {
  const struct {
    const char* headerLines;
    bool conflicting;
  } cases[] = {
      {"Content-Length: 5", false},
      {"Content-Length: 5\r\nContent-Length: 5", false},
      {"Content-Length: 5\r\ncontent-length:5", false},
      {"Content-Length: 5\r\nContent-Length: 6", true},
      {"Content-Length: 5\r\nHost: a\r\nCONTENT-LENGTH: 50", true},
      {"Content-Length: 5\r\nContent-Length: x", true},
      {"Content-Length: x\r\nContent-Length: 5", true},
      {"Content-Length: 5\r\nContent-Length: ", true},
      {"Content-Length: 5\r\nContent-Length-X: 6", false},
      {"Content-Length: 5\r\nX-Content-Length: 6", false},
      {"Host: a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headerLines);
    const QString block =
        QStringLiteral("POST /a HTTP/1.1\r\n") + QString::fromLatin1(c.headerLines);
    EXPECT_EQ(hasConflictingContentLengths(block), c.conflicting);
  }
  // The request line is not a header, whatever its text.
  EXPECT_FALSE(hasConflictingContentLengths(
      QStringLiteral("Content-Length: 1 HTTP/1.1\r\nContent-Length: 2")));
}

}  // namespace
