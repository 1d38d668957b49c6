// The main window's frame and its thirty controls, in layout order, with their design values.
#include <QPalette>

#include "platform/framework/widgets/Fonts.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"

namespace {

using framework::kLockBottom;
using framework::kLockLeft;
using framework::kLockLeftTop;
using framework::kLockTop;

// Left and bottom locks keep a control at its distance from the window's bottom edge, so it moves
// down when the window grows taller.
constexpr unsigned kLockLeftBottom = kLockLeft | kLockBottom;
// Locked to top and bottom, a control stretches with the window's height; only the news area uses
// this.
constexpr unsigned kLockLeftTopBottom = kLockLeft | kLockTop | kLockBottom;

// Labels use Arial at 14 points; everything else the system font at its default size.
constexpr int kLabelTextSize = 14;
// The news area's limit is passed to setLimitText; its key handler and character filter decide on
// the characters that reach it.
constexpr int kNewsLimit = 2000;
constexpr int kIPRangeLimit = 30;
// Five characters are enough for any port from 1 to 65535; the sync interval field gets the same
// limit.
constexpr int kNumberFieldLimit = 5;
// StatusOffTimer is created off, and once on it fires after five seconds.
constexpr int kStatusOffPeriodMs = 5000;
// SecondTimer fires every second once Event_Open switches it to multiple mode; it is created off.
constexpr int kSecondTimerPeriodMs = 1000;

// Only labels take this font; VersionLabel and the Start/Stop button are set to the system font
// instead.
QFont labelFont() { return framework::designFont(QStringLiteral("Arial"), kLabelTextSize); }

}  // namespace

// Width is fixed at 710 because minimum and maximum widths match, while the height may grow from
// 640 up to 32000.
void MainWindow::Layout() {
  framework::WindowFrame frame;
  frame.title = QStringLiteral("KD Server Settings");
  frame.size = QSize(710, 640);
  frame.minimumSize = QSize(710, 640);
  frame.maximumSize = QSize(710, 32000);
  applyFrame(frame);
}

// Rows 1 to 24 are built first, then rows 25 to 30, so each accessor finds its control by name
// once both halves exist.
void MainWindow::CreateControls() {
  _CreateControls0();
  _CreateControls1();
  // Tab order starts at the news area, not the top of the window, and skips the labels and the
  // hidden group box.
  setFocusOrder({NewsTextArea(), LockIPRangeCheckBox(), LockIPRangeTextField(), SaveButton(),
                 SyncPeriodTextField(), ServerSocketPortTextField(), StartStopPushButton()});
}

