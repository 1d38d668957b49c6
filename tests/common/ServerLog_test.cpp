// The server log files: first lines of a run, appends, the change of date, the monitor echo,
// and the shut-down of the open resources.
#include "common/ServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/CommonTestFixture.h"
#include "common/UserDatabase.h"

namespace {

class ServerLogTest : public CommonModuleTest {
 protected:
  void SetUp() override {
    CommonModuleTest::SetUp();
    logs_ = dataFolder_.child(QStringLiteral("Logs"));
    ASSERT_TRUE(logs_.createAsFolder());
    CommonModule::logsFolder = logs_;
  }

  QStringList linesOf(const QString& name) const {
    QFile f(logs_.child(name).nativePath());
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  void writeFile(const QString& name, const QByteArray& content) const {
    QFile f(logs_.child(name).nativePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }

  framework::FolderItem logs_;
};

const QString kJan5 = QStringLiteral("KD_Server_Log 5Jan14.txt");
const QString kJan6 = QStringLiteral("KD_Server_Log 6Jan14.txt");

TEST_F(ServerLogTest, FirstEventStartsTheDaysFileAndLaterEventsAddOneLine) {
  CommonModule::writeServerLog(QStringLiteral("<uvs> 9:05am first"));
  EXPECT_EQ(linesOf(kJan5), QStringList({"-----", "<zuv>KD Server started at: 9:05am 5Jan2014",
                                         "<uvs> 9:05am first"}));
  EXPECT_EQ(CommonModule::serverLogFile, logs_.child(kJan5));

  now_ = now_.addSecs(3600);
  CommonModule::writeServerLog(QStringLiteral("second"));
  EXPECT_EQ(linesOf(kJan5).mid(3), QStringList({"second"}));
  // Only the messages are echoed, never the file's own lines.
  EXPECT_EQ(monitor_,
            (QList<std::pair<bool, QString>>{{true, "<uvs> 9:05am first"}, {true, "second"}}));
}

TEST_F(ServerLogTest, RunFindingTodaysFileAppendsToIt) {
  writeFile(kJan5, "earlier run\n");
  CommonModule::writeServerLog(QStringLiteral("event"));
  EXPECT_EQ(linesOf(kJan5), QStringList({"earlier run", "-----",
                                         "<zuv>KD Server started at: 9:05am 5Jan2014", "event"}));
}

TEST_F(ServerLogTest, ChangeOfDateStartsTheNewDaysFile) {
  now_ = QDateTime(QDate(2014, 1, 5), QTime(23, 59));
  CommonModule::writeServerLog(QStringLiteral("before midnight"));
  now_ = QDateTime(QDate(2014, 1, 6), QTime(0, 1));
  CommonModule::writeServerLog(QStringLiteral("after midnight"));
  CommonModule::writeServerLog(QStringLiteral("later"));

  EXPECT_EQ(linesOf(kJan5), QStringList({"-----", "<zuv>KD Server started at: 11:59pm 5Jan2014",
                                         "before midnight"}));
  EXPECT_EQ(linesOf(kJan6),
            QStringList({"<lfc>Log file created at: 12:01am 6Jan2014", "after midnight", "later"}));
  EXPECT_EQ(monitorTexts(), QList<QString>({"before midnight", "after midnight", "later"}));
}

TEST_F(ServerLogTest, ChangeOfDateKeepsTheLinesOfAnExistingFile) {
  writeFile(kJan6, "kept line\n");
  CommonModule::writeServerLog(QStringLiteral("before"));
  now_ = QDateTime(QDate(2014, 1, 6), QTime(8, 0));
  CommonModule::writeServerLog(QStringLiteral("after"));
  EXPECT_EQ(linesOf(kJan6),
            QStringList({"kept line", "<lfc>Log file created at: 8:00am 6Jan2014", "after"}));
}

TEST_F(ServerLogTest, UnwritableFolderStillEchoesAndRetriesNextTime) {
  CommonModule::logsFolder = logs_.child(QStringLiteral("not-yet"));
  CommonModule::writeServerLog(QStringLiteral("lost"));
  EXPECT_FALSE(CommonModule::serverLogStream);
  EXPECT_EQ(monitorTexts(), QList<QString>({"lost"}));

  ASSERT_TRUE(CommonModule::logsFolder.createAsFolder());
  CommonModule::writeServerLog(QStringLiteral("kept"));
  QFile f(CommonModule::logsFolder.child(kJan5).nativePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("-----\n<zuv>KD Server started at: 9:05am 5Jan2014\nkept\n"));
}

TEST_F(ServerLogTest, NilLogsFolderRaisesBeforeAnythingHappens) {
  CommonModule::logsFolder = {};
  EXPECT_THROW(CommonModule::writeServerLog(QStringLiteral("x")), CommonModule::NilObjectException);
  EXPECT_TRUE(monitor_.isEmpty());
  EXPECT_FALSE(CommonModule::serverLogStream);
}

TEST_F(ServerLogTest, LinePrefixCarriesCodeAndTimeOfNow) {
  EXPECT_EQ(CommonModule::logLinePrefix(QStringLiteral("uvs")), QStringLiteral("<uvs> 9:05am "));
  now_ = QDateTime(QDate(2014, 1, 5), QTime(21, 5));
  EXPECT_EQ(CommonModule::logLinePrefix(QString()), QStringLiteral("<> 9:05pm "));
}

TEST_F(ServerLogTest, CloseOpenResourcesCommitsClosesAndClearsTheLog) {
  ASSERT_TRUE(CommonModule::openDatabase());
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase->SQLExecute(
      QStringLiteral("INSERT INTO KD_UserPrefs (UserID, UserPrefs, WriteDate) VALUES (?, ?, ?)"),
      {7, "data", now_}));
  CommonModule::writeServerLog(QStringLiteral("event"));

  CommonModule::closeOpenResources();
  EXPECT_FALSE(CommonModule::serverLogStream);
  ASSERT_TRUE(CommonModule::KDServerSQLiteDatabase);  // kept, closed
  EXPECT_FALSE(CommonModule::KDServerSQLiteDatabase->IsConnected());
  EXPECT_EQ(CommonModule::serverLogFile, logs_.child(kJan5));
  CommonModule::closeOpenResources();  // nothing left to close

  // The insert was committed: a reconnect of the same object sees it.
  ASSERT_TRUE(CommonModule::openDatabase());
  auto rs =
      CommonModule::KDServerSQLiteDatabase->SQLSelect(QStringLiteral("SELECT * FROM KD_UserPrefs"));
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 1);

