// A one-request-per-connection HTTPS load client: every request opens a new TCP connection,
// does a TLS handshake (full, or resumed with --resume), sends one GET with
// "Connection: close", reads the reply until the server closes, and counts it.
// Loopback benchmarking only; bounded by --seconds.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Command-line settings. main refuses a port of 0 or less, seconds outside (0, 120], threads
// outside 1..64 and connections outside 1..1024, so a Worker only ever sees values in those
// ranges.
struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/";
  int threads = 4;
  int connections = 16;  // in flight per thread
  double seconds = 5;
  // Seconds after the shared start before replies count; counting then lasts `seconds` more, so
  // each thread runs for warmup + seconds in all.
  double warmup = 1;
  bool resume = false;
  bool tls12 = false;  // offer TLS 1.2 only
};

using Clock = std::chrono::steady_clock;

// The stages of one connection, in order; step resumes at the stored phase on each readiness event
// and falls through to the next phases as long as none of them blocks.
enum class Phase { Connecting, Handshake, Writing, Reading };

// One request slot: open resets it and finish releases its ssl and fd, so the same slot carries
// connection after connection.
struct Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  Phase phase = Phase::Connecting;
  std::string reply;
};

// Per-thread tallies that main sums; resumed only grows together with ok.
struct ThreadResult {
  long ok = 0;
  long failed = 0;
  long resumed = 0;
};

