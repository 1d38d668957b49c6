// Start-up and shut-down of the application: the gate's two outcomes of a first start, Quit at
// the login of a later start, the shut-down's order of closing, and a second copy of the
// program that leaves the first alone, whatever its environment, and a start after a copy was
// killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <optional>

#include "app/App.h"
#include "app/QuitTimerClass.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/Digests.h"
#include "common/UserDatabase.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/BuildStage.h"
#include "platform/framework/SystemLog.h"
#include "platform/framework/UserAlert.h"
#include "platform/framework/widgets/Application.h"
#include "platform/sqlite/SQLiteDatabase.h"
#include "support/FileBytes.h"
#include "support/LockFileCases.h"
#include "support/NetworkFileSystemEnvironment.h"
#include "support/ReadOnlyBindMount.h"
#include "support/TestEnvironment.h"
#include "windows/AdminPasswordDialog.h"
#include "windows/MainWindow.h"
#include "windows/MonitorDialog.h"
#include "windows/SetAdminPasswordDialog.h"

namespace {

// The titles of the windows that are made and not closed for good.
QStringList liveWindowTitles() {
  QStringList titles;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<framework::Window*>(widget); window && !window->isClosed())
      titles << window->windowTitle();
  }
  return titles;
}

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::resetQuitForTesting();
    app = std::make_unique<App>();
    app->installWithFramework();
    App::installCommonNeighbours();
  }
  void TearDown() override {
    if (app->QuitTimer) app->QuitTimer->setMode(framework::Timer::kModeOff);
    if (MainWindow* live = framework::WindowInstance<MainWindow>::liveWindow()) live->Hide();
    if (auto* dialog = framework::WindowInstance<SetAdminPasswordDialog>::liveWindow())
      dialog->Hide();
    if (auto* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow()) login->Hide();
    if (app->KDMutex) app->KDMutex->leave();
    // A start-up that did not end as it should leaves nothing open for the next test.
    CommonModule::closeOpenResources();
    CommonModule::KDServerSQLiteDatabase.reset();
  }

  // Runs the Open event; answer runs inside the first-run password form.
  void openWith(const std::function<void(SetAdminPasswordDialog*)>& answer) {
    QTimer::singleShot(0, [&] { answer(SetAdminPasswordDialog::instance()); });
    app->Event_Open();
  }

  // What a start-up leaves for the shut-down: the quit timer, the data folder and its lock, the
  // main window (its Open event opened the database) and an open server log.
  void startAsAfterStartUp() {
    app->createQuitTimer();
    app->chooseDataFolder();
    app->KDMutex = std::make_unique<framework::NamedMutex>(QStringLiteral("KDServer"),
                                                           app->PrefFolderFolderItem.nativePath());
    ASSERT_TRUE(app->KDMutex->tryEnter());
    MainWindow::instance();
    CommonModule::isPrefsLoaded = true;
    ASSERT_TRUE(CommonModule::openDatabase());
    CommonModule::serverLogStream = framework::TextOutputStream::create(
        CommonModule::logsFolder.child(QStringLiteral("probe.txt")));
    ASSERT_NE(CommonModule::serverLogStream, nullptr);
  }

  // A preferences file with the password "Opal-River7", as an earlier run left it, for the
  // Open event to load; returns the file.
  framework::FolderItem storeAPassword() {
    app->chooseDataFolder();
    const framework::FolderItem prefs =
        app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf"));
    CommonModule::adminPasswordHash = CommonModule::saltedSHA256Hex(QStringLiteral("Opal-River7"));
    CommonModule::isPrefsLoaded = true;
    EXPECT_TRUE(app->savePrefs());
    CommonModule::adminPasswordHash.clear();
    return prefs;
  }
  // While a box is up a stop signal comes, as QuitSignals delivers it; the box's text is added to
  // boxes. Returns the handlers to put back.
  framework::UserAlertHandlers stopSignalAtEveryBox(QStringList& boxes) {
    return framework::installUserAlertHandlers({[] {},
                                                [this, &boxes](const QString& text) {
                                                  boxes << text;
                                                  app->isAlreadyQuitting = true;
                                                  framework::quitApplication(
                                                      framework::QuitCause::Signal);
                                                }});
  }
  // Keeps the text of every box shown, and its explanation; with stopSignal a stop signal comes
  // while each is up, as QuitSignals delivers it. Returns the handlers to put back.
  framework::UserAlertHandlers keepBoxes(QStringList& boxes, QStringList& explanations,
                                         bool stopSignal) {
    return framework::installUserAlertHandlers(
        {[] {},
         [this, &boxes, &explanations, stopSignal](const QString& text) {
           boxes << text;
           explanations << framework::BoxExplanation::current();
           if (stopSignal) {
             app->isAlreadyQuitting = true;
             framework::quitApplication(framework::QuitCause::Signal);
           }
         }});
  }
  // Runs step; a modal run that begins once the shut-down is over (a start-up that went on past
  // it) would wait for nobody: it is ended, and its window's title returned.
  QStringList modalRunsAfterTheShutDown(const std::function<void()>& step) {
    QStringList titles;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!app->isShutDown || !modal) return;
      titles << modal->windowTitle();
      modal->hide();
    });
    watch.start(10);
    step();
    return titles;
  }

  std::unique_ptr<App> app;
};

TEST_F(StartUpTest, AFirstPasswordShowsTheMainWindowWithTheListenerStopped) {
  openWith([](SetAdminPasswordDialog* dialog) {
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->OldPasswordTextField()->isHidden());
    EXPECT_TRUE(dialog->CancelButton()->isHidden());
    EXPECT_EQ(dialog->DoneButton()->text(), "Quit");
    EXPECT_FALSE(MainWindow::instance()->isVisible());
    QTest::keyClicks(dialog->NewPasswordTextField(), QStringLiteral("Opal-River7"));
    QTest::keyClick(dialog->NewPasswordTextField(), Qt::Key_Return);
  });
  EXPECT_TRUE(CommonModule::isAdminLoggedIn);
  EXPECT_EQ(CommonModule::adminPasswordHash,
            CommonModule::saltedSHA256Hex(QStringLiteral("Opal-River7")));
  MainWindow* main = MainWindow::instance();
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->VersionLabel()->text(), "v1.0.2");
  ASSERT_NE(main->Socket, nullptr);
  EXPECT_FALSE(main->isServerStarted);
  EXPECT_EQ(main->StartStopPushButton()->text(), "Start");
  EXPECT_EQ(app->QuitTimer->mode(), framework::Timer::kModeOff);
  EXPECT_TRUE(app->KDMutex->isHeld());
  EXPECT_TRUE(CommonModule::logsFolder.isFolder());
}

