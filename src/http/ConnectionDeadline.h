// The time limits of one connection: a request (and the TLS handshake before it) must arrive
// whole in time, and a reply that is being sent must keep moving. Idle sockets, unfinished
// handshakes, slowly trickled requests and readers that never read would otherwise hold a
// descriptor each for ever.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <functional>

class ConnectionDeadline : public QObject {
  Q_DISABLE_COPY_MOVE(ConnectionDeadline)

 public:
  // expired runs once a limit is passed; the connection is expected to close then.
  // sinceOutputMoved tells how many milliseconds ago the kernel last took some of the
  // connection's output, by whatever path it was handed over.
  ConnectionDeadline(std::function<void()> expired, std::function<qint64()> sinceOutputMoved);

  // The request must be complete within seconds from now; 0 or less sets no limit.
  void startArrival(qint32 seconds);
  // A reply is on its way: expires once its output has not moved for seconds (0 or less:
  // no limit). Counts from now.
  void startSending(qint32 seconds);
  void stop() { timer_.stop(); }
  // An arrival limit runs (startArrival with a limit, not expired or stopped since).
  bool isTimingArrival() const { return timer_.isActive() && !isSending_; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  std::function<void()> expired_;
  std::function<qint64()> sinceOutputMoved_;
  QBasicTimer timer_;
  QElapsedTimer sendingSince_;
  qint64 stallLimitMs_ = 0;
  bool isSending_ = false;
};
