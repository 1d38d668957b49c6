/*
 * Checks that framework::fromUtf8KeepingMark turns UTF-8 bytes into a QString that keeps U+FEFF
 * wherever the three mark bytes stand, even first. A cut-short mark decodes as QString::fromUtf8
 * decodes it, and an invalid byte after a mark becomes U+FFFD.
 */
#include "platform/framework/Utf8Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, KeepsALeadingByteOrderMark) {
  const struct {
    const char* name;
    QByteArray utf8;
    QString text;
  } cases[] = {
      {"empty", "", QString()},
      {"ascii", "abc", QStringLiteral("abc")},
      {"mark alone", "\xEF\xBB\xBF", QString(QChar(0xFEFF))},
      {"mark first",
       "\xEF\xBB\xBF"
       "a",
       QString(QChar(0xFEFF)) + u'a'},
      {"mark inside", "a\xEF\xBB\xBF", u'a' + QString(QChar(0xFEFF))},
      {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF", QString(2, QChar(0xFEFF))},
      {"part of a mark",
       "\xEF\xBB"
       "a",
       QString::fromUtf8("\xEF\xBB"
                         "a")},
      {"mark then invalid", "\xEF\xBB\xBF\xFF", QString(QChar(0xFEFF)) + QChar(0xFFFD)},
      {"two-byte letter", "\xC3\xA9", QString(QChar(0xE9))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(framework::fromUtf8KeepingMark(c.utf8), c.text);
  }
}

}  // namespace
