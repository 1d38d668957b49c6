// The kdserver program itself: it refuses to start without its settings file, ends through its
// own quit when the system asks it to stop, and keeps its data files to their owner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/framework/NamedMutex.h"
#include "support/FileBytes.h"
#include "support/TestEnvironment.h"

namespace {

TEST(Main, MissingSettingsFileStopsTheProgramWithItsMessage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString binary = folder.filePath(QStringLiteral("kdserver"));
  ASSERT_TRUE(
      QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), binary));

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(binary, {});
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(program.exitCode(), 0);
  EXPECT_TRUE(program.readAllStandardError().contains("kdserver.conf"));
}

// Without a screen nobody could dismiss a box: a start that cannot go on (its data folder cannot
// be made, or lies behind a link that leads nowhere) says why and what the box would have said on
// standard error, and ends at once with exit status 1.
TEST(Main, AStartThatCannotGoOnEndsWithoutAScreenSayingWhy) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString aFile = home.filePath(QStringLiteral("a-file"));
  ASSERT_TRUE(testsupport::writeFileBytes(aFile, "a file"));
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("linked")));
  ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("share/kdserver")),
                          home.filePath(QStringLiteral("linked/com.keldora.kdserver"))));
  const struct {
    const char* name;
    QString dataHome;  // XDG_DATA_HOME
    const char* why;
  } cases[] = {
      {"a data folder that cannot be made", aFile + QStringLiteral("/data"),
       "cannot be made: Not a directory"},
      {"a data folder behind a link that leads nowhere", home.filePath(QStringLiteral("linked")),
       "which cannot be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), {});
    if (!program.waitForFinished(20000)) {
      ADD_FAILURE() << "the program waits";
      program.kill();
      program.waitForFinished(5000);
      continue;
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    const QString dataFolder = c.dataHome + QStringLiteral("/com.keldora.kdserver");
    for (const QString& part :
         {QStringLiteral("\"") + dataFolder + QStringLiteral("\""), QString::fromLatin1(c.why),
          QStringLiteral("Unable to create Data folder. Closing App.")})
      EXPECT_TRUE(said.contains(part)) << said.toStdString();
  }
}

int modeOf(const QString& path) {
  struct stat info;
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : -1;
}

// The built program run in a home folder of its own, on a data folder that an older version
// (or a hand) left open to everybody: folders 0755, files 0644.
class RunningServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("run")));
    ASSERT_EQ(::chmod(QFile::encodeName(home_.filePath(QStringLiteral("run"))), 0700), 0);
    for (const char* folder : {"", "/Logs", "/Debug"}) {
      const QString path = dataFolder() + QString::fromLatin1(folder);
      ASSERT_TRUE(QDir().mkpath(path));
      ASSERT_EQ(::chmod(QFile::encodeName(path), 0755), 0);
    }
    for (const char* file : {"/Logs/KD_Server_Log 5Jan14.txt", "/Debug/debug.log"})
      makeOpenFile(dataFolder() + QString::fromLatin1(file));
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished(5000);
    }
  }

  QString dataFolder() const { return home_.filePath(QStringLiteral("data/com.keldora.kdserver")); }

  static void makeOpenFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path), 0644), 0);
  }

  // Starts the program and waits until its start-up holds the single-instance lock and has made
  // the database: by then the data folder is secured and the signals are the program's own.
  void start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("run")));
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kdserver"), {});
    ASSERT_TRUE(program_.waitForStarted(20000));
    QDeadlineTimer deadline(30000);
    while (!(holdsLock() && QFile::exists(dataFolder() + QStringLiteral("/KDServer.db"))) &&
           !deadline.hasExpired()) {
      // Waits on the process: returns early only when it ends, which fails the test.
      if (program_.waitForFinished(50)) break;
    }
    ASSERT_EQ(program_.state(), QProcess::Running) << "the program ended during its start-up";
    ASSERT_TRUE(holdsLock());
  }

  bool holdsLock() const {
    return testsupport::holdsFolderLock(program_.processId(), dataFolder());
  }

  QTemporaryDir home_;
  QProcess program_;
};

TEST_F(RunningServer, StopSignalsRunTheProgramsOwnQuit) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), c.signal), 0);
    ASSERT_TRUE(program_.waitForFinished(30000));
    // Ended by its own quit, not by the signal: an open database was closed (its WAL folded
    // back into the file), and the next start finds the single-instance lock free.
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/KDServer.db-wal")));
    framework::NamedMutex next(QStringLiteral("KDServer"), dataFolder());
    EXPECT_TRUE(next.tryEnter());
    EXPECT_TRUE(next.problem().isEmpty());
  }
}

TEST_F(RunningServer, DataFoldersAndFilesAreTheOwnersOnly) {
  start();
  const QString data = dataFolder();
  const struct {
    QString path;
    int mode;
  } running[] = {
      {data, 0700},
      {data + QStringLiteral("/Logs"), 0700},
      {data + QStringLiteral("/Debug"), 0700},
      {data + QStringLiteral("/Logs/KD_Server_Log 5Jan14.txt"), 0600},
      {data + QStringLiteral("/Debug/debug.log"), 0600},
  };
  for (const auto& item : running) {
    SCOPED_TRACE(item.path.toStdString());
    EXPECT_EQ(modeOf(item.path), item.mode);
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
  ASSERT_TRUE(program_.waitForFinished(30000));
  // Whatever the run made (database, journals, logs, preferences) is the owner's only.
  for (const QString& folder :
       {data, data + QStringLiteral("/Logs"), data + QStringLiteral("/Debug")}) {
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
      SCOPED_TRACE((folder + QLatin1Char('/') + name).toStdString());
      EXPECT_EQ(modeOf(folder + QLatin1Char('/') + name) & 077, 0);
    }
  }
}

}  // namespace
