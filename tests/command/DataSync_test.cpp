// Download and upload end to end: first sync, replacement, exact round trips up to the
// request size limit, unknown logins, and what a database failure answers.
#include <sqlite3.h>

#include <QFile>
#include <QRandomGenerator>

#include "command/CommandServiceFixture.h"
#include "common/Ciphers.h"
#include "common/CommonModule.h"

using kdclient::Fields;

namespace {

// The listener drops a connection once this many bytes of one request are buffered.
constexpr qsizetype kRequestLimit = 1000000;

Fields readRequest(const QString& login) {
  return {{QStringLiteral("KDCommand"), QStringLiteral("KDReadData")},
          {QStringLiteral("KDIPAddress"), QStringLiteral("192.168.1.20")},
          {QStringLiteral("KDUserLogin"), login}};
}

Fields writeRequest(const QString& login, const QString& data) {
  return {{QStringLiteral("KDCommand"), QStringLiteral("KDWriteData")},
          {QStringLiteral("KDIPAddress"), QStringLiteral("192.168.1.20")},
          {QStringLiteral("KDUserLogin"), login},
          {QStringLiteral("KDData"), data}};
}

// Printable ASCII without "<", drawn at random: close to what zlib cannot shrink.
QString randomText(qsizetype length) {
  QRandomGenerator random(20140105);
  QString text(length, Qt::Uninitialized);
  for (qsizetype i = 0; i < length; ++i) {
    char16_t c = static_cast<char16_t>(0x21 + random.bounded(94));
    text[i] = QChar(c == u'<' ? u'~' : c);
  }
  return text;
}

qsizetype requestSize(const QString& login, const QString& data, const QByteArray& key) {
  return kdclient::commandRequest(
             kdclient::sealEnvelope(kdclient::taggedText(writeRequest(login, data)), key))
      .size();
}

}  // namespace

