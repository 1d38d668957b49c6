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
  d.remove("beta");
  EXPECT_EQ(d.key(0), "alpha");
}

}  // namespace
