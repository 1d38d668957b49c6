// The server's settings and status window: the server's identity, the settings the listener
// uses or the clients receive, Save, and Start/Stop of the HTTPS listener. One at a time.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "platform/framework/widgets/ProgressWheel.h"
#include "platform/framework/widgets/Rectangle.h"
#include "platform/framework/widgets/TCPSocket.h"
#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Timer.h"
#include "platform/framework/widgets/Window.h"
#include "platform/processinfo/NSProcessInfo.h"

class MyHTTPServerSocket;
class MyRequesterCommand;
class MyRequesterIndex;

class MainWindow : public framework::Window {
  Q_OBJECT
 public:
  // The live main window, created hidden (its Open handlers run) when there is none.
  static MainWindow* instance();

  // The administrator has started the listener with the Start button, and it listens: a Start
  // whose listen fails leaves it false.
  bool isServerStarted = false;
  // The listener and its two handlers, made once by setupSecureServer for the window's life.
  std::shared_ptr<MyRequesterIndex> RequesterIndex;
  std::shared_ptr<MyRequesterCommand> RequesterCommand;
  std::unique_ptr<MyHTTPServerSocket> Socket;
  // The process activity begun at start-up, held for the window's life; nil where none could
  // be begun.
  std::unique_ptr<processinfo::NSProcessInfoToken> token;

  // The controls, in layout order.
  QGroupBox* GroupAdminsCanGroupBox() const;
  QCheckBox* AddNewUsersCheckBox() const;
  QCheckBox* ManageCertsCheckBox() const;
  framework::TCPSocket* LocalAddressTCPSocket() const;
  QGroupBox* GroupBox2() const;
  QLabel* IPAddressTitleLabel1() const;
  QLabel* LoginTitleLabel1() const;
  QLabel* ComputerIDTitleLabel1() const;
  QLabel* ServerSignatureLabel() const;
  QLabel* ServerNameLabel() const;
  QLabel* ServerIPAddressLabel() const;
  framework::TextArea* NewsTextArea() const;
  QCheckBox* LockIPRangeCheckBox() const;
  framework::TextField* LockIPRangeTextField() const;
  QLabel* PortTitleLabel() const;
  QPushButton* SaveButton() const;
  QLabel* StatusLabel() const;
  framework::Timer* StatusOffTimer() const;
  framework::TextField* SyncPeriodTextField() const;
  QLabel* SyncPeriodTitleLabel() const;
  QLabel* SyncPeriodHoursLabel() const;
  QLabel* ServerNameLabel11() const;
  framework::TextField* ServerSocketPortTextField() const;
  QLabel* SyncPeriodTitleLabel1() const;
  framework::Rectangle* BackgroundRectangle() const;
  QPushButton* StartStopPushButton() const;
  QLabel* ServerRunningStatusLabel() const;
  framework::ProgressWheel* ServerStatusProgressWheel() const;
  framework::Timer* SecondTimer() const;
  QLabel* VersionLabel() const;

  // Control handlers.
  void GroupAdminsCanGroupBox_Open(QGroupBox* groupBox);
  bool NewsTextArea_KeyDown(framework::TextArea* area, const QString& key);
  bool LockIPRangeTextField_KeyDown(framework::TextField* field, const QString& key);
  void SaveButton_Action(QPushButton* button);
  void StatusOffTimer_Action(framework::Timer* timer);
  bool SyncPeriodTextField_KeyDown(framework::TextField* field, const QString& key);
  bool ServerSocketPortTextField_KeyDown(framework::TextField* field, const QString& key);
  void StartStopPushButton_Action(QPushButton* button);
  void SecondTimer_Action(framework::Timer* timer);

  // Menu handlers: true when handled.
  bool _AdminUserList_Action();
  bool _AdminSettings_Action();
  bool _AdminActivity_Action();
  bool _AdminLogsFolder_Action();
  bool _AdminChangePassword_Action();
  bool _HelpUserManual_Action();
  bool _HelpEmail_Action();
  bool _FileQuit_Action();

  void setStatusLabel(const QString& text);
  // The news area's text with each line break as a carriage return, the line end that the
  // clients and stored preference files know (the area itself shows them as line breaks).
  QString newsAreaText() const;
  // Listens on the saved port; when that fails (a port that is taken, or a saved text that
  // names no port from 1 to 65535) the display shows Stopped and the server log says why.
  void startSecureServer();
  void stopSecureServer();
  void setupSecureServer();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;
  void Event_Open() override;
  bool Event_CancelClose(bool appQuitting) override;
  void Event_EnableMenuItems() override;

 private:
  friend class framework::WindowInstance<MainWindow>;
  MainWindow();
  ~MainWindow() override;

  // The Stopped display, with isServerStarted false.
  void showServerStopped();
  // The listener's Error event.
  void Socket_Error(qint32 code);

  // The characters each settings field holds, however they arrive: the key filters decide on
  // typed keys, these on every character that reaches the field (pasted, dropped, from an
  // input method as well), so no text can bring what typing would refuse.
  static bool isNewsCharacter(QChar character);
  static bool isIPRangeCharacter(QChar character);
  static bool isNumberCharacter(QChar character);

  // The two sets of controls: rows 1 to 24, then rows 25 to 30 of the layout.
  void _CreateControls0();
  void _CreateControls1();
};
