// The kdserver side of the command benchmark for outside load tools: the engine's listener on
// 127.0.0.1 serving the client commands on "/kds.cmd" and a 1 KB page as the yardstick, with a
// data folder of its own under --home, until it is killed or its time limit passes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command/BenchCommandService.h"
#include "command/BenchUsers.h"
#include "command/MyRequesterCommand.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/net/DescriptorLimit.h"

namespace {

constexpr int kMaxSeconds = 3600;
constexpr int kMaxUsers = 1000000;
constexpr qsizetype kPageBytes = 1024;

// The yardstick page: HTML of exactly kPageBytes bytes.
bool writePage(const QString& path) {
  QByteArray page = "<!DOCTYPE html><html><head><title>Benchmark page</title></head><body>\n";
  const QByteArray line = "<p>A line of the benchmark page, the same bytes on every request.</p>\n";
  while (page.size() < kPageBytes) page += line;
  page.truncate(kPageBytes);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(page) == kPageBytes;
}

}  // namespace

int main(int argc, char** argv) {
  framework::raiseDescriptorLimit();
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("port"),
                    QStringLiteral("TCP port, 0 for one the system chooses"),
                    QStringLiteral("port"), QStringLiteral("0")});
  parser.addOption({QStringLiteral("home"),
                    QStringLiteral("private home folder: data, logs and the page go there"),
                    QStringLiteral("path")});
  parser.addOption({QStringLiteral("users"), QStringLiteral("users stored before serving"),
                    QStringLiteral("count"), QStringLiteral("0")});
  parser.addOption({QStringLiteral("seconds"), QStringLiteral("time limit (at most 3600)"),
                    QStringLiteral("seconds"), QStringLiteral("1800")});
  parser.process(app);
  const int port = parser.value(QStringLiteral("port")).toInt();
  const int users = parser.value(QStringLiteral("users")).toInt();
  const int seconds = parser.value(QStringLiteral("seconds")).toInt();
  const QString home = parser.value(QStringLiteral("home"));
  if (port < 0 || port > 65535 || seconds <= 0 || seconds > kMaxSeconds || users < 0 ||
      users > kMaxUsers || home.isEmpty() || !QDir().mkpath(home)) {
    std::fprintf(stderr,
                 "usage: kd_command_server --home DIR [--port N] [--users N] [--seconds S]\n");
    return 2;
  }

  // The debug log and the data folder follow the home folder, never the user's own.
  useBenchHome(QDir(home).absolutePath());
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  HTTPServerModule::openDebugLog();  // as the program does at start-up
  const QString dataFolder = home + QStringLiteral("/data");
  const QString pages = home + QStringLiteral("/pages");
  if (!QDir().mkpath(dataFolder + QStringLiteral("/Logs")) || !QDir().mkpath(pages) ||
      !writePage(pages + QStringLiteral("/page.html"))) {
    std::fprintf(stderr, "cannot write under %s\n", qUtf8Printable(home));
    return 2;
  }
  prepareBenchCommandService(dataFolder);
  if (!benchusers::addUsers(users)) {
    std::fprintf(stderr, "cannot store the users\n");
    return 2;
  }

  MyHTTPServerSocket listener;
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Port = port;
  listener.AddURL(QStringLiteral("/kds.cmd"), std::make_shared<MyRequesterCommand>());
  listener.AddURL(QStringLiteral("/folder/"), framework::FolderItem(pages));
  listener.Listen();
  if (!listener.isListening()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // The program polls its connections once a second from the main window's timer.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &listener, [&listener] { listener.Poll(); });
  poll.start(1000);
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  std::printf("listening on 127.0.0.1:%d with %d users\n", listener.listeningPort(), users);
  std::fflush(stdout);
  return app.exec();
}
