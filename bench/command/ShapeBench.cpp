// What one hostile request costs the server, shape by shape: each request as large as the
// 1,000,000-byte input bound lets it be in its shape (a deep path, many header lines, one huge
// header value, many form fields, percent-encoded bodies, command envelopes of tagged text with
// many, repeated or unclosed elements, a long IP text, a listing of 100,000 entries, and the
// short names of ShortNames.h, drawn afresh for every request), sent on its own TLS connection
// to the real listener in a server process of its own. Prints the server's CPU time per request
// beside that of a normal 900 KB upload (KDWriteData), the ratio of the two, and that ratio per
// byte of request. Not a test; run by hand, the server pinned to one core:
//   KD_BENCH_SERVER_CPUS=1 KD_BENCH_CLIENT_CPUS=2-3 build/bin/shape_bench [requests] [prefixes]
//     [fraction]
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchCommandService.h"
#include "BenchServerProcess.h"
#include "BenchUsers.h"
#include "BlockingTlsClient.h"
#include "RandomBase64Text.h"
#include "ShortNames.h"
#include "command/CommandNeighbours.h"
#include "command/KDTestClient.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "http/MyHTTPServerSocket.h"
#include "http/RequestFraming.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kDefaultRequests = 3;
constexpr int kMaxRequests = 1000;
constexpr int kListedEntries = 100000;
constexpr qsizetype kUploadBytes = 900 * 1024;
constexpr int kUploadRing = 3;
// Every request stays this far under the bound: what the shapes cost is the question, not
// where the bound cuts.
constexpr qsizetype kRequestBelowBound = HTTPServerModule::kInputLimit - 64;
// The slow client: its header block in pieces this large, this far apart (each piece a turn).
constexpr qsizetype kSlowPieceBytes = 1000;
constexpr std::chrono::microseconds kSlowPause{300};

