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

bool g_quitting = false;
bool g_closing = false;
int g_exitStatus = 0;
bool g_mainLoopRunning = false;
int g_completedQuits = 0;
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
  installDesktopAlerts();
}

int runEventLoop() {
  g_mainLoopRunning = true;
  const int status = QApplication::exec();
  g_mainLoopRunning = false;
  return status;
}

bool quitApplication() {
  // Once the main loop is ending, a later quit (a timer armed meanwhile) has nothing to do.
  if (g_mainLoopRunning && g_completedQuits > 0) return false;
  if (g_quitting || g_closing) {
    // A quit under way waits on a window's close handler, which runs a modal window (the main
    // window asks for the password), or on a message box of the Close event (a save that
    // failed). A second quit (a stop signal, Quit chosen in that window) ends the modal runs as
    // their own buttons would, so the waiting quit goes on rather than both waiting for
    // somebody at the screen.
    endModalRuns();
    return false;
  }
  g_quitting = true;
  std::vector<QPointer<Window>> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<Window*>(widget); window && !window->isClosed())
      windows.emplace_back(window);
  }
  for (const QPointer<Window>& window : windows) {
    if (window && !window->isClosed() && !window->close()) {
      g_quitting = false;
      return false;
    }
  }
  g_quitting = false;
  g_closing = true;
  if (g_closeHandler) g_closeHandler();
  g_closing = false;
  ++g_completedQuits;
  // exit() ends every running event loop, the nested modal ones included.
  if (g_mainLoopRunning) QCoreApplication::exit(g_exitStatus);
  return true;
}

void setExitStatus(int status) { g_exitStatus = status; }

int exitStatus() { return g_exitStatus; }

bool isApplicationQuitting() { return g_quitting; }

int completedQuitCount() { return g_completedQuits; }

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
