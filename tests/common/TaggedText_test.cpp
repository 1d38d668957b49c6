#include "common/TaggedText.h"

#include <gtest/gtest.h>

namespace {

using namespace CommonModule;

TEST(TaggedText, GetTagValue) {
  struct Case {
    QString text;
    QString key;
    QString expected;
  } cases[] = {
      {"<A>1</A>\r", "a", "1"},
      {"<A>1</A>\r", "B", ""},
      {"<A></A>", "A", ""},
      {"<A>1</A><A>2</A>", "A", "1"},
      {"<NewsText>one\rtwo</NewsText>\r", "NewsText", "one\rtwo"},
      {"<B>x<A>y</B><A>2</A>", "A", "y</B><A>2"},
      {"<A>1</A>2</A>", "A", "1"},
      {"<A>x &lt; & y</A>", "A", "x &lt; & y"},
      {"<a>1", "A", ""},
      {"1</a>", "A", ""},
      {"</A>x<A>", "A", ""},
      {"</A>x<A>y", "A", ""},  // a closing tag only before the opening one
      {"<data>Grüße 😀 aus Köln</DATA>", "Data", "Grüße 😀 aus Köln"},
      {"", "A", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " / " + c.key.toStdString());
    EXPECT_EQ(getTagValue(c.text, c.key), c.expected);
  }
}

TEST(TaggedText, DictionaryToTags) {
  framework::CIDictionary<QVariant> empty;
  EXPECT_EQ(dictionaryToTags(empty), "");

  framework::CIDictionary<QVariant> one;
  one.setValue("KDSStatus", "ReadSuccess");
  EXPECT_EQ(dictionaryToTags(one), "<KDSStatus>ReadSuccess</KDSStatus>\r");

  framework::CIDictionary<QVariant> mixed;
  mixed.setValue("Key", 3);
  mixed.setValue("Big", qint64(12345678901));
  mixed.setValue("Raw", "a<b </c> & \r d");
  mixed.setValue("KEY", -7);  // same key in another case: replaces the value in place
  const QString tags = dictionaryToTags(mixed);
  EXPECT_EQ(tags, "<Key>-7</Key>\r<Big>12345678901</Big>\r<Raw>a<b </c> & \r d</Raw>\r");
  EXPECT_EQ(getTagValue(tags, "raw"), "a<b </c> & \r d");
}

TEST(TaggedText, Booleans) {
  EXPECT_EQ(booleanToText(true), "1");
  EXPECT_EQ(booleanToText(false), "0");
  for (const char* yes : {"1", "true", "TRUE", "True"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(textToBoolean(yes));
  }
  for (const char* no : {"0", "yes", " 1", "1 ", "", "true ", "2"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(textToBoolean(no));
  }
}

}  // namespace
