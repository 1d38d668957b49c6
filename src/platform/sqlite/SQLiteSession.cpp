#include "platform/sqlite/SQLiteSession.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <memory>

namespace sqlitekit::detail {

QString quotedIdentifier(const QString& identifier) {
  QString out = identifier;
  out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

// Statements kept per connection; past this many (a caller building SQL texts of its own) the
// kept ones are dropped and kept afresh.
constexpr size_t kMaxKeptStatements = 64;

// The page size of a database file this connection creates.
constexpr int kNewFilePageSize = 32768;

const QString kNotConnected = QStringLiteral("database is not connected");
const QString kOneStatement = QStringLiteral("only one statement can be run at a time");

QString fromUtf8OrEmpty(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

}  // namespace

void Session::clearError() {
  errorCode_ = 0;
  errorMessage_.clear();
}

void Session::setError(int code, const QString& message) {
  errorCode_ = code == 0 ? SQLITE_ERROR : code;
  errorMessage_ = message;
}

bool Session::failWithConnectionError(int rc) {
  setError(rc, connection_ ? QString::fromUtf8(sqlite3_errmsg(connection_.get()))
                           : QString::fromUtf8(sqlite3_errstr(rc)));
  return false;
}

bool Session::open(const QString& path, int flags) {
  clearError();
  statements_.clear();
  // A database file that is itself a symbolic link is refused: SQLite would follow it and
  // create or write the link's target (a dangling link makes a new file wherever it points).
  // Only the last component is looked at: SQLITE_OPEN_NOFOLLOW would also refuse a folder
  // above it that is a link, such as a home folder kept on another disk.
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
    connection_.reset();
    setError(SQLITE_CANTOPEN, QStringLiteral("the database file is a symbolic link: ") + path);
    return false;
  }
  QString message;
  const int rc = connection_.open(path, flags, &message);
  if (rc != SQLITE_OK) {
    setError(rc, message);
    return false;
  }
  // sqlite3_open_v2 reads nothing; a first read tells a database from any other file.
  if (!query(QStringLiteral("SELECT count(*) FROM sqlite_master"), {})) {
    const int code = errorCode_;
    const QString reason = errorMessage_;
    connection_.reset();
    setError(code, reason);
    return false;
  }
  return true;
}

bool Session::enableWriteAheadLog() {
  // Run by sqlite3_exec, not execute(): a journal mode cannot change inside the transaction
  // that execute() opens for a statement that writes.
  QString mode;
  auto firstValue = [](void* out, int columns, char** values, char**) {
    if (columns > 0 && values[0]) *static_cast<QString*>(out) = QString::fromUtf8(values[0]);
    return 0;
  };
  // Large pages for a new file, before its first page is written (an existing file keeps its
  // own): a user's data runs to hundreds of kilobytes, and every page of it costs a log frame
  // and several system calls at each commit and checkpoint. The log, still copied back every
  // 1000 pages, then grows to about 32 MB before it is reused.
  runSimple(("PRAGMA page_size=" + QByteArray::number(kNewFilePageSize)).constData());
  const int rc =
      sqlite3_exec(connection_.get(), "PRAGMA journal_mode=WAL", firstValue, &mode, nullptr);
  const bool synced = runSimple("PRAGMA synchronous=FULL") &&
                      // Deleted content is still zeroed on every page a change writes anyway;
                      // only the pages a replaced value frees are left for the next value.
                      runSimple("PRAGMA secure_delete=FAST");
  return rc == SQLITE_OK && synced && mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

void Session::close() {
  // Kept statements are finalised first, so the connection really closes.
  statements_.clear();
  connection_.reset();
}

bool Session::runSimple(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(connection_.get(), sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    setError(rc, message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_free(message);
    return false;
  }
  return true;
}

StatementHandle Session::compile(const QString& sql) {
  const QByteArray utf8 = sql.toUtf8();
  const char* tail = nullptr;
  sqlite3_stmt* raw = nullptr;
  int rc =
      sqlite3_prepare_v3(connection_.get(), utf8.constData(), static_cast<int>(utf8.size() + 1),
                         SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  StatementHandle stmt(raw);
  if (rc != SQLITE_OK) {
    failWithConnectionError(rc);
    return {};
  }
  if (!stmt) {  // only blanks or comments
    setError(SQLITE_MISUSE, QStringLiteral("no statement to run"));
    return {};
  }
  // Whatever follows the statement may be only blanks and comments: a second statement would
  // otherwise run unseen (or not at all).
  const char* end = utf8.constData() + utf8.size();
  while (tail && tail < end) {
    sqlite3_stmt* extra = nullptr;
    const char* next = nullptr;
    rc = sqlite3_prepare_v2(connection_.get(), tail, static_cast<int>(end - tail), &extra, &next);
    StatementHandle extraHandle(extra);
    if (rc != SQLITE_OK || extraHandle) {
      setError(SQLITE_MISUSE, kOneStatement);
      return {};
    }
    if (next == tail) break;
    tail = next;
  }
  return stmt;
}

Session::KeptStatement* Session::prepare(const QString& sql, const QList<SQLValue>& params) {
  if (!connection_) {
    setError(SQLITE_MISUSE, kNotConnected);
    return nullptr;
  }
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    StatementHandle compiled = compile(sql);
    if (!compiled) return nullptr;
    if (statements_.size() >= kMaxKeptStatements) statements_.clear();
    found = statements_.emplace(sql, KeptStatement{std::move(compiled), nullptr, 0}).first;
  }
  KeptStatement* kept = &found->second;
  StatementHandle& stmt = kept->stmt;
  const int expected = sqlite3_bind_parameter_count(stmt.get());
  if (expected != params.size()) {
    setError(
        SQLITE_RANGE,
        QStringLiteral("statement takes %1 parameters, %2 given").arg(expected).arg(params.size()));
    return nullptr;
  }
  for (int i = 0; i < params.size(); ++i) {
    const int rc = stmt.bind(i + 1, params.at(i));
    if (rc != SQLITE_OK) {
      failWithConnectionError(rc);
      release(kept);
      return nullptr;
    }
  }
  return kept;
}

void Session::release(KeptStatement* kept) {
  sqlite3_reset(kept->stmt.get());
  sqlite3_clear_bindings(kept->stmt.get());
}

std::shared_ptr<const ResultColumns> Session::columnsOf(KeptStatement& kept) {
  sqlite3_stmt* stmt = kept.stmt.get();
  const int compiledTimes = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (kept.columns && kept.compiledTimes == compiledTimes) return kept.columns;
  auto columns = std::make_shared<ResultColumns>();
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    columns->names.append(fromUtf8OrEmpty(sqlite3_column_name(stmt, i)));
    columns->originTables.append(fromUtf8OrEmpty(sqlite3_column_table_name(stmt, i)));
    columns->originColumns.append(fromUtf8OrEmpty(sqlite3_column_origin_name(stmt, i)));
    columns->originDatabases.append(fromUtf8OrEmpty(sqlite3_column_database_name(stmt, i)));
  }
  kept.columns = std::move(columns);
  kept.compiledTimes = compiledTimes;
  return kept.columns;
}

bool Session::beginIfNeeded(const StatementHandle& stmt) {
  if (sqlite3_stmt_readonly(stmt.get())) return true;
  if (!sqlite3_get_autocommit(connection_.get())) return true;  // already inside one
  return runSimple("BEGIN");
}

bool Session::execute(const QString& sql, const QList<SQLValue>& params) {
  clearError();
  KeptStatement* kept = prepare(sql, params);
  if (!kept) return false;
  const std::unique_ptr<KeptStatement, void (*)(KeptStatement*)> done(kept, release);
  if (!beginIfNeeded(kept->stmt)) return false;
  int rc;
  while ((rc = sqlite3_step(kept->stmt.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return failWithConnectionError(rc);
  return true;
}

std::optional<ResultRows> Session::query(const QString& sql, const QList<SQLValue>& params) {
  clearError();
  KeptStatement* kept = prepare(sql, params);
  if (!kept) return std::nullopt;
  const std::unique_ptr<KeptStatement, void (*)(KeptStatement*)> done(kept, release);
  const StatementHandle& stmt = kept->stmt;
  if (!beginIfNeeded(stmt)) return std::nullopt;
  // The first step comes before the columns are read: a kept statement is compiled afresh
  // there when the schema changed since it was kept ("select *" of a table that gained a column).
  int rc = sqlite3_step(stmt.get());
  ResultRows result;
  result.columns = columnsOf(*kept);
  const int count = static_cast<int>(result.columns->names.size());
  for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.get())) {
    std::vector<SQLValue> row;
    row.reserve(count);
    for (int i = 0; i < count; ++i) row.push_back(stmt.column(i));
    result.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    failWithConnectionError(rc);
    return std::nullopt;
  }
  return result;
}

bool Session::commit() {
  clearError();
  if (!connection_) {
    setError(SQLITE_MISUSE, kNotConnected);
    return false;
  }
  if (sqlite3_get_autocommit(connection_.get())) return true;
  return runSimple("COMMIT");
}

bool Session::rollback() {
  clearError();
  if (!connection_) {
    setError(SQLITE_MISUSE, kNotConnected);
    return false;
  }
  if (sqlite3_get_autocommit(connection_.get())) return true;
  return runSimple("ROLLBACK");
}

qint64 Session::lastRowID() const {
  return connection_ ? sqlite3_last_insert_rowid(connection_.get()) : 0;
}

int Session::changes() const { return connection_ ? sqlite3_changes(connection_.get()) : 0; }

}  // namespace sqlitekit::detail
