// Error pages, the folder index page, its size texts and its pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <stdexcept>

#include "PrintQt.h"
#include "support/FileBytes.h"
#include "http/HTTPServerModule.h"

namespace hsm = HTTPServerModule;

namespace {

// Every page that errorPage and directoryIndexPage build ends with this exact footer text.
const QString kFooter =
    QStringLiteral("<p><em>Powered by: Keldora HTTPS Server 1.0.2</em></p></body></html>");

// Spells out the column padding the pages use; blanks(0) is empty text.
QString blanks(int n) { return QString(n, QLatin1Char(' ')); }

TEST(Pages, ErrorPages) {
  EXPECT_EQ(hsm::errorPage(404),
            QStringLiteral("<html><head><title>Error 404: File Not Found</title></head>"
                           "<body><h2>Error 404: File Not Found</h2><p>The requested URL could "
                           "not be found. Please check your request and try again.</p><hr />") +
                kFooter);
  EXPECT_EQ(hsm::errorPage(500),
            QStringLiteral("<html><head><title>Error 500: Internal Server Error</title></head>"
                           "<body><h2>Error 500: Internal Server Error</h2><p>The requested URL "
                           "encountered an unhandled exception can cannot continue. Please "
                           "contact the site's administrator.</p><hr />") +
                kFooter);
  // Only 404 and 500 have their own titles and texts. Any other code, including 200 and a negative
  // number, gets the generic "Error N" page with the number written as given.
  for (qint32 code : {400, 200, -3}) {
    SCOPED_TRACE(code);
    const QString n = QString::number(code);
    EXPECT_EQ(hsm::errorPage(code),
              QStringLiteral("<html><head><title>Error ") + n +
                  QStringLiteral("</title></head><body><h2>Error ") + n +
                  QStringLiteral("</h2><p>The server returned an error. Please check your "
                                 "request and try again.</p><hr />") +
                  kFooter);
  }
}

// The length is divided by 1024 while it still reaches 1024, rounding down, and the units run B,
// K, M, G, T. For example, 1048575 / 1024 = 1023.999, which is shown as "1023K". Likewise 5 << 41
// is 10 × 2^40, which is shown as "10T".
TEST(Pages, SizeTexts) {
  const struct {
    quint64 length;
    const char* text;
  } cases[] = {{0, "0B"},
               {1023, "1023B"},
               {1024, "1K"},
               {2048, "2K"},
               {1048575, "1023K"},
               {1048576, "1M"},
               {1073741823, "1023M"},
               {1073741824, "1G"},
               {(quint64(1) << 40) - 1, "1023G"},
               {quint64(1) << 40, "1T"},
               {quint64(5) << 41, "10T"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hsm::sizeText(c.length), QString::fromLatin1(c.text));
  }
}

// The lookup ignores case and maps groups of extensions onto one picture. Keys it does not know,
// including "README", "gz" and empty text, get the same picture as "txt", although "gzip" shares
// the "zip" picture.
TEST(Pages, IconChoice) {
  const QString text = hsm::fileTypeIcon(QStringLiteral("txt"));
  const struct {
    const char* key;
    const char* sameAs;
  } cases[] = {{"PDF", "pdf"},    {"Html", "css"}, {"xsl", "xml"},  {"GIF", "jpeg"},
               {"mkv", "mov"},    {"pfm", "ttf"},  {"gzip", "zip"}, {"m4b", "mp3"},
               {"README", "txt"}, {"gz", "txt"},   {"", "txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(hsm::fileTypeIcon(QString::fromLatin1(c.key)),
              hsm::fileTypeIcon(QString::fromLatin1(c.sameAs)));
  }
  // Twelve different 20x22 GIF pictures; "wav" differs from the other sounds.
  QSet<QString> distinct;
  for (const char* key :
       {"back", "folder", "txt", "htm", "xml", "png", "mp4", "otf", "rar", "wav", "m4a", "pdf"}) {
    SCOPED_TRACE(key);
    const QString uri = hsm::fileTypeIcon(QString::fromLatin1(key));
    distinct.insert(uri);
    ASSERT_TRUE(uri.startsWith(QStringLiteral("data:image/gif;base64,")));
    // The prefix "data:image/gif;base64," is 22 characters. The rest is split at '\r' into lines
    // of exactly 100 characters, and the last line holds from 1 to 100.
    const QStringList lines = uri.mid(22).split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(i + 1 == lines.size() ? lines[i].size() <= 100 && !lines[i].isEmpty()
                                        : lines[i].size() == 100);
    // The lines are joined again before decoding, because the '\r' breaks are not part of the
    // base64 data.
    const QByteArray gif = QByteArray::fromBase64(lines.join(QString()).toLatin1());
    EXPECT_TRUE(gif.startsWith("GIF89a"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(gif, "GIF"));
    EXPECT_EQ(image.size(), QSize(20, 22));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // transparent corner
  }
  // The text picture decodes to its drawing: a page with a black left edge and grey lines.
  QImage page;
  ASSERT_TRUE(page.loadFromData(
      QByteArray::fromBase64(text.mid(22).remove(QLatin1Char('\r')).toLatin1()), "GIF"));
  for (int y = 1; y <= 20; ++y) EXPECT_EQ(page.pixel(3, y), qRgb(0, 0, 0)) << y;
  EXPECT_EQ(page.pixel(8, 7), qRgb(150, 150, 150));  // a grey text line
  EXPECT_EQ(distinct.size(), 12);
}

class FolderIndex : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // The file is flushed before its time is set; otherwise bytes still buffered would be written at
  // close and would move the modification time again. The returned item is reached through root()
  // so that it comes from the same folder item that the listing uses.
  framework::FolderItem makeFile(const QString& name, qint64 size, const QDateTime& modified) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    file.flush();
    EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    return root().child(name);
  }
  framework::FolderItem root() const { return framework::FolderItem(dir.path()); }

