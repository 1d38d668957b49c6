// The engine under hostile load (not a test; run by hand, loopback only):
//   build/bin/hostile_bench [seconds-per-run] [rounds] [streams|senders [kind]|burst|churn [count]]
// Good clients (a static file and KDPing, each request on a new TLS connection) run alone,
// beside 1,000 idle connections, 100 slowloris clients and one client that pipelines requests
// and never reads, and beside one client that pipelines 60 downloads of the largest record an
// upload can store; the three runs take turns, round after round. Prints the good clients'
// rate and p99 latency for each and the server's peak resident memory. Then a burst: 500
// connections each send 999,000 bytes of an unfinished 1 MB request and close; it prints the
// server's resident memory before, at the peak and for 5 s after, with nothing after the burst
// and again with light traffic (a request held unfinished, a page twice a second). Streams: the
// good clients fetch a 1 KB page alone, then beside 4 clients that each send the start of a
// request and then 1 MiB writes as fast as the loopback takes them, reconnecting when cut: once
// "GET / HTTP/1.1\r\nX: " (a header line without end), once a POST whose Content-Length of
// 10^9 gets a 400 at once (a body that goes on after its refusal). It prints how much each was
// allowed to send, what the server read or discarded before the cut, the server's peak memory
// and the page's rate, p50 and p99 latency beside the calm ones (with the argument "streams" as
// the third, only this part runs; "burst" runs the bursts alone). Senders: the page alone,
// then beside 8 clients that each send 900 KB uploads (KDWriteData) one after another, each on
// a new connection, then beside 8 that send a GET with a cookie of distinct pairs as large as
// the input bound lets it be, then beside 8 that send each kind of request of short names
// (ShortNames.h: a query, a form, header lines or a cookie of one- or two-character names), and
// beside 8 that send the query and the form of one-character names to the command; it
// prints the page's rate and its share of the calm rate, p50, p99 and slowest, the senders'
// rate and the server's CPU ("senders" as the third argument runs this part alone, and a fourth
// runs only the kinds whose names start with it). Churn, run only with the argument "churn"
// (and a count, 200 unless given): after each of 20 polls, so many connections each hold an
// unfinished 1 MB request at once and close, beside 8 held all along, so the server takes and
// frees that many megabytes between every two polls while it holds 8 in use; it prints how many
// polls trimmed the heap, the CPU time of the trims and of the server, and the rounds' time.
// The server runs on this process's event loop as in the program (with its one-second poll),
// pinned to the first CPU it may use; the clients run in a child process on the other CPUs, so
// the memory figure and the CPU time are the server's alone. Pin the whole with taskset on a
// shared machine.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <linux/close_range.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "../command/BenchCommandService.h"
#include "../command/BenchUsers.h"
#include "../command/BlockingTlsClient.h"
#include "../command/RandomBase64Text.h"
#include "../command/ShortNames.h"
#include "command/CommandNeighbours.h"
#include "command/KDTestClient.h"
#include "command/MyRequesterCommand.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerClientHandler.h"
#include "http/MyHTTPServerSocket.h"
#include "http/RequestFraming.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/net/DescriptorLimit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIdleConnections = 1000;
constexpr int kSlowlorisConnections = 100;
constexpr int kGoodThreadsPerKind = 2;
constexpr int kDefaultSeconds = 10;
constexpr int kDefaultRounds = 3;
constexpr qsizetype kStaticFileBytes = 4096;
constexpr qsizetype kBigFileBytes = 256 * 1024;
constexpr int kPipelinedRequests = 20000;
constexpr int kPipelinedReads = 60;
constexpr int kBurstConnections = 500;
constexpr qint64 kBurstRequestLength = 1000000;
constexpr qint64 kBurstBytesSent = 999000;
constexpr int kBurstWatchMs = 5000;
// The light traffic after the second burst: a page twice a second, and a request held
// unfinished, renewed well inside the server's 10 s arrival deadline.
constexpr std::chrono::milliseconds kLightTrafficPagePeriod{500};
constexpr std::chrono::seconds kHeldRequestRenewal{8};

enum class Load { Calm, Hostile, PipelinedReads };
const char* const kLoadNames[] = {"baseline", "hostile", "reads"};

// What the client process reports for one run.
struct RunResult {
  double staticRate = 0, staticP99 = 0, pingRate = 0, pingP99 = 0;
  long failures = 0;
  long hostileReconnects = 0;
  long pipelinedRounds = 0;  // whole rounds of 60 downloads, every reply complete
};

sockaddr_in loopback(quint16 port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int connectTcp(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server has closed (or reset) the connection.
bool isClosed(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

struct TlsConnection {
  int fd = -1;
  SSL* ssl = nullptr;
  void close() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
    ssl = nullptr;
    fd = -1;
  }
  bool open(SSL_CTX* context, quint16 port) {
    close();
    fd = connectTcp(port);
    if (fd < 0) return false;
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) return true;
    ERR_clear_error();
    close();
    return false;
  }
  bool send(const QByteArray& bytes) {
    return ssl && SSL_write(ssl, bytes.constData(), int(bytes.size())) == int(bytes.size());
  }
};

// The hostile clients: each group keeps its connections open, reconnecting those the server
// closes, until stop is set.
class HostileLoad {
 public:
  HostileLoad(quint16 port, std::atomic<bool>& stop) : port_(port), stop_(stop) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    threads_.emplace_back([this] { keepIdle(); });
    threads_.emplace_back([this] { keepSlowloris(); });
    threads_.emplace_back([this] { keepPipelining(); });
  }
  ~HostileLoad() {
    for (std::thread& thread : threads_) thread.join();
    SSL_CTX_free(context_);
  }
  bool isEstablished() const { return established_.load() == 3; }
  long reconnects() const { return reconnects_.load(); }

 private:
  // Until stop: every 100 ms, runs step over the group.
  template <typename Step>
  void every100ms(Step step) {
    while (!stop_.load()) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // TCP connections that never send a byte (not even a TLS hello).
  void keepIdle() {
    std::vector<int> fds(kIdleConnections, -1);
    for (int& fd : fds) fd = connectTcp(port_);
    ++established_;
    std::vector<pollfd> watched(fds.size());
    every100ms([&] {
      // One poll for the whole group: the client side should cost little next to the server.
      for (size_t i = 0; i < fds.size(); ++i) watched[i] = {fds[i], POLLRDHUP, 0};
      ::poll(watched.data(), watched.size(), 0);
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] >= 0 && !(watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
          continue;
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = connectTcp(port_);
        ++reconnects_;
      }
    });
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }

  // TLS connections that send a request line and then one header byte a second.
  void keepSlowloris() {
    std::vector<TlsConnection> connections(kSlowlorisConnections);
    const QByteArray start = "GET /folder/page.html HTTP/1.1\r\nX-Slow: ";
    for (TlsConnection& c : connections)
      if (c.open(context_, port_)) c.send(start);
    ++established_;
    auto last = Clock::now();
    every100ms([&] {
      const bool tick = Clock::now() - last >= std::chrono::seconds(1);
      if (tick) last = Clock::now();
      for (TlsConnection& c : connections) {
        if (c.ssl && !isClosed(c.fd)) {
          if (tick) c.send("x");
          continue;
        }
        if (c.open(context_, port_)) c.send(start);
        ++reconnects_;
      }
    });
    for (TlsConnection& c : connections) c.close();
  }

  // One connection that sends many pipelined requests for a large file and never reads.
  void keepPipelining() {
    QByteArray pipelined;
    for (int i = 0; i < kPipelinedRequests; ++i)
      pipelined += "GET /folder/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    TlsConnection c;
    // Sending stops when the server stops reading (the send time-out ends the write).
    if (c.open(context_, port_)) c.send(pipelined);
    ++established_;
    every100ms([&] {
      if (c.ssl && !isClosed(c.fd)) return;
      if (c.open(context_, port_)) c.send(pipelined);
      ++reconnects_;
    });
    c.close();
  }

  quint16 port_;
  std::atomic<bool>& stop_;
  SSL_CTX* context_ = nullptr;
  std::atomic<int> established_{0};
  std::atomic<long> reconnects_{0};
  std::vector<std::thread> threads_;
};

