// The command frame end to end: IP range filter, dispatch, ping, server validation, unknown
// and undecryptable commands, and the request time.
#include <QCryptographicHash>

#include "command/CommandServiceFixture.h"
#include "common/CommonModule.h"
#include "common/DateTexts.h"
#include "platform/framework/ServerConfig.h"
#include "platform/sysinfo/SystemInformation.h"

using kdclient::Fields;

namespace {
// Builds the fields a client sends: the command (the ping unless another is given), the address
// the client claims, which is what the range filter judges, and a fixed KDTime.
Fields ping(const QString& address, const QString& command = QStringLiteral("KDPing")) {
  return {{QStringLiteral("KDCommand"), command},
          {QStringLiteral("KDIPAddress"), address},
          {QStringLiteral("KDTime"), QStringLiteral("3471724800")}};
}
}  // namespace

// The clock source is pinned so the reply's KDSTime is known in advance. The expected count is the
// same one the ping carries as KDTime, and clientSeconds below gives the rule: local wall-clock
// seconds since the start of 1904.
TEST_F(CommandServiceTest, RequestTimeIsLocalSecondsSince1904) {
  CommonModule::clockSource = [] { return QDateTime(QDate(2014, 1, 5), QTime(0, 0)); };
  const auto reply = send(ping(QStringLiteral("192.168.1.5")));
  // Restored as soon as the reply is in, so no later request in this test reads the pinned clock;
  // TearDown clears it as well.
  CommonModule::clockSource = nullptr;
  EXPECT_EQ(reply.field(QStringLiteral("KDSTime")), QStringLiteral("3471724800"));
}

// The table shows how the range is read. Parts are compared as texts, one at a time, so "01" does
// not match "1". A "*" takes any last part, even an empty one or "77:5000". A "*" in the third
// part works, but a range with "*" in its first or second part refuses every address. With the
// filter off, every address passes, even an empty or unreadable one.
TEST_F(CommandServiceTest, FilterPassesOrRefusesByRangeAndAddress) {
  struct Case {
    bool filterOn;
    const char* range;
    const char* address;
    bool passes;
  } cases[] = {
      {true, "192.168.1.*", "192.168.1.77", true},
      {true, "192.168.1.*", "192.168.1.77:5000", true},
      {true, "192.168.1.*", "192.168.1.", true},  // empty part reads as a part; "*" takes it
      {true, "192.168.1.*", "192.168.2.77", false},
      {true, "192.168.1.*", "192.168.01.77", false},  // parts compare as texts
      {true, "192.168.1.*", "192.168.1.*", false},
      {true, "192.168.1.*", "", false},
      {true, "192.168.1.*", "not an address", false},
      // Each part compared on its own: an address off the range in one part only is refused.
      {true, "192.168.1.7", "192.168.1.7", true},
      {true, "192.168.1.7", "10.168.1.7", false},
      {true, "192.168.1.7", "192.169.1.7", false},
      {true, "192.168.1.7", "192.168.2.7", false},
      {true, "192.168.1.7", "192.168.1.8", false},
      {true, "10.0.*.5", "10.0.3.5", true},
      {true, "10.0.*.5", "10.0.3.6", false},
      {true, "10.*.1.1", "10.5.1.1", false},  // unreadable range refuses all
      {true, "*.0.1.1", "10.0.1.1", false},
      {false, "192.168.1.*", "8.8.8.8", true},
      {false, "192.168.1.*", "", true},
      {false, "*.*.*.*", "garbage", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " / " + c.address + (c.filterOn ? " on" : " off"));
    filterOn_ = c.filterOn;
    CommonModule::lockIPRange = QString::fromLatin1(c.range);
    // The log belongs to the whole test, not to one case, so each case compares against a snapshot
    // taken just before its own request.
    const QStringList logBefore = serverLogLines();
    const auto reply = send(ping(QString::fromLatin1(c.address)));
    // Passed and refused pings both answer with a sealed tagged text; only unknown commands get
    // the bare default page.
    ASSERT_TRUE(reply.text.has_value());
    if (c.passes) {
      EXPECT_EQ(reply.http.status, 200);
      EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("PingSuccess"));
      // A ping that passes the filter writes nothing to the server log.
      EXPECT_EQ(serverLogLines(), logBefore);
    } else {
      EXPECT_EQ(reply.http.status, 404);
      // A refusal carries exactly these three fields, in this order, with HTTP status 404.
      EXPECT_EQ(reply.fieldNames(),
                (std::vector<QString>{QStringLiteral("KDSCmdReply"), QStringLiteral("KDSTime"),
                                      QStringLiteral("KDSStatus")}));
      EXPECT_EQ(reply.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 4"));
      const QStringList log = serverLogLines();
      // Each refusal adds exactly one "ufo" line, which quotes the address as the client wrote it.
      ASSERT_EQ(log.size(), logBefore.size() + 1);
      EXPECT_TRUE(isLogLine(log.last(), QStringLiteral("ufo"),
                            QStringLiteral("User from IP address '") + c.address +
                                QStringLiteral("' rejected by KD Server (filtered out)")))
          << log.last().toStdString();
    }
  }
}