TEST_F(StartUpTest, FirstRunQuitEndsTheProgramWithoutShowingOrRemakingTheMainWindow) {
  openWith([](SetAdminPasswordDialog* dialog) {
    QTest::mouseClick(dialog->DoneButton(), Qt::LeftButton);
  });
  // The quit ran inside the form's modal run: windows closed, shut-down done, lock left.
  EXPECT_TRUE(app->isShutDown);
  EXPECT_TRUE(app->isAlreadyQuitting);
  EXPECT_FALSE(CommonModule::isAdminLoggedIn);
  EXPECT_FALSE(app->KDMutex->isHeld());
  // Nothing made a new main window after the shut-down had run.
  EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);
}

// A start with a password stored asks for it; Quit there only hides the login, and the
// start-up's own quit ends the program.
TEST_F(StartUpTest, LoginQuitAtAStartWithAStoredPasswordEndsTheProgram) {
  const framework::FolderItem prefs = storeAPassword();

  bool asked = false;
  QTimer::singleShot(0, [&] {
    AdminPasswordDialog* login = AdminPasswordDialog::instance();
    asked = login->isVisible();
    QTest::mouseClick(login->QuitButton(), Qt::LeftButton);
  });
  app->Event_Open();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(CommonModule::isAdminLoggedIn);
  EXPECT_TRUE(testsupport::waitUntil([&] { return bool(app->isShutDown); }, 3000));
  EXPECT_TRUE(app->isAlreadyQuitting);
  EXPECT_FALSE(app->KDMutex->isHeld());
  EXPECT_FALSE(MainWindow::instance()->isVisible());
  QFile::remove(prefs.nativePath());
}

// The login is accepted in the same turn of the event loop as a stop signal's quit, which closes
// every window and runs the shut-down: the start-up, back from the login, makes no main window
// (whose Open event would reopen the database the shut-down closed).
TEST_F(StartUpTest, ALoginAcceptedInTheSameTurnAsAQuitMakesNoWindowAfterTheShutDown) {
  const framework::FolderItem prefs = storeAPassword();

  bool accepted = false;
  QTimer::singleShot(0, [&] {
    AdminPasswordDialog* login = AdminPasswordDialog::instance();
    QTest::keyClicks(login->AdminPasswordTextbox(), QStringLiteral("Opal-River7"));
    QTest::keyClick(login->AdminPasswordTextbox(), Qt::Key_Return);
    accepted = CommonModule::isAdminLoggedIn;
    // As QuitSignals delivers a signal that came in the same turn.
    app->isAlreadyQuitting = true;
    framework::quitApplication(framework::QuitCause::Signal);
  });
  app->Event_Open();
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(app->isShutDown);
  EXPECT_TRUE(liveWindowTitles().isEmpty()) << liveWindowTitles().join(", ").toStdString();
  ASSERT_NE(CommonModule::KDServerSQLiteDatabase, nullptr);
  EXPECT_FALSE(CommonModule::KDServerSQLiteDatabase->IsConnected());
  EXPECT_FALSE(app->KDMutex->isHeld());
  QFile::remove(prefs.nativePath());
}

