#include "app/App.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

#include "app/MenuBarMain.h"
#include "app/QuitTimerClass.h"
#include "common/CommonModule.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/widgets/Application.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"

namespace {

App* g_app = nullptr;

// The data folder holds the user database and the preferences: only its owner may enter it.
constexpr int kDataFolderPermissions = 0700;

}  // namespace

App::App() { g_app = this; }

App::~App() {
  if (g_app == this) g_app = nullptr;
}

App* App::instance() { return g_app; }

void App::installWithFramework() {
  framework::setApplicationCloseHandler([this] { Event_Close(); });
  framework::setApplicationEnableMenuItemsHandler([this] { Event_EnableMenuItems(); });
  framework::setApplicationMenuBar(MenuBarMain::instance());
}

void App::createQuitTimer() {
  QuitTimer = std::make_unique<QuitTimerClass>();
  QuitTimer->setPeriod(kQuitTimerPeriodMs);
  QuitTimer->setMode(framework::Timer::kModeOff);
}

void App::chooseDataFolder() {
  // The choice between the application-support and the preferences folder rests on the old
  // system-version rule; every system this program runs on satisfies it.
  framework::FolderItem base = framework::applicationSupportFolder();
  if (!base.isNil() && !base.exists()) QDir().mkpath(base.nativePath());
  PrefFolderFolderItem = base.child(QString::fromLatin1(framework::kBundleIdentifier));
  if (!PrefFolderFolderItem.isNil() && !PrefFolderFolderItem.exists())
    PrefFolderFolderItem.createAsFolder(kDataFolderPermissions);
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
  QApplication::setQuitOnLastWindowClosed(true);

  HTTPServerModule::openDebugLog();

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
  KDMutex = std::make_unique<framework::NamedMutex>(QString::fromLatin1(kSingleInstanceLockName));
  if (!KDMutex->tryEnter()) {
    // Another copy runs: quit quietly, touching none of its files.
    QuitTimer->setMode(framework::Timer::kModeSingle);
    CommonModule::isAnotherInstanceRunning = true;
    return;
  }

  CommonModule::versionString = QString::fromLatin1(kVersionString);
  chooseDataFolder();
  CommonModule::userManualFile = framework::applicationFolder()
                                     .child(QStringLiteral("User_Manual"))
                                     .child(QStringLiteral("contents.html"));
  if (!CommonModule::userManualFile.isNil() && CommonModule::userManualFile.exists())
    CommonModule::hasUserManual = true;

  loadPrefs();
  MainWindow::instance()->VersionLabel()->setText(QStringLiteral("v") +
                                                  CommonModule::versionString);
  MainWindow::instance()->setupSecureServer();
  CommonModule::isAdminLoggedIn = false;
  // Until the administrator gate stands, the main window is shown straight away and the
  // listener is started, so clients are served from the start.
  MainWindow::instance()->Show();
  MainWindow::instance()->StartStopPushButton()->click();
}

void App::Event_Close() {
  if (CommonModule::serverLogStream) {
    CommonModule::serverLogStream->close();
    CommonModule::serverLogStream.reset();
  }
  savePrefs();
  if (KDMutex && !CommonModule::isAnotherInstanceRunning) KDMutex->leave();
}

void App::Event_EnableMenuItems() {
  if (MenuBarMain* bar = MenuBarMain::instance()) {
    if (framework::MenuItem* quit = bar->findItem(QStringLiteral("FileQuit")))
      quit->setEnabled(true);
  }
}
