// The kdserver side of the HTTPS benchmark: the engine's listener on 127.0.0.1 serving one
// folder under "/folder/", until it is killed or its time limit passes.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <cstdio>

#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/net/DescriptorLimit.h"

int main(int argc, char** argv) {
  // Raising the descriptor limit comes before the application object and the listener exist.
  framework::raiseDescriptorLimit();
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("port"),
                    QStringLiteral("TCP port, 0 for one the system chooses"),
                    QStringLiteral("port"), QStringLiteral("0")});
  parser.addOption(
      {QStringLiteral("folder"), QStringLiteral("served folder"), QStringLiteral("path")});
  parser.addOption({QStringLiteral("seconds"), QStringLiteral("time limit (at most 600)"),
                    QStringLiteral("seconds"), QStringLiteral("120")});
  parser.process(app);
  // toInt gives 0 for text that is not a number, so a bad --port asks the system for a port and a
  // bad --seconds fails the check below.
  const int port = parser.value(QStringLiteral("port")).toInt();
  const int seconds = parser.value(QStringLiteral("seconds")).toInt();
  if (port < 0 || port > 65535 || seconds <= 0 || seconds > 600 ||
      !parser.isSet(QStringLiteral("folder"))) {
    std::fprintf(stderr, "usage: bench_server --folder DIR [--port N] [--seconds S]\n");
    return 2;
  }

  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }

  MyHTTPServerSocket listener;
  listener.setListenAddress(QHostAddress::LocalHost);
  listener.Port = port;
  listener.AddURL(QStringLiteral("/folder/"),
                  framework::FolderItem(parser.value(QStringLiteral("folder"))));
  listener.Listen();
  if (!listener.isListening()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // The cap of 600 seconds keeps seconds * 1000 well inside an int; when it fires, exec returns
  // and the process ends even if nobody kills it.
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  // With port 0 the system picks the port, so listeningPort() is printed rather than port.
  std::printf("listening on 127.0.0.1:%d\n", listener.listeningPort());
  // stdout is fully buffered when it is a pipe, so without the flush a parent waiting for this
  // line would not see it.
  std::fflush(stdout);
  return app.exec();
}
