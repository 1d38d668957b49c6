#include "app/App.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <cstdio>
#include <optional>

#include "app/MenuBarMain.h"
#include "app/OwnerOnlyFiles.h"
#include "app/Preferences.h"
#include "app/QuitTimerClass.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/SafeFile.h"
#include "platform/framework/SystemLog.h"
#include "platform/framework/UserAlert.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/processinfo/NSProcessInfo.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/SetAdminPasswordDialog.h"

namespace {

App* g_app = nullptr;

// The data folder holds the user database and the preferences: only its owner may enter it.
constexpr int kDataFolderPermissions = 0700;

// The process activity begun at the end of start-up: every option of a user-initiated activity.
constexpr quint64 kActivityOptions = 0x00FFFFFF;
constexpr const char* kActivityReason = "Allowing my app to process in the background!";

}  // namespace

App::App() { g_app = this; }

App::~App() {
  if (g_app == this) g_app = nullptr;
}

App* App::instance() { return g_app; }

bool App::isQuitClosed() { return framework::quitPhase() == framework::QuitPhase::Closed; }

bool App::isQuitSignalled() { return framework::quitCause() == framework::QuitCause::Signal; }

void App::installWithFramework() {
  framework::setApplicationCloseHandler([this] { Event_Close(); });
  framework::setApplicationEnableMenuItemsHandler([this] { Event_EnableMenuItems(); });
  // A window that closes for good leaves behind what the preferences file keeps of it, and
  // one made again stands where it stood.
  framework::setWindowClosedHandler(
      [](framework::Window* window) { preferences::rememberWindow(*window); });
  framework::setWindowOpenedHandler(
      [](framework::Window* window) { preferences::placeLikeTheLast(*window); });
  framework::setApplicationMenuBar(MenuBarMain::instance());
}

void App::createQuitTimer() {
  QuitTimer = std::make_unique<QuitTimerClass>();
  QuitTimer->setPeriod(kQuitTimerPeriodMs);
  QuitTimer->setMode(framework::Timer::kModeOff);
}

framework::FolderItem App::dataFolder() {
  // The choice between the application-support and the preferences folder rests on the old
  // system-version rule; every system this program runs on satisfies it.
  return framework::applicationSupportFolder().child(
      QString::fromLatin1(framework::kBundleIdentifier));
}

framework::FolderItem App::makeDataFolder() {
  const framework::FolderItem folder = dataFolder();
  const framework::FolderItem base = folder.parent();
  if (!folder.isNil() && !base.exists()) QDir().mkpath(base.nativePath());
  if (!folder.isNil() && !folder.exists()) folder.createAsFolder(kDataFolderPermissions);
  return folder;
}

QString App::dataFolderBehindADeadLink() {
  const framework::FolderItem folder = dataFolder();
  const QString link =
      folder.isNil() ? QString() : framework::linkLeadingNowhere(folder.nativePath());
  if (link.isEmpty()) return QString();
  return QStringLiteral(
             "The data folder is \"%1\", and %2.\nNothing is made there, and no file is "
             "written. Start KD Server again once the link leads to its folder (the share is "
             "mounted) or is removed.")
      .arg(folder.nativePath(), link);
}

QString App::debugFolderCannotBeMade() {
  const QString problem = HTTPServerModule::debugFolderProblem();
  if (problem.isEmpty()) return problem;
  return problem + QStringLiteral(
                       "\nKD Server ends without writing any file. Start it again once the user "
                       "it runs as may make and write that folder (its own, on a file system "
                       "mounted for writing).");
}

void App::chooseDataFolder() {
  PrefFolderFolderItem = makeDataFolder();
  CommonModule::logsFolder = PrefFolderFolderItem.child(QStringLiteral("Logs"));
  if (!CommonModule::logsFolder.isNil() && !CommonModule::logsFolder.exists())
    CommonModule::logsFolder.createAsFolder(kDataFolderPermissions);
}

