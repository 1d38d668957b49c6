/*
 * Checks an item that stands for a path: a child is made from its parent's path, created as a
 * folder with given rights or written through a text stream, and the folder's entries are then
 * counted and reached by index, and each item is named from its cleaned path. A default item is
 * nil, and so are its children.
 */
#include "platform/framework/FolderItem.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

  // Items count from 1 and are not in the order they were made: "a", made second, is item 1. An
  // index past the count gives a nil item.
  EXPECT_EQ(sub.count(), 2);
  EXPECT_EQ(sub.item(1).name(), "a");
  EXPECT_EQ(sub.item(2).name(), "b file.txt");
  EXPECT_TRUE(sub.item(3).isNil());
  const QList<framework::FolderItem> children = sub.children();
  ASSERT_EQ(children.size(), 2);
  EXPECT_EQ(children.at(0), sub.item(1));
  EXPECT_EQ(children.at(1), sub.item(2));
  // "hé" is "h" plus two UTF-8 bytes for "é", so 3.
  EXPECT_EQ(sub.item(2).length(), 3);  // bytes, not characters
  // The space in the name is escaped as %20 in the URL path.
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

}  // namespace
