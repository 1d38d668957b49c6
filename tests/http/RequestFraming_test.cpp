#include "http/RequestFraming.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

using HTTPServerModule::declaredContentLength;
using HTTPServerModule::parseContentLength;
using HTTPServerModule::parseRequestLine;

TEST(RequestFraming, FindsTheFirstBlankLine) {
  EXPECT_EQ(HTTPServerModule::headerBlockLength("GET / HTTP/1.1\r\nA: b\r\n\r\nbody\r\n\r\n"), 20);
  EXPECT_EQ(HTTPServerModule::headerBlockLength("\r\n\r\n"), 0);
  EXPECT_EQ(HTTPServerModule::headerBlockLength("GET / HTTP/1.1\r\nA: b\r\n\r"), -1);
}

TEST(RequestFraming, FindsTheBlankLineAcrossArrivals) {
  const QByteArray request = "GET / HTTP/1.1\r\nA: b\r\n\r\nbody\r\n\r\n";
  // Two arrivals split at every place, the blank line's four bytes included: each call gives
  // what a search of everything so far gives.
  for (qsizetype split = 0; split <= request.size(); ++split) {
    SCOPED_TRACE(split);
    HTTPServerModule::HeaderBlockSearch search;
    const QByteArray first = request.first(split);
    EXPECT_EQ(search.length(first), HTTPServerModule::headerBlockLength(first));
    EXPECT_EQ(search.length(request), 20);
  }
  // One byte at a time; then the next request at the front, after a reset.
  HTTPServerModule::HeaderBlockSearch search;
  for (qsizetype size = 0; size <= request.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(search.length(request.first(size)),
              HTTPServerModule::headerBlockLength(request.first(size)));
  }
  search.reset();
  EXPECT_EQ(search.length("A: b\r\n\r"), -1);
  EXPECT_EQ(search.length("A: b\r\n\r\n"), 4);
}

