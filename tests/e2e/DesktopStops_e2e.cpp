// What the real kdserver program does with KDServer.prf when something is wrong, on a private X
// display: a quit while a box of the start-up is up (or right after it) writes nothing the load
// had not read; a preferences file that cannot be used is kept under a name of its own, one that
// cannot be opened is left alone and ends the run; a start that must not go on (a data folder
// link that leads nowhere, something in the way of the lock) says why in its box and ends
// failed; and a stop signal never waits for somebody at the screen, even with a save that fails
// and a box up.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <cstring>
#include <functional>
#include <optional>

#include "common/Digests.h"
#include "e2e/DesktopSession.h"
#include "platform/framework/BuildStage.h"
#include "support/FileBytes.h"
#include "support/NetworkFileSystemEnvironment.h"
#include "support/PreferencesFile.h"
#include "support/ReadOnlyBindMount.h"

namespace {

const QString kPassword = QStringLiteral("Opal-River7");
const QString kLogin = QStringLiteral("KD Server Login");
const QString kMain = QStringLiteral("KD Server Settings");
const QString kFirstRun = QStringLiteral("Set Admin Password");
// How long the program may take to end once asked: its shut-down needs a fraction of this.
constexpr int kEndWithinMs = 3000;

class DesktopStopsTest : public desktop::DesktopSession {
 protected:
  QString prefsPath() const { return dataFolder() + QStringLiteral("/KDServer.prf"); }
  QString asidePath() const { return prefsPath() + QStringLiteral(".unreadable"); }