TEST_F(StartUpTest, ShutDownCommitsAndClosesTheDatabaseClosesTheLogAndLeavesTheLock) {
  ASSERT_NO_FATAL_FAILURE(startAsAfterStartUp());
  auto database = CommonModule::KDServerSQLiteDatabase;
  ASSERT_TRUE(database->SQLExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS Probe(x TEXT)")));
  ASSERT_TRUE(database->SQLExecute(QStringLiteral("INSERT INTO Probe VALUES ('kept')")));

  framework::NamedMutex other(QStringLiteral("KDServer"), app->PrefFolderFolderItem.nativePath());
  EXPECT_FALSE(other.tryEnter());
  app->Event_Close();
  EXPECT_FALSE(database->IsConnected());
  EXPECT_EQ(CommonModule::serverLogStream, nullptr);
  EXPECT_FALSE(app->KDMutex->isHeld());
  EXPECT_TRUE(other.tryEnter());
  other.leave();

  // The row was committed before the close, which would have rolled it back.
  sqlitekit::SQLiteDatabase reader;
  reader.SetDatabaseFile(CommonModule::appPrefFolder().child(QStringLiteral("KDServer.db")));
  ASSERT_TRUE(reader.Connect());
  auto rows = reader.SQLSelect(QStringLiteral("SELECT x FROM Probe"));
  ASSERT_NE(rows, nullptr);
  EXPECT_FALSE(rows->IsEOF());
  reader.Close();
}

// The preferences are written after the database is committed and closed and the server log
// closed, and before the lock is left: when their save fails and shows its box, that order
// can be seen.
TEST_F(StartUpTest, AFailedSaveAtShutDownComesAfterTheDatabaseAndLogCloseAndBeforeTheLockGoes) {
  ASSERT_NO_FATAL_FAILURE(startAsAfterStartUp());
  auto database = CommonModule::KDServerSQLiteDatabase;
  // A folder where the preferences file belongs: no save can replace it.
  const QString prefs =
      app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
  QFile::remove(prefs);
  ASSERT_TRUE(QDir().mkpath(prefs + QStringLiteral("/inside")));

  struct Seen {
    bool databaseOpen;
    bool logOpen;
    bool lockHeld;
  };
  std::vector<Seen> boxes;
  const framework::UserAlertHandlers previous = framework::installUserAlertHandlers(
      {[] {},
       [&](const QString&) {
         boxes.push_back({database->IsConnected(), CommonModule::serverLogStream != nullptr,
                          app->KDMutex->isHeld()});
       }});
  app->Event_Close();
  framework::installUserAlertHandlers(previous);
  QDir(prefs).removeRecursively();

  ASSERT_EQ(boxes.size(), 1u) << "the save did not fail";
  EXPECT_FALSE(boxes[0].databaseOpen);
  EXPECT_FALSE(boxes[0].logOpen);
  EXPECT_TRUE(boxes[0].lockHeld);
  EXPECT_FALSE(app->KDMutex->isHeld());
}

// A real quit whose save fails (a folder stands at its temporary file's name): the failure goes to
// standard error, the engine's debug log and the server log, naming the file and the reason, and
// the run ends failed. After a stop signal no box waits for anybody; a quit the administrator
// asked for shows its box as well. The quit has closed every window and makes none again (the
// activity monitor's echo of the line would). The old file stays whole.
TEST_F(StartUpTest, AFailedLastSaveIsLoggedEndsTheRunFailedAndShowsABoxOnlyToAnAdministrator) {
  const struct {
    const char* name;
    framework::QuitCause cause;
    int boxes;
  } cases[] = {{"a stop signal", framework::QuitCause::Signal, 0},
               {"File > Quit", framework::QuitCause::Person, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_NO_FATAL_FAILURE(startAsAfterStartUp());
    const QString prefs =
        app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
    ASSERT_TRUE(app->savePrefs());
    QFile in(prefs);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray old = in.readAll();
    in.close();
    const QString temporary = prefs + QStringLiteral(".saving");
    ASSERT_TRUE(QDir().mkpath(temporary + QStringLiteral("/inside")));
    // The day's server log holds this case's lines alone.
    const QDir logs(CommonModule::logsFolder.nativePath());
    for (const QString& name : logs.entryList({QStringLiteral("KD_Server_Log*")}, QDir::Files))
      QFile::remove(logs.filePath(name));

    QStringList boxes;
    QStringList debugLines;
    const framework::UserAlertHandlers previous =
        framework::installUserAlertHandlers({[] {}, [&](const QString& text) { boxes << text; }});
    auto debugLog = std::move(HTTPServerModule::debugLogStream);
    HTTPServerModule::systemLogWriter = [&](qint32, const QString& line) { debugLines << line; };
    HTTPServerModule::lastLogMessage.clear();  // each case's line is a run's first
    const int exitStatusBefore = framework::exitStatus();
    // The activity monitor is up, as the loader makes it.
    MonitorDialog::instance()->Show();
    app->isAlreadyQuitting = true;
    testing::internal::CaptureStderr();
    framework::quitApplication(c.cause);
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    const int exitStatus = framework::exitStatus();
    framework::setExitStatus(exitStatusBefore);
    HTTPServerModule::systemLogWriter = nullptr;
    HTTPServerModule::debugLogStream = std::move(debugLog);
    framework::installUserAlertHandlers(previous);
    QDir(temporary).removeRecursively();

    const QString reason =
        QStringLiteral("\"") + prefs + QStringLiteral("\": cannot create the temporary file");
    EXPECT_TRUE(said.contains(reason)) << said.toStdString();
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines.first().contains(reason)) << debugLines.first().toStdString();
    QFile log(CommonModule::serverLogFile.nativePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("<psf> "))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(reason)) << lines.toStdString();
    // The line starts no run: the header of a run's first line would say the server started.
    EXPECT_FALSE(lines.contains(QStringLiteral("started at"))) << lines.toStdString();
    EXPECT_EQ(CommonModule::serverLogStream, nullptr);  // closed again
    EXPECT_NE(exitStatus, 0);
    EXPECT_EQ(boxes.size(), c.boxes);
    EXPECT_TRUE(app->isShutDown);
    EXPECT_TRUE(liveWindowTitles().isEmpty()) << liveWindowTitles().join(", ").toStdString();
    EXPECT_FALSE(app->KDMutex->isHeld());
    QFile after(prefs);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    TearDown();
  }
}

// A quit while a box of the start-up is up (the preferences file kept aside, the user database
// that cannot be opened) comes before the load has ended: the shut-down writes no preferences
// file, whatever the windows and settings held at that moment, and the start-up goes no further.
TEST_F(StartUpTest, AQuitWhileAStartUpBoxIsUpLeavesThePreferencesFileAsItIs) {
  app->chooseDataFolder();
  const QString prefs =
      app->PrefFolderFolderItem.child(QStringLiteral("KDServer.prf")).nativePath();
  const QString database =
      app->PrefFolderFolderItem.child(QStringLiteral("KDServer.db")).nativePath();
  const QString aside = prefs + QStringLiteral(".unreadable");
  auto writeBytes = [](const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
  };
  const auto bytesOf = testsupport::fileBytes;
  CommonModule::adminPasswordHash = CommonModule::saltedSHA256Hex(QStringLiteral("Opal-River7"));
  CommonModule::serverSocketPort = QStringLiteral("11555");
  CommonModule::isPrefsLoaded = true;
  ASSERT_TRUE(app->savePrefs());
  const QByteArray good = bytesOf(prefs);
  const struct {
    const char* name;
    QByteArray prefsFile;
    bool damagedDatabase;
    const char* box;
  } cases[] = {
      {"the user database cannot be opened", good, true, "The user database"},
      {"the preferences file is kept aside", "not Base64 at all!", false,
       "CommonModule.decryptPreferences"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QFile::remove(aside);
    writeBytes(prefs, c.prefsFile);
    QFile::remove(database);
    if (c.damagedDatabase) writeBytes(database, QByteArray(4096, 'x'));
    CommonModule::KDServerSQLiteDatabase.reset();
    if (MainWindow* earlier = framework::WindowInstance<MainWindow>::liveWindow()) {
      app->isAlreadyQuitting = true;
      earlier->close();
      app->isAlreadyQuitting = false;
    }
    QStringList boxes;
    const framework::UserAlertHandlers previous = stopSignalAtEveryBox(boxes);
    const QStringList afterTheShutDown = modalRunsAfterTheShutDown([&] { app->Event_Open(); });
    framework::installUserAlertHandlers(previous);
    EXPECT_TRUE(afterTheShutDown.isEmpty()) << afterTheShutDown.join(", ").toStdString();

    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.first().startsWith(QString::fromLatin1(c.box)))
        << boxes.first().toStdString();
    EXPECT_TRUE(app->isShutDown);
    EXPECT_FALSE(CommonModule::isPrefsLoaded);
    // What stood at the name is where it was (kept aside before the box), byte for byte, and no
    // file took its place.
    if (c.prefsFile == good) {
      EXPECT_EQ(bytesOf(prefs), good);
    } else {
      EXPECT_EQ(bytesOf(aside), c.prefsFile);
      EXPECT_FALSE(QFileInfo::exists(prefs));
    }
    // Nothing after the load ran: no gate, no window shown, and no main window made again
    // after the quit closed the one whose Open handler showed the box.
    EXPECT_EQ(framework::WindowInstance<MainWindow>::liveWindow(), nullptr);
    EXPECT_EQ(framework::WindowInstance<SetAdminPasswordDialog>::liveWindow(), nullptr);
    if (auto* login = framework::WindowInstance<AdminPasswordDialog>::liveWindow()) {
      EXPECT_FALSE(login->isVisible());
    }
    TearDown();
  }
  QFile::remove(aside);
  QFile::remove(database);
  QFile::remove(prefs);
}

