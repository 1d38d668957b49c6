// The engine in a server process of the benchmark's own (forked, pinned to the CPUs asked for),
// so that the CPU time and the peak memory read from /proc are the server's alone: the
// listener on 127.0.0.1 with "/kds.cmd", "/folder/" over a folder with a 1 KB page, the
// one-second poll, and a data folder under the benchmark's private home.
#pragma once

#include <sys/types.h>

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class MyHTTPServerSocket;

struct ServerProcess {
  pid_t pid = -1;
  quint16 port = 0;

  bool isRunning() const { return pid > 0 && port != 0; }
  // User plus system CPU time so far, in seconds (to the nanosecond where the kernel keeps
  // schedstat).
  double cpuSeconds() const;
  // Peak resident memory since the last reset, in MB.
  double peakMB() const;
  void resetPeak() const;
  // Ends the process and waits for it.
  void stop();
};

// What a benchmark adds to the server before it listens (users, files, settings); false stops
// the server. It runs in the server process: pages is the folder served under "/folder/",
// dataFolder the command service's data folder.
using ServerSetUp = std::function<bool(const QString& pages, const QString& dataFolder,
                                       MyHTTPServerSocket& listener)>;

// Forks the server process, pinned to KD_BENCH_SERVER_CPUS when set, and pins this one to
// KD_BENCH_CLIENT_CPUS. Returns once the server listens; isRunning() is false when it did not
// start (what failed is on standard error).
ServerProcess startServerProcess(int argc, char** argv, const QString& home,
                                 const ServerSetUp& setUp);

// A benchmark's run: a private home (data, logs and the debug log stay out of the user's), the
// server process started in it, and this process's application with the configuration loaded
// (it needs the key to seal requests). The server ends with the run.
class BenchRun {
 public:
  BenchRun(int& argc, char** argv, const ServerSetUp& setUp);
  ~BenchRun() { server.stop(); }
  BenchRun(const BenchRun&) = delete;
  BenchRun& operator=(const BenchRun&) = delete;

  // False when the home, the server or the configuration failed (said on standard error).
  bool isReady() const { return isReady_; }

  ServerProcess server;

 private:
  QTemporaryDir home_;
  std::unique_ptr<QCoreApplication> app_;
  bool isReady_ = false;
};

// Prints usage and returns true when the first argument asks for help ("-h", "--help").
bool isHelpAsked(int argc, char** argv, const char* usage);

// Pins the calling process to the CPUs listed ("1", "2-7", "0,3"); nothing for an empty list.
void pinTo(const char* cpus);
