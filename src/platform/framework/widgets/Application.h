// The application side of the framework: the quit (every window asked to close, then the
// application's Close event, then the event loop ends), the application's menu bar and its
// menu-enabling event, the front window, and the main event loop.
#pragma once

#include <QString>
#include <functional>

namespace framework {

class MenuBar;
class Window;

// Makes the framework's behaviour the application's: Qt's own quit requests (the last window
// closed, framework::requestQuit) run quitApplication(), and message boxes and the beep of
// framework::UserAlert become real ones where there is a screen (hasScreen); without one, a
// box's text goes to standard error and the box is over at once. Call once after the
// QApplication exists.
void installApplication();

// Runs the main event loop until the application quits; returns its exit status.
int runEventLoop();

// Where the run stands in its quit. It moves only forward, but for a quit a window refuses:
//   Running  no quit under way: the start, and again after a refused quit;
//   Closing  a quit asks every window to close (a window's close request may run a modal window
//            meanwhile, as the main window asks for the password);
//   Closed   every window has closed: the application's Close event runs, then every event loop
//            ends. Never left: code back from a nested loop (a start-up step after its box) that
//            finds it Closed is past the shut-down and must make nothing more.
enum class QuitPhase { Running, Closing, Closed };
// Why the quit under way, or the last one, was asked for: by a person (a Quit command or button,
// the program on a person's behalf), who may still be shown a box, or by a stop signal, after
// which nobody need be at the screen. A stop signal during a person's quit makes it a signal's.
enum class QuitCause { Person, Signal };

// The framework's Quit: asks every window to close (their CancelClose events see that the
// application is quitting); when one refuses, the quit is abandoned and false is returned.
// Otherwise the application's Close event runs and the event loop ends with the exit status,
// also when the quit comes from inside a modal run (which ends because its window has closed,
// or, for a message box, because every event loop ends). A quit asked for while one is under
// way returns false. While windows are still asked to close, it ends the modal runs their close
// handlers wait on (the main window asking for the password, a box over it) as their own buttons
// would, so the quit goes on. Once every window has closed, only a stop signal ends the modal
// runs of the Close event (the box of a save that failed): a person's quit asked for again is
// the one under way, and its box waits to be read.
bool quitApplication(QuitCause cause = QuitCause::Person);
QuitPhase quitPhase();
QuitCause quitCause();
// A new run in the same process: Running again (tests that start the program more than once).
void resetQuitForTesting();
// The status the event loop ends with at the quit (0 until set).
void setExitStatus(int status);
int exitStatus();

// The application's Close event (run by a quit after the windows have closed) and its
// menu-enabling event (run each time a menu is about to show, before the front window's).
void setApplicationCloseHandler(std::function<void()> handler);
void setApplicationEnableMenuItemsHandler(std::function<void()> handler);
// Runs each time a window has been made (its Open handlers run, still hidden), and each time one
// closes for good while the window and its controls still exist: what must outlive a window
// (where it stood, its switches) is kept there, and given to the next one. One handler each.
void setWindowOpenedHandler(std::function<void(Window*)> handler);
void setWindowClosedHandler(std::function<void(Window*)> handler);
// Called by a window once it has been made, and once its close has been accepted.
void raiseWindowOpened(Window* window);
void raiseWindowClosed(Window* window);
// Raises the menu-enabling events: the application's, then the front window's.
void updateMenuItems();

// The application's menu bar. A window without a menu bar of its own still answers the bar's
// keyboard shortcuts.
void setApplicationMenuBar(MenuBar* bar);
MenuBar* applicationMenuBar();

// The window in front: the active modal window, else the active window, else nullptr.
Window* frontWindow();

}  // namespace framework