void MainWindow::_CreateControls0() {
  // Labels default to the left and top locks and are always centred vertically; a null parent puts
  // the label on the window itself.
  auto label = [this](const char* name, const QString& text, QRect rect, QWidget* parent,
                      Qt::Alignment align = Qt::AlignLeft, unsigned locks = kLockLeftTop) {
    auto* l = addControl<QLabel>(QString::fromLatin1(name), rect, locks, parent);
    l->setText(text);
    l->setFont(labelFont());
    l->setAlignment(align | Qt::AlignVCenter);
    l->setWordWrap(false);
    // With no text interaction, a label's text cannot be selected or copied.
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
  };
  // Text fields get the default locks and no parent; each takes a Latin-1 design text, a character
  // limit and a tooltip.
  auto field = [this](const char* name, const char* text, QRect rect, int limit, const char* help) {
    auto* f = addControl<framework::TextField>(QString::fromLatin1(name), rect);
    f->setText(QString::fromLatin1(text));
    f->setLimitText(limit);
    f->setToolTip(QString::fromLatin1(help));
    return f;
  };

  // 1-3: the group administrators' switches, left of the content area and hidden at Open.
  auto* groupAdmins =
      addControl<QGroupBox>(QStringLiteral("GroupAdminsCanGroupBox"), {-283, 365, 234, 96});
  groupAdmins->setTitle(QStringLiteral("Group administrators can:"));
  // The handler captures the group box pointer, because its name lookup would give the same
  // widget, and hides the box when the window opens.
  addOpenHandler([this, groupAdmins] { GroupAdminsCanGroupBox_Open(groupAdmins); });
  auto* addUsers = addControl<QCheckBox>(QStringLiteral("AddNewUsersCheckBox"),
                                         {-263, 397, 209, 20}, kLockLeftTop, groupAdmins);
  addUsers->setText(QStringLiteral("Add new users"));
  addUsers->setChecked(false);
  auto* certs = addControl<QCheckBox>(QStringLiteral("ManageCertsCheckBox"), {-263, 422, 209, 20},
                                      kLockLeftTop, groupAdmins);
  certs->setText(QStringLiteral("Manage user certificates"));
  certs->setChecked(false);

  // 4: never connected; its local address is this computer's address.
  addNonVisual<framework::TCPSocket>(QStringLiteral("LocalAddressTCPSocket"));

  // 5-11: the server's identity.
  auto* info = addControl<QGroupBox>(QStringLiteral("GroupBox2"), {25, 16, 370, 177});
  info->setTitle(QStringLiteral("Server Information"));
  // The title labels are right-aligned in a column that ends at x=158, and their values start at
  // x=174.
  label("IPAddressTitleLabel1", QStringLiteral("IP address:"), {38, 112, 120, 20}, info,
        Qt::AlignRight);
  label("LoginTitleLabel1", QStringLiteral("Server signature:"), {38, 90, 120, 20}, info,
        Qt::AlignRight);
  label("ComputerIDTitleLabel1", QStringLiteral("Server name:"), {38, 68, 120, 20}, info,
        Qt::AlignRight);
  // Event_Open replaces these three design texts with the socket's local address, the computer
  // name and the server signature.
  label("ServerSignatureLabel", QStringLiteral("EA876E5429"), {174, 90, 201, 20}, info);
  label("ServerNameLabel", QStringLiteral("KD-Server"), {174, 68, 201, 20}, info);
  label("ServerIPAddressLabel", QStringLiteral("192.168.1.345"), {174, 112, 201, 20}, info);

  // 12: the news and policy text; stretches with the window's height.
  auto* news = addControl<framework::TextArea>(QStringLiteral("NewsTextArea"), {25, 320, 661, 271},
                                               kLockLeftTopBottom);
  // At the default 640-pixel height the area ends at 591; a window 100 pixels taller makes the
  // area 371 pixels high.
  news->setText(mainwindowtexts::defaultNewsText());
  news->setLimitText(kNewsLimit);
  news->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  news->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  news->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  news->setToolTip(QString::fromLatin1(mainwindowtexts::kNewsTextAreaHelp));
  {
    // The selection is not shown while the area has no focus.
    QPalette palette = news->palette();
    // Inactive Highlight and HighlightedText take the inactive Base and Text colours, so selected
    // text looks unselected.
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    news->setPalette(palette);
  }
  news->setKeyDownHandler(
      [this, news](const QString& key) { return NewsTextArea_KeyDown(news, key); });
  // The filter is a static member function, so it depends only on the character and never on the
  // window's state.
  news->setCharacterFilter(&MainWindow::isNewsCharacter);

  // 13-14: the IP range filter.
  auto* lockRange =
      addControl<QCheckBox>(QStringLiteral("LockIPRangeCheckBox"), {25, 214, 243, 20});
  lockRange->setText(QStringLiteral("Enable IP address range filter"));
  // The range filter starts switched on with the design range in its field.
  lockRange->setChecked(true);
  auto* range = field("LockIPRangeTextField", "192.168.1.*", {281, 212, 114, 22}, kIPRangeLimit,
                      mainwindowtexts::kLockIPRangeTextFieldHelp);
  range->setKeyDownHandler(
      [this, range](const QString& key) { return LockIPRangeTextField_KeyDown(range, key); });
  range->setCharacterFilter(&MainWindow::isIPRangeCharacter);

  // The port title has no parent and sits on the window at y=239, the same row as the port field.
  label("PortTitleLabel", QStringLiteral("Server socket port:"), {28, 239, 239, 20}, nullptr);

  // 16-18: Save and its status line.
  auto* save =
      addControl<QPushButton>(QStringLiteral("SaveButton"), {315, 604, 80, 25}, kLockLeftBottom);
  save->setText(QStringLiteral("Save"));
  // Without auto-default, Save never becomes the default while it has focus; the window's default
  // stays StartStopPushButton.
  save->setAutoDefault(false);
  save->setToolTip(QString::fromLatin1(mainwindowtexts::kSaveButtonHelp));
  connect(save, &QPushButton::clicked, this, [this, save] { SaveButton_Action(save); });
  // The status line starts empty and, like Save, moves with the window's bottom edge.
  label("StatusLabel", QString(), {28, 603, 273, 20}, nullptr, Qt::AlignLeft, kLockLeftBottom);
  auto* statusOff = addNonVisual<framework::Timer>(QStringLiteral("StatusOffTimer"));
  statusOff->setPeriod(kStatusOffPeriodMs);
  statusOff->setMode(framework::Timer::kModeOff);
  connect(statusOff, &framework::Timer::action, this,
          [this](framework::Timer* timer) { StatusOffTimer_Action(timer); });

  // 19-23: sync interval and port.
  auto* sync = field("SyncPeriodTextField", "4", {281, 266, 65, 22}, kNumberFieldLimit,
                     mainwindowtexts::kSyncPeriodTextFieldHelp);
  sync->setKeyDownHandler(
      [this, sync](const QString& key) { return SyncPeriodTextField_KeyDown(sync, key); });
  sync->setCharacterFilter(&MainWindow::isNumberCharacter);
  label("SyncPeriodTitleLabel", QStringLiteral("User data sync interval:"), {28, 266, 243, 20},
        nullptr);
  label("SyncPeriodHoursLabel", QStringLiteral("hours"), {356, 266, 47, 20}, nullptr);
  label("ServerNameLabel11", QStringLiteral("Security news / policy (for users):"),
        {28, 293, 257, 20}, nullptr);
  auto* port = field("ServerSocketPortTextField", "11400", {281, 239, 65, 22}, kNumberFieldLimit,
                     mainwindowtexts::kServerSocketPortTextFieldHelp);
  port->setKeyDownHandler(
      [this, port](const QString& key) { return ServerSocketPortTextField_KeyDown(port, key); });
  port->setCharacterFilter(&MainWindow::isNumberCharacter);

  label("SyncPeriodTitleLabel1", QStringLiteral("Server:"), {446, 99, 59, 20}, nullptr);
}

