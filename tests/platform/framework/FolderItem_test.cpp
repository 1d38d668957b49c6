#include "platform/framework/FolderItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/framework/CIDictionary.h"
#include "platform/framework/TextStream.h"

namespace {

TEST(FolderItem, ChildrenListingAndPermissions) {
  QTemporaryDir dir;
  framework::FolderItem root(dir.path());
  framework::FolderItem sub = root.child("sub");
  EXPECT_FALSE(sub.exists());
  ASSERT_TRUE(sub.createAsFolder(0700));
  EXPECT_EQ(sub.permissions(), 0700);
  EXPECT_TRUE(sub.urlPath().endsWith("/sub/"));

  auto out = framework::TextOutputStream::create(sub.child("b file.txt"));
  ASSERT_TRUE(out);
  out->write(QString::fromUtf8("h\xc3\xa9"));
  out->close();
  ASSERT_TRUE(sub.child("a").createAsFolder());

  EXPECT_EQ(sub.count(), 2);
  EXPECT_EQ(sub.item(1).name(), "a");
  EXPECT_EQ(sub.item(2).name(), "b file.txt");
  EXPECT_TRUE(sub.item(3).isNil());
  const QList<framework::FolderItem> children = sub.children();
  ASSERT_EQ(children.size(), 2);
  EXPECT_EQ(children.at(0), sub.item(1));
  EXPECT_EQ(children.at(1), sub.item(2));
  EXPECT_EQ(sub.item(2).length(), 3);  // bytes, not characters
  EXPECT_TRUE(sub.item(2).urlPath().endsWith("/sub/b%20file.txt"));
  EXPECT_TRUE(framework::FolderItem().child("x").isNil());
}

TEST(FolderItem, NameIsTheLastPartOfTheCleanPath) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"", ""},   // a nil item
      {"/", ""},  // the root
      {"//", ""},       {"/a", "a"},
      {"/a/", "a"},     {"/a//b.txt", "b.txt"},
      {"/a/./b/", "b"}, {"/a/b/../c", "c"},
      {"/a/.", "a"},    {"a", "a"},
      {"a/b", "b"},     {".", "."},
      {"..", ".."},     {"a/..", "."},
      {"/..", ".."},    {"/d\xC3\xA9j\xC3\xA0/\xC3\xBC", "\xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(framework::FolderItem(QString::fromUtf8(c.path)).name(), QString::fromUtf8(c.name));
  }
}

TEST(CIDictionary, KeysIgnoreCaseAndKeepInsertionOrder) {
  framework::CIDictionary<QString> d;
  d.setValue("Beta", "1");
  d.setValue("alpha", "2");
  d.setValue("BETA", "3");
  ASSERT_EQ(d.count(), 2);
  EXPECT_EQ(d.key(0), "Beta");
  EXPECT_EQ(d.valueAt(0), "3");
  EXPECT_EQ(d.value("ALPHA"), "2");
  EXPECT_FALSE(d.lookup("gamma").has_value());
  EXPECT_EQ(d.indexOf("ALPHA"), 1);
  EXPECT_EQ(d.indexOf("gamma"), -1);
  d.remove("beta");
  EXPECT_EQ(d.key(0), "alpha");
}

TEST(CIDictionary, FindsKeysByFoldedCaseWhateverItsSize) {
  const struct {
    const char16_t* stored;
    const char16_t* asked;
    bool found;
  } cases[] = {
      {u"Content-Length", u"content-length", true},
      {u"Content-Length", u"CONTENT-LENGTH", true},
      {u"Content-Length", u"Content-Lengt", false},
      {u"Content-Length", u"Content-Lengthx", false},
      {u"Content-Length", u"Content_Length", false},
      // The letters' neighbours are no letters.
      {u"A", u"a", true},
      {u"Z", u"z", true},
      {u"@", u"`", false},
      {u"[", u"{", false},
      // Beyond ASCII: folded letters, and a sign that folds to an ASCII letter.
      {u"Zo\u00CB", u"zo\u00EB", true},
      {u"Zo\u00CB", u"zoe", false},
      {u"\u212Aey", u"key", true},
      {u"ke\u212A", u"kek", true},
      {u"\u212Aey", u"keys", false},
  };
  // Small dictionaries compare keys one by one, large ones go through an index: both agree.
  for (const int fillers : {2, 40}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(qPrintable(QString::fromUtf16(c.stored) + QStringLiteral(" / ") +
                              QString::fromUtf16(c.asked) + QStringLiteral(" among ") +
                              QString::number(fillers)));
      framework::CIDictionary<QString> d;
      for (int i = 0; i < fillers; ++i) d.setValue(QStringLiteral("filler %1").arg(i), "f");
      d.setValue(QString::fromUtf16(c.stored), "v");
      EXPECT_EQ(d.hasKey(QString::fromUtf16(c.asked)), c.found);
      d.setValue(QString::fromUtf16(c.asked), "w");
      EXPECT_EQ(d.count(), fillers + (c.found ? 1 : 2));
      EXPECT_EQ(d.key(fillers), QString::fromUtf16(c.stored));  // the first spelling stays
      EXPECT_EQ(d.valueAt(fillers), c.found ? "w" : "v");
    }
  }
}

TEST(CIDictionary, KeepsFindingKeysAsItGrowsAndShrinksAcrossItsIndex) {
  framework::CIDictionary<int> d;
  constexpr int kKeys = 40;
  for (int i = 0; i < kKeys; ++i) {
    d.setValue(QStringLiteral("Key%1").arg(i), i);
    for (int j = 0; j <= i; ++j) ASSERT_EQ(d.value(QStringLiteral("KEY%1").arg(j), -1), j);
  }
  for (int i = 0; i < kKeys; i += 2) d.remove(QStringLiteral("key%1").arg(i));
  ASSERT_EQ(d.count(), kKeys / 2);
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.hasKey(QStringLiteral("kEY%1").arg(i)), i % 2 == 1);
  }
  for (int i = 1; i < kKeys; i += 4) d.remove(QStringLiteral("key%1").arg(i));
  ASSERT_EQ(d.count(), kKeys / 4);
  for (qsizetype i = 0; i < d.count(); ++i) {
    EXPECT_EQ(d.key(i), QStringLiteral("Key%1").arg(3 + 4 * i));
    EXPECT_EQ(d.value(d.key(i).toUpper()), 3 + 4 * i);
  }
  d.setValue("KEY3", 99);
  EXPECT_EQ(d.valueAt(0), 99);
  EXPECT_EQ(d.key(0), "Key3");
}

}  // namespace