// One connection after another, each pipelining kPipelinedReads downloads of the largest
// record and reading every reply, until stop.
class PipelinedReadsLoad {
 public:
  PipelinedReadsLoad(quint16 port, const QByteArray& readRequest, std::atomic<bool>& stop)
      : stop_(stop) {
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    QByteArray pipelined;
    for (int i = 0; i < kPipelinedReads; ++i) pipelined += readRequest;
    thread_ = std::thread([this, port, pipelined] {
      while (!stop_.load()) {
        TlsConnection c;
        if (!c.open(context_, port) || !c.send(pipelined)) {
          c.close();
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          continue;
        }
        QByteArray received;
        char buffer[65536];
        int n;
        while ((n = SSL_read(c.ssl, buffer, sizeof buffer)) > 0) received.append(buffer, n);
        ERR_clear_error();
        c.close();
        if (received.count("HTTP/1.1 200 ") == kPipelinedReads) ++rounds_;
      }
    });
  }
  ~PipelinedReadsLoad() {
    join();
    SSL_CTX_free(context_);
  }
  // Waits for the round under way (stop must be set).
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  long rounds() const { return rounds_.load(); }

 private:
  std::atomic<bool>& stop_;
  SSL_CTX* context_ = nullptr;
  std::atomic<long> rounds_{0};
  std::thread thread_;
};

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The client process's work for one run.
RunResult runClients(quint16 port, Load kind, int seconds, const QByteArray& staticRequest,
                     const QByteArray& pingRequest, const QByteArray& readRequest) {
  std::atomic<bool> stopHostile{false};
  std::unique_ptr<HostileLoad> load;
  std::unique_ptr<PipelinedReadsLoad> reads;
  if (kind == Load::Hostile) {
    load = std::make_unique<HostileLoad>(port, stopHostile);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!load->isEstablished() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } else if (kind == Load::PipelinedReads) {
    reads = std::make_unique<PipelinedReadsLoad>(port, readRequest, stopHostile);
  }
  // The server takes the burst of new connections in before the good clients start.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const BlockingTlsClient client;
  std::vector<std::vector<double>> latencies(2 * kGoodThreadsPerKind);
  std::atomic<long> failures{0};
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> good;
  for (int t = 0; t < 2 * kGoodThreadsPerKind; ++t) {
    const QByteArray& request = t < kGoodThreadsPerKind ? staticRequest : pingRequest;
    good.emplace_back([&, t, request] {
      while (Clock::now() < end) {
        const auto begin = Clock::now();
        const auto reply = client.exchange(port, request);
        if (!reply || !reply->startsWith("HTTP/1.1 200 ")) {
          ++failures;
          continue;
        }
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      }
    });
  }
  for (std::thread& thread : good) thread.join();
  stopHostile = true;

  RunResult result;
  std::vector<double> staticAll, pingAll;
  for (int t = 0; t < 2 * kGoodThreadsPerKind; ++t) {
    auto& into = t < kGoodThreadsPerKind ? staticAll : pingAll;
    into.insert(into.end(), latencies[t].begin(), latencies[t].end());
  }
  result.staticRate = staticAll.size() / double(seconds);
  result.pingRate = pingAll.size() / double(seconds);
  result.staticP99 = percentile(staticAll, 0.99);
  result.pingP99 = percentile(pingAll, 0.99);
  result.failures = failures.load();
  if (load) result.hostileReconnects = load->reconnects();
  load.reset();
  if (reads) {
    reads->join();
    result.pipelinedRounds = reads->rounds();
  }
  return result;
}

// A memory line of this process's /proc status ("VmHWM:", "VmRSS:"), in MB; -1 when unread.
double statusMB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const qsizetype length = qsizetype(qstrlen(field));
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(length).trimmed().split(' ').value(0).toDouble() / 1024;
  return -1;
}

// Peak resident memory of this process since the last reset, in MB.
double peakResidentMB() { return statusMB("VmHWM:"); }

void resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The server (this process) runs on the first CPU it may use, the clients on the others, so
// the hostile clients' own work does not count against the server.
cpu_set_t allowedCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ::sched_getaffinity(0, sizeof cpus, &cpus);
  return cpus;
}

int firstCpu(const cpu_set_t& cpus) {
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &cpus)) return cpu;
  return -1;
}

void pinServerCpu() {
  const cpu_set_t cpus = allowedCpus();
  if (CPU_COUNT(&cpus) < 2) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(firstCpu(cpus), &one);
  ::sched_setaffinity(0, sizeof one, &one);
}

cpu_set_t g_allCpus;

void pinToClientCpus() {
  cpu_set_t others = g_allCpus;
  if (CPU_COUNT(&others) < 2) return;
  CPU_CLR(firstCpu(others), &others);
  ::sched_setaffinity(0, sizeof others, &others);
}

