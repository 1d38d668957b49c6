// The download and upload branches of the command handler. They differ in when they commit:
// a download commits the user's LastAccess before it reads the data row; an upload commits
// LastAccess and the data change together. A write or commit that fails is rolled back and
// answered "Error 2" with a "dbf" line: the client never hears that a lost change was saved.
#include "command/DataSyncCommands.h"

#include "command/ClientTime.h"
#include "command/CommandRequest.h"
#include "command/UserRecords.h"
#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace commandservice {
namespace {

// Opens the user database and finds the one user row of the login. When that fails, the reply
// already holds the status to send ("Error 3" no database, "Error 2" the lookup failed, "Error 1"
// no row or several) and nothing is returned.
std::optional<qint64> openAndFindUser(const QString& login, ReplyFields& reply) {
  if (!CommonModule::openDatabase()) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 3"));
    return std::nullopt;
  }
  const auto rows = selectUsersByLogin(*CommonModule::KDServerSQLiteDatabase, login);
  if (rows && rows->size() == 1) return rows->front().userID;
  reply.setValue(QStringLiteral("KDSStatus"),
                 rows ? QStringLiteral("Error 1") : QStringLiteral("Error 2"));
  return std::nullopt;
}

// A change the database did not take: nothing of it stays pending, and the client hears so.
void storeFailed(sqlitekit::SQLiteDatabase& db, const QString& command, const QString& login,
                 ReplyFields& reply) {
  logStoreFailure(command, login, rollBack(db));
  reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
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
  const QString login = request.element(QLatin1StringView("KDUserLogin"));
  ReplyFields reply;
  const std::optional<qint64> userID = openAndFindUser(login, reply);
  if (!userID) {
    finish(context, request, reply, command);
    return;
  }
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  if (!updateLastAccess(db, *userID, request.time) || !commit(db)) {
    storeFailed(db, command, login, reply);
    finish(context, request, reply, command);
    return;
  }

  const auto prefs = selectPrefs(db, *userID);
  if (!prefs) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
  } else if (prefs->size() == 1) {
    reply.setValue(QStringLiteral("KDSData"), prefs->front().userPrefs);  // UTF-8 bytes
    reply.setValue(QStringLiteral("KDSWriteDate"), clientTimeText(prefs->front().writeDate));
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
    logLine("udd", QStringLiteral("User '") + clientText(login) +
                       QStringLiteral("' downloaded data from KD Server"));
  } else if (prefs->empty()) {
    reply.setValue(QStringLiteral("KDSData"), QString());
    reply.setValue(QStringLiteral("KDSWriteDate"), request.timeText);
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("ReadSuccess"));
    logLine("udf", QStringLiteral("User '") + clientText(login) +
                       QStringLiteral("' downloaded first-sync data from KD Server"));
  } else {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 1"));
  }
  finish(context, request, reply, command);
}

void writeData(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  const QString command = QStringLiteral("KDWriteData");
  const QString login = request.element(QLatin1StringView("KDUserLogin"));
  // Stored as its UTF-8 bytes, never turned into a QString on the way.
  const QByteArray data = request.text.valueUtf8(QLatin1StringView("KDData"));
  ReplyFields reply;
  const std::optional<qint64> userID = openAndFindUser(login, reply);
  if (!userID) {
    finish(context, request, reply, command);
    return;
  }
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  if (!updateLastAccess(db, *userID, request.time)) {
    storeFailed(db, command, login, reply);
    finish(context, request, reply, command);
    return;
  }

  // Only the count matters here: the stored data is replaced unread.
  const std::optional<qint64> prefsRows = countPrefs(db, *userID);
  bool isFirst = false;
  bool isWritten = true;
  if (!prefsRows) {
    // The lookup failed; the LastAccess change is still committed below.
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
  } else if (*prefsRows == 1) {
    isWritten = updatePrefs(db, *userID, data, request.time);
  } else {
    isFirst = true;
    isWritten = insertPrefs(db, *userID, data, request.time);
  }
  if (!isWritten || !commit(db)) {
    storeFailed(db, command, login, reply);
  } else if (prefsRows) {
    // The line of a success is written only once the change is durable.
    reply.setValue(QStringLiteral("KDSNextSyncPeriod"), CommonModule::syncPeriod);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("WriteSuccess"));
    if (isFirst)
      logLine("ufd", QStringLiteral("User '") + clientText(login) +
                         QStringLiteral("' uploaded first data to KD Server"));
    else
      logLine("uud", QStringLiteral("User '") + clientText(login) +
                         QStringLiteral("' uploaded data to KD Server"));
  }
  finish(context, request, reply, command);
}

}  // namespace commandservice
