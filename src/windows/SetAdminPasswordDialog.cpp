#include "windows/SetAdminPasswordDialog.h"

#include "app/App.h"
#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "platform/framework/widgets/Fonts.h"
#include "windows/MainWindow.h"
#include "windows/PasswordFields.h"

SetAdminPasswordDialog* SetAdminPasswordDialog::instance() {
  return framework::WindowInstance<SetAdminPasswordDialog>::instance();
}

#define KD_CONTROL(Type, Name) \
  Type* SetAdminPasswordDialog::Name() const { return control<Type>(QStringLiteral(#Name)); }
KD_CONTROL(framework::TextField, OldPasswordTextField)
KD_CONTROL(QLabel, OldPasswordTitleLabel)
KD_CONTROL(QLabel, NewPasswordTitleLabel)
KD_CONTROL(framework::TextField, NewPasswordTextField)
KD_CONTROL(QPushButton, DoneButton)
KD_CONTROL(QLabel, StatusLabel)
KD_CONTROL(QPushButton, CancelButton)
#undef KD_CONTROL

void SetAdminPasswordDialog::Layout() {
  framework::WindowFrame frame;
  frame.title = QStringLiteral("Set Admin Password");
  frame.size = QSize(340, 181);
  frame.minimumSize = frame.size;
  frame.maximumSize = frame.size;
  frame.closeButton = false;
  frame.minimizeButton = false;
  frame.maximizeButton = false;
  applyFrame(frame);
}

void SetAdminPasswordDialog::CreateControls() {
  auto label = [this](const char* name, const char* text, QRect rect) {
    auto* l = addControl<QLabel>(QString::fromLatin1(name), rect);
    l->setText(QString::fromLatin1(text));
    l->setFont(framework::systemFont());
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
  };
  auto field = [this](const char* name, QRect rect) {
    auto* f = addControl<framework::TextField>(QString::fromLatin1(name), rect);
    f->setFont(framework::systemFont());
    passwordfields::makeMasked(f, kLongestAdminPassword);
    return f;
  };
  auto button = [this](const char* name, const char* caption, QRect rect) {
    auto* b = addControl<QPushButton>(QString::fromLatin1(name), rect);
    b->setText(QString::fromLatin1(caption));
    b->setFont(framework::systemFont());
    b->setAutoDefault(false);
    return b;
  };

  auto* oldField = field("OldPasswordTextField", {132, 20, 188, 22});
  label("OldPasswordTitleLabel", "Old Password:", {20, 22, 100, 20});
  label("NewPasswordTitleLabel", "New Password:", {20, 54, 100, 20});
  auto* newField = field("NewPasswordTextField", {132, 52, 188, 22});
  auto* done = button("DoneButton", "Done", {240, 99, 80, 25});
  label("StatusLabel", "", {20, 101, 208, 20});
  auto* cancel = button("CancelButton", "Cancel", {240, 136, 80, 25});
  // Return presses Done; Escape presses nothing.
  setDefaultButton(done);

  connect(newField, &QLineEdit::textChanged, this,
          [this, newField] { NewPasswordTextField_TextChange(newField); });
  connect(done, &QPushButton::clicked, this, [this, done] { DoneButton_Action(done); });
  connect(cancel, &QPushButton::clicked, this, [this, cancel] { CancelButton_Action(cancel); });

  setFocusOrder({oldField, newField, done, cancel});
}

bool SetAdminPasswordDialog::isFirstRunForm() const { return OldPasswordTextField()->isHidden(); }

void SetAdminPasswordDialog::AddMenuHandlers() {
  addMenuHandler(QStringLiteral("FileQuit"), [this] { return _FileQuit_Action(); });
}

bool SetAdminPasswordDialog::_FileQuit_Action() {
  // The change form leaves the quit to the main window, which asks for the password as it does
  // for the other windows in front of it.
  if (!isFirstRunForm()) return false;
  if (App* app = App::instance()) app->isAlreadyQuitting = true;
  return false;
}

void SetAdminPasswordDialog::NewPasswordTextField_TextChange(framework::TextField* field) {
  if (!isFirstRunForm()) return;
  const bool longEnough = framework::characterCount(field->Text()) >= kShortestAdminPassword;
  DoneButton()->setText(longEnough ? QStringLiteral("Done") : QStringLiteral("Quit"));
}

bool SetAdminPasswordDialog::storePassword() {
  CommonModule::adminPasswordHash = passwordfields::digestOfTyped(NewPasswordTextField());
  App* app = App::instance();
  const bool saved = app && app->savePrefs();
  forgetTypedPasswords();
  return saved;
}

void SetAdminPasswordDialog::forgetTypedPasswords() {
  // A hidden dialog keeps its contents for the run: the passwords must not stay in it.
  OldPasswordTextField()->setText(QString());
  NewPasswordTextField()->setText(QString());
}

void SetAdminPasswordDialog::DoneButton_Action(QPushButton*) {
  if (isFirstRunForm()) {
    if (DoneButton()->text().compare(QStringLiteral("Done"), Qt::CaseInsensitive) == 0) {
      storePassword();
      CommonModule::isAdminLoggedIn = true;
      Hide();
    } else if (App* app = App::instance(); app && app->QuitTimer) {
      // The dialog stays as it is until the quit closes it.
      app->QuitTimer->setMode(framework::Timer::kModeSingle);
    }
    return;
  }

  // What the later checks need of the old text is taken before its digest wipes it (the
  // comparison and the count copy nothing); the refusals still come in the same order. The
  // old password's field is empty after every try; the new one keeps what was typed until
  // it is stored.
  bool sameAsOld = false;
  bool tooShort = false;
  {
    const QString newText = NewPasswordTextField()->Text();
    sameAsOld = newText.compare(OldPasswordTextField()->Text(), Qt::CaseInsensitive) == 0;
    tooShort = framework::characterCount(newText) < kShortestAdminPassword;
  }
  if (!CommonModule::isSameDigest(passwordfields::digestOfTyped(OldPasswordTextField()),
                                  CommonModule::adminPasswordHash)) {
    StatusLabel()->setText(QStringLiteral("Old password incorrect"));
    return;
  }
  if (sameAsOld) {
    StatusLabel()->setText(QStringLiteral("Old and new passwords the same"));
    return;
  }
  if (tooShort) {
    StatusLabel()->setText(QStringLiteral("New password too short"));
    return;
  }
  // Confirmed where the settings' Save is, in the main window's status line (the change form
  // is opened from the main window only). A save that failed has said so in its box: the new
  // password holds for this run, but "changed" would promise more.
  const bool saved = storePassword();
  Hide();
  if (saved) MainWindow::instance()->setStatusLabel(QStringLiteral("Admin password changed"));
}

void SetAdminPasswordDialog::CancelButton_Action(QPushButton*) {
  forgetTypedPasswords();
  Hide();
}
