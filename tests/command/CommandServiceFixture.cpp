// The end-to-end setting: one listener for the whole test program, a fresh data folder and
// fresh common state for every test.
#include "command/CommandServiceFixture.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

#include "command/CommandNeighbours.h"
#include "command/MyRequesterCommand.h"
#include "command/MyRequesterIndex.h"
#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "http/HTTPServerModule.h"
#include "http/MyHTTPServerSocket.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace {

// g_port stays 0 until Listen succeeds; SetUp asserts on it so every test stops early when the
// listener never came up.
std::shared_ptr<MyHTTPServerSocket> g_listener;
std::shared_ptr<MyRequesterCommand> g_command;
std::shared_ptr<MyRequesterIndex> g_index;
quint16 g_port = 0;

// Runs f on a connection of the test's own to the file; closes it again. Only a writing
// connection may create the file: a look must not make a database the server then finds.
template <typename F>
void withConnection(const QString& path, bool writing, F f) {
  // A read of a database the server has not created returns with nothing, so query yields an empty
  // vector and no failure.
  if (!writing && !QFile::exists(path)) return;
  sqlite3* db = nullptr;
  const int flags = writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  // SQLite can hand back a handle even when the open fails, so the handle is closed on this path
  // too.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path.toStdString();
    sqlite3_close(db);
    return;
  }
  // The server holds its own connection to the same file; the test's connection waits up to 2 s
  // for its locks instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);
  f(db);
  sqlite3_close(db);
}

}  // namespace

void CommandServiceTest::SetUpTestSuite() {
  // Both line-end settings are CR, which is why reply bodies end in "</Data>\r".
  CommonModule::chrCR = QStringLiteral("\r");
  CommonModule::platformEOL = QStringLiteral("\r");
  g_command = std::make_shared<MyRequesterCommand>();
  g_index = std::make_shared<MyRequesterIndex>();
  g_listener = std::make_shared<MyHTTPServerSocket>();
  g_listener->AddURL(QStringLiteral("/index.html"), g_index);
  g_listener->AddURL(QStringLiteral("/kds.cmd"), g_command);
  // Port 0 lets the system pick a free port; listeningPort then reads the port actually bound.
  g_listener->Port = 0;  // the system chooses
  g_listener->setListenAddress(QHostAddress::LocalHost);
  g_listener->Listen();
  g_port = g_listener->listeningPort();
}

void CommandServiceTest::TearDownTestSuite() {
  g_listener.reset();
  g_command.reset();
  g_index.reset();
}

quint16 CommandServiceTest::port() { return g_port; }

const QByteArray& CommandServiceTest::commandKey() {
  return framework::ServerConfig::current().commandKey;
}

void CommandServiceTest::SetUp() {
  // QTemporaryDir deletes its folder when it is destroyed or replaced, so each test's database and
  // logs go with it.
  dataDir_ = std::make_unique<QTemporaryDir>();
  ASSERT_NE(g_port, 0) << "the listener is not listening";
  ASSERT_TRUE(dataDir_->isValid());
  dataFolder_ = dataDir_->path();
  QDir(dataFolder_).mkpath(QStringLiteral("Logs"));
  // The database is placed in the preferences folder (see databasePath), and logs go to its "Logs"
  // subfolder.
  CommonModule::neighbours::prefFolder = [this] { return framework::FolderItem(dataFolder_); };
  CommonModule::logsFolder = framework::FolderItem(dataFolder_ + QStringLiteral("/Logs"));
  // Dropping the open database and log stream makes the server reopen both in this test's folder
  // on its first request.
  CommonModule::KDServerSQLiteDatabase.reset();
  CommonModule::serverLogStream.reset();
  // Only appended monitor lines are kept; writes with append false are dropped.
  CommonModule::neighbours::writeMessage = [this](bool append, const QString& text) {
    if (append) monitor_ << text;
  };
  // These hooks read the fixture's fields at call time, so a test can flip filterOn_ between
  // requests.
  commandservice::neighbours::isIPRangeFilterOn = [this] { return filterOn_; };
  commandservice::neighbours::serverLocalAddress = [this] { return serverAddress_; };
  CommonModule::lockIPRange = QStringLiteral("192.168.1.*");
  CommonModule::syncPeriod = QStringLiteral("24");
  CommonModule::newsText = QStringLiteral("Rotate your vault key.\rAsk IT for help.");
  CommonModule::organisationName = QStringLiteral("Example Org");
}

// Hooks that capture this are cleared here, so a call after the test cannot reach a destroyed
// fixture.
void CommandServiceTest::TearDown() {
  CommonModule::KDServerSQLiteDatabase.reset();
  CommonModule::serverLogStream.reset();
  CommonModule::neighbours::writeMessage = nullptr;
  CommonModule::clockSource = nullptr;
  commandservice::neighbours::isIPRangeFilterOn = nullptr;
  commandservice::neighbours::serverLocalAddress = nullptr;
}

// The fields are sealed with the command key and sent to the suite's listener on localhost.
kdclient::CommandReply CommandServiceTest::send(const kdclient::Fields& fields) const {
  return kdclient::sendCommand(g_port, fields, commandKey());
}