// The address is outside the fixture's default range "192.168.1.*". A refusal echoes the command's
// spelling ("kdping") as it was sent, while a ping that passes replies with "KDPing". The body
// ends in CR because the suite sets the platform line end to "\r".
TEST_F(CommandServiceTest, RefusalEchoesTheCommandAsWritten) {
  filterOn_ = true;
  const auto reply = send(ping(QStringLiteral("10.1.1.1"), QStringLiteral("kdping")));
  EXPECT_EQ(reply.http.status, 404);
  ASSERT_TRUE(reply.text.has_value()) << "the body is exactly one Data element";
  EXPECT_TRUE(reply.http.body.startsWith("<Data>"));
  EXPECT_TRUE(reply.http.body.endsWith("</Data>\r"));
  EXPECT_EQ(reply.field(QStringLiteral("KDSCmdReply")), QStringLiteral("kdping"));
}

TEST_F(CommandServiceTest, PingAnswersInAnyLetterCaseWithThreeFields) {
  filterOn_ = true;
  for (const char* name : {"KDPing", "kdping", "KDPING"}) {
    SCOPED_TRACE(name);
    const QDateTime before = QDateTime::currentDateTime();
    const auto reply = send(ping(QStringLiteral("192.168.1.5"), QString::fromLatin1(name)));
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(reply.http.status, 200);
    ASSERT_EQ(reply.fields.size(), 3u);
    EXPECT_EQ(reply.fields[0],
              (std::pair{QStringLiteral("KDSCmdReply"), QStringLiteral("KDPing")}));
    EXPECT_EQ(reply.fields[1].first, QStringLiteral("KDSTime"));
    EXPECT_EQ(reply.fields[2],
              (std::pair{QStringLiteral("KDSStatus"), QStringLiteral("PingSuccess")}));
    const qint64 time = reply.fields[1].second.toLongLong();
    EXPECT_GE(time, clientSeconds(before));
    EXPECT_LE(time, clientSeconds(after));
  }
  // Three successful pings leave the server log empty.
  EXPECT_TRUE(serverLogLines().isEmpty());
}

// The expected signature is computed here on its own terms: MD5 of the configured salt followed by
// the hardware serial, in hex, keeping the last 16 characters.
TEST_F(CommandServiceTest, ServerValidateReportsTheServerIdentity) {
  const QByteArray serial = sysinfo::hardwareSerialNumber().toUtf8();
  const QString signature = QString::fromLatin1(
      QCryptographicHash::hash(framework::ServerConfig::current().signatureSalt.toUtf8() + serial,
                               QCryptographicHash::Md5)
          .toHex()
          .right(16));
  // An empty organisation name is still sent, as an empty KDSOrganization field.
  for (const QString& organisation : {QString(), QStringLiteral("Example Org")}) {
    SCOPED_TRACE(organisation.toStdString());
    CommonModule::organisationName = organisation;
    const auto reply =
        send(ping(QStringLiteral("192.168.1.44"), QStringLiteral("kdservervalidate")));
    EXPECT_EQ(reply.http.status, 200);
    // KDSTime is copied from the reply because the clock is not pinned. The sync period "24" and
    // the news text are the values SetUp stores.
    const Fields expected = {
        {QStringLiteral("KDSCmdReply"), QStringLiteral("KDServerValidate")},
        {QStringLiteral("KDSTime"), reply.field(QStringLiteral("KDSTime"))},
        {QStringLiteral("KDSStatus"), QStringLiteral("ValidateSuccess")},
        {QStringLiteral("KDSOrganization"), organisation},
        {QStringLiteral("KDSIPAddress"), serverAddress_},
        {QStringLiteral("KDSComputerName"), sysinfo::computerName()},
        {QStringLiteral("KDSComputerSignature"), signature},
        {QStringLiteral("KDSNextSyncPeriod"), QStringLiteral("24")},
        {QStringLiteral("KDSNews"), CommonModule::newsText},
    };
    EXPECT_EQ(reply.fields, expected);
    // Each validation appends a "uvs" line, so the last line belongs to the current loop pass.
    ASSERT_FALSE(serverLogLines().isEmpty());
    EXPECT_TRUE(
        isLogLine(serverLogLines().last(), QStringLiteral("uvs"),
                  QStringLiteral("User from IP address '192.168.1.44' validated the KD Server")));
  }
}