// A child process of clients, and this process's end of the channel it reports on (and may be
// told things on).
struct ClientProcess {
  pid_t pid = -1;
  int report = -1;
};

// Runs work(report) in a child process on the client CPUs while this one serves.
template <typename Work>
ClientProcess startClientProcess(Work work) {
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    pinToClientCpus();
    // The server's descriptors (its epoll set, listening socket and connections) stay the
    // parent's alone: a copy held here would keep closed connections open and registered.
    const int report = channel[1];
    ::close_range(3, report - 1, 0);
    ::close_range(report + 1, ~0u, 0);
    work(report);
    ::_exit(0);
  }
  ::close(channel[1]);
  return {child, channel[0]};
}

// Serves until the child's one report arrives, then waits for the child to end.
template <typename Result>
Result serveUntilReport(const ClientProcess& clients) {
  Result result;
  if (clients.pid < 0) return result;
  {
    QEventLoop loop;
    QSocketNotifier done(clients.report, QSocketNotifier::Read);
    QObject::connect(&done, &QSocketNotifier::activated, &loop, [&] {
      if (::read(clients.report, &result, sizeof result) != sizeof result) result = {};
      loop.quit();
    });
    loop.exec();
  }
  ::close(clients.report);
  ::waitpid(clients.pid, nullptr, 0);
  return result;
}

// Runs the clients in a child process while this one serves; the child's report.
RunResult measure(quint16 port, Load kind, int seconds, const QByteArray& staticRequest,
                  const QByteArray& pingRequest, const QByteArray& readRequest) {
  return serveUntilReport<RunResult>(startClientProcess([&](int report) {
    const RunResult result =
        runClients(port, kind, seconds, staticRequest, pingRequest, readRequest);
    (void)!::write(report, &result, sizeof result);
  }));
}

// This process's resident memory now, in MB.
double residentMB() { return statusMB("VmRSS:"); }

// Runs this process's event loop (the server) for ms milliseconds.
void serveFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// What follows the burst: nothing, or light traffic that keeps the server busy.
enum class AfterBurst { Idle, LightTraffic };

// Light traffic until the watch after the burst is over: one client keeps a request
// unfinished (reconnecting before the 10 s arrival deadline cuts it), another asks for a page
// twice a second on a new connection each time. Counts the pages answered and notes the
// slowest.
struct LightTrafficResult {
  long pagesAnswered = 0;
  double slowestPageMs = 0;
};

LightTrafficResult runLightTraffic(SSL_CTX* context, quint16 port) {
  const auto end = Clock::now() + std::chrono::milliseconds(kBurstWatchMs + 1000);
  std::thread holder([&] {
    TlsConnection c;
    Clock::time_point openedAt{};
    while (Clock::now() < end) {
      if (!c.ssl || isClosed(c.fd) || Clock::now() - openedAt >= kHeldRequestRenewal) {
        if (c.open(context, port)) c.send("GET /folder/page.html HTTP/1.1\r\nX-Held: ");
        openedAt = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    c.close();
  });
  const BlockingTlsClient client;
  const QByteArray page =
      "GET /folder/page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  LightTrafficResult result;
  for (auto next = Clock::now(); next < end; next += kLightTrafficPagePeriod) {
    std::this_thread::sleep_until(next);
    const auto begin = Clock::now();
    const auto reply = client.exchange(port, page);
    if (!reply || !reply->startsWith("HTTP/1.1 200 ")) continue;
    ++result.pagesAnswered;
    result.slowestPageMs =
        std::max(result.slowestPageMs,
                 std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  holder.join();
  return result;
}

// Opens every connection given and sends on each kBurstBytesSent bytes of a request of
// kBurstRequestLength, so that the server holds about a megabyte for each; how many were sent
// whole. The caller closes them.
long sendUnfinishedRequests(SSL_CTX* context, quint16 port, std::span<TlsConnection> connections) {
  const QByteArray prefix = "POST /kds.cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ";
  constexpr qsizetype kDigits = 6;
  const qint64 bodyLength = kBurstRequestLength - prefix.size() - kDigits - 4;
  QByteArray request = prefix + QByteArray::number(bodyLength) + "\r\n\r\n";
  request += QByteArray(kBurstRequestLength - request.size(), 'x');
  const QByteArray sent = request.left(kBurstBytesSent);
  long whole = 0;
  for (TlsConnection& c : connections)
    if (c.open(context, port) && c.send(sent)) ++whole;
  return whole;
}

// The burst's client side: every connection sends its unfinished request, then all close at
// once; reports how many were sent whole, once closed, then (after light traffic, if asked
// for) how its pages fared.
void runBurstClients(quint16 port, int report, AfterBurst after) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  std::vector<TlsConnection> connections(kBurstConnections);
  const long whole = sendUnfinishedRequests(context, port, connections);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (TlsConnection& c : connections) c.close();
  (void)!::write(report, &whole, sizeof whole);
  const LightTrafficResult light =
      after == AfterBurst::LightTraffic ? runLightTraffic(context, port) : LightTrafficResult{};
  (void)!::write(report, &light, sizeof light);
  SSL_CTX_free(context);
}

struct BurstResult {
  double before = 0, peak = 0;
  std::vector<double> afterClose;  // every 500 ms from the close on
  int msUntilWithin64MB = -1;
  long connectionsSent = 0;
  LightTrafficResult light;
};

BurstResult measureBurst(quint16 port, AfterBurst after) {
  BurstResult result;
  result.before = residentMB();
  const ClientProcess clients =
      startClientProcess([&](int report) { runBurstClients(port, report, after); });
  if (clients.pid < 0) return result;
  QEventLoop loop;
  Clock::time_point closedAt{};
  bool closed = false, watched = false, clientsDone = false;
  QTimer sample;
  QObject::connect(&sample, &QTimer::timeout, &loop, [&] {
    const double now = residentMB();
    result.peak = std::max(result.peak, now);
    if (!closed || watched) return;
    const int ms =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt).count());
    if (result.msUntilWithin64MB < 0 && now <= result.before + 64) result.msUntilWithin64MB = ms;
    if (ms >= int(result.afterClose.size() + 1) * 500) result.afterClose.push_back(now);
    watched = ms >= kBurstWatchMs;
    if (watched && clientsDone) loop.quit();
  });
  sample.start(50);
  // The clients report the close, then the light traffic; the end of the pipe says they are
  // done. The server serves them until then.
  QSocketNotifier done(clients.report, QSocketNotifier::Read);
  QObject::connect(&done, &QSocketNotifier::activated, &loop, [&] {
    const bool isReport =
        closed ? ::read(clients.report, &result.light, sizeof result.light) == sizeof result.light
               : ::read(clients.report, &result.connectionsSent, sizeof result.connectionsSent) ==
                     sizeof result.connectionsSent;
    if (isReport && !closed) {
      closed = true;
      closedAt = Clock::now();
    }
    if (isReport) return;
    done.setEnabled(false);
    clientsDone = true;
    if (!closed) result.connectionsSent = -1;
    if (watched || !closed) loop.quit();
  });
  loop.exec();
  ::close(clients.report);
  ::waitpid(clients.pid, nullptr, 0);
  return result;
}

// ---- A load that takes and frees the same memory between every two polls ----

constexpr int kChurnRounds = 20;
constexpr int kDefaultChurnConnections = 200;
constexpr size_t kChurnSenders = 4;
// Unfinished requests held all along, renewed inside the arrival deadline: what the server
// holds in use meanwhile.
constexpr int kChurnHeldRequests = 8;

// The server's polls, watched: how many there were, how many gave memory back (trims) and the
// CPU time of those trims, the least heap in use at a poll. After each, the churn's clients are
// told when they listen.
struct PollWatch {
  long polls = 0, trims = 0;
  double trimCpuMs = 0;
  double leastInUseMB = 1e9;
  int notices = -1;
};
PollWatch g_pollWatch;

double cpuMs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void watchedPoll(MyHTTPServerSocket& listener) {
  const struct mallinfo2 heap = mallinfo2();
  g_pollWatch.leastInUseMB =
      std::min(g_pollWatch.leastInUseMB, double(heap.uordblks + heap.hblkhd) / (1 << 20));
  listener.Poll();
  ++g_pollWatch.polls;
  if (g_pollWatch.notices >= 0) (void)!::write(g_pollWatch.notices, "p", 1);
}

}  // namespace

