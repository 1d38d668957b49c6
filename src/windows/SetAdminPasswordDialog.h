// Sets the administrator password, in one of two forms: the first-run form at start-up when no
// password is stored (a first password, or quit), and the change form of the Admin menu (the
// current password, then a new one). Only the salted digest of the password is kept.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Window.h"

// The password rules, in characters.
inline constexpr int kShortestAdminPassword = 6;
inline constexpr int kLongestAdminPassword = 20;

class SetAdminPasswordDialog : public framework::Window {
  Q_OBJECT
 public:
  // The live dialog of the run, created when there is none. Done, Save and Cancel only hide it,
  // so it keeps what its last use left in it.
  static SetAdminPasswordDialog* instance();

  framework::TextField* OldPasswordTextField() const;
  QLabel* OldPasswordTitleLabel() const;
  QLabel* NewPasswordTitleLabel() const;
  framework::TextField* NewPasswordTextField() const;
  QPushButton* DoneButton() const;
  QLabel* StatusLabel() const;
  QPushButton* CancelButton() const;

  void NewPasswordTextField_TextChange(framework::TextField* field);
  void DoneButton_Action(QPushButton* button);
  void CancelButton_Action(QPushButton* button);

  // The form is held in the controls: the old-password field hidden means the first-run form.
  bool isFirstRunForm() const;

  // File > Quit in the first-run form is its Quit: no password is stored yet, so the quit must
  // not stop at the main window to ask for one. Declined, so the framework's quit follows.
  bool _FileQuit_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;

 private:
  friend class framework::WindowInstance<SetAdminPasswordDialog>;
  SetAdminPasswordDialog() = default;

  // Stores the digest of the new password and writes the preferences file at once; true when
  // the file was written.
  bool storePassword();
  // Empties both password fields, overwriting what was typed.
  void forgetTypedPasswords();
};