// A name no handler knows, including an empty one, still gets status 200. The body is the 404
// error page, so the reply has no decodable text. The only other trace is one monitor line;
// nothing is written to the server log.
TEST_F(CommandServiceTest, UnknownCommandGetsTheDefaultPageAndAMonitorLine) {
  for (const char* name : {"Hello", ""}) {
    SCOPED_TRACE(name);
    monitor_.clear();
    const auto reply = send(ping(QStringLiteral("192.168.1.5"), QString::fromLatin1(name)));
    EXPECT_EQ(reply.http.status, 200);
    EXPECT_FALSE(reply.text.has_value());
    EXPECT_EQ(reply.http.body, defaultPage());
    EXPECT_EQ(monitorLines(), QStringList{QStringLiteral("Error: Unknown command: ") + name});
  }
  EXPECT_TRUE(serverLogLines().isEmpty());
}

// The cut is judged on the raw name and escaping is applied afterwards. A megabyte of "c" shows as
// 256 characters and an ellipsis. 255 "c" plus a line feed is 256 raw characters, so it is not
// cut, yet it shows as 257 once "\n" is written as two characters.
TEST_F(CommandServiceTest, AnUnknownCommandsNameIsCutAndEscapedOnTheMonitor) {
  // The name is the client's: a megabyte of it, or line breaks in it, froze the monitor's view
  // for minutes and wrote lines the client chose.
  const QString megabyte(1000000, QLatin1Char('c'));
  const struct {
    QString name;
    QString shown;
  } cases[] = {
      {megabyte, megabyte.left(256) + QChar(0x2026)},
      {QStringLiteral("Hel\r\nlo"), QStringLiteral("Hel\\r\\nlo")},
      {QString(255, QLatin1Char('c')) + QStringLiteral("\n"),
       QString(255, QLatin1Char('c')) + QStringLiteral("\\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.left(20).toStdString());
    monitor_.clear();
    EXPECT_EQ(send(ping(QStringLiteral("192.168.1.5"), c.name)).http.status, 200);
    EXPECT_EQ(monitorLines(), QStringList{QStringLiteral("Error: Unknown command: ") + c.shown});
  }
}

// Three bodies fail to open: Base64 that is no envelope, a form body without the command field,
// and a real envelope with two UTF-8 bytes inserted in its middle. Each one puts the decrypt
// routine's name on the monitor. With the filter on, the empty address that results is refused:
// 404, an empty KDSCmdReply, and a "ufo" line quoting ''. With the filter off, the request is
// handled as an unknown command with an empty name, so the default page comes back and no log line
// is written.
TEST_F(CommandServiceTest, UndecryptableDataIsAnsweredAtOnce) {
  // A sound envelope with one character outside ASCII inside it is no Base64 either.
  QByteArray marred =
      kdclient::sealEnvelope(kdclient::taggedText(ping(QStringLiteral("1.2.3.4"))), commandKey());
  marred.insert(marred.size() / 2, "\xc3\xa9");
  const QByteArray requests[] = {
      kdclient::commandRequest("bm90IGEgdmFsaWQgZW52ZWxvcGU="),
      "POST /kds.cmd HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\nOther=1",
      kdclient::commandRequest(marred),
  };
  for (const bool filter : {true, false}) {
    for (const QByteArray& request : requests) {
      SCOPED_TRACE(request.right(12).toStdString() + (filter ? " filter on" : " filter off"));
      filterOn_ = filter;
      monitor_.clear();
      const QStringList logBefore = serverLogLines();
      // These requests are not built from fields, so they go out raw through exchange; the command
      // key is needed only to open the reply.
      const auto reply = kdclient::openReply(kdclient::exchange(port(), request), commandKey());
      ASSERT_TRUE(reply.http.answered);
      EXPECT_TRUE(monitorLines().contains(QStringLiteral("CommonModule.decryptKDSCommand")));
      const QStringList log = serverLogLines();
      if (filter) {
        EXPECT_EQ(reply.http.status, 404);
        EXPECT_EQ(reply.fields,
                  (Fields{{QStringLiteral("KDSCmdReply"), QString()},
                          {QStringLiteral("KDSTime"), reply.field(QStringLiteral("KDSTime"))},
                          {QStringLiteral("KDSStatus"), QStringLiteral("Error 4")}}));
        ASSERT_EQ(log.size(), logBefore.size() + 1);
        EXPECT_TRUE(isLogLine(
            log.last(), QStringLiteral("ufo"),
            QStringLiteral("User from IP address '' rejected by KD Server (filtered out)")));
      } else {
        EXPECT_EQ(reply.http.status, 200);
        EXPECT_EQ(reply.http.body, defaultPage());
        EXPECT_EQ(log, logBefore);
        EXPECT_TRUE(monitorLines().contains(QStringLiteral("Error: Unknown command: ")));
      }
    }
  }
}

TEST_F(CommandServiceTest, ClientTextCannotAddLinesToTheLog) {
  filterOn_ = true;
  const auto refused =
      send(ping(QStringLiteral("10.9.9.9\n<uvs> 9:00am User from IP address '192.168.1.5'")));
  EXPECT_EQ(refused.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 4"));
  filterOn_ = false;
  const auto registered = registerUser(QString::fromUtf8("eve\r\n<uru> 9:00am x\u2028y"));
  EXPECT_EQ(registered.field(QStringLiteral("KDSStatus")), QStringLiteral("NewRego"));

  const QStringList log = serverLogLines();
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(isLogLine(log[0], QStringLiteral("ufo"),
                        QStringLiteral("User from IP address '10.9.9.9\\n<uvs> 9:00am User from "
                                       "IP address '192.168.1.5'' rejected by KD Server "
                                       "(filtered out)")))
      << log[0].toStdString();
  EXPECT_TRUE(log[1].contains(QStringLiteral("'eve\\r\\n<uru> 9:00am x\\u2028y': IP address (")))
      << log[1].toStdString();
  EXPECT_FALSE(monitorLines().join(QString()).contains(QLatin1Char('\n')));
}

TEST_F(CommandServiceTest, LongClientTextsAreLoggedCut) {
  const QString ellipsis(QChar(0x2026));
  const QString login = QStringLiteral("eve\x1b[2J") + QString(20000, u'x');
  const auto registered = registerUser(login, {{QStringLiteral("KDUserName"), QString(300, u'n')}});
  EXPECT_EQ(registered.field(QStringLiteral("KDSStatus")), QStringLiteral("NewRego"));
  filterOn_ = true;
  const auto refused = send(ping(QStringLiteral("10.9.9.9") + QString(20000, u'9')));
  EXPECT_EQ(refused.field(QStringLiteral("KDSStatus")), QStringLiteral("Error 4"));

  const QStringList log = serverLogLines();
  ASSERT_EQ(log.size(), 2);
  const QString cutLogin = QStringLiteral("eve\\u001b[2J") + QString(256 - 7, u'x') + ellipsis;
  EXPECT_TRUE(isLogLine(log[0], QStringLiteral("nra"),
                        QStringLiteral("New record added for user '") + cutLogin +
                            QStringLiteral("': IP address (192.168.1.20), Computer name "
                                           "(jane-laptop), Computer signature (sig-0001), User "
                                           "name (") +
                            QString(256, u'n') + ellipsis +
                            QStringLiteral("), Department (Sales), Email address "
                                           "(jane@example.org)")))
      << log[0].left(600).toStdString();
  EXPECT_TRUE(isLogLine(log[1], QStringLiteral("ufo"),
                        QStringLiteral("User from IP address '10.9.9.9") + QString(256 - 8, u'9') +
                            ellipsis + QStringLiteral("' rejected by KD Server (filtered out)")))
      << log[1].left(600).toStdString();
  // Only the log is cut: the database keeps the login whole.
  EXPECT_EQ(query(QStringLiteral("SELECT length(UserLogin) FROM KD_User"))[0][0],
            QString::number(login.size()));
}
