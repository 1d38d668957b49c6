// Registration end to end: new and known users, the change list, the required elements,
// logins that differ in case or hold quotes, and duplicate rows.
#include "command/CommandServiceFixture.h"

using kdclient::Fields;

namespace {

// The Column enum gives each name's position in this list, and users and allUsers select the
// columns in this order, so row[kName] and the other indexes line up.
const QString kUserColumns = QStringLiteral(
    "UserID,UserDetailID,Name,Department,EmailAddress,UserLogin,LastIPAddress,LastCompName,"
    "LastCompSign,LastInstallationID,LastAccess,FirstAccess");
enum Column {
  kUserID,
  kDetailID,
  kName,
  kDepartment,
  kEmail,
  kLogin,
  kIP,
  kCompName,
  kCompSign,
  kInstallation,
  kLastAccess,
  kFirstAccess
};

// Before each later step, LastAccess is set to this value, far earlier than any registration. A
// step that leaves LastAccess alone is then told apart from one that stamps it.
const QString kOldAccess = QStringLiteral("2000-01-01 00:00:00");

// A stored date ("yyyy-MM-dd HH:mm:ss", local) as the client's seconds.
QString storedTimeAsClientSeconds(const QString& stored) {
  // The stored text is read as local time in this format and turned into the same seconds the
  // reply's KDSTime carries, so the two compare as strings.
  return QString::number(CommandServiceTest::clientSeconds(
      QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

}  // namespace

// Both helpers return rows ordered by UserID, so tests can compare positions.
class UserLoginTest : public CommandServiceTest {
 protected:
  std::vector<SqlRow> users(const QString& login) const {
    return query(QStringLiteral("SELECT ") + kUserColumns +
                     QStringLiteral(" FROM KD_User WHERE UserLogin = ?1 ORDER BY UserID"),
                 {login});
  }
  std::vector<SqlRow> allUsers() const {
    return query(QStringLiteral("SELECT ") + kUserColumns +
                 QStringLiteral(" FROM KD_User ORDER BY UserID"));
  }
};

// All steps use the login jdoe and run in order, each on the row the previous step left. The first
// step adds the user, and the rest compare against the stored details. Case-only differences and a
// different installation count as unchanged. Changed fields are stored and listed in the log line
// in a fixed order, old value, then new.
TEST_F(UserLoginTest, RegistrationAddsThenComparesAndStoresChanges) {
  struct Step {
    const char* what;
    Fields extra;
    const char* status;
    const char* code;
    QString logText;
    // The row holds the expected stored values after the step, in the order the comparison below
    // builds them.
    QStringList row;  // Name, Department, Email, IP, CompName, CompSign, Installation
    bool touchesLastAccess;
  } steps[] = {
      {"first registration",
       {},
       "NewRego",
       "nra",
       "New record added for user 'jdoe': IP address (192.168.1.20), Computer name (jane-laptop), "
       "Computer signature (sig-0001), User name (Jane Doe), Department (Sales), "
       "Email address (jane@example.org)",
       {"Jane Doe", "Sales", "jane@example.org", "192.168.1.20", "jane-laptop", "sig-0001",
        "inst-A"},
       true},
      {"same again",
       {},
       "UpdatedRego",
       "uru",
       "User 'jdoe' registered unchanged details",
       {"Jane Doe", "Sales", "jane@example.org", "192.168.1.20", "jane-laptop", "sig-0001",
        "inst-A"},
       false},
      {"name differs in case only",
       {{"KDUserName", "JANE DOE"}, {"KDComputerName", "JANE-LAPTOP"}},
       "UpdatedRego",
       "uru",
       "User 'jdoe' registered unchanged details",
       {"Jane Doe", "Sales", "jane@example.org", "192.168.1.20", "jane-laptop", "sig-0001",
        "inst-A"},
       false},
      {"other installation only",
       {{"KDInstallationID", "inst-B"}},
       "UpdatedRego",
       "uru",
       "User 'jdoe' registered unchanged details",
       {"Jane Doe", "Sales", "jane@example.org", "192.168.1.20", "jane-laptop", "sig-0001",
        "inst-A"},
       false},
      {"address and department",
       {{"KDIPAddress", "192.168.1.31"}, {"KDDepartment", "Marketing"}},
       "UpdatedRego",
       "urc",
       "User 'jdoe' registered changes: IP address (192.168.1.20->192.168.1.31), "
       "Department (Sales->Marketing)",
       {"Jane Doe", "Marketing", "jane@example.org", "192.168.1.31", "jane-laptop", "sig-0001",
        "inst-A"},
       true},
      {"empty user name",
       {{"KDIPAddress", "192.168.1.31"}, {"KDDepartment", "Marketing"}, {"KDUserName", ""}},
       "UpdatedRego",
       "urc",
       "User 'jdoe' registered changes: User name (Jane Doe->)",
       {"", "Marketing", "jane@example.org", "192.168.1.31", "jane-laptop", "sig-0001", "inst-A"},
       true},
      {"every detail",
       {{"KDIPAddress", "192.168.1.9"},
        {"KDComputerName", "pc2"},
        {"KDComputerSignature", "sig-2"},
        {"KDUserName", "J. Doe"},
        {"KDDepartment", ""},
        {"KDEmailAddress", "jd@example.org"}},
       "UpdatedRego",
       "urc",
       "User 'jdoe' registered changes: IP address (192.168.1.31->192.168.1.9), "
       "Computer name (jane-laptop->pc2), Computer signature (sig-0001->sig-2), "
       "User name (->J. Doe), Department (Marketing->), "
       "Email address (jane@example.org->jd@example.org)",
       {"J. Doe", "", "jd@example.org", "192.168.1.9", "pc2", "sig-2", "inst-A"},
       true},
  };
  // Taken from the first step's row, and then every later step must leave it as it was.
  QString firstAccess;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Skipped on the first step, when no user exists yet.
    if (!allUsers().empty()) exec("UPDATE KD_User SET LastAccess = '" + kOldAccess + "'");
    const QStringList logBefore = serverLogLines();
    const auto reply = registerUser(QStringLiteral("jdoe"), step.extra);
    EXPECT_EQ(reply.http.status, 200);
    // KDSTime is copied from the reply itself because its value cannot be known in advance. Only
    // its place among the four elements is checked here.
    const Fields expectedReply = {
        {QStringLiteral("KDSCmdReply"), QStringLiteral("KDUserLogin")},
        {QStringLiteral("KDSTime"), reply.field(QStringLiteral("KDSTime"))},
        {QStringLiteral("KDSNextSyncOffset"), QStringLiteral("1")},
        {QStringLiteral("KDSStatus"), QString::fromLatin1(step.status)},
    };
    // Fields is an ordered list, so element order and the absence of extra elements both matter.
    EXPECT_EQ(reply.fields, expectedReply);

    const auto rows = users(QStringLiteral("jdoe"));
    ASSERT_EQ(rows.size(), 1u);
    const SqlRow& row = rows.front();
    EXPECT_EQ((QStringList{row[kName], row[kDepartment], row[kEmail], row[kIP], row[kCompName],
                           row[kCompSign], row[kInstallation]}),
              step.row);
    // The detail ID must come back as a null QString at every step.
    EXPECT_EQ(row[kDetailID], QString());
    if (firstAccess.isEmpty()) firstAccess = row[kFirstAccess];
    EXPECT_EQ(row[kFirstAccess], firstAccess) << "only the first registration sets it";
    if (step.touchesLastAccess)
      EXPECT_EQ(storedTimeAsClientSeconds(row[kLastAccess]),
                reply.field(QStringLiteral("KDSTime")));
    else
      EXPECT_EQ(row[kLastAccess], kOldAccess);

    const QStringList log = serverLogLines();
    // Every registration writes exactly one log line, whether or not anything changed.
    ASSERT_EQ(log.size(), logBefore.size() + 1);
    EXPECT_TRUE(isLogLine(log.last(), QString::fromLatin1(step.code), step.logText))
        << log.last().toStdString();
  }
}

// A new user with empty optional elements is still added. Its four optional columns are stored
// empty, and FirstAccess and LastAccess get the same stamp, the one sent back in KDSTime.
TEST_F(UserLoginTest, FirstRegistrationStampsBothTimesAndStoresEmptyOptionals) {
  const auto reply = registerUser(
      QStringLiteral("kim"),
      {{"KDUserName", ""}, {"KDDepartment", ""}, {"KDEmailAddress", ""}, {"KDInstallationID", ""}});
  EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("NewRego"));
  const auto rows = users(QStringLiteral("kim"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kName] + rows[0][kDepartment] + rows[0][kEmail] + rows[0][kInstallation],
            QString());
  EXPECT_EQ(rows[0][kFirstAccess], rows[0][kLastAccess]);
  EXPECT_EQ(storedTimeAsClientSeconds(rows[0][kFirstAccess]),
            reply.field(QStringLiteral("KDSTime")));
}

// createSchema runs first so that rows can be inserted before any registration. The cases expect
// the new user to be numbered one above the inserted row: 6 gives 7, 120 gives 121, and 121 mod
// 120 is 1, while 239 gives 240, and 240 mod 120 is 0.
TEST_F(UserLoginTest, OffsetIsTheUserNumberModulo120) {
  createSchema();
  struct Case {
    int previousID;
    const char* login;
    const char* offset;
  } cases[] = {{6, "u7", "7"}, {120, "u121", "1"}, {239, "u240", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    exec(QStringLiteral("INSERT INTO KD_User VALUES (%1,'','','','','filler%1','','','','',"
                        "'2000-01-01 00:00:00','2000-01-01 00:00:00')")
             .arg(c.previousID));
    const auto reply = registerUser(QString::fromLatin1(c.login));
    EXPECT_EQ(reply.field(QStringLiteral("KDSNextSyncOffset")), QString::fromLatin1(c.offset));
    EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("NewRego"));
    // Known now: the same offset again.
    EXPECT_EQ(registerUser(QString::fromLatin1(c.login)).field(QStringLiteral("KDSNextSyncOffset")),
              QString::fromLatin1(c.offset));
  }
}

// Blanking any one of the four required elements gets the plain default page with status 200 and
// no encrypted reply. No user is stored and nothing is logged.
TEST_F(UserLoginTest, EmptyRequiredElementGetsNoReply) {
  for (const char* element :
       {"KDUserLogin", "KDIPAddress", "KDComputerName", "KDComputerSignature"}) {
    SCOPED_TRACE(element);
    const auto reply = registerUser(QStringLiteral("pat"), {{element, ""}});
    EXPECT_EQ(reply.http.status, 200);
    EXPECT_FALSE(reply.text.has_value());
    EXPECT_EQ(reply.http.body, defaultPage());
  }
  EXPECT_TRUE(allUsers().empty());
  EXPECT_TRUE(serverLogLines().isEmpty());
}

// Each login registers as new the first time and as updated the second. "JDoe" counts as new after
// "jdoe", so logins match case-sensitively. Every quote character is stored exactly as sent, and
// the rows come back in insertion order.
TEST_F(UserLoginTest, LoginsCompareExactlyAndQuotesStayLiteral) {
  const QStringList logins = {
      QStringLiteral("jdoe"),    QStringLiteral("JDoe"),
      QStringLiteral("o'brien"), QStringLiteral("x' OR '1'='1"),
      QStringLiteral("a\"b"),    QStringLiteral("'; DROP TABLE KD_User; --")};
  for (const QString& login : logins) {
    SCOPED_TRACE(login.toStdString());
    EXPECT_EQ(registerUser(login).field(QStringLiteral("KDSStatus")), QStringLiteral("NewRego"));
    EXPECT_EQ(registerUser(login).field(QStringLiteral("KDSStatus")),
              QStringLiteral("UpdatedRego"));
  }
  const auto rows = allUsers();
  ASSERT_EQ(rows.size(), static_cast<size_t>(logins.size()));
  for (qsizetype i = 0; i < logins.size(); ++i) EXPECT_EQ(rows[i][kLogin], logins[i]);
}

TEST_F(UserLoginTest, DuplicateLoginRowsAreLeftAlone) {
  registerUser(QStringLiteral("dup"));
  // Copies every column except UserID, so the login now has two rows.
  exec(
      QStringLiteral("INSERT INTO KD_User (UserDetailID,Name,Department,EmailAddress,UserLogin,"
                     "LastIPAddress,LastCompName,LastCompSign,LastInstallationID,LastAccess,"
                     "FirstAccess) SELECT UserDetailID,Name,Department,EmailAddress,UserLogin,"
                     "LastIPAddress,LastCompName,LastCompSign,LastInstallationID,LastAccess,"
                     "FirstAccess FROM KD_User WHERE UserLogin = 'dup'"));
  const auto before = users(QStringLiteral("dup"));
  ASSERT_EQ(before.size(), 2u);
  const QStringList logBefore = serverLogLines();
  // With two rows for the login, each of the three commands is answered with Error 1 and its own
  // name in KDSCmdReply. Afterwards the rows, the preferences table and the log are all checked to
  // be unchanged.
  for (const char* command : {"KDUserLogin", "KDReadData", "KDWriteData"}) {
    SCOPED_TRACE(command);
    const auto reply = registerUser(
        QStringLiteral("dup"),
        {{"KDCommand", command}, {"KDIPAddress", "192.168.1.99"}, {"KDData", "new data"}});
    EXPECT_EQ(reply.http.status, 200);
    EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 1"));
    EXPECT_EQ(reply.field(QStringLiteral("KDSCmdReply")), QString::fromLatin1(command));
  }
  EXPECT_EQ(users(QStringLiteral("dup")), before);
  EXPECT_TRUE(query(QStringLiteral("SELECT * FROM KD_UserPrefs")).empty());
  EXPECT_EQ(serverLogLines(), logBefore);
}