  // Stored settings of a server in use, in the order and form the program saves them, so a
  // save of what was read gives the same bytes.
  QByteArray seed() {
    EXPECT_TRUE(QDir().mkpath(dataFolder()));
    const testsupport::PreferenceValues values = {
        {QStringLiteral("MainWindowHori"), QStringLiteral("300")},
        {QStringLiteral("MainWindowVert"), QStringLiteral("200")},
        {QStringLiteral("MonitorDialogHori"), QStringLiteral("420")},
        {QStringLiteral("MonitorDialogVert"), QStringLiteral("260")},
        {QStringLiteral("UserListDialogHori"), QStringLiteral("380")},
        {QStringLiteral("UserListDialogVert"), QStringLiteral("300")},
        {QStringLiteral("AdminPasswordDialogHori"), QStringLiteral("500")},
        {QStringLiteral("AdminPasswordDialogVert"), QStringLiteral("350")},
        {QStringLiteral("isGrpAdmCanAddNewUsers"), QStringLiteral("0")},
        {QStringLiteral("PrefisGrpAdmCanManUserCerts"), QStringLiteral("0")},
        {QStringLiteral("AdminPasswordHash"), CommonModule::saltedSHA256Hex(kPassword)},
        {QStringLiteral("NewsText"), QStringLiteral("News")},
        {QStringLiteral("LockIPRange"), QStringLiteral("10.0.0.*")},
        {QStringLiteral("isLockIPRange"), QStringLiteral("1")},
        {QStringLiteral("SyncPeriod"), QStringLiteral("5")},
        {QStringLiteral("ServerSocketPort"), QStringLiteral("11555")}};
    EXPECT_TRUE(testsupport::writePreferencesFile(prefsPath(), values));
    return bytesOf(prefsPath());
  }
  static void writeBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
  }
  static QByteArray bytesOf(const QString& path) { return testsupport::fileBytes(path); }
  // The names beside KDServer.prf that start with it, the file itself excluded.
  QStringList besideThePreferences() const {
    return QDir(dataFolder())
        .entryList({QStringLiteral("KDServer.prf.*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

  // Starts the program, its standard error kept for the test. wrapper runs it (setpriv).
  void start(const QStringList& wrapper = {}) {
    server_.setProcessEnvironment(environment_);
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver");
    if (wrapper.isEmpty())
      server_.start(program, {});
    else
      server_.start(wrapper.first(), wrapper.mid(1) + QStringList{program});
    ASSERT_TRUE(server_.waitForStarted(10000));
  }
  // The program's one shown window (a message box has no title of its own), once shown.
  QString waitForTheShownWindow() const {
    const auto found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(server_.processId())});
    return found ? found->section(QLatin1Char('\n'), 0, 0) : QString();
  }
  void stopWith(int signal) {
    ASSERT_EQ(::kill(static_cast<pid_t>(server_.processId()), signal), 0);
  }
  // True when the program ends within kEndWithinMs of now.
  bool endsAtOnce() {
    QElapsedTimer clock;
    clock.start();
    const bool ended =
        server_.waitForFinished(kEndWithinMs) && server_.exitStatus() == QProcess::NormalExit;
    std::printf("ended %s after %lld ms\n", ended ? "" : "NOT", (long long)clock.elapsed());
    return ended;
  }
  QString standardError() { return QString::fromLocal8Bit(server_.readAllStandardError()); }
  // What start() runs the program with so that the superuser meets the rights of files as any
  // other user does (setpriv drops its power to open any file); empty for any other user, and
  // nullopt where setpriv cannot drop that power here.
  std::optional<QStringList> withoutRightsOverride() const {
    if (::geteuid() != 0) return QStringList{};
    const QStringList wrapper{QStringLiteral("setpriv"),
                              QStringLiteral("--inh-caps=-dac_override,-dac_read_search"),
                              QStringLiteral("--bounding-set=-dac_override,-dac_read_search")};
    if (!run(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral("true")}))
      return std::nullopt;
    return wrapper;
  }
};

TEST_F(DesktopStopsTest, AQuitBeforeThePreferencesAreLoadedLeavesTheFileAsItIs) {
  // The superuser opens any file: the program runs without that power.
  const std::optional<QStringList> withoutOverride = withoutRightsOverride();
  struct Box {
    const char* name;
    std::function<QByteArray()> prepare;  // the bytes expected at the file's name afterwards
    QString nextWindow;  // the window shown after OK; empty: none, the program ends
    QString quitKey;     // how the administrator quits there
    const char* picture;
    bool cannotBeOpened;
  };
  const QByteArray damaged = "this is not Base64 at all!";
  const Box boxes[] = {
      {"the user database cannot be opened",
       [&] {
         const QByteArray good = seed();
         writeBytes(dataFolder() + QStringLiteral("/KDServer.db"), QByteArray(4096, 'x'));
         return good;
       },
       kLogin, QStringLiteral("ctrl+q"), nullptr, false},
      {"the preferences file is kept aside",
       [&] {
         EXPECT_TRUE(QDir().mkpath(dataFolder()));
         writeBytes(prefsPath(), damaged);
         return damaged;
       },
       // The form's Quit button (Return with the field empty).
       kFirstRun, QStringLiteral("Return"), "8-Preferences-kept-aside", false},
      // Last: where the superuser cannot give up its override, it is skipped.
      {"the preferences file cannot be opened",
       [&] {
         const QByteArray good = seed();
         EXPECT_EQ(::chmod(QFile::encodeName(prefsPath()).constData(), 0), 0);
         return good;
       },
       QString(), QString(), "9-Preferences-cannot-be-opened", true},
  };
  const char* const ways[] = {"SIGTERM while the box is up", "OK, then Quit"};
  for (const Box& box : boxes) {
    for (const char* way : ways) {
      SCOPED_TRACE(testing::Message() << box.name << ", " << way);
      const bool signalled = way == ways[0];
      if (box.cannotBeOpened && !withoutOverride)
        GTEST_SKIP() << "setpriv cannot drop the superuser's rights override here";
      newHome();
      const QByteArray expected = box.prepare();
      start(box.cannotBeOpened ? *withoutOverride : QStringList{});
      const QString shown = waitForTheShownWindow();
      ASSERT_FALSE(shown.isEmpty());
      if (box.picture && signalled) picture(shown, QString::fromLatin1(box.picture));
      if (signalled) {
        stopWith(SIGTERM);
      } else {
        typeInto(shown, QString(), {QStringLiteral("Return")});
        if (!box.nextWindow.isEmpty()) {
          const QString next = waitForWindow(box.nextWindow);
          ASSERT_FALSE(next.isEmpty());
          typeInto(next, QString(), {box.quitKey});
        }
      }
      ASSERT_TRUE(endsAtOnce());
      const QString said = standardError();

      ::chmod(QFile::encodeName(prefsPath()).constData(), 0600);
      if (box.nextWindow == kFirstRun) {
        // Kept aside before the box showed, byte for byte; a quit after the form saves defaults.
        EXPECT_EQ(bytesOf(asidePath()), expected);
        EXPECT_EQ(QFile::exists(prefsPath()), !signalled);
        EXPECT_EQ(besideThePreferences(), QStringList{QStringLiteral("KDServer.prf.unreadable")});
      } else {
        EXPECT_EQ(bytesOf(prefsPath()), expected);
        EXPECT_TRUE(besideThePreferences().isEmpty())
            << besideThePreferences().join(' ').toStdString();
      }
      if (box.cannotBeOpened) {
        EXPECT_NE(server_.exitCode(), 0);
        EXPECT_TRUE(said.contains(prefsPath())) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Permission denied"))) << said.toStdString();
      } else {
        EXPECT_EQ(server_.exitCode(), 0) << said.toStdString();
      }
    }
  }
}

TEST_F(DesktopStopsTest, AStopSignalWithASaveThatFailsEndsAtOnceWithAFailedStatus) {
  struct Case {
    const char* name;
    int signal;
    bool firstRun;
    // Brings the program to where the signal comes.
    std::function<void()> reach;
  };
  auto logIn = [this] {
    const QString login = waitForWindow(kLogin);
    ASSERT_FALSE(login.isEmpty());
    typeInto(login, kPassword, {QStringLiteral("Return")});
    ASSERT_FALSE(waitForWindow(kMain).isEmpty());
  };
  const Case cases[] = {
      {"SIGTERM at the main window", SIGTERM, false, logIn},
      {"SIGINT at the main window", SIGINT, false, logIn},
      {"SIGHUP at the main window", SIGHUP, false, logIn},
      {"SIGTERM while the box of File > Quit's failed save is up", SIGTERM, false,
       [&] {
         logIn();
         typeInto(waitForWindow(kMain), QString(), {QStringLiteral("ctrl+q")});
         // The windows are closed: the one shown is the box.
         ASSERT_TRUE(testsupport::waitUntil([&] { return !isShown(kMain); }, 10000));
         const QString box = waitForTheShownWindow();
         ASSERT_FALSE(box.isEmpty());
       }},
      {"SIGTERM at the first-run form after a keep-aside that failed", SIGTERM, true,
       [&] {
         // Its box first: every name it could be kept under is taken.
         const QString box = waitForTheShownWindow();
         ASSERT_FALSE(box.isEmpty());
         picture(box, QStringLiteral("10-Preferences-not-movable"));
         typeInto(box, QString(), {QStringLiteral("Return")});
         ASSERT_FALSE(waitForWindow(kFirstRun).isEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newHome();
    QByteArray old;
    if (c.firstRun) {
      ASSERT_TRUE(QDir().mkpath(dataFolder()));
      old = "this is not Base64 at all!";
      writeBytes(prefsPath(), old);
      writeBytes(asidePath(), "taken");
      for (int number = 2; number <= 1000; ++number)
        writeBytes(asidePath() + QStringLiteral("-%1").arg(number), "taken");
    } else {
      old = seed();
      // The save cannot make its temporary file, whoever runs it.
      ASSERT_TRUE(QDir().mkpath(prefsPath() + QStringLiteral(".saving/inside")));
    }
    start();
    c.reach();
    stopWith(c.signal);
    ASSERT_TRUE(endsAtOnce());
    EXPECT_NE(server_.exitCode(), 0);
    EXPECT_EQ(bytesOf(prefsPath()), old);

    // Said where it can be read later: standard error, the server log, and the engine's debug
    // log where the stage keeps one. The final stage sends the debug log's lines to the system
    // log, which a test cannot read back wherever it runs (a container has no syslog daemon, and
    // the journal may be another's): there the same line on standard error and the server log's
    // <psf> line stand for it, and no debug log is written.
    const QString said = standardError();
    const QString failure = QStringLiteral("The preferences could not be saved to \"") +
                            prefsPath() + QStringLiteral("\"");
    EXPECT_TRUE(said.contains(failure)) << said.toStdString();
    const QString debugLog = dataFolder() + QStringLiteral("/Debug/debug.log");
    if (framework::buildStage() == framework::BuildStage::Final)
      EXPECT_FALSE(QFile::exists(debugLog));
    else
      EXPECT_TRUE(QString::fromUtf8(bytesOf(debugLog)).contains(failure));
    QString serverLog;
    for (const QString& name : QDir(dataFolder() + QStringLiteral("/Logs")).entryList(QDir::Files))
      serverLog += QString::fromUtf8(bytesOf(dataFolder() + QStringLiteral("/Logs/") + name));
    EXPECT_TRUE(serverLog.contains(QStringLiteral("<psf> "))) << serverLog.toStdString();
    EXPECT_TRUE(serverLog.contains(failure)) << serverLog.toStdString();
  }
}

// A start that must not go on until the administrator mends something says in its box what and
// why, standard error too; OK ends the program failed, showing nothing more, having written
// nothing and left what it found as it was. A data folder behind a link that leads nowhere, or one
// without its Debug folder that the user may not write (another user's, a read-only bind mount),
// shows the debug folder's box, with which folder and why below its text; KDServer.lock taken by
// a link where the data folder cannot be locked (NFS) shows what stands there.
TEST_F(DesktopStopsTest, AStartThatMustNotGoOnSaysWhyInABoxAndEndsFailedAfterOK) {
  struct Case {
    const char* name;
    bool onANetworkFileSystem;
    // Lays down what the start meets; returns what standard error must say, or nothing where the
    // case cannot be laid down here.
    std::function<QStringList()> prepare;
    // Holds when what the start met is left as it was.
    std::function<bool()> leftAsItWas;
    const char* picture;
    // Run without the superuser's power over files: another user's folder stands in its way.
    bool withoutOverride = false;
  };
  const std::optional<QStringList> withoutOverride = withoutRightsOverride();
  std::optional<testsupport::ReadOnlyBindMount> mount;
  const auto isEmptyFolder = [](const QString& path) {
    return QFileInfo(path).isDir() &&
           QDir(path)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               .isEmpty();
  };
  const auto share = [this] { return home_->filePath(QStringLiteral("share/kdserver")); };
  const auto lockFile = [this] { return dataFolder() + QStringLiteral("/KDServer.lock"); };
  const auto outside = [this] { return home_->filePath(QStringLiteral("outside")); };
  QByteArray stored;
  const Case cases[] = {
      {"the data folder a link that leads nowhere", false,
       [&] {
         EXPECT_TRUE(QDir().mkpath(home_->filePath(QStringLiteral("data"))));
         EXPECT_TRUE(QFile::link(share(), dataFolder()));
         return QStringList{QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which "
                                           "cannot be reached")
                                .arg(dataFolder(), share())};
       },
       [&] {
         return QFileInfo(dataFolder()).symLinkTarget() == share() &&
                !QFileInfo::exists(home_->filePath(QStringLiteral("share")));
       },
       "12-Data-folder-link-leads-nowhere"},
      {"KDServer.lock a link where the data folder cannot be locked", true,
       [&] {
         stored = seed();
         writeBytes(outside(), "outside");
         EXPECT_TRUE(QFile::link(outside(), lockFile()));
         return QStringList{
             QStringLiteral("\"") + lockFile() + QStringLiteral("\""),
             QStringLiteral("a symbolic link to \"") + outside() + QStringLiteral("\"")};
       },
       [&] {
         return QFileInfo(lockFile()).symLinkTarget() == outside() &&
                bytesOf(outside()) == "outside" && bytesOf(prefsPath()) == stored &&
                !QFile::exists(dataFolder() + QStringLiteral("/KDServer.db"));
       },
       "13-Lock-file-in-the-way"},
      {"another user's data folder without its Debug folder", false,
       [&] {
         if (!withoutOverride) return QStringList{};
         EXPECT_TRUE(QDir().mkpath(dataFolder()));
         const QByteArray folder = QFile::encodeName(dataFolder());
         // Another user's 0755 folder; where the test cannot give it away, its own 0555 one.
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(folder.constData(), 65534, 65534), 0);
         }
         EXPECT_EQ(::chmod(folder.constData(), ::geteuid() == 0 ? 0755 : 0555), 0);
         return QStringList{QStringLiteral("\"") + dataFolder() + QStringLiteral("\""),
                            QString::fromLocal8Bit(::strerror(EACCES))};
       },
       [&] { return isEmptyFolder(dataFolder()); }, "14-Data-folder-another-users", true},
      {"the data folder on a read-only bind mount without its Debug folder", false,
       [&] {
         EXPECT_TRUE(QDir().mkpath(dataFolder()));
         mount.emplace(dataFolder());
         if (!mount->trouble().isEmpty()) {
           std::printf("no read-only bind mount here: %s\n", qUtf8Printable(mount->trouble()));
           return QStringList{};
         }
         return QStringList{QStringLiteral("\"") + dataFolder() + QStringLiteral("\""),
                            QString::fromLocal8Bit(::strerror(EROFS))};
       },
       [&] { return isEmptyFolder(dataFolder()); }, "15-Data-folder-read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mount.reset();
    newHome();
    const QStringList toBeSaid = c.prepare();
    if (toBeSaid.isEmpty()) {
      std::printf("not tried here: %s\n", c.name);
      continue;
    }
    if (c.onANetworkFileSystem)
      environment_ =
          testsupport::onANetworkFileSystem(environment_, QStringLiteral(KD_NFS_FLOCK_SHIM));
    start(c.withoutOverride ? *withoutOverride : QStringList{});
    const QString box = waitForABox();
    ASSERT_FALSE(box.isEmpty()) << "no box; the program said: " << standardError().toStdString();
    picture(box, QString::fromLatin1(c.picture));
    // It waits for OK.
    EXPECT_EQ(server_.state(), QProcess::Running);
    typeInto(box, QString(), {QStringLiteral("Return")});
    ASSERT_TRUE(serverEnds());
    EXPECT_EQ(server_.exitCode(), 1);
    const QString said = standardError();
    for (const QString& part : toBeSaid) EXPECT_TRUE(said.contains(part)) << said.toStdString();
    // Nothing that only follows from it: the lock on a data folder that cannot be had.
    EXPECT_FALSE(said.contains(QStringLiteral("running without it"))) << said.toStdString();
    EXPECT_TRUE(c.leftAsItWas());
  }
  mount.reset();
}

}  // namespace
