// Times MonitorDialog::WriteMessage on a visible monitor that already holds many lines, as on a
// server whose monitor stays open through a busy day: the cost of one line must not grow with
// the lines before it.
//   kd_bench_monitor [most lines, default 100000]
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "common/CommonModule.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/widgets/TextControls.h"
#include "windows/MonitorDialog.h"
#include "windows/WindowResources.h"

namespace {

// As many lines as a sample is timed over.
constexpr int kSampleLines = 200;

// A line as the server log writes one for each upload.
QString serverLogLine(int i) {
  return QStringLiteral("<uvs> 9:%1am user%2 (192.168.%3.%4) Uploaded 12,345 bytes")
      .arg(i % 60, 2, 10, QLatin1Char('0'))
      .arg(i % 5000, 6, 10, QLatin1Char('0'))
      .arg(i / 250 % 256)
      .arg(i % 250 + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int most = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (const auto error = framework::ServerConfig::installFromApplicationFolder()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(*error));
    return 2;
  }
  loadWindowResources();
  CommonModule::platformEOL = QStringLiteral("\n");  // as the start-up sets it
  MonitorDialog* monitor = MonitorDialog::instance();
  monitor->Show();

  int written = 0;
  QElapsedTimer timer;
  for (const int mark : {1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}) {
    if (mark > most) break;
    while (written < mark - kSampleLines) monitor->WriteMessage(serverLogLine(written++));
    timer.start();
    for (int i = 0; i < kSampleLines; ++i) monitor->WriteMessage(serverLogLine(written++));
    std::printf("lines=%d ms_per_line=%.3f\n", written, timer.nsecsElapsed() / 1e6 / kSampleLines);
    std::fflush(stdout);
  }
  const QString shown = monitor->MsgField()->Text();
  if (shown.count(QLatin1Char('\n')) < written) {
    std::fprintf(stderr, "the monitor shows %lld of %d lines\n",
                 static_cast<long long>(shown.count(QLatin1Char('\n'))), written);
    return 1;
  }
  return 0;
}
