/*
 * Checks that ServerConfig::parse turns the settings text into either a ServerConfig or a QString
 * error, and that loadFile reports a missing file the same way. Each rejection starts from the
 * same known-good text and changes one setting, so the error can only come from that change.
 */
#include "platform/framework/ServerConfig.h"

#include <gtest/gtest.h>

namespace {

// Must parse cleanly on its own: every failing case below differs from it by one replacement.
const char kGood[] =
    "; comment\n"
    "[tls]\ncertificatePassPhrase = secret phrase\n"
    "[client]\ncommandKey=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n"
    "[preferences]\nkeyConstant1=0123456789abcdef\nkeyConstant2=fedcba9876543210\n"
    "[salts]\npasswordSalt=abcdefghijklmnopqrstu\nsignatureSalt=abcdefghijklmno\n"
    "[organisation]\nname=Acme, Inc.\n"
    "[support]\naddress=help@example.org\n";

TEST(ServerConfig, ParsesEverySettingVerbatim) {
  auto result = framework::ServerConfig::parse(kGood);
  ASSERT_TRUE(std::holds_alternative<framework::ServerConfig>(result));
  const auto& c = std::get<framework::ServerConfig>(result);
  EXPECT_EQ(c.certificatePassPhrase, "secret phrase");
  ASSERT_EQ(c.commandKey.size(), 32);
  EXPECT_EQ(static_cast<unsigned char>(c.commandKey[31]), 0x1f);
  EXPECT_EQ(c.preferenceKeyConstant1, "0123456789abcdef");
  EXPECT_EQ(c.organisationName, "Acme, Inc.");  // commas are not list separators here
  EXPECT_EQ(c.supportAddress, "help@example.org");
}

TEST(ServerConfig, RejectsMissingOrMalformedSettings) {
  struct Case {
    const char* from;
    const char* to;
    const char* mentions;
  } cases[] = {
      {"passwordSalt=abcdefghijklmnopqrstu", "passwordSalt=short", "salts.passwordSalt"},
      {"commandKey=00", "commandKey=zz", "client.commandKey"},
      {"keyConstant2=fedcba9876543210", "", "preferences.keyConstant2"},
      // used as raw bytes, so upper case would give another key
      {"keyConstant1=0123456789abcdef", "keyConstant1=0123456789ABCDEF",
       "preferences.keyConstant1"},
      {"[support]\naddress=help@example.org\n", "", "support.address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    QByteArray text(kGood);
    // QByteArray::replace changes every match, and each `from` appears once here. An empty `to`
    // deletes the setting. "commandKey=zz" swaps only the first two hex digits, so the key keeps
    // its length but stops being hex.
    text.replace(c.from, c.to);
    auto result = framework::ServerConfig::parse(text);
    ASSERT_TRUE(std::holds_alternative<QString>(result));
    // The error must name the bad setting as section.key.
    EXPECT_TRUE(std::get<QString>(result).contains(QString::fromLatin1(c.mentions)));
  }
}

TEST(ServerConfig, MissingFileIsAnErrorNamingIt) {
  // The path must stay absent on the test machine.
  auto result = framework::ServerConfig::loadFile("/nonexistent/kdserver.conf");
  ASSERT_TRUE(std::holds_alternative<QString>(result));
  EXPECT_TRUE(std::get<QString>(result).contains("/nonexistent/kdserver.conf"));
}

}  // namespace
