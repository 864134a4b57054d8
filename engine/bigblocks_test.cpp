#include "engine/bigblocks.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <sys/mman.h>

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

// Outside the frames that make large blocks, a picture's large block comes
// from a kept block once pictureSpares is on (and goes back to the kept ones
// when freed); with none kept, and for every other block, from the base
// allocator: the frame never maps fresh huge pages of its own.
TEST(BigBlocks, APicturesLargeBlockTakesAKeptOne) {
  const detail::BigBlockFunctions f = detail::bigBlockFunctions();
  constexpr size_t mib = size_t{1} << 20;
  detail::makeBigBlocks(false);
  detail::dropSpareBlocks();
  detail::pictureSpares(true);
  const size_t held = detail::bigBlocksHeld();
  const size_t screen = size_t{1600} * 900 * 4 + 4096;
  detail::pictureBlocks(true);
  void* none = f.calloc(1, screen);  // nothing kept yet
  detail::pictureBlocks(false);
  EXPECT_EQ(detail::bigBlocksHeld(), held);
  EXPECT_EQ(detail::warmBigBlocks(screen, 1), 1);
  EXPECT_EQ(detail::spareBlocksOf(screen), 1u);
  EXPECT_EQ(detail::spareBlocksOf(screen + 4 * mib), 0u);
  void* other = f.malloc(3 * mib);  // not a picture's
  EXPECT_EQ(detail::spareBlocksOf(screen), 1u);
  detail::pictureBlocks(true);
  auto* pic = static_cast<unsigned char*>(f.calloc(1, 3 * mib));  // a window's iron, smaller than the kept block
  detail::pictureBlocks(false);
  ASSERT_NE(pic, nullptr);
  EXPECT_TRUE(onHugePage(pic));
  EXPECT_EQ(detail::spareBlocksOf(screen), 0u);
  EXPECT_EQ(detail::spareBlocksOf(2 * mib), 1u);  // the rest of the kept block, for the window's next picture
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);
  EXPECT_TRUE(pic[0] == 0 && pic[3 * mib - 1] == 0);
  std::memset(pic, 3, 3 * mib);
  f.free(pic);  // kept again, at the size it was trimmed to
  EXPECT_EQ(detail::spareBlocksOf(3 * mib), 1u);
  detail::pictureSpares(false);
  detail::pictureBlocks(true);
  void* off = f.malloc(3 * mib);
  detail::pictureBlocks(false);
  EXPECT_NE(off, pic);
  EXPECT_EQ(detail::bigBlocksHeld(), held);
  for (void* p : {none, other, off}) f.free(p);
  detail::dropSpareBlocks();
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

// Kept blocks none takes go after a while, but for the one kept warm for the
// window: the smallest that holds it.
TEST(BigBlocks, BlocksKeptLongGoButTheWarmOne) {
  constexpr size_t mib = size_t{1} << 20;
  detail::dropSpareBlocks();
  detail::warmBigBlocks(9 * mib, 1);
  detail::warmBigBlocks(5 * mib, 1);
  detail::warmBigBlocks(3 * mib, 1);
  ASSERT_EQ(detail::spareBlocksHeld(), 3u);
  detail::dropSpareBlocksKeptLong(5 * mib);  // none kept long yet
  EXPECT_EQ(detail::spareBlocksHeld(), 3u);
  detail::setSpareKeptFor(std::chrono::milliseconds(0));
  detail::dropSpareBlocksKeptLong(5 * mib);  // the blocks hold 10, 6 and 4 MiB
  EXPECT_EQ(detail::spareBlocksHeld(), 1u);
  EXPECT_EQ(detail::spareBlocksOf(5 * mib), 1u) << "the smallest that holds the window stays";
  EXPECT_EQ(detail::spareBlocksOf(7 * mib), 0u);
  detail::dropSpareBlocksKeptLong(64 * mib);  // none holds that: none is the warm one
  EXPECT_EQ(detail::spareBlocksHeld(), 0u);
  detail::setSpareKeptFor(std::chrono::milliseconds(250));
}

