// The request context: default response, header block, cookies, variables, Print, cookies out.
#include "http/MyHTTPServerRequestContext.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <string_view>
#include <vector>

#include "PrintQt.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSession.h"
#include "http/RequestFraming.h"
#include "platform/framework/BuildStage.h"

namespace hsm = HTTPServerModule;
using namespace std::string_view_literals;

namespace {

class RequestContext : public ::testing::Test {
 protected:
  void SetUp() override { hsm::resetSessionsForTesting(); }
  void TearDown() override { hsm::resetSessionsForTesting(); }

  // A header block as the connection handler passes it: request line and header lines.
  static QString block(const QStringList& headerLines) {
    return (QStringList{QStringLiteral("GET /a:b HTTP/1.1")} + headerLines).join(hsm::CRLF());
  }

  MyHTTPServerRequestContext context;
};

// A request's first lookups find a name by a scan of its text, later ones in a dictionary built
// once: each value is checked both ways, the second after so many other names were asked for
// that the dictionary answers.
enum class Lookup { Scanned, Indexed };
constexpr Lookup kLookups[] = {Lookup::Scanned, Lookup::Indexed};
const char* lookupName(Lookup way) { return way == Lookup::Scanned ? "scanned" : "indexed"; }

// Asks for names that no request here holds, as many as make the later lookups indexed.
template <typename Ask>
void askOtherNames(Lookup way, Ask ask) {
  constexpr int kOtherNames = 16;
  if (way != Lookup::Indexed) return;
  for (int i = 0; i < kOtherNames; ++i)
    EXPECT_EQ(ask(QStringLiteral("unasked-%1").arg(i)), QString());
}

TEST_F(RequestContext, DefaultResponseIs404WithFourHeaders) {
  EXPECT_EQ(context.StatusCode, 404);
  EXPECT_EQ(context.Buffer, hsm::errorPage(404).toUtf8());
  ASSERT_EQ(context.Headers.count(), 4);
  const char* names[] = {"Date", "Expires", "Content-Type", "Host"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(context.Headers.key(i), QString::fromLatin1(names[i]));
  EXPECT_TRUE(context.Headers.valueAt(0).endsWith(QStringLiteral(" GMT")));
  EXPECT_EQ(context.Headers.valueAt(1), context.Headers.valueAt(0));
  EXPECT_EQ(context.Headers.valueAt(2), QStringLiteral("text/html"));
  EXPECT_EQ(context.Headers.valueAt(3), QStringLiteral("127.0.0.1"));
}

TEST_F(RequestContext, WritesItsDebugLines) {
  framework::setBuildStageForTesting(framework::BuildStage::Development);
  std::vector<QString> lines;
  hsm::systemLogWriter = [&lines](qint32 level, const QString& line) {
    EXPECT_EQ(level, hsm::kLogDebug);
    lines.push_back(line);
  };
  hsm::lastLogMessage.clear();  // the fixture's own context started a run of this text
  { MyHTTPServerRequestContext other; }
  hsm::systemLogWriter = nullptr;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[0].endsWith(QStringLiteral("] HTTPServRequestContext: Constuct Request Context")));
  EXPECT_TRUE(
      lines[1].endsWith(QStringLiteral("] HTTPServRequestContext: Destruct Request Context")));
}

TEST_F(RequestContext, HeaderBlock) {
  const QString headers =
      block({QStringLiteral("Content-Length: 12"), QStringLiteral("X-Twice: first"),
             QStringLiteral("x-twice: second"), QStringLiteral("Host:a.b"),
             QStringLiteral("Spaced:  v"), QStringLiteral("Encoded: a%20b"), QStringLiteral("Bare"),
             QStringLiteral("Empty:"), QStringLiteral("Tabbed:\tt"), QStringLiteral("Short:1"),
             QStringLiteral("X-Encoded: %41"), QStringLiteral("x-encoded: b%42"),
             QStringLiteral("Colon:In:Value"), QStringLiteral("Bare-Then-Valued"),
             QStringLiteral("bare-then-valued: v"), QStringLiteral("Valued-Then-Bare: v"),
             QStringLiteral("valued-then-bare"), QStringLiteral("Prefixed-Name: p")});
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"CONTENT-LENGTH", "12"},
               {"X-Twice", "second"},
               {"host", "a.b"},
               {"Spaced", " v"},
               {"Encoded", "a b"},
               {"GET /a", ""},
               {"Bare", ""},
               {"Empty", ""},
               {"Missing", ""},
               {"Tabbed", "t"},
               {"Short", "1"},
               {"X-ENCODED", "bB"},
               {"colon", "In:Value"},
               {"Colon:In", ""},
               {"Bare-then-valued", "v"},
               {"Valued-then-bare", ""},
               {"Prefixed", ""},
               {"Prefixed-Name-", ""},
               {"", ""}};
  for (const Lookup way : kLookups) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lookupName(way)) + " " + c.name);
      context.LoadRequestParameters(headers);
      askOtherNames(way, [this](const QString& name) { return context.Header(name); });
      EXPECT_EQ(context.Header(QString::fromLatin1(c.name)), QString::fromLatin1(c.value));
    }
  }
  // Each call starts afresh.
  context.LoadRequestParameters(block({QStringLiteral("Other: 1")}));
  EXPECT_EQ(context.Header(QStringLiteral("Content-Length")), QString());
  EXPECT_EQ(context.Header(QStringLiteral("Other")), QStringLiteral("1"));
}