// The first step of the start-up, the debug folder, may show a box ("Unable to create Data
// folder"): a stop signal then ends the run there. The start-up takes no lock and reads no file
// after the shut-down, which has left the data folder to the next copy.
TEST_F(StartUpTest, AQuitWhileTheDebugFolderBoxIsUpEndsTheStartUpThere) {
  CommonModule::isPrefsLoaded = false;
  const QString dataFolderName = HTTPServerModule::dataFolderName;
  // A folder that cannot be created, even by the superuser.
  HTTPServerModule::dataFolderName =
      QStringLiteral("../../../../../../../../../../proc/kdserver-test");
  QStringList boxes;
  const framework::UserAlertHandlers previous = stopSignalAtEveryBox(boxes);
  const QStringList afterTheShutDown = modalRunsAfterTheShutDown([&] { app->Event_Open(); });
  framework::installUserAlertHandlers(previous);
  HTTPServerModule::dataFolderName = dataFolderName;

  EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to create Data folder. Closing App.")});
  EXPECT_TRUE(app->isShutDown);
  EXPECT_TRUE(afterTheShutDown.isEmpty()) << afterTheShutDown.join(", ").toStdString();
  EXPECT_FALSE(app->KDMutex && app->KDMutex->isHeld());
  EXPECT_FALSE(CommonModule::isPrefsLoaded);
  EXPECT_TRUE(liveWindowTitles().isEmpty()) << liveWindowTitles().join(", ").toStdString();
}

// A data folder out of this user's reach: one that cannot be made, or one without its "Debug"
// folder that the user may not write (another user's folder, a read-only bind mount). The debug
// folder's box keeps its text and says below it which folder and why, as standard error and the
// system log do; after OK, or a stop signal while the box is up, the start-up goes no further:
// it ends failed, takes no lock, makes nothing in the folder and shows no other window, and the
// quit that ends it asks for no password.
TEST_F(StartUpTest, ADataFolderOutOfReachEndsTheStartUpAtTheDebugFolderBox) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString aFile = elsewhere.filePath(QStringLiteral("a-file"));
  ASSERT_TRUE(testsupport::writeFileBytes(aFile, "a file"));
  const QString closedHome = elsewhere.filePath(QStringLiteral("closed"));
  const QString mountedHome = elsewhere.filePath(QStringLiteral("mounted"));
  const QString mountedAbove = elsewhere.filePath(QStringLiteral("mounted-above"));
  const auto reason = [](int error) { return QString::fromLocal8Bit(::strerror(error)); };
  struct Case {
    const char* name;
    QString dataHome;  // XDG_DATA_HOME
    QString why;
    // Lays the data folder down; false where that cannot be done here.
    std::function<bool(const QString& dataFolder)> prepare;
  };
  std::optional<testsupport::ReadOnlyBindMount> mount;
  const Case cases[] = {
      {"the data folder cannot be made", aFile + QStringLiteral("/data"), reason(ENOTDIR),
       [](const QString&) { return true; }},
      // The superuser may write in any folder.
      {"the data folder may not be written", closedHome, reason(EACCES),
       [](const QString& dataFolder) {
         return ::geteuid() != 0 && QDir().mkpath(dataFolder) &&
                ::chmod(QFile::encodeName(dataFolder).constData(), 0555) == 0;
       }},
      {"the data folder on a read-only bind mount", mountedHome, reason(EROFS),
       [&](const QString& dataFolder) {
         if (!QDir().mkpath(dataFolder)) return false;
         mount.emplace(dataFolder);
         return mount->trouble().isEmpty();
       }},
      // The reason is the first folder's that could not be made, not the ones below it.
      {"a missing folder above it on a read-only bind mount",
       mountedAbove + QStringLiteral("/missing"), reason(EROFS),
       [&](const QString&) {
         if (!QDir().mkpath(mountedAbove)) return false;
         mount.emplace(mountedAbove);
         return mount->trouble().isEmpty();
       }},
  };
  const QByteArray dataHomeBefore = qgetenv("XDG_DATA_HOME");
  for (const Case& c : cases) {
    for (const bool stopSignal : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << (stopSignal ? ", a stop signal while the box is up" : ", OK"));
      const QString dataFolder = c.dataHome + QStringLiteral("/com.keldora.kdserver");
      if (!c.prepare(dataFolder)) {
        std::printf("not tried here: %s\n", c.name);
        mount.reset();
        continue;
      }
      SetUp();
      qputenv("XDG_DATA_HOME", QFile::encodeName(c.dataHome));

      QStringList boxes;
      QStringList explanations;
      const framework::UserAlertHandlers previous = keepBoxes(boxes, explanations, stopSignal);
      QStringList systemLog;
      const framework::SystemLogWriter previousLog = framework::installSystemLogWriter(
          [&](framework::SystemLogLevel, const QString& text) { systemLog << text; });
      // Every modal run that begins (the first-run form, the login a quit would ask) is ended
      // and its title kept: none may begin.
      QStringList modalRuns;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
          modalRuns << modal->windowTitle();
          modal->hide();
        }
      });
      watch.start(10);
      const int exitStatusBefore = framework::exitStatus();
      testing::internal::CaptureStderr();
      app->Event_Open();
      // The quit the box asked for, as the event loop would run it.
      if (!stopSignal) framework::quitApplication();
      const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
      watch.stop();
      const int exitStatus = framework::exitStatus();
      framework::setExitStatus(exitStatusBefore);
      framework::installSystemLogWriter(previousLog);
      framework::installUserAlertHandlers(previous);
      qputenv("XDG_DATA_HOME", dataHomeBefore);

      EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to create Data folder. Closing App.")})
          << boxes.join(QLatin1Char('\n')).toStdString();
      ASSERT_EQ(explanations.size(), 1);
      for (const QString& where : {explanations[0], said}) {
        EXPECT_TRUE(where.contains(QStringLiteral("\"") + dataFolder + QStringLiteral("\"")))
            << where.toStdString();
        EXPECT_TRUE(where.contains(c.why)) << where.toStdString();
      }
      EXPECT_TRUE(systemLog.contains(explanations[0])) << systemLog.join('\n').toStdString();
      EXPECT_EQ(exitStatus, 1);
      EXPECT_TRUE(app->isAlreadyQuitting);
      EXPECT_TRUE(app->isShutDown);
      EXPECT_TRUE(modalRuns.isEmpty()) << modalRuns.join(", ").toStdString();
      EXPECT_EQ(app->KDMutex, nullptr);
      EXPECT_FALSE(CommonModule::isPrefsLoaded);
      EXPECT_TRUE(liveWindowTitles().isEmpty()) << liveWindowTitles().join(", ").toStdString();
      EXPECT_TRUE(
          QDir(dataFolder)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              .isEmpty());
      TearDown();
    }
    mount.reset();
  }
  ::chmod(QFile::encodeName(closedHome + QStringLiteral("/com.keldora.kdserver")).constData(),
          0700);
}

