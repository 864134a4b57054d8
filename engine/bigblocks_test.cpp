#include "engine/bigblocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace qm::engine {
namespace {

bool onHugePage(const void* p) { return (reinterpret_cast<uintptr_t>(p) & ((uintptr_t{2} << 20) - 1)) == 0; }

TEST(BigBlocks, LargeBlocksAreOursSmallOnesAndOthersStayWithTheBaseAllocator) {
  const detail::BigBlockFunctions f = detail::bigBlockFunctions();
  detail::makeBigBlocks(true);
  const size_t held = detail::bigBlocksHeld();
  // A block the base allocator made goes back to it.
  void* foreign = std::malloc(64);
  f.free(foreign);

  constexpr size_t mib = size_t{1} << 20;
  auto* big = static_cast<unsigned char*>(f.calloc(3, 3 * mib));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(onHugePage(big));
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);
  bool zero = true;
  for (size_t i = 0; i < 9 * mib; i += 4096) zero = zero && big[i] == 0;
  EXPECT_TRUE(zero);
  std::memset(big, 7, 9 * mib);

  // Grown, it keeps its bytes; shrunk within its pages, it stays where it is.
  big = static_cast<unsigned char*>(f.realloc(big, 13 * mib));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(onHugePage(big));
  EXPECT_EQ(big[0], 7);
  EXPECT_EQ(big[9 * mib - 1], 7);
  EXPECT_EQ(f.realloc(big, 5 * mib), big);
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);

  // A small block grown past the line stays with the base allocator, bytes and all.
  auto* small = static_cast<unsigned char*>(f.malloc(100));
  ASSERT_NE(small, nullptr);
  std::memset(small, 9, 100);
  small = static_cast<unsigned char*>(f.realloc(small, 4 * mib));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small[99], 9);
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);

  f.free(small);
  f.free(big);
  f.free(nullptr);
  EXPECT_EQ(detail::bigBlocksHeld(), held);

  // A freed block is kept for the next one of its size, which calloc gives zeroed.
  auto* again = static_cast<unsigned char*>(f.malloc(12 * mib));
  ASSERT_NE(again, nullptr);
  std::memset(again, 5, 12 * mib);
  f.free(again);
  auto* reused = static_cast<unsigned char*>(f.calloc(1, 11 * mib));
  ASSERT_EQ(reused, again);
  bool cleared = true;
  for (size_t i = 0; i < 11 * mib; i += 4096) cleared = cleared && reused[i] == 0;
  EXPECT_TRUE(cleared && reused[11 * mib - 1] == 0);
  f.free(reused);
  EXPECT_EQ(detail::bigBlocksHeld(), held);

  // Off, a large block comes from the allocator underneath, and one of ours
  // made before is still taken back.
  void* kept = f.malloc(3 * mib);
  detail::makeBigBlocks(false);
  void* after = f.malloc(3 * mib);
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);
  f.free(after);
  f.free(kept);
  EXPECT_EQ(detail::bigBlocksHeld(), held);
  EXPECT_EQ(f.calloc(SIZE_MAX / 2, 4), nullptr);  // the product overflows
}

// Blocks made resident aside are the next large blocks made, no more are
// kept than the bound, and they go back to the system once dropped.
TEST(BigBlocks, WarmedBlocksAreTakenFirstAndGivenBackWhenDropped) {
  const detail::BigBlockFunctions f = detail::bigBlockFunctions();
  constexpr size_t mib = size_t{1} << 20;
  detail::makeBigBlocks(true);
  detail::dropSpareBlocks();
  detail::warmBigBlocks(mib, 2);  // too small to be a large block
  EXPECT_EQ(detail::spareBlocksHeld(), 0u);
  // A full-screen picture's block, as the loop warms it and SDL then asks for it.
  const size_t screen = size_t{1920} * 1080 * 4;
  detail::warmBigBlocks(screen + 4096, 2);
  EXPECT_EQ(detail::spareBlocksHeld(), 2u);
  auto* a = static_cast<unsigned char*>(f.malloc(screen + 72));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(onHugePage(a));
  EXPECT_EQ(detail::spareBlocksHeld(), 1u);
  detail::makeResident(a, screen);  // already so: nothing changes
  std::memset(a, 3, screen + 72);
  EXPECT_EQ(a[screen - 1], 3);
  detail::dropSpareBlocks();
  EXPECT_EQ(detail::spareBlocksHeld(), 0u);
  f.free(a);  // kept again for the frame's next one
  EXPECT_EQ(detail::spareBlocksHeld(), 1u);
  detail::dropSpareBlocks();
  // The kept blocks' bound (32 MiB) stops the warming early.
  detail::warmBigBlocks(15 * mib, 5);
  EXPECT_EQ(detail::spareBlocksHeld(), 2u);
  detail::dropSpareBlocks();
  EXPECT_EQ(detail::spareBlocksHeld(), 0u);
  detail::makeBigBlocks(false);
}

}  // namespace
}  // namespace qm::engine