TEST_F(RequestContext, Cookies) {
  context.LoadRequestParameters(block({}));
  EXPECT_EQ(context.Cookie(QStringLiteral("a")), QString());

  // The value of b is decoded twice: x%2541 -> x%41 -> xA.
  context.LoadRequestParameters(block({QStringLiteral("Cookie: a=1; b=x%2541; c=p=q; d")}));
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"a", "1"}, {"B", "xA"}, {"c", "p=q"}, {"d", ""}, {"e", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context.Cookie(QString::fromLatin1(c.name)), QString::fromLatin1(c.value));
  }

  context.LoadRequestParameters(block({QStringLiteral("Cookie: a=1;b=2")}));
  EXPECT_EQ(context.Cookie(QStringLiteral("a")), QStringLiteral("1;b=2"));
  EXPECT_EQ(context.Cookie(QStringLiteral("b")), QString());

  // A separator that ends the text ends the last cookie; half of one is part of its value.
  context.LoadRequestParameters(block({QStringLiteral("Cookie: a=1; ")}));
  EXPECT_EQ(context.Cookie(QStringLiteral("a")), QStringLiteral("1"));
  context.LoadRequestParameters(block({QStringLiteral("Cookie: a=1;")}));
  EXPECT_EQ(context.Cookie(QStringLiteral("a")), QStringLiteral("1;"));
}

// Values handed out are the caller's own: they stay whole after the context and the block it
// read are gone, and after what was freed is used again.
TEST_F(RequestContext, HeadersAndCookiesOutliveTheirContext) {
  QString header, cookie, empty;
  qsizetype blockSize = 0;
  {
    MyHTTPServerRequestContext other;
    const QString text = block({QStringLiteral("X-Plain: plain value"), QStringLiteral("Y:"),
                                QStringLiteral("Cookie: a=1; b=two words")});
    blockSize = text.size();
    other.LoadRequestParameters(text);
    header = other.Header(QStringLiteral("x-plain"));
    cookie = other.Cookie(QStringLiteral("B"));
    empty = other.Header(QStringLiteral("y"));
  }
  std::vector<QString> reuse;
  for (int i = 0; i < 8; ++i) reuse.emplace_back(blockSize, QLatin1Char('#'));
  EXPECT_EQ(header, QStringLiteral("plain value"));
  EXPECT_EQ(cookie, QStringLiteral("two words"));
  EXPECT_EQ(empty, QString());
}

