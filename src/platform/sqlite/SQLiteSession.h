// The state one connection shares with the record sets selected on it: the sqlite3 handle, the
// last operation's error, and the transaction that the first change opens and Commit ends.
// Internal to the binding; the rest of the program sees SQLiteDatabase and RecordSet.
#pragma once

#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sqlite/SQLValue.h"
#include "platform/sqlite/SQLiteHandles.h"

namespace sqlitekit::detail {

// A table or column name as an SQL identifier: in double quotes, inner quotes doubled, so no
// name can change what a statement does.
QString quotedIdentifier(const QString& identifier);

// The result columns of a statement and where each one came from. Kept with the statement and
// shared by the record sets it selects: a select run on every request reads them once.
struct ResultColumns {
  QList<QString> names;
  // The table and column each result column reads, empty for computed columns.
  QList<QString> originTables;
  QList<QString> originColumns;
  QList<QString> originDatabases;
};

// The rows of one select, read in full, and the columns they have.
struct ResultRows {
  std::shared_ptr<const ResultColumns> columns;
  std::vector<std::vector<SQLValue>> rows;
};

class Session {
 public:
  bool isOpen() const { return static_cast<bool>(connection_); }
  // Opens path (sqlite3_open_v2 flags) and checks that it reads as a database. A path that is
  // a symbolic link is refused (SQLITE_CANTOPEN) and never followed.
  bool open(const QString& path, int flags);
  // Sets journal_mode=WAL and synchronous=FULL outside any transaction (with large pages for a
  // file still empty, and freed pages left unzeroed); true when the database now runs in WAL
  // mode.
  bool enableWriteAheadLog();
  // Closes the connection; a transaction left open is rolled back.
  void close();

  // Runs one statement, stepping through any rows it returns.
  bool execute(const QString& sql, const QList<SQLValue>& params);
  // Runs one statement and collects its rows; nullopt on failure.
  std::optional<ResultRows> query(const QString& sql, const QList<SQLValue>& params);
  // Ends the open transaction, if any; true when there was nothing to commit.
  bool commit();
  bool rollback();

  qint64 lastRowID() const;
  int changes() const;

  bool error() const { return errorCode_ != 0; }
  int errorCode() const { return errorCode_; }
  const QString& errorMessage() const { return errorMessage_; }
  void clearError();
  void setError(int code, const QString& message);

 private:
  // Exactly one statement with params bound, from the statements kept for the connection
  // (prepared on its first use); nullptr, with the error set, on failure. The statement stays
  // the session's: the caller steps it and hands it back with release().
  struct KeptStatement;
  KeptStatement* prepare(const QString& sql, const QList<SQLValue>& params);
  // Resets a statement from prepare() and drops its bound values (an upload's text with them).
  static void release(KeptStatement* kept);
  // The statement's result columns as they are now: read again only when SQLite has compiled
  // the statement afresh since they were read (the schema changed).
  static std::shared_ptr<const ResultColumns> columnsOf(KeptStatement& kept);
  // Compiles one statement and checks that nothing but blanks and comments follows it.
  StatementHandle compile(const QString& sql);
  // Opens the transaction before a statement that changes the database.
  bool beginIfNeeded(const StatementHandle& stmt);
  bool failWithConnectionError(int rc);
  bool runSimple(const char* sql);

  ConnectionHandle connection_;
  struct KeptStatement {
    StatementHandle stmt;
    std::shared_ptr<const ResultColumns> columns;  // null until a select first reads them
    int compiledTimes = 0;  // SQLite's count of recompilations when columns was read
  };
  // The statements prepared on this connection, by their SQL text: the commands run the same
  // few statements on every request, and compiling them is a good part of their cost. Declared
  // after the connection, so they are finalised before it closes.
  std::map<QString, KeptStatement> statements_;
  int errorCode_ = 0;
  QString errorMessage_;
};

}  // namespace sqlitekit::detail