  // Builds the fixed header: the title appears twice, the column headings are separated by fixed
  // runs of blanks, and then comes the parent-directory line with the "back" picture, 30 blanks,
  // "-" and 3 blanks. The title is inserted as given, so callers pass text without markup
  // characters.
  static QString head(const QString& title) {
    return QStringLiteral(R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">)") +
           QStringLiteral("<html><head><title>Index of ") + title +
           QStringLiteral("</title></head><body><h1>Index of ") + title +
           QStringLiteral("</h1><pre>") + blanks(4) + QStringLiteral("<b>Name</b>") + blanks(20) +
           QStringLiteral("<b>Last modified</b>") + blanks(7) + QStringLiteral("<b>Size</b>") +
           blanks(2) + QStringLiteral("<b>Description</b><hr>") + QStringLiteral("<img src=\"") +
           hsm::fileTypeIcon(QStringLiteral("back")) +
           QStringLiteral(R"(" width="20" height="22"> <a href="../">Parent Directory</a>)") +
           blanks(30) + QStringLiteral("-") + blanks(3) + QStringLiteral("\n");
  }
  // The target is the name as it appears in the link, percent-encoded, so a folder "docs" is
  // passed as "docs%2F".
  static QString entryStart(const QString& iconKey, const QString& target) {
    return QStringLiteral("<img src=\"") + hsm::fileTypeIcon(iconKey) +
           QStringLiteral(R"(" width="20" height="22"> <a href="./)") + target +
           QStringLiteral("\">");
  }

  QTemporaryDir dir;
  // Local time is used because the listing writes times in local time; that keeps the expected
  // text independent of the machine's zone.
  const QDateTime when{QDate(2014, 1, 5), QTime(9, 5, 7)};  // local time
};

TEST_F(FolderIndex, EmptyFolderAndNotAFolder) {
  // An empty folder gives just the header, "<hr></pre>" and the footer. An item that is not a
  // folder gives the plain text "Not a Directory", with no HTML around it.
  EXPECT_EQ(hsm::directoryIndexPage(QStringLiteral("/folder/"), root()),
            head(QStringLiteral("/folder/")) + QStringLiteral("<hr></pre>") + kFooter);
  const auto file = makeFile(QStringLiteral("a.txt"), 1, when);
  EXPECT_EQ(hsm::directoryIndexPage(QStringLiteral("/folder/a.txt"), file),
            QStringLiteral("Not a Directory"));
}

