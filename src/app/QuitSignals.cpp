#include "app/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "app/App.h"
#include "platform/framework/widgets/Application.h"

namespace {

// The write end of the self-pipe. A signal handler may only do async-signal-safe work, so it
// writes one byte here and the event loop does the rest.
volatile sig_atomic_t g_writeFd = -1;

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (g_writeFd >= 0) (void)!::write(g_writeFd, &byte, 1);  // a full pipe already holds a wake-up
  errno = saved;
}

}  // namespace

void QuitSignals::install() {
  if (g_writeFd >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default then
  new QuitSignals(fds[0], QCoreApplication::instance());
  g_writeFd = fds[1];

  struct sigaction action = {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

QuitSignals::QuitSignals(int readFd, QObject* parent)
    : QObject(parent),
      readFd_(readFd),
      notifier_(new QSocketNotifier(readFd, QSocketNotifier::Read, this)) {
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::Event_Signal);
}

void QuitSignals::Event_Signal() {
  char bytes[16];
  while (::read(readFd_, bytes, sizeof bytes) > 0) {
  }
  // As File > Quit: the flag first, so closing the main window asks no password. Nobody need
  // be at the screen: the shut-down shows no box, and a box up now ends with the quit.
  if (App* app = App::instance()) app->isAlreadyQuitting = true;
  framework::quitApplication(framework::QuitCause::Signal);
}
