#include "platform/framework/widgets/Application.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <vector>

#include "platform/framework/UserAlert.h"
#include "platform/framework/widgets/Desktop.h"
#include "platform/framework/widgets/MenuBar.h"
#include "platform/framework/widgets/Window.h"

namespace framework {
namespace {

QuitPhase g_quitPhase = QuitPhase::Running;
QuitCause g_quitCause = QuitCause::Person;
int g_exitStatus = 0;
// Whether the main loop runs (tests drive windows without one). Only then may the quit end every
// loop: an exit() with no main loop would make every later modal run return at once.
bool g_mainLoopRunning = false;
std::function<void()> g_closeHandler;
std::function<void()> g_enableMenuItemsHandler;
std::function<void(Window*)> g_windowOpenedHandler;
std::function<void(Window*)> g_windowClosedHandler;
QPointer<MenuBar> g_applicationMenuBar;

// Qt's quit requests (QEvent::Quit on the application) take the framework's road.
class QuitFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::Quit) {
      quitApplication();
      return true;
    }
    return false;
  }
};

// Ends every modal run on the stack: a modal window or message box that hides ends its run, as
// its own button would. Bounded, in case a widget stays modal while hidden.
void endModalRuns() {
  constexpr int kMostNestedModalRuns = 16;
  for (int i = 0; i < kMostNestedModalRuns; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    modal->hide();
  }
}

}  // namespace

void installApplication() {
  static QuitFilter* filter = nullptr;
  if (!filter) {
    filter = new QuitFilter(qApp);
    qApp->installEventFilter(filter);
  }
  // Without a screen a box would wait for nobody: its text goes to standard error instead.
  if (hasScreen()) installDesktopAlerts();
}

int runEventLoop() {
  g_mainLoopRunning = true;
  const int status = QApplication::exec();
  g_mainLoopRunning = false;
  return status;
}

bool quitApplication(QuitCause cause) {
  if (cause == QuitCause::Signal) g_quitCause = cause;
  if (g_quitPhase == QuitPhase::Closing) {
    // A quit under way waits on a window's close handler, which runs a modal window (the main
    // window asks for the password). A second quit (a stop signal, Quit chosen in that window)
    // ends the modal runs as their own buttons would, so the waiting quit goes on rather than
    // both waiting for somebody at the screen.
    endModalRuns();
    return false;
  }
  if (g_quitPhase == QuitPhase::Closed) {
    // The windows are closed and the Close event runs, maybe waiting on a message box (a save
    // that failed). Only a stop signal ends it: nobody need read it then. A person's quit asked
    // for again (the quit timer armed when the password was not given, a Quit chosen twice) is
    // the quit already under way, whose box is there to be read. Once the loops are ending
    // there is none left to end.
    if (cause == QuitCause::Signal) endModalRuns();
    return false;
  }
  g_quitPhase = QuitPhase::Closing;
  g_quitCause = cause;
  std::vector<QPointer<Window>> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<Window*>(widget); window && !window->isClosed())
      windows.emplace_back(window);
  }
  for (const QPointer<Window>& window : windows) {
    if (window && !window->isClosed() && !window->close()) {
      g_quitPhase = QuitPhase::Running;
      return false;
    }
  }
  g_quitPhase = QuitPhase::Closed;
  if (g_closeHandler) g_closeHandler();
  // exit() ends every running event loop, the nested modal ones included.
  if (g_mainLoopRunning) QCoreApplication::exit(g_exitStatus);
  return true;
}

QuitPhase quitPhase() { return g_quitPhase; }

QuitCause quitCause() { return g_quitCause; }

void resetQuitForTesting() {
  g_quitPhase = QuitPhase::Running;
  g_quitCause = QuitCause::Person;
}

void setExitStatus(int status) { g_exitStatus = status; }

int exitStatus() { return g_exitStatus; }

void setApplicationCloseHandler(std::function<void()> handler) {
  g_closeHandler = std::move(handler);
}

void setApplicationEnableMenuItemsHandler(std::function<void()> handler) {
  g_enableMenuItemsHandler = std::move(handler);
}

void setWindowOpenedHandler(std::function<void(Window*)> handler) {
  g_windowOpenedHandler = std::move(handler);
}

void setWindowClosedHandler(std::function<void(Window*)> handler) {
  g_windowClosedHandler = std::move(handler);
}

void raiseWindowOpened(Window* window) {
  if (g_windowOpenedHandler) g_windowOpenedHandler(window);
}

void raiseWindowClosed(Window* window) {
  if (g_windowClosedHandler) g_windowClosedHandler(window);
}

void updateMenuItems() {
  if (g_enableMenuItemsHandler) g_enableMenuItemsHandler();
  if (Window* front = frontWindow()) front->raiseEnableMenuItems();
}

void setApplicationMenuBar(MenuBar* bar) { g_applicationMenuBar = bar; }

MenuBar* applicationMenuBar() { return g_applicationMenuBar; }

Window* frontWindow() {
  QWidget* candidate = QApplication::activeModalWidget();
  if (!qobject_cast<Window*>(candidate)) candidate = QApplication::activeWindow();
  return qobject_cast<Window*>(candidate);
}

}  // namespace framework