class DataSyncTest : public CommandServiceTest {
 protected:
  std::vector<SqlRow> prefs() const {
    return query(QStringLiteral("SELECT UserID, UserPrefs, WriteDate FROM KD_UserPrefs"));
  }
  QString lastAccess(const QString& login) const {
    const auto rows =
        query(QStringLiteral("SELECT LastAccess FROM KD_User WHERE UserLogin = ?1"), {login});
    return rows.size() == 1 ? rows[0][0] : QString();
  }
  void ageLastAccess() const {
    exec(QStringLiteral("UPDATE KD_User SET LastAccess = '2000-01-01 00:00:00'"));
  }
  static std::vector<QString> names(std::initializer_list<const char*> list) {
    std::vector<QString> out;
    for (const char* n : list) out.push_back(QString::fromLatin1(n));
    return out;
  }
  // Another process's transaction on the file (begun with sql), held until release(). A read
  // transaction under the rollback journal blocks every commit while the writes before the
  // commit still pass.
  class HeldTransaction {
   public:
    HeldTransaction(const QString& path, const char* sql, int openFlags = SQLITE_OPEN_READONLY) {
      ok_ = sqlite3_open_v2(path.toUtf8().constData(), &db_, openFlags, nullptr) == SQLITE_OK &&
            sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldTransaction() { release(); }
    bool holds() const { return ok_; }
    void release() {
      if (!db_) return;
      sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
      db_ = nullptr;
    }

   private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
  };
  static constexpr const char* kReadUsers = "BEGIN; SELECT count(*) FROM KD_User;";
};

TEST_F(DataSyncTest, FirstDownloadThenUploadsThenDownload) {
  registerUser(QStringLiteral("jdoe"));
  ageLastAccess();

  auto read = send(readRequest(QStringLiteral("jdoe")));
  EXPECT_EQ(read.http.status, 200);
  EXPECT_EQ(read.fieldNames(), names({"KDSData", "KDSWriteDate", "KDSNextSyncPeriod", "KDSStatus",
                                      "KDSCmdReply", "KDSTime"}));
  EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
  EXPECT_TRUE(read.hasField(QStringLiteral("KDSData")));
  EXPECT_EQ(read.field(QStringLiteral("KDSData")), QString());
  EXPECT_EQ(read.field(QStringLiteral("KDSWriteDate")), read.field(QStringLiteral("KDSTime")));
  EXPECT_EQ(read.field(QStringLiteral("KDSNextSyncPeriod")), QStringLiteral("24"));
  EXPECT_TRUE(prefs().empty());
  EXPECT_NE(lastAccess(QStringLiteral("jdoe")), QStringLiteral("2000-01-01 00:00:00"));

  struct Upload {
    const char* data;
    const char* code;
    const char* text;
  } uploads[] = {
      {"first", "ufd", "User 'jdoe' uploaded first data to KD Server"},
      {"second", "uud", "User 'jdoe' uploaded data to KD Server"},
  };
  QString writeTime;
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.data);
    ageLastAccess();
    const auto write = send(writeRequest(QStringLiteral("jdoe"), QString::fromLatin1(u.data)));
    EXPECT_EQ(write.http.status, 200);
    EXPECT_EQ(write.fieldNames(),
              names({"KDSNextSyncPeriod", "KDSStatus", "KDSCmdReply", "KDSTime"}));
    EXPECT_EQ(write.field(QStringLiteral("KDSStatus")), QStringLiteral("WriteSuccess"));
    const auto rows = prefs();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], QString::fromLatin1(u.data));
    EXPECT_NE(lastAccess(QStringLiteral("jdoe")), QStringLiteral("2000-01-01 00:00:00"));
    EXPECT_TRUE(isLogLine(serverLogLines().last(), QString::fromLatin1(u.code),
                          QString::fromLatin1(u.text)));
    writeTime = write.field(QStringLiteral("KDSTime"));
  }

  read = send(readRequest(QStringLiteral("jdoe")));
  EXPECT_EQ(read.field(QStringLiteral("KDSData")), QStringLiteral("second"));
  EXPECT_EQ(read.field(QStringLiteral("KDSWriteDate")), writeTime);
  EXPECT_TRUE(isLogLine(serverLogLines().last(), QStringLiteral("udd"),
                        QStringLiteral("User 'jdoe' downloaded data from KD Server")));

  const QStringList codes = [&] {
    QStringList out;
    for (const QString& line : serverLogLines()) out << line.mid(1, 3);
    return out;
  }();
  EXPECT_EQ(codes, (QStringList{"nra", "udf", "ufd", "uud", "udd"}));
}

TEST_F(DataSyncTest, UploadedTextComesBackByteForByte) {
  const QString login = QStringLiteral("o'brien");
  registerUser(login);
  // The largest incompressible text whose upload request stays within the limit.
  const QString random = randomText(kRequestLimit);
  qsizetype low = 0, high = random.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (requestSize(login, random.left(mid), commandKey()) <= kRequestLimit)
      low = mid;
    else
      high = mid - 1;
  }
  const QString largest = random.left(low);
  ASSERT_GT(requestSize(login, largest, commandKey()), kRequestLimit - 64);

  struct Case {
    const char* what;
    QString data;
  } cases[] = {
      {"empty", QString()},
      {"markup and line ends", QStringLiteral("<vault a=\"1\">&amp; 100% + /x=y\r\n\t</vault>")},
      {"non-ASCII", QStringLiteral("Grüße, Ærøskøbing, 東京, 🔑")},
      {"largest", largest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send(writeRequest(login, c.data)).field(QStringLiteral("KDSStatus")),
              QStringLiteral("WriteSuccess"));
    ASSERT_EQ(prefs().size(), 1u);
    EXPECT_EQ(prefs()[0][1].toUtf8(), c.data.toUtf8());
    const auto read = send(readRequest(login));
    EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
    EXPECT_EQ(read.field(QStringLiteral("KDSData")).toUtf8(), c.data.toUtf8());
  }

  // Just over the limit: refused as soon as its header block shows it (it is read in turns, so
  // the header block is framed before the rest is in), and nothing is stored or logged.
  qsizetype over = low + 1;
  while (requestSize(login, random.left(over), commandKey()) <= kRequestLimit) ++over;
  const QStringList logBefore = serverLogLines();
  const auto dropped = kdclient::exchange(
      port(), kdclient::commandRequest(kdclient::sealEnvelope(
                  kdclient::taggedText(writeRequest(login, random.left(over))), commandKey())));
  EXPECT_EQ(dropped.status, 400);
  EXPECT_EQ(prefs()[0][1].toUtf8(), largest.toUtf8());
  EXPECT_EQ(serverLogLines(), logBefore);
}

