#include "windows/MainWindow.h"

#include <QPointer>
#include <vector>

#include "app/App.h"
#include "app/MenuBarMain.h"
#include "app/QuitTimerClass.h"
#include "command/ServerIdentity.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/framework/widgets/Fonts.h"
#include "platform/sysinfo/SystemInformation.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MonitorDialog.h"
#include "windows/SetAdminPasswordDialog.h"
#include "windows/UserListDialog.h"

namespace {
// The Start/Stop caption's size, set at Open whatever the layout says.
constexpr int kStartStopTextSize = 18;

// Hides the user list and the activity monitor, which show users' names, mail and addresses,
// and returns those that were shown. A hidden window keeps its place on the screen.
std::vector<QPointer<framework::Window>> hideWindowsThatShowUsers() {
  std::vector<QPointer<framework::Window>> covered;
  framework::Window* windows[] = {framework::WindowInstance<UserListDialog>::liveWindow(),
                                  framework::WindowInstance<MonitorDialog>::liveWindow()};
  for (framework::Window* window : windows) {
    if (!window || !window->Visible()) continue;
    covered.emplace_back(window);
    window->Hide();
  }
  return covered;
}

// Shows again the windows hidden for the password that still exist.
void showAgain(const std::vector<QPointer<framework::Window>>& covered) {
  for (const QPointer<framework::Window>& window : covered) {
    if (window && !window->isClosed()) window->show();
  }
}
}  // namespace

MainWindow* MainWindow::instance() { return framework::WindowInstance<MainWindow>::instance(); }

