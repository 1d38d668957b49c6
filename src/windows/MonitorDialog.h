// The activity monitor: the operator console. While it is shown, every message written to it
// becomes a line of its text area; messages written while it is hidden are dropped.
#pragma once

#include <QPushButton>

#include "platform/framework/widgets/TextControls.h"
#include "platform/framework/widgets/Window.h"

class MonitorDialog : public framework::Window {
  Q_OBJECT
 public:
  // The live monitor, created hidden on first use (its Open handler writes the start line).
  static MonitorDialog* instance();
  // Points the common services' monitor writer at MonitorDialog::instance()->WriteMessage.
  static void installLineWriter();

  // Adds text as a line at the end when the window is visible and append is true.
  void WriteMessage(bool append, const QString& text);
  void WriteMessage(const QString& text) { WriteMessage(true, text); }

  framework::TextArea* MsgField() const;
  QPushButton* MonClosePushButton() const;
  QPushButton* ClearMonButton() const;
  QPushButton* CopyToCBButton() const;
  QPushButton* InsertBreakButton() const;

  void MonClosePushButton_Action(QPushButton* button);
  void ClearMonButton_Action(QPushButton* button);
  void CopyToCBButton_Action(QPushButton* button);
  void InsertBreakButton_Action(QPushButton* button);

  bool _AdminActivity_Action();
  bool _AdminSettings_Action();
  bool _AdminUserList_Action();
  bool _AdminLogsFolder_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;
  void Event_Close() override;
  void Event_Open() override;

 private:
  friend class framework::WindowInstance<MonitorDialog>;
  MonitorDialog() = default;
};
