// The main window's control of the HTTPS listener: set-up of the listener with its URL table,
// Start/Stop and its display, and the one-second poll of the connection sockets.
#include "command/CommandNeighbours.h"
#include "command/MyRequesterCommand.h"
#include "command/MyRequesterIndex.h"
#include "common/CommonModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/TextNumber.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"

namespace {

void paintBackground(framework::Rectangle* rectangle, const QColor& color) {
  rectangle->setFillColor(color);
  rectangle->setTopLeftColor(color);
  rectangle->setBottomRightColor(color);
}

}  // namespace

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() {
  // Released in this order; the token goes last, so the activity lasts as long as the server.
  RequesterCommand.reset();
  RequesterIndex.reset();
  Socket.reset();
  token.reset();
}

void MainWindow::setupSecureServer() {
  const framework::FolderItem serverFiles =
      framework::applicationFolder().child(QStringLiteral("Server_Files"));
  if (serverFiles.isNil()) return;
  if (Socket) return;

  RequesterIndex = std::make_shared<MyRequesterIndex>();
  RequesterCommand = std::make_shared<MyRequesterCommand>();
  Socket = std::make_unique<MyHTTPServerSocket>();
  Socket->AddURL(QStringLiteral("/index.html"), RequesterIndex);
  Socket->AddURL(QStringLiteral("/kds.cmd"), RequesterCommand);
  Socket->AddURL(QStringLiteral("/folder/"), serverFiles);

  // The command handler reads the filter switch and the server's address from this window at
  // every request; it links no widgets, so it reaches them through these hooks.
  commandservice::neighbours::isIPRangeFilterOn = [] {
    return MainWindow::instance()->LockIPRangeCheckBox()->isChecked();
  };
  commandservice::neighbours::serverLocalAddress = [] {
    return MainWindow::instance()->LocalAddressTCPSocket()->LocalAddress();
  };
}

void MainWindow::startSecureServer() {
  if (!Socket) return;
  // A number outside the port range cannot name a port; -1 makes the listener report the
  // failure through its error event, as a port that is taken does.
  const qint64 port = framework::textToNumber(CommonModule::serverSocketPort);
  Socket->Port = (port >= 0 && port <= 65535) ? static_cast<qint32>(port) : -1;
  Socket->Listen();
}

void MainWindow::stopSecureServer() {
  if (!Socket) return;
  Socket->StopListening();
}

void MainWindow::StartStopPushButton_Action(QPushButton* button) {
  isServerStarted = !isServerStarted;
  if (isServerStarted) {
    startSecureServer();
    ServerRunningStatusLabel()->setText(QStringLiteral("Server status: RUNNING..."));
    button->setText(QStringLiteral("Stop"));
    paintBackground(BackgroundRectangle(), mainwindowtexts::kRunningColor);
  } else {
    stopSecureServer();
    ServerRunningStatusLabel()->setText(QStringLiteral("Server status: STOPPED"));
    ServerStatusProgressWheel()->setVisible(false);
    button->setText(QStringLiteral("Start"));
    paintBackground(BackgroundRectangle(), mainwindowtexts::kStoppedColor);
  }
}

void MainWindow::SecondTimer_Action(framework::Timer*) {
  if (Socket) Socket->Poll();
}
