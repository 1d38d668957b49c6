// Measures KDPing, KDUserLogin and KDWriteData (64 KB) against the real listener: several
// client threads (blocking OpenSSL, one shared client context), each request on a new TLS
// connection to 127.0.0.1, the server on the main thread's event loop as in the program.
// Prints requests/s and median and p99 latency.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BlockingTlsClient.h"
#include "command/CommandNeighbours.h"
#include "command/KDTestClient.h"
#include "command/MyRequesterCommand.h"
#include "command/MyRequesterIndex.h"
#include "common/CommonModule.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kDefaultClients = 8;
constexpr int kDefaultRequestsPerClient = 200;
constexpr int kMaxRequestsPerClient = 100000;
constexpr qsizetype kUploadBytes = 64 * 1024;

struct Scenario {
  const char* name;
  QByteArray request;
};

kdclient::Fields registration(const QString& login) {
  return {{"KDCommand", "KDUserLogin"},
          {"KDIPAddress", "127.0.0.1"},
          {"KDUserLogin", login},
          {"KDComputerName", "bench-pc"},
          {"KDComputerSignature", "bench-sig"},
          {"KDUserName", "Bench User"},
          {"KDDepartment", "Load"},
          {"KDEmailAddress", "bench@example.org"}};
}

QString randomText(qsizetype length) {
  QString text(length, Qt::Uninitialized);
  for (qsizetype i = 0; i < length; ++i)
    text[i] = QChar(static_cast<char16_t>(0x21 + QRandomGenerator::global()->bounded(94)));
  return text.replace(QLatin1Char('<'), QLatin1Char('~'));
}

QByteArray requestOf(const kdclient::Fields& fields) {
  return kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText(fields), framework::ServerConfig::current().commandKey));
}

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
  return sorted[index];
}

void run(const Scenario& scenario, const BlockingTlsClient& client, quint16 port, int clients,
         int perClient) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  int running = clients;
  QEventLoop loop;
  std::vector<std::unique_ptr<QThread>> threads;
  QElapsedTimer wall;
  wall.start();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back(QThread::create([&, c] {
      for (int i = 0; i < perClient; ++i) {
        QElapsedTimer t;
        t.start();
        const auto reply = client.exchange(port, scenario.request);
        latencies[c].push_back(t.nsecsElapsed() / 1e6);
        if (!reply || !reply->startsWith("HTTP/1.1 200 ")) ++failures;
      }
    }));
    QObject::connect(threads.back().get(), &QThread::finished, &loop, [&] {
      if (--running == 0) loop.quit();
    });
    threads.back()->start();
  }
  // The server is served from this thread's event loop while the clients run.
  loop.exec();
  const double seconds = wall.nsecsElapsed() / 1e9;
  for (auto& thread : threads) thread->wait();

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  std::printf("%-22s %3d clients x %5d  %9.1f req/s  median %7.2f ms  p99 %7.2f ms  failures %d\n",
              scenario.name, clients, perClient, all.size() / seconds, percentile(all, 0.5),
              percentile(all, 0.99), failures.load());
}

}  // namespace

int main(int argc, char** argv) {
  // A private home, as the tests have: data, logs and the debug log stay out of the user's.
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kdbench-XXXXXX"));
  if (!home.isValid()) return 2;
  const QByteArray h = home.path().toUtf8();
  ::setenv("HOME", h.constData(), 1);
  ::setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
  QCoreApplication app(argc, argv);
  const int clients = argc > 1 ? std::clamp(atoi(argv[1]), 1, 64) : kDefaultClients;
  const int perClient =
      argc > 2 ? std::clamp(atoi(argv[2]), 1, kMaxRequestsPerClient) : kDefaultRequestsPerClient;

  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }

  HTTPServerModule::openDebugLog();  // as the program does at start-up
  const QString dataFolder = home.path() + QStringLiteral("/data");
  QDir().mkpath(dataFolder + QStringLiteral("/Logs"));
  CommonModule::chrCR = QStringLiteral("\r");
  CommonModule::platformEOL = QStringLiteral("\r");
  CommonModule::neighbours::prefFolder = [dataFolder] { return framework::FolderItem(dataFolder); };
  CommonModule::logsFolder = framework::FolderItem(dataFolder + QStringLiteral("/Logs"));
  CommonModule::syncPeriod = QStringLiteral("24");
  commandservice::neighbours::isIPRangeFilterOn = [] { return false; };

  auto command = std::make_shared<MyRequesterCommand>();
  auto index = std::make_shared<MyRequesterIndex>();
  auto listener = std::make_shared<MyHTTPServerSocket>();
  listener->AddURL(QStringLiteral("/index.html"), index);
  listener->AddURL(QStringLiteral("/kds.cmd"), command);
  listener->Port = 0;  // the system chooses
  listener->setListenAddress(QHostAddress::LocalHost);
  listener->Listen();
  const quint16 port = listener->listeningPort();
  if (port == 0) {
    std::fprintf(stderr, "the listener did not start\n");
    return 2;
  }

  // One registered user for the upload; registrations repeat an existing login.
  const QString login = QStringLiteral("bench");
  kdclient::sendCommand(port, registration(login), framework::ServerConfig::current().commandKey);

  const Scenario scenarios[] = {
      {"KDPing", requestOf({{"KDCommand", "KDPing"}, {"KDIPAddress", "127.0.0.1"}})},
      {"KDUserLogin", requestOf(registration(login))},
      {"KDWriteData 64 KB", requestOf({{"KDCommand", "KDWriteData"},
                                       {"KDIPAddress", "127.0.0.1"},
                                       {"KDUserLogin", login},
                                       {"KDData", randomText(kUploadBytes)}})},
  };
  const BlockingTlsClient client;
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  for (const Scenario& scenario : scenarios)
    if (only.isEmpty() || QString::fromLatin1(scenario.name).startsWith(only))
      run(scenario, client, port, clients, perClient);
  return 0;
}
