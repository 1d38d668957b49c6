// The users of the command benchmarks: logins "bench-0", "bench-1", ... stored with the details
// that the benchmarks' registrations report, so a login finds its row unchanged and writes
// nothing.
#pragma once

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace benchusers {

inline const QString kLoginPrefix = QStringLiteral("bench-");
inline const QString kIPAddress = QStringLiteral("127.0.0.1");
inline const QString kComputerName = QStringLiteral("bench-pc");
inline const QString kComputerSignature = QStringLiteral("bench-sig");
inline const QString kUserName = QStringLiteral("Bench User");
inline const QString kDepartment = QStringLiteral("Load");
inline const QString kEmailAddress = QStringLiteral("bench@example.org");

inline QString loginOf(int user) { return kLoginPrefix + QString::number(user); }

// The fields of a KDUserLogin that reports these details for login, in the order they are sent.
inline std::vector<std::pair<QString, QString>> registration(const QString& login) {
  return {{QStringLiteral("KDCommand"), QStringLiteral("KDUserLogin")},
          {QStringLiteral("KDIPAddress"), kIPAddress},
          {QStringLiteral("KDUserLogin"), login},
          {QStringLiteral("KDComputerName"), kComputerName},
          {QStringLiteral("KDComputerSignature"), kComputerSignature},
          {QStringLiteral("KDUserName"), kUserName},
          {QStringLiteral("KDDepartment"), kDepartment},
          {QStringLiteral("KDEmailAddress"), kEmailAddress}};
}

// Adds the users loginOf(0) .. loginOf(count - 1) to the open data folder's user database, in
// one transaction. False when the database cannot be opened or a row is not stored.
inline bool addUsers(int count) {
  if (!CommonModule::openDatabase()) return false;
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  const QDateTime now = QDateTime::currentDateTime();
  for (int i = 0; i < count; ++i) {
    if (!db.SQLExecute(QStringLiteral("insert into KD_User (UserDetailID, Name, Department, "
                                      "EmailAddress, UserLogin, LastIPAddress, LastCompName, "
                                      "LastCompSign, LastInstallationID, LastAccess, "
                                      "FirstAccess) values ('', ?, ?, ?, ?, ?, ?, ?, '', ?, ?)"),
                       {kUserName, kDepartment, kEmailAddress, loginOf(i), kIPAddress,
                        kComputerName, kComputerSignature, now, now}))
      return false;
  }
  return db.Commit();
}

}  // namespace benchusers