// A text that begins with U+FEFF comes back with it: the stored bytes are sent as they are,
// not read as a text, which would drop a byte order mark at its start.
TEST_F(DataSyncTest, DownloadKeepsALeadingByteOrderMark) {
  const QString login = QStringLiteral("jdoe");
  registerUser(login);
  const QString data = QStringLiteral("\uFEFF<vault/>");
  ASSERT_EQ(send(writeRequest(login, data)).field(QStringLiteral("KDSStatus")),
            QStringLiteral("WriteSuccess"));
  const auto read = send(readRequest(login));
  EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
  EXPECT_EQ(read.field(QStringLiteral("KDSData")).toUtf8(), data.toUtf8());
}

// An upload's envelope may expand to the request bound and no more: one byte over, it is read
// as an envelope that does not decompress (every field empty, nothing stored or logged). A
// record stored larger than the bound (before there was one) still downloads whole.
TEST_F(DataSyncTest, UploadsExpandToTheRequestBoundAtMostAndStoredDataIsNeverCut) {
  const QString login = QStringLiteral("jdoe");
  registerUser(login);
  const qsizetype overhead = kdclient::taggedText(writeRequest(login, QString())).toUtf8().size();
  const QString atBound(CommonModule::kLargestRequestText - overhead, QLatin1Char('B'));
  EXPECT_EQ(send(writeRequest(login, atBound)).field(QStringLiteral("KDSStatus")),
            QStringLiteral("WriteSuccess"));
  ASSERT_EQ(prefs().size(), 1u);
  EXPECT_TRUE(prefs()[0][1] == atBound);

  monitor_.clear();
  const QStringList logBefore = serverLogLines();
  const auto refused = send(writeRequest(login, atBound + QLatin1Char('C')));
  EXPECT_EQ(refused.http.status, 200);
  EXPECT_FALSE(refused.text.has_value());
  EXPECT_EQ(refused.http.body, defaultPage());
  EXPECT_EQ(monitorLines(), QStringList{QStringLiteral("Error: Unknown command: ")});
  EXPECT_EQ(serverLogLines(), logBefore);
  ASSERT_EQ(prefs().size(), 1u);
  EXPECT_TRUE(prefs()[0][1] == atBound);

  const qsizetype larger = 3 * CommonModule::kLargestRequestText;
  exec(QStringLiteral("UPDATE KD_UserPrefs SET UserPrefs = replace(hex(zeroblob(%1)), '0', 'D')")
           .arg(larger / 2));
  const auto read = send(readRequest(login));
  EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
  EXPECT_TRUE(read.field(QStringLiteral("KDSData")) == QString(larger, QLatin1Char('D')));
  EXPECT_EQ(read.field(QStringLiteral("KDSData")).size(), larger);
}

TEST_F(DataSyncTest, UnknownOrDifferentlyCasedLoginChangesNothing) {
  registerUser(QStringLiteral("jdoe"));
  ageLastAccess();
  const QStringList logBefore = serverLogLines();
  for (const char* login : {"JDOE", "nobody", ""}) {
    for (const Fields& request : {readRequest(QString::fromLatin1(login)),
                                  writeRequest(QString::fromLatin1(login), QStringLiteral("x"))}) {
      SCOPED_TRACE(std::string(login) + " " + request[0].second.toStdString());
      const auto reply = send(request);
      EXPECT_EQ(reply.http.status, 200);
      EXPECT_EQ(reply.fieldNames(), names({"KDSStatus", "KDSCmdReply", "KDSTime"}));
      EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 1"));
    }
  }
  EXPECT_EQ(lastAccess(QStringLiteral("jdoe")), QStringLiteral("2000-01-01 00:00:00"));
  EXPECT_TRUE(prefs().empty());
  EXPECT_EQ(serverLogLines(), logBefore);
}

