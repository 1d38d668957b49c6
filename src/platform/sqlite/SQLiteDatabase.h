// A connection to one SQLite database file. Statements with outside input take it as bound
// parameters ("?" in the text, values in params), never spliced into the SQL text.
// Changes made between two commits form one transaction: the first change opens it and Commit
// makes it durable; closing (or destroying) the connection rolls back what was not committed.
// Every operation sets Error and ErrorMessage: clear on success, the reason on failure.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "platform/framework/FolderItem.h"
#include "platform/sqlite/DatabaseRecord.h"
#include "platform/sqlite/RecordSet.h"
#include "platform/sqlite/SQLValue.h"

namespace sqlitekit {

namespace detail {
class Session;
}

class SQLiteDatabase {
 public:
  SQLiteDatabase();
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  // The file that CreateDatabaseFile and Connect work on.
  void SetDatabaseFile(const framework::FolderItem& file) { file_ = file; }
  const framework::FolderItem& DatabaseFile() const { return file_; }
  // Connect opens the file for reading only; changes then fail. Takes effect at the next Connect.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool ReadOnly() const { return readOnly_; }
  // Connect puts the file in write-ahead-log journal mode (a reader then no longer blocks
  // commits; the mode is kept in the file) and has every commit synced to disk in full before it
  // returns (synchronous=FULL). Takes effect at the next Connect; ignored when read-only.
  void SetWriteAheadLog(bool writeAheadLog) { writeAheadLog_ = writeAheadLog; }

  // Creates the database file (an existing database file is left as it is); true when the file
  // is there and reads as a database afterwards. Does not connect.
  bool CreateDatabaseFile();
  // Opens the database file, which must exist and read as a database. Connecting a connected
  // database keeps its open handle and reports success at once.
  bool Connect();
  bool IsConnected() const;
  // Commits nothing: uncommitted changes are rolled back.
  void Close();

  // Runs one statement that returns no rows. True on success.
  bool SQLExecute(const QString& sql, const QList<SQLValue>& params = {});
  // Runs one select; nullptr when it fails (Error and ErrorMessage say why).
  std::unique_ptr<RecordSet> SQLSelect(const QString& sql, const QList<SQLValue>& params = {});
  // Inserts one row into table with the record's columns. True on success; LastRowID then
  // gives the new row's id.
  bool InsertRecord(const QString& table, const DatabaseRecord& record);
  // Makes the changes since the last commit durable. True when there were none.
  bool Commit();
  bool Rollback();

  qint64 LastRowID() const;
  bool Error() const;
  QString ErrorMessage() const;
  int ErrorCode() const;

 private:
  framework::FolderItem file_;
  bool readOnly_ = false;
  bool writeAheadLog_ = false;
  std::shared_ptr<detail::Session> session_;
};

}  // namespace sqlitekit
