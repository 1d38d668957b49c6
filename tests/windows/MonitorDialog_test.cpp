// The activity monitor: what its writes, buttons and start line leave in its text.
#include "windows/MonitorDialog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QScrollBar>
#include <QTextCursor>

#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Desktop.h"

namespace {

// 48 dashes. Insert Break writes them between a blank line and a newline.
const QString kBreak = QString(48, QLatin1Char('-'));

// The monitor is a singleton that lives across tests. SetUp clears its text and shows it, because
// writes made while it is hidden are dropped.
class MonitorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommonModule::platformEOL = QString(QChar(13));  // as the start-up sets it
    monitor = MonitorDialog::instance();
    monitor->ClearMonButton()->click();
    monitor->Show();
  }
  void TearDown() override { monitor->Hide(); }
  // The whole text of the message field; each accepted write ends with "\n".
  QString text() const { return monitor->MsgField()->Text(); }

  MonitorDialog* monitor = nullptr;
};

TEST_F(MonitorDialogTest, AskingToCloseOnlyHidesIt) {
  monitor->WriteMessage(QStringLiteral("kept"));
  // It has no close button, but a window manager may still ask: it lives on, hidden.
  EXPECT_FALSE(monitor->close());
  EXPECT_FALSE(monitor->isVisible());
  EXPECT_EQ(MonitorDialog::instance(), monitor);
  monitor->Show();
  EXPECT_EQ(text(), "kept\n");
}

TEST_F(MonitorDialogTest, StartLineIsWrittenWhenTheMonitorIsCreated) {
  delete monitor;  // the end of the run; the next use makes a new monitor
  const QDateTime before = QDateTime::currentDateTime();
  MonitorDialog* fresh = MonitorDialog::instance();
  const QString first = fresh->MsgField()->Text();
  const QString prefix = QStringLiteral("<zuv>KD Server started at: ");
  // Either the time taken before creation or the time now is accepted, so a clock tick between the
  // two does not fail the test.
  EXPECT_TRUE(first == prefix + CommonModule::formatLogTimestamp(before) + "\n" ||
              first ==
                  prefix + CommonModule::formatLogTimestamp(QDateTime::currentDateTime()) + "\n")
      << first.toStdString();
  // The fixture's pointer was left dangling by the delete. The new monitor takes its place so that
  // TearDown hides a live window.
  monitor = fresh;
  monitor->ClearMonButton()->click();
  monitor->Show();
}

TEST_F(MonitorDialogTest, WritesAddOneLineEachWhileVisible) {
  monitor->WriteMessage(true, QStringLiteral("one"));
  monitor->WriteMessage(QStringLiteral("two"));
  monitor->WriteMessage(false, QStringLiteral("never"));
  monitor->WriteMessage(QString());
  monitor->WriteMessage(QStringLiteral("a\rb"));
  // false drops "never", an empty string adds an empty line, and "a\rb" becomes two lines.
  EXPECT_EQ(text(), "one\ntwo\n\na\nb\n");
}

TEST_F(MonitorDialogTest, WritesWhileHiddenAreDroppedAndTheTextSurvivesHiding) {
  monitor->WriteMessage(QStringLiteral("seen"));
  monitor->MonClosePushButton()->click();
  EXPECT_FALSE(monitor->isVisible());
  monitor->WriteMessage(QStringLiteral("lost"));
  // The common write path is dropped while the monitor is hidden too.
  CommonModule::monitorWriteMessage(QStringLiteral("lost too"));
  monitor->Show();
  EXPECT_EQ(text(), "seen\n");
}

TEST_F(MonitorDialogTest, CommonServicesReachTheMonitorThroughTheInstalledWriter) {
  MonitorDialog::installLineWriter();
  CommonModule::monitorWriteMessage(QStringLiteral("<uvs> 9:05am x"));
  EXPECT_EQ(text(), "<uvs> 9:05am x\n");
}

// A quit closes every window, then runs the shut-down: a line that comes meanwhile makes no
// monitor again. In the next run the first line makes one, as ever.
TEST_F(MonitorDialogTest, ALineDuringAQuitMakesNoMonitor) {
  MonitorDialog::installLineWriter();
  bool madeAtTheShutDown = true;
  framework::setApplicationCloseHandler([&] {
    CommonModule::monitorWriteMessage(QStringLiteral("<psf> 9:05am not saved"));
    madeAtTheShutDown = framework::WindowInstance<MonitorDialog>::liveWindow() != nullptr;
  });
  EXPECT_TRUE(framework::quitApplication());
  // The handler is cleared so that later quits do not run a lambda whose captured locals are gone.
  framework::setApplicationCloseHandler(nullptr);
  EXPECT_FALSE(madeAtTheShutDown);
  EXPECT_EQ(framework::WindowInstance<MonitorDialog>::liveWindow(), nullptr);

  // After the reset, the first line creates a monitor again. That monitor is assigned to the
  // fixture so TearDown hides it.
  framework::resetQuitForTesting();
  CommonModule::monitorWriteMessage(QStringLiteral("next run"));
  monitor = framework::WindowInstance<MonitorDialog>::liveWindow();
  ASSERT_NE(monitor, nullptr);
}

TEST_F(MonitorDialogTest, ClearInsertBreakAndCopy) {
  monitor->InsertBreakButton()->click();
  EXPECT_EQ(text(), "\n" + kBreak + "\n");
  monitor->ClearMonButton()->click();
  monitor->WriteMessage(QStringLiteral("first"));
  EXPECT_EQ(text(), "first\n");

  monitor->CopyToCBButton()->click();
  EXPECT_EQ(framework::clipboardText(), "first\n");
  monitor->ClearMonButton()->click();
  framework::setClipboardText(QStringLiteral("stale"));
  monitor->CopyToCBButton()->click();
  // Copying an empty monitor replaces "stale" with an empty clipboard rather than leaving the old
  // text.
  EXPECT_EQ(framework::clipboardText(), QString());
}

TEST_F(MonitorDialogTest, ALineThatComesWhileTheAdministratorSelectsLeavesTheSelection) {
  monitor->WriteMessage(QStringLiteral("copy me"));
  framework::TextArea* field = monitor->MsgField();
  QTextCursor selection = field->textCursor();
  selection.setPosition(0);
  selection.setPosition(4, QTextCursor::KeepAnchor);
  field->setTextCursor(selection);
  monitor->WriteMessage(QStringLiteral("next"));
  EXPECT_EQ(text(), "copy me\nnext\n");
  // Positions 0 to 4 of "copy me" stay selected after "next" is appended.
  EXPECT_EQ(field->textCursor().selectedText(), "copy");
}

TEST_F(MonitorDialogTest, ManyWritesKeepTheLastLineInView) {
  for (int i = 0; i < 60; ++i) monitor->WriteMessage(QStringLiteral("line %1").arg(i));
  framework::TextArea* field = monitor->MsgField();
  const int lastLine = field->LineNumAtCharPos(static_cast<int>(text().size()));
  EXPECT_EQ(lastLine, 60);
  // 60 minus 14 is 46, capped by the scroll bar's maximum when that is smaller.
  const int expected = qMin(lastLine - 14, field->verticalScrollBar()->maximum());
  EXPECT_EQ(field->ScrollPosition(), expected);
  EXPECT_GT(field->ScrollPosition(), 0);
}

}  // namespace
