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

// The byte reader gives what getTagValue gives for the same text, also where a search over the
// bytes alone would not: letters that fold to ASCII, malformed UTF-8, a value starting with a
// byte order mark.
TEST(TaggedText, TaggedBytesReadsAsGetTagValue) {
  struct Case {
    const char* name;
    QByteArray utf8;
    const char* key;
  } cases[] = {
      {"plain", "<KDCommand>KDPing</KDCommand>\r<KDIPAddress>1.2.3.4</KDIPAddress>\r", "KDCommand"},
      {"other case", "<kdcommand>KDPing</KDCOMMAND>", "KDCommand"},
      {"missing", "<A>1</A>", "KDCommand"},
      {"closing first", "</A>x<A>", "A"},
      {"empty value", "<A></A>", "A"},
      {"first element wins", "<A>1</A><A>2</A>", "A"},
      {"tag inside a value", "<B>x<A>y</B><A>2</A>", "A"},
      {"truncated tag at the end", "<A>1</A", "A"},
      {"non-ASCII value", "<Data>Grüße 😀 aus Köln</DATA>", "Data"},
      {"Kelvin sign for k", "<\xE2\x84\xAA>1</k>", "k"},
      {"long s for s", "<\xC5\xBF>1</S>", "s"},
      // A Latin-1 key is no UTF-8: its bytes alone would not find the tag.
      {"key beyond ASCII", "<\xC3\xA9>1</\xC3\x89>", "\xE9"},
      {"malformed UTF-8 in the value", "<A>x\xC0\xAFy\xE2\x84</A>", "A"},
      {"malformed UTF-8 before the tag", "\xff<A>ok</A>", "A"},
      {"byte order mark starts the value", "<A>\xEF\xBB\xBFv</A>", "A"},
      {"byte order mark starts the text", "\xEF\xBB\xBF<A>v</A>", "A"},
      // Past the first blocks of 32 bytes, which a long ASCII text is checked in.
      {"long ASCII text", "<A>" + QByteArray(100, 'x') + "</a>", "A"},
      {"Kelvin sign after a long ASCII run",
       "<A>" + QByteArray(70, 'x') + "</A>\r<\xE2\x84\xAA>1</k>", "k"},
      {"malformed UTF-8 after a long ASCII run", QByteArray(64, 'x') + "<A>v\xff</A>", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString expected = getTagValue(QString::fromUtf8(c.utf8), QString::fromLatin1(c.key));
    const TaggedBytes tagged(c.utf8);
    EXPECT_EQ(tagged.value(QLatin1StringView(c.key)), expected);
    EXPECT_EQ(tagged.valueUtf8(QLatin1StringView(c.key)), expected.toUtf8());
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
  EXPECT_EQ(dictionaryToTagsUtf8(mixed), tags.toUtf8());

  // Bytes that are UTF-8 go out as they are; other bytes as their text form.
  framework::CIDictionary<QVariant> bytes;
  bytes.setValue("Data", QByteArray("\xEF\xBB\xBFv\xC3\xA4"));
  bytes.setValue("Bad", QByteArray("x\xff"));
  EXPECT_EQ(dictionaryToTagsUtf8(bytes),
            QByteArray("<Data>\xEF\xBB\xBFv\xC3\xA4</Data>\r<Bad>x\xEF\xBF\xBD</Bad>\r"));
  // The appending form keeps what out holds.
  QByteArray out("kept");
  appendTagsUtf8(bytes, out);
  EXPECT_EQ(out, "kept" + dictionaryToTagsUtf8(bytes));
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
