// App::loadPrefs and App::savePrefs: the preferences file KDServer.prf in the data folder.
// Its plain text is sixteen tagged elements in a fixed order; stored files rely on the keys,
// their order and the cipher, so none of them may change.
#include "app/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QPoint>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "app/App.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/CryptoFailure.h"
#include "common/TaggedText.h"
#include "platform/framework/TextNumber.h"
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

QString systemReason(const char* step, int error) {
  return QString::fromLatin1(step) + QStringLiteral(": ") +
         QString::fromLocal8Bit(::strerror(error));
}

// Writes all of content to fd, resuming after a short write or a signal.
bool writeAll(int fd, const QByteArray& content) {
  const char* data = content.constData();
  qsizetype left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

StoredText readStoredText(const QString& path) {
  const auto unreadable = [](const QString& failure) { return StoredText{std::nullopt, failure}; };
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: a FIFO at the name must not hold the start-up; it is refused below.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unreadable(systemReason("it cannot be opened", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return unreadable(systemReason("it cannot be examined", errno));
  if (!S_ISREG(info.st_mode)) return unreadable(QStringLiteral("it is not a regular file"));
  const QString tooLarge =
      QStringLiteral("it is larger than %1 MiB").arg(kLargestPreferencesFile / (1024 * 1024));
  if (info.st_size > kLargestPreferencesFile) return unreadable(tooLarge);

  // At most one byte past the bound, in case the file grows while it is read.
  QByteArray content;
  content.resize(qMin<qint64>(info.st_size, kLargestPreferencesFile) + 1);
  qsizetype have = 0;
  for (;;) {
    if (have == content.size()) {
      if (have > kLargestPreferencesFile) return unreadable(tooLarge);
      content.resize(qMin<qint64>(content.size() * 2, kLargestPreferencesFile + 1));
    }
    const ssize_t got = ::read(fd, content.data() + have, size_t(content.size() - have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(systemReason("reading it failed", errno));
    if (got == 0) break;
    have += got;
  }
  content.truncate(have);

  std::optional<QString> plain = CommonModule::readPreferencesCipher(content, true);
  if (!plain) {
    return unreadable(
        QStringLiteral("it cannot be decrypted with the preference keys of kdserver.conf, or it "
                       "is damaged"));
  }
  return StoredText{std::move(plain), QString()};
}

std::optional<QString> replaceFile(const framework::FolderItem& file, const QByteArray& content,
                                   int unixPermissions) {
  if (!heldBackPath.isEmpty() && file.nativePath() == heldBackPath) {
    return QStringLiteral(
        "the unreadable preferences file there could not be moved aside, and it is kept as it "
        "is");
  }
  const QByteArray path = QFile::encodeName(file.nativePath());
  const QByteArray temporary = path + kTemporarySuffix;
  const QByteArray folder = QFile::encodeName(file.parent().nativePath());

  // One copy of the program saves at a time, so what stands at the temporary name is left by
  // a save that was cut short: unlink removes a file or a link there (never a link's target).
  // Anything it cannot remove, a folder for one, makes the exclusive create below fail.
  ::unlink(temporary.constData());
  // O_EXCL creates a new file or fails, even where a link stands; owner-only from its first
  // byte. The save never falls back to writing the old file in place: a failure here is the
  // save's failure, and the old file stays whole.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return systemReason("cannot create the temporary file", errno);
  auto fail = [&](const char* step) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.constData());
    return systemReason(step, error);
  };
  if (::fchmod(fd, static_cast<mode_t>(unixPermissions)) != 0)
    return fail("cannot set the file's permissions");
  if (!writeAll(fd, content)) return fail("cannot write the file");
  if (::fsync(fd) != 0) return fail("cannot flush the file to disk");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    return systemReason("cannot close the file", error);
  }
  // rename replaces the name itself: a link standing there is replaced, its target untouched.
  if (::rename(temporary.constData(), path.constData()) != 0) {
    const int error = errno;
    ::unlink(temporary.constData());
    return systemReason("cannot rename the temporary file over the file", error);
  }
  // The rename is made durable with the folder. The new file is in place already: should this
  // fail, a crash could at worst bring back the old file, whole, so the save still succeeded.
  const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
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

// The unreadable preferences file is moved aside before anything can write over it, then the
// error box says where it went. Should the move fail, no save of this run replaces the file.
void keepUnreadableFile(const framework::FolderItem& file, const QString& failure) {
  const QString path = file.nativePath();
  const QString aside = path + QString::fromLatin1(preferences::kUnreadableSuffix);
  // rename, never a copy: it replaces an older kept file in one step, and it moves a link
  // itself, never its target.
  QString message = QStringLiteral("CommonModule.decryptPreferences: the preferences file \"") +
                    path + QStringLiteral("\" cannot be read: ") + failure + QStringLiteral(".\n");
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
    message += QStringLiteral("It has been kept as \"") + aside + QStringLiteral("\".\n");
  } else {
    const QString reason = QString::fromLocal8Bit(::strerror(errno));
    preferences::heldBackPath = path;
    message += QStringLiteral("It could not be moved to \"") + aside + QStringLiteral("\" (") +
               reason +
               QStringLiteral(
                   "), so it is left where it is, and no setting will be saved over "
                   "it while the program runs.\n");
  }
  message +=
      QStringLiteral("Default settings apply, and a new administrator password must be set.");
  CommonModule::reportError(message);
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

void App::loadPrefs() {
  const framework::FolderItem file =
      PrefFolderFolderItem.child(QString::fromLatin1(preferences::kPreferencesFileName));
  // Without a file: the defaults. With one: every value from it, a key it lacks reading as
  // empty. An unreadable file is kept aside and the defaults apply, as without a file: the
  // filter stays on and, with no password stored, the first-run form follows.
  preferences::heldBackPath.clear();
  std::optional<QString> stored;
  if (!file.isNil() && file.exists()) {
    preferences::StoredText read = preferences::readStoredText(file.nativePath());
    if (read.plain)
      stored = std::move(read.plain);
    else
      keepUnreadableFile(file, read.failure);
  }
  auto value = [&stored](const char* name) {
    return CommonModule::getTagValue(*stored, key(name));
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
  CommonModule::isPrefsLoaded = true;
}

bool App::savePrefs() {
  // A second copy of the program chose no data folder and touches no file.
  if (PrefFolderFolderItem.isNil()) return false;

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
      failure = preferences::replaceFile(file, CommonModule::encryptPreferences(plain.text, true),
                                         preferences::kPreferencesFilePermissions);
    } catch (const CommonModule::CryptoFailure& error) {
      failure = QString::fromUtf8(error.what());
    }
  }
  if (failure) {
    // The settings in memory stay as they are; the old file, if any, is still whole.
    CommonModule::reportError(QStringLiteral("The preferences could not be saved to \"%1\": %2")
                                  .arg(file.nativePath(), *failure));
    return false;
  }
  return true;
}