// Runs of CRs and LFs that are no blank line, before and around one, and at the end.
TEST(RequestFraming, FindsTheBlankLineAmongOtherLineBreaks) {
  const struct {
    const char* buffered;
    qsizetype length;
  } cases[] = {
      {"", -1},
      {"\r\n\r", -1},
      {"\r\n\r\n", 0},
      {"A\r\n\r\n", 1},
      {"A\r\r\n\r\n", 2},
      {"A\r\n\r\r\n\r\n", 4},
      {"A\r\n\n\r\n\r\n", 4},
      {"A\r\n\r\n\r\n\r\n", 1},
      {"A\n\r\n\r\r", -1},
      {"A\r\nB\r\n\r", -1},
      {"\r\r\r\r\r\n\r\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QByteArray(c.buffered).toPercentEncoding().toStdString());
    EXPECT_EQ(HTTPServerModule::headerBlockLength(c.buffered), c.length);
    HTTPServerModule::HeaderBlockSearch search;
    EXPECT_EQ(search.length(c.buffered), c.length);
  }
}

// Buffers of CRs, LFs and letters of every size up to a few dozen bytes, drawn at random: the
// search finds the first blank line wherever it lies against the blocks it searches by. Each
// buffer is followed by a blank line that is not its own, which a search reading past the
// buffer's end would find.
TEST(RequestFraming, FindsTheBlankLineAtEveryPlace) {
  QRandomGenerator random(11);
  const char bytes[] = {'\r', '\n', 'a'};
  for (int i = 0; i < 20000; ++i) {
    QByteArray backing(random.bounded(100), Qt::Uninitialized);
    for (char& byte : backing) byte = bytes[random.bounded(int(sizeof bytes))];
    const qsizetype size = backing.size();
    backing += "\r\n\r\n";
    const QByteArray buffered = QByteArray::fromRawData(backing.constData(), size);
    const qsizetype from = random.bounded(qsizetype(8));
    SCOPED_TRACE(buffered.toPercentEncoding().toStdString());
    EXPECT_EQ(HTTPServerModule::headerBlockLength(buffered), buffered.indexOf("\r\n\r\n"));
    HTTPServerModule::HeaderBlockSearch search;
    if (from < buffered.size()) {
      ASSERT_EQ(search.length(buffered.first(from)), buffered.first(from).indexOf("\r\n\r\n"));
    }
    EXPECT_EQ(search.length(buffered), buffered.indexOf("\r\n\r\n"));
  }
}

TEST(RequestFraming, SearchesEachArrivedByteOnce) {
  // A header block of a megabyte in 10,000 arrivals of 100 bytes: searched from the start at
  // every arrival, it was 5 GB of searching.
  QByteArray buffered = "GET / HTTP/1.1\r\nX: ";
  HTTPServerModule::HeaderBlockSearch search;
  constexpr int kArrivals = 10000;
  for (int i = 0; i < kArrivals; ++i) {
    buffered += QByteArray(100, 'v');
    ASSERT_EQ(search.length(buffered), -1);
  }
  buffered += "\r\n\r\n";
  EXPECT_EQ(search.length(buffered), buffered.size() - 4);
  EXPECT_LE(search.examined(), buffered.size() + 3 * (kArrivals + 1));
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
      // The query runs from the first "?" to the line's last blank that leaves a version, when
      // it holds a character; otherwise the path ends at its own last blank.
      {"GET /a b?q HTTP/1.1\r\nHost: a", true, "GET", "/a b", "q"},
      {"GET /x?a b?c HTTP/1.1\r\nHost: a", true, "GET", "/x", "a b?c"},
      {"GET /a?q HTTP/1.1 \r\nHost: a", true, "GET", "/a", "q"},
      {"GET /a? HTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET /a b? HTTP/1.1\r\nHost: a", true, "GET", "/a", ""},
      {"GET /x?q\tHTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET /x?q \r\nHost: a", false, "", "", ""},
      // The method ends at the first white space, which must be one blank; a no-break space is
      // no white space here.
      {"GET\t/ HTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET\v/ /index.html HTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET\f/ /index.html HTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET\x08 / HTTP/1.1\r\nHost: a", true, "GET\x08", "/", ""},
      {"GET\x0e / HTTP/1.1\r\nHost: a", true, "GET\x0e", "/", ""},
      // Only a CR may end the line: a bare LF before it leaves none.
      {"GET /x\nY /index.html HTTP/1.1\r\nHost: a", false, "", "", ""},
      {" GET / HTTP/1.1\r\nHost: a", false, "", "", ""},
      {"GET  / HTTP/1.1\r\nHost: a", true, "GET", " /", ""},
      {"GET\xA0X / HTTP/1.1\r\nHost: a", true, "GET\xA0X", "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const QString block = QString::fromLatin1(c.block);
    const auto line = parseRequestLine(block);
    ASSERT_EQ(line.has_value(), c.matches);
    if (!line) continue;
    EXPECT_EQ(line->method, QLatin1String(c.method));
    EXPECT_EQ(line->path, QLatin1String(c.path));
    EXPECT_EQ(line->query, QLatin1String(c.query));
  }
  // Text that UTF-16 cannot hold, anywhere in the block, is no request.
  const QString lone = QStringLiteral("GET / HTTP/1.1\r\nX: ") + QChar(0xD800);
  EXPECT_FALSE(parseRequestLine(lone));
}

// A request line as long as the input limit allows, of blanks that the path and version
// groups could split anywhere, ended by a bare LF or not at all.
TEST(RequestFraming, RefusesLongLinesWithoutTheirCarriageReturn) {
  const QString blanks = QStringLiteral(" a").repeated(HTTPServerModule::kInputLimit / 2 - 8);
  const QString bareLineFeed = QStringLiteral("GET /") + blanks + QStringLiteral("\nHost: a");
  const QString unended = QStringLiteral("GET /") + blanks;
  const QString ended = QStringLiteral("GET /") + blanks + QStringLiteral("\r\nA: b");
  EXPECT_FALSE(parseRequestLine(bareLineFeed));
  EXPECT_FALSE(parseRequestLine(unended));
  const auto line = parseRequestLine(ended);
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

// Every line named Content-Length counts, with or without its colon; the body length is the
// one they all give, and a line that gives none, or two that differ, leave it unknown.
TEST(RequestFraming, ReadsTheDeclaredContentLength) {
  constexpr qint64 kNone = -1;  // no length: the request is refused
  constexpr qint64 kNotDeclared = -2;
  const struct {
    const char* headerLines;
    qint64 length;
  } cases[] = {
      {"Content-Length: 5", 5},
      {"content-length:5", 5},
      {"Content-Length:  5 ", 5},
      {"Content-Length: 0", 0},
      {"Content-Length: 5\r\nContent-Length: 5", 5},
      {"Content-Length: 5\r\ncontent-length:5", 5},
      {"Content-Length: 5\r\nContent-Length: 05", 5},
      {"Content-Length: 5\r\nContent-Length: 6", kNone},
      {"Content-Length: 5\r\nHost: a\r\nCONTENT-LENGTH: 50", kNone},
      {"Content-Length: 5\r\nContent-Length: x", kNone},
      {"Content-Length: x\r\nContent-Length: 5", kNone},
      {"Content-Length: 5\r\nContent-Length: ", kNone},
      // A line without a value, alone or beside one with a value, in either order.
      {"Content-Length", kNone},
      {"Content-Length:", kNone},
      {"Content-Length: ", kNone},
      {"Content-Length: %35", kNone},
      {"Content-Length: 35\r\nContent-Length", kNone},
      {"Content-Length\r\nContent-Length: 35", kNone},
      {"Content-Length: 35\r\ncontent-length", kNone},
      {"CONTENT-LENGTH\r\nHost: a\r\nContent-Length: 35", kNone},
      // Other names.
      {"Content-Length: 5\r\nContent-Length-X: 6", 5},
      {"Content-Length: 5\r\nX-Content-Length: 6", 5},
      {"Content-Length: 5\r\nContent-Lengt: 6", 5},
      {"Content-Length: 5\r\nContent-Length : 6", 5},
      {"Content-Length: 5\r\nContent-Length6", 5},
      {"Content-Length: 5\r\nContent-Lengt", 5},
      {"Content-Length: 5\r\nContent-Length ", 5},
      {"Content-Length : 6", kNotDeclared},
      {"Content-Lengt", kNotDeclared},
      {"Host: a", kNotDeclared},
      // Lines end at CR LF only: a lone CR or LF is part of its line.
      {"Content-Length: 5\rContent-Length: 6", kNone},
      {"Content-Length: 5\r\n\nContent-Length: 6", 5},
      {"Content-Length: 5\r\r\nContent-Length: 6", kNone},
      {"Content-Length: 5\r\r\nContent-Length: 5", 5},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 5},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", kNone},
      {"Content-Length: 5\r\nContent-Length\r\n", kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headerLines);
    const QString block =
        QStringLiteral("POST /a HTTP/1.1\r\n") + QString::fromLatin1(c.headerLines);
    const HTTPServerModule::DeclaredLength declared = declaredContentLength(block);
    EXPECT_EQ(declared.isDeclared, c.length != kNotDeclared);
    EXPECT_EQ(declared.length, c.length >= 0 ? std::optional<qint64>(c.length) : std::nullopt);
  }
  // The request line is not a header, whatever its text.
  EXPECT_EQ(declaredContentLength(QStringLiteral("Content-Length: 1 HTTP/1.1\r\nContent-Length: 2"))
                .length,
            2);
  EXPECT_FALSE(
      declaredContentLength(QStringLiteral("Content-Length HTTP/1.1\r\nHost: a")).isDeclared);
}

}  // namespace