void App::installCommonNeighbours() {
  CommonModule::neighbours::prefFolder = [] {
    App* app = App::instance();
    return app ? app->PrefFolderFolderItem : framework::FolderItem();
  };
  MonitorDialog::installLineWriter();
}

void App::Event_Open() {
  // Qt's automatic quit would treat the login dialog's close box, the last window shown while
  // the main window hides, as a quit that asks for the password again. Every end of this
  // program goes through the quit timer or the Quit command instead.
  QApplication::setQuitOnLastWindowClosed(false);

  // The debug folder is the first thing the start-up makes in the data folder. Where it cannot
  // be made, the data folder is out of this user's reach: behind a link that leads nowhere it
  // can be made neither at the link's target nor in its place, and another user's folder, or
  // one on a read-only file system, takes no folder of this user's. The debug folder's box says
  // that the data folder cannot be made, and below its own text why. The start-up ends there,
  // writing nothing: the lock, the preferences and the rest would only fail in the same place.
  QString failure = dataFolderBehindADeadLink();
  if (failure.isEmpty()) failure = debugFolderCannotBeMade();
  std::optional<framework::BoxExplanation> explanation;
  if (!failure.isEmpty()) {
    failStartUp(failure);
    explanation.emplace(failure);
  }
  HTTPServerModule::openDebugLog();
  explanation.reset();
  // A stop signal while its box was up: the shut-down is over.
  if (isShutDown) return;
  if (!failure.isEmpty()) {
    framework::requestQuit();
    return;
  }

  CommonModule::chrNull = QString(QChar(0));
  CommonModule::chrCR = QString(QChar(13));
  CommonModule::chrLF = QString(QChar(10));
  CommonModule::chrCRLF = CommonModule::chrCR + CommonModule::chrLF;
  CommonModule::chrBackspace = QString(QChar(8));
  CommonModule::chrDelete = QString(QChar(127));
  CommonModule::chrLeftArrow = QString(QChar(28));
  CommonModule::chrRightArrow = QString(QChar(29));
  // Linux: lines end with a line feed and paths are separated by "/".
  CommonModule::platformEOL = CommonModule::chrLF;
  CommonModule::platformPathSeparator = QStringLiteral("/");

  createQuitTimer();

  CommonModule::isAnotherInstanceRunning = false;
  // The lock guards the data folder and is taken on the folder itself, so two copies on one
  // data folder meet it whatever their environments. The folder is made first when missing,
  // which touches no other copy's files: a copy that uses it has made it already.
  KDMutex = std::make_unique<framework::NamedMutex>(QString::fromLatin1(kSingleInstanceLockName),
                                                    makeDataFolder().nativePath());
  if (!KDMutex->tryEnter()) {
    if (!KDMutex->obstruction().isEmpty()) {
      // Something stands where the lock must be taken: another copy may be running on this data
      // folder unseen, so this one touches nothing of it. What stands there is the
      // administrator's to move.
      stopStartUp(
          QStringLiteral("KD Server cannot make sure that no other copy of it uses its "
                         "data folder: ") +
          KDMutex->obstruction() +
          QStringLiteral(".\nKD Server ends without writing any file. Move away what stands at "
                         "\"%1\" (KD Server makes that file itself) and start it again.")
              .arg(KDMutex->lockFilePath()));
      QuitTimer->setMode(framework::Timer::kModeSingle);
      return;
    }
    // Another copy runs on this data folder: quit quietly, touching none of its files.
    QuitTimer->setMode(framework::Timer::kModeSingle);
    CommonModule::isAnotherInstanceRunning = true;
    return;
  }
  if (!KDMutex->problem().isEmpty()) {
    // No folder to lock is no folder to share either; the start-up goes on, as it does when
    // the data folder cannot be made, and the reason is left where an administrator looks.
    const QString line = KDMutex->problem() + QStringLiteral("; running without it");
    std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(line));
    HTTPServerModule::writeLog(HTTPServerModule::kLogError, line);
  }
  // Only the copy that holds the lock (or runs where there is none) changes the rights of the
  // data folder's files: a refused start or a second copy leaves them as it found them.
  OwnerOnlyFiles::secureAtStartUp();

  CommonModule::versionString = QString::fromLatin1(kVersionString);
  // The data folder is the per-user data location on every system this program runs on.
  chooseDataFolder();
  CommonModule::userManualFile = framework::applicationFolder()
                                     .child(QStringLiteral("User_Manual"))
                                     .child(QStringLiteral("contents.html"));
  if (!CommonModule::userManualFile.isNil() && CommonModule::userManualFile.exists())
    CommonModule::hasUserManual = true;

  if (!loadPrefs()) {
    // The file could not be read (the box has been dismissed), or the quit has run already.
    QuitTimer->setMode(framework::Timer::kModeSingle);
    return;
  }
  MainWindow::instance()->VersionLabel()->setText(QStringLiteral("v") +
                                                  CommonModule::versionString);
  // The listener is made here and listens once the administrator presses Start.
  MainWindow::instance()->setupSecureServer();

  CommonModule::isAdminLoggedIn = false;
  runAdministratorGate();
  // The quit ran inside the gate's modal run (a box of the dialog may have been up): the windows
  // are closed for good and the shut-down is over.
  if (isShutDown) return;
  if (CommonModule::isAdminLoggedIn) {
    MainWindow::instance()->Show();
  } else {
    QuitTimer->setMode(framework::Timer::kModeSingle);
  }

  beginProcessActivity();
}