// Every give-back of the server is a trim of the C library's heap: counted and timed here, in
// front of the C library's own.
extern "C" int malloc_trim(size_t pad) {
  static const auto trim = reinterpret_cast<int (*)(size_t)>(::dlsym(RTLD_NEXT, "malloc_trim"));
  const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
  const int result = trim ? trim(pad) : 0;
  g_pollWatch.trimCpuMs += cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
  ++g_pollWatch.trims;
  return result;
}

namespace {

// What the churn's client process reports.
struct ChurnResult {
  long rounds = 0, sentWhole = 0;
  double seconds = 0;  // from the first round's start to the last one's close
  double meanRoundMs = 0, slowestRoundMs = 0;
};

// One round: so many unfinished requests sent by kChurnSenders threads and held at
// once, then closed; how many were sent whole.
long churnRound(SSL_CTX* context, quint16 port, int count) {
  std::vector<TlsConnection> connections(count);
  std::atomic<long> whole{0};
  std::vector<std::thread> senders;
  for (size_t i = 0; i < kChurnSenders; ++i) {
    senders.emplace_back([&, i] {
      const size_t from = connections.size() * i / kChurnSenders;
      const size_t to = connections.size() * (i + 1) / kChurnSenders;
      whole += sendUnfinishedRequests(
          context, port, std::span<TlsConnection>(connections).subspan(from, to - from));
    });
  }
  for (std::thread& sender : senders) sender.join();
  // Closed once the server's side has taken every byte: the close may reset the connection
  // (the server's session tickets lie unread), which drops what was not sent yet, but not
  // what the server has yet to read.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (TlsConnection& c : connections) {
    int unsent = 0;
    while (c.fd >= 0 && ::ioctl(c.fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.close();
  }
  return whole.load();
}

// After each poll the server is told of, a round. A round that outlasts the poll's period is
// followed at once by the next. Meanwhile kChurnHeldRequests unfinished requests stay held.
void runChurnClients(quint16 port, int connections, int channel) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  std::atomic<bool> done{false};
  std::thread holder([&] {
    std::vector<TlsConnection> held(kChurnHeldRequests);
    while (!done.load()) {
      const auto renewal = Clock::now() + kHeldRequestRenewal;
      sendUnfinishedRequests(context, port, held);
      while (!done.load() && Clock::now() < renewal)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (TlsConnection& c : held) c.close();
  });
  ChurnResult result;
  Clock::time_point begin{};
  double roundsMs = 0;
  char notice;
  while (result.rounds < kChurnRounds && ::read(channel, &notice, 1) == 1) {
    const auto start = Clock::now();
    if (result.rounds == 0) begin = start;
    result.sentWhole += churnRound(context, port, connections);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    roundsMs += ms;
    result.slowestRoundMs = std::max(result.slowestRoundMs, ms);
    ++result.rounds;
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  result.meanRoundMs = result.rounds ? roundsMs / double(result.rounds) : 0;
  done = true;
  holder.join();
  (void)!::write(channel, &result, sizeof result);
  SSL_CTX_free(context);
}

// The churn once the server has settled, and what it cost the server: how many of the polls
// during it gave memory back, the CPU time of those polls and of the whole process, the peak.
void reportChurn(quint16 port, int connections) {
  serveFor(2500);
  const double calm = residentMB();
  resetPeakResident();
  g_pollWatch = {};
  const double processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const ClientProcess clients =
      startClientProcess([&](int channel) { runChurnClients(port, connections, channel); });
  g_pollWatch.notices = clients.report;
  const ChurnResult churn = serveUntilReport<ChurnResult>(clients);
  g_pollWatch.notices = -1;
  std::printf(
      "churn: %d rounds, one after each poll, of %d x %lld bytes of unfinished requests held "
      "at once, then closed, beside %d held all along; least heap in use at a poll %.1f MB; "
      "RSS calm %.1f MB, peak %.1f MB\n",
      kChurnRounds, connections, static_cast<long long>(kBurstBytesSent), kChurnHeldRequests,
      g_pollWatch.leastInUseMB, calm, peakResidentMB());
  std::printf(
      "  %ld rounds (%ld of %ld requests sent whole) in %.2f s, a round %.0f ms on average, the "
      "slowest %.0f ms; trims at %ld of %ld polls, %.0f ms CPU in them; server CPU %.0f ms\n",
      churn.rounds, churn.sentWhole, churn.rounds * long(connections), churn.seconds,
      churn.meanRoundMs, churn.slowestRoundMs, g_pollWatch.trims, g_pollWatch.polls,
      g_pollWatch.trimCpuMs, cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processCpu);
  std::fflush(stdout);
}

// ---- Clients that stream one request without end ----

constexpr int kStreamingClients = 4;
constexpr int kStreamSeconds = 8;
constexpr qsizetype kStreamChunk = 1 << 20;
constexpr int kPageThreads = 2;
constexpr qsizetype kSmallPageBytes = 1024;

// What the server read from the connections it cut over the input bound, and discarded on
// those that lingered (it runs in this process, so its connections are watched directly).
struct StreamWatch {
  long cuts = 0;
  qint64 largestInput = 0;  // the most input any of them held
  qint64 largestDiscard = 0;
};
StreamWatch g_streamWatch;

class WatchedConnection : public MyHTTPServerClientHandler {
 public:
  ~WatchedConnection() override {
    g_streamWatch.largestDiscard = std::max(g_streamWatch.largestDiscard, discardedBytes());
    if (largestInput_ <= HTTPServerModule::kInputLimit) return;
    ++g_streamWatch.cuts;
    g_streamWatch.largestInput = std::max(g_streamWatch.largestInput, largestInput_);
  }

 protected:
  void dataAvailableEvent() override {
    largestInput_ = std::max(largestInput_, bytesAvailable());
    MyHTTPServerClientHandler::dataAvailableEvent();
  }

 private:
  qint64 largestInput_ = 0;
};

// The listener, its connections watched and taken in as Event_AddSocket() takes them.
class WatchedListener : public MyHTTPServerSocket {
 protected:
  framework::TlsSocket* addSocket() override { return addConnection(new WatchedConnection); }
};

// What the client process reports for one run, calm or with the streams.
struct StreamRunResult {
  double pageP50 = 0, pageP99 = 0;
  long pages = 0, pageFailures = 0;
  long cuts = 0;                           // streaming connections the server closed
  long uncut = 0;                          // still open when the run ended
  double sentMedianMB = 0, sentMaxMB = 0;  // sent on a connection before its cut
  double uncutMaxMB = 0;                   // sent on one that was never cut
};

// The two kinds of streaming clients: what each sends before its 1 MiB writes.
struct StreamKind {
  const char* name;
  QByteArray start;
};
const StreamKind kStreamKinds[] = {
    {"a header line without end", "GET / HTTP/1.1\r\nX: "},
    {"a body after its 400",
     "POST /folder/page1k.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000000\r\n\r\n"},
};

// One streaming client until end: connects, sends start and then 1 MiB writes until the server
// closes the connection, again and again. Notes what each connection took before its cut.
void streamUntil(quint16 port, Clock::time_point end, SSL_CTX* context, const QByteArray& start,
                 std::vector<double>& sentBeforeCut, std::vector<double>& sentUncut) {
  const QByteArray chunk(kStreamChunk, 'x');
  while (Clock::now() < end) {
    TlsConnection c;
    if (!c.open(context, port)) continue;
    // A server that reads slowly is not a cut.
    timeval patience{30, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    qint64 sent = 0;
    bool open = c.send(start);
    while (open && Clock::now() < end) {
      open = c.send(chunk);
      if (open) sent += kStreamChunk;
    }
    (open ? sentUncut : sentBeforeCut).push_back(double(sent) / (1 << 20));
    c.close();
  }
}

// What the page threads fetched: each answered page's latency in ms, and the failures.
struct PageFetches {
  std::vector<double> latencies;
  long failures = 0;
};

// kPageThreads threads fetch the page, each request on a new connection, until end.
PageFetches fetchPagesUntil(quint16 port, const QByteArray& pageRequest, Clock::time_point end) {
  const BlockingTlsClient client;
  std::vector<std::vector<double>> latencies(kPageThreads);
  std::atomic<long> failures{0};
  std::vector<std::thread> pages;
  for (int t = 0; t < kPageThreads; ++t) {
    pages.emplace_back([&, t] {
      while (Clock::now() < end) {
        const auto begin = Clock::now();
        const auto reply = client.exchange(port, pageRequest);
        if (!reply || !reply->startsWith("HTTP/1.1 200 ")) {
          ++failures;
          continue;
        }
        latencies[t].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      }
    });
  }
  for (std::thread& thread : pages) thread.join();
  PageFetches fetched;
  for (const std::vector<double>& some : latencies)
    fetched.latencies.insert(fetched.latencies.end(), some.begin(), some.end());
  fetched.failures = failures.load();
  return fetched;
}

// The page clients, beside streaming clients that send start (none when it is null).
StreamRunResult runStreamClients(quint16 port, const QByteArray* start,
                                 const QByteArray& pageRequest) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  const auto end = Clock::now() + std::chrono::seconds(kStreamSeconds);
  std::vector<std::vector<double>> sent(kStreamingClients), uncut(kStreamingClients);
  std::vector<std::thread> streams;
  if (start) {
    for (int i = 0; i < kStreamingClients; ++i)
      streams.emplace_back([&, i] { streamUntil(port, end, context, *start, sent[i], uncut[i]); });
  }
  const PageFetches fetched = fetchPagesUntil(port, pageRequest, end);
  for (std::thread& thread : streams) thread.join();
  SSL_CTX_free(context);

  StreamRunResult result;
  std::vector<double> all = fetched.latencies, cutAll, uncutAll;
  for (int i = 0; i < kStreamingClients; ++i) {
    cutAll.insert(cutAll.end(), sent[i].begin(), sent[i].end());
    uncutAll.insert(uncutAll.end(), uncut[i].begin(), uncut[i].end());
  }
  result.pages = long(all.size());
  result.pageP50 = percentile(all, 0.50);
  result.pageP99 = percentile(all, 0.99);
  result.pageFailures = fetched.failures;
  result.cuts = long(cutAll.size());
  result.uncut = long(uncutAll.size());
  result.sentMedianMB = percentile(cutAll, 0.50);
  result.sentMaxMB = cutAll.empty() ? 0 : *std::max_element(cutAll.begin(), cutAll.end());
  result.uncutMaxMB = uncutAll.empty() ? 0 : *std::max_element(uncutAll.begin(), uncutAll.end());
  return result;
}

// One run of the page clients, calm (start null) or beside the streams, in a child process
// while this one serves; the peak resident memory of the server during it comes back in peakMB.
StreamRunResult measureStreams(quint16 port, const QByteArray* start, const QByteArray& pageRequest,
                               double& peakMB) {
  g_streamWatch = {};
  resetPeakResident();
  const StreamRunResult result =
      serveUntilReport<StreamRunResult>(startClientProcess([&](int report) {
        const StreamRunResult clients = runStreamClients(port, start, pageRequest);
        (void)!::write(report, &clients, sizeof clients);
      }));
  peakMB = peakResidentMB();
  // The cut connections are released from the event loop; give it a turn to count them.
  serveFor(200);
  return result;
}

// The calm run, then a run beside each kind of stream, and the figures side by side.
void reportStreams(quint16 port, const QByteArray& pageRequest) {
  double calmPeak = 0;
  // Two idle polls first: memory an earlier part left free is given back at an idle poll, and
  // the calm peak must not count it.
  serveFor(2500);
  const StreamRunResult calm = measureStreams(port, nullptr, pageRequest, calmPeak);
  std::printf(
      "streams: %d clients x %d s of 1 MiB writes after the start of a request; %d threads fetch "
      "a %lld-byte page, each on a new connection: calm %.1f pages/s, p50 %.2f ms p99 %.2f ms "
      "(%ld failed), server peak RSS %.1f MB\n",
      kStreamingClients, kStreamSeconds, kPageThreads, static_cast<long long>(kSmallPageBytes),
      double(calm.pages) / kStreamSeconds, calm.pageP50, calm.pageP99, calm.pageFailures, calmPeak);
  for (const StreamKind& kind : kStreamKinds) {
    double peak = 0;
    const StreamRunResult streams = measureStreams(port, &kind.start, pageRequest, peak);
    std::printf(
        "  beside %s: 1 KB page %.1f pages/s (%.0f%% of calm), p50 %.2f ms p99 %.2f ms (%ld "
        "failed); server peak RSS %.1f MB (%+.1f MB)\n",
        kind.name, double(streams.pages) / kStreamSeconds,
        100.0 * double(streams.pages) / std::max(1.0, double(calm.pages)), streams.pageP50,
        streams.pageP99, streams.pageFailures, peak, peak - calmPeak);
    std::printf(
        "    cut connections: %ld; sent before the cut (client side, the kernel's buffers "
        "included): median %.1f MB, largest %.1f MB; read by the server before the cut: largest "
        "%.3f MB (%ld cut over the bound); discarded after a reply: largest %.3f MB; never cut: "
        "%ld (largest sent %.1f MB)\n",
        streams.cuts, streams.sentMedianMB, streams.sentMaxMB,
        double(g_streamWatch.largestInput) / 1e6, g_streamWatch.cuts,
        double(g_streamWatch.largestDiscard) / 1e6, streams.uncut, streams.uncutMaxMB);
    std::fflush(stdout);
  }
}

// ---- Clients that send whole large requests one after another ----

constexpr int kSenders = 8;
constexpr int kSenderSeconds = 8;
constexpr qsizetype kUploadBytes = 900 * 1024;
constexpr int kUploadRing = 3;

// What the client process reports for one run, calm or beside the senders.
struct SenderRunResult {
  double pageP50 = 0, pageP99 = 0, pageSlowest = 0;
  long pages = 0, pageFailures = 0;
  long answered = 0, senderFailures = 0;  // the senders' requests answered 200, and not
  double sentMB = 0;                      // in the requests answered
};

// The page clients, beside kSenders clients that each send requests (round-robin, each on a
// new connection, the reply read whole) until the run ends; none when requests is null.
SenderRunResult runSenderClients(quint16 port, const std::vector<QByteArray>* requests,
                                 const QByteArray& pageRequest) {
  const auto end = Clock::now() + std::chrono::seconds(kSenderSeconds);
  const BlockingTlsClient client;
  std::atomic<long> answered{0}, failures{0}, sentBytes{0};
  std::vector<std::thread> senders;
  for (int i = 0; requests && i < kSenders; ++i) {
    senders.emplace_back([&, i] {
      for (size_t n = size_t(i); Clock::now() < end; ++n) {
        const QByteArray& request = (*requests)[n % requests->size()];
        const auto reply = client.exchange(port, request);
        if (!reply || !reply->startsWith("HTTP/1.1 200 ")) {
          ++failures;
          continue;
        }
        ++answered;
        sentBytes += request.size();
      }
    });
  }
  PageFetches fetched = fetchPagesUntil(port, pageRequest, end);
  for (std::thread& thread : senders) thread.join();

  SenderRunResult result;
  result.pages = long(fetched.latencies.size());
  result.pageP50 = percentile(fetched.latencies, 0.50);
  result.pageP99 = percentile(fetched.latencies, 0.99);
  result.pageSlowest = percentile(fetched.latencies, 1.0);
  result.pageFailures = fetched.failures;
  result.answered = answered.load();
  result.senderFailures = failures.load();
  result.sentMB = double(sentBytes.load()) / 1e6;
  return result;
}

// This process's page faults that needed no reading so far: a page given back and used again.
long minorFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One run in a child process while this one serves; the server's CPU seconds in cpuSeconds,
// its page faults in faults.
SenderRunResult measureSenders(quint16 port, const std::vector<QByteArray>* requests,
                               const QByteArray& pageRequest, double& cpuSeconds, long& faults) {
  const long faultsBefore = minorFaults();
  const double before = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
  const SenderRunResult result =
      serveUntilReport<SenderRunResult>(startClientProcess([&](int report) {
        const SenderRunResult clients = runSenderClients(port, requests, pageRequest);
        (void)!::write(report, &clients, sizeof clients);
      }));
  cpuSeconds = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - before) / 1e3;
  faults = minorFaults() - faultsBefore;
  return result;
}

// Uploads of 900 KB records (each ring entry its own data) for the bench user.
std::vector<QByteArray> uploadRequests() {
  QRandomGenerator random(1);
  std::vector<QByteArray> uploads;
  for (int i = 0; i < kUploadRing; ++i)
    uploads.push_back(kdclient::commandRequest(kdclient::sealEnvelope(
        kdclient::taggedText(
            {{"KDCommand", "KDWriteData"},
             {"KDIPAddress", "127.0.0.1"},
             {"KDUserLogin", benchusers::loginOf(0)},
             {"KDData", QString::fromLatin1(randomBase64Text(kUploadBytes, random))}}),
        framework::ServerConfig::current().commandKey)));
  return uploads;
}

// A GET of the page with a cookie of distinct pairs ("c000000=1; c000001=1; ..."), as large
// as the input bound lets it be.
QByteArray distinctPairCookieRequest(const QByteArray& pagePath) {
  const QByteArray head = "GET " + pagePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ";
  const QByteArray tail = "\r\n\r\n";
  constexpr qsizetype kPairBytes = 11;  // "c" + six hex digits + "=1; "
  QByteArray request = head;
  for (int i = 0; request.size() + kPairBytes + tail.size() < HTTPServerModule::kInputLimit; ++i)
    request += 'c' + QByteArray::number(i, 16).rightJustified(6, '0') + "=1; ";
  return request + tail;
}

// Requests of one short-name kind (ShortNames.h) for path, each with names of its own.
std::vector<QByteArray> shortNameRequests(const shortnames::Kind& kind, const QByteArray& path) {
  QRandomGenerator random(7);
  std::vector<QByteArray> requests;
  for (int i = 0; i < kSenders; ++i)
    requests.push_back(shortnames::request(kind, path, HTTPServerModule::kInputLimit - 64, random));
  return requests;
}

// The page alone, then beside uploaders, beside senders of the distinct-pair cookie and beside
// senders of each short-name kind: what share of its calm rate the page keeps beside each.
// Only the kinds whose names start with only run when it is given.
void reportSenders(quint16 port, const QByteArray& pageRequest, const QByteArray& only) {
  serveFor(2500);  // what the part before left behind is closed and given back first
  double cpu = 0;
  long faults = 0;
  const SenderRunResult calm = measureSenders(port, nullptr, pageRequest, cpu, faults);
  std::printf(
      "senders: %d clients x %d s, each request on a new connection; %d threads fetch a "
      "%lld-byte page, each on a new connection: calm %.1f pages/s, p50 %.2f ms p99 %.2f ms "
      "(%ld failed)\n",
      kSenders, kSenderSeconds, kPageThreads, static_cast<long long>(kSmallPageBytes),
      double(calm.pages) / kSenderSeconds, calm.pageP50, calm.pageP99, calm.pageFailures);
  struct Kind {
    QByteArray name;
    std::function<std::vector<QByteArray>()> requests;  // made when the kind's turn comes
  };
  std::vector<Kind> kinds = {
      {"uploads of 900 KB (KDWriteData)", uploadRequests},
      {"a ~1 MB cookie of distinct pairs",
       [] { return std::vector<QByteArray>{distinctPairCookieRequest("/folder/page1k.html")}; }},
  };
  for (const shortnames::Kind& kind : shortnames::kinds())
    kinds.push_back(
        {kind.name, [&kind] { return shortNameRequests(kind, "/folder/page1k.html"); }});
  // The command reads a variable of every request: its names are read whatever they are.
  for (const shortnames::Kind& kind : shortnames::kinds()) {
    if (kind.nameBytes != 1 || *kind.afterName || kind.beyondAscii ||
        (kind.place != shortnames::Place::Query && kind.place != shortnames::Place::Form))
      continue;
    kinds.push_back({QByteArray(kind.name) + " to /kds.cmd",
                     [&kind] { return shortNameRequests(kind, "/kds.cmd"); }});
  }
  for (const Kind& kind : kinds) {
    if (!kind.name.startsWith(only)) continue;
    const std::vector<QByteArray> requests = kind.requests();
    const SenderRunResult beside = measureSenders(port, &requests, pageRequest, cpu, faults);
    std::printf(
        "  beside %s: 1 KB page %.1f pages/s (%.1f%% of calm), p50 %.2f ms p99 %.2f ms slowest "
        "%.0f ms (%ld failed); senders %.1f req/s, %.1f MB/s (%ld failed); server CPU %.0f%%, "
        "%.0f page faults a sender's request\n",
        kind.name.constData(), double(beside.pages) / kSenderSeconds,
        100.0 * double(beside.pages) / std::max(1.0, double(calm.pages)), beside.pageP50,
        beside.pageP99, beside.pageSlowest, beside.pageFailures,
        double(beside.answered) / kSenderSeconds, beside.sentMB / kSenderSeconds,
        beside.senderFailures, 100.0 * cpu / kSenderSeconds,
        double(faults) / double(std::max(1L, beside.answered)));
    std::fflush(stdout);
  }
}

// The burst twice, each once the server has been idle long enough to give back what came
// before: followed by silence, then by light traffic that keeps the server busy.
void reportBursts(quint16 port) {
  for (const AfterBurst after : {AfterBurst::Idle, AfterBurst::LightTraffic}) {
    serveFor(3000);
    const BurstResult burst = measureBurst(port, after);
    if (after == AfterBurst::Idle)
      std::printf("burst of %d x %lld bytes, then idle", kBurstConnections,
                  static_cast<long long>(kBurstBytesSent));
    else
      std::printf(
          "burst, then a request held unfinished and a page every %lld ms (%ld answered, the "
          "slowest in %.0f ms)",
          static_cast<long long>(kLightTrafficPagePeriod.count()), burst.light.pagesAnswered,
          burst.light.slowestPageMs);
    std::printf(" (%ld sent whole): RSS calm %.1f MB, peak %.1f MB; after the close:",
                burst.connectionsSent, burst.before, burst.peak);
    for (size_t i = 0; i < burst.afterClose.size(); ++i)
      std::printf(" %.1fs %.1f MB", 0.5 * double(i + 1), burst.afterClose[i]);
    std::printf("; within 64 MB of calm after %d ms\n", burst.msUntilWithin64MB);
    std::fflush(stdout);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

QByteArray pingRequest() {
  const kdclient::Fields fields = {{"KDCommand", "KDPing"}, {"KDIPAddress", "127.0.0.1"}};
  return kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText(fields), framework::ServerConfig::current().commandKey));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kdbench-XXXXXX"));
  if (!home.isValid()) return 2;
  useBenchHome(home.path());
  ::signal(SIGPIPE, SIG_IGN);
  const long descriptors = framework::raiseDescriptorLimit();
  g_allCpus = allowedCpus();
  pinServerCpu();
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::clamp(atoi(argv[1]), 1, 120) : kDefaultSeconds;
  const int rounds = argc > 2 ? std::clamp(atoi(argv[2]), 1, 10) : kDefaultRounds;
  if (descriptors >= 0 && descriptors < 2 * (kIdleConnections + kSlowlorisConnections) + 100) {
    std::fprintf(stderr, "the descriptor limit (%ld) is too low for the hostile clients\n",
                 descriptors);
    return 2;
  }
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }

  HTTPServerModule::openDebugLog();  // as the program does at start-up
  const QString dataFolder = home.path() + QStringLiteral("/data");
  const QString served = home.path() + QStringLiteral("/served");
  QDir().mkpath(dataFolder + QStringLiteral("/Logs"));
  QDir().mkpath(served);
  QFile page(served + QStringLiteral("/page.html"));
  if (!page.open(QIODevice::WriteOnly)) return 2;
  page.write(QByteArray(kStaticFileBytes, 'p'));
  page.close();
  QFile big(served + QStringLiteral("/big.bin"));
  if (!big.open(QIODevice::WriteOnly)) return 2;
  big.write(QByteArray(kBigFileBytes, 'b'));
  big.close();
  QFile smallPage(served + QStringLiteral("/page1k.html"));
  if (!smallPage.open(QIODevice::WriteOnly)) return 2;
  smallPage.write(QByteArray(kSmallPageBytes, 'p'));
  smallPage.close();
  prepareBenchCommandService(dataFolder);
  if (!benchusers::addUsers(1)) {
    std::fprintf(stderr, "the bench user could not be stored\n");
    return 2;
  }

  WatchedListener listener;
  listener.AddURL(QStringLiteral("/kds.cmd"), std::make_shared<MyRequesterCommand>());
  listener.AddURL(QStringLiteral("/folder/"), framework::FolderItem(served));
  listener.Port = 0;
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Listen();
  const quint16 port = listener.listeningPort();
  if (port == 0) {
    std::fprintf(stderr, "the listener did not start\n");
    return 2;
  }
  const QByteArray staticRequest =
      "GET /folder/page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const QByteArray ping = pingRequest();
  // The program polls its connections once a second from the main window's timer.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &listener, [&listener] { watchedPoll(listener); });
  poll.start(1000);
  const QByteArray smallPageRequest =
      "GET /folder/page1k.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // A part named as the third argument runs alone.
  const QByteArray part = argc > 3 ? QByteArray(argv[3]) : QByteArray();
  if (part == "streams") reportStreams(port, smallPageRequest);
  if (part == "senders") reportSenders(port, smallPageRequest, argc > 4 ? QByteArray(argv[4]) : "");
  if (part == "burst") reportBursts(port);
  if (part == "churn")
    reportChurn(port, argc > 4 ? std::clamp(atoi(argv[4]), 1, 1000) : kDefaultChurnConnections);
  if (!part.isEmpty()) return 0;

  // The largest record an upload can store: its request text is the bound exactly.
  const QByteArray key = framework::ServerConfig::current().commandKey;
  const QString login = benchusers::loginOf(0);
  const auto writeFields = [&](const QString& data) {
    return kdclient::Fields{{QStringLiteral("KDCommand"), QStringLiteral("KDWriteData")},
                            {QStringLiteral("KDIPAddress"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("KDUserLogin"), login},
                            {QStringLiteral("KDData"), data}};
  };
  const qsizetype overhead = kdclient::taggedText(writeFields(QString())).toUtf8().size();
  const QString largest(CommonModule::kLargestRequestText - overhead, QLatin1Char('B'));
  const kdclient::CommandReply stored = kdclient::sendCommand(port, writeFields(largest), key);
  if (stored.field(QStringLiteral("KDSStatus")) != QStringLiteral("WriteSuccess")) {
    std::fprintf(stderr, "the largest record was not stored\n");
    return 2;
  }
  const QByteArray readRequest = kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText({{QStringLiteral("KDCommand"), QStringLiteral("KDReadData")},
                            {QStringLiteral("KDIPAddress"), QStringLiteral("127.0.0.1")},
                            {QStringLiteral("KDUserLogin"), login}}),
      key));