void MainWindow::_CreateControls1() {
  // 25-26: Start/Stop on its green (stopped) background.
  auto* background =
      addControl<framework::Rectangle>(QStringLiteral("BackgroundRectangle"), {508, 80, 150, 60});
  // Fill, border and both bevel colours are the same stopped colour, so the one-pixel border
  // cannot be told apart from the fill.
  background->setFillColor(mainwindowtexts::kStoppedColor);
  background->setBorderWidth(1);
  background->setTopLeftColor(mainwindowtexts::kStoppedColor);
  background->setBottomRightColor(mainwindowtexts::kStoppedColor);
  // The button is a child of the rectangle and leaves a 10-pixel margin on each side: 508+150=658
  // and 518+130=648.
  auto* startStop = addControl<QPushButton>(QStringLiteral("StartStopPushButton"),
                                            {518, 90, 130, 40}, kLockLeftTop, background);
  startStop->setText(QStringLiteral("Start"));
  startStop->setToolTip(QString::fromLatin1(mainwindowtexts::kStartStopPushButtonHelp));
  // Start/Stop is the window's default button; Event_Open later sets its caption font to 18
  // points.
  setDefaultButton(startStop);
  connect(startStop, &QPushButton::clicked, this,
          [this, startStop] { StartStopPushButton_Action(startStop); });

  // 27-28: the listener's status.
  auto* running =
      addControl<QLabel>(QStringLiteral("ServerRunningStatusLabel"), {446, 166, 167, 20});
  running->setText(QStringLiteral("Server status: STOPPED"));
  running->setFont(labelFont());
  running->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* wheel = addControl<framework::ProgressWheel>(QStringLiteral("ServerStatusProgressWheel"),
                                                     {625, 165, 24, 24});
  // The progress wheel starts hidden with the Stopped display.
  wheel->setVisible(false);

  // 29: the one-second poll, switched on at Open.
  auto* second = addNonVisual<framework::Timer>(QStringLiteral("SecondTimer"));
  second->setPeriod(kSecondTimerPeriodMs);
  second->setMode(framework::Timer::kModeOff);
  connect(second, &framework::Timer::action, this,
          [this](framework::Timer* timer) { SecondTimer_Action(timer); });

  // 30: the version, in the system font.
  auto* version =
      addControl<QLabel>(QStringLiteral("VersionLabel"), {590, 606, 100, 20}, kLockLeftBottom);
  version->setText(QStringLiteral("v1.0.0"));
  version->setFont(framework::systemFont());
  // Right alignment ends the text at x=690, 20 pixels inside the 710-pixel window width.
  version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
