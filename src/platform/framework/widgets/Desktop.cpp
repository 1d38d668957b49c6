#include "platform/framework/widgets/Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "platform/framework/UserAlert.h"

namespace framework {

void installDesktopAlerts() {
  installUserAlertHandlers({[] { QApplication::beep(); },
                            [](const QString& text) {
                              // exec() runs a nested event loop: timers and sockets go on.
                              QMessageBox box(QMessageBox::NoIcon, QString(), text,
                                              QMessageBox::Ok);
                              box.setInformativeText(BoxExplanation::current());
                              box.exec();
                            }});
}

bool hasScreen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

bool isControlKeyDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }

bool isShiftKeyDown() { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

bool launch(const FolderItem& item) {
  if (item.isNil()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(item.nativePath()));
}

bool showURL(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

namespace {

// What xdg-open's exit status says (its manual page lists 1 to 4).
QString whyXdgOpenFailed(int status) {
  switch (status) {
    case 2:
      return QStringLiteral("the file is not there");
    case 3:
      return QStringLiteral(
          "no program to open it was found (xdg-open found no web browser or other program for "
          "it)");
    case 4:
      return QStringLiteral("the program that opens it failed");
    default:
      return QStringLiteral("xdg-open ended with status %1").arg(status);
  }
}

// ended, called from the event loop once the caller has returned, as from a handler.
void endLater(const LaunchEnded& ended, const std::optional<QString>& failure) {
  QTimer::singleShot(0, qApp, [ended, failure] { ended(failure); });
}

}  // namespace

void launchWatched(const FolderItem& item, LaunchEnded ended) {
  if (item.isNil() || !item.exists()) {
    endLater(ended, QStringLiteral("the file is not there"));
    return;
  }
  const QUrl url = QUrl::fromLocalFile(item.nativePath());
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    const bool taken = QDesktopServices::openUrl(url);
    endLater(ended, taken ? std::nullopt
                          : std::optional<QString>(QStringLiteral(
                                "no program to open it was found (xdg-open is not installed, "
                                "and no web browser was found)")));
    return;
  }
  // Without a parent: a handler still running when the program ends is neither waited for nor
  // killed (QProcess's destructor would kill it, and a browser it runs in its place with it).
  // Its messages go to standard error, as they would without watching.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(process, &QProcess::finished, process,
                   [process, ended](int status, QProcess::ExitStatus how) {
                     process->deleteLater();
                     if (how != QProcess::NormalExit)
                       ended(QStringLiteral("xdg-open was ended by a signal"));
                     else if (status != 0)
                       ended(whyXdgOpenFailed(status));
                     else
                       ended(std::nullopt);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, ended](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;
                     process->deleteLater();
                     // start() may tell this before it returns.
                     endLater(ended, QStringLiteral("xdg-open could not be started (") +
                                         process->errorString() + QLatin1Char(')'));
                   });
  process->start();
}

}  // namespace framework
