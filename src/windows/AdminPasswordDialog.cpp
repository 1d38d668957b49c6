#include "windows/AdminPasswordDialog.h"

#include <QEvent>

#include "app/App.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "platform/framework/widgets/Fonts.h"
#include "windows/MainWindow.h"
#include "windows/PasswordFields.h"

namespace {

constexpr int kTextSize = 12;
constexpr int kPasswordLimit = 20;
// After a refusal: the focus returns to the field, and later the status line empties.
constexpr int kFocusPeriodMs = 1000;
constexpr int kRemoveStatusPeriodMs = 4000;

}  // namespace

AdminPasswordDialog* AdminPasswordDialog::instance() {
  return framework::WindowInstance<AdminPasswordDialog>::instance();
}

#define KD_CONTROL(Type, Name) \
  Type* AdminPasswordDialog::Name() const { return control<Type>(QStringLiteral(#Name)); }
KD_CONTROL(framework::TextField, AdminPasswordTextbox)
KD_CONTROL(QLabel, MasterPasswordTitleText)
KD_CONTROL(QPushButton, EnterButton)
KD_CONTROL(QPushButton, QuitButton)
KD_CONTROL(QLabel, StatusText)
KD_CONTROL(framework::Timer, FocusTimer)
KD_CONTROL(framework::Timer, RemoveStatusMsgTimer)
#undef KD_CONTROL

void AdminPasswordDialog::Layout() {
  framework::WindowFrame frame;
  frame.title = QStringLiteral("KD Server Login");
  frame.size = QSize(272, 114);
  // Not resizable.
  frame.minimumSize = frame.size;
  frame.maximumSize = frame.size;
  frame.maximizeButton = false;
  applyFrame(frame);
}

void AdminPasswordDialog::CreateControls() { _CreateControls0(); }

void AdminPasswordDialog::_CreateControls0() {
  auto label = [this](const char* name, const char* text, QRect rect) {
    auto* l = addControl<QLabel>(QString::fromLatin1(name), rect);
    l->setText(QString::fromLatin1(text));
    l->setFont(framework::systemFont(kTextSize));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
  };
  auto button = [this](const char* name, const char* caption, QRect rect) {
    auto* b = addControl<QPushButton>(QString::fromLatin1(name), rect);
    b->setText(QString::fromLatin1(caption));
    b->setFont(framework::systemFont(kTextSize));
    b->setAutoDefault(false);
    return b;
  };

  auto* field =
      addControl<framework::TextField>(QStringLiteral("AdminPasswordTextbox"), {20, 26, 142, 22});
  field->setFont(framework::systemFont(kTextSize));
  passwordfields::makeMasked(field, kPasswordLimit);
  field->setKeyDownHandler(
      [this, field](const QString& key) { return AdminPasswordTextbox_KeyDown(field, key); });
  auto* title = label("MasterPasswordTitleText", "Admin Password:", {20, 4, 113, 20});
  auto* enter = button("EnterButton", "Enter", {194, 79, 69, 25});
  auto* quit = button("QuitButton", "Quit", {10, 79, 69, 25});
  auto* status = label("StatusText", "", {10, 53, 152, 20});
  // The refusal only fits its 152 pixels in a font of Arial's width; the system font here is
  // wider and would cut its last letters.
  status->setFont(framework::designFont(QStringLiteral("Arial"), kTextSize));
  setDefaultButton(enter);
  Q_UNUSED(title);

  auto* focusTimer = addNonVisual<framework::Timer>(QStringLiteral("FocusTimer"));
  focusTimer->setPeriod(kFocusPeriodMs);
  focusTimer->setMode(framework::Timer::kModeOff);
  auto* removeTimer = addNonVisual<framework::Timer>(QStringLiteral("RemoveStatusMsgTimer"));
  removeTimer->setPeriod(kRemoveStatusPeriodMs);
  removeTimer->setMode(framework::Timer::kModeOff);

  connect(enter, &QPushButton::clicked, this, [this, enter] { EnterButton_Action(enter); });
  connect(quit, &QPushButton::clicked, this, [this, quit] { QuitButton_Action(quit); });
  connect(focusTimer, &framework::Timer::action, this,
          [this](framework::Timer* t) { FocusTimer_Action(t); });
  connect(removeTimer, &framework::Timer::action, this,
          [this](framework::Timer* t) { RemoveStatusMsgTimer_Action(t); });

  // Labels take no focus; the field and the two buttons keep the design's order.
  setFocusOrder({field, enter, quit});
}

void AdminPasswordDialog::doEnterAction() {
  QuitButton()->setEnabled(false);
  EnterButton()->setEnabled(false);
  framework::TextField* field = AdminPasswordTextbox();
  const QString digest = passwordfields::digestOfTyped(field);
  if (CommonModule::isSameDigest(digest, CommonModule::adminPasswordHash)) {
    CommonModule::isAdminLoggedIn = true;
    StatusText()->setText(QString());
    MainWindow::instance()->Show();
    Hide();
  } else {
    CommonModule::isAdminLoggedIn = false;
    StatusText()->setText(QStringLiteral("Status: Password incorrect"));
    // No next guess until the focus comes back: at most about one try a second.
    field->setReadOnly(true);
    RemoveStatusMsgTimer()->setMode(framework::Timer::kModeSingle);
    FocusTimer()->setMode(framework::Timer::kModeSingle);
  }
  QuitButton()->setEnabled(true);
  EnterButton()->setEnabled(true);
  field->setEnabled(true);
}

bool AdminPasswordDialog::AdminPasswordTextbox_KeyDown(framework::TextField* field,
                                                       const QString& key) {
  // After a refusal every key is swallowed until FocusTimer gives the field back.
  if (field->isReadOnly()) return true;
  // Consumed, so the default button does not run the check a second time.
  if (key == CommonModule::chrCR) {
    doEnterAction();
    return true;
  }
  return false;
}

void AdminPasswordDialog::EnterButton_Action(QPushButton*) { doEnterAction(); }

void AdminPasswordDialog::QuitButton_Action(QPushButton*) {
  // The caller finds the flag False and quits; the dialog itself only ends the modal run.
  CommonModule::isAdminLoggedIn = false;
  Hide();
}

void AdminPasswordDialog::FocusTimer_Action(framework::Timer*) {
  AdminPasswordTextbox()->setReadOnly(false);
  AdminPasswordTextbox()->setFocus(Qt::OtherFocusReason);
}

void AdminPasswordDialog::RemoveStatusMsgTimer_Action(framework::Timer*) {
  StatusText()->setText(QString());
}

void AdminPasswordDialog::AddMenuHandlers() {
  addMenuHandler(QStringLiteral("FileQuit"), [this] { return _FileQuit_Action(); });
}

void AdminPasswordDialog::Event_Open() {}

void AdminPasswordDialog::Event_EnableMenuItems() {}

void AdminPasswordDialog::Event_Activate() {
  AdminPasswordTextbox()->setFocus(Qt::ActiveWindowFocusReason);
}

void AdminPasswordDialog::changeEvent(QEvent* event) {
  framework::Window::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Event_Activate();
}

bool AdminPasswordDialog::_FileQuit_Action() {
  // Marked first, so the main window lets itself be closed by the quit that follows.
  if (App* app = App::instance()) app->isAlreadyQuitting = true;
  return false;
}
