// Set-up of a fuzz target, run once before its first input by libFuzzer and by the replay.
#include "FuzzSupport.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "http/HTTPServerModule.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/UserAlert.h"

namespace fuzzsupport {

void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}

}  // namespace fuzzsupport

// The settings come from kdserver.conf beside the executable, as for the program itself.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const QString folder =
      *argc > 0 ? QFileInfo(QString::fromLocal8Bit((*argv)[0])).absolutePath() : QString();
  const QString path = folder + QLatin1Char('/') + QLatin1String(framework::kServerConfigFileName);
  auto config = framework::ServerConfig::loadFile(path);
  if (auto* error = std::get_if<QString>(&config)) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    std::exit(2);
  }
  framework::ServerConfig::install(std::get<framework::ServerConfig>(config));

  // Damaged input is meant to raise alerts and log lines here; none may block or reach syslog.
  framework::installUserAlertHandlers({[] {}, [](const QString&) {}});
  HTTPServerModule::systemLogWriter = [](qint32, const QString&) {};
  return 0;
}