TEST_F(DataSyncTest, DatabaseFailuresAnswerWithTheirStatus) {
  const Fields login = {{QStringLiteral("KDCommand"), QStringLiteral("KDUserLogin")},
                        {QStringLiteral("KDIPAddress"), QStringLiteral("192.168.1.20")},
                        {QStringLiteral("KDUserLogin"), QStringLiteral("jdoe")},
                        {QStringLiteral("KDComputerName"), QStringLiteral("pc")},
                        {QStringLiteral("KDComputerSignature"), QStringLiteral("sig")}};
  // Registration adds its frame fields first; the data commands add theirs last.
  const std::vector<std::pair<Fields, std::vector<QString>>> commands = {
      {login, names({"KDSCmdReply", "KDSTime", "KDSStatus"})},
      {readRequest(QStringLiteral("jdoe")), names({"KDSStatus", "KDSCmdReply", "KDSTime"})},
      {writeRequest(QStringLiteral("jdoe"), QStringLiteral("x")),
       names({"KDSStatus", "KDSCmdReply", "KDSTime"})}};
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* status;
    int unusableLines;  // "<dbu>" lines in the server log after the three commands
  } cases[] = {
      // The administrator hears of it once, not once per command.
      {"database cannot be opened", [this] { makeDatabaseUnopenable(); }, "Error 3", 1},
      {"database without tables", [this] { exec(QStringLiteral("CREATE TABLE Other (x)")); },
       "Error 2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.prepare();
    for (const auto& [command, fieldNames] : commands) {
      SCOPED_TRACE(command[0].second.toStdString());
      const auto reply = send(command);
      EXPECT_EQ(reply.http.status, 200);
      EXPECT_EQ(reply.fieldNames(), fieldNames);
      EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QString::fromLatin1(c.status));
      EXPECT_EQ(reply.field(QStringLiteral("KDSCmdReply")), command[0].second);
    }
    const auto lines = serverLogLines();
    EXPECT_EQ(lines.size(), c.unusableLines);
    for (const auto& line : lines) {
      EXPECT_TRUE(line.startsWith(QStringLiteral("<dbu> ")));
      EXPECT_TRUE(line.contains(QStringLiteral("KDServer.db")));
    }
  }
}

TEST_F(DataSyncTest, FailedDataRowLookupKeepsTheLastAccessChange) {
  createSchema(/*withPrefsTable=*/false);
  registerUser(QStringLiteral("jdoe"));
  for (const Fields& request : {readRequest(QStringLiteral("jdoe")),
                                writeRequest(QStringLiteral("jdoe"), QStringLiteral("x"))}) {
    SCOPED_TRACE(request[0].second.toStdString());
    ageLastAccess();
    const auto reply = send(request);
    EXPECT_EQ(reply.fieldNames(), names({"KDSStatus", "KDSCmdReply", "KDSTime"}));
    EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 2"));
    EXPECT_NE(lastAccess(QStringLiteral("jdoe")), QStringLiteral("2000-01-01 00:00:00"));
  }
}

