/*
 * The activity monitor window. It builds a fixed-width frame with a text area and four buttons,
 * and it points the common services' monitor writer at itself. While the window is shown, each
 * written line is appended to the text area, and the view scrolls so the newest line sits near the
 * bottom. Its Open handler starts the text with a start-time line. Done only hides the window, so
 * the text stays until Clear empties it. The Admin menu handlers show this monitor, the settings
 * window or the user list, or open the logs folder.
 */
#include "windows/MonitorDialog.h"

#include <QDateTime>

#include "app/MenuBarMain.h"
#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/framework/widgets/Fonts.h"
#include "windows/MainWindow.h"
#include "windows/UserListDialog.h"

namespace {

// WriteMessage keeps the last line this many lines below the top of the view.
constexpr int kLinesAboveLast = 14;

}  // namespace

MonitorDialog* MonitorDialog::instance() {
  return framework::WindowInstance<MonitorDialog>::instance();
}

void MonitorDialog::installLineWriter() {
  // The lambda captures nothing and looks the monitor up at each call, so it never holds a window
  // pointer that could outlive the window.
  CommonModule::neighbours::writeMessage = [](bool append, const QString& text) {
    // A quit closes the windows it finds as it begins, then the shut-down runs: a line that
    // comes meanwhile (a client served while a box of the quit is up) goes to a monitor still
    // open and never makes one, which would outlive the quit.
    MonitorDialog* monitor = framework::quitPhase() == framework::QuitPhase::Running
                                 ? MonitorDialog::instance()
                                 : framework::WindowInstance<MonitorDialog>::liveWindow();
    // Either lookup may give no window; the line is then dropped here.
    if (monitor) monitor->WriteMessage(append, text);
  };
}

framework::TextArea* MonitorDialog::MsgField() const {
  return control<framework::TextArea>(QStringLiteral("MsgField"));
}
QPushButton* MonitorDialog::MonClosePushButton() const {
  return control<QPushButton>(QStringLiteral("MonClosePushButton"));
}
QPushButton* MonitorDialog::ClearMonButton() const {
  return control<QPushButton>(QStringLiteral("ClearMonButton"));
}
QPushButton* MonitorDialog::CopyToCBButton() const {
  return control<QPushButton>(QStringLiteral("CopyToCBButton"));
}
QPushButton* MonitorDialog::InsertBreakButton() const {
  return control<QPushButton>(QStringLiteral("InsertBreakButton"));
}

void MonitorDialog::Layout() {
  framework::WindowFrame frame;
  frame.title = QStringLiteral("KD Activity Monitor");
  // The width is fixed at 774 by the equal minimum and maximum, while the height may grow from 335
  // up to 32000: only vertical resizing is possible.
  frame.size = QSize(774, 335);
  frame.minimumSize = QSize(774, 335);
  frame.maximumSize = QSize(774, 32000);
  // With no close button, Done is the window's way to hide itself.
  frame.closeButton = false;
  frame.minimizeButton = false;
  frame.maximizeButton = false;
  applyFrame(frame);
}

