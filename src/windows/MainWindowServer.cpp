// The main window's control of the HTTPS listener: set-up of the listener with its URL table,
// Start/Stop and its display, and the one-second poll of the connection sockets.
#include <QPointer>
#include <optional>

#include "command/CommandNeighbours.h"
#include "command/MyRequesterCommand.h"
#include "command/MyRequesterIndex.h"
#include "common/CommonModule.h"
#include "common/ServerLog.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/AppFolders.h"
#include "platform/framework/LogText.h"
#include "windows/MainWindow.h"
#include "windows/MainWindowTexts.h"

namespace {

void paintBackground(framework::Rectangle* rectangle, const QColor& color) {
  rectangle->setFillColor(color);
  rectangle->setTopLeftColor(color);
  rectangle->setBottomRightColor(color);
}

// The port a saved text names: a whole number from 1 to 65535 in decimal digits. Save refuses
// only numbers above 65535, and a preferences file may hold anything; 0 (an empty text reads
// as 0) would have the system pick a port that no client can know.
std::optional<quint16> listenablePort(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  bool isNumber = false;
  const uint port = text.toUInt(&isNumber);
  if (!isNumber || port < 1 || port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

// A listener that does not listen is told to the administrator: on the activity monitor and in
// the server log, with the port as saved and the reason.
void reportListenFailure(const QString& portText, const QString& reason) {
  const QString line = CommonModule::logLinePrefix(QStringLiteral("slf")) +
                       QStringLiteral("The server could not listen on port '") +
                       framework::logClientText(portText) + QStringLiteral("': ") + reason;
  try {
    CommonModule::writeServerLog(line);
  } catch (const CommonModule::NilObjectException&) {
    // No Logs folder yet: the monitor still shows it.
    CommonModule::monitorWriteMessage(line);
  }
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
  Socket->ErrorObserver = [this](qint32 code) { Socket_Error(code); };

  // The command handler reads the filter switch and the server's address from this window at
  // every request; it links no widgets, so it reaches them through these hooks. This window,
  // which owns the listener, answers: a quit closes it while the listener still serves (a box
  // of the shut-down may be up), and the class's instance would be a new main window made after
  // the quit, its Open event reopening the database. Once it is gone the filter stays on.
  const QPointer<MainWindow> owner(this);
  commandservice::neighbours::isIPRangeFilterOn = [owner] {
    return !owner || owner->LockIPRangeCheckBox()->isChecked();
  };
  commandservice::neighbours::serverLocalAddress = [owner] {
    return owner ? owner->LocalAddressTCPSocket()->LocalAddress() : QString();
  };
}

void MainWindow::startSecureServer() {
  if (!Socket) return;
  const QString portText = CommonModule::serverSocketPort;
  QString failure;
  if (const std::optional<quint16> port = listenablePort(portText)) {
    Socket->Port = *port;
    // The listener knows at once whether it could have the port; its Error event (the debug
    // log's line) follows from the event loop and finds the window already Stopped.
    if (!Socket->Listen()) failure = Socket->listenErrorString();
  } else {
    failure = QStringLiteral("not a port number from 1 to 65535");
  }
  if (failure.isEmpty()) return;
  // What the window shows must be what the listener does: back to Stopped.
  showServerStopped();
  reportListenFailure(portText, failure);
}

void MainWindow::showServerStopped() {
  isServerStarted = false;
  ServerRunningStatusLabel()->setText(QStringLiteral("Server status: STOPPED"));
  ServerStatusProgressWheel()->setVisible(false);
  StartStopPushButton()->setText(QStringLiteral("Start"));
  paintBackground(BackgroundRectangle(), mainwindowtexts::kStoppedColor);
}

void MainWindow::Socket_Error(qint32) {
  // A listener that stopped listening on its own while the window shows Running (a failure
  // the listen itself did not report) returns the display to Stopped as well.
  if (!isServerStarted || !Socket || Socket->isListening()) return;
  showServerStopped();
  const QString reason = Socket->listenErrorString();
  reportListenFailure(CommonModule::serverSocketPort,
                      reason.isEmpty() ? QStringLiteral("the listening socket failed") : reason);
}

void MainWindow::stopSecureServer() {
  if (!Socket) return;
  Socket->StopListening();
}

void MainWindow::StartStopPushButton_Action(QPushButton* button) {
  isServerStarted = !isServerStarted;
  if (isServerStarted) {
    startSecureServer();
    if (!isServerStarted) return;  // the listen failed: the display shows Stopped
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
