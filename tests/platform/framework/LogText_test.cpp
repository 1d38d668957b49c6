// Outside texts on their way into a log: escapes keep an event on one line, the cut keeps a
// single field from filling the disk.
#include "platform/framework/LogText.h"

#include <gtest/gtest.h>

namespace {

TEST(LogText, EscapesEveryCharacterThatCouldEndOrHideALine) {
  const struct {
    QString text;
    QString logged;
  } cases[] = {
      {QStringLiteral("plain /path?x=1 é€"), QStringLiteral("plain /path?x=1 é€")},
      {QStringLiteral("a\r\nb"), QStringLiteral("a\\r\\nb")},
      {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
      {QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("\\u0000x")},
      {QStringLiteral("\x1b[2J"), QStringLiteral("\\u001b[2J")},  // terminal control
      {QStringLiteral("\x1f\x20"), QStringLiteral("\\u001f ")},   // last C0, first printable
      {QStringLiteral("\x7f~"), QStringLiteral("\\u007f~")},
      {QString(QChar(0x85)) + QChar(0x9f) + QChar(0xa0),
       QStringLiteral("\\u0085\\u009f") + QChar(0xa0)},
      {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
      {QStringLiteral("already \\r escaped"), QStringLiteral("already \\r escaped")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged.toStdString());
    EXPECT_EQ(framework::logEscaped(c.text), c.logged);
    EXPECT_EQ(framework::logEscaped(c.logged), c.logged);  // a second pass changes nothing
  }
}

TEST(LogText, CutsClientTextsAfter256Characters) {
  const QString ellipsis(QChar(0x2026));
  const QString emoji = QString::fromUtf8("\U0001F600");  // two UTF-16 units
  const struct {
    QString text;
    QString logged;
  } cases[] = {
      {QString(), QString()},
      {QString(256, u'a'), QString(256, u'a')},
      {QString(257, u'a'), QString(256, u'a') + ellipsis},
      {QString(20000, u'a'), QString(256, u'a') + ellipsis},
      // A surrogate pair across the cut is kept whole outside it, never split.
      {QString(255, u'a') + emoji + QStringLiteral("b"), QString(255, u'a') + ellipsis},
      {QString(254, u'a') + emoji + QStringLiteral("b"), QString(254, u'a') + emoji + ellipsis},
      // Cut first, then escaped: the escapes of the kept part are all there.
      {QString(300, u'\n'), QString(256, u'\n').replace(u'\n', QStringLiteral("\\n")) + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(framework::logClientText(c.text), c.logged);
  }
}

}  // namespace