// Accessors: each finds the control by its name and kind.
#define KD_CONTROL(Type, Name) \
  Type* MainWindow::Name() const { return control<Type>(QStringLiteral(#Name)); }
KD_CONTROL(QGroupBox, GroupAdminsCanGroupBox)
KD_CONTROL(QCheckBox, AddNewUsersCheckBox)
KD_CONTROL(QCheckBox, ManageCertsCheckBox)
KD_CONTROL(framework::TCPSocket, LocalAddressTCPSocket)
KD_CONTROL(QGroupBox, GroupBox2)
KD_CONTROL(QLabel, IPAddressTitleLabel1)
KD_CONTROL(QLabel, LoginTitleLabel1)
KD_CONTROL(QLabel, ComputerIDTitleLabel1)
KD_CONTROL(QLabel, ServerSignatureLabel)
KD_CONTROL(QLabel, ServerNameLabel)
KD_CONTROL(QLabel, ServerIPAddressLabel)
KD_CONTROL(framework::TextArea, NewsTextArea)
KD_CONTROL(QCheckBox, LockIPRangeCheckBox)
KD_CONTROL(framework::TextField, LockIPRangeTextField)
KD_CONTROL(QLabel, PortTitleLabel)
KD_CONTROL(QPushButton, SaveButton)
KD_CONTROL(QLabel, StatusLabel)
KD_CONTROL(framework::Timer, StatusOffTimer)
KD_CONTROL(framework::TextField, SyncPeriodTextField)
KD_CONTROL(QLabel, SyncPeriodTitleLabel)
KD_CONTROL(QLabel, SyncPeriodHoursLabel)
KD_CONTROL(QLabel, ServerNameLabel11)
KD_CONTROL(framework::TextField, ServerSocketPortTextField)
KD_CONTROL(QLabel, SyncPeriodTitleLabel1)
KD_CONTROL(framework::Rectangle, BackgroundRectangle)
KD_CONTROL(QPushButton, StartStopPushButton)
KD_CONTROL(QLabel, ServerRunningStatusLabel)
KD_CONTROL(framework::ProgressWheel, ServerStatusProgressWheel)
KD_CONTROL(framework::Timer, SecondTimer)
KD_CONTROL(QLabel, VersionLabel)
#undef KD_CONTROL

void MainWindow::GroupAdminsCanGroupBox_Open(QGroupBox* groupBox) { groupBox->setVisible(false); }

void MainWindow::Event_Open() {
  // A first start creates KDServer.db with its tables here, not at the first client command.
  // The window opens either way: openDatabase reports its own failures to the monitor, and
  // without a data folder (a window made before start-up chose one) there is nothing to open.
  try {
    CommonModule::openDatabase();
  } catch (const CommonModule::NilObjectException&) {
  }
  setMenuBar(MenuBarMain::instance());
  // This window's own socket: a stop signal while the database's box was up has closed this
  // window, and the class's instance would be a second main window made after the shut-down.
  ServerIPAddressLabel()->setText(LocalAddressTCPSocket()->LocalAddress());
  ServerNameLabel()->setText(sysinfo::computerName());
  // The same signature the clients get in the server validation reply.
  ServerSignatureLabel()->setText(commandservice::serverSignature());
  StartStopPushButton()->setFont(framework::systemFont(kStartStopTextSize));
  SecondTimer()->setMode(framework::Timer::kModeMultiple);
}

bool MainWindow::Event_CancelClose(bool) {
  App* app = App::instance();
  if (!app || app->isAlreadyQuitting) return false;
  // Closing only hides the window and logs the administrator out; the listener runs on.
  Hide();
  CommonModule::isAdminLoggedIn = false;
  // Nobody is logged in: no window shows users while the password is asked.
  const std::vector<QPointer<framework::Window>> covered = hideWindowsThatShowUsers();
  // The modal run serves the event loop: a quit may close this window meanwhile.
  AdminPasswordDialog::instance()->ShowModal();
  if (CommonModule::isAdminLoggedIn) {
    showAgain(covered);
    // The login showed this window; it stays in front of those shown again.
    raise();
    activateWindow();
    return true;
  }
  if (app->QuitTimer) app->QuitTimer->setMode(framework::Timer::kModeSingle);
  return false;
}

void MainWindow::Event_EnableMenuItems() {}

void MainWindow::AddMenuHandlers() {
  addMenuHandler(QStringLiteral("AdminUserList"), [this] { return _AdminUserList_Action(); });
  addMenuHandler(QStringLiteral("AdminSettings"), [this] { return _AdminSettings_Action(); });
  addMenuHandler(QStringLiteral("AdminActivity"), [this] { return _AdminActivity_Action(); });
  addMenuHandler(QStringLiteral("AdminLogsFolder"), [this] { return _AdminLogsFolder_Action(); });
  addMenuHandler(QStringLiteral("AdminChangePassword"),
                 [this] { return _AdminChangePassword_Action(); });
  addMenuHandler(QStringLiteral("HelpUserManual"), [this] { return _HelpUserManual_Action(); });
  addMenuHandler(QStringLiteral("HelpEmail"), [this] { return _HelpEmail_Action(); });
  addMenuHandler(QStringLiteral("FileQuit"), [this] { return _FileQuit_Action(); });
}

bool MainWindow::_AdminChangePassword_Action() {
  SetAdminPasswordDialog* dialog = SetAdminPasswordDialog::instance();
  dialog->OldPasswordTextField()->setText(QString());
  dialog->NewPasswordTextField()->setText(QString());
  // A refusal from an earlier try would read as one of this try.
  dialog->StatusLabel()->setText(QString());
  dialog->DoneButton()->setText(QStringLiteral("Save"));
  // Showing the old-password row is what puts the dialog in its change form.
  dialog->OldPasswordTextField()->setVisible(true);
  dialog->OldPasswordTitleLabel()->setVisible(true);
  dialog->CancelButton()->setVisible(true);
  dialog->OldPasswordTextField()->setFocus(Qt::OtherFocusReason);
  // It has no position of its own: a window manager would put it in a screen corner.
  dialog->moveCentredOver(this);
  dialog->ShowModal();
  return true;
}

bool MainWindow::_AdminUserList_Action() {
  UserListDialog::instance()->Show();
  return true;
}

bool MainWindow::_AdminSettings_Action() {
  MainWindow::instance()->Show();
  return true;
}

bool MainWindow::_AdminActivity_Action() {
  MonitorDialog::instance()->Show();
  return true;
}

bool MainWindow::_AdminLogsFolder_Action() {
  // Control and Shift together open the whole data folder (preferences, database, logs).
  if (framework::isControlKeyDown() && framework::isShiftKeyDown()) {
    if (App* app = App::instance()) framework::launch(app->PrefFolderFolderItem);
  } else {
    framework::launch(CommonModule::logsFolder);
  }
  return true;
}

bool MainWindow::_HelpUserManual_Action() {
  // A manual that cannot be opened says so, and why: the menu item would otherwise do nothing
  // that anybody sees.
  const framework::FolderItem manual = CommonModule::userManualFile;
  // The failure may come seconds later (xdg-open tries one browser after another): by then a
  // quit may have closed this window, and no box is to come after it, nor over the login
  // that a close asks for. Standard error has the opener's own reason either way.
  const auto reportFailure =
      [manual, self = QPointer<MainWindow>(this)](const std::optional<QString>& failure) {
        if (!failure || !self || !self->isVisible()) return;
        CommonModule::reportError(QStringLiteral("The user manual \"") + manual.nativePath() +
                                  QStringLiteral("\" could not be opened: ") + *failure +
                                  QLatin1Char('.'));
      };
  if (CommonModule::hasUserManual)
    framework::launchWatched(manual, reportFailure);
  else
    reportFailure(QStringLiteral("the file is not there"));
  return true;
}

bool MainWindow::_HelpEmail_Action() {
  framework::showURL(QStringLiteral("mailto:") + framework::ServerConfig::current().supportAddress +
                     QStringLiteral("?Subject=DA Zadode Ruri v") + CommonModule::versionString +
                     QStringLiteral(" question"));
  return true;
}

bool MainWindow::_FileQuit_Action() {
  if (App* app = App::instance()) app->isAlreadyQuitting = true;
  return false;
}