// Enough names for the dictionaries to index them: each name keeps its first spelling and the
// value it would have among a few (the last for headers and cookies, all joined for variables),
// from the text of a query (ASCII or not) and from a body's bytes.
TEST_F(RequestContext, ManyDistinctNames) {
  constexpr int kNames = 300;
  QStringList lines;
  QStringList pairs;
  QString query;
  QByteArray body;
  for (int i = 0; i < kNames; ++i) {
    lines << QStringLiteral("Name-%1: v%1").arg(i);
    pairs << QStringLiteral("C%1=%1").arg(i);
    query += QStringLiteral("Q%1=%1&").arg(i);
    body += QStringLiteral("B\u00e9%1=%1&").arg(i).toUtf8();
  }
  lines << QStringLiteral("NAME-7: again")
        << QStringLiteral("Cookie: ") + pairs.join("; ") + QStringLiteral("; c7=x%2541");
  context.LoadRequestParameters(block(lines));
  for (const int i : {0, 7, 150, kNames - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(context.Header(QStringLiteral("name-%1").arg(i)),
              i == 7 ? QStringLiteral("again") : QStringLiteral("v%1").arg(i));
    EXPECT_EQ(context.Cookie(QStringLiteral("c%1").arg(i)),
              i == 7 ? QStringLiteral("xA") : QString::number(i));
  }
  EXPECT_EQ(context.Header(QStringLiteral("name-%1").arg(kNames)), QString());

  const QString repeat = QStringLiteral("q7=%41&");
  const QString repeats = repeat + QStringLiteral("b\u00c97=b&");
  for (const QString& text : {query + repeat, QString::fromUtf8(body) + query + repeats}) {
    SCOPED_TRACE(text.left(20).toStdString());
    context.LoadVariables(text);
    EXPECT_EQ(context.Variable(QStringLiteral("q7")), QStringLiteral("7,A"));
    EXPECT_EQ(context.Variable(QStringLiteral("Q%1").arg(kNames - 1)), QString::number(kNames - 1));
  }
  EXPECT_EQ(context.Variable(QStringLiteral("B\u00c97")), QStringLiteral("7,b"));
  context.LoadVariables(query, body + repeats.toUtf8());
  EXPECT_EQ(context.Variable(QStringLiteral("q7")), QStringLiteral("7,A"));
  EXPECT_EQ(context.Variable(QStringLiteral("b\u00c97")), QStringLiteral("7,b"));
  EXPECT_EQ(context.Variable(QStringLiteral("B\u00e9%1").arg(kNames - 1)),
            QString::number(kNames - 1));
}

// Text that UTF-8 cannot hold (a lone surrogate, from no request off the wire) is read as
// text: names keep the surrogate, values hold what its UTF-8 gives ("?").
TEST_F(RequestContext, VariablesOfTextWithALoneSurrogate) {
  const QString lone(QChar(0xD800));
  for (const Lookup way : kLookups) {
    SCOPED_TRACE(lookupName(way));
    context.LoadVariables(QStringLiteral("a") + lone + QStringLiteral("=x") + lone +
                          QStringLiteral("&b=%41") + lone + QStringLiteral("&A") + lone +
                          QStringLiteral("=2&c=\u00e9"));
    askOtherNames(way, [this](const QString& name) { return context.Variable(name); });
    EXPECT_EQ(context.Variable(QStringLiteral("A") + lone), QStringLiteral("x?,2"));
    EXPECT_EQ(context.Variable(QStringLiteral("b")), QStringLiteral("A?"));
    EXPECT_EQ(context.Variable(QStringLiteral("c")), QStringLiteral("\u00e9"));
    EXPECT_EQ(context.Variable(QStringLiteral("a")), QString());
  }
}

TEST_F(RequestContext, VariablesJoinRepeatedNames) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"a", "1,3"},       {"b", "2"},   {"x y", ""},  {"x%20y", "1"},
               {"data", "ab+c=="}, {"flag", ""}, {"fla", ""},  {"flag=", ""},
               {"a=1", ""},        {"a&b", ""},  {"", "e,,f"}, {"e", ""},
               {"dat", ""},        {"k", "1=2"}, {"k=1", ""},  {"missing", ""}};
  for (const Lookup way : kLookups) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lookupName(way)) + " " + c.name);
      context.LoadVariables(
          QStringLiteral("a=1&b=2&A=3&x%20y=1&Data=ab%2Bc==&flag&=e&=&=f&k=1=2&"));
      askOtherNames(way, [this](const QString& name) { return context.Variable(name); });
      EXPECT_EQ(context.Variable(QString::fromLatin1(c.name)), QString::fromLatin1(c.value));
    }
  }
  // A POST joins query and body with "&"; an empty body leaves a trailing "&".
  context.LoadVariables(QStringLiteral("a=1&"));
  EXPECT_EQ(context.Variable(QStringLiteral("a")), QStringLiteral("1"));
  EXPECT_EQ(context.Variable(QStringLiteral("b")), QString());
}

