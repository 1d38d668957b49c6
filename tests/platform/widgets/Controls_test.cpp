// The controls' own behaviour: timer modes, typed-character limits, KeyDown, line ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/framework/widgets/TCPSocket.h"
#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Timer.h"
#include "support/TestEnvironment.h"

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

TEST(TextControls, TextAreaTakesAnyLineEndAndReportsLines) {
  framework::TextArea area;
  area.setText(QStringLiteral("a\rb\r\nc\nd"));
  EXPECT_EQ(area.Text(), "a\nb\nc\nd");
  EXPECT_EQ(area.LineNumAtCharPos(static_cast<int>(area.Text().size())), 3);
}

TEST(TCPSocket, UnconnectedLocalAddressIsAnIPv4Address) {
  framework::TCPSocket socket;
  const QString address = socket.LocalAddress();
  EXPECT_EQ(QHostAddress(address).protocol(), QAbstractSocket::IPv4Protocol)
      << address.toStdString();
}

}  // namespace
