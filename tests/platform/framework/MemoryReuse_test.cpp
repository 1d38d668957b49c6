#include "platform/framework/MemoryReuse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <optional>
#include <vector>

#include "support/FreedHeap.h"

namespace {

constexpr qint64 kMB = 1 << 20;

// Resident memory of the program's own outside the heap, which no give-back returns.
class OtherMemory {
 public:
  explicit OtherMemory(int megabytes) : bytes_(size_t(megabytes) * kMB) {
    if (bytes_ == 0) return;
    at_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at_ != MAP_FAILED) std::memset(at_, 1, bytes_);
  }
  ~OtherMemory() {
    if (bytes_ != 0 && at_ != MAP_FAILED) ::munmap(at_, bytes_);
  }
  OtherMemory(const OtherMemory&) = delete;
  OtherMemory& operator=(const OtherMemory&) = delete;

 private:
  size_t bytes_;
  void* at_ = MAP_FAILED;
};

// Blocks of a megabyte held in use.
std::vector<std::vector<char>> blocksInUse(int megabytes) {
  return std::vector<std::vector<char>>(megabytes, std::vector<char>(1 << 20, 1));
}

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
// not weighed again, nor is what a give-back leaves resident, so no trim runs for nothing.
TEST(MemoryReuse, GivesASurplusBackOnlyWhenItPays) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  framework::keepFreedMemoryForReuse();
  const struct {
    const char* name;
    int freedMB;
    int inUseMB;
    int otherMB;  // resident beside the heap, come with the freed memory
    bool isGivenBack;
  } cases[] = {
      {"less than the surplus freed", 40, 0, 0, false},
      {"a surplus freed", 96, 0, 0, true},
      {"as much freed beside more in use", 96, 128, 0, false},
      {"a surplus freed beside other memory that stays", 96, 0, 96, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inUse = blocksInUse(c.inUseMB);
    framework::giveBackFreedMemory();
    const qint64 before = testsupport::residentBytes();
    const OtherMemory other(c.otherMB);
    testsupport::FreedHeap freed(c.freedMB, 1 << 20);
    const qint64 afterBurst = testsupport::residentBytes();
    ASSERT_GT(afterBurst, before + (c.freedMB + c.otherMB - 8) * kMB);

    EXPECT_EQ(framework::giveBackSurplusFreedMemory(), c.isGivenBack);
    if (c.isGivenBack) {
      EXPECT_LT(testsupport::residentBytes(), before + (c.otherMB + 16) * kMB);
      EXPECT_FALSE(framework::giveBackSurplusFreedMemory());
    } else {
      EXPECT_GT(testsupport::residentBytes(), afterBurst - 8 * kMB);
    }
  }
}

// One surplus check a poll, in order, each with what the load holds at it: memory freed since
// the step before (faulted in again after a give-back) and memory in use.
struct Check {
  const char* name;
  int freedMB;
  int inUseMB;
  int times;  // the same check, so many polls in a row
  bool isGivenBack;
};

void runChecks(const std::vector<Check>& checks) {
  framework::keepFreedMemoryForReuse();
  framework::giveBackFreedMemory();
  for (const Check& c : checks) {
    SCOPED_TRACE(c.name);
    const auto inUse = blocksInUse(c.inUseMB);
    std::optional<testsupport::FreedHeap> freed;
    if (c.freedMB > 0) freed.emplace(c.freedMB, 1 << 20);
    for (int i = 0; i < c.times; ++i)
      EXPECT_EQ(framework::giveBackSurplusFreedMemory(), c.isGivenBack);
  }
}

static_assert(framework::kSurplusFreeMemory == 64 * kMB &&
              framework::kMostSurplusFreeMemory == 256 * kMB);

// A give-back whose memory is resident again by the next poll, free or in use, paid nothing: a
// load takes and frees as much between every two polls. The growth needed doubles, up to the
// most; a give-back that holds sets it back, and every kChecksBackedOff polls without one
// halve it.
TEST(MemoryReuse, BacksOffWhileGiveBacksComeStraightBack) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  constexpr int kBackedOff = framework::kChecksBackedOff;
  runChecks({
      {"a surplus freed", 96, 0, 1, true},
      {"as much again: the give-back came straight back", 96, 0, 1, false},
      {"more than twice the surplus", 160, 0, 1, true},
      {"nothing: the give-back held", 0, 0, 1, false},
      {"a surplus freed again", 96, 0, 1, true},
      {"as much in use: the give-back came straight back", 0, 96, 1, false},
      // The polls since that raise, up to the kChecksBackedOff-th, where the need halves.
      {"a surplus freed, under the need raised", 96, 0, 1, false},
      {"nothing", 0, 0, kBackedOff - 3, false},
      {"a surplus freed at the last poll before the need halves", 96, 0, 1, false},
      {"a surplus freed as the need halves", 96, 0, 1, true},
      {"more than the most", 288, 0, 1, true},
      {"as much again, past twice the surplus", 288, 0, 1, true},
      {"as much again, past the most", 288, 0, 1, true},
  });
}

// An idle server's give-back ends a back-off: what comes after is a load of its own.
TEST(MemoryReuse, AnIdleGiveBackEndsABackOff) {
  if (!testsupport::kHeapIsTheCLibrarys) GTEST_SKIP() << "the sanitizers' allocator";
  runChecks({
      {"a surplus freed", 96, 0, 1, true},
      {"as much again: the give-back came straight back", 96, 0, 1, false},
  });
  framework::giveBackFreedMemory();
  const testsupport::FreedHeap freed(96, 1 << 20);
  EXPECT_TRUE(framework::giveBackSurplusFreedMemory());
}

}  // namespace