  // The next line of the run opens the day's file again, as a run's first line does.
  CommonModule::writeServerLog(QStringLiteral("again"));
  EXPECT_EQ(linesOf(kJan5).size(), 6);
}

// The shut-down's own line comes after the run's log is closed (or closes it): it is added to the
// day's file alone, with no run's header, the file is closed again, and the activity monitor,
// closed with every window by then, is not asked to show it.
TEST_F(ServerLogTest, AShutDownLineGoesToTheDaysFileAloneAndNotToTheMonitor) {
  for (const bool closedFirst : {true, false}) {
    SCOPED_TRACE(closedFirst ? "after the shut-down's close" : "with the run's log still open");
    QFile::remove(logs_.child(kJan5).nativePath());
    monitor_.clear();
    CommonModule::writeServerLog(QStringLiteral("event"));
    if (closedFirst) CommonModule::closeOpenResources();
    CommonModule::appendServerLogLine(QStringLiteral("<psf> last"));
    EXPECT_EQ(linesOf(kJan5), QStringList({"-----", "<zuv>KD Server started at: 9:05am 5Jan2014",
                                           "event", "<psf> last"}));
    EXPECT_FALSE(CommonModule::serverLogStream);
    EXPECT_EQ(monitorTexts(), QList<QString>({"event"}));
  }
}

TEST_F(ServerLogTest, ALinkInPlaceOfTheDaysFileIsNeverWrittenThrough) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.filePath(QStringLiteral("outside"));
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "a link to a file" : "a dangling link");
    resetModule();
    CommonModule::logsFolder = logs_;
    monitor_.clear();
    QFile::remove(outside);
    // The link's target is as it was: the same bytes, or still no file.
    const auto expectTargetUntouched = [&] {
      if (targetExists) {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "outside the data folder\n");
      } else {
        EXPECT_FALSE(QFileInfo::exists(outside));
      }
    };
    QFile::remove(logs_.child(kJan5).nativePath());
    if (targetExists) {
      QFile f(outside);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("outside the data folder\n");
    }
    ASSERT_TRUE(QFile::link(outside, logs_.child(kJan5).nativePath()));

    CommonModule::writeServerLog(QStringLiteral("event"));
    EXPECT_FALSE(CommonModule::serverLogStream);
    EXPECT_EQ(monitorTexts(), QList<QString>({"event"}));  // still on the monitor
    expectTargetUntouched();
    // The change of date to a day whose file is a link: the same.
    QFile::remove(logs_.child(kJan5).nativePath());
    QFile::remove(logs_.child(kJan6).nativePath());
    CommonModule::writeServerLog(QStringLiteral("before midnight"));
    ASSERT_TRUE(CommonModule::serverLogStream);
    ASSERT_TRUE(QFile::link(outside, logs_.child(kJan6).nativePath()));
    now_ = now_.addDays(1);
    CommonModule::writeServerLog(QStringLiteral("after midnight"));
    now_ = now_.addDays(-1);
    expectTargetUntouched();
    QFile::remove(logs_.child(kJan6).nativePath());
  }
}