// A name given with "=" and nothing after it has an empty value; one given without "=", or not
// at all, has none (a null view): alike whether a scan or the dictionary finds it, in a query, a
// body or a text.
TEST_F(RequestContext, AnEmptyValueIsToldFromNone) {
  const struct {
    const char* name;
    bool isNull;
  } names[] = {{"Data", false}, {"flag", true}, {"missing", true}};
  const struct {
    const char* label;
    QString query;
    QByteArray body;
  } sources[] = {{"query", QStringLiteral("Data=&flag"), QByteArray()},
                 {"body", QString(), "Data=&flag"},
                 {"query and body", QStringLiteral("x=1"), "Data=&flag"}};
  for (const Lookup way : kLookups) {
    for (const auto& source : sources) {
      for (const auto& n : names) {
        SCOPED_TRACE(std::string(lookupName(way)) + " " + source.label + " " + n.name);
        const QString name = QString::fromLatin1(n.name);
        context.LoadVariables(source.query, source.body);
        askOtherNames(way, [this](const QString& other) { return context.Variable(other); });
        EXPECT_TRUE(context.VariableUtf8(name).isEmpty());
        EXPECT_EQ(context.VariableUtf8(name).isNull(), n.isNull);
        EXPECT_EQ(context.Variable(name).isNull(), n.isNull);
        // The same pairs as one text.
        MyHTTPServerRequestContext text;
        text.LoadVariables(source.query.isEmpty() ? QString::fromLatin1(source.body)
                                                  : source.query + QLatin1Char('&') +
                                                        QString::fromLatin1(source.body));
        askOtherNames(way, [&text](const QString& other) { return text.Variable(other); });
        EXPECT_EQ(text.VariableUtf8(name).isNull(), n.isNull);
      }
    }
  }
}

// A body of one name (in either spelling) repeated up to the input limit.
TEST_F(RequestContext, VariablesJoinManyRepeats) {
  const qsizetype repeats = 240000;
  const QString text = QStringLiteral("X=1&") + QStringLiteral("x=1&").repeated(repeats - 1);
  for (const Lookup way : kLookups) {
    SCOPED_TRACE(lookupName(way));
    context.LoadVariables(text);
    askOtherNames(way, [this](const QString& name) { return context.Variable(name); });
    const QString joined = context.Variable(QStringLiteral("x"));
    EXPECT_EQ(joined.size(), 2 * repeats - 1);
    EXPECT_EQ(joined.count(QLatin1Char('1')), repeats);
  }
}