void App::runAdministratorGate() {
  if (CommonModule::adminPasswordHash.isEmpty()) {
    // No password yet: the first-run form sets one, or quits.
    SetAdminPasswordDialog* dialog = SetAdminPasswordDialog::instance();
    dialog->OldPasswordTitleLabel()->setVisible(false);
    dialog->OldPasswordTextField()->setVisible(false);
    dialog->CancelButton()->setVisible(false);
    dialog->NewPasswordTextField()->setFocus(Qt::OtherFocusReason);
    dialog->DoneButton()->setText(QStringLiteral("Quit"));
    // No window is shown yet: centred on the screen, not in the corner a window manager picks.
    dialog->moveCentredOver(nullptr);
    dialog->ShowModal();
  } else {
    AdminPasswordDialog::instance()->ShowModal();
  }
}

void App::failStartUp(const QString& message) {
  // Before any box: a quit while it is up ends the run with this status too, and asks for no
  // password, which guards nothing in a start-up that goes no further.
  framework::setExitStatus(kFailureExitStatus);
  if (App* app = instance()) app->isAlreadyQuitting = true;
  std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(message));
  framework::systemLog(framework::SystemLogLevel::Error, message);
}

void App::stopStartUp(const QString& message) {
  failStartUp(message);
  if (framework::hasScreen()) CommonModule::reportError(message);
}

void App::beginProcessActivity() {
  // A quit that ran inside the gate's modal run has closed the main window for good; a new
  // window made now would reopen what the shut-down closed.
  MainWindow* main = framework::WindowInstance<MainWindow>::liveWindow();
  if (!main) return;
  main->token = processinfo::NSProcessInfo::processInfo().beginActivityWithOptions(
      kActivityOptions, QString::fromLatin1(kActivityReason));
}

void App::Event_Close() {
  // Run by the quit once every window has closed (isShutDown holds from here on). Database
  // committed and closed, then the server log closed, then the preferences written, and only
  // then the lock left, so no second copy starts while files are still being written.
  CommonModule::closeOpenResources();
  savePrefs();
  if (KDMutex && !CommonModule::isAnotherInstanceRunning) KDMutex->leave();
}

void App::Event_EnableMenuItems() {
  if (MenuBarMain* bar = MenuBarMain::instance()) {
    if (framework::MenuItem* quit = bar->findItem(QStringLiteral("FileQuit")))
      quit->setEnabled(true);
  }
}