// Each extra field overwrites every field of the same name in place, keeping its position; a name
// not in the list is appended. For example, KDUserName replaces "Jane Doe" where it already
// stands.
kdclient::CommandReply CommandServiceTest::registerUser(const QString& login,
                                                        const kdclient::Fields& extra) {
  kdclient::Fields fields = {
      {QStringLiteral("KDCommand"), QStringLiteral("KDUserLogin")},
      {QStringLiteral("KDIPAddress"), QStringLiteral("192.168.1.20")},
      {QStringLiteral("KDUserLogin"), login},
      {QStringLiteral("KDComputerName"), QStringLiteral("jane-laptop")},
      {QStringLiteral("KDComputerSignature"), QStringLiteral("sig-0001")},
      {QStringLiteral("KDInstallationID"), QStringLiteral("inst-A")},
      {QStringLiteral("KDUserName"), QStringLiteral("Jane Doe")},
      {QStringLiteral("KDDepartment"), QStringLiteral("Sales")},
      {QStringLiteral("KDEmailAddress"), QStringLiteral("jane@example.org")},
  };
  for (const auto& [key, value] : extra) {
    bool replaced = false;
    for (auto& field : fields)
      if (field.first == key) {
        field.second = value;
        replaced = true;
      }
    if (!replaced) fields.emplace_back(key, value);
  }
  return send(fields);
}

QString CommandServiceTest::databasePath() const {
  return dataFolder_ + QStringLiteral("/KDServer.db");
}

// Parameters bind in order to placeholders 1..n. Every column is read as UTF-8 text, and a NULL
// column reads as an empty string. If the database file does not exist, the result is an empty
// vector.
std::vector<SqlRow> CommandServiceTest::query(const QString& sql, const QStringList& params) const {
  std::vector<SqlRow> rows;
  withConnection(databasePath(), false, [&](sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
      return;
    }
    for (int i = 0; i < params.size(); ++i) {
      const QByteArray value = params[i].toUtf8();
      sqlite3_bind_text(stmt, i + 1, value.constData(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      SqlRow row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                 sqlite3_column_bytes(stmt, c));
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
  });
  return rows;
}

// This opens a writing connection, so the first exec creates the database file when it is missing.
void CommandServiceTest::exec(const QString& sql) const {
  withConnection(databasePath(), true, [&](sqlite3* db) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
      ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "");
    sqlite3_free(error);
  });
}

// With false, KD_UserPrefs is left out, so a test can see how the server copes with a database
// lacking that table.
void CommandServiceTest::createSchema(bool withPrefsTable) const {
  exec(QStringLiteral(
      "CREATE TABLE KD_User (UserID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "UserDetailID TEXT NOT NULL,Name TEXT NOT NULL,Department TEXT NOT NULL,"
      "EmailAddress TEXT NOT NULL,UserLogin TEXT NOT NULL,LastIPAddress TEXT NOT NULL,"
      "LastCompName TEXT NOT NULL,LastCompSign TEXT NOT NULL,LastInstallationID TEXT NOT NULL,"
      "LastAccess DATE NOT NULL,FirstAccess DATE NOT NULL)"));
  if (withPrefsTable)
    exec(
        QStringLiteral("CREATE TABLE KD_UserPrefs (UserID INTEGER PRIMARY KEY NOT NULL,"
                       "UserPrefs TEXT NOT NULL,WriteDate DATE NOT NULL)"));
}

// Every file in Logs is read, in name order, and split on any run of CR or LF. The "-----"
// separator lines and "<zuv>" lines are dropped. With no log file the result is empty.
QStringList CommandServiceTest::serverLogLines() const {
  QStringList lines;
  const QDir logs(dataFolder_ + QStringLiteral("/Logs"));
  for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
    QFile file(logs.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line :
         text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
      if (line != QLatin1String("-----") && !line.startsWith(QLatin1String("<zuv>"))) lines << line;
  }
  return lines;
}

// The line must match exactly: a three-letter code in angle brackets, a 12-hour time such as
// "9:00am", then the exact text; a matching shape with other text returns false.
bool CommandServiceTest::isLogLine(const QString& line, const QString& code, const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^<([a-z]{3})> ([0-9]{1,2}:[0-9]{2}(?:am|pm)) (.*)$"),
      QRegularExpression::DotMatchesEverythingOption);
  const auto match = form.match(line);
  return match.hasMatch() && match.captured(1) == code && match.captured(3) == text;
}

// Unknown commands get this 404 page as their body even though the status line says 200.
QByteArray CommandServiceTest::defaultPage() { return HTTPServerModule::errorPage(404).toUtf8(); }

// The preferences folder is pointed at a path that does not exist, so the server's next attempt to
// open the database fails.
void CommandServiceTest::makeDatabaseUnopenable() {
  const QString missing = dataFolder_ + QStringLiteral("/no/such/folder");
  CommonModule::neighbours::prefFolder = [missing] { return framework::FolderItem(missing); };
}

// For example, a local time of 00:00:10 on 1904-01-01 counts as 10.
qint64 CommandServiceTest::clientSeconds(const QDateTime& moment) {
  // The local wall clock read as if it were UTC, so no zone rules enter the count.
  const QDateTime local = moment.toLocalTime();
  return QDateTime(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC)
      .secsTo(QDateTime(local.date(), local.time(), Qt::UTC));
}