// Another process holds the database while a command writes. A reader (a tool browsing the
// file) no longer stands in the way of a commit; a writer makes the change fail, and then the
// client hears "Error 2", the log says the change was not saved, and nothing of it is kept.
TEST_F(DataSyncTest, ChangesThatCannotBeSavedAreNeverReportedAsSaved) {
  registerUser(QStringLiteral("jdoe"));
  ASSERT_EQ(send(writeRequest(QStringLiteral("jdoe"), QStringLiteral("old")))
                .field(QStringLiteral("KDSStatus")),
            QStringLiteral("WriteSuccess"));
  const Fields changedRegistration = {
      {QStringLiteral("KDCommand"), QStringLiteral("KDUserLogin")},
      {QStringLiteral("KDIPAddress"), QStringLiteral("192.168.1.99")},
      {QStringLiteral("KDUserLogin"), QStringLiteral("jdoe")},
      {QStringLiteral("KDComputerName"), QStringLiteral("new-pc")},
      {QStringLiteral("KDComputerSignature"), QStringLiteral("sig-0001")}};
  Fields newRegistration = changedRegistration;
  newRegistration[2].second = QStringLiteral("ann");

  const char* const kReader = "BEGIN; SELECT count(*) FROM KD_UserPrefs;";
  const char* const kWriter = "BEGIN IMMEDIATE;";
  struct Case {
    const char* what;
    const char* hold;
    Fields request;
    const char* status;
    const char* logCode;  // the one line the command writes
    const char* logText;
    const char* storedData;
    int annRows;
  } cases[] = {
      {"upload beside a reader", kReader,
       writeRequest(QStringLiteral("jdoe"), QStringLiteral("new")), "WriteSuccess", "uud",
       "User 'jdoe' uploaded data to KD Server", "new", 0},
      {"upload beside a writer", kWriter,
       writeRequest(QStringLiteral("jdoe"), QStringLiteral("lost")), "Error 2", "dbf",
       "User 'jdoe' KDWriteData not saved: database is locked", "new", 0},
      {"download beside a writer", kWriter, readRequest(QStringLiteral("jdoe")), "Error 2", "dbf",
       "User 'jdoe' KDReadData not saved: database is locked", "new", 0},
      {"changed registration beside a writer", kWriter, changedRegistration, "Error 2", "dbf",
       "User 'jdoe' KDUserLogin not saved: database is locked", "new", 0},
      {"new registration beside a writer", kWriter, newRegistration, "Error 2", "dbf",
       "User 'ann' KDUserLogin not saved: database is locked", "new", 0},
      {"new registration beside a reader", kReader, newRegistration, "NewRego", "nra", nullptr,
       "new", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ageLastAccess();
    const auto userBefore = query(QStringLiteral("SELECT * FROM KD_User WHERE UserLogin = 'jdoe'"));
    const QStringList logBefore = serverLogLines();

    HeldTransaction other(databasePath(), c.hold, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other.holds());
    const auto reply = send(c.request);
    other.release();

    EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QString::fromLatin1(c.status));
    const QStringList log = serverLogLines();
    ASSERT_EQ(log.size(), logBefore.size() + 1);
    EXPECT_TRUE(
        log.last().startsWith(QStringLiteral("<") + QLatin1String(c.logCode) + QStringLiteral(">")))
        << log.last().toStdString();
    if (c.logText) {
      EXPECT_TRUE(
          isLogLine(log.last(), QString::fromLatin1(c.logCode), QString::fromLatin1(c.logText)))
          << log.last().toStdString();
    }
    if (QLatin1String(c.status) == QLatin1String("Error 2")) {
      // Nothing of the failed command was kept, not even its LastAccess change.
      EXPECT_EQ(query(QStringLiteral("SELECT * FROM KD_User WHERE UserLogin = 'jdoe'")),
                userBefore);
    }
    const auto ann = query(QStringLiteral("SELECT count(*) FROM KD_User WHERE UserLogin = 'ann'"));
    ASSERT_EQ(ann.size(), 1u);
    EXPECT_EQ(ann[0][0], QString::number(c.annRows));
    // The next read returns what was really saved.
    const auto read = send(readRequest(QStringLiteral("jdoe")));
    EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
    EXPECT_EQ(read.field(QStringLiteral("KDSData")), QString::fromLatin1(c.storedData));
  }
}

