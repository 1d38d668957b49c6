#include "platform/framework/widgets/Desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "platform/framework/UserAlert.h"

namespace framework {

void installDesktopAlerts() {
  installUserAlertHandlers({[] { QApplication::beep(); },
                            [](const QString& text) {
                              // exec() runs a nested event loop: timers and sockets go on.
                              QMessageBox box(QMessageBox::NoIcon, QString(), text,
                                              QMessageBox::Ok);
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

}  // namespace framework
