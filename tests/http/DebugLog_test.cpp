// The engine's debug log: folders, level filter per build stage, repeat collapsing in the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "PrintQt.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/BuildStage.h"
#include "platform/framework/UserAlert.h"

namespace hsm = HTTPServerModule;
using framework::BuildStage;

namespace {

// Matches the time stamp and the "] " after it; each tag passed to fileLine ends in "[", so tag,
// stamp and text together give one whole line.
const QString kStamp = QStringLiteral(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// The pattern of one whole line as the file holds it, leading end of line included.
QString fileLine(const char* tag, const QString& text) {
  // For the tag "<Error>   [" and the text "A" this matches an end of line, "HTTP Server <Error>
  // [", a stamp, then "] A". Tag and text are escaped, so only the stamp is read as a pattern.
  return QStringLiteral("\n") +
         QRegularExpression::escape(QStringLiteral("HTTP Server ") + QString::fromLatin1(tag)) +
         kStamp + QRegularExpression::escape(text);
}

// The log keeps its state in the module's namespace globals, so each test, and each row of a table
// test, has to reset it. The system log writer is swapped for one that collects lines here.
class DebugLog : public ::testing::Test {
 protected:
  // The repeat state is cleared so that a run cannot carry over from an earlier test. The file is
  // removed so that expectFile sees only this run's lines. Table tests call SetUp again at the top
  // of each row for the same reasons.
  void SetUp() override {
    hsm::dataFolderName = QString::fromLatin1(framework::kBundleIdentifier);
    hsm::debugLogStream.reset();
    hsm::lastLogMessage.clear();
    hsm::logRepeatCount = 0;
    hsm::lastRepeatLineLength = 0;
    // The lambda captures this, and TearDown clears it so the module is not left holding a writer
    // for a fixture that is gone.
    hsm::systemLogWriter = [this](qint32 level, const QString& line) {
      systemLines.emplace_back(level, line);
    };
    QFile::remove(logPath());
  }
  // The build stage goes back to Development so the next test starts there, and the stream is
  // reset so the file is closed.
  void TearDown() override {
    hsm::debugLogStream.reset();
    hsm::systemLogWriter = nullptr;
    framework::setBuildStageForTesting(BuildStage::Development);
  }

  framework::FolderItem appFolder() const {
    return framework::applicationDataFolder().child(hsm::dataFolderName);
  }
  // The application data folder, then dataFolderName, then Debug, then debug.log.
  QString logPath() const {
    return appFolder()
        .child(QStringLiteral("Debug"))
        .child(QStringLiteral("debug.log"))
        .nativePath();
  }
  QString fileText() const {
    QFile file(logPath());
    // A file that cannot be opened reads as an empty string, so a missing file and an empty file
    // look the same to the tests.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // The stage is set before openDebugLog because the Final test shows that it decides whether a
  // stream is opened at all.
  void open(BuildStage stage) {
    framework::setBuildStageForTesting(stage);
    hsm::openDebugLog();
  }
  void expectFile(const QStringList& linePatterns) {
    // \A and \z anchor the joined patterns, so the file must hold exactly these lines in this
    // order, with nothing before, between or after them.
    const QRegularExpression whole(QStringLiteral("\\A") + linePatterns.join(QString()) +
                                   QStringLiteral("\\z"));
    EXPECT_TRUE(whole.match(fileText()).hasMatch()) << fileText().toStdString();
  }

  // Each entry is the level and the line that writeLog handed to the system log writer.
  std::vector<std::pair<qint32, QString>> systemLines;
};

TEST_F(DebugLog, OpensOwnerOnlyFoldersAndStartsEachLineWithEndOfLine) {
  open(BuildStage::Development);
  ASSERT_TRUE(hsm::debugLogStream);
  EXPECT_EQ(appFolder().permissions(), 0700);
  EXPECT_EQ(hsm::debugFolder.permissions(), 0700);
  EXPECT_EQ(hsm::debugFolder.name(), QStringLiteral("Debug"));

  hsm::writeLog(hsm::kLogNotice, QStringLiteral("HTTPServSock: Start Listening"));
  hsm::writeLog(hsm::kLogDebug, QStringLiteral("x"));
  expectFile({fileLine("<Notice>  [", QStringLiteral("HTTPServSock: Start Listening")),
              fileLine("<Debug>   [", QStringLiteral("x"))});
  EXPECT_TRUE(systemLines.empty());
}

// The stream is reset first so that the test's own write is the only one on the file. The new line
// begins with its end of line, so "earlier" stays apart from it without a separator.
TEST_F(DebugLog, AppendsToTheFileOfAnEarlierRun) {
  open(BuildStage::Development);
  hsm::debugLogStream.reset();
  {
    QFile file(logPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier");
  }
  open(BuildStage::Beta);
  hsm::writeLog(hsm::kLogError, QStringLiteral("E"));
  expectFile({QStringLiteral("earlier"), fileLine("<Error>   [", QStringLiteral("E"))});
}

TEST_F(DebugLog, LevelFilterFollowsTheBuildStage) {
  const struct {
    BuildStage stage;
    std::vector<const char*> tags;
  } cases[] = {
      {BuildStage::Development, {"<Debug>   [", "<Notice>  [", "<Error>   [", "<RunTime> ["}},
      {BuildStage::Alpha, {"<Notice>  [", "<Error>   [", "<RunTime> ["}},
      {BuildStage::Beta, {"<Error>   [", "<RunTime> ["}},
  };
  // A message's index is its level, so message and tag line up: 0 Debug, 1 Notice, 2 Error, 3
  // RunTime.
  const char* messages[] = {"level 0", "level 1", "level 2", "level 3"};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    SetUp();
    open(c.stage);
    for (qint32 level = 0; level <= 3; ++level)
      hsm::writeLog(level, QString::fromLatin1(messages[level]));
    QStringList expected;
    // A stage keeps only its highest levels. For Beta, two tags give first = 2, so the expected
    // lines are "level 2" and "level 3".
    const int first = 4 - static_cast<int>(c.tags.size());
    for (int i = 0; i < static_cast<int>(c.tags.size()); ++i)
      expected << fileLine(c.tags[i], QString::fromLatin1(messages[first + i]));
    expectFile(expected);
  }
}

// The Debug folder is still made under Final, but no stream is opened and no file is created.
// Debug and Notice lines are dropped, while every other line goes to the system log.
TEST_F(DebugLog, FinalBuildWritesEveryLineToTheSystemLog) {
  open(BuildStage::Final);
  EXPECT_FALSE(hsm::debugLogStream);
  EXPECT_TRUE(hsm::debugFolder.isFolder());
  EXPECT_FALSE(QFile::exists(logPath()));

  hsm::writeLog(hsm::kLogDebug, QStringLiteral("dropped"));
  hsm::writeLog(hsm::kLogNotice, QStringLiteral("dropped too"));
  for (int i = 0; i < 3; ++i) hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  hsm::writeLog(hsm::kLogRunTime, QStringLiteral("R"));
  ASSERT_EQ(systemLines.size(), 4u);
  // The system log cannot be cut, so each repeat gets its own line. Three A's give A, then the
  // count 1 (with a trailing space), then the count 2.
  const char* texts[] = {"A", "Last Message Repeated 1 Times ", "Last Message Repeated 2 Times",
                         "R"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QRegularExpression line(
        QStringLiteral("\\A") +
        fileLine(i == 3 ? "<RunTime> [" : "<Error>   [", QString::fromLatin1(texts[i])).mid(1) +
        QStringLiteral("\\z"));
    EXPECT_TRUE(line.match(systemLines[i].second).hasMatch())
        << systemLines[i].second.toStdString();
  }
}

TEST_F(DebugLog, RepeatsCollapseIntoOneLineCutExactly) {
  open(BuildStage::Development);
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  // The file size after the first line is the base against which the cut is measured.
  const qint64 afterFirst = QFile(logPath()).size();
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  expectFile({fileLine("<Error>   [", QStringLiteral("A")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 1 Times "))});
  hsm::writeLog(hsm::kLogError, QStringLiteral("a"));  // case is ignored
  expectFile({fileLine("<Error>   [", QStringLiteral("A")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 2 Times"))});
  // Any stamp has the same width as this sample's, so its byte count equals that of the repeat
  // line actually written.
  const qint64 repeatLine =
      QByteArray("\nHTTP Server <Error>   [2014-01-05 09:05:07] Last Message Repeated 2 Times")
          .size();
  // Only one repeat line is left: the one for count 1 was cut exactly, by its own length, before
  // the line for count 2 was written.
  EXPECT_EQ(QFile(logPath()).size(), afterFirst + repeatLine);

  hsm::writeLog(hsm::kLogError, QStringLiteral("B"));
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  expectFile({fileLine("<Error>   [", QStringLiteral("A")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 2 Times")),
              fileLine("<Error>   [", QStringLiteral("B")),
              fileLine("<Error>   [", QStringLiteral("A"))});
  // B ended the run, so the A after it begins a new run with a count of zero.
  EXPECT_EQ(hsm::lastLogMessage, QStringLiteral("A"));
  EXPECT_EQ(hsm::logRepeatCount, 0);
}

TEST_F(DebugLog, BetaDropsNoticeRunsAndNeverCutsALineThatWasNotWritten) {
  open(BuildStage::Beta);
  for (int i = 0; i < 5; ++i) hsm::writeLog(hsm::kLogNotice, QStringLiteral("N"));
  EXPECT_EQ(fileText(), QString());

  // The repeat line of the dropped second call is not in the file, so nothing is cut.
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  // A dropped Debug line still counts in the run. Error A, Debug A, Error A, Error A make the
  // counts 1, 2 and 3, and the line for count 1 is never written.
  hsm::writeLog(hsm::kLogDebug, QStringLiteral("A"));
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  hsm::writeLog(hsm::kLogError, QStringLiteral("A"));
  expectFile({fileLine("<Error>   [", QStringLiteral("A")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 3 Times "))});

  // A run ended by a dropped message leaves its repeat line alone.
  hsm::writeLog(hsm::kLogNotice, QStringLiteral("B"));
  // The dropped Notice B starts a new run that ends the run of A, so this Error B is written as
  // repeat count 1 below the line for count 3.
  hsm::writeLog(hsm::kLogError, QStringLiteral("B"));
  expectFile({fileLine("<Error>   [", QStringLiteral("A")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 3 Times ")),
              fileLine("<Error>   [", QStringLiteral("Last Message Repeated 1 Times "))});
}

TEST_F(DebugLog, ControlCharactersOfAMessageCannotForgeALine) {
  // The literal is split after \x00 because a hex escape takes every hex digit that follows, so
  // the "e" of "end" would otherwise join it.
  const QString forged = QStringLiteral(
      "HTTPServClientHandle(7): Processing URL /folder/\r\nHTTP Server <Error>   "
      "[2014-01-05 09:05:07] forged\x1b[2J\x00"
      "end");
  const QString escaped = QStringLiteral(
      "HTTPServClientHandle(7): Processing URL /folder/\\r\\nHTTP Server <Error>   "
      "[2014-01-05 09:05:07] forged\\u001b[2J\\u0000end");
  for (const BuildStage stage : {BuildStage::Development, BuildStage::Final}) {
    SCOPED_TRACE(static_cast<int>(stage));
    SetUp();
    open(stage);
    hsm::writeLog(hsm::kLogError, forged);
    if (stage == BuildStage::Final) {
      ASSERT_EQ(systemLines.size(), 1u);
      EXPECT_TRUE(systemLines[0].second.endsWith(QStringLiteral("] ") + escaped))
          << systemLines[0].second.toStdString();
    } else {
      expectFile({fileLine("<Error>   [", escaped)});
    }
  }
}

// The table row's SetUp is not used here; the earlier roll-over file is planted by hand before any
// line is written.
TEST_F(DebugLog, RollsOverToDebugLog1BeforePassingTheSizeLimit) {
  open(BuildStage::Development);
  const QString rolled = logPath() + QStringLiteral(".1");
  {
    QFile earlier(rolled);  // left by an earlier roll-over: replaced, never a third file
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
  }
  // Lines of a little more than 1 MiB each: the 64th would pass 64 MiB.
  for (int i = 0; i < 66; ++i)
    hsm::writeLog(hsm::kLogError, QString::number(i) + QString(1 << 20, u'x'));
  const qint64 rolledSize = QFile(rolled).size();
  EXPECT_LE(rolledSize, hsm::kDebugLogSizeLimit);
  // Rolling over only when the next line would not fit leaves the old file within two lines' size
  // of the limit.
  EXPECT_GT(rolledSize, hsm::kDebugLogSizeLimit - (2 << 20));  // full, not rolled early
  {
    QFile first(rolled);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // A log line at the start, rather than "earlier", shows that the old roll-over file was
    // replaced and not appended to.
    EXPECT_TRUE(first.read(64).startsWith("\nHTTP Server <Error>   [")) << "not replaced";
  }
  // The new file goes on with the next line and the lines after it, none lost or doubled.
  const QString text = fileText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("\nHTTP Server <Error>   [")));
  EXPECT_EQ(text.count(QStringLiteral("\nHTTP Server ")), 3);
  EXPECT_TRUE(text.contains(QStringLiteral("] 63xxx")));
  EXPECT_TRUE(text.contains(QStringLiteral("] 65xxx")));
  EXPECT_FALSE(QFile::exists(logPath() + QStringLiteral(".2")));
  QFile::remove(rolled);
}

TEST_F(DebugLog, UnwriteableDataFolderShowsTheMessageAndQuits) {
  QStringList shown;
  // installUserAlertHandlers returns the handlers it replaced, which are put back after the one
  // open call. Its second handler records each message shown.
  const auto previous = framework::installUserAlertHandlers(
      {[] {}, [&shown](const QString& text) { shown << text; }});
  // A folder that cannot be created, even by the superuser.
  hsm::dataFolderName = QStringLiteral("../../../../../../../../../../proc/kdserver-test");
  open(BuildStage::Development);
  framework::installUserAlertHandlers(previous);
  EXPECT_EQ(shown, QStringList{QStringLiteral("Unable to create Data folder. Closing App.")});
  // After the message no stream is left open.
  EXPECT_FALSE(hsm::debugLogStream);
}

// "debug.log", or the Debug folder, a link to a share not mounted yet: no file is made, neither
// there nor at the link's target, no box is shown, and the lines go to the system log.
TEST_F(DebugLog, ALinkThatLeadsNowhereGetsNoFileAndTheLinesGoToTheSystemLog) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString share = outsideFolder.filePath(QStringLiteral("share"));
  const QString debugFolder = appFolder().child(QStringLiteral("Debug")).nativePath();
  const struct {
    const char* name;
    QString link;
    QString target;
  } cases[] = {
      {"debug.log", logPath(), share + QStringLiteral("/debug.log")},
      {"the Debug folder", debugFolder, share + QStringLiteral("/Debug")},
  };
  QStringList shown;
  const auto previous = framework::installUserAlertHandlers(
      {[] {}, [&shown](const QString& text) { shown << text; }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first open makes the folders. The stream and the file are then removed so that the link
    // can take the file's place.
    open(BuildStage::Development);  // makes the folders
    hsm::debugLogStream.reset();
    QFile::remove(logPath());
    if (c.link == debugFolder) {
      // The folder must be gone before a link can be made under its name.
      ASSERT_TRUE(QDir(debugFolder).removeRecursively());
    }
    ASSERT_TRUE(QFile::link(c.target, c.link));
    systemLines.clear();
    hsm::lastLogMessage.clear();  // each row's line is a run's first

    open(BuildStage::Development);
    hsm::writeLog(hsm::kLogError, QStringLiteral("to a share?"));
    EXPECT_FALSE(hsm::debugLogStream);
    ASSERT_EQ(systemLines.size(), 1u);
    EXPECT_TRUE(systemLines.front().second.endsWith(QStringLiteral("] to a share?")));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QFileInfo(c.link).symLinkTarget(), c.target);
    // The share was never created, so neither the link's target nor its parent folder was made.
    EXPECT_FALSE(QFileInfo::exists(share));
    QFile::remove(c.link);
  }
  framework::installUserAlertHandlers(previous);
}

TEST_F(DebugLog, LinksInPlaceOfTheLogOrItsRollOverAreNeverWrittenThrough) {
  QTemporaryDir outsideFolder;
  ASSERT_TRUE(outsideFolder.isValid());
  const QString outside = outsideFolder.filePath(QStringLiteral("outside"));
  const QByteArray outsideText = "outside the data folder";
  auto makeOutside = [&] {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(outsideText);
  };
  // Reads as "(missing)" when the file is gone, which also fails the comparison with outsideText.
  auto outsideBytes = [&] {
    QFile f(outside);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  };
  open(BuildStage::Development);  // makes the folders
  hsm::debugLogStream.reset();
  QFile::remove(logPath());

  // "debug.log" itself a link: the lines go to the system log.
  makeOutside();
  ASSERT_TRUE(QFile::link(outside, logPath()));
  open(BuildStage::Development);
  hsm::writeLog(hsm::kLogError, QStringLiteral("through a link?"));
  EXPECT_FALSE(hsm::debugLogStream);
  EXPECT_EQ(outsideBytes(), outsideText);
  EXPECT_EQ(systemLines.size(), 1u);
  QFile::remove(logPath());

  // "debug.log.1" a link when the log rolls over: the link is replaced by the full log.
  const QString rolled = logPath() + QStringLiteral(".1");
  ASSERT_TRUE(QFile::link(outside, rolled));
  {
    // A full log without writing 64 MiB: a file with a hole up to just below the limit.
    QFile full(logPath());
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    // resize leaves a hole, so the file has the limit's size less 8 without writing it. Any log
    // line is longer than 8 bytes, so the next one rolls over.
    ASSERT_TRUE(full.resize(hsm::kDebugLogSizeLimit - 8));
  }
  open(BuildStage::Development);
  hsm::writeLog(hsm::kLogError, QStringLiteral("rolls over"));
  EXPECT_EQ(outsideBytes(), outsideText);
  EXPECT_FALSE(QFileInfo(rolled).isSymLink());
  // The roll-over moved the full log in place of the link instead of writing through it.
  EXPECT_EQ(QFileInfo(rolled).size(), hsm::kDebugLogSizeLimit - 8);
  EXPECT_TRUE(fileText().contains(QStringLiteral("] rolls over")));
  hsm::debugLogStream.reset();
  QFile::remove(rolled);
}

// Something other than a file at "debug.log" is not opened, and the lines go to the system log: a
// FIFO (Linux opens one for reading and writing even with no reader, and once its pipe is full a
// line would block the only thread) or a folder.
TEST_F(DebugLog, NoFileAtTheLogsNameSendsTheLinesToTheSystemLog) {
  open(BuildStage::Development);  // makes the folders
  hsm::debugLogStream.reset();
  const struct {
    const char* name;
    bool fifo;
  } cases[] = {{"a FIFO", true}, {"a folder", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp resets the repeat state. Its remove cannot take away a folder, which is why each row
    // removes what it made at the end.
    SetUp();
    systemLines.clear();
    if (c.fifo)
      ASSERT_EQ(::mkfifo(QFile::encodeName(logPath()).constData(), 0600), 0);
    else
      ASSERT_TRUE(QDir().mkdir(logPath()));

    open(BuildStage::Development);
    EXPECT_FALSE(hsm::debugLogStream);
    hsm::writeLog(hsm::kLogError, QStringLiteral("to the system log"));
    ASSERT_EQ(systemLines.size(), 1u);
    EXPECT_TRUE(systemLines[0].second.endsWith(QStringLiteral("] to the system log")));

    // Each row must remove its FIFO or folder, or the next row could not make its own at the same
    // path.
    hsm::debugLogStream.reset();
    if (c.fifo)
      QFile::remove(logPath());
    else
      QDir().rmdir(logPath());
  }
}

}  // namespace