// A POST's body read as bytes gives every variable the text path gives for query + "&" + body
// read with QString::fromUtf8; the bytes accessor holds the same value in UTF-8.
TEST_F(RequestContext, VariablesFromBodyBytesMatchTheText) {
  struct Expected {
    std::u16string_view name;
    std::u16string_view value;
  };
  // Names read as text on the stack up to 256 bytes, as a string beyond.
  const std::u16string name256(256, u'n');
  const std::u16string name257 = u"\u00e9" + std::u16string(255, u'n');
  const QByteArray body256 = QByteArray(256, 'n') + "=1&" + QByteArray(256, 'N') + "=2";
  const QByteArray body257 =
      "\xc3\xa9" + QByteArray(255, 'n') + "=3&\xc3\x89" + QByteArray(255, 'N') + "=4";
  const struct {
    const char* label;
    const char* query;
    QByteArray body;
    std::vector<Expected> expected;
  } cases[] = {
      {"plain",
       "",
       "a=1&b=two&Data=QUJD-.==",
       {{u"a", u"1"}, {u"B", u"two"}, {u"data", u"QUJD-.=="}, {u"missing", u""}}},
      {"percent-escaped",
       "",
       "a=x%20y&b=%41%42&c=%zz&d=100%&e=%C3%A9&f%41=1&g=50%off",
       {{u"a", u"x y"},
        {u"b", u"AB"},
        {u"c", u"%zz"},
        {u"d", u"100%"},
        {u"e", u"\u00e9"},
        {u"f%41", u"1"},
        {u"fA", u""},
        {u"g", u"50%off"}}},
      {"plus is no blank", "", "a=1+2&b=%2B", {{u"a", u"1+2"}, {u"b", u"+"}}},
      {"repeats in any case", "", "a=1&A=2&a=%33&b=&b=", {{u"A", u"1,2,3"}, {u"b", u","}}},
      {"no equals sign",
       "",
       "flag&=v&a=b=c&x",
       {{u"flag", u""}, {u"", u"v"}, {u"a", u"b=c"}, {u"x", u""}}},
      {"empty pieces", "", "&&a=1&&&b=2&", {{u"a", u"1"}, {u"b", u"2"}}},
      {"empty body", "q=1", "", {{u"q", u"1"}}},
      {"query first", "a=1&b=%41", "a=2&c=3", {{u"a", u"1,2"}, {u"b", u"A"}, {u"c", u"3"}}},
      {"multibyte",
       "",
       "\xc3\xa9=\xe2\x82\xac&\xc3\x89=1&z=\xf0\x9f\x98\x80&\xf0\x9f\x98\x80=4&\xe2\x82\xac=3",
       {{u"\u00e9", u"\u20ac,1"}, {u"z", u"\U0001F600"}, {u"\U0001F600", u"4"}, {u"\u20ac", u"3"}}},
      {"nul byte", "", QByteArray("a=x\0y&b=1", 9), {{u"a", u"x\0y"sv}, {u"b", u"1"}}},
      {"invalid body",
       "",
       "a=\xff&b=ok&c=%41&d=\xc3",
       {{u"a", u"\ufffd"}, {u"b", u"ok"}, {u"c", u"A"}, {u"d", u"\ufffd"}}},
      {"invalid body after a query",
       "q=%41",
       "\xed\xa0\x80=1&q=2",
       {{u"q", u"A,2"}, {u"\ufffd\ufffd\ufffd", u"1"}}},
      {"invalid once decoded",
       "",
       "c=%FF&d=%C3&e=%E2%82&e=%AC&f=%C3%A9%C3",
       {{u"c", u"\ufffd"},
        {u"d", u"\ufffd"},
        {u"e", u"\ufffd\ufffd,\ufffd"},
        {u"f", u"\u00e9\ufffd"}}},
      {"byte order marks",
       "",
       "\xef\xbb\xbf"
       "a=1&\xef\xbb\xbf"
       "b=2&c=\xef\xbb\xbf"
       "x&d=%EF%BB%BFy&"
       "e=%EF%BB%BF%EF%BB%BFz&f=\xef\xbb\xbf&h=3&\xef\xbb\xbf"
       "h=4",
       {{u"a", u"1"},
        {u"\ufeffb", u"2"},
        {u"b", u""},
        {u"c", u"\ufeffx"},
        {u"d", u"y"},
        {u"e", u"\ufeffz"},
        {u"f", u"\ufeff"},
        {u"h", u"3"},
        {u"\ufeffh", u"4"}}},
      {"names of 256 and 257 bytes",
       "",
       body256 + '&' + body257,
       {{name256, u"1,2"}, {name257, u"3,4"}}},
      {"byte order marks after a query",
       "q=1",
       "\xef\xbb\xbf\xef\xbb\xbf"
       "a=1",
       {{u"q", u"1"},
        {u"\ufeff"
         "a",
         u"1"},
        {u"a", u""}}},
  };
  for (const Lookup way : kLookups) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(lookupName(way)) + " " + c.label);
      const QString query = QString::fromLatin1(c.query);
      const QString bodyText = QString::fromUtf8(c.body);
      for (const Expected& e : c.expected) {
        // Not QString::fromUtf16: that would drop a leading byte order mark.
        const QString name = QStringView(e.name.data(), e.name.size()).toString();
        const QString value = QStringView(e.value.data(), e.value.size()).toString();
        SCOPED_TRACE(name.toStdString());
        MyHTTPServerRequestContext text;
        text.LoadVariables(query.isEmpty() ? bodyText : query + QLatin1Char('&') + bodyText);
        context.LoadVariables(query, c.body);
        askOtherNames(way, [&text](const QString& other) { return text.Variable(other); });
        askOtherNames(way, [this](const QString& other) { return context.Variable(other); });
        EXPECT_EQ(text.Variable(name), value);
        EXPECT_EQ(context.Variable(name), value);
        EXPECT_EQ(context.VariableUtf8(name), value.toUtf8());
      }
    }
  }
}

// The engine's query is a view of the request line, read where it lies: the context keeps the
// block for it, after the block's last other holder and a later header block are gone.
TEST_F(RequestContext, AQueryReadInItsHeaderBlockOutlivesTheBlock) {
  qsizetype blockSize = 0;
  {
    const QString headerBlock = QStringLiteral("GET /p?a=1&b=%41&a=2&") +
                                QStringLiteral("c&").repeated(20) +
                                QStringLiteral(" HTTP/1.1\r\nHost: h");
    const auto line = hsm::parseRequestLine(headerBlock);
    ASSERT_TRUE(line.has_value());
    blockSize = headerBlock.size();
    context.LoadRequestParameters(headerBlock);
    context.LoadVariables(line->query, QByteArray("d=4"));
  }
  context.LoadRequestParameters(block({QStringLiteral("Other: 1")}));
  std::vector<QString> reuse;
  for (int i = 0; i < 8; ++i) reuse.emplace_back(blockSize, QLatin1Char('#'));
  EXPECT_EQ(context.Variable(QStringLiteral("a")), QStringLiteral("1,2"));
  askOtherNames(Lookup::Indexed, [this](const QString& name) { return context.Variable(name); });
  EXPECT_EQ(context.Variable(QStringLiteral("B")), QStringLiteral("A"));
  EXPECT_EQ(context.Variable(QStringLiteral("c")), QStringLiteral(",").repeated(19));
  EXPECT_EQ(context.Variable(QStringLiteral("d")), QStringLiteral("4"));
}

