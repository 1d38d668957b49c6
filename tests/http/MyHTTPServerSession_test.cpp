// Session numbering, lookup and the value store.
#include "http/MyHTTPServerSession.h"

#include <gtest/gtest.h>

#include "PrintQt.h"
#include "http/HTTPServerModule.h"
#include "platform/framework/BuildStage.h"

namespace hsm = HTTPServerModule;

namespace {

// Each test starts and ends with the module's session list cleared, so numbering restarts at 101
// and no session from one test is visible in the next.
class Sessions : public ::testing::Test {
 protected:
  void SetUp() override { hsm::resetSessionsForTesting(); }
  void TearDown() override { hsm::resetSessionsForTesting(); }
};

TEST_F(Sessions, NumberedFrom101AndFoundByNumber) {
  // A lookup on an empty list yields nullptr rather than failing.
  EXPECT_EQ(hsm::findSession(0), nullptr);  // empty list
  const auto first = hsm::newSession();
  const auto second = hsm::newSession();
  EXPECT_EQ(first->Identifier(), 101);
  EXPECT_EQ(second->Identifier(), 102);
  // hsm::sessions keeps sessions in the order they were made, so the first one created sits at
  // index 0.
  ASSERT_EQ(hsm::sessions.size(), 2u);
  EXPECT_EQ(hsm::sessions[0], first);
  EXPECT_EQ(hsm::findSession(101), first);
  EXPECT_EQ(hsm::findSession(102), second);
  EXPECT_EQ(hsm::findSession(0), nullptr);
  EXPECT_EQ(hsm::findSession(103), nullptr);
}

TEST_F(Sessions, WritesItsDebugLines) {
  framework::setBuildStageForTesting(framework::BuildStage::Development);
  std::vector<QString> lines;
  hsm::systemLogWriter = [&lines](qint32, const QString& line) { lines.push_back(line); };
  hsm::newSession();
  // Resetting the list destroys the session, which writes the second, Destruct, line; the writer
  // is cleared before the checks so nothing logged later reaches this vector.
  hsm::resetSessionsForTesting();
  hsm::systemLogWriter = nullptr;
  ASSERT_EQ(lines.size(), 2u);
  // endsWith is used because each line carries a prefix closed by "] " before the text that
  // matters.
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] HTTPServSession(101): Construct")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] HTTPServSession(101): Destruct")));
}

TEST_F(Sessions, ValuesIgnoreCaseAndDefaultToEmptyText) {
  const auto session = hsm::newSession();
  // An unknown key still yields a valid QVariant holding empty text, not an invalid QVariant.
  const QVariant missing = session->Value(QStringLiteral("never"));
  EXPECT_TRUE(missing.isValid());
  EXPECT_EQ(missing.toString(), QString());
  // The two keys differ only in case, so the second write replaces the integer; findSession
  // returns the same object, so the value is seen through it as well.
  session->Value(QStringLiteral("Name"), 1);
  session->Value(QStringLiteral("NAME"), QStringLiteral("last"));
  EXPECT_EQ(session->Value(QStringLiteral("name")), QVariant(QStringLiteral("last")));
  EXPECT_EQ(hsm::findSession(session->Identifier())->Value(QStringLiteral("name")).toString(),
            QStringLiteral("last"));
}

}  // namespace
