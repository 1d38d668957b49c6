/*
 * Tests the module's checks on typed text: which characters count as digits or as address
 * characters, which single keys count as editing keys, how an IPv4 address with optional wildcards
 * and port is split into parts, and that a window move is recorded only once preferences are
 * loaded. Most tests are tables run in a loop, with SCOPED_TRACE naming the row that fails.
 */
#include "common/InputChecks.h"

#include <gtest/gtest.h>

#include "common/CommonModule.h"

namespace {

using namespace CommonModule;

// Going by the table, isAllDigits accepts only ASCII 0 to 9, and isIPAddressText also accepts '.'
// and ':'. Both accept empty text, and neither checks the shape of an address, so "1.2:3" passes.
TEST(InputChecks, CharacterClasses) {
  struct Case {
    QString text;
    bool digits;
    bool address;
  } cases[] = {
      {"", true, true},       {"0123456789", true, true}, {"12a", false, false},
      {"1.2:3", false, true}, {"1 2", false, false},      {"*", false, false},
      {"١٢", false, false},  // Arabic-Indic digits are not decimal digits here
      {"-1", false, false},
      // Characters whose low byte is a digit, ".", or ":", and the first beyond ASCII.
      {QString(QChar(0x0131)), false, false},
      {QStringLiteral("1") + QChar(0x00b9), false, false},
      {QString(QChar(0x012e)), false, false},
      {QString(QChar(0x013a)), false, false},
      {QString(QChar(0x0080)), false, false},
      {QString(QChar(0x007f)), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(isAllDigits(c.text), c.digits);
    EXPECT_EQ(isIPAddressText(c.text), c.address);
  }
}

TEST(InputChecks, EditingKeys) {
  for (char16_t key : {8, 127, 28, 29}) {
    SCOPED_TRACE(int(key));
    // A key is passed as a one-character text.
    EXPECT_TRUE(isEditingKey(QString(QChar(key))));
  }
  // Tab, Return, Enter, Up and Down arrows, printable keys, nothing, two keys at once.
  for (const QString& key :
       {QString("\t"), QString("\r"), QString(QChar(3)), QString(QChar(30)), QString(QChar(31)),
        QString("a"), QString("1"), QString(), QString("\b\b")}) {
    SCOPED_TRACE(key.toStdString());
    // No text and the two-character "\b\b" both fail, so only a single character can be an editing
    // key.
    EXPECT_FALSE(isEditingKey(key));
  }
}

// Going by the table, "*" is accepted only as a whole third or fourth octet and only with
// wildcards on. Octets may carry leading zeros or be empty ("..." passes). A port must be 0 to
// 65535, but leading zeros are allowed.
TEST(InputChecks, ParseIPAddress) {
  struct Case {
    QString text;
    bool wildcards;
    bool ok;
    QStringList parts;  // expected octets on success
    QString port;       // expected port; "?" when it must stay untouched
  } cases[] = {
      {"192.168.1.10", false, true, {"192", "168", "1", "10"}, ""},
      {"192.168.1.*", true, true, {"192", "168", "1", "*"}, ""},
      {"192.168.1.*", false, false, {}, ""},
      {"192.168.*.*", true, true, {"192", "168", "*", "*"}, ""},
      {"192.168.*.*", false, false, {}, ""},
      {"192.168.*.5", true, true, {"192", "168", "*", "5"}, ""},
      {"*.168.1.1", true, false, {}, ""},
      {"192.*.1.1", true, false, {}, ""},
      {"192.*.1.1", false, false, {}, ""},
      {"192.168.1.**", true, false, {}, ""},
      {"192.168.1.1*", true, false, {}, ""},
      {"10.0.0.1:8080", false, true, {"10", "0", "0", "1"}, "8080"},
      {"10.0.0.1:65535", false, true, {"10", "0", "0", "1"}, "65535"},
      {"10.0.0.1:0", false, true, {"10", "0", "0", "1"}, "0"},
      {"10.0.0.1:00000000000080", false, true, {"10", "0", "0", "1"}, "00000000000080"},
      {"10.0.0.*:80", true, true, {"10", "0", "0", "*"}, "80"},
      {"10.0.0.1:65536", false, false, {}, "?"},
      {"10.0.0.1:99999999999999999999", false, false, {}, "?"},
      {"10.0.0.1:", false, false, {}, "?"},
      {"10.0.0.1:*", true, false, {}, "?"},
      {"256.1.1.1", false, false, {}, ""},
      {"1.1.1.256:80", false, false, {}, "80"},  // the port is handed back before the parts fail
      {"0255.1.1.1", false, true, {"0255", "1", "1", "1"}, ""},
      {"00000000000000000001.2.3.4", false, true, {"00000000000000000001", "2", "3", "4"}, ""},
      {"...", false, true, {"", "", "", ""}, ""},
      {"1.2.3", false, false, {}, "?"},
      {"1.2.3.4.5", false, false, {}, "?"},
      {"1.2.3.4:5:6", false, false, {}, "?"},
      {"1.2.3.4/24", false, false, {}, "?"},
      {" 1.2.3.4", false, false, {}, "?"},
      {"1.2.3.4 ", false, false, {}, "?"},
      {"1.2.3.-4", false, false, {}, "?"},
      {"", false, false, {}, "?"},
      {"1.2:3.4.5", false, false, {}, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.text + (c.wildcards ? " with wildcards" : "")).toStdString());
    // The sentinels show what a call leaves alone: a failed parse must not touch the octets, and a
    // port of "?" must stay "?".
    QString o1 = "a", o2 = "b", o3 = "c", o4 = "d", port = "?";
    EXPECT_EQ(parseIPAddress(c.text, c.wildcards, o1, o2, o3, o4, port), c.ok);
    const QStringList parts = c.ok ? c.parts : QStringList{"a", "b", "c", "d"};
    EXPECT_EQ((QStringList{o1, o2, o3, o4}), parts);
    // The port is checked on every row, so failing rows expecting "" or "80" show the port is
    // written before the octets are rejected.
    EXPECT_EQ(port, c.port);
  }
}

TEST(InputChecks, MarkWindowMovedOnlyAfterPrefsLoaded) {
  // These are module-wide flags that other tests also see, so the test sets both first and puts
  // them back to false at the end.
  isWindowMoved = false;
  isPrefsLoaded = false;
  markWindowMoved();
  EXPECT_FALSE(isWindowMoved);
  isPrefsLoaded = true;
  markWindowMoved();
  EXPECT_TRUE(isWindowMoved);
  isPrefsLoaded = false;
  isWindowMoved = false;
}

}  // namespace
