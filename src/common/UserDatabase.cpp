#include "common/UserDatabase.h"

#include <memory>

#include "common/CommonModule.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace CommonModule {

const QString kCreateUserTableSQL = QStringLiteral(
    "CREATE TABLE KD_User ("
    "UserID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
    "UserDetailID TEXT NOT NULL,"
    "Name TEXT NOT NULL,"
    "Department TEXT NOT NULL,"
    "EmailAddress TEXT NOT NULL,"
    "UserLogin TEXT NOT NULL,"
    "LastIPAddress TEXT NOT NULL,"
    "LastCompName TEXT NOT NULL,"
    "LastCompSign TEXT NOT NULL,"
    "LastInstallationID TEXT NOT NULL,"
    "LastAccess DATE NOT NULL,"
    "FirstAccess DATE NOT NULL)");

const QString kCreateUserPrefsTableSQL = QStringLiteral(
    "CREATE TABLE KD_UserPrefs ("
    "UserID INTEGER PRIMARY KEY NOT NULL,"
    "UserPrefs TEXT NOT NULL,"
    "WriteDate DATE NOT NULL)");

const QString kCreateUserLoginIndexSQL =
    QStringLiteral("CREATE INDEX IF NOT EXISTS KD_User_UserLogin ON KD_User (UserLogin)");

namespace {

const QString kDatabaseFileName = QStringLiteral("KDServer.db");

// Every command looks its user up by login; without an index each lookup reads the whole
// table. Made at the first open of every run, so a file from an older build gains it too. It
// only speeds lookups up: a file where it cannot be made (no table, read-only) is used as it is.
void ensureUserLoginIndex(sqlitekit::SQLiteDatabase& db) {
  db.SQLExecute(kCreateUserLoginIndexSQL);
  db.Commit();
}

}  // namespace

bool openDatabase() {
  if (KDServerSQLiteDatabase) return KDServerSQLiteDatabase->Connect();

  // Stored before the folder is looked at: later calls only reconnect, whatever happens here.
  KDServerSQLiteDatabase = std::make_shared<sqlitekit::SQLiteDatabase>();
  sqlitekit::SQLiteDatabase& db = *KDServerSQLiteDatabase;
  db.SetWriteAheadLog(true);

  const framework::FolderItem folder = appPrefFolder();
  if (folder.isNil()) throw NilObjectException("the data folder is not chosen yet");
  const framework::FolderItem file = folder.child(kDatabaseFileName);

  bool isNew = false;
  bool isReady = false;
  db.SetDatabaseFile(file);
  if (file.exists()) {
    isReady = true;
  } else {
    isReady = db.CreateDatabaseFile();
    isNew = true;
  }
  if (!isReady) {
    monitorWriteMessage(QStringLiteral("Database could not be setup"));
    return false;
  }
  if (!db.Connect()) {
    monitorWriteMessage(QStringLiteral("Connect error - KDServerSQLiteDatabase.ErrorMessage: ") +
                        db.ErrorMessage());
    return false;
  }
  if (!isNew) {
    ensureUserLoginIndex(db);
    return true;
  }

  db.SQLExecute(kCreateUserTableSQL);
  if (db.Error()) {
    monitorWriteMessage(
        QStringLiteral("CREATE TABLE KD_User - KDServerSQLiteDatabase.ErrorMessage: ") +
        db.ErrorMessage());
    return false;
  }
  db.SQLExecute(kCreateUserPrefsTableSQL);
  if (db.Error()) {
    monitorWriteMessage(
        QStringLiteral("CREATE TABLE KD_UserPrefs - KDServerSQLiteDatabase.ErrorMessage: ") +
        db.ErrorMessage());
    return false;
  }
  // The tables are made durable at once (with the index): a run that ended before its first
  // commit would otherwise leave a file without tables, which no later run creates again.
  ensureUserLoginIndex(db);
  return true;
}

}  // namespace CommonModule
