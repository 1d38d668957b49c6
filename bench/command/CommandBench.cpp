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
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "BenchCommandService.h"
#include "BenchServerProcess.h"
#include "BenchUsers.h"
#include "BlockingTlsClient.h"
#include "RandomBase64Text.h"
#include "command/KDTestClient.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kDefaultClients = 8;
constexpr int kDefaultRequestsPerClient = 200;
constexpr int kMaxClients = 64;
constexpr int kMaxRequestsPerClient = 100000;
constexpr int kMaxUsers = 1000000;
// Distinct payloads per client, used in turn: no upload repeats the one before it.
constexpr int kPayloadsPerClient = 3;
constexpr qsizetype kSmallData = 64 * 1024;
constexpr qsizetype kLargeData = 900 * 1024;

using benchusers::loginOf;
using benchusers::registration;

QByteArray requestOf(const kdclient::Fields& fields) {
  return kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText(fields), framework::ServerConfig::current().commandKey));
}

// ---- the measuring process ----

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

}  // namespace

int main(int argc, char** argv) {
  if (isHelpAsked(argc, argv,
                  "usage: command_bench [clients] [requests-per-client] [scenario prefix] [users]\n"
                  "environment: KD_BENCH_SERVER_CPUS, KD_BENCH_CLIENT_CPUS (e.g. 1 and 2-7)\n"))
    return 0;
  const int clients = argc > 1 ? std::clamp(atoi(argv[1]), 1, kMaxClients) : kDefaultClients;
  const int perClient =
      argc > 2 ? std::clamp(atoi(argv[2]), 1, kMaxRequestsPerClient) : kDefaultRequestsPerClient;
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  const int users = std::max(clients, argc > 4 ? std::clamp(atoi(argv[4]), 1, kMaxUsers) : 1);

  BenchRun bench(argc, argv, [users](const QString&, const QString&, MyHTTPServerSocket&) {
    return benchusers::addUsers(users);
  });
  if (!bench.isReady()) return 2;
  const ServerProcess& server = bench.server;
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
  return 0;
}
