// The statements the client commands run on the user database. Every value that comes from a
// client is a bound parameter, never part of the SQL text.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace sqlitekit {
class SQLiteDatabase;
}

namespace commandservice {

// The KD_User columns a registration compares.
struct UserDetails {
  QString lastIPAddress;
  QString lastCompName;
  QString lastCompSign;
  QString name;
  QString department;
  QString emailAddress;
};

struct UserRow {
  qint64 userID = 0;
  UserDetails details;
};

struct PrefsRow {
  QByteArray userPrefs;  // UTF-8
  QDateTime writeDate;
};

// The rows of KD_User whose UserLogin equals login exactly; nullopt when the statement gave
// no result set.
std::optional<std::vector<UserRow>> selectUsersByLogin(sqlitekit::SQLiteDatabase& db,
                                                       const QString& login);
// The writes return true on success; on failure the database's error says why, and the open
// transaction must be ended with rollBack.
// Rewrites the compared details and LastAccess of one user row.
bool updateUserDetails(sqlitekit::SQLiteDatabase& db, qint64 userID, const UserDetails& details,
                       const QDateTime& lastAccess);
bool updateLastAccess(sqlitekit::SQLiteDatabase& db, qint64 userID, const QDateTime& lastAccess);
// Adds a user row (UserDetailID empty, FirstAccess = LastAccess = when); returns the database's
// last inserted row id, nullopt when the insert failed.
std::optional<qint64> insertUser(sqlitekit::SQLiteDatabase& db, const QString& login,
                                 const UserDetails& details, const QString& installationID,
                                 const QDateTime& when);

// The KD_UserPrefs rows of a user; nullopt when the statement gave no result set.
std::optional<std::vector<PrefsRow>> selectPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID);
// How many KD_UserPrefs rows the user has, without reading them; nullopt when the statement
// gave no result set.
std::optional<qint64> countPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID);
// data is the uploaded text's UTF-8 bytes, stored as text. Both are false when the statement
// failed.
bool updatePrefs(sqlitekit::SQLiteDatabase& db, qint64 userID, const QByteArray& data,
                 const QDateTime& when);
bool insertPrefs(sqlitekit::SQLiteDatabase& db, qint64 userID, const QByteArray& data,
                 const QDateTime& when);

// Makes the changes since the last commit durable; false when the commit failed (another
// process holds the database, the disk is full...): the changes are then not saved, and the
// transaction must be ended with rollBack.
bool commit(sqlitekit::SQLiteDatabase& db);
// Rolls the open transaction back, so nothing of a failed change is saved by a later commit,
// and returns the database's reason for the failure that came before.
QString rollBack(sqlitekit::SQLiteDatabase& db);

}  // namespace commandservice