TEST_F(RequestContext, PrintReplacesTheDefaultPageOnce) {
  context.Print(QString());
  EXPECT_EQ(context.Buffer, QByteArray());
  EXPECT_EQ(context.StatusCode, 404);
  context.Print(QStringLiteral("a"));
  context.Print(QStringLiteral("b\u00e9"));
  EXPECT_EQ(context.Buffer, QByteArray("ab\xc3\xa9"));

  // Assigning Buffer directly keeps the default-page flag as it is.
  MyHTTPServerRequestContext fresh;
  fresh.StatusCode = 200;
  EXPECT_EQ(fresh.Buffer, hsm::errorPage(404).toUtf8());
  fresh.Buffer = "file bytes";
  fresh.Print(QStringLiteral("x"));
  EXPECT_EQ(fresh.Buffer, QByteArray("x"));
}

TEST_F(RequestContext, ChangingOneDefaultPageLeavesTheNextContextsPage) {
  const QByteArray page = hsm::errorPage(404).toUtf8();
  {
    MyHTTPServerRequestContext first;
    first.Buffer += "tail";
    first.Buffer[0] = 'X';
    EXPECT_EQ(first.Buffer, 'X' + page.sliced(1) + "tail");
  }
  MyHTTPServerRequestContext next;
  EXPECT_EQ(next.Buffer, page);
  EXPECT_EQ(context.Buffer, page);
}

TEST_F(RequestContext, SetCookie) {
  const QDateTime expiry(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone(0));
  const struct {
    std::optional<QDateTime> expires;
    const char* path;
    const char* domain;
    bool secure;
    const char* header;
  } cases[] = {
      {std::nullopt, "/", ".", false, "session-id=7"},
      {std::nullopt, "/p", "x", true, "session-id=7; domain=x; path=/p; secure"},
      {expiry, "/", ".", false, "session-id=7; expires=Sun, 06-Nov-1994 08:49:37 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    context.SetCookie(QStringLiteral("session-id"), QStringLiteral("7"), c.expires,
                      QString::fromLatin1(c.path), QString::fromLatin1(c.domain), c.secure);
    EXPECT_EQ(context.Headers.value(QStringLiteral("set-cookie")), QString::fromLatin1(c.header));
  }
  EXPECT_EQ(context.Headers.count(), 5);  // replaced, never added twice
}

TEST_F(RequestContext, SessionFromCookieOrNew) {
  context.LoadRequestParameters(block({}));
  const auto created = context.Session();
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Identifier(), 101);
  EXPECT_EQ(hsm::sessions.size(), 1u);
  EXPECT_EQ(context.Headers.value(QStringLiteral("Set-Cookie")), QStringLiteral("session-id=101"));
  EXPECT_EQ(context.Session(), created);  // kept: no second session, no second cookie
  EXPECT_EQ(hsm::sessions.size(), 1u);

  const struct {
    const char* cookie;
    bool found;
  } cases[] = {{"session-id=101", true},
               {"session-id=101abc", true},
               {"session-id=102", false},
               {"session-id=", false},
               {"session-id=4294967397", false},
               {"other=101", false},
               // The session's cookie is the one Cookie("session-id") gives: in any case, the
               // last of its name, decoded twice.
               {"a=1; SESSION-ID=101", true},
               {"session-id=101; Session-Id=999", false},
               {"session-id=999; session-id=101", true},
               {"session-id=%2531%2530%2531", true},
               {"session-idx=101", false},
               {"session-i=101", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie);
    MyHTTPServerRequestContext next;
    next.LoadRequestParameters(block({QStringLiteral("Cookie: ") + QString::fromLatin1(c.cookie)}));
    EXPECT_EQ(next.Cookie(QStringLiteral("SESSION-ID")).startsWith(QStringLiteral("101")), c.found);
    const auto session = next.Session();
    EXPECT_EQ(session == created, c.found);
    EXPECT_EQ(next.Headers.hasKey(QStringLiteral("Set-Cookie")), !c.found);
  }
}

}  // namespace
