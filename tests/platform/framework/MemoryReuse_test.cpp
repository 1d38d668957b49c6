#include "platform/framework/MemoryReuse.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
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

}  // namespace
