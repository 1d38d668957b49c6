// What a request's remainder names below a served folder, and how often the file system is
// asked on the way (through a stand-in for stat that counts the look-ups).
#include "http/FolderLookup.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "support/FileBytes.h"

namespace {

using framework::FolderItem;
using HTTPServerModule::FolderLookup;
using HTTPServerModule::ItemFacts;

QString repeated(const QString& unit, qsizetype times) {
  QString text;
  text.reserve(unit.size() * times);
  for (qsizetype i = 0; i < times; ++i) text += unit;
  return text;
}

// www/ with a file, sub/a.txt, sub/deeper/b.txt, a link to sub and one to the folder above;
// secret.txt beside www/.
class FolderLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temporary_.isValid());
    top_ = temporary_.path();
    root_ = top_ + QStringLiteral("/www");
    ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/sub/deeper")));
    for (const char* file : {"/www/file.txt", "/www/sub/a.txt", "/www/sub/deeper/b.txt",
                             "/secret.txt"})
      ASSERT_TRUE(testsupport::writeFileBytes(top_ + QLatin1String(file), "x"));
    ASSERT_TRUE(QFile::link(root_ + QStringLiteral("/sub"), root_ + QStringLiteral("/link-in")));
    ASSERT_TRUE(QFile::link(top_, root_ + QStringLiteral("/link-out")));
  }

  // The path below www/ of what remainder names, "(nil)" when it names nothing.
  QString found(const QString& remainder) const {
    const auto [item, facts] = FolderLookup(FolderItem(root_)).itemBelow(remainder);
    if (item.isNil()) return QStringLiteral("(nil)");
    EXPECT_TRUE(facts.exists);
    return item.nativePath().mid(root_.size() + 1) +
           (facts.isFolder ? QStringLiteral(" (folder)") : QString());
  }

  // How many times the file system is asked while remainder is looked up, and the longest
  // path it is handed.
  struct Asked {
    int lookUps = 0;
    size_t longestPath = 0;
  };
  Asked asked(const QString& remainder) const {
    Asked asked;
    const FolderLookup lookup(FolderItem(root_), [&asked](const char* path, bool followLinks) {
      ++asked.lookUps;
      asked.longestPath = std::max(asked.longestPath, std::strlen(path));
      return HTTPServerModule::statPath(path, followLinks);
    });
    lookup.itemBelow(remainder);
    return asked;
  }

  QTemporaryDir temporary_;
  QString top_;
  QString root_;
};

