// The user database KDServer.db in the data folder: its two tables and the one connection of
// the run, CommonModule::KDServerSQLiteDatabase.
#pragma once

#include <QString>

namespace CommonModule {

// The table statements, exactly as the database file records them.
extern const QString kCreateUserTableSQL;
extern const QString kCreateUserPrefsTableSQL;
// The index on KD_User.UserLogin, made when missing at the first open of a run.
extern const QString kCreateUserLoginIndexSQL;

// While the user database cannot be used, the server log says so at most once this often.
inline constexpr qint64 kUnusableDatabaseReportSeconds = 60;

// Opens the user database, creating the file and its tables on first use. Once the connection
// exists, only connects it again. True when the database can be used; on False the reason has
// gone to the activity monitor. The first open of a run (start-up) that fails shows a message
// box naming the file and SQLite's reason; every failed open writes a "<dbu>" line to the
// server log, at most once every kUnusableDatabaseReportSeconds. The file is never changed.
// Throws NilObjectException when the data folder is not chosen yet (the connection object is
// stored all the same).
bool openDatabase();

}  // namespace CommonModule