// A Logs folder that is a link to a share not mounted yet: no file is made, neither there nor at
// the link's target, for a run's lines as for a line after the run's log was closed; a run's
// lines still reach the monitor.
TEST_F(ServerLogTest, ALogsFolderThatLeadsNowhereGetsNoFileAndItsLinesStillReachTheMonitor) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString share = outsideFolder.filePath(QStringLiteral("share"));
  ASSERT_TRUE(logs_.remove());
  ASSERT_TRUE(QFile::link(share + QStringLiteral("/Logs"), logs_.nativePath()));

  CommonModule::writeServerLog(QStringLiteral("event"));
  EXPECT_FALSE(CommonModule::serverLogStream);
  CommonModule::appendServerLogLine(QStringLiteral("after the run"));
  // The shut-down's own line is for the file alone (its caller says it on standard error too).
  EXPECT_EQ(monitorTexts(), QList<QString>({"event"}));
  EXPECT_EQ(QFileInfo(logs_.nativePath()).symLinkTarget(), share + QStringLiteral("/Logs"));
  EXPECT_FALSE(QFileInfo::exists(share));
}

// Something other than a file at the day's name is never written to: a folder, or a FIFO (open
// for writing while something reads it, a full pipe would then block the only thread). The line
// still reaches the monitor, at a run's first line as at a change of date.
TEST_F(ServerLogTest, NoFileAtTheDaysNameIsWrittenToAndItsLinesStillReachTheMonitor) {
  const struct {
    const char* name;
    bool fifo;
  } cases[] = {{"a folder", false}, {"a FIFO that something reads", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool atChangeOfDate : {false, true}) {
      SCOPED_TRACE(atChangeOfDate ? "at a change of date" : "at the run's first line");
      resetModule();
      CommonModule::logsFolder = logs_;
      monitor_.clear();
      now_ = QDateTime(QDate(2014, 1, 5), QTime(23, 59));
      QFile::remove(logs_.child(kJan5).nativePath());
      if (atChangeOfDate) {
        CommonModule::writeServerLog(QStringLiteral("before midnight"));
        ASSERT_TRUE(CommonModule::serverLogStream);
        now_ = QDateTime(QDate(2014, 1, 6), QTime(0, 1));
      }
      const QString path = logs_.child(atChangeOfDate ? kJan6 : kJan5).nativePath();
      int reader = -1;
      if (c.fifo) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
      } else {
        ASSERT_TRUE(QDir().mkdir(path));
      }

      CommonModule::writeServerLog(QStringLiteral("event"));
      EXPECT_FALSE(CommonModule::serverLogStream);
      EXPECT_EQ(monitorTexts().last(), QStringLiteral("event"));
      if (c.fifo) {
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "a line went into the FIFO";
        ::close(reader);
        QFile::remove(path);
      } else {
        EXPECT_TRUE(QDir(path).isEmpty());
        QDir().rmdir(path);
      }
    }
  }
}

}  // namespace
