// kdserver: the settings come from kdserver.conf beside the binary (a missing or bad file stops
// the program with its message); then the application object, its menu bar and the event loop.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/App.h"
#include "app/MenuBarMain.h"
#include "app/OwnerOnlyFiles.h"
#include "app/QuitSignals.h"
#include "common/CommonModule.h"
#include "platform/framework/MemoryReuse.h"
#include "platform/framework/ServerConfig.h"
#include "platform/framework/net/DescriptorLimit.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/Desktop.h"
#include "windows/WindowResources.h"

namespace {

// Always on stderr; also in a message box where someone can see and dismiss it.
int refuseToStart(const QString& message) {
  std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(message));
  if (framework::hasScreen()) QMessageBox::critical(nullptr, QStringLiteral("KD Server"), message);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Every connection holds a descriptor: take all the system allows before serving any.
  framework::raiseDescriptorLimit();
  // A request's megabyte buffers are reused, not faulted in afresh for each request.
  framework::keepFreedMemoryForReuse();
  OwnerOnlyFiles::restrictNewFiles();
  QApplication application(argc, argv);
  loadWindowResources();
  QApplication::setApplicationName(QStringLiteral("KD Server"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppIcon.png")));

  if (const auto error = framework::ServerConfig::installFromApplicationFolder())
    return refuseToStart(*error);
  CommonModule::organisationName = framework::ServerConfig::current().organisationName;

  framework::installApplication();
  App app;
  app.installWithFramework();
  App::installCommonNeighbours();

  QuitSignals::install();
  // The framework raises the application's Open event from the running event loop.
  QTimer::singleShot(0, &app, [&app] { app.Event_Open(); });
  const int status = framework::runEventLoop();
  // Windows closed by the quit go now, the main window releasing its listener and the
  // process-activity token in their order.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;
}
