// App::loadPrefs and App::savePrefs: the preferences file KDServer.prf in the data folder.
// Its plain text is sixteen tagged elements in a fixed order; stored files rely on the keys,
// their order and the cipher, so none of them may change.
#include "app/Preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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
  if (lastDot < 0) return QString::fromLatin1(kFallbackLockIPRange);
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
  // The live window, or nullptr; never creates one.
  framework::Window* (*live)();
  // Whether a window is of this class.
  bool (*isOfClass)(const framework::Window*);
};

template <class T>
framework::Window* instanceOf() {
  return T::instance();
}
template <class T>
framework::Window* liveOf() {
  return framework::WindowInstance<T>::liveWindow();
}
template <class T>
bool isOf(const framework::Window* window) {
  return qobject_cast<const T*>(window) != nullptr;
}
template <class T>
constexpr PlacedWindow placedWindow(const char* hori, const char* vert, int defaultPosition) {
  return {hori, vert, defaultPosition, &instanceOf<T>, &liveOf<T>, &isOf<T>};
}

const PlacedWindow kPlacedWindows[] = {
    placedWindow<MainWindow>("MainWindowHori", "MainWindowVert", 100),
    placedWindow<MonitorDialog>("MonitorDialogHori", "MonitorDialogVert", 120),
    placedWindow<UserListDialog>("UserListDialogHori", "UserListDialogVert", 140),
    placedWindow<AdminPasswordDialog>("AdminPasswordDialogHori", "AdminPasswordDialogVert", 160),
};

// The main window's three check boxes; the defaults are those of a start without a file.
struct MainWindowSwitches {
  bool addNewUsers = false;
  bool manageCerts = false;
  bool lockIPRange = true;
};

// What the administrator last left in the placed windows: set by the loader, and kept by every
// save and by each window as it closes for good. The save writes these and never makes a window
// to read one: the main window is gone after its close box and a failed login, the user list and
// the login dialog after their close boxes, and a window made afresh would give its defaults
// (its Open event even reopening the user database after the shut-down has closed it).
// Nothing seen yet stands for the defaults.
std::optional<QPoint> lastSeenPositions[std::size(kPlacedWindows)];
std::optional<MainWindowSwitches> lastSeenSwitches;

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

void preferences::rememberWindow(const framework::Window& window) {
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    if (kPlacedWindows[i].isOfClass(&window))
      lastSeenPositions[i] = QPoint(window.Left(), window.Top());
  }
  if (const auto* main = qobject_cast<const MainWindow*>(&window)) {
    lastSeenSwitches = MainWindowSwitches{main->AddNewUsersCheckBox()->isChecked(),
                                          main->ManageCertsCheckBox()->isChecked(),
                                          main->LockIPRangeCheckBox()->isChecked()};
  }
}

void preferences::placeLikeTheLast(framework::Window& window) {
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    if (kPlacedWindows[i].isOfClass(&window) && lastSeenPositions[i])
      window.move(*lastSeenPositions[i]);
  }
}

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
  preferences::rememberWindow(*main);
  CommonModule::isPrefsLoaded = true;
}

bool App::savePrefs() {
  // A second copy of the program chose no data folder and touches no file.
  if (PrefFolderFolderItem.isNil()) return false;

  // A window that is gone left its state as it closed; the live ones give theirs now.
  for (const PlacedWindow& placed : kPlacedWindows) {
    if (const framework::Window* window = placed.live()) preferences::rememberWindow(*window);
  }

  QString plain;
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    const PlacedWindow& placed = kPlacedWindows[i];
    const QPoint position =
        lastSeenPositions[i].value_or(QPoint(placed.defaultPosition, placed.defaultPosition));
    appendElement(plain, placed.horiKey, QString::number(position.x()));
    appendElement(plain, placed.vertKey, QString::number(position.y()));
  }
  const MainWindowSwitches switches = lastSeenSwitches.value_or(MainWindowSwitches{});
  appendElement(plain, "isGrpAdmCanAddNewUsers", CommonModule::booleanToText(switches.addNewUsers));
  appendElement(plain, "PrefisGrpAdmCanManUserCerts",
                CommonModule::booleanToText(switches.manageCerts));
  appendElement(plain, "AdminPasswordHash", CommonModule::adminPasswordHash);
  appendElement(plain, "NewsText", CommonModule::newsText);
  appendElement(plain, "LockIPRange", CommonModule::lockIPRange);
  appendElement(plain, "isLockIPRange", CommonModule::booleanToText(switches.lockIPRange));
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