// A data folder behind a symbolic link that leads nowhere (a share not mounted yet): the debug
// folder's box keeps its text and says below it which link, where it leads and why, as standard
// error does; the start-up ends there, failed, taking no lock, reading and writing no file and
// making nothing at the link's target. Only that box is shown, with or without a stop signal
// while it is up.
TEST_F(StartUpTest, ADataFolderBehindADeadLinkSaysWhichLinkInTheDebugFolderBox) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString share = elsewhere.filePath(QStringLiteral("share"));  // nothing mounted there
  const QString dataHome = elsewhere.filePath(QStringLiteral("data-home"));
  ASSERT_TRUE(QDir().mkpath(dataHome));
  const QString notThere = QString::fromLocal8Bit(::strerror(ENOENT));
  const struct {
    const char* name;
    QString dataHome;  // XDG_DATA_HOME
    QString link;      // the link that leads nowhere
    QString target;
    bool stopSignal;
  } cases[] = {
      {"the data folder a link", dataHome, dataHome + QStringLiteral("/com.keldora.kdserver"),
       share + QStringLiteral("/kdserver"), false},
      {"the folder above it a link", elsewhere.filePath(QStringLiteral("home-share")),
       elsewhere.filePath(QStringLiteral("home-share")), share, false},
      {"the data folder a link, and a stop signal while the box is up", dataHome,
       dataHome + QStringLiteral("/com.keldora.kdserver"), share + QStringLiteral("/kdserver"),
       true},
  };
  const QByteArray dataHomeBefore = qgetenv("XDG_DATA_HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    QFile::remove(c.link);
    ASSERT_TRUE(QFile::link(c.target, c.link));
    qputenv("XDG_DATA_HOME", QFile::encodeName(c.dataHome));
    const QString dataFolder = c.dataHome + QStringLiteral("/com.keldora.kdserver");
    const QString why =
        QStringLiteral("the symbolic link \"%1\" leads to \"%2\", which cannot be reached: %3")
            .arg(c.link, c.target, notThere);

    QStringList boxes;
    QStringList explanations;
    const framework::UserAlertHandlers previous = keepBoxes(boxes, explanations, c.stopSignal);
    const int exitStatusBefore = framework::exitStatus();
    testing::internal::CaptureStderr();
    app->Event_Open();
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    const int exitStatus = framework::exitStatus();
    framework::setExitStatus(exitStatusBefore);
    framework::installUserAlertHandlers(previous);
    qputenv("XDG_DATA_HOME", dataHomeBefore);

    EXPECT_EQ(boxes, QStringList{QStringLiteral("Unable to create Data folder. Closing App.")});
    ASSERT_EQ(explanations.size(), 1);
    EXPECT_TRUE(explanations[0].contains(QStringLiteral("\"") + dataFolder + QStringLiteral("\"")))
        << explanations[0].toStdString();
    EXPECT_TRUE(explanations[0].contains(why)) << explanations[0].toStdString();
    EXPECT_TRUE(framework::BoxExplanation::current().isEmpty());
    EXPECT_TRUE(said.contains(why)) << said.toStdString();
    // The lock, which would fail on the same link, is not even tried.
    EXPECT_FALSE(said.contains(QStringLiteral("cannot be taken"))) << said.toStdString();
    EXPECT_EQ(app->KDMutex, nullptr);
    EXPECT_NE(exitStatus, 0);
    // Without one the quit is asked of the event loop, which the program runs and a test not.
    EXPECT_EQ(bool(app->isShutDown), c.stopSignal);
    EXPECT_FALSE(CommonModule::isPrefsLoaded);
    EXPECT_TRUE(liveWindowTitles().isEmpty()) << liveWindowTitles().join(", ").toStdString();
    EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), c.target);
    EXPECT_FALSE(QFileInfo::exists(share));
    TearDown();
    QFile::remove(c.link);
  }
}

// The rights of what stands at path (a link's own, not its target's); -1 when nothing does.
int modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The files under folder with their rights, sizes, times and contents.
std::map<std::string, std::string> snapshot(const QString& folder) {
  std::map<std::string, std::string> files;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    QByteArray state = QByteArray::number(modeOf(path), 8) + ' ' + QByteArray::number(info.size()) +
                       ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    QFile file(path);
    if (info.isFile() && file.open(QIODevice::ReadOnly))
      state += ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    files[path.mid(folder.size()).toStdString()] = state.toStdString();
  }
  return files;
}

// True while the process is stopped by a signal (state "T" in its stat line).
bool isStopped(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  // The state follows the command name, which is in parentheses and may hold blanks.
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && line.mid(close + 2, 1) == "T";
}

