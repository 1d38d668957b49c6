// Linked into the test programs that drive windows: each test starts a run of its own, with no
// quit under way, whatever an earlier test of the same process quit. A test that starts the
// program more than once resets the quit itself between its runs.
#include <gtest/gtest.h>

#include "platform/framework/widgets/Application.h"

namespace {

class NewRunEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { framework::resetQuitForTesting(); }
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new NewRunEachTest);
  return true;
}();

}  // namespace