TEST_F(FolderLookupTest, FindsWhatThePathNamesInsideTheFolderOnly) {
  struct Case {
    const char* remainder;
    const char* expected;
  } cases[] = {
      {"file.txt", "file.txt"},
      {"sub/a.txt", "sub/a.txt"},
      {"sub", "sub (folder)"},
      {"sub/", "sub (folder)"},
      {"sub/deeper/b.txt", "sub/deeper/b.txt"},
      {"link-in/a.txt", "link-in/a.txt"},
      {"link-in/", "link-in (folder)"},
      {"link-in/deeper/b.txt", "link-in/deeper/b.txt"},
      {"file.txt/", "(nil)"},
      {"sub/a.txt/", "(nil)"},
      {"sub/a.txt/b", "(nil)"},
      {"missing", "(nil)"},
      {"missing/a.txt", "(nil)"},
      {"sub/missing/a.txt", "(nil)"},
      {"link-out", "(nil)"},
      {"link-out/secret.txt", "(nil)"},
      // Where a link leads decides, not the way there.
      {"link-out/www/file.txt", "link-out/www/file.txt"},
      {"link-in/../file.txt", "(nil)"},
      {"/", "(nil)"},
      {"/file.txt", "(nil)"},
      {"sub//a.txt", "(nil)"},
      {"./file.txt", "(nil)"},
      {"sub/./a.txt", "(nil)"},
      {"sub/../file.txt", "(nil)"},
      {"sub/..", "(nil)"},
      {"sub//", "(nil)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder);
    EXPECT_EQ(found(QString::fromUtf8(c.remainder)), QString::fromUtf8(c.expected));
  }
  EXPECT_EQ(found(QStringLiteral("sub/a") + QChar(0) + QStringLiteral(".txt")), "(nil)");
}

TEST_F(FolderLookupTest, NamesAndPathsUpToTheSystemsLimitsAreFound) {
  // A name of NAME_MAX bytes exists; one byte more cannot.
  const QString longest(NAME_MAX, QLatin1Char('n'));
  ASSERT_TRUE(testsupport::writeFileBytes(root_ + QLatin1Char('/') + longest, "x"));
  EXPECT_EQ(found(longest), longest);
  EXPECT_EQ(found(longest + QLatin1Char('n')), "(nil)");
  // Two bytes a character: the limit counts bytes.
  const QString accented(NAME_MAX / 2, QChar(0xe9));
  ASSERT_TRUE(testsupport::writeFileBytes(root_ + QLatin1Char('/') + accented, "x"));
  EXPECT_EQ(found(accented), accented);
  EXPECT_EQ(found(accented + QChar(0xe9)), "(nil)");

  // A file whose whole path is PATH_MAX - 1 bytes long (PATH_MAX with its closing NUL) is
  // found; one a byte longer cannot be named.
  const QString folderName(200, QLatin1Char('d'));
  QString folders;
  while (root_.size() + 1 + folders.size() + 201 + 100 <= PATH_MAX - 1)
    folders += folderName + QLatin1Char('/');
  ASSERT_TRUE(QDir().mkpath(root_ + QLatin1Char('/') + folders));
  const QString fileName(PATH_MAX - 1 - (root_.size() + 1 + folders.size()), QLatin1Char('f'));
  ASSERT_LE(fileName.size(), NAME_MAX);
  const QString deepest = folders + fileName;
  ASSERT_EQ(QFile::encodeName(root_ + QLatin1Char('/') + deepest).size(), PATH_MAX - 1);
  ASSERT_TRUE(testsupport::writeFileBytes(root_ + QLatin1Char('/') + deepest, "x"));
  EXPECT_EQ(found(deepest), deepest);
  EXPECT_EQ(found(deepest + QLatin1Char('f')), "(nil)");
}

TEST_F(FolderLookupTest, AsksForEachNameOnceAndStopsAtTheFirstThatIsNotThere) {
  const QString deepTail = repeated(QStringLiteral("a/"), 1000) + QLatin1Char('x');
  // The remainder that makes the whole path length bytes long, of short names.
  const auto wholePathOf = [this](qsizetype length) {
    const qsizetype namesLength = length - (QFile::encodeName(root_).size() + 1);
    QString names = repeated(QStringLiteral("a/"), (namesLength - 1) / 2);
    return names + QString(namesLength - names.size(), QLatin1Char('x'));
  };
  struct Case {
    QString remainder;
    int lookUps;
  } cases[] = {
      // Paths the file system cannot name: no look-up at all, however long.
      {repeated(QStringLiteral("a/"), 30000), 0},
      {repeated(QStringLiteral("a/"), 3000), 0},
      // 4,096 bytes with the closing NUL is the most a path may take: one byte more and
      // nothing is looked up.
      {wholePathOf(PATH_MAX - 1), 1},
      {wholePathOf(PATH_MAX), 0},
      {QString(NAME_MAX + 1, QLatin1Char('n')) + QStringLiteral("/a.txt"), 0},
      {QStringLiteral("sub/") + QString(NAME_MAX + 1, QLatin1Char('n')), 0},
      {QStringLiteral("sub/../") + deepTail, 0},
      // The walk ends at the first name missing, or at a file with names after it.
      {QStringLiteral("missing/") + deepTail, 1},
      {QStringLiteral("sub/missing/") + deepTail, 2},
      {QStringLiteral("file.txt/") + deepTail, 1},
      {QStringLiteral("link-in/missing/") + deepTail, 2},
      // Each folder on the way once, then the item itself.
      {QStringLiteral("file.txt"), 1},
      {QStringLiteral("sub/deeper/b.txt"), 3},
      {QStringLiteral("missing"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remainder.left(40).toStdString());
    const Asked a = asked(c.remainder);
    EXPECT_EQ(a.lookUps, c.lookUps);
    EXPECT_LT(a.longestPath, size_t(PATH_MAX));
  }
}

}  // namespace