// One per thread, with its own SSL_CTX, epoll instance and saved session, so threads share only
// the Options and the start time.
class Worker {
 public:
  Worker(const Options& options, Clock::time_point start) : o_(options), start_(start) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    // With the context cache off, a session is resumed only through session_, which complete
    // stores explicitly.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    if (o_.tls12) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
    request_ = "GET " + o_.path + " HTTP/1.1\r\nHost: " + o_.host + "\r\nConnection: close\r\n\r\n";
    address_.sin_family = AF_INET;
    address_.sin_port = htons(static_cast<uint16_t>(o_.port));
    // Takes only numeric IPv4 text, because inet_pton does no name lookup.
    inet_pton(AF_INET, o_.host.c_str(), &address_.sin_addr);
    epoll_ = epoll_create1(0);
  }
  ~Worker() {
    if (session_) SSL_SESSION_free(session_);
    SSL_CTX_free(ctx_);
    close(epoll_);
  }

  // Both deadlines come from the shared start, so all threads count over the same window: warmup 1
  // and seconds 5 count from 1 s to 6 s.
  ThreadResult run() {
    const auto warm = start_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(o_.warmup));
    const auto end = warm + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(o_.seconds));
    std::vector<Connection> conns(static_cast<size_t>(o_.connections));
    for (size_t i = 0; i < conns.size(); ++i) open(conns[i], i);
    epoll_event events[256];
    while (Clock::now() < end) {
      // The 100 ms timeout lets the loop recheck the deadline even when no socket is ready.
      const int n = epoll_wait(epoll_, events, 256, 100);
      const bool counting = Clock::now() >= warm;
      for (int i = 0; i < n; ++i) {
        // The slot index that watch stored as the event data.
        const size_t index = events[i].data.u64;
        Connection& c = conns[index];
        const int outcome = step(c);
        if (outcome == 0) continue;
        if (counting) {
          if (outcome > 0) {
            ++result_.ok;
            if (lastResumed_) ++result_.resumed;
          } else {
            ++result_.failed;
          }
        }
        // A finished slot is closed and, unless time is up, reopened at once, which keeps
        // `connections` requests in flight.
        finish(c);
        if (Clock::now() < end) open(c, index);
      }
    }
    // Requests still in flight at the end are dropped uncounted.
    for (Connection& c : conns) finish(c);
    return result_;
  }

 private:
  // Arms the fd for a single event kind (level-triggered, since EPOLLET is not set) and tags it
  // with the slot index.
  void watch(Connection& c, size_t index, uint32_t what, bool add) {
    epoll_event ev{};
    ev.events = what;
    ev.data.u64 = index;
    epoll_ctl(epoll_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
  }

  void open(Connection& c, size_t index) {
    // Overwrites the slot wholesale, so finish must already have freed any earlier ssl.
    c = Connection{};
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A non-blocking connect normally returns EINPROGRESS; completion shows up as EPOLLOUT, and
    // step reads SO_ERROR to learn whether it worked.
    const int r = connect(c.fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
    if (r != 0 && errno != EINPROGRESS) {
      // This failure is counted even during warm-up.
      ++result_.failed;
      close(c.fd);
      c.fd = -1;
      return;
    }
    c.phase = Phase::Connecting;
    watch(c, index, EPOLLOUT, true);
    indexOf_[c.fd] = index;
  }

  // 0: still going; 1: a complete 200 reply; -1: failed.
  int step(Connection& c) {
    const size_t index = indexOf_[c.fd];
    if (c.phase == Phase::Connecting) {
      int error = 0;
      socklen_t len = sizeof error;
      // Reports whether the asynchronous connect succeeded.
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error) return -1;
      c.ssl = SSL_new(ctx_);
      SSL_set_fd(c.ssl, c.fd);
      SSL_set_connect_state(c.ssl);
      // With --resume, offers the session saved from this thread's latest good reply.
      if (o_.resume && session_) SSL_set_session(c.ssl, session_);
      c.phase = Phase::Handshake;
    }
    if (c.phase == Phase::Handshake) {
      const int r = SSL_do_handshake(c.ssl);
      // wait re-arms the socket and returns 0 when OpenSSL needs I/O; otherwise the result is -1.
      if (r != 1) return wait(c, index, r);
      c.phase = Phase::Writing;
    }
    if (c.phase == Phase::Writing) {
      const int r = SSL_write(c.ssl, request_.data(), static_cast<int>(request_.size()));
      if (r <= 0) return wait(c, index, r);
      c.phase = Phase::Reading;
    }
    char buffer[16384];
    // Reads until OpenSSL needs more data, which means waiting again, or until any other result
    // such as the server's close; the whole accumulated reply is then judged.
    for (;;) {
      const int r = SSL_read(c.ssl, buffer, sizeof buffer);
      if (r > 0) {
        c.reply.append(buffer, static_cast<size_t>(r));
        continue;
      }
      const int error = SSL_get_error(c.ssl, r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return wait(c, index, r);
      // Clears the thread's OpenSSL error queue so a stale error does not taint the next call.
      ERR_clear_error();
      return complete(c) ? 1 : -1;
    }
  }

  // Turns OpenSSL's need into epoll interest: for example, a handshake waiting for server bytes
  // re-arms with EPOLLIN.
  int wait(Connection& c, size_t index, int r) {
    const int error = SSL_get_error(c.ssl, r);
    if (error == SSL_ERROR_WANT_READ) {
      watch(c, index, EPOLLIN, false);
      return 0;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
      watch(c, index, EPOLLOUT, false);
      return 0;
    }
    ERR_clear_error();
    return -1;
  }

  // Needs a 200 status line, a header end, and a body as long as Content-Length: a 100-byte reply
  // whose header ends at 60 has 100 - 60 - 4 = 36 body bytes.
  bool complete(Connection& c) {
    if (c.reply.compare(0, 12, "HTTP/1.1 200") != 0) return false;
    const size_t head = c.reply.find("\r\n\r\n");
    const size_t lengthAt = c.reply.find("Content-Length: ");
    if (head == std::string::npos || lengthAt == std::string::npos) return false;
    const long length = std::strtol(c.reply.c_str() + lengthAt + 16, nullptr, 10);
    if (static_cast<long>(c.reply.size() - head - 4) != length) return false;
    // run reads this right after a true result to count resumptions.
    lastResumed_ = SSL_session_reused(c.ssl) == 1;
    if (o_.resume) {
      if (session_) SSL_SESSION_free(session_);
      // Keeps only the newest session; SSL_get1_session takes a reference that is released on the
      // next replacement or in the destructor.
      session_ = SSL_get1_session(c.ssl);
    }
    return true;
  }

  // Nulls ssl and fd after releasing them, so the final sweep in run can call it again on a slot
  // that is already finished.
  void finish(Connection& c) {
    if (c.ssl) {
      // The server has closed; mark the session cleanly ended without writing to it.
      SSL_set_shutdown(c.ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
      SSL_free(c.ssl);
      c.ssl = nullptr;
    }
    if (c.fd >= 0) {
      // Removes the fd from epoll before closing it.
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
      close(c.fd);
      c.fd = -1;
    }
  }

  const Options& o_;
  Clock::time_point start_;
  SSL_CTX* ctx_;
  SSL_SESSION* session_ = nullptr;
  std::string request_;
  sockaddr_in address_{};
  int epoll_;
  bool lastResumed_ = false;
  ThreadResult result_;
  // Maps an fd number to its slot index; open writes it and step reads it.
  std::vector<size_t> indexOf_ = std::vector<size_t>(65536);
};

// Unknown arguments are ignored, and a missing value reads as 0, so a trailing "--port" yields
// port 0, which main refuses.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--host")
      o.host = next();
    else if (a == "--port")
      o.port = std::atoi(next().c_str());
    else if (a == "--path")
      o.path = next();
    else if (a == "--threads")
      o.threads = std::atoi(next().c_str());
    else if (a == "--connections")
      o.connections = std::atoi(next().c_str());
    else if (a == "--seconds")
      o.seconds = std::atof(next().c_str());
    else if (a == "--warmup")
      o.warmup = std::atof(next().c_str());
    else if (a == "--resume")
      o.resume = true;
    else if (a == "--tls12")
      o.tls12 = true;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // A write to a socket the server has closed then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  const Options o = parse(argc, argv);
  if (o.port <= 0 || o.seconds <= 0 || o.seconds > 120 || o.threads < 1 || o.threads > 64 ||
      o.connections < 1 || o.connections > 1024) {
    std::fprintf(stderr,
                 "usage: tls_load --port N [--host 127.0.0.1] [--path /] [--threads T]\n"
                 "       [--connections C] [--seconds S<=120] [--warmup W] [--resume] [--tls12]\n");
    return 2;
  }
  const auto start = Clock::now();
  std::vector<ThreadResult> results(static_cast<size_t>(o.threads));
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t)
    threads.emplace_back([&, t] { results[static_cast<size_t>(t)] = Worker(o, start).run(); });
  for (auto& t : threads) t.join();
  ThreadResult total;
  for (const auto& r : results) {
    total.ok += r.ok;
    total.failed += r.failed;
    total.resumed += r.resumed;
  }
  // rps divides by the counted seconds, not the warm-up: 5000 ok over 5 seconds prints 1000.0.
  std::printf("requests=%ld failed=%ld resumed=%ld seconds=%.1f rps=%.1f\n", total.ok, total.failed,
              total.resumed, o.seconds, total.ok / o.seconds);
  return 0;
}
