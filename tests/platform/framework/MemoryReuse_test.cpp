#include "platform/framework/MemoryReuse.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/FreedHeap.h"

namespace {

constexpr qint64 kMB = 1 << 20;

// Freed blocks amid the heap stay resident until memory is given back; then all of them go:
// what stays is at most the heap's top.
TEST(MemoryReuse, GivesFreeHeapBeyondTheKeptAmountBack) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  framework::keepFreedMemoryForReuse();
  const qint64 before = testsupport::residentBytes();
  testsupport::FreedHeap freed(160, 1 << 20);
  const qint64 afterBurst = testsupport::residentBytes();
  ASSERT_GT(afterBurst, before + 120 * kMB);
  EXPECT_TRUE(framework::giveBackFreedMemory());
  EXPECT_LT(testsupport::residentBytes(), before + framework::kHeapTopKept + 8 * kMB);
}

// A busy server gives back only a surplus: more free memory come resident since the last
// give-back than kSurplusFreeMemory and than the heap holds in use. Memory once given back is
// not weighed again, so no trim runs for nothing.
TEST(MemoryReuse, GivesASurplusBackOnlyWhenItPays) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  framework::keepFreedMemoryForReuse();
  const struct {
    const char* name;
    int freedMB;
    int inUseMB;
    bool isGivenBack;
  } cases[] = {
      {"less than the surplus freed", 40, 0, false},
      {"a surplus freed", 96, 0, true},
      {"as much freed beside more in use", 96, 128, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<char>> inUse(c.inUseMB, std::vector<char>(1 << 20, 1));
    framework::giveBackFreedMemory();
    const qint64 before = testsupport::residentBytes();
    testsupport::FreedHeap freed(c.freedMB, 1 << 20);
    const qint64 afterBurst = testsupport::residentBytes();
    ASSERT_GT(afterBurst, before + (c.freedMB - 8) * kMB);

    EXPECT_EQ(framework::giveBackSurplusFreedMemory(), c.isGivenBack);
    if (c.isGivenBack) {
      EXPECT_LT(testsupport::residentBytes(), before + 16 * kMB);
      EXPECT_FALSE(framework::giveBackSurplusFreedMemory());
    } else {
      EXPECT_GT(testsupport::residentBytes(), afterBurst - 8 * kMB);
    }
  }
}

}  // namespace
