// Status lines, HTTP dates and the string helpers of the engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "PrintQt.h"
#include "http/HTTPServerModule.h"

namespace hsm = HTTPServerModule;

// Each code maps to its reason phrase. Codes without one, such as 306, 308, zero, 999 and
// negatives, give the number as passed, then " N/A".
TEST(HTTPTexts, StatusLines) {
  const struct {
    qint32 code;
    const char* line;
  } cases[] = {{200, "200 OK"},
               {404, "404 Not Found"},
               {418, "418 I'm a teapot"},
               {203, "203 Non-Authoritative Information"},
               {414, "414 Request-URI Too Long"},
               {509, "509 Bandwidth Limit Exceeded"},
               {306, "306 N/A"},
               {308, "308 N/A"},
               {0, "0 N/A"},
               {999, "999 N/A"},
               {-5, "-5 N/A"}};
  // SCOPED_TRACE tags any failure with the code being tested, since all cases share one loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(hsm::statusLine(c.code), QString::fromLatin1(c.line));
  }
}

// Each case gives a wall-clock time at a fixed offset. Both formatters must first move it to GMT,
// which can change the day, month or year. The cookie form differs from the HTTP form only by
// hyphens between day, month and year.
TEST(HTTPTexts, DatesAreExpressedInGMT) {
  // A fixed offset in seconds east of UTC: offsetHours 10 gives 36000, so 23:30 at +10 is 13:30
  // GMT on the same day.
  const auto at = [](int y, int mo, int d, int h, int mi, int s, int offsetHours) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(offsetHours * 3600));
  };
  const struct {
    QDateTime date;
    const char* http;
    const char* cookie;
  } cases[] = {
      {at(1994, 11, 6, 8, 49, 37, 0), "Sun, 06 Nov 1994 08:49:37 GMT",
       "Sun, 06-Nov-1994 08:49:37 GMT"},
      // +10 hours: the same calendar day, earlier hour.
      {at(2013, 12, 31, 23, 30, 0, 10), "Tue, 31 Dec 2013 13:30:00 GMT",
       "Tue, 31-Dec-2013 13:30:00 GMT"},
      // -5 hours on the last evening of a month and of a year: the next day in GMT.
      {at(2014, 4, 30, 21, 0, 0, -5), "Thu, 01 May 2014 02:00:00 GMT",
       "Thu, 01-May-2014 02:00:00 GMT"},
      {at(2013, 12, 31, 21, 0, 0, -5), "Wed, 01 Jan 2014 02:00:00 GMT",
       "Wed, 01-Jan-2014 02:00:00 GMT"},
      {at(2000, 2, 29, 1, 2, 3, 0), "Tue, 29 Feb 2000 01:02:03 GMT",
       "Tue, 29-Feb-2000 01:02:03 GMT"},
      // A century that is no leap year.
      {at(1900, 3, 1, 0, 0, 0, 0), "Thu, 01 Mar 1900 00:00:00 GMT",
       "Thu, 01-Mar-1900 00:00:00 GMT"},
      // Before 1970, in GMT only: +1 hour takes the first minutes of 1970 back into 1969.
      {at(1970, 1, 1, 0, 30, 0, 1), "Wed, 31 Dec 1969 23:30:00 GMT",
       "Wed, 31-Dec-1969 23:30:00 GMT"},
      // Either side of the four-digit years: the year is printed with the digits it has.
      {at(999, 12, 31, 23, 59, 59, 0), "Tue, 31 Dec 999 23:59:59 GMT",
       "Tue, 31-Dec-999 23:59:59 GMT"},
      {at(1000, 1, 1, 0, 0, 0, 0), "Wed, 01 Jan 1000 00:00:00 GMT",
       "Wed, 01-Jan-1000 00:00:00 GMT"},
      {at(9999, 12, 31, 23, 59, 59, 0), "Fri, 31 Dec 9999 23:59:59 GMT",
       "Fri, 31-Dec-9999 23:59:59 GMT"},
      {at(10000, 1, 1, 0, 0, 0, 0), "Sat, 01 Jan 10000 00:00:00 GMT",
       "Sat, 01-Jan-10000 00:00:00 GMT"},
      // Part of a second before 1970 still belongs to the second that began before it.
      {QDateTime::fromMSecsSinceEpoch(-500, QTimeZone::utc()), "Wed, 31 Dec 1969 23:59:59 GMT",
       "Wed, 31-Dec-1969 23:59:59 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.http);
    // Kept to confirm, after formatting, that neither formatter altered the given date's offset.
    const QDateTime before = c.date;
    EXPECT_EQ(hsm::httpDate(c.date), QString::fromLatin1(c.http));
    EXPECT_EQ(hsm::cookieDate(c.date), QString::fromLatin1(c.cookie));
    EXPECT_EQ(c.date.offsetFromUtc(), before.offsetFromUtc());
  }
  // A default-constructed, invalid QDateTime gives an empty string rather than a formatted date.
  EXPECT_EQ(hsm::httpDate(QDateTime()), QString());
}

