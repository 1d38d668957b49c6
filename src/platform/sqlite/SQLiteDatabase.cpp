/*
 * Keeps the database file and the read-only and write-ahead-log settings, and passes every
 * statement, commit and error query to one detail::Session held by shared pointer. The settings
 * take effect only when Connect opens the session. SQLSelect hands that same session to each
 * RecordSet it builds. Errors live in the session, so each call's outcome is read back through
 * Error, ErrorMessage and ErrorCode.
 */
#include "platform/sqlite/SQLiteDatabase.h"

#include <sqlite3.h>

#include <QStringList>

#include "platform/sqlite/SQLiteSession.h"

namespace sqlitekit {
namespace {

const QString kNoFile = QStringLiteral("no database file is set");

}  // namespace

SQLiteDatabase::SQLiteDatabase() : session_(std::make_shared<detail::Session>()) {}

SQLiteDatabase::~SQLiteDatabase() { session_->close(); }

bool SQLiteDatabase::CreateDatabaseFile() {
  session_->clearError();
  if (file_.isNil()) {
    session_->setError(SQLITE_MISUSE, kNoFile);
    return false;
  }
  // A separate handle: creating is not connecting, so a connected session is left alone.
  detail::Session creator;
  const bool ok = creator.open(file_.nativePath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!ok) session_->setError(creator.errorCode(), creator.errorMessage());
  creator.close();
  // The open can succeed, yet success also requires the file to exist on disk once the creating
  // handle is closed.
  return ok && file_.exists();
}

bool SQLiteDatabase::Connect() {
  // Settings changed since the last Connect stay unapplied until Close and a new Connect.
  if (session_->isOpen()) {
    session_->clearError();
    return true;
  }
  if (file_.isNil()) {
    session_->setError(SQLITE_MISUSE, kNoFile);
    return false;
  }
  if (!session_->open(file_.nativePath(), readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE))
    return false;
  // A file that cannot take the write-ahead log (no shared memory where it lies) keeps its
  // journal: it still works, only readers block commits there.
  if (writeAheadLog_ && !readOnly_) session_->enableWriteAheadLog();
  // A failed write-ahead-log switch has left its error in the session; clearing it lets Connect
  // report success with the journal the file already had.
  session_->clearError();
  return true;
}

bool SQLiteDatabase::IsConnected() const { return session_->isOpen(); }

void SQLiteDatabase::Close() {
  session_->clearError();
  session_->close();
}

bool SQLiteDatabase::SQLExecute(const QString& sql, const QList<SQLValue>& params) {
  return session_->execute(sql, params);
}

std::unique_ptr<RecordSet> SQLiteDatabase::SQLSelect(const QString& sql,
                                                     const QList<SQLValue>& params) {
  auto rows = session_->query(sql, params);
  if (!rows) return nullptr;
  return std::make_unique<RecordSet>(session_, std::move(*rows));
}

bool SQLiteDatabase::InsertRecord(const QString& table, const DatabaseRecord& record) {
  if (record.columns().isEmpty()) {
    // A column list cannot be empty, so a record with no columns inserts a row of defaults.
    return session_->execute(
        QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(detail::quotedIdentifier(table)), {});
  }
  QStringList names;
  QStringList marks;
  QList<SQLValue> values;
  // E.g. columns name and age give INSERT INTO "t" ("name", "age") VALUES (?, ?), with values
  // bound in that order.
  for (const auto& [name, value] : record.columns()) {
    names.append(detail::quotedIdentifier(name));
    marks.append(QStringLiteral("?"));
    values.append(value);
  }
  const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(detail::quotedIdentifier(table), names.join(QStringLiteral(", ")),
                               marks.join(QStringLiteral(", ")));
  return session_->execute(sql, values);
}

bool SQLiteDatabase::Commit() { return session_->commit(); }

bool SQLiteDatabase::Rollback() { return session_->rollback(); }

qint64 SQLiteDatabase::LastRowID() const { return session_->lastRowID(); }

bool SQLiteDatabase::Error() const { return session_->error(); }

QString SQLiteDatabase::ErrorMessage() const { return session_->errorMessage(); }

int SQLiteDatabase::ErrorCode() const { return session_->errorCode(); }

}  // namespace sqlitekit