TEST_F(FolderIndex, EntryLines) {
  makeFile(QStringLiteral("notes.txt"), 2048, when);
  makeFile(QStringLiteral("Report.PDF"), 0, when);
  makeFile(QStringLiteral("abcdefghijklmnopqrst"), 1023, when);        // 20 characters
  makeFile(QStringLiteral("abcdefghijklmnopqrstt"), 1024, when);       // 21 characters: cut
  makeFile(QStringLiteral("abcdefghijklmnopqrstu.z"), 1048576, when);  // 23 characters
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
  const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
  ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(QStringLiteral("docs"))).constData(), &times),
            0);
  const QString date = QStringLiteral("2014-01-05 09:05:07");

  // Entries follow the folder item's order, which puts "Report.PDF" before the lower-case names,
  // and folders are not grouped first. The name column is 20 characters wide plus 4 blanks:
  // "Report.PDF" gets 10 + 4 blanks, and "notes.txt" gets 11 + 4, written as 15. A name of 21
  // characters is cut to 17 plus "..>". Sizes are right-aligned in 6 places, and a folder shows
  // "-" centred in 7 places. The picture comes from the text after the last dot, so "z" and a name
  // with no dot both get the "txt" picture.
  const QString expected =
      head(QStringLiteral("/folder/sub/")) +
      entryStart(QStringLiteral("pdf"), QStringLiteral("Report.PDF")) +
      QStringLiteral("Report.PDF</a>") + blanks(10) + blanks(4) + date +
      QStringLiteral("    0B\n") +
      entryStart(QStringLiteral("txt"), QStringLiteral("abcdefghijklmnopqrst")) +
      QStringLiteral("abcdefghijklmnopqrst</a>") + blanks(4) + date + QStringLiteral(" 1023B\n") +
      entryStart(QStringLiteral("txt"), QStringLiteral("abcdefghijklmnopqrstt")) +
      QStringLiteral("abcdefghijklmnopq..></a>") + blanks(4) + date + QStringLiteral("    1K\n") +
      entryStart(QStringLiteral("z"), QStringLiteral("abcdefghijklmnopqrstu.z")) +
      QStringLiteral("abcdefghijklmnopq..></a>") + blanks(4) + date + QStringLiteral("    1M\n") +
      entryStart(QStringLiteral("folder"), QStringLiteral("docs%2F")) + QStringLiteral("docs</a>") +
      blanks(16) + blanks(4) + date + QStringLiteral("   -   \n") +
      entryStart(QStringLiteral("txt"), QStringLiteral("notes.txt")) +
      QStringLiteral("notes.txt</a>") + blanks(15) + date + blanks(4) + QStringLiteral("2K\n") +
      QStringLiteral("<hr></pre>") + kFooter;
  EXPECT_EQ(hsm::directoryIndexPage(QStringLiteral("/folder/sub/"), root()), expected);
}

TEST_F(FolderIndex, PathAndNamesCannotInjectMarkup) {
  // The name contains all four characters that HTML escaping changes.
  makeFile(QStringLiteral("<b>&x\".txt"), 5, when);
  const QString page =
      hsm::directoryIndexPage(QStringLiteral("/folder/<script>alert(1)</script>/"), root());
  EXPECT_FALSE(page.contains(QStringLiteral("<script>")));
  // The requested path is shown with <, > and & escaped, so the script tag in it stays text.
  EXPECT_TRUE(page.contains(
      QStringLiteral("<title>Index of /folder/&lt;script&gt;alert(1)&lt;/script&gt;/</title>")));
  // The link keeps the percent-encoded name; the visible name is escaped, its column still
  // padded for the 10 characters shown.
  EXPECT_TRUE(
      page.contains(entryStart(QStringLiteral("txt"), QStringLiteral("%3Cb%3E%26x%22.txt")) +
                    QStringLiteral("&lt;b&gt;&amp;x&quot;.txt</a>") + blanks(10) + blanks(4) +
                    QStringLiteral("2014-01-05 09:05:07")));
}