// The warmed region of a frame of many new pictures hands out the medium
// blocks that the frame's thread makes while pooling is on, zeroed for
// calloc and each once; other threads' blocks, other sizes, and every block
// once pooling is off or the region is full go where they went before; a
// pooled block grown keeps its bytes; a dropped region serves no more and
// lives on in the blocks it handed out.
TEST(BigBlocks, AWarmedRegionServesTheMediumBlocksOfOneFrame) {
  const detail::BigBlockFunctions f = detail::bigBlockFunctions();
  constexpr size_t kib = size_t{1} << 10;
  auto from = [](const void* p, const void* base, size_t len) {
    return static_cast<const char*>(p) >= static_cast<const char*>(base) &&
           static_cast<const char*>(p) < static_cast<const char*>(base) + len;
  };
  detail::warmMediumPool(1024 * kib);
  EXPECT_EQ(detail::mediumPoolUse(), (std::pair<size_t, size_t>{0, 1024 * kib}));
  // Not pooling yet: a medium block is the base allocator's.
  void* before = f.malloc(300 * kib);
  EXPECT_EQ(detail::mediumPoolUse().first, 0u);
  detail::poolMediumBlocks(true);
  auto* a = static_cast<unsigned char*>(f.calloc(1, 473 * kib));  // a chunk picture's surface
  ASSERT_NE(a, nullptr);
  const size_t usedA = detail::mediumPoolUse().first;
  EXPECT_GE(usedA, 473 * kib);
  const unsigned char* base = a - 16;
  bool zero = true;
  for (size_t i = 0; i < 473 * kib; i += 512) zero = zero && a[i] == 0;
  EXPECT_TRUE(zero && a[473 * kib - 1] == 0);
  std::memset(a, 4, 473 * kib);
  // Another thread's block is not the frame's.
  void* aside = nullptr;
  std::thread([&] { aside = f.malloc(100 * kib); }).join();
  EXPECT_FALSE(from(aside, base, 1024 * kib));
  f.free(aside);
  // Too small or too large for the region: not from it.
  void* small = f.malloc(4 * kib);
  void* large = f.malloc(3 * kib * kib);
  EXPECT_FALSE(from(small, base, 1024 * kib));
  EXPECT_FALSE(from(large, base, 1024 * kib));
  EXPECT_EQ(detail::mediumPoolUse().first, usedA);
  // Grown past its size, a pooled block moves with its bytes.
  auto* b = static_cast<unsigned char*>(f.malloc(200 * kib));
  ASSERT_TRUE(from(b, base, 1024 * kib));
  std::memset(b, 6, 200 * kib);
  EXPECT_EQ(f.realloc(b, 150 * kib), b);
  b = static_cast<unsigned char*>(f.realloc(b, 700 * kib));  // no room left: from the base allocator
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(from(b, base, 1024 * kib));
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[200 * kib - 1], 6);
  // A freed pooled block is not handed out again, and the pages it alone
  // held are given back.
  auto* c = static_cast<unsigned char*>(f.malloc(100 * kib));
  ASSERT_TRUE(from(c, base, 1024 * kib));
  std::memset(c, 9, 100 * kib);
  const uintptr_t page = 4096, inner = (reinterpret_cast<uintptr_t>(c) + page - 1) & ~(page - 1);
  auto resident = [](uintptr_t at) {
    unsigned char v = 0;
    return ::mincore(reinterpret_cast<void*>(at), 4096, &v) == 0 && (v & 1) != 0;
  };
  // The next block starts on the freed one's last page: that page stays.
  auto* e = static_cast<unsigned char*>(f.malloc(64 * kib));
  ASSERT_TRUE(from(e, base, 1024 * kib));
  std::memset(e, 7, 64 * kib);
  EXPECT_TRUE(resident(inner));
  f.free(c);
  EXPECT_FALSE(resident(inner));
  EXPECT_EQ(e[0], 7);
  EXPECT_EQ(e[64 * kib - 1], 7);
  EXPECT_EQ(f.realloc(e, 32 * kib), e);  // its size, before it, is still there
  EXPECT_EQ(a[473 * kib - 1], 4);
  auto* d = static_cast<unsigned char*>(f.malloc(100 * kib));
  ASSERT_TRUE(from(d, base, 1024 * kib));
  EXPECT_NE(d, c);
  detail::poolMediumBlocks(false);
  void* off = f.malloc(100 * kib);
  EXPECT_FALSE(from(off, base, 1024 * kib));
  // Dropped, the region's blocks stay usable until freed.
  detail::dropMediumPool();
  EXPECT_EQ(detail::mediumPoolUse(), (std::pair<size_t, size_t>{0, 0}));
  detail::poolMediumBlocks(true);
  void* late = f.malloc(100 * kib);
  EXPECT_FALSE(from(late, base, 1024 * kib));
  detail::poolMediumBlocks(false);
  EXPECT_EQ(a[473 * kib - 1], 4);
  for (void* p : {before, static_cast<void*>(a), small, large, static_cast<void*>(b), static_cast<void*>(d),
                  static_cast<void*>(e), off, late})
    f.free(p);
  // A new region once the old one's blocks are gone.
  detail::warmMediumPool(256 * kib);
  EXPECT_EQ(detail::mediumPoolUse(), (std::pair<size_t, size_t>{0, 256 * kib}));
  detail::dropMediumPool();
}


