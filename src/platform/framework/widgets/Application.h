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
// framework::UserAlert become real ones. Call once after the QApplication exists.
void installApplication();

// Runs the main event loop until the application quits; returns its exit status.
int runEventLoop();

// The framework's Quit: asks every window to close (their CancelClose events see that the
// application is quitting); when one refuses, the quit is abandoned and false is returned.
// Otherwise the application's Close event runs and the event loop ends with the exit status,
// also when the quit comes from inside a modal run (which ends because its window has closed,
// or, for a message box, because every event loop ends). A quit asked for while one is under
// way and waiting on a modal run (a window's close handler asking for the password, a message
// box of the Close event) ends that run as its own button would, so the quit goes on.
bool quitApplication();
// The status the event loop ends with at the quit (0 until set).
void setExitStatus(int status);
int exitStatus();
// True while quitApplication() is closing the windows.
bool isApplicationQuitting();
// How many quits have run to their end; lets tests see a quit without a main loop.
int completedQuitCount();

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
