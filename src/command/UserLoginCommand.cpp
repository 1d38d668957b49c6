// The registration branch of the command handler.
#include "command/UserLoginCommand.h"

#include "command/CommandRequest.h"
#include "command/UserRecords.h"
#include "common/CommonModule.h"
#include "common/UserDatabase.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace commandservice {
namespace {

// Clients get their sync offset as the user number modulo this many.
constexpr qint64 kSyncOffsetSpread = 120;

// Pairs a log label with a member of UserDetails, so that one table drives the comparison, the
// copy into the stored row and the texts of both log lines.
struct DetailChange {
  const char* label;
  QString UserDetails::*column;
};

// The compared details in the order their changes are listed.
const DetailChange kDetailChanges[] = {
    {"IP address (", &UserDetails::lastIPAddress},
    {"Computer name (", &UserDetails::lastCompName},
    {"Computer signature (", &UserDetails::lastCompSign},
    {"User name (", &UserDetails::name},
    {"Department (", &UserDetails::department},
    {"Email address (", &UserDetails::emailAddress},
};

QString detailsText(const UserDetails& d) {
  QStringList parts;
  for (const DetailChange& change : kDetailChanges)
    parts << QString::fromLatin1(change.label) + clientText(d.*change.column) + QLatin1Char(')');
  return parts.join(QStringLiteral(", "));
}

// A registration the database did not save: rolled back, "Error 2" and a "dbf" line.
void storeFailed(sqlitekit::SQLiteDatabase& db, const QString& login, ReplyFields& reply) {
  // rollBack hands back the database's error message, which becomes the reason in the "dbf" line.
  logStoreFailure(QStringLiteral("KDUserLogin"), login, rollBack(db));
  reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
}

}  // namespace

// Runs in this order: read the elements, open the database, look up the login, then update, insert
// or refuse. Each path that gets past the element check prints exactly one reply.
void userLogin(MyHTTPServerRequestContext& context, const CommandRequest& request) {
  const QString login = request.element(QLatin1StringView("KDUserLogin"));
  UserDetails reported;
  reported.lastIPAddress = request.address;
  reported.lastCompName = request.element(QLatin1StringView("KDComputerName"));
  reported.lastCompSign = request.element(QLatin1StringView("KDComputerSignature"));
  reported.name = request.element(QLatin1StringView("KDUserName"));
  reported.department = request.element(QLatin1StringView("KDDepartment"));
  reported.emailAddress = request.element(QLatin1StringView("KDEmailAddress"));
  const QString installationID = request.element(QLatin1StringView("KDInstallationID"));
  // Only these four elements are required; name, department and email address may be empty. On
  // this early return nothing is printed, and the handler still sets status 200.
  if (login.isEmpty() || reported.lastIPAddress.isEmpty() || reported.lastCompName.isEmpty() ||
      reported.lastCompSign.isEmpty())
    return;

  ReplyFields reply;
  reply.setValue(QStringLiteral("KDSCmdReply"), QStringLiteral("KDUserLogin"));
  reply.setValue(QStringLiteral("KDSTime"), request.timeText);

  if (!CommonModule::openDatabase()) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 3"));
    printReply(context, reply);
    return;
  }
  sqlitekit::SQLiteDatabase& db = *CommonModule::KDServerSQLiteDatabase;
  // An empty result is a new user. Several rows for one login answer "Error 1" and change nothing.
  const auto rows = selectUsersByLogin(db, login);
  if (!rows) {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 2"));
  } else if (rows->size() == 1) {
    const UserRow& row = rows->front();
    UserDetails stored = row.details;
    QString changes;
    // Case-insensitive comparison means a change of letter case alone is neither stored nor
    // logged: stored "PC-One" against reported "pc-one" is skipped, and the row keeps "PC-One".
    for (const DetailChange& change : kDetailChanges) {
      const QString& before = row.details.*change.column;
      const QString& after = reported.*change.column;
      if (sameText(before, after)) continue;
      stored.*change.column = after;
      changes += QString::fromLatin1(change.label) + clientText(before) + QStringLiteral("->") +
                 clientText(after) + QStringLiteral("), ");
    }
    // With no differing detail there is no write and no commit, so LastAccess stays as it was; the
    // reply is still "UpdatedRego".
    if (changes.isEmpty()) {
      logLine("uru", QStringLiteral("User '") + clientText(login) +
                         QStringLiteral("' registered unchanged details"));
    } else if (updateUserDetails(db, row.userID, stored, request.time) && commit(db)) {
      // Removes the ", " left after the last listed change.
      changes.chop(2);
      logLine("urc", QStringLiteral("User '") + clientText(login) +
                         QStringLiteral("' registered changes: ") + changes);
    } else {
      storeFailed(db, login, reply);
      printReply(context, reply);
      return;
    }
    // The offset spreads users over 120 slots: user 245 gets 245 % 120 = 5.
    reply.setValue(QStringLiteral("KDSNextSyncOffset"), row.userID % kSyncOffsetSpread);
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("UpdatedRego"));
  } else if (rows->empty()) {
    // The returned number is the one the offset is taken from. If the insert or the commit fails,
    // no offset is sent.
    const std::optional<qint64> userID =
        insertUser(db, login, reported, installationID, request.time);
    if (userID && commit(db)) {
      logLine("nra", QStringLiteral("New record added for user '") + clientText(login) +
                         QStringLiteral("': ") + detailsText(reported));
      reply.setValue(QStringLiteral("KDSNextSyncOffset"), *userID % kSyncOffsetSpread);
      reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("NewRego"));
    } else {
      storeFailed(db, login, reply);
    }
  } else {
    reply.setValue(QStringLiteral("KDSStatus"), QStringLiteral("Error 1"));
  }
  printReply(context, reply);
}

}  // namespace commandservice
