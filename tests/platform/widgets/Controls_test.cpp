// The controls' own behaviour: timer modes, typed-character limits, KeyDown, character filters,
// password fields, line ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <functional>

#include "platform/framework/widgets/TCPSocket.h"
#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Timer.h"
#include "support/TestEnvironment.h"
#include "support/TextEntry.h"

namespace {

void type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

TEST(Timer, SingleFiresOnceAndSwitchesOffMultipleRepeats) {
  framework::Timer timer;
  int fired = 0;
  QObject::connect(&timer, &framework::Timer::action, [&] { ++fired; });
  timer.setPeriod(5);
  timer.setMode(framework::Timer::kModeSingle);
  ASSERT_TRUE(testsupport::waitUntil([&] { return fired == 1; }));
  EXPECT_EQ(timer.mode(), framework::Timer::kModeOff);
  timer.setMode(framework::Timer::kModeMultiple);
  ASSERT_TRUE(testsupport::waitUntil([&] { return fired >= 4; }));
  EXPECT_EQ(timer.mode(), framework::Timer::kModeMultiple);
  timer.setMode(framework::Timer::kModeOff);
}

TEST(TextControls, TypingStopsAtTheLimitButTheProgramMaySetMore) {
  framework::TextField field;
  field.setLimitText(5);
  type(&field, QStringLiteral("1234567"));
  EXPECT_EQ(field.Text(), "12345");
  field.setText(QStringLiteral("1234567"));
  EXPECT_EQ(field.Text(), "1234567");

  framework::TextArea area;
  area.setLimitText(4);
  area.setText(QString());
  type(&area, QStringLiteral("abcdef"));
  EXPECT_EQ(area.Text(), "abcd");
  // Characters, not UTF-16 units: a character outside the BMP counts once.
  area.setText(QString());
  const QString smile = QString::fromUcs4(U"\U0001F600");
  area.insertPlainText(smile + smile + smile + smile + smile);
  EXPECT_EQ(area.Text(), smile + smile + smile + smile);
}

TEST(TextControls, KeyDownSeesTheKeyFirstAndMayConsumeIt) {
  framework::TextField field;
  std::vector<QString> seen;
  field.setKeyDownHandler([&](const QString& key) {
    seen.push_back(key);
    return key == QLatin1String("x");
  });
  type(&field, QStringLiteral("axb"));
  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(&field, &backspace);
  EXPECT_EQ(field.Text(), "a");
  EXPECT_EQ(seen, (std::vector<QString>{"a", "x", "b", QString(QChar(8))}));
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Only what an edit brings is filtered: text the program set stays as it is, also around an
// edit, and the limit counts what the filter kept.
TEST(TextControls, TheFilterSeesOnlyWhatAnEditBrings) {
  const struct {
    const char* name;
    const char* set;  // by the program
    int cursor;
    const char* pasted;
    const char* expected;
  } cases[] = {
      {"into an empty field", "", 0, "1a2<3", "123"},
      {"in the middle, beside set text the filter would refuse", "4<x>", 2, "5<6", "4<5x>"},
      {"only refused characters", "12", 1, "<>", "12"},
      {"the same characters as the text around it", "1a", 1, "a1a", "11a"},
      {"ending as the text before it ends", "1a", 2, "1a", "1a1"},
      {"past the limit of five", "12", 2, "a3b4c5d6", "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::TextField field;
    field.setLimitText(5);
    field.setCharacterFilter(&isDigit);
    field.setText(QString::fromLatin1(c.set));
    EXPECT_EQ(field.Text(), c.set);
    field.setCursorPosition(c.cursor);
    testsupport::pasteWithShortcut(&field, QString::fromLatin1(c.pasted));
    EXPECT_EQ(field.Text(), c.expected);

    framework::TextArea area;
    area.setLimitText(5);
    area.setCharacterFilter(&isDigit);
    area.setText(QString::fromLatin1(c.set));
    QTextCursor cursor = area.textCursor();
    cursor.setPosition(c.cursor);
    area.setTextCursor(cursor);
    testsupport::pasteWithShortcut(&area, QString::fromLatin1(c.pasted));
    EXPECT_EQ(area.Text(), c.expected);
  }
}

// A password field keeps what was typed out of the line edit, which holds one placeholder per
// UTF-16 unit whatever the edit: Text() is what a plain field would hold after the same edits.
TEST(TextControls, APasswordFieldHoldsTheTypedTextApartFromTheLineEdit) {
  const QString smile = QString::fromUcs4(U"\U0001F600");
  const struct {
    const char* name;
    std::function<void(QLineEdit*)> edit;
  } steps[] = {
      {"typed", [](QLineEdit* f) { testsupport::typeText(f, QStringLiteral("abc")); }},
      {"typed in the middle",
       [](QLineEdit* f) {
         QTest::keyClick(f, Qt::Key_Left);
         testsupport::typeText(f, QStringLiteral("XY"));
       }},
      {"backspace", [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Backspace); }},
      {"delete at the start",
       [](QLineEdit* f) {
         QTest::keyClick(f, Qt::Key_Home);
         QTest::keyClick(f, Qt::Key_Delete);
       }},
      {"a selection typed over",
       [](QLineEdit* f) {
         f->setSelection(1, 2);
         testsupport::typeText(f, QStringLiteral("q"));
       }},
      {"pasted", [](QLineEdit* f) { testsupport::pasteWithShortcut(f, QStringLiteral("p<q")); }},
      {"dropped", [](QLineEdit* f) { testsupport::drop(f, QStringLiteral("dd")); }},
      {"from an input method",
       [&](QLineEdit* f) {
         testsupport::commitFromInputMethod(f, QStringLiteral("\u00fc") + smile);
       }},
      {"a selection deleted",
       [](QLineEdit* f) {
         f->setSelection(0, 3);
         QTest::keyClick(f, Qt::Key_Delete);
       }},
      {"past the limit",
       [](QLineEdit* f) { testsupport::typeText(f, QStringLiteral("0123456789")); }},
      {"emptied by Undo", [](QLineEdit* f) { f->undo(); }},
      {"typed again", [](QLineEdit* f) { testsupport::typeText(f, QStringLiteral("again")); }},
  };
  framework::TextField password;
  password.setPassword(true);
  password.setLimitText(12);
  framework::TextField plain;
  plain.setEchoMode(QLineEdit::Password);
  plain.setLimitText(12);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit(&password);
    step.edit(&plain);
    EXPECT_EQ(password.Text(), plain.Text());
    EXPECT_EQ(password.cursorPosition(), plain.cursorPosition());
    EXPECT_EQ(password.QLineEdit::text(), QString(plain.Text().size(), QChar(0)));
  }

  // Emptying overwrites what was typed in place, so a copy still held reads zeros.
  const QString held = password.Text();
  ASSERT_FALSE(held.isEmpty());
  password.setText(QString());
  EXPECT_TRUE(password.Text().isEmpty());
  EXPECT_EQ(held, QString(held.size(), QChar(0)));
  // Copy and cut give nothing away.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  testsupport::typeText(&password, QStringLiteral("secret"));
  password.selectAll();
  password.copy();
  password.cut();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_TRUE(password.Text().isEmpty());
}

// Turning the password off shows the text in the line edit, from storage of its own, and
// overwrites the field's own copy where it lies, as emptying the field does.
TEST(TextControls, TurningThePasswordOffOverwritesTheTypedTextWhereItLay) {
  framework::TextField field;
  field.setPassword(true);
  testsupport::typeText(&field, QStringLiteral("secret"));
  const QString held = field.Text();
  field.setPassword(false);
  EXPECT_EQ(held, QString(6, QChar(0)));
  EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
  EXPECT_EQ(field.Text(), "secret");
  EXPECT_EQ(field.QLineEdit::text(), "secret");
}

TEST(TextControls, TextAreaTakesAnyLineEndAndReportsLines) {
  framework::TextArea area;
  area.setText(QStringLiteral("a\rb\r\nc\nd"));
  EXPECT_EQ(area.Text(), "a\nb\nc\nd");
  EXPECT_EQ(area.LineNumAtCharPos(static_cast<int>(area.Text().size())), 3);
}

TEST(TextControls, AppendedTextIsTheProgramsAndLeavesTheEditAlone) {
  framework::TextArea area;
  area.setLimitText(3);
  area.setCharacterFilter([](QChar c) { return c.isLetter(); });
  type(&area, QStringLiteral("ab1"));
  QTextCursor selection = area.textCursor();
  selection.setPosition(0);
  selection.setPosition(1, QTextCursor::KeepAnchor);
  area.setTextCursor(selection);

  // As setText: any line end becomes a line feed, and neither the filter nor the limit applies.
  area.appendText(QStringLiteral("\r\n2 c\rd\r"));
  EXPECT_EQ(area.Text(), "ab\n2 c\nd\n");
  EXPECT_EQ(area.textCursor().selectedText(), "a");
  area.undo();
  EXPECT_TRUE(area.Text().endsWith(QLatin1String("\n2 c\nd\n"))) << area.Text().toStdString();
}

TEST(TCPSocket, UnconnectedLocalAddressIsAnIPv4Address) {
  framework::TCPSocket socket;
  const QString address = socket.LocalAddress();
  EXPECT_EQ(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol)
      << address.toStdString();
}

}  // namespace