// Copies of the built program, each in an environment of its own, on one home folder whose
// data folder holds a stored password (so a copy asks for it) and a server log, open to others
// as an older version or a hand left them.
class Copies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(elsewhere.isValid());
    for (const char* folder : {"run", "tmp", "data/com.keldora.kdserver/Logs"})
      ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString tags = QStringLiteral(
                             "<AdminPasswordHash>%1</AdminPasswordHash>\r"
                             "<ServerSocketPort>11555</ServerSocketPort>\r")
                             .arg(CommonModule::saltedSHA256Hex(QStringLiteral("Opal-River7")));
    QFile prefs(dataFolder() + QStringLiteral("/KDServer.prf"));
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(CommonModule::encryptPreferences(tags, true));
    prefs.close();
    QFile log(dataFolder() + QStringLiteral("/Logs/KD_Server_Log 5Jan14.txt"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("<LOG> 9:41am a line of an earlier run\n");
    log.close();
    ASSERT_NO_FATAL_FAILURE(openToOthers());
  }

  // The data folder and Logs 0755, the preferences and the server log 0644: what the copy that
  // holds the lock narrows, and no other copy may.
  void openToOthers() const {
    const struct {
      const char* name;
      mode_t mode;
    } items[] = {{"", 0755},
                 {"/Logs", 0755},
                 {"/KDServer.prf", 0644},
                 {"/Logs/KD_Server_Log 5Jan14.txt", 0644}};
    for (const auto& item : items) {
      const QString path = dataFolder() + QString::fromLatin1(item.name);
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), item.mode), 0) << path.toStdString();
    }
  }
  void TearDown() override {
    for (QProcess* copy : {&first, &second}) {
      if (copy->state() == QProcess::NotRunning) continue;
      ::kill(static_cast<pid_t>(copy->processId()), SIGCONT);
      copy->kill();
      copy->waitForFinished(10000);
    }
  }

  // The environment of a copy whose home is reached through homePath.
  static QProcessEnvironment environmentIn(const QString& homePath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), homePath);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), homePath + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TMPDIR"), homePath + QStringLiteral("/tmp"));
    return environment;
  }
  QString dataFolder() const { return home.filePath(QStringLiteral("data/com.keldora.kdserver")); }
  // What a copy keeps of its own: its data folder (preferences, database, logs) and its runtime
  // folder.
  std::map<std::string, std::string> firstCopysFiles() const {
    auto files = snapshot(home.filePath(QStringLiteral("data")));
    files.merge(snapshot(home.filePath(QStringLiteral("run"))));
    return files;
  }

  // environment with flock(2) as a network file system gives it (NFS, SMB): the data folder
  // itself cannot be locked there. On a read-only one, KDServer.lock is never opened for writing.
  static QProcessEnvironment onANetworkFileSystem(
      const QProcessEnvironment& environment,
      testsupport::FileSystem fileSystem = testsupport::FileSystem::Writable) {
    return testsupport::onANetworkFileSystem(environment, QStringLiteral(KD_NFS_FLOCK_SHIM),
                                             QStringLiteral("KDServer.lock"), fileSystem);
  }

  // Starts a copy and waits until it has gone past the lock: only then does it make the
  // database, in every build stage, before it asks for the password.
  void startAndWaitForTheDatabase(QProcess& copy) {
    startAndWaitForTheDatabase(copy, environmentIn(home.path()));
  }
  void startAndWaitForTheDatabase(QProcess& copy, const QProcessEnvironment& environment) {
    copy.setProcessEnvironment(environment);
    copy.start(binary, {});
    ASSERT_TRUE(copy.waitForStarted());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return QFile::exists(dataFolder() + QStringLiteral("/KDServer.db")); }, 20000));
  }

  bool holdsTheLock(const QProcess& copy) const {
    return testsupport::holdsFolderLock(copy.processId(), dataFolder());
  }

  // Starts the second copy in environment while the first is held still (files as before): it
  // ends by itself, at once, with status 0, saying nothing, and touches none of the first copy's
  // files.
  void expectTheSecondCopyKeptOut(const char* name, const QProcessEnvironment& environment,
                                  const std::map<std::string, std::string>& before) {
    second.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    second.start(binary, {});
    if (!second.waitForFinished(20000)) {
      ADD_FAILURE() << "the second copy still runs";
      second.kill();
      second.waitForFinished(10000);
      return;
    }
    std::printf("second copy (%s) ended after %lld ms\n", name,
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Qt itself says, in any program, when it has no runtime folder; the copy says nothing.
    QList<QByteArray> said = second.readAllStandardError().trimmed().split('\n');
    said.removeIf([](const QByteArray& line) {
      return line.isEmpty() || line.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set");
    });
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
    EXPECT_EQ(firstCopysFiles(), before);
  }

  // Holds the first copy still, so that no file it writes itself (its debug log, in the stages
  // that keep one) is put down to the second; a stopped process keeps its lock. Its files are
  // opened to others again, as by hand, so that a second copy that narrows them is seen.
  void holdTheFirstStill() {
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGSTOP), 0);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return isStopped(static_cast<pid_t>(first.processId())); }));
    ASSERT_NO_FATAL_FAILURE(openToOthers());
  }

  QTemporaryDir home;
  // Runtime and temporary folders of other environments.
  QTemporaryDir elsewhere;
  const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver");
  QProcess first;
  QProcess second;
};

