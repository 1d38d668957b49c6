// The user database statements of the client commands, on the SQLite binding. Every write and
// every commit reports whether it worked: a client is never told that a lost change was saved.
#include "command/UserRecords.h"

#include "platform/sqlite/SQLiteDatabase.h"

namespace commandservice {

// Returns nothing when the select fails, and an empty list when no row matches. It can return
// several rows for one login; callers treat that case as an error.
std::optional<std::vector<UserRow>> selectUsersByLogin(sqlitekit::SQLiteDatabase& db,
                                                       const QString& login) {
  // Only the columns a registration reads, by position: every login runs this.
  auto rs = db.SQLSelect(QStringLiteral("select UserID, LastIPAddress, LastCompName, LastCompSign, "
                                        "Name, Department, EmailAddress from KD_User "
                                        "where UserLogin = ?"),
                         {login});
  if (!rs) return std::nullopt;
  std::vector<UserRow> rows;
  // The reserve is only a size hint; the loop reads rows until IsEOF whatever RecordCount
  // reported.
  rows.reserve(static_cast<size_t>(rs->RecordCount()));
  for (; !rs->IsEOF(); rs->MoveNext()) {
    UserRow row;
    // Field positions start at 1 and follow the select list: 1 is UserID, 2 to 7 the details in
    // their listed order. Reordering the select list means changing these indexes too.
    row.userID = rs->IdxField(1).IntegerValue();
    row.details.lastIPAddress = rs->IdxField(2).StringValue();
    row.details.lastCompName = rs->IdxField(3).StringValue();
    row.details.lastCompSign = rs->IdxField(4).StringValue();
    row.details.name = rs->IdxField(5).StringValue();
    row.details.department = rs->IdxField(6).StringValue();
    row.details.emailAddress = rs->IdxField(7).StringValue();
    rows.push_back(std::move(row));
  }
  return rows;
}

// All six details and LastAccess are written in one statement. Nothing is committed here; the
// caller commits, or rolls back on false.
bool updateUserDetails(sqlitekit::SQLiteDatabase& db, qint64 userID, const UserDetails& details,
                       const QDateTime& lastAccess) {
  return db.SQLExecute(
      QStringLiteral("update KD_User set LastIPAddress = ?, LastCompName = ?, "
                     "LastCompSign = ?, Name = ?, Department = ?, EmailAddress = ?, "
                     "LastAccess = ? where UserID = ?"),
      {details.lastIPAddress, details.lastCompName, details.lastCompSign, details.name,
       details.department, details.emailAddress, lastAccess, userID});
}

// Leaves committing to the caller, so that an upload can commit this change together with the data
// change, while a download commits it on its own.
bool updateLastAccess(sqlitekit::SQLiteDatabase& db, qint64 userID, const QDateTime& lastAccess) {
  return db.SQLExecute(QStringLiteral("update KD_User set LastAccess = ? where UserID = ?"),
                       {lastAccess, userID});
}

// FirstAccess and LastAccess both take the same moment. The result is LastRowID after a successful
// insert, which callers use as the user number; it is empty when the insert fails.
std::optional<qint64> insertUser(sqlitekit::SQLiteDatabase& db, const QString& login,
                                 const UserDetails& details, const QString& installationID,
                                 const QDateTime& when) {
  sqlitekit::DatabaseRecord record;
  record.Column(QStringLiteral("UserDetailID"), QString());
  record.Column(QStringLiteral("Name"), details.name);
  record.Column(QStringLiteral("Department"), details.department);
  record.Column(QStringLiteral("EmailAddress"), details.emailAddress);
  record.Column(QStringLiteral("UserLogin"), login);
  record.Column(QStringLiteral("LastIPAddress"), details.lastIPAddress);
  record.Column(QStringLiteral("LastCompName"), details.lastCompName);
  record.Column(QStringLiteral("LastCompSign"), details.lastCompSign);
  record.Column(QStringLiteral("LastInstallationID"), installationID);
  record.DateColumn(QStringLiteral("LastAccess"), when);
  record.DateColumn(QStringLiteral("FirstAccess"), when);
  if (!db.InsertRecord(QStringLiteral("KD_User"), record)) return std::nullopt;
  return db.LastRowID();
}

std::optional<std::vector<PrefsRow>> selectPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID) {
  // Columns are read by name here, unlike the login lookup, which reads them by position.
  auto rs = db.SQLSelect(QStringLiteral("select * from KD_UserPrefs where UserID = ?"), {userID});
  if (!rs) return std::nullopt;
  std::vector<PrefsRow> rows;
  for (; !rs->IsEOF(); rs->MoveNext())
    rows.push_back({rs->Field(QStringLiteral("UserPrefs")).Utf8Value(),
                    rs->Field(QStringLiteral("WriteDate")).DateValue()});
  return rows;
}

std::optional<qint64> countPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID) {
  auto rs =
      db.SQLSelect(QStringLiteral("select count(*) from KD_UserPrefs where UserID = ?"), {userID});
  // An empty result set is treated like a failed select, so callers answer "Error 2".
  if (!rs || rs->IsEOF()) return std::nullopt;
  return rs->IdxField(1).IntegerValue();
}

bool updatePrefs(sqlitekit::SQLiteDatabase& db, qint64 userID, const QByteArray& data,
                 const QDateTime& when) {
  // Utf8Text carries the raw bytes, so the data is stored exactly as the client sent it. Nothing
  // here commits the change.
  return db.SQLExecute(
      QStringLiteral("update KD_UserPrefs set UserPrefs = ?, WriteDate = ? where UserID = ?"),
      {sqlitekit::Utf8Text{data}, when, userID});
}

bool insertPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID, const QByteArray& data,
                 const QDateTime& when) {
  sqlitekit::DatabaseRecord record;
  record.IntegerColumn(QStringLiteral("UserID"), userID);
  record.Column(QStringLiteral("UserPrefs"), sqlitekit::Utf8Text{data});
  record.DateColumn(QStringLiteral("WriteDate"), when);
  return db.InsertRecord(QStringLiteral("KD_UserPrefs"), record);
}

bool commit(sqlitekit::SQLiteDatabase& db) { return db.Commit(); }

// The message is read before Rollback is called, so the returned reason belongs to the failed
// step, whatever the rollback leaves afterwards.
QString rollBack(sqlitekit::SQLiteDatabase& db) {
  const QString reason = db.ErrorMessage();
  db.Rollback();
  return reason;
}

}  // namespace commandservice
