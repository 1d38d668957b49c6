// App::loadPrefs and App::savePrefs: the preferences file KDServer.prf in the data folder.
// Its plain text is sixteen tagged elements in a fixed order; stored files rely on the keys,
// their order and the cipher, so none of them may change.
#include "app/Preferences.h"

#include <QFile>
#include <QHostAddress>
#include <QPoint>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>

#include "app/App.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/CryptoFailure.h"
#include "common/ServerLog.h"
#include "common/TaggedText.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/SafeFile.h"
#include "platform/framework/TextNumber.h"
#include "platform/framework/widgets/Application.h"
#include "platform/framework/widgets/ScreenPlacement.h"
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

namespace {

// An unreadable preferences file that could not be moved aside: no save of this run may
// replace it. Empty when there is none.
QString heldBackPath;

}  // namespace

StoredText readStoredText(const QString& path) {
  using Outcome = framework::WholeFile::Outcome;
  framework::WholeFile file = framework::readWholeFile(path, kLargestPreferencesFile);
  switch (file.outcome) {
    case Outcome::Read:
      break;
    case Outcome::Missing:
      return StoredText{StoredText::Kind::Missing, QString(), QString()};
    case Outcome::NotRegular:
    case Outcome::TooLarge:
      return StoredText{StoredText::Kind::Unusable, QString(), file.failure};
    case Outcome::Failed:
      return StoredText{StoredText::Kind::CannotBeRead, QString(), file.failure};
  }
  std::optional<QString> plain = CommonModule::readPreferencesCipher(file.content, true);
  if (!plain) {
    return StoredText{
        StoredText::Kind::Unusable, QString(),
        QStringLiteral("it cannot be decrypted with the preference keys of kdserver.conf, or it "
                       "is damaged")};
  }
  return StoredText{StoredText::Kind::Read, std::move(*plain), QString()};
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

// A file of an earlier version may hold "<" or ">" inside a value (a news text with tags), which
// no save writes: the loader leaves them out, as the fields leave them out of what is typed, so
// such a file still saves, password changes included. What it left out is told once, in the
// server log (and on the activity monitor through it): the next save rewrites the settings,
// the news the clients receive among them.
class TagBracketsTakenOut {
 public:
  // value without its "<" and ">", counting them under name.
  QString without(const char* name, QString value) {
    const qsizetype before = value.size();
    value.remove(QLatin1Char('<'));
    value.remove(QLatin1Char('>'));
    if (value.size() != before)
      taken_ << QStringLiteral("%1 (%2)").arg(key(name)).arg(before - value.size());
    return value;
  }

  // The one line, when anything was taken out of the file at path.
  void tell(const QString& path) const {
    if (taken_.isEmpty()) return;
    const QString line =
        CommonModule::logLinePrefix(QStringLiteral("pbr")) +
        QStringLiteral("The preferences file \"%1\" held \"<\" or \">\", which no save writes: "
                       "taken out of %2; the next save stores these settings without them")
            .arg(path, taken_.join(QStringLiteral(", ")));
    try {
      CommonModule::writeServerLog(line);
    } catch (const CommonModule::NilObjectException&) {
      CommonModule::monitorWriteMessage(line);  // no Logs folder
    }
  }

 private:
  QStringList taken_;
};

// The preferences file that can hold no settings is moved aside to a name of its own before
// anything can write over it, then the error box says where it went. Should the move fail, no
// save of this run replaces the file.
void keepUnreadableFile(const framework::FolderItem& file, const QString& failure) {
  const QString path = file.nativePath();
  QString message = QStringLiteral("CommonModule.decryptPreferences: the preferences file \"") +
                    path + QStringLiteral("\" cannot be read: ") + failure + QStringLiteral(".\n");
  const framework::KeptAside kept =
      framework::keepAside(path, QString::fromLatin1(preferences::kUnreadableSuffix));
  if (kept.keptAs) {
    message += QStringLiteral("It has been kept as \"") + *kept.keptAs + QStringLiteral("\".\n");
  } else {
    preferences::heldBackPath = path;
    message += QStringLiteral("It could not be moved aside (") + kept.failure +
               QStringLiteral(
                   "), so it is left where it is, and no setting will be saved over it while "
                   "the program runs.\n");
  }
  message +=
      QStringLiteral("Default settings apply, and a new administrator password must be set.");
  CommonModule::reportError(message);
}

// The preferences file is there but cannot be read: it may hold good settings, so the program
// writes nothing and ends.
void stopOnUnreadFile(const framework::FolderItem& file, const QString& failure) {
  App::stopStartUp(
      QStringLiteral("The preferences file \"") + file.nativePath() +
      QStringLiteral("\" cannot be read: ") + failure +
      QStringLiteral(".\nKD Server ends without writing any file. Start it again once the "
                     "cause is mended."));
}

// The failed save of the shut-down on standard error, in the engine's debug log and in the
// server log, and nowhere on the screen: every window has closed.
void reportFailedLastSave(const QString& message) {
  std::fprintf(stderr, "kdserver: %s\n", qUtf8Printable(message));
  HTTPServerModule::writeLog(HTTPServerModule::kLogError, message);
  try {
    CommonModule::appendServerLogLine(CommonModule::logLinePrefix(QStringLiteral("psf")) +
                                      message);
  } catch (const CommonModule::NilObjectException&) {
    // No Logs folder: standard error and the debug log have it.
  }
}

// The plain text of the file as the save builds it, and the keys of the values it refused.
struct PlainText {
  QString text;
  QStringList refusedKeys;
};

// Appends one element. Nothing in the file is escaped and the reader takes the first element
// of each name, so a "<" or ">" in a value could end its element early or bring elements of
// its own (a news text pasted with tags could turn the IP range filter off): such a value is
// never written, and its key makes the save fail.
void appendElement(PlainText& plain, const char* name, const QString& value) {
  const QString k = key(name);
  if (value.contains(QLatin1Char('<')) || value.contains(QLatin1Char('>'))) {
    plain.refusedKeys << k;
    return;
  }
  plain.text += QLatin1Char('<') + k + QLatin1Char('>') + value + QStringLiteral("</") + k +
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
    const PlacedWindow& placed = kPlacedWindows[i];
    if (!placed.isOfClass(&window) || !lastSeenPositions[i]) continue;
    // The screens may have changed since (one unplugged): a position the title bar cannot be
    // reached at gives the default, as at start-up.
    QPoint position = *lastSeenPositions[i];
    if (!framework::titleBarIsReachable(position, window.width(), framework::availableScreenArea()))
      position = QPoint(placed.defaultPosition, placed.defaultPosition);
    window.move(position);
  }
}

