// Measures the client command service against the real listener, in a server process of its
// own (forked, pinned to one core when asked) so its CPU time and peak memory are its alone:
// client threads in this process (blocking OpenSSL, one shared client context), each request on
// a new TLS connection to 127.0.0.1. For each scenario prints requests/s, median and p99
// latency, the server's CPU time per request and its peak resident memory during the scenario.
//
// Uploads differ on every request: each client writes its own user from a ring of distinct
// payloads, as real clients do (SQLite skips pages whose bytes did not change). A 1 KB static
// page is the yardstick for the command rates. The database can be filled with many users
// first, to show lookups by login staying flat.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "BenchCommandService.h"
#include "BenchUsers.h"
#include "BlockingTlsClient.h"
#include "RandomBase64Text.h"
#include "command/CommandNeighbours.h"
#include "command/KDTestClient.h"
#include "command/MyRequesterCommand.h"
#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace {

constexpr int kDefaultClients = 8;
constexpr int kDefaultRequestsPerClient = 200;
constexpr int kMaxClients = 64;
constexpr int kMaxRequestsPerClient = 100000;
constexpr int kMaxUsers = 1000000;
// The server process ends by itself after this long, whatever happens to this one.
constexpr int kMaxServerSeconds = 1800;
// Distinct payloads per client, used in turn: no upload repeats the one before it.
constexpr int kPayloadsPerClient = 3;
constexpr qsizetype kPageBytes = 1024;
constexpr qsizetype kSmallData = 64 * 1024;
constexpr qsizetype kLargeData = 900 * 1024;

using benchusers::loginOf;
using benchusers::registration;

QByteArray requestOf(const kdclient::Fields& fields) {
  return kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText(fields), framework::ServerConfig::current().commandKey));
}

// ---- the server process ----

[[noreturn]] void serve(int argc, char** argv, const QString& home, int users, int reportFd) {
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
  benchusers::addUsers(users);

  MyHTTPServerSocket listener;
  listener.AddURL(QStringLiteral("/kds.cmd"), std::make_shared<MyRequesterCommand>());
  listener.AddURL(QStringLiteral("/folder/"), framework::FolderItem(pages));
  listener.Port = 0;  // the system chooses
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Listen();
  const quint16 port = listener.listeningPort();
  if (port == 0 || ::write(reportFd, &port, sizeof port) != sizeof port) _exit(2);
  ::close(reportFd);
  // The program polls its connections once a second from the main window's timer.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &listener, [&listener] { listener.Poll(); });
  poll.start(1000);
  QTimer::singleShot(kMaxServerSeconds * 1000, &app, &QCoreApplication::quit);
  _exit(app.exec());
}

// ---- the measuring process ----

struct ServerProcess {
  pid_t pid = -1;
  quint16 port = 0;

  // User plus system CPU time so far, in seconds.
  double cpuSeconds() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ")": state is field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / ::sysconf(_SC_CLK_TCK);
  }
  // Peak resident memory since the last reset, in MB.
  double peakMB() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmHWM:"))
        return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
  }
  void resetPeak() const {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  }
};

struct Scenario {
  QString name;
  // Requests of client c in turn.
  std::vector<std::vector<QByteArray>> requests;
};

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

