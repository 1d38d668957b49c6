#include "platform/framework/MemoryReuse.h"

#include <gtest/gtest.h>

#include "support/FreedHeap.h"

namespace {

constexpr qint64 kMB = 1 << 20;

// Freed blocks amid the heap stay resident until memory is given back; then all but the kept
// amount goes.
TEST(MemoryReuse, GivesFreeHeapBeyondTheKeptAmountBack) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  framework::keepFreedMemoryForReuse();
  const qint64 before = testsupport::residentBytes();
  testsupport::FreedHeap freed(160, 1 << 20);
  const qint64 afterBurst = testsupport::residentBytes();
  ASSERT_GT(afterBurst, before + 120 * kMB);
  EXPECT_TRUE(framework::giveBackFreedMemory());
  EXPECT_LT(testsupport::residentBytes(), before + framework::kRetainedFreeMemory + 8 * kMB);
}

}  // namespace