// The lock guards the data folder, so a second copy on it quits whatever its environment names
// as runtime and temporary folders, and whichever path it takes to the folder.
TEST_F(Copies, ASecondCopyOnTheSameDataFolderOpensNothingTouchesNoFileAndLeavesTheFirstRunning) {
  const QString otherRuntime = elsewhere.filePath(QStringLiteral("run"));
  const QString otherTemporary = elsewhere.filePath(QStringLiteral("tmp"));
  ASSERT_TRUE(QDir().mkpath(otherRuntime));
  QFile::setPermissions(otherRuntime,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  ASSERT_TRUE(QDir().mkpath(otherTemporary));
  ASSERT_TRUE(QFile::link(home.path(), elsewhere.filePath(QStringLiteral("home-link"))));
  const auto changed = [&](const QString& name, const QString& value) {
    QProcessEnvironment environment = environmentIn(home.path());
    if (value.isNull())
      environment.remove(name);
    else
      environment.insert(name, value);
    return environment;
  };
  const struct {
    const char* name;
    QProcessEnvironment environment;
  } rows[] = {
      {"the same environment", environmentIn(home.path())},
      {"another runtime folder", changed(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime)},
      {"no runtime folder", changed(QStringLiteral("XDG_RUNTIME_DIR"), QString())},
      {"no runtime folder and another temporary folder",
       [&] {
         QProcessEnvironment environment = changed(QStringLiteral("TMPDIR"), otherTemporary);
         environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
         return environment;
       }()},
      {"the home folder reached through a link, its runtime folder too",
       environmentIn(elsewhere.filePath(QStringLiteral("home-link")))},
  };

  ASSERT_NO_FATAL_FAILURE(startAndWaitForTheDatabase(first));
  ASSERT_NO_FATAL_FAILURE(holdTheFirstStill());
  const auto before = firstCopysFiles();
  ASSERT_TRUE(before.count("/com.keldora.kdserver/KDServer.prf"));
  // The folder itself is locked: nothing is made in it for the lock.
  EXPECT_FALSE(before.count("/com.keldora.kdserver/KDServer.lock"));

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expectTheSecondCopyKeptOut(row.name, row.environment, before);
  }

  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGCONT), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(holdsTheLock(first));
}

// On a network file system the data folder cannot be locked (NFS takes an exclusive flock only on
// a descriptor open for writing, which a folder never is): the first copy locks the file
// KDServer.lock in it instead, and a second copy is kept out there as well.
TEST_F(Copies, WhereTheDataFolderCannotBeLockedASecondCopyIsStillKeptOut) {
  const QProcessEnvironment environment = onANetworkFileSystem(environmentIn(home.path()));
  const QString lockFile = dataFolder() + QStringLiteral("/KDServer.lock");
  ASSERT_NO_FATAL_FAILURE(startAndWaitForTheDatabase(first, environment));
  EXPECT_FALSE(holdsTheLock(first)) << "the folder itself was locked: no network file system";
  EXPECT_TRUE(testsupport::holdsFolderLock(first.processId(), lockFile));
  ASSERT_NO_FATAL_FAILURE(holdTheFirstStill());
  const auto before = firstCopysFiles();

  expectTheSecondCopyKeptOut("on a network file system", environment, before);

  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGCONT), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(testsupport::holdsFolderLock(first.processId(), lockFile));
  // The first copy says nothing of running unguarded: it is not.
  EXPECT_FALSE(first.readAllStandardError().contains("running without it"));
}

// Where the data folder cannot be locked, a regular file of this user's or the data folder's
// owner at KDServer.lock is the lock file: locked as it is, it keeps a second copy out. Anything
// else there stops the start, since another copy could run unseen: the program says which file
// and what stands there, ends failed, makes nothing but what comes before the lock (the debug
// folder, and its empty log in the stages that keep one) and leaves what stands there as it is.
// On a read-only share no copy can lock a file of those owners: the program runs, saying so.
// Moved away, the next start takes the lock on a file of its own.
TEST_F(Copies, WhatStandsAtTheLockFileIsLockedOrStopsTheStartAndIsLeftAsItIs) {
  using testsupport::LockFileOutcome;
  const QString lockFile = dataFolder() + QStringLiteral("/KDServer.lock");
  const QString debugFolder = dataFolder() + QStringLiteral("/Debug");
  const QString outside = elsewhere.filePath(QStringLiteral("outside"));
  const QByteArray lockPath = QFile::encodeName(lockFile);
  const QByteArray dataFolderPath = QFile::encodeName(dataFolder());
  const QString outsideFolder = elsewhere.filePath(QStringLiteral("outside-folder"));
  ASSERT_TRUE(QDir().mkpath(outsideFolder));
  const QString nowhere = elsewhere.filePath(QStringLiteral("nothing"));
  for (const auto& row : testsupport::lockFileCases(outside, outsideFolder, nowhere)) {
    SCOPED_TRACE(row.name);
    if (!row.canBeMadeHere) continue;
    const QProcessEnvironment environment =
        onANetworkFileSystem(environmentIn(home.path()), row.fileSystem);
    ASSERT_TRUE(testsupport::writeFileBytes(outside, "outside"));
    ASSERT_NO_FATAL_FAILURE(row.make(lockFile));
    if (row.folderOwner) {
      ASSERT_EQ(::chown(dataFolderPath.constData(), *row.folderOwner, -1), 0);
    }
    struct stat before {};
    ASSERT_EQ(::lstat(lockPath.constData(), &before), 0);
    const auto outsideBefore = snapshot(elsewhere.path());

    if (row.outcome == LockFileOutcome::Refused) {
      // None left by a run before, so that what this one makes is seen; files open to others,
      // so that what it narrows is seen.
      ASSERT_TRUE(QDir(debugFolder).removeRecursively());
      ASSERT_NO_FATAL_FAILURE(openToOthers());
      const auto files = firstCopysFiles();
      first.setProcessEnvironment(environment);
      first.start(binary, {});
      if (!first.waitForFinished(20000)) {
        ADD_FAILURE() << "the copy runs on";
        first.kill();
        first.waitForFinished(10000);
      }
      EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(first.exitCode(), 1);
      const QString said = QString::fromLocal8Bit(first.readAllStandardError());
      EXPECT_TRUE(said.contains(QStringLiteral("\"") + lockFile + QStringLiteral("\"")))
          << said.toStdString();
      EXPECT_TRUE(said.contains(QString::fromLatin1(row.said))) << said.toStdString();
      EXPECT_TRUE(said.contains(QStringLiteral("ends without writing any file")))
          << said.toStdString();
      EXPECT_FALSE(said.contains(QStringLiteral("running without it"))) << said.toStdString();

      // What comes before the lock: the debug folder, and its log in the stages that keep one;
      // the data folder's time changes with them, not its rights.
      auto after = firstCopysFiles();
      EXPECT_EQ(modeOf(dataFolder()), 0755);
      after["/com.keldora.kdserver"] = files.at("/com.keldora.kdserver");
      EXPECT_EQ(after.erase("/com.keldora.kdserver/Debug"), 1u);
      if (framework::buildStage() != framework::BuildStage::Final) {
        EXPECT_EQ(after.erase("/com.keldora.kdserver/Debug/debug.log"), 1u);
        EXPECT_EQ(QFileInfo(debugFolder + QStringLiteral("/debug.log")).size(), 0);
      }
      EXPECT_EQ(after, files);
    } else {
      ASSERT_NO_FATAL_FAILURE(startAndWaitForTheDatabase(first, environment));
      const bool locked = testsupport::holdsFolderLock(first.processId(), lockFile);
      if (row.outcome == LockFileOutcome::Taken) {
        EXPECT_TRUE(locked);
        ASSERT_NO_FATAL_FAILURE(holdTheFirstStill());
        expectTheSecondCopyKeptOut(row.name, environment, firstCopysFiles());
      } else {
        EXPECT_FALSE(locked);
      }
      first.kill();
      ASSERT_TRUE(first.waitForFinished(10000));
      const QString said = QString::fromLocal8Bit(first.readAllStandardError());
      if (row.outcome == LockFileOutcome::Taken) {
        EXPECT_FALSE(said.contains(QStringLiteral("running without it"))) << said.toStdString();
      } else {
        EXPECT_TRUE(said.contains(lockFile)) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(row.said))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("running without it"))) << said.toStdString();
      }
      // The next start makes the database afresh only once it is past the lock.
      for (const char* name : {"/KDServer.db", "/KDServer.db-wal", "/KDServer.db-shm"})
        QFile::remove(dataFolder() + QString::fromLatin1(name));
    }

    EXPECT_EQ(snapshot(elsewhere.path()), outsideBefore);
    struct stat after {};
    ASSERT_EQ(::lstat(lockPath.constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);

    testsupport::removeWhateverStandsAt(lockFile);
    if (row.folderOwner) {
      ASSERT_EQ(::chown(dataFolderPath.constData(), ::geteuid(), -1), 0);
    }
  }
  // Moved away, the next start locks a file of its own there.
  ASSERT_NO_FATAL_FAILURE(
      startAndWaitForTheDatabase(first, onANetworkFileSystem(environmentIn(home.path()))));
  EXPECT_TRUE(testsupport::holdsFolderLock(first.processId(), lockFile));
  EXPECT_TRUE(QFileInfo(lockFile).isFile() && !QFileInfo(lockFile).isSymLink());
}