void MonitorDialog::CreateControls() {
  using framework::kLockBottom;
  using framework::kLockLeft;
  using framework::kLockRight;
  using framework::kLockTop;

  // Locked to the left, top and bottom, the text area grows with the window's height, while the
  // buttons locked to the bottom move down with it.
  auto* msg = addControl<framework::TextArea>(QStringLiteral("MsgField"), {20, 20, 734, 258},
                                              kLockLeft | kLockTop | kLockBottom);
  msg->setFont(framework::designFont(QStringLiteral("Geneva"), 10));
  msg->setReadOnly(false);
  msg->setLimitText(0);
  msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  msg->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  auto button = [this](const char* name, const char* caption, QRect rect, unsigned locks,
                       int points) {
    auto* b = addControl<QPushButton>(QString::fromLatin1(name), rect, locks);
    b->setText(QString::fromLatin1(caption));
    b->setFont(framework::systemFont(points));
    // With auto-default off, a focused button does not take Return.
    b->setAutoDefault(false);
    return b;
  };
  auto* done =
      button("MonClosePushButton", "Done", {685, 294, 69, 25}, kLockRight | kLockBottom, 12);
  auto* clear = button("ClearMonButton", "Clear", {333, 294, 69, 25}, kLockLeft | kLockBottom, 12);
  auto* copy = button("CopyToCBButton", "Copy To Clipboard", {20, 294, 140, 25},
                      kLockLeft | kLockBottom, 12);
  auto* brk =
      button("InsertBreakButton", "Insert Break", {193, 294, 106, 25}, kLockLeft | kLockBottom, 0);

  connect(done, &QPushButton::clicked, this, [this, done] { MonClosePushButton_Action(done); });
  connect(clear, &QPushButton::clicked, this, [this, clear] { ClearMonButton_Action(clear); });
  connect(copy, &QPushButton::clicked, this, [this, copy] { CopyToCBButton_Action(copy); });
  connect(brk, &QPushButton::clicked, this, [this, brk] { InsertBreakButton_Action(brk); });

  setFocusOrder({msg, done, clear, copy, brk});
}

void MonitorDialog::WriteMessage(bool append, const QString& text) {
  // A live view: what is written while nobody watches is not kept (the server log is).
  if (!Visible()) return;
  // A call with append false changes nothing.
  if (!append) return;
  framework::TextArea* field = MsgField();
  field->appendText(text + CommonModule::platformEOL);
  const int lastLine = field->LineNumAtCharPos(field->document()->characterCount() - 1);
  field->setScrollPosition(lastLine - kLinesAboveLast);
  // repaint draws at once rather than scheduling a paint, so the line is visible before control
  // returns to the event loop.
  field->viewport()->repaint();
}

void MonitorDialog::MonClosePushButton_Action(QPushButton*) { Hide(); }

// Emptying the text also removes the start line that Open wrote.
void MonitorDialog::ClearMonButton_Action(QPushButton*) { MsgField()->setText(QString()); }

void MonitorDialog::CopyToCBButton_Action(QPushButton*) {
  framework::setClipboardText(MsgField()->Text());
}

void MonitorDialog::InsertBreakButton_Action(QPushButton*) {
  // Because WriteMessage adds a line end, the break is a blank line followed by a line of 48
  // dashes.
  WriteMessage(true, CommonModule::platformEOL + QString(48, QLatin1Char('-')));
}

void MonitorDialog::AddMenuHandlers() {
  addMenuHandler(QStringLiteral("AdminActivity"), [this] { return _AdminActivity_Action(); });
  addMenuHandler(QStringLiteral("AdminSettings"), [this] { return _AdminSettings_Action(); });
  addMenuHandler(QStringLiteral("AdminUserList"), [this] { return _AdminUserList_Action(); });
  addMenuHandler(QStringLiteral("AdminLogsFolder"), [this] { return _AdminLogsFolder_Action(); });
}

void MonitorDialog::Event_Close() {}

void MonitorDialog::Event_Open() {
  setMenuBar(MenuBarMain::instance());
  const QDateTime now = QDateTime::currentDateTime();
  // setText replaces whatever the area held, so the start line becomes its first line.
  MsgField()->setText(QStringLiteral("<zuv>KD Server started at: ") +
                      CommonModule::formatLogTimestamp(now) + CommonModule::platformEOL);
}

bool MonitorDialog::_AdminActivity_Action() {
  MonitorDialog::instance()->Show();
  return true;
}

bool MonitorDialog::_AdminSettings_Action() {
  MainWindow::instance()->Show();
  return true;
}

bool MonitorDialog::_AdminUserList_Action() {
  UserListDialog::instance()->Show();
  return true;
}

bool MonitorDialog::_AdminLogsFolder_Action() {
  framework::launch(CommonModule::logsFolder);
  return true;
}