// Within the frame's region, besides the medium blocks: a new picture's
// small pixel block (a stretched copy of a ground cell), a block of the base
// allocator that grows to a medium size there (the renderer's queue, its
// bytes moved along), and a large block while large ones are not being made
// on huge pages (a layer of the view's size). Each only while the region
// has room for it.
TEST(BigBlocks, TheFramesRegionAlsoTakesSmallPicturesGrownBlocksAndLargeOnes) {
  const detail::BigBlockFunctions f = detail::bigBlockFunctions();
  constexpr size_t kib = size_t{1} << 10;
  detail::warmMediumPool(4096 * kib);
  const auto [used0, size] = detail::mediumPoolUse();
  ASSERT_EQ(size, 4096 * kib);
  detail::poolMediumBlocks(true);
  // A small block: the heap's unless a picture is being made.
  void* plain = f.malloc(4 * kib);
  EXPECT_EQ(detail::mediumPoolUse().first, used0);
  detail::pictureBlocks(true);
  void* tiny = f.malloc(detail::texturePoolMin - 1);
  EXPECT_EQ(detail::mediumPoolUse().first, used0);
  void* pic = f.malloc(22 * kib);
  detail::pictureBlocks(false);
  const size_t afterPic = detail::mediumPoolUse().first;
  EXPECT_GE(afterPic, 22 * kib);
  // A heap block grown to a medium size moves with its bytes.
  auto* grown = static_cast<unsigned char*>(f.malloc(8 * kib));
  EXPECT_EQ(detail::mediumPoolUse().first, afterPic);
  std::memset(grown, 5, 8 * kib);
  grown = static_cast<unsigned char*>(f.realloc(grown, 256 * kib));
  ASSERT_NE(grown, nullptr);
  const size_t afterGrown = detail::mediumPoolUse().first;
  EXPECT_GE(afterGrown, afterPic + 256 * kib);
  EXPECT_EQ(grown[0], 5);
  EXPECT_EQ(grown[8 * kib - 1], 5);
  // A large block while none are made on huge pages, where it fits; one
  // past the room left goes to the base allocator.
  void* layer = f.malloc(2560 * kib);
  ASSERT_NE(layer, nullptr);
  EXPECT_GE(detail::mediumPoolUse().first, afterGrown + 2560 * kib);
  const size_t afterLayer = detail::mediumPoolUse().first;
  void* tooLarge = f.malloc(2048 * kib);
  EXPECT_EQ(detail::mediumPoolUse().first, afterLayer);
  // Off again: a grown heap block stays with the heap.
  detail::poolMediumBlocks(false);
  void* later = f.realloc(f.malloc(8 * kib), 256 * kib);
  EXPECT_EQ(detail::mediumPoolUse().first, afterLayer);
  for (void* p : {plain, tiny, pic, static_cast<void*>(grown), layer, tooLarge, later}) f.free(p);
  detail::dropMediumPool();
  EXPECT_EQ(detail::mediumPoolUse(), (std::pair<size_t, size_t>{0, 0}));
}

}  // namespace
}  // namespace qm::engine
