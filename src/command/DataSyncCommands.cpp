// The download and upload branches of the command handler. They differ in when they commit:
// a download commits the user's LastAccess before it reads the data row; an upload commits
// LastAccess and the data change together.
#include "command/DataSyncCommands.h"

#include "command/ClientTime.h"
#include "command/CommandRequest.h"
#include "command/UserRecords.h"
#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace commandservice {
namespace {

// The user of the login: its UserID when exactly one row has it, or the status to send.
struct UserLookup {
  std::optional<qint64> userID;
  QString errorStatus;
};

UserLookup findUser(sqlitekit::SQLiteDatabase& db, const QString& login) {
  const auto rows = selectUsersByLogin(db, login);
  if (!rows) return {std::nullopt, QStringLiteral("Error 2")};
  if (rows->size() != 1) return {std::nullopt, QStringLiteral("Error 1")};
  return {rows->front().userID, QString()};
}

void finish(MyHTTPServerRequestContext& context, const CommandRequest& request, ReplyFields& reply,
            const QString& command) {
  reply.setValue(QStringLiteral("KDSCmdReply"), command);
  reply.setValue(QStringLiteral("KDSTime"), request.timeText);
  printReply(context, reply);
}

}  // namespace

void readData(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  const QString command = QStringLiteral("KDReadData");
  const QString login = request.element(QStringLiteral("KDUserLogin"));
  ReplyFields reply;
  if (!CommonModule::openDatabase()) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 3"));
    finish(context, request, reply, command);
    return;
  }
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  const UserLookup user = findUser(db, login);
  if (!user.userID) {
    reply.setValue(QStringLiteral("KDSStatus"), user.errorStatus);
    finish(context, request, reply, command);
    return;
  }
  updateLastAccess(db, *user.userID, request.time);
  commit(db);

  const auto prefs = selectPrefs(db, *user.userID);
  if (!prefs) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
  } else if (prefs->size() == 1) {
    reply.setValue(QStringLiteral("KDSData"), prefs->front().userPrefs);
    reply.setValue(QStringLiteral("KDSWriteDate"), clientTimeText(prefs->front().writeDate));
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
    logLine("udd",
            QStringLiteral("User '") + login + QStringLiteral("' downloaded data from KD Server"));
  } else if (prefs->empty()) {
    reply.setValue(QStringLiteral("KDSData"), QString());
    reply.setValue(QStringLiteral("KDSWriteDate"), request.timeText);
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
    logLine("udf", QStringLiteral("User '") + login +
                       QStringLiteral("' downloaded first-sync data from KD Server"));
  } else {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 1"));
  }
  finish(context, request, reply, command);
}

void writeData(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  const QString command = QStringLiteral("KDWriteData");
  const QString login = request.element(QStringLiteral("KDUserLogin"));
  const QString data = request.element(QStringLiteral("KDData"));
  ReplyFields reply;
  if (!CommonModule::openDatabase()) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 3"));
    finish(context, request, reply, command);
    return;
  }
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  const UserLookup user = findUser(db, login);
  if (!user.userID) {
    reply.setValue(QStringLiteral("KDSStatus"), user.errorStatus);
    finish(context, request, reply, command);
    return;
  }
  updateLastAccess(db, *user.userID, request.time);

  const auto prefs = selectPrefs(db, *user.userID);
  if (!prefs) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
  } else if (prefs->size() == 1) {
    updatePrefs(db, *user.userID, data, request.time);
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("WriteSuccess"));
    logLine("uud",
            QStringLiteral("User '") + login + QStringLiteral("' uploaded data to KD Server"));
  } else {
    insertPrefs(db, *user.userID, data, request.time);
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("WriteSuccess"));
    logLine("ufd", QStringLiteral("User '") + login +
                       QStringLiteral("' uploaded first data to KD Server"));
  }
  commit(db);
  finish(context, request, reply, command);
}

}  // namespace commandservice
