// App::loadPrefs and App::savePrefs: the preferences file KDServer.prf in the data folder.
// Its plain text is sixteen tagged elements in a fixed order; stored files rely on the keys,
// their order and the cipher, so none of them may change.
#include "app/Preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QPoint>
#include <QSaveFile>
#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>

#include "app/App.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/CryptoFailure.h"
#include "common/TaggedText.h"
#include "platform/framework/TextNumber.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/UserListDialog.h"

namespace preferences {

QString defaultLockIPRange(const QString& localAddress) {
  const qsizetype lastDot = localAddress.lastIndexOf(QLatin1Char('.'));
  // The loopback address stands in for a computer without a network: no client could come
  // from 127.0.0.*, and a range saved from it would shut out the network that comes up later.
  if (lastDot < 0 || QHostAddress(localAddress).isLoopback())
    return QString::fromLatin1(kFallbackLockIPRange);
  return localAddress.left(lastDot + 1) + QLatin1Char('*');
}

int readWindowPosition(const QString& text) {
  const qint64 number = framework::textToNumber(text);
  return static_cast<int>(
      std::clamp<qint64>(number, kLowestWindowPosition, std::numeric_limits<int>::max()));
}

std::optional<QString> replaceFile(const framework::FolderItem& file, const QByteArray& content,
                                   int unixPermissions) {
  QSaveFile out(file.nativePath());
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  // Narrowed before the first byte is written, so the content is never readable by others.
  if (::fchmod(out.handle(), static_cast<mode_t>(unixPermissions)) != 0) {
    out.cancelWriting();
    return QStringLiteral("cannot set the file's permissions");
  }
  if (out.write(content) != content.size() || !out.flush() || ::fsync(out.handle()) != 0) {
    const QString reason = out.errorString();
    out.cancelWriting();
    return reason.isEmpty() ? QStringLiteral("the data could not be written") : reason;
  }
  // commit() renames the temporary file over the old one only when everything was written.
  if (!out.commit()) return out.errorString();
  return std::nullopt;
}

}  // namespace preferences

namespace {

using preferences::readWindowPosition;

// The four placed windows, in the order the loader creates them and the file lists them.
struct PlacedWindow {
  const char* horiKey;
  const char* vertKey;
  int defaultPosition;
  // The class accessor, which creates the window when there is none.
  framework::Window* (*instance)();
  // The latest window while its object exists, else nullptr; never creates one.
  framework::Window* (*existing)();
};

template <class T>
framework::Window* instanceOf() {
  return T::instance();
}
template <class T>
framework::Window* existingOf() {
  return framework::WindowInstance<T>::lastWindow();
}

const PlacedWindow kPlacedWindows[] = {
    {"MainWindowHori", "MainWindowVert", 100, &instanceOf<MainWindow>, &existingOf<MainWindow>},
    {"MonitorDialogHori", "MonitorDialogVert", 120, &instanceOf<MonitorDialog>,
     &existingOf<MonitorDialog>},
    {"UserListDialogHori", "UserListDialogVert", 140, &instanceOf<UserListDialog>,
     &existingOf<UserListDialog>},
    {"AdminPasswordDialogHori", "AdminPasswordDialogVert", 160, &instanceOf<AdminPasswordDialog>,
     &existingOf<AdminPasswordDialog>},
};

// Where each placed window stood when last seen (loaded or saved). A save never makes a window
// to read its position: the user list closed with its close box no longer exists, and a new
// one's Open event would read the database after the shut-down has closed it.
// Nothing seen yet stands for the window's default position.
std::optional<QPoint> lastSeenPositions[std::size(kPlacedWindows)];

QString key(const char* name) { return QString::fromLatin1(name); }

// The file's plain text; the empty text (reported with the decryption error box) when the
// file exists but cannot be read or decrypted, so that every key reads as empty.
QString readPreferencesText(const framework::FolderItem& file) {
  QFile in(file.nativePath());
  if (!in.open(QIODevice::ReadOnly)) {
    CommonModule::reportError(QStringLiteral("CommonModule.decryptPreferences"));
    return QString();
  }
  const QByteArray content = in.readAll();
  const bool readFailed = in.error() != QFileDevice::NoError;
  in.close();
  if (readFailed) {
    CommonModule::reportError(QStringLiteral("CommonModule.decryptPreferences"));
    return QString();
  }
  return CommonModule::decryptPreferences(content, true);
}

void appendElement(QString& text, const char* name, const QString& value) {
  const QString k = key(name);
  text += QLatin1Char('<') + k + QLatin1Char('>') + value + QStringLiteral("</") + k +
          QLatin1Char('>') + QChar(CommonModule::kTagElementEnd);
}

}  // namespace

