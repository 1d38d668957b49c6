// The administrator login: the administrator types the password; a salted digest of it is
// compared with the stored one. A correct password logs in, shows the main window and hides
// the dialog; Quit and the close box end the modal run without a login.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Timer.h"
#include "platform/framework/widgets/Window.h"

class AdminPasswordDialog : public framework::Window {
  Q_OBJECT
 public:
  // The live dialog, created hidden when there is none.
  static AdminPasswordDialog* instance();

  framework::TextField* AdminPasswordTextbox() const;
  QLabel* MasterPasswordTitleText() const;
  QPushButton* EnterButton() const;
  QPushButton* QuitButton() const;
  QLabel* StatusText() const;
  framework::Timer* FocusTimer() const;
  framework::Timer* RemoveStatusMsgTimer() const;

  bool AdminPasswordTextbox_KeyDown(framework::TextField* field, const QString& key);
  void EnterButton_Action(QPushButton* button);
  void QuitButton_Action(QPushButton* button);
  void FocusTimer_Action(framework::Timer* timer);
  void RemoveStatusMsgTimer_Action(framework::Timer* timer);

  bool _FileQuit_Action();

  // Checks the typed password: logs in, or shows the refusal and tries again. The typed text is
  // wiped once its digest is made; after a refusal the field takes no input until FocusTimer
  // returns the focus to it.
  void doEnterAction();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;
  void Event_Open() override;
  void Event_EnableMenuItems() override;
  void changeEvent(QEvent* event) override;

 private:
  friend class framework::WindowInstance<AdminPasswordDialog>;
  AdminPasswordDialog() = default;

  // Each time the dialog becomes the active window.
  void Event_Activate();
  void _CreateControls0();
};