// The names of a page's entries in the order they are listed.
QStringList listedNames(const QString& page) {
  // Recovers each name from its link by undoing the percent-encoding, so "sub%2F" comes back as
  // "sub/".
  static const QRegularExpression link(QStringLiteral(R"re(<a href="\./([^"]*)">)re"));
  QStringList names;
  for (const QRegularExpressionMatch& m : link.globalMatch(page))
    names.append(QString::fromUtf8(QByteArray::fromPercentEncoding(m.captured(1).toLatin1())));
  return names;
}

TEST_F(FolderIndex, ListsEveryEntryInTheOrderOfTheFolderItem) {
  // The names mix case, a leading underscore and dot, digits, accented letters, CJK characters, a
  // character beyond the BMP and a ligature. The expected order is whatever QDir's Name sort gives
  // for the same folder, hidden entries included.
  for (const char* name : {"b.txt", "B.txt", "a", "_x", ".hidden", "10", "9", "\u00e9t\u00e9",
                           "\u65e5\u672c", "\U0001D11E", "\uFB01le", "Z"})
    makeFile(QString::fromUtf8(name), 1, when);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  QStringList expected =
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot,
                                 QDir::Name);
  // The 13 entries are the twelve files plus "sub", which the listing shows with a trailing slash.
  ASSERT_EQ(expected.size(), 13);
  expected.replace(expected.indexOf(QStringLiteral("sub")), QStringLiteral("sub/"));
  EXPECT_EQ(listedNames(hsm::directoryIndexPage(QStringLiteral("/f/"), root())), expected);
}

TEST_F(FolderIndex, CutsAndPadsNamesByCharacters) {
  // Characters, not UTF-16 units or bytes: a character beyond the BMP counts once.
  const QString clef = QString::fromUtf8("\U0001D11E");
  const struct {
    QString name;
    QString shown;
    int blanks;
  } cases[] = {
      {clef + QString::fromUtf8("\u00e9"), clef + QString::fromUtf8("\u00e9"), 18},
      {QString(19, QChar(0xe9)) + clef, QString(19, QChar(0xe9)) + clef, 0},
      {QString(20, QChar(0xe9)) + clef, QString(17, QChar(0xe9)) + QStringLiteral("..>"), 0},
      {QString(16, QChar(0x65e5)) + clef + QStringLiteral("<&>\""),
       QString(16, QChar(0x65e5)) + clef + QStringLiteral("..>"), 0},
      {QString(14, QLatin1Char('a')) + QStringLiteral("<&>\"b"),
       QString(14, QLatin1Char('a')) + QStringLiteral("&lt;&amp;&gt;&quot;b"), 1},
      {QString(14, QLatin1Char('a')) + QStringLiteral("<&>\"bcd"),
       QString(14, QLatin1Char('a')) + QStringLiteral("&lt;&amp;&gt;..>"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    QTemporaryDir one;
    ASSERT_TRUE(one.isValid());
    QFile file(one.filePath(c.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString page =
        hsm::directoryIndexPage(QStringLiteral("/f/"), framework::FolderItem(one.path()));
    // "2" is the first character of the modification date, which follows the 4 blanks.
    EXPECT_TRUE(page.contains(QStringLiteral("\">") + c.shown + QStringLiteral("</a>") +
                              blanks(c.blanks) + blanks(4) + QStringLiteral("2")))
        << page.toStdString();
  }
}

TEST_F(FolderIndex, FollowsLinksAndFailsOnALinkThatLeadsNowhere) {
  makeFile(QStringLiteral("target.txt"), 3000, when);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
  const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
  ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(QStringLiteral("docs"))).constData(), &times),
            0);
  // The links are made after the times were set, yet their lines carry the target's date and the
  // target's size: 3000 bytes is 3000 / 1024 = 2 in whole kilobytes, shown as "2K". The link to
  // the folder gets the folder picture and a trailing "%2F".
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("docs")), dir.filePath(QStringLiteral("to-docs"))));
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target.txt")),
                          dir.filePath(QStringLiteral("to-target"))));
  // The FIFO is given the same time, so its line can be matched in full; it is listed with "0B".
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
  ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), &times),
            0);
  const QString date = QStringLiteral("2014-01-05 09:05:07");
  const QString page = hsm::directoryIndexPage(QStringLiteral("/f/"), root());
  // A link to a folder is listed as a folder, one to a file with the file's size; what is
  // neither has no size.
  EXPECT_TRUE(page.contains(entryStart(QStringLiteral("folder"), QStringLiteral("to-docs%2F")) +
                            QStringLiteral("to-docs</a>") + blanks(13) + blanks(4) + date +
                            QStringLiteral("   -   \n")));
  EXPECT_TRUE(page.contains(entryStart(QStringLiteral("to-target"), QStringLiteral("to-target")) +
                            QStringLiteral("to-target</a>") + blanks(11) + blanks(4) + date +
                            QStringLiteral("    2K\n")));
  EXPECT_TRUE(page.contains(entryStart(QStringLiteral("pipe"), QStringLiteral("pipe")) +
                            QStringLiteral("pipe</a>") + blanks(16) + blanks(4) + date +
                            QStringLiteral("    0B\n")));

  // The new link points at a name that does not exist, and the whole listing then throws instead
  // of skipping that entry.
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
  EXPECT_THROW(hsm::directoryIndexPage(QStringLiteral("/f/"), root()), std::runtime_error);
}

