// SIGTERM, SIGINT and SIGHUP end the program the way File > Quit does (windows closed, the
// application's Close event run), as a service manager expects, instead of killing it mid-write;
// whatever box is up, they wait for nobody.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers of the three signals once, for the rest of the run; the quit they ask
  // for runs later, from the event loop, never inside the signal handler.
  static void install();

 private:
  explicit QuitSignals(int readFd, QObject* parent);
  void Event_Signal();

  int readFd_;
  QSocketNotifier* notifier_;
};