bool App::loadPrefs() {
  // Until the last value is in place, what the program holds is not what the file holds: no
  // save may write it (a quit while a box of the start-up is up ends the program meanwhile).
  CommonModule::isPrefsLoaded = false;
  const framework::FolderItem file =
      PrefFolderFolderItem.child(QString::fromLatin1(preferences::kPreferencesFileName));
  // Without a file: the defaults. With one: every value from it, a key it lacks reading as
  // empty. A file that can hold no settings is kept aside and the defaults apply, as without a
  // file: the filter stays on and, with no password stored, the first-run form follows.
  preferences::heldBackPath.clear();
  std::optional<QString> stored;
  if (!file.isNil()) {
    preferences::StoredText read = preferences::readStoredText(file.nativePath());
    switch (read.kind) {
      case preferences::StoredText::Kind::Read:
        stored = std::move(read.plain);
        break;
      case preferences::StoredText::Kind::Missing:
        break;
      case preferences::StoredText::Kind::Unusable:
        keepUnreadableFile(file, read.failure);
        break;
      case preferences::StoredText::Kind::CannotBeRead:
        stopOnUnreadFile(file, read.failure);
        return false;
    }
  }
  if (isShutDown) return false;
  TagBracketsTakenOut takenOut;
  auto value = [&stored, &takenOut](const char* name) {
    return takenOut.without(name, CommonModule::getTagValue(*stored, key(name)));
  };

  // Creating the windows here is their first use; each one's Open handler runs now.
  const QRegion screens = framework::availableScreenArea();
  for (std::size_t i = 0; i < std::size(kPlacedWindows); ++i) {
    const PlacedWindow& placed = kPlacedWindows[i];
    const QPoint byDefault(placed.defaultPosition, placed.defaultPosition);
    QPoint position = byDefault;
    if (stored) {
      position = QPoint(readWindowPosition(value(placed.horiKey)),
                        readWindowPosition(value(placed.vertKey)));
    }
    framework::Window* window = placed.instance();
    // The quit ran while the window's Open handler showed a box: the shut-down is over.
    if (isShutDown) return false;
    // A position from another screen set-up (or a damaged file) would leave the window where
    // nobody can reach it: it opens where it would on a first start.
    if (!framework::titleBarIsReachable(position, window->width(), screens)) position = byDefault;
    window->setLeft(position.x());
    window->setTop(position.y());
    lastSeenPositions[i] = position;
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
  takenOut.tell(file.nativePath());
  CommonModule::isPrefsLoaded = true;
  return true;
}

bool App::savePrefs() {
  // A second copy of the program chose no data folder and touches no file.
  if (PrefFolderFolderItem.isNil()) return false;
  // Before the load has ended the settings held are defaults or half-read: the file stays as
  // it is, whoever asks (a quit while a box of the start-up is up).
  if (!CommonModule::isPrefsLoaded) return false;

  // A window that is gone left its state as it closed; the live ones give theirs now.
  for (const PlacedWindow& placed : kPlacedWindows) {
    if (const framework::Window* window = placed.live()) preferences::rememberWindow(*window);
  }

  PlainText plain;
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
  if (!plain.refusedKeys.isEmpty()) {
    failure = QStringLiteral("the value of %1 holds \"<\" or \">\", which the file cannot hold")
                  .arg(plain.refusedKeys.join(QStringLiteral(", ")));
  } else {
    try {
      if (!preferences::heldBackPath.isEmpty() && file.nativePath() == preferences::heldBackPath) {
        failure = QStringLiteral(
            "the unreadable preferences file there could not be moved aside, and it is kept as "
            "it is");
      } else {
        failure = framework::replaceFile(file, CommonModule::encryptPreferences(plain.text, true),
                                         preferences::kPreferencesFilePermissions);
      }
    } catch (const CommonModule::CryptoFailure& error) {
      failure = QString::fromUtf8(error.what());
    }
  }
  if (failure) {
    // The settings in memory stay as they are; the old file, if any, is still whole.
    const QString message = QStringLiteral("The preferences could not be saved to \"%1\": %2")
                                .arg(file.nativePath(), *failure);
    if (isShutDown) {
      // The last save of the run: it is kept where it can be read later, and the run ends
      // failed. A quit a stop signal asked for waits for nobody: no box.
      reportFailedLastSave(message);
      framework::setExitStatus(kFailureExitStatus);
      if (isStopSignalled) return false;
    }
    CommonModule::reportError(message);
    return false;
  }
  return true;
}