// A file that a reader held while the server opened it could not switch to the write-ahead log,
// so it keeps the rollback journal, where a reader blocks the commit itself (the writes before
// it still pass). The failed commit is rolled back and reported, and leaves nothing pending.
TEST_F(DataSyncTest, ACommitThatFailsIsRolledBackAndReported) {
  createSchema();
  HeldTransaction reader(databasePath(), kReadUsers);
  ASSERT_TRUE(reader.holds());
  const auto refused = registerUser(QStringLiteral("jdoe"));
  reader.release();

  EXPECT_EQ(refused.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 2"));
  EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM KD_User")),
            std::vector<SqlRow>{SqlRow{QStringLiteral("0")}});
  const QStringList log = serverLogLines();
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(isLogLine(log[0], QStringLiteral("dbf"),
                        QStringLiteral("User 'jdoe' KDUserLogin not saved: database is locked")))
      << log[0].toStdString();

  // The same registration once the reader is gone: saved, and only once.
  EXPECT_EQ(registerUser(QStringLiteral("jdoe")).field(QStringLiteral("KDSStatus")),
            QStringLiteral("NewRego"));
  EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM KD_User")),
            std::vector<SqlRow>{SqlRow{QStringLiteral("1")}});
}

// The server restarts while another process reads the file: its connection keeps the rollback
// journal, where that reader blocks every commit while the writes before it still pass. An
// upload and a download whose commit fails are answered "Error 2", and nothing of either stays
// pending: the next command of another user, which commits, must not carry them in with it.
TEST_F(DataSyncTest, UploadsAndDownloadsWhoseCommitFailsKeepNothing) {
  const QString jdoe = QStringLiteral("jdoe");
  const QString ann = QStringLiteral("ann");
  registerUser(jdoe);
  registerUser(ann);
  ASSERT_EQ(send(writeRequest(jdoe, QStringLiteral("old"))).field(QStringLiteral("KDSStatus")),
            QStringLiteral("WriteSuccess"));
  const auto prefsBefore = prefs();
  ASSERT_EQ(prefsBefore.size(), 1u);

  // The restart: the server's connection goes, the file goes back to the rollback journal.
  CommonModule::KDServerSQLiteDatabase.reset();
  exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
  ageLastAccess();
  HeldTransaction reader(databasePath(), kReadUsers);
  ASSERT_TRUE(reader.holds());
  const auto upload = send(writeRequest(jdoe, QStringLiteral("lost")));
  const auto download = send(readRequest(jdoe));
  reader.release();
  EXPECT_EQ(upload.fieldNames(), names({"KDSStatus", "KDSCmdReply", "KDSTime"}));
  EXPECT_EQ(upload.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 2"));
  EXPECT_EQ(download.fieldNames(), names({"KDSStatus", "KDSCmdReply", "KDSTime"}));
  EXPECT_EQ(download.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 2"));
  const QStringList log = serverLogLines();
  ASSERT_GE(log.size(), 2);
  EXPECT_TRUE(isLogLine(log[log.size() - 2], QStringLiteral("dbf"),
                        QStringLiteral("User 'jdoe' KDWriteData not saved: database is locked")))
      << log[log.size() - 2].toStdString();
  EXPECT_TRUE(isLogLine(log.last(), QStringLiteral("dbf"),
                        QStringLiteral("User 'jdoe' KDReadData not saved: database is locked")))
      << log.last().toStdString();

  // Another user's upload commits once the reader is gone: only its own change is saved.
  EXPECT_EQ(send(writeRequest(ann, QStringLiteral("ann's"))).field(QStringLiteral("KDSStatus")),
            QStringLiteral("WriteSuccess"));
  EXPECT_EQ(query(QStringLiteral("PRAGMA journal_mode")),
            std::vector<SqlRow>{SqlRow{QStringLiteral("delete")}})
      << "the server switched the file to the write-ahead log: no commit was blocked";
  const auto rows = prefs();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], prefsBefore[0]);
  EXPECT_EQ(rows[1][1], QStringLiteral("ann's"));
  EXPECT_EQ(lastAccess(jdoe), QStringLiteral("2000-01-01 00:00:00"));
  EXPECT_NE(lastAccess(ann), QStringLiteral("2000-01-01 00:00:00"));
  const auto read = send(readRequest(jdoe));
  EXPECT_EQ(read.field(QStringLiteral("KDSStatus")), QStringLiteral("ReadSuccess"));
  EXPECT_EQ(read.field(QStringLiteral("KDSData")), QStringLiteral("old"));
}