const QByteArray kEnd = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The largest request and command text made, a fraction of the bounds when asked (the cost of
// a shape at half its size shows how it grows).
qsizetype kLargestRequest = kRequestBelowBound;
qsizetype kLargestText = CommonModule::kLargestRequestText;

// head, then unit(0), unit(1), ... as many as fit before tail within kLargestRequest.
QByteArray filled(const QByteArray& head, const std::function<QByteArray(int)>& unit,
                  const QByteArray& tail) {
  QByteArray request = head;
  request.reserve(kLargestRequest);
  for (int i = 0;; ++i) {
    const QByteArray next = unit(i);
    if (request.size() + next.size() + tail.size() > kLargestRequest) break;
    request += next;
  }
  return request + tail;
}

// Six hex digits: distinct names for a million units.
QByteArray hex(int i) { return QByteArray::number(i, 16).rightJustified(6, '0'); }

// A GET of path with the header lines given, every line ended by CR LF.
QByteArray get(const QByteArray& path) { return "GET " + path + kEnd; }

// A POST of body as a form to path.
QByteArray post(const QByteArray& path, const QByteArray& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A POST whose body is as many units as fit.
QByteArray postFilled(const QByteArray& path, const QByteArray& bodyHead,
                      const std::function<QByteArray(int)>& unit) {
  const QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ";
  // The length line's digits: seven at most for a body under a million bytes.
  QByteArray body = filled(bodyHead, unit, QByteArray());
  body.truncate(kLargestRequest - head.size() - 7 - 4);
  return post(path, body);
}

QByteArray sealedRequest(const QByteArray& text) {
  return kdclient::commandRequest(
      kdclient::sealEnvelope(QString::fromUtf8(text), framework::ServerConfig::current().commandKey));
}

// The command request whose tagged text is head, then as many units as fit (in the 4 MiB a
// text may expand to, and the request in the bound), then tail.
QByteArray envelopeFilled(const QByteArray& head, const std::function<QByteArray(qsizetype)>& unit,
                          const QByteArray& tail) {
  const auto textOf = [&](qsizetype units) {
    QByteArray text = head;
    for (qsizetype i = 0; i < units; ++i) text += unit(i);
    return text + tail;
  };
  // The most units whose text fits the expansion bound and whose request fits the input bound.
  qsizetype low = 0;
  qsizetype high = kLargestText;
  while (low < high) {
    const qsizetype middle = (low + high + 1) / 2;
    const QByteArray text = textOf(middle);
    if (text.size() <= kLargestText &&
        sealedRequest(text).size() <= kLargestRequest)
      low = middle;
    else
      high = middle - 1;
  }
  return sealedRequest(textOf(low));
}

// The elements a command ends with, after the shape: found only at the end of the text.
QByteArray commandTail(const QByteArray& command) {
  return "<KDCommand>" + command + "</KDCommand>\r<KDIPAddress>127.0.0.1</KDIPAddress>\r" +
         "<KDUserLogin>" + benchusers::loginOf(0).toUtf8() + "</KDUserLogin>\r";
}

QByteArray uploadRequest(QRandomGenerator& random) {
  return kdclient::commandRequest(kdclient::sealEnvelope(
      kdclient::taggedText({{"KDCommand", "KDWriteData"},
                            {"KDIPAddress", "127.0.0.1"},
                            {"KDUserLogin", benchusers::loginOf(0)},
                            {"KDData", QString::fromLatin1(randomBase64Text(kUploadBytes, random))}}),
      framework::ServerConfig::current().commandKey));
}

struct Shape {
  const char* name;
  std::function<QByteArray()> make;
  qsizetype pieceBytes = 0;
  std::chrono::microseconds pause{};
  // When set, the request of each round (make is then unused): a payload of its own each time.
  std::function<QByteArray(int)> makeEach = nullptr;
};

std::vector<Shape> shapes() {
  const auto unitOf = [](const QByteArray& unit) {
    return [unit](int) { return unit; };
  };
  const auto numbered = [](const QByteArray& before, const QByteArray& after) {
    return [before, after](int i) { return before + hex(i) + after; };
  };
  return {
      {"deep path (2-byte names)", [=] { return filled("GET /folder/", unitOf("a/"), kEnd); }},
      {"deep path (%-encoded names)",
       [=] { return filled("GET /folder/", unitOf("%61/"), kEnd); }},
      {"deep path (1,000-byte names)",
       [=] { return filled("GET /folder/", unitOf(QByteArray(999, 'n') + '/'), kEnd); }},
      {"deep path below a folder", [=] { return filled("GET /folder/big/", unitOf("a/"), kEnd); }},
      {"path of blanks", [=] { return filled("GET /folder/", unitOf("a "), kEnd); }},
      {"query of question marks",
       [=] { return filled("GET /folder/page.html?", unitOf("?"), kEnd); }},
      {"query with many fields",
       [=] { return filled("GET /folder/page.html?", numbered("f", "=1&"), kEnd); }},
      {"header lines, one name",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\n", unitOf("X: y\r\n"), "\r\n"); }},
      {"header lines, distinct names",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\n", numbered("", ":\r\n"), "\r\n"); }},
      {"header lines without colon",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\n", numbered("", "\r\n"), "\r\n"); }},
      {"header value, plain",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\nX: ", unitOf("v"), "\r\n\r\n"); }},
      {"header value, %-encoded",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\nX: ", unitOf("%41"), "\r\n\r\n"); }},
      {"cookie of many pairs",
       [=] {
         return filled("GET /folder/page.html HTTP/1.1\r\nCookie: ", numbered("c", "=1; "),
                       "\r\n\r\n");
       }},
      {"Content-Length of zeros",
       [=] {
         return filled("GET /folder/page.html HTTP/1.1\r\nContent-Length: ", unitOf("0"),
                       "\r\n\r\n");
       }},
      {"Content-Length lines",
       [=] {
         return filled("GET /folder/page.html HTTP/1.1\r\n", unitOf("Content-Length: 0\r\n"),
                       "\r\n");
       }},
      {"header in 1,000-byte pieces",
       [=] { return filled("GET /folder/page.html HTTP/1.1\r\nX: ", unitOf("v"), "\r\n\r\n"); },
       kSlowPieceBytes, kSlowPause},
      {"form, distinct fields",
       [=] { return postFilled("/folder/page.html", "", numbered("f", "=1&")); }},
      {"form, one name repeated",
       [=] { return postFilled("/folder/page.html", "", unitOf("a=b&")); }},
      {"form, %-encoded value",
       [=] { return postFilled("/folder/page.html", "Data=", unitOf("%41")); }},
      {"form, not UTF-8", [=] { return postFilled("/folder/page.html", "", unitOf("a=\xff&")); }},
      {"envelope, %-encoded",
       [=] { return postFilled("/kds.cmd", "Data=", unitOf("%41")); }},
      {"envelope, line break per character",
       [=] {
         // Data that does not compress, so the envelope is a third of the request.
         const QByteArray data = randomBase64Text(kLargestRequest / 4, 7);
         const QByteArray envelope = kdclient::sealEnvelope(
             QString::fromLatin1(commandTail("KDPing") + "<KDData>" + data + "</KDData>\r"),
             framework::ServerConfig::current().commandKey);
         QByteArray spread;
         spread.reserve(envelope.size() * 3);
         for (const char c : envelope) spread.append(c).append("\r\n");
         return kdclient::commandRequest(spread.first(std::min(spread.size(), kLargestRequest - 200)));
       }},
      {"envelope, distinct elements",
       [=] {
         return envelopeFilled("", [](qsizetype i) { return "<e" + hex(int(i)) + ">v</e" + hex(int(i)) + ">\r"; },
                               commandTail("KDReadData"));
       }},
      {"envelope, one element repeated",
       [=] {
         return envelopeFilled("", [](qsizetype) { return QByteArray("<KDData>x</KDData>\r"); },
                               commandTail("KDReadData"));
       }},
      {"envelope, unclosed elements",
       [=] {
         return envelopeFilled("", [](qsizetype) { return QByteArray("<KDCommand><KDUserLogin>"); },
                               commandTail("KDReadData"));
       }},
      {"envelope, cut tags",
       [=] {
         return envelopeFilled("", [](qsizetype) { return QByteArray("<KDUserLogi<KDIPAddres"); },
                               commandTail("KDReadData"));
       }},
      {"envelope, all '<'",
       [=] {
         return envelopeFilled("", [](qsizetype) { return QByteArray("<"); },
                               commandTail("KDReadData"));
       }},
      {"envelope, non-ASCII text",
       [=] {
         return envelopeFilled("", [](qsizetype) { return QByteArray("\xC3\xA9<"); },
                               commandTail("KDReadData"));
       }},
      {"envelope, unknown command",
       [=] {
         return envelopeFilled("<KDIPAddress>127.0.0.1</KDIPAddress>\r<KDCommand>",
                               [](qsizetype) { return QByteArray("c\n"); }, "</KDCommand>\r");
       }},
      {"envelope, long IP text",
       [=] {
         return envelopeFilled("<KDCommand>KDPing</KDCommand>\r<KDIPAddress>1.1.1.",
                               [](qsizetype) { return QByteArray("1"); }, "</KDIPAddress>\r");
       }},
      {"envelope, long login (log text)",
       [=] {
         return envelopeFilled(
             "<KDCommand>KDUserLogin</KDCommand>\r<KDIPAddress>127.0.0.1</KDIPAddress>\r"
             "<KDUserLogin>",
             [](qsizetype) { return QByteArray("\x01\n"); }, "</KDUserLogin>\r");
       }},
      {"listing of 100,000 entries", [=] { return get("/folder/big/"); }},
  };
}

// The short-name shapes (ShortNames.h), names drawn afresh for every request.
void addShortNameShapes(std::vector<Shape>& all) {
  for (const shortnames::Kind& kind : shortnames::kinds())
    all.push_back({kind.name, nullptr, 0, {}, [&kind](int i) {
                     QRandomGenerator random(quint32(1000 + i));
                     return shortnames::request(kind, "/folder/page.html", kLargestRequest, random);
                   }});
}

int statusOf(const std::optional<QByteArray>& reply) {
  if (!reply || !reply->startsWith("HTTP/1.1 ")) return 0;
  return reply->mid(9, 3).toInt();
}

struct Measured {
  double cpuMs = 0;   // server CPU per request
  double wallMs = 0;  // slowest request, sent to answered
  int status = 0;     // of the last reply; 0 when none came
};

Measured measure(const BlockingTlsClient& client, const ServerProcess& server, int requests,
                 const std::function<QByteArray(int)>& requestOf, qsizetype pieceBytes,
                 std::chrono::microseconds pause) {
  Measured result;
  for (int i = 0; i < requests; ++i) {
    const QByteArray request = requestOf(i);
    const double before = server.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const auto reply = client.exchange(server.port, request, pieceBytes, pause);
    result.wallMs = std::max(result.wallMs, wall.nsecsElapsed() / 1e6);
    result.cpuMs += (server.cpuSeconds() - before) * 1e3;
    result.status = statusOf(reply);
  }
  result.cpuMs /= requests;
  return result;
}

bool prepareServer(const QString& pages) {
  commandservice::neighbours::isIPRangeFilterOn = [] { return true; };
  CommonModule::lockIPRange = QStringLiteral("127.0.*.*");
  const QString big = pages + QStringLiteral("/big");
  if (!QDir().mkpath(big)) return false;
  for (int i = 0; i < kListedEntries; ++i) {
    QFile entry(big + QStringLiteral("/entry-%1.txt").arg(i, 6, 10, QLatin1Char('0')));
    if (!entry.open(QIODevice::WriteOnly) || entry.write("x") != 1) return false;
  }
  return benchusers::addUsers(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (isHelpAsked(argc, argv,
                  "usage: shape_bench [requests-per-shape] [shape name prefixes, comma-separated] "
                  "[fraction of the bounds]\n"
                  "environment: KD_BENCH_SERVER_CPUS, KD_BENCH_CLIENT_CPUS (e.g. 1 and 2-3)\n"))
    return 0;
  const int requests = argc > 1 ? std::clamp(atoi(argv[1]), 1, kMaxRequests) : kDefaultRequests;
  const QStringList only =
      argc > 2 ? QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts)
               : QStringList();
  const double fraction = argc > 3 ? std::clamp(atof(argv[3]), 0.01, 1.0) : 1.0;
  kLargestRequest = static_cast<qsizetype>(kRequestBelowBound * fraction);
  kLargestText = static_cast<qsizetype>(CommonModule::kLargestRequestText * fraction);

  BenchRun bench(argc, argv, [](const QString& pages, const QString&, MyHTTPServerSocket&) {
    return prepareServer(pages);
  });
  if (!bench.isReady()) return 2;
  const ServerProcess& server = bench.server;

  const BlockingTlsClient client;
  QRandomGenerator random(1);
  std::vector<QByteArray> uploads;
  for (int i = 0; i < kUploadRing; ++i) uploads.push_back(uploadRequest(random));
  const Measured upload = measure(
      client, server, requests, [&](int i) { return uploads[size_t(i) % uploads.size()]; }, 0, {});
  std::printf("%-36s %9s %6s %12s %10s %8s %9s\n", "shape", "bytes", "status", "CPU ms/req",
              "wall ms", "x upload", "per byte");
  std::printf("%-36s %9lld %6d %12.1f %10.1f %8.2f %9.2f\n", "KDWriteData 900 KB (reference)",
              static_cast<long long>(uploads.front().size()), upload.status, upload.cpuMs,
              upload.wallMs, 1.0, 1.0);
  std::fflush(stdout);
  std::vector<Shape> all = shapes();
  addShortNameShapes(all);
  for (const Shape& shape : all) {
    const QString name = QString::fromLatin1(shape.name);
    if (!only.isEmpty() && std::none_of(only.cbegin(), only.cend(), [&](const QString& prefix) {
          return name.startsWith(prefix);
        }))
      continue;
    // Made before they are timed: the server's CPU is measured, but the client shares the
    // machine.
    std::vector<QByteArray> made;
    for (int i = 0; i < (shape.makeEach ? requests : 1); ++i)
      made.push_back(shape.makeEach ? shape.makeEach(i) : shape.make());
    const Measured m = measure(
        client, server, requests, [&](int i) { return made[size_t(i) % made.size()]; },
        shape.pieceBytes, shape.pause);
    const qsizetype bytes = made.front().size();
    const double uploadBytes = double(uploads.front().size());
    std::printf("%-36s %9lld %6d %12.1f %10.1f %8.2f %9.2f\n", shape.name,
                static_cast<long long>(bytes), m.status, m.cpuMs, m.wallMs,
                upload.cpuMs > 0 ? m.cpuMs / upload.cpuMs : 0.0,
                upload.cpuMs > 0 ? (m.cpuMs / double(bytes)) / (upload.cpuMs / uploadBytes) : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
