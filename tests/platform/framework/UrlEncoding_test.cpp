#include "platform/framework/UrlEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlEncoding, DecodesOnlyWholeEscapes) {
  const struct {
    const char* encoded;
    const char16_t* decoded;
  } cases[] = {
      {"", u""},
      {"plain+text", u"plain+text"},
      {"a%20b", u"a b"},
      {"%41%4a%4A", u"AJJ"},
      {"%41", u"A"},  // an escape that ends the text
      {"%4", u"%4"},
      {"100%", u"100%"},
      {"%zz", u"%zz"},
      {"%g1", u"%g1"},  // first digit not hex
      {"%1g", u"%1g"},  // second digit not hex
      {"50%off", u"50%off"},
      {"%%41", u"%A"},
      {"%2541", u"%41"},  // decoded once
      {"%C3%A9", u"\u00e9"},
      {"%c3%a9%C3", u"\u00e9\ufffd"},  // bytes that are no UTF-8 are replaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    const QString expected = QString::fromUtf16(c.decoded);
    const QString encoded = QString::fromLatin1(c.encoded);
    EXPECT_EQ(framework::decodeURLComponent(encoded), expected);
    // The same for a view into a longer text, which ends where the view does.
    const QString within = QStringLiteral("%4") + encoded + QStringLiteral("1");
    EXPECT_EQ(framework::decodeURLComponent(QStringView(within).sliced(2, encoded.size())),
              expected);
    EXPECT_EQ(QString::fromUtf8(framework::decodeURLComponentUtf8(c.encoded)), expected);
  }
}

}  // namespace