void run(const Scenario& scenario, const BlockingTlsClient& client, const ServerProcess& server,
         int perClient) {
  const int clients = static_cast<int>(scenario.requests.size());
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  server.resetPeak();
  const double cpuBefore = server.cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const auto& mine = scenario.requests[c];
      for (int i = 0; i < perClient; ++i) {
        QElapsedTimer t;
        t.start();
        const auto reply = client.exchange(server.port, mine[i % mine.size()]);
        latencies[c].push_back(t.nsecsElapsed() / 1e6);
        if (!reply || !reply->startsWith("HTTP/1.1 200 ")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const double seconds = wall.nsecsElapsed() / 1e9;
  const double cpu = server.cpuSeconds() - cpuBefore;

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  std::printf(
      "%-20s %3d x %5d  %8.1f req/s  median %7.2f ms  p99 %7.2f ms  server CPU %7.0f us/req"
      "  peak %6.1f MB  failures %d\n",
      qUtf8Printable(scenario.name), clients, perClient, all.size() / seconds, percentile(all, 0.5),
      percentile(all, 0.99), cpu * 1e6 / all.size(), server.peakMB(), failures.load());
  std::fflush(stdout);
}

// Every client sends the same request.
Scenario same(const QString& name, int clients, const QByteArray& request) {
  return {name, std::vector<std::vector<QByteArray>>(clients, {request})};
}

// Each client works on its own user (the last ones added), from a ring of distinct uploads.
Scenario writes(const QString& name, int clients, int users, qsizetype bytes) {
  Scenario scenario{name, {}};
  for (int c = 0; c < clients; ++c) {
    std::vector<QByteArray> ring;
    for (int i = 0; i < kPayloadsPerClient; ++i) {
      const QString data =
          QString::fromLatin1(randomBase64Text(bytes, *QRandomGenerator::global()));
      ring.push_back(requestOf({{"KDCommand", "KDWriteData"},
                                {"KDIPAddress", "127.0.0.1"},
                                {"KDUserLogin", loginOf(users - 1 - c)},
                                {"KDData", data}}));
    }
    scenario.requests.push_back(std::move(ring));
  }
  return scenario;
}

Scenario reads(const QString& name, int clients, int users) {
  Scenario scenario{name, {}};
  for (int c = 0; c < clients; ++c) {
    scenario.requests.push_back({requestOf({{"KDCommand", "KDReadData"},
                                            {"KDIPAddress", "127.0.0.1"},
                                            {"KDUserLogin", loginOf(users - 1 - c)}})});
  }
  return scenario;
}

QByteArray pageRequest() {
  return "GET /folder/page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

void pinTo(const char* cpus) {
  if (!cpus || !*cpus) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const QByteArray& part : QByteArray(cpus).split(',')) {
    const QList<QByteArray> range = part.split('-');
    const int first = range.front().toInt();
    const int last = range.back().toInt();
    for (int cpu = first; cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (QByteArray(argv[1]) == "-h" || QByteArray(argv[1]) == "--help")) {
    std::printf(
        "usage: command_bench [clients] [requests-per-client] [scenario prefix] [users]\n"
        "environment: KD_BENCH_SERVER_CPUS, KD_BENCH_CLIENT_CPUS (e.g. 1 and 2-7)\n");
    return 0;
  }
  const int clients = argc > 1 ? std::clamp(atoi(argv[1]), 1, kMaxClients) : kDefaultClients;
  const int perClient =
      argc > 2 ? std::clamp(atoi(argv[2]), 1, kMaxRequestsPerClient) : kDefaultRequestsPerClient;
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  const int users = std::max(clients, argc > 4 ? std::clamp(atoi(argv[4]), 1, kMaxUsers) : 1);

  // A private home, as the tests have: data, logs and the debug log stay out of the user's.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kdbench-XXXXXX"));
  if (!home.isValid()) return 2;
  useBenchHome(home.path());

  int report[2];
  if (::pipe(report) != 0) return 2;
  ServerProcess server;
  server.pid = ::fork();
  if (server.pid < 0) return 2;
  if (server.pid == 0) {
    ::close(report[0]);
    pinTo(std::getenv("KD_BENCH_SERVER_CPUS"));
    serve(argc, argv, home.path(), users, report[1]);
  }
  ::close(report[1]);
  pinTo(std::getenv("KD_BENCH_CLIENT_CPUS"));
  const auto stopServer = [&server] {
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
  };
  if (::read(report[0], &server.port, sizeof server.port) != sizeof server.port) {
    std::fprintf(stderr, "the server did not start\n");
    stopServer();
    return 2;
  }
  ::close(report[0]);

  // This process needs the key to seal the requests.
  QCoreApplication app(argc, argv);
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    stopServer();
    return 2;
  }
  std::printf("server pid %d on 127.0.0.1:%u, %d users\n", server.pid, server.port, users);
  std::fflush(stdout);

  const BlockingTlsClient client;
  const auto wanted = [&only](const QString& name) {
    return only.isEmpty() || name.startsWith(only);
  };
  // Each scenario is built only when it runs, so the large payloads are not all held at once.
  const std::vector<std::pair<QString, std::function<Scenario()>>> scenarios = {
      {"page 1 KB", [&] { return same("page 1 KB", clients, pageRequest()); }},
      {"KDPing",
       [&] {
         return same("KDPing", clients,
                     requestOf({{"KDCommand", "KDPing"}, {"KDIPAddress", "127.0.0.1"}}));
       }},
      {"KDUserLogin",
       [&] { return same("KDUserLogin", clients, requestOf(registration(loginOf(users / 2)))); }},
      {"KDWriteData 64 KB",
       [&] { return writes("KDWriteData 64 KB", clients, users, kSmallData); }},
      {"KDReadData 64 KB", [&] { return reads("KDReadData 64 KB", clients, users); }},
      {"KDWriteData 900 KB",
       [&] { return writes("KDWriteData 900 KB", clients, users, kLargeData); }},
      {"KDReadData 900 KB", [&] { return reads("KDReadData 900 KB", clients, users); }},
  };
  for (const auto& [name, make] : scenarios)
    if (wanted(name)) run(make(), client, server, perClient);
  stopServer();
  return 0;
}