TEST_F(FolderIndex, WritesModificationTimesAsQDateTimeWritesThemInLocalTime) {
  // A zone with summer time, given by rule so that it needs no zone file; the test's own
  // zone comes back at its end.
  struct ZoneSetting {
    // Keeps the test's own TZ value, and whether TZ was set at all, so that the destructor can
    // restore it or unset it.
    QByteArray before = qgetenv("TZ");
    bool wasSet = qEnvironmentVariableIsSet("TZ");
    explicit ZoneSetting(const char* zone) {
      // tzset makes the C library read the new TZ, which the listing and QDateTime's local time
      // both rely on.
      qputenv("TZ", zone);
      ::tzset();
    }
    ~ZoneSetting() {
      if (wasSet)
        qputenv("TZ", before);
      else
        qunsetenv("TZ");
      ::tzset();
    }
  } zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The moments include some before 1970 and some on both sides of 2^31 seconds, among them pairs
  // one second apart. Each moment is checked against QDateTime's own conversion, so the test holds
  // whatever offset the rule applies.
  const qint64 moments[] = {
      1,          -1,         -86400LL * 400, 1616893199, 1616893200, 1635634799,
      1635634800, 1400000000, 2147483647,     2147483648, 4102444800,
  };
  for (const qint64 seconds : moments) {
    SCOPED_TRACE(seconds);
    QTemporaryDir one;
    ASSERT_TRUE(one.isValid());
    const QString path = one.filePath(QStringLiteral("f"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both the access and modification times are set in whole seconds, with zero nanoseconds.
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const QString expected = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_TRUE(hsm::directoryIndexPage(QStringLiteral("/f/"), framework::FolderItem(one.path()))
                    .contains(QStringLiteral("</a>") + blanks(19) + blanks(4) + expected +
                              QStringLiteral("    0B\n")))
        << expected.toStdString();
  }
  // The very start of 1970 is no modification date to the framework: the listing fails.
  QTemporaryDir epoch;
  ASSERT_TRUE(epoch.isValid());
  const QString path = epoch.filePath(QStringLiteral("f"));
  ASSERT_TRUE(testsupport::writeFileBytes(path, ""));
  // The nanoseconds make the time not exactly zero, yet it still falls within the first second of
  // 1970, and the listing throws.
  const struct timespec start[2] = {{0, 999999}, {0, 999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), start, 0), 0);
  EXPECT_THROW(hsm::directoryIndexPage(QStringLiteral("/f/"), framework::FolderItem(epoch.path())),
               std::runtime_error);
}

}  // namespace