// A real read-only bind mount of the data folder, which cannot be locked (NFS), holding the user's
// own KDServer.lock that its rights keep from writing: the kernel refuses that file for its rights
// (EACCES) before it looks at the mount's flag, and still no copy can open it for writing, so the
// program runs unguarded, saying why. Mounted for writing, the same file stops the start. The
// superuser runs the program without its power over files, as any other user meets them.
TEST_F(Copies, OnAReadOnlyBindMountTheUsersOwnLockFileItMayNotWriteLetsTheProgramRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser mounts";
  const QStringList withoutOverride = {
      QStringLiteral("setpriv"), QStringLiteral("--inh-caps=-dac_override,-dac_read_search"),
      QStringLiteral("--bounding-set=-dac_override,-dac_read_search")};
  QProcess probe;
  probe.start(withoutOverride.first(),
              withoutOverride.mid(1) + QStringList{QStringLiteral("true")});
  if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
    GTEST_SKIP() << "setpriv cannot drop the superuser's rights override here";
  const QString lockFile = dataFolder() + QStringLiteral("/KDServer.lock");
  // The debug folder cannot be made on the mount: it is there, as after an earlier run.
  ASSERT_TRUE(QDir(dataFolder()).mkpath(QStringLiteral("Debug")));
  ASSERT_NO_FATAL_FAILURE(testsupport::makeFileOf(lockFile, ::geteuid(), 0400));
  struct stat before {};
  ASSERT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &before), 0);
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "on a read-only bind mount" : "mounted for writing");
    std::optional<testsupport::ReadOnlyBindMount> mount;
    if (readOnly) {
      mount.emplace(dataFolder());
      if (!mount->trouble().isEmpty()) GTEST_SKIP() << mount->trouble().toStdString();
    }
    first.setProcessEnvironment(onANetworkFileSystem(environmentIn(home.path())));
    first.start(withoutOverride.first(), withoutOverride.mid(1) + QStringList{binary});
    ASSERT_TRUE(first.waitForStarted());
    QString said;
    testsupport::waitUntil(
        [&] {
          said += QString::fromLocal8Bit(first.readAllStandardError());
          return said.contains(QStringLiteral("running without it")) ||
                 first.state() == QProcess::NotRunning;
        },
        20000);
    if (readOnly) {
      EXPECT_EQ(first.state(), QProcess::Running) << said.toStdString();
      for (const QString& part : {lockFile, QString::fromLocal8Bit(::strerror(EROFS))})
        EXPECT_TRUE(said.contains(part)) << said.toStdString();
      first.kill();
    }
    ASSERT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(10000));
    said += QString::fromLocal8Bit(first.readAllStandardError());
    if (!readOnly) {
      EXPECT_EQ(first.exitCode(), 1) << said.toStdString();
      EXPECT_TRUE(said.contains(QStringLiteral("a file that cannot be opened for writing (") +
                                QString::fromLocal8Bit(::strerror(EACCES)) + QLatin1Char(')')))
          << said.toStdString();
    }
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(lockFile).constData(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// The kernel frees the lock of a copy that was killed outright: the next start goes on.
TEST_F(Copies, AfterTheFirstCopyIsKilledOutrightTheNextStartsNormally) {
  ASSERT_NO_FATAL_FAILURE(startAndWaitForTheDatabase(first));
  ASSERT_TRUE(holdsTheLock(first));
  ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGKILL), 0);
  ASSERT_TRUE(first.waitForFinished(10000));
  // The next copy makes the database afresh only once it holds the lock.
  for (const char* name : {"/KDServer.db", "/KDServer.db-wal", "/KDServer.db-shm"})
    QFile::remove(dataFolder() + QString::fromLatin1(name));

  ASSERT_NO_FATAL_FAILURE(startAndWaitForTheDatabase(second));
  EXPECT_EQ(second.state(), QProcess::Running);
  EXPECT_TRUE(holdsTheLock(second));
}

}  // namespace
