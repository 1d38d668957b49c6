// The main window's settings editing: the key filters of the four fields, Save with its checks
// in their fixed order, and the status line that a successful Save shows for five seconds.
#include "app/App.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/InputChecks.h"
#include "common/TaggedText.h"
#include "platform/framework/TextNumber.h"
#include "windows/MainWindow.h"

namespace {

// The checks Save makes; the sync interval is in hours.
constexpr qint64 kHighestPort = 65535;
constexpr qint64 kShortestSyncPeriod = 2;
constexpr qint64 kLongestSyncPeriod = 8;

// The news may not hold the tag brackets typed; the tagged text around it escapes nothing.
bool isTagBracket(const QString& key) {
  return key == QLatin1String("<") || key == QLatin1String(">");
}

// Return and Enter press the window's default button (Start/Stop); a one-line field never
// takes them, so its filter lets them pass on to the window.
bool isDefaultButtonKey(const QString& key) {
  return key == QString(QChar(13)) || key == QString(QChar(3));
}

}  // namespace

bool MainWindow::isNewsCharacter(QChar character) { return !isTagBracket(QString(character)); }

bool MainWindow::isIPRangeCharacter(QChar character) {
  const QString text(character);
  return CommonModule::isIPAddressText(text) || text == QLatin1String("*");
}

bool MainWindow::isNumberCharacter(QChar character) {
  return CommonModule::isAllDigits(QString(character));
}

bool MainWindow::NewsTextArea_KeyDown(framework::TextArea*, const QString& key) {
  return isTagBracket(key);
}

bool MainWindow::LockIPRangeTextField_KeyDown(framework::TextField*, const QString& key) {
  if (CommonModule::isIPAddressText(key)) return false;
  if (key == QLatin1String("*")) return false;
  return !CommonModule::isEditingKey(key) && !isDefaultButtonKey(key);
}

bool MainWindow::SyncPeriodTextField_KeyDown(framework::TextField*, const QString& key) {
  if (CommonModule::isAllDigits(key)) return false;
  return !CommonModule::isEditingKey(key) && !isDefaultButtonKey(key);
}

bool MainWindow::ServerSocketPortTextField_KeyDown(framework::TextField* field,
                                                   const QString& key) {
  return SyncPeriodTextField_KeyDown(field, key);
}

void MainWindow::SaveButton_Action(QPushButton*) {
  if (framework::textToNumber(ServerSocketPortTextField()->Text()) > kHighestPort) {
    CommonModule::reportError(
        QStringLiteral("The server socket port is invalid. The suggested default port is 8082."));
    return;
  }
  if (framework::textToNumber(SyncPeriodTextField()->Text()) < kShortestSyncPeriod) {
    CommonModule::reportError(QStringLiteral("The minimum sync interval is 2 hours."));
    return;
  }
  if (framework::textToNumber(SyncPeriodTextField()->Text()) > kLongestSyncPeriod) {
    CommonModule::reportError(QStringLiteral("The maximum sync interval is 8 hours."));
    return;
  }
  QString part1, part2, part3, part4, port;
  if (!CommonModule::parseIPAddress(LockIPRangeTextField()->Text(), true, part1, part2, part3,
                                    part4, port)) {
    CommonModule::reportError(QStringLiteral(
        "IP address range invalid. Should be something like 192.168.1.* or 192.168.*.*"));
    return;
  }

  CommonModule::newsText = newsAreaText();
  CommonModule::lockIPRange = LockIPRangeTextField()->Text();
  CommonModule::syncPeriod = SyncPeriodTextField()->Text();
  CommonModule::serverSocketPort = ServerSocketPortTextField()->Text();
  // A save that could not be written has been reported; saying "saved" would be false.
  App* app = App::instance();
  if (!app || !app->savePrefs()) return;
  setStatusLabel(QStringLiteral("Preferences and news saved"));
}

void MainWindow::setStatusLabel(const QString& text) {
  StatusLabel()->setText(QStringLiteral("Status: ") + text);
  StatusOffTimer()->setMode(framework::Timer::kModeSingle);
}

void MainWindow::StatusOffTimer_Action(framework::Timer*) { StatusLabel()->setText(QString()); }

QString MainWindow::newsAreaText() const {
  QString text = NewsTextArea()->Text();
  text.replace(QLatin1Char('\n'), QChar(CommonModule::kTagElementEnd));
  return text;
}
