/*
 * Runs the benchmark's server in a forked child and measures it from the parent through /proc.
 * startServerProcess opens a pipe and forks; the child runs serve, which prepares the service,
 * lets the benchmark's set-up add to the listener, listens on a port the system chooses and writes
 * that port into the pipe. The parent blocks on the pipe, so it returns only once the server
 * listens or has died. The measurements read the child's /proc entries by pid, and stop sends
 * SIGTERM and reaps the child.
 */
#include "BenchServerProcess.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchCommandService.h"
#include "command/MyRequesterCommand.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr qsizetype kPageBytes = 1024;
// The server process ends by itself after this long, whatever happens to the benchmark.
constexpr int kMaxServerSeconds = 1800;

// Every path ends in _exit, so the child never runs the exit handlers or static destructors it
// copied from the parent.
[[noreturn]] void serve(int argc, char** argv, const QString& home, const ServerSetUp& setUp,
                        int reportFd) {
  QCoreApplication app(argc, argv);
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    _exit(2);
  }
  HTTPServerModule::openDebugLog();  // as the program does at start-up
  const QString dataFolder = home + QStringLiteral("/data");
  QDir().mkpath(dataFolder + QStringLiteral("/Logs"));
  const QString pages = home + QStringLiteral("/pages");
  QDir().mkpath(pages);
  QFile page(pages + QStringLiteral("/page.html"));
  if (!page.open(QIODevice::WriteOnly) || page.write(QByteArray(kPageBytes, 'k')) != kPageBytes)
    _exit(2);
  page.close();
  prepareBenchCommandService(dataFolder);

  MyHTTPServerSocket listener;
  listener.AddURL(QStringLiteral("/kds.cmd"), std::make_shared<MyRequesterCommand>());
  listener.AddURL(QStringLiteral("/folder/"), framework::FolderItem(pages));
  if (!setUp(pages, dataFolder, listener)) {
    std::fprintf(stderr, "the server could not be set up\n");
    _exit(2);
  }
  listener.Port = 0;  // the system chooses
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Listen();
  const quint16 port = listener.listeningPort();
  // A port of 0 means Listen failed; exiting before the two bytes are written leaves the parent
  // reading end of file.
  if (port == 0 || ::write(reportFd, &port, sizeof port) != sizeof port) _exit(2);
  ::close(reportFd);
  // The program polls its connections once a second from the main window's timer.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &listener, [&listener] { listener.Poll(); });
  poll.start(1000);
  QTimer::singleShot(kMaxServerSeconds * 1000, &app, &QCoreApplication::quit);
  _exit(app.exec());
}

}  // namespace

double ServerProcess::cpuSeconds() const {
  // The scheduler's nanoseconds of each of the process's threads, where the kernel keeps them:
  // /proc/<pid>/stat counts in ticks of 10 ms, as much as a short request costs.
  double nanoseconds = 0;
  bool counted = false;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (!schedstat.open(QIODevice::ReadOnly)) continue;
    nanoseconds += schedstat.readAll().split(' ').front().toDouble();
    counted = true;
  }
  if (counted) return nanoseconds / 1e9;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // Fields after the command name, which ends with the last ")": state is field 3.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  // After the command name, index 0 is field 3, so utime (field 14) and stime (field 15) are
  // indices 11 and 12, counted in clock ticks.
  return (fields[11].toDouble() + fields[12].toDouble()) / ::sysconf(_SC_CLK_TCK);
}

double ServerProcess::peakMB() const {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
  return 0;
}

void ServerProcess::resetPeak() const {
  QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
  // Writing 5 to clear_refs resets the kernel's peak resident size, so VmHWM counts from here.
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void ServerProcess::stop() {
  // Keeps kill away from pid 0 and -1, which signal a whole group of processes; pid is reset after
  // reaping, so a second stop does nothing.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

ServerProcess startServerProcess(int argc, char** argv, const QString& home,
                                 const ServerSetUp& setUp) {
  ServerProcess server;
  int report[2];
  if (::pipe(report) != 0) return server;
  server.pid = ::fork();
  if (server.pid < 0) return server;
  if (server.pid == 0) {
    ::close(report[0]);
    pinTo(std::getenv("KD_BENCH_SERVER_CPUS"));
    serve(argc, argv, home, setUp, report[1]);
  }
  ::close(report[1]);
  pinTo(std::getenv("KD_BENCH_CLIENT_CPUS"));
  // The parent's write end is already closed, so a child that dies before writing makes this read
  // return 0 instead of blocking.
  if (::read(report[0], &server.port, sizeof server.port) != sizeof server.port) {
    std::fprintf(stderr, "the server did not start\n");
    server.stop();
    server.port = 0;
  }
  ::close(report[0]);
  return server;
}

void pinTo(const char* cpus) {
  if (!cpus || !*cpus) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const QByteArray& part : QByteArray(cpus).split(',')) {
    const QList<QByteArray> range = part.split('-');
    const int first = range.front().toInt();
    const int last = range.back().toInt();
    // "2-7" splits into 2 and 7 and sets CPUs 2 to 7; "1" has one part, so first and last are both
    // 1.
    for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  // Pid 0 means the calling thread, and threads it creates later inherit the mask, so the child
  // pins before serve starts any.
  sched_setaffinity(0, sizeof set, &set);
}

BenchRun::BenchRun(int& argc, char** argv, const ServerSetUp& setUp)
    : home_(QDir::tempPath() + QStringLiteral("/kdbench-XXXXXX")) {
  if (!home_.isValid()) return;
  // Set before the fork, so the child's home, logs and data use these folders too.
  useBenchHome(home_.path());
  server = startServerProcess(argc, argv, home_.path(), setUp);
  if (!server.isRunning()) return;
  // Created only after the fork, so the child starts without an application and builds its own in
  // serve.
  app_ = std::make_unique<QCoreApplication>(argc, argv);
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return;
  }
  isReady_ = true;
}

bool isHelpAsked(int argc, char** argv, const char* usage) {
  if (argc < 2 || (QByteArray(argv[1]) != "-h" && QByteArray(argv[1]) != "--help")) return false;
  std::printf("%s", usage);
  return true;
}