void App::loadPrefs() {
  const framework::FolderItem file =
      PrefFolderFolderItem.child(QString::fromLatin1(preferences::kPreferencesFileName));
  // Without a file: the defaults. With one: every value from it, an unreadable one giving the
  // empty text for every key.
  std::optional<QString> stored;
  if (!file.isNil() && file.exists()) stored = readPreferencesText(file);
  auto value = [&stored](const char* name) {
    return CommonModule::getTagValue(*stored, key(name));
  };

  // Creating the windows here is their first use; each one's Open handler runs now.
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    const PlacedWindow& placed = kPlacedWindows[i];
    const int left = stored ? readWindowPosition(value(placed.horiKey)) : placed.defaultPosition;
    const int top = stored ? readWindowPosition(value(placed.vertKey)) : placed.defaultPosition;
    framework::Window* window = placed.instance();
    window->setLeft(left);
    window->setTop(top);
    lastSeenPositions[i] = QPoint(left, top);
  }

  MainWindow* main = MainWindow::instance();
  if (stored) {
    main->AddNewUsersCheckBox()->setChecked(
        CommonModule::textToBoolean(value("isGrpAdmCanAddNewUsers")));
    main->ManageCertsCheckBox()->setChecked(
        CommonModule::textToBoolean(value("PrefisGrpAdmCanManUserCerts")));
    CommonModule::adminPasswordHash = value("AdminPasswordHash");
    CommonModule::newsText = value("NewsText");
    main->NewsTextArea()->setText(CommonModule::newsText);
    CommonModule::lockIPRange = value("LockIPRange");
    main->LockIPRangeTextField()->setText(CommonModule::lockIPRange);
    main->LockIPRangeCheckBox()->setChecked(CommonModule::textToBoolean(value("isLockIPRange")));
    CommonModule::syncPeriod = value("SyncPeriod");
    main->SyncPeriodTextField()->setText(CommonModule::syncPeriod);
    CommonModule::serverSocketPort = value("ServerSocketPort");
    main->ServerSocketPortTextField()->setText(CommonModule::serverSocketPort);
  } else {
    CommonModule::adminPasswordHash.clear();
    main->AddNewUsersCheckBox()->setChecked(false);
    main->ManageCertsCheckBox()->setChecked(false);
    main->LockIPRangeCheckBox()->setChecked(true);
    CommonModule::lockIPRange =
        preferences::defaultLockIPRange(main->LocalAddressTCPSocket()->LocalAddress());
    main->LockIPRangeTextField()->setText(CommonModule::lockIPRange);
    CommonModule::syncPeriod = QString::fromLatin1(preferences::kDefaultSyncPeriod);
    main->SyncPeriodTextField()->setText(CommonModule::syncPeriod);
    CommonModule::serverSocketPort = QString::fromLatin1(kDefaultServerSocketPort);
    main->ServerSocketPortTextField()->setText(CommonModule::serverSocketPort);
    // Still the design text, with its carriage returns.
    CommonModule::newsText = main->newsAreaText();
  }
  CommonModule::isPrefsLoaded = true;
}

bool App::savePrefs() {
  // A second copy of the program chose no data folder and touches no file.
  if (PrefFolderFolderItem.isNil()) return false;

  QString plain;
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    const PlacedWindow& placed = kPlacedWindows[i];
    if (const framework::Window* window = placed.existing())
      lastSeenPositions[i] = QPoint(window->Left(), window->Top());
    const QPoint position =
        lastSeenPositions[i].value_or(QPoint(placed.defaultPosition, placed.defaultPosition));
    appendElement(plain, placed.horiKey, QString::number(position.x()));
    appendElement(plain, placed.vertKey, QString::number(position.y()));
  }
  // The latest main window even when the quit has just closed it: the application's Close
  // event comes after the windows close, and a window made afresh for the save would write its
  // design state instead of the administrator's.
  const MainWindow* main = framework::WindowInstance<MainWindow>::lastWindow();
  if (!main) main = MainWindow::instance();
  appendElement(plain, "isGrpAdmCanAddNewUsers",
                CommonModule::booleanToText(main->AddNewUsersCheckBox()->isChecked()));
  appendElement(plain, "PrefisGrpAdmCanManUserCerts",
                CommonModule::booleanToText(main->ManageCertsCheckBox()->isChecked()));
  appendElement(plain, "AdminPasswordHash", CommonModule::adminPasswordHash);
  appendElement(plain, "NewsText", CommonModule::newsText);
  appendElement(plain, "LockIPRange", CommonModule::lockIPRange);
  appendElement(plain, "isLockIPRange",
                CommonModule::booleanToText(main->LockIPRangeCheckBox()->isChecked()));
  appendElement(plain, "SyncPeriod", CommonModule::syncPeriod);
  appendElement(plain, "ServerSocketPort", CommonModule::serverSocketPort);

  const framework::FolderItem file =
      PrefFolderFolderItem.child(QString::fromLatin1(preferences::kPreferencesFileName));
  std::optional<QString> failure;
  try {
    failure = preferences::replaceFile(file, CommonModule::encryptPreferences(plain, true),
                                       preferences::kPreferencesFilePermissions);
  } catch (const CommonModule::CryptoFailure& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (failure) {
    // The settings in memory stay as they are; the old file, if any, is still whole.
    CommonModule::reportError(QStringLiteral("The preferences could not be saved to \"%1\": %2")
                                  .arg(file.nativePath(), *failure));
    return false;
  }
  return true;
}
