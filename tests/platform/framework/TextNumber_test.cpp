/*
 * Checks that textToNumber skips leading blanks, reads an optional sign directly followed by
 * digits, stops at the first other character, gives 0 when no digits come, and clamps overflow to
 * qint64's bounds.
 */
#include "platform/framework/TextNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(TextNumber, TakesTheLeadingWholeNumber) {
  // Each input is paired with the number expected from it.
  const struct {
    const char* text;
    qint64 expected;
  } cases[] = {
      {"11400", 11400},
      {"  42abc", 42},
      {"-7", -7},
      {"+8", 8},
      {"3.9", 3},
      {"", 0},
      {"abc12", 0},
      {"- 5", 0},
      {"99999999999999999999", std::numeric_limits<qint64>::max()},
      {"-99999999999999999999", std::numeric_limits<qint64>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(framework::textToNumber(QString::fromLatin1(c.text)), c.expected);
  }
}

}  // namespace
