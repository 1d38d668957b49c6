// The application object: the run-wide state (quitting flag, quit timer, data folder,
// single-instance lock) and the application's Open, Close and menu-enabling events.
#pragma once

#include <QObject>
#include <memory>

#include "platform/framework/FolderItem.h"
#include "platform/framework/NamedMutex.h"

class QuitTimerClass;

// The program's version, shown by the main window and sent in the support mail.
inline constexpr const char* kVersionString = "1.0.2";
// The listener's port until the administrator saves another.
inline constexpr const char* kDefaultServerSocketPort = "11400";
// The name of the single-instance lock.
inline constexpr const char* kSingleInstanceLockName = "KDServer";
// The process status of a run that ends on a failure: the preferences file could not be read
// at start-up, or the shut-down could not save it.
inline constexpr int kFailureExitStatus = 1;

class App : public QObject {
  Q_OBJECT
 public:
  // The one application object; main() makes it after the QApplication.
  App();
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The application object, or nullptr before main() has made it.
  static App* instance();

  // A quit is under way: closing the main window then really closes it. Never set back. Set by
  // those who ask for a quit that the main window must not hold back for its password (Quit in
  // the main window or a login form, the quit timer, a stop signal); where the quit itself
  // stands is the framework's quit phase, below.
  bool isAlreadyQuitting = false;

  // Questions to the framework's one quit phase (platform/framework/widgets/Application.h), read
  // where a flag would be (`if (isShutDown)`); nothing in App can set them.
  struct QuitQuestion {
    bool (*answer)();
    explicit operator bool() const { return answer(); }
  };
  // The quit has closed every window: the Close event runs or has run, and the run is over.
  // A start-up step back from anything that can run a nested loop (a box, a modal dialog) stops
  // where it is when this holds.
  const QuitQuestion isShutDown{&isQuitClosed};
  // A stop signal (SIGTERM, SIGINT, SIGHUP) asked for the quit: nobody need be at the screen,
  // so the shut-down shows no box.
  const QuitQuestion isStopSignalled{&isQuitSignalled};
  // Created by the start-up (100 ms, off) and kept for the whole run.
  std::unique_ptr<QuitTimerClass> QuitTimer;
  // The data folder; nil in a second copy of the program.
  framework::FolderItem PrefFolderFolderItem;
  // The single-instance lock "KDServer", taken on the data folder.
  std::unique_ptr<framework::NamedMutex> KDMutex;

  // The application's events, raised by the framework.
  void Event_Open();
  void Event_Close();
  void Event_EnableMenuItems();

  // The preferences file KDServer.prf in the data folder (src/app/Preferences.cpp). loadPrefs
  // reads it once at start-up (defaults without a file) and is the first use of the windows;
  // it returns false when the start-up must go no further: the file is there but cannot be
  // read (said, with the exit status set), or the quit ran while one of its boxes was up.
  // savePrefs replaces the file whole and returns false when nothing was written: no data
  // folder, the load has not ended, or a write failure it has reported (at shut-down also on
  // standard error and in the logs, with the exit status set; with no box after a stop signal).
  bool loadPrefs();
  bool savePrefs();

  // Start-up steps that others (and tests) call on their own.
  // Makes QuitTimer: period 100 ms, mode off.
  void createQuitTimer();
  // Chooses the data folder and its "Logs" folder and creates them when missing.
  void chooseDataFolder();
  // The data folder, whether it is there or not; nil when the system names no per-user data
  // folder.
  static framework::FolderItem dataFolder();
  // The data folder, made (with the folders above it) when missing; nil when the system names
  // no per-user data folder.
  static framework::FolderItem makeDataFolder();
  // Why the data folder cannot be had when it is, or a folder above it is, a symbolic link
  // that leads nowhere (a share not mounted yet), naming the link and where it leads; empty
  // otherwise.
  static QString dataFolderBehindADeadLink();
  // Why the debug folder, the first thing the start-up makes in the data folder, cannot be made
  // there (HTTPServerModule::debugFolderProblem, which makes a missing data folder), and what to
  // do about it; empty when it can.
  static QString debugFolderCannotBeMade();
  // Hands the common services what they use of the shell: the data folder.
  static void installCommonNeighbours();
  // Registers the Close and menu-enabling events, and the preferences' window-opened and
  // window-closed handlers, with the framework, and installs the menu bar.
  void installWithFramework();
  // Runs the administrator's modal dialog: the first-run password form when no password is
  // stored, else the login. CommonModule::isAdminLoggedIn tells the outcome.
  void runAdministratorGate();
  // Begins the process activity and gives its token to the main window.
  void beginProcessActivity();
  // Ends the start-up on something the administrator must mend first: the run ends failed, and
  // message goes to standard error, the system log and, where somebody can see it, into a box.
  // Writes no file. The caller makes the start-up go no further.
  static void stopStartUp(const QString& message);
  // The run ends failed, with no password asked by the quit that ends it, and message goes to
  // standard error and the system log; the box is the caller's.
  static void failStartUp(const QString& message);

 private:
  static bool isQuitClosed();
  static bool isQuitSignalled();
};
