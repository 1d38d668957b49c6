// The command handler alone, in one process, without TLS or sockets: builds the request context
// a connection would hand over and calls MyRequesterCommand::HandleRequest in a loop. Made for
// instruction counts under callgrind, which are repeatable on a loaded machine where wall-clock
// and CPU times are not:
//   valgrind --tool=callgrind build/bin/command_loop KDUserLogin 2000 [users]
// Compare a command with KDPing to see what the command itself costs beyond the frame.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchCommandService.h"
#include "BenchUsers.h"
#include "command/KDTestClient.h"
#include "command/MyRequesterCommand.h"
#include "common/CommonModule.h"
#include "http/MyHTTPServerRequestContext.h"
#include "platform/framework/ServerConfig.h"

namespace {

constexpr int kDefaultRequests = 2000;
constexpr int kMaxRequests = 10000000;
constexpr int kMaxUsers = 1000000;

// KDUserLogin reports a stored user's own details, so it finds the row unchanged.
kdclient::Fields fieldsOf(const QString& command, int users) {
  if (command == QLatin1String("KDUserLogin"))
    return benchusers::registration(benchusers::loginOf(users / 2));
  return {{"KDCommand", command}, {"KDIPAddress", benchusers::kIPAddress}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || QByteArray(argv[1]) == "-h" || QByteArray(argv[1]) == "--help") {
    std::printf("usage: command_loop KDPing|KDUserLogin [requests] [users]\n");
    return argc < 2 ? 2 : 0;
  }
  const QString command = QString::fromLatin1(argv[1]);
  const int requests = argc > 2 ? std::clamp(atoi(argv[2]), 1, kMaxRequests) : kDefaultRequests;
  const int users = argc > 3 ? std::clamp(atoi(argv[3]), 1, kMaxUsers) : 1;

  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kdloop-XXXXXX"));
  if (!home.isValid()) return 2;
  useBenchHome(home.path());

  QCoreApplication app(argc, argv);
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  const QString dataFolder = home.path() + QStringLiteral("/data");
  QDir().mkpath(dataFolder + QStringLiteral("/Logs"));
  prepareBenchCommandService(dataFolder);
  if (!benchusers::addUsers(users)) {
    std::fprintf(stderr, "the users could not be stored\n");
    return 2;
  }

  const QByteArray envelope = kdclient::sealEnvelope(kdclient::taggedText(fieldsOf(command, users)),
                                                     framework::ServerConfig::current().commandKey);
  const QByteArray body = "Data=" + envelope;
  MyRequesterCommand handler;
  qsizetype replied = 0;
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < requests; ++i) {
    MyHTTPServerRequestContext context;
    context.RemoteAddress = QStringLiteral("127.0.0.1");
    context.LoadVariables(QString(), body);  // a POST without a query, as a connection has it
    handler.HandleRequest(context);
    replied += context.Buffer.size();
  }
  std::printf("%s: %d requests, %.1f us each (wall), %lld reply bytes\n", argv[1], requests,
              wall.nsecsElapsed() / 1e3 / requests, static_cast<long long>(replied));
  return 0;
}
