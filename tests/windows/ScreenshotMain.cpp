// Shows each window with its design contents and saves a picture of it into the folder given
// as the first argument (MainWindow.png, MainWindowTaller.png, MainWindowRunning.png,
// MonitorDialog.png, AdminPasswordDialog.png, SetAdminPasswordFirstRun.png,
// SetAdminPasswordChange.png).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "app/App.h"
#include "common/CommonModule.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/widgets/Application.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/SetAdminPasswordDialog.h"
#include "windows/UserListDialog.h"
#include "windows/WindowResources.h"

namespace {

bool save(framework::Window* window, const QString& folder, const QString& name) {
  window->Show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  const bool saved = window->grab().save(path);
  std::printf("%s %s\n", saved ? "saved" : "FAILED", qUtf8Printable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  loadWindowResources();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);
  // The main window shows the server signature, which needs the installation's settings.
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  framework::installApplication();
  CommonModule::platformEOL = QString(QChar(10));

  MainWindow* main = MainWindow::instance();
  bool ok = save(main, folder, QStringLiteral("MainWindow"));
  // Taller by 200 pixels: the news area stretches, Save, status and version follow the bottom.
  main->resize(main->width(), main->height() + 200);
  ok = save(main, folder, QStringLiteral("MainWindowTaller")) && ok;
  // The longest texts the window shows: the running status and the status line after Save.
  main->resize(main->width(), main->height() - 200);
  main->StartStopPushButton()->click();
  main->setStatusLabel(QStringLiteral("Preferences and news saved"));
  ok = save(main, folder, QStringLiteral("MainWindowRunning")) && ok;
  main->StartStopPushButton()->click();
  MonitorDialog* monitor = MonitorDialog::instance();
  monitor->Show();
  monitor->WriteMessage(QStringLiteral("<uvs> 9:05am KDServerValidate from 192.168.1.20"));
  monitor->InsertBreakButton()->click();
  ok = save(monitor, folder, QStringLiteral("MonitorDialog")) && ok;

  // The login after a refusal, with a few masked characters typed again.
  AdminPasswordDialog* login = AdminPasswordDialog::instance();
  login->AdminPasswordTextbox()->setText(QStringLiteral("abcdef"));
  login->StatusText()->setText(QStringLiteral("Status: Password incorrect"));
  ok = save(login, folder, QStringLiteral("AdminPasswordDialog")) && ok;
  login->Hide();

  // The password dialog in its first-run form, as start-up prepares it, and its change form.
  SetAdminPasswordDialog* password = SetAdminPasswordDialog::instance();
  password->OldPasswordTitleLabel()->setVisible(false);
  password->OldPasswordTextField()->setVisible(false);
  password->CancelButton()->setVisible(false);
  password->DoneButton()->setText(QStringLiteral("Quit"));
  ok = save(password, folder, QStringLiteral("SetAdminPasswordFirstRun")) && ok;
  password->OldPasswordTitleLabel()->setVisible(true);
  password->OldPasswordTextField()->setVisible(true);
  password->CancelButton()->setVisible(true);
  password->DoneButton()->setText(QStringLiteral("Save"));
  password->OldPasswordTextField()->setText(QStringLiteral("abcdefg"));
  password->NewPasswordTextField()->setText(QStringLiteral("abc"));
  password->StatusLabel()->setText(QStringLiteral("New password too short"));
  ok = save(password, folder, QStringLiteral("SetAdminPasswordChange")) && ok;

  // The user list as a first start shows it: the header row and the count line.
  UserListDialog* users = UserListDialog::instance();
  users->Show();
  ok = save(users, folder, QStringLiteral("UserListDialog")) && ok;
  return ok ? 0 : 1;
}
