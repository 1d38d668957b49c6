// Media types by extension: the well-known rows, case folding, whole-key matching, the default,
// and the shape of the table itself.
#include "http/MimeTypes.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QStringList>

#include "http/MimeTable.h"

using HTTPServerModule::mimeTypeForExtension;

namespace {

// Table fields are string views that need not end in NUL, so the length is passed explicitly. The
// bytes are read as Latin-1.
QString str(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Each row lists its keys separated by blanks. Every key must give the row's type in lower case
// and in upper case, including the keys with hyphens or underscores.
TEST(MimeTypes, WellKnownRowsInAnyCase) {
  const struct {
    const char* keys;
    const char* type;
  } cases[] = {
      {"ez", "application/andrew-inset"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"doc dot", "application/msword"},
      {"bin so iso dmg pkg deploy mobipocket-ebook", "application/octet-stream"},
      {"pdf", "application/pdf"},
      {"cer", "application/pkix-cert"},
      {"rtf", "application/rtf"},
      {"m3u8", "application/vnd.apple.mpegurl"},
      {"eot", "application/vnd.ms-fontobject"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"otf", "application/x-font-otf"},
      {"ttf ttc", "application/x-font-ttf"},
      {"woff", "application/x-font-woff"},
      {"exe dll com bat msi", "application/x-msdownload"},
      {"tar", "application/x-tar"},
      {"der crt", "application/x-x509-ca-cert"},
      {"xhtml xht", "application/xhtml+xml"},
      {"xml xsl", "application/xml"},
      {"zip", "application/zip"},
      {"m4a m4p", "audio/mp4a-latm"},
      {"mpga mp3 m3a", "audio/mpeg"},
      {"oga ogg spx", "audio/ogg"},
      {"wav", "audio/x-wav"},
      {"gif", "image/gif"},
      {"jpeg jpg jpe", "image/jpeg"},
      {"pict pic pct", "image/pict"},
      {"png", "image/png"},
      {"svg svgz", "image/svg+xml"},
      {"tiff tif", "image/tiff"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"html htm", "text/html"},
      {"txt text conf def list log in", "text/plain"},
      {"mp4 mp4v mpg4 m4v", "video/mp4"},
      {"qt mov", "video/quicktime"},
      {"webm", "video/webm"},
      {"ice", "x-conference/x-cooltalk"},
      {"fe_launch", "application/vnd.denovo.fcselayout-link"},
      {"n-gage", "application/vnd.nokia.n-gage.symbian.install"},
      {"sfd-hdstx", "application/vnd.hydrostatix.sof-data"},
  };
  for (const auto& c : cases) {
    for (const QString& key : QString::fromLatin1(c.keys).split(u' ')) {
      SCOPED_TRACE(key.toStdString());
      EXPECT_EQ(mimeTypeForExtension(key), QLatin1String(c.type));
      // Upper case checks that lookup folds case before matching.
      EXPECT_EQ(mimeTypeForExtension(key.toUpper()), QLatin1String(c.type));
    }
  }
  // Mixed case must fold as well.
  EXPECT_EQ(mimeTypeForExtension(QStringLiteral("Html")), QStringLiteral("text/html"));
}

// Lookup neither trims blanks nor strips a leading dot, and it matches no prefix or longer word.
// It does not treat hyphen and underscore as alike. Anything that is not a whole key, including
// empty text and "gz", falls back to application/octet-stream.
TEST(MimeTypes, OnlyWholeKeysMatchElseDefault) {
  for (const char* text : {"", ".pdf", " pdf", "pdf ", "pd", "pdfx", "tar.gz", "gz", "md", "mkv",
                           "fe-launch", "n_gage", "*"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(mimeTypeForExtension(QString::fromLatin1(text)),
              QStringLiteral("application/octet-stream"));
  }
}

// Reads the raw table, then checks each key round-trips through the lookup.
TEST(MimeTable, ShapeAndCounts) {
  struct Count {
    int rows = 0;
    int keys = 0;
  };
  // Rows and keys counted per top-level type, the part before the slash.
  QMap<QString, Count> perTop;
  QSet<QString> seen;
  QStringList order;
  int keyCount = 0;
  const auto table = HTTPServerModule::detail::mimeTable();
  for (const auto& row : table) {
    const QString type = str(row.type);
    SCOPED_TRACE(type.toStdString());
    // A type must be lower case, with exactly one slash and no parameters or blanks.
    EXPECT_EQ(type, type.toLower());
    EXPECT_EQ(type.count(u'/'), 1);
    EXPECT_FALSE(type.contains(u';') || type.contains(u' '));
    const QString top = type.section(u'/', 0, 0);
    // A top-level type is recorded only when it differs from the previous row's. Because the
    // expected order has no repeats, the table must be grouped by top-level type in exactly that
    // sequence.
    if (order.isEmpty() || order.last() != top) order.append(top);
    const QStringList keys = str(row.keys).split(u' ');
    ++perTop[top].rows;
    perTop[top].keys += keys.size();
    for (const QString& key : keys) {
      SCOPED_TRACE(key.toStdString());
      EXPECT_FALSE(key.isEmpty());
      for (QChar ch : key) {
        // Keys hold only lower-case ASCII letters, digits, hyphen and underscore, so lookup can
        // fold case before matching.
        EXPECT_TRUE((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u'-' ||
                    ch == u'_');
      }
      // A key must be unique across the whole table, not just within its row.
      EXPECT_FALSE(seen.contains(key)) << "key in two rows";
      seen.insert(key);
      ++keyCount;
      // Every key must give its own row's type.
      EXPECT_EQ(mimeTypeForExtension(key), type);
    }
  }
  // These exact counts pin the table. Adding or removing a row or key means updating these, and
  // the per-type counts below. Because all 897 keys are distinct, the set holds the same number.
  EXPECT_EQ(table.size(), 694u);
  EXPECT_EQ(keyCount, 897);
  EXPECT_EQ(seen.size(), 897);
  EXPECT_EQ(order, QStringList({"application", "audio", "chemical", "image", "message", "model",
                                "text", "video", "x-conference"}));
  const struct {
    const char* top;
    int rows;
    int keys;
  } expected[] = {{"application", 536, 655}, {"audio", 27, 43}, {"chemical", 6, 6},
                  {"image", 44, 61},         {"message", 1, 2}, {"model", 9, 13},
                  {"text", 35, 62},          {"video", 35, 54}, {"x-conference", 1, 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.top);
    EXPECT_EQ(perTop.value(QString::fromLatin1(e.top)).rows, e.rows);
    EXPECT_EQ(perTop.value(QString::fromLatin1(e.top)).keys, e.keys);
  }
  // Only these four keys may contain hyphen or underscore. A new punctuated key fails the check
  // below until it is listed here.
  const QStringList punctuated = {"fe_launch", "mobipocket-ebook", "n-gage", "sfd-hdstx"};
  for (const QString& key : seen) {
    const bool punctuation = key.contains(u'-') || key.contains(u'_');
    EXPECT_EQ(punctuation, punctuated.contains(key)) << key.toStdString();
  }
}

}  // namespace