// Real files and a folder are created so the folder case can be told apart from a file with a
// dotted name.
TEST(HTTPTexts, FileExtension) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const framework::FolderItem root(dir.path());
  // Opening for writing creates each file empty. The QFile closes it when it leaves scope.
  for (const char* name : {"archive.tar.gz", "README", ".profile", "trail.", "photo.JPG"}) {
    QFile file(root.child(QString::fromLatin1(name)).nativePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Its name has a dot, yet fileExtension gives "folder" for it, not "old".
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("photos.old")));
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {{"archive.tar.gz", "gz"}, {"README", "README"}, {".profile", "profile"},
               {"trail.", ""},           {"photo.JPG", "JPG"}, {"photos.old", "folder"}};
  // Only the text after the last dot counts ("archive.tar.gz" gives "gz"), and case is kept. A
  // name with no dot gives the whole name, and a trailing dot gives an empty extension.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hsm::fileExtension(root.child(QString::fromLatin1(c.name))),
              QString::fromLatin1(c.extension));
  }
}

// Positions are 1-based and 0 means not found. A match must lie wholly within the first start
// characters, and -1 means the whole text. For "xABcab", start 5 searches "xABca" and finds "AB"
// at 2, so matching ignores case. Start 99 past the end behaves like the whole text.
TEST(HTTPTexts, InStrRev) {
  const struct {
    qint32 start;
    const char* source;
    const char* find;
    qint32 position;
  } cases[] = {{-1, "a/b/c", "/", 4},   {3, "a/b/c", "/", 2},   {4, "a/b/c", "/", 4},
               {1, "a/b/c", "/", 0},    {-1, "abc", "/", 0},    {-1, "", "/", 0},
               {-1, "xABcab", "ab", 5}, {5, "xABcab", "ab", 2}, {99, "a.b", ".", 2},
               {-1, "abc", "", 0},      {0, "a/b", "/", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " @" + std::to_string(c.start));
    EXPECT_EQ(hsm::inStrRev(c.start, QString::fromLatin1(c.source), QString::fromLatin1(c.find)),
              c.position);
  }
}

// The pad text is repeated and cut off at the width: "abc" to 6 with "xy" gains "xyx". Text
// already at or past the width comes back unchanged, as does any text when the pad is empty.
TEST(HTTPTexts, PaddingAndRepetition) {
  EXPECT_EQ(hsm::padLeft(QStringLiteral("7"), 6, QStringLiteral(" ")), QStringLiteral("     7"));
  EXPECT_EQ(hsm::padRight(QStringLiteral("ab"), 5, QStringLiteral(" ")), QStringLiteral("ab   "));
  EXPECT_EQ(hsm::padRight(QStringLiteral("abc"), 6, QStringLiteral("xy")),
            QStringLiteral("abcxyx"));
  EXPECT_EQ(hsm::padLeft(QStringLiteral("abc"), 6, QStringLiteral("xy")), QStringLiteral("xyxabc"));
  EXPECT_EQ(hsm::padLeft(QStringLiteral("toolong"), 3, QStringLiteral(" ")),
            QStringLiteral("toolong"));
  EXPECT_EQ(hsm::padRight(QStringLiteral("abc"), 3, QStringLiteral(" ")), QStringLiteral("abc"));
  EXPECT_EQ(hsm::padLeft(QStringLiteral("a"), 4, QString()), QStringLiteral("a"));
  // A character outside the BMP counts once and is not split.
  const QString smile = QString::fromUcs4(U"\U0001F600");
  // The surrogate pair counts as one character toward the width of 3, so only two dots are added.
  EXPECT_EQ(hsm::padRight(smile, 3, QStringLiteral(".")), smile + QStringLiteral(".."));

  // A count of zero or below gives an empty string, not an error.
  EXPECT_EQ(hsm::repeatString(QStringLiteral("ab"), 3), QStringLiteral("ababab"));
  EXPECT_EQ(hsm::repeatString(QStringLiteral("ab"), 1), QStringLiteral("ab"));
  EXPECT_EQ(hsm::repeatString(QStringLiteral("ab"), 0), QString());
  EXPECT_EQ(hsm::repeatString(QStringLiteral("ab"), -2), QString());
  // A spread of odd, even and larger counts is compared against QString::repeated, so every count
  // must produce the same text.
  for (int count : {2, 5, 7, 8, 33}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(hsm::repeatString(QStringLiteral("xyz"), count),
              QStringLiteral("xyz").repeated(count));
  }

  // Reversal works on code points. The surrogate pair in the last case keeps its two halves in
  // order.
  EXPECT_EQ(hsm::reverseString(QString()), QString());
  EXPECT_EQ(hsm::reverseString(QStringLiteral("a")), QStringLiteral("a"));
  EXPECT_EQ(hsm::reverseString(QStringLiteral("abc")), QStringLiteral("cba"));
  EXPECT_EQ(hsm::reverseString(QStringLiteral("a") + smile + QStringLiteral("b")),
            QStringLiteral("b") + smile + QStringLiteral("a"));
}

// Leading zeros fill up to the width, and a value already wider is never cut: 123 at width 2 stays
// "123".
TEST(HTTPTexts, ZeroPad) {
  const struct {
    qint32 value;
    qint32 width;
    const char* text;
  } cases[] = {{5, 2, "05"}, {0, 2, "00"}, {59, 2, "59"}, {123, 2, "123"}, {7, 4, "0007"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hsm::zeroPad(c.value, c.width), QString::fromLatin1(c.text));
  }
  // CRLF is the separator between request and header lines.
  EXPECT_EQ(hsm::CRLF(), QStringLiteral("\r\n"));
  // The banner is compared whole, so any change to its text must change this expectation.
  EXPECT_EQ(hsm::serverBanner(), QStringLiteral("Keldora HTTPS Server 1.0.2"));
}
