#include "common/UserDatabase.h"

#include <memory>

#include "common/Ciphers.h"
#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "common/ServerLog.h"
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

// When the unusable database was last told to the server log; invalid while it is usable.
QDateTime lastUnusableReport;

// One line on the server log (and so on the monitor) while the database stays unusable, at
// most once every kUnusableDatabaseReportSeconds: every client command meets it, and the
// administrator needs to hear of it, not a line per command.
void noteUnusable(const framework::FolderItem& file, const QString& reason) {
  const QDateTime now = currentDateTime();
  // A clock set back counts as time gone by.
  if (lastUnusableReport.isValid() && now >= lastUnusableReport &&
      lastUnusableReport.secsTo(now) < kUnusableDatabaseReportSeconds)
    return;
  lastUnusableReport = now;
  const QString line = logLinePrefix(QStringLiteral("dbu")) +
                       QStringLiteral("The user database \"") + file.nativePath() +
                       QStringLiteral("\" cannot be used: ") + reason +
                       QStringLiteral("; clients are answered \"Error 3\"");
  try {
    writeServerLog(line);
  } catch (const NilObjectException&) {
    monitorWriteMessage(line);  // no Logs folder yet
  }
}

// The first open of a run failed: the administrator is told at once, with a message box, as
// the monitor is still hidden at start-up. The file itself is left exactly as it is.
void reportUnusableAtStartUp(const framework::FolderItem& file, const QString& reason) {
  reportError(QStringLiteral("The user database \"") + file.nativePath() +
              QStringLiteral("\" cannot be opened: ") + reason +
              QStringLiteral(".\n\nClients are answered \"Error 3\" until it is repaired or "
                             "replaced; the file is left as it is."));
  noteUnusable(file, reason);
}

// A failed open: its reason, or a word when the library gave none.
QString reasonOf(const sqlitekit::SQLiteDatabase& db) {
  const QString message = db.ErrorMessage();
  return message.isEmpty() ? QStringLiteral("unknown error") : message;
}

}  // namespace

bool openDatabase() {
  if (KDServerSQLiteDatabase) {
    sqlitekit::SQLiteDatabase& db = *KDServerSQLiteDatabase;
    if (db.Connect()) {
      lastUnusableReport = QDateTime();
      return true;
    }
    noteUnusable(db.DatabaseFile(), reasonOf(db));
    return false;
  }
  lastUnusableReport = QDateTime();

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
    reportUnusableAtStartUp(file, reasonOf(db));
    return false;
  }
  // Connect reads the schema, so a file that is no database, or a damaged one, fails here and
  // not at the first client command.
  if (!db.Connect()) {
    monitorWriteMessage(QStringLiteral("Connect error - KDServerSQLiteDatabase.ErrorMessage: ") +
                        db.ErrorMessage());
    reportUnusableAtStartUp(file, reasonOf(db));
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