  std::printf(
      "%d s per run, %d rounds; good clients: %d static + %d KDPing threads; server on CPU %d "
      "(127.0.0.1 port %u, for an outside tool), clients on the other %d allowed\n",
      seconds, rounds, kGoodThreadsPerKind, kGoodThreadsPerKind, firstCpu(g_allCpus),
      unsigned(port), CPU_COUNT(&g_allCpus) - 1);
  std::fflush(stdout);
  std::vector<double> rate[3][2], p99[3][2], peak[3];
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 3; ++i) {
      const int k = (round + i) % 3;  // the order turns from round to round
      const Load kind = Load(k);
      resetPeakResident();
      const RunResult r = measure(port, kind, seconds, staticRequest, ping, readRequest);
      const double peakMB = peakResidentMB();
      std::printf(
          "round %d %-8s static %8.1f req/s p99 %6.2f ms | KDPing %8.1f req/s p99 %6.2f ms | "
          "failures %ld | hostile reconnects %ld | rounds of %d reads %ld | server peak RSS "
          "%.1f MB\n",
          round + 1, kLoadNames[k], r.staticRate, r.staticP99, r.pingRate, r.pingP99, r.failures,
          r.hostileReconnects, kPipelinedReads, r.pipelinedRounds, peakMB);
      std::fflush(stdout);
      rate[k][0].push_back(r.staticRate);
      rate[k][1].push_back(r.pingRate);
      p99[k][0].push_back(r.staticP99);
      p99[k][1].push_back(r.pingP99);
      peak[k].push_back(peakMB);
    }
  }
  const char* kinds[] = {"static", "KDPing"};
  for (int k = 0; k < 2; ++k)
    for (int load = 1; load < 3; ++load)
      std::printf(
          "median %-6s baseline %8.1f req/s p99 %6.2f ms | %-7s %8.1f req/s p99 %6.2f ms "
          "| rate ratio %.2f\n",
          kinds[k], median(rate[0][k]), median(p99[0][k]), kLoadNames[load], median(rate[load][k]),
          median(p99[load][k]), median(rate[load][k]) / std::max(1e-9, median(rate[0][k])));
  std::printf("server peak RSS: baseline %.1f MB, hostile %.1f MB, reads %.1f MB (largest)\n",
              *std::max_element(peak[0].begin(), peak[0].end()),
              *std::max_element(peak[1].begin(), peak[1].end()),
              *std::max_element(peak[2].begin(), peak[2].end()));
  std::fflush(stdout);

  reportStreams(port, smallPageRequest);
  reportSenders(port, smallPageRequest, "");

  reportBursts(port);
  return 0;
}
