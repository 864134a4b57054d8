#include "engine/bigblocks.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace qm::engine {
namespace {

bool onHugePage(const void* p) { return (reinterpret_cast<uintptr_t>(p) & ((uintptr_t{2} << 20) - 1)) == 0; }

TEST(BigBlocks, LargeBlocksAreOursSmallOnesAndEarlierOnesStaySDLs) {
  // A block from before the allocator was set goes back to SDL's own.
  void* early = SDL_malloc(64);
  ASSERT_TRUE(init().has_value());  // sets the allocator
  detail::useBigBlocks();           // a second time changes nothing
  const size_t held = detail::bigBlocksHeld();

  constexpr size_t mib = size_t{1} << 20;
  auto* big = static_cast<unsigned char*>(SDL_calloc(3, 3 * mib));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(onHugePage(big));
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);
  bool zero = true;
  for (size_t i = 0; i < 9 * mib; i += 4096) zero = zero && big[i] == 0;
  EXPECT_TRUE(zero);
  std::memset(big, 7, 9 * mib);

  // Grown, it keeps its bytes; shrunk within its pages, it stays where it is.
  big = static_cast<unsigned char*>(SDL_realloc(big, 13 * mib));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big[0], 7);
  EXPECT_EQ(big[9 * mib - 1], 7);
  EXPECT_EQ(SDL_realloc(big, 5 * mib), big);
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);

  // A small block grown past the line stays with SDL's allocator, bytes and all.
  auto* small = static_cast<unsigned char*>(SDL_malloc(100));
  std::memset(small, 9, 100);
  small = static_cast<unsigned char*>(SDL_realloc(small, 4 * mib));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small[99], 9);
  EXPECT_EQ(detail::bigBlocksHeld(), held + 1);

  SDL_free(small);
  SDL_free(big);
  SDL_free(early);
  SDL_free(nullptr);
  EXPECT_EQ(detail::bigBlocksHeld(), held);
  EXPECT_EQ(SDL_calloc(SIZE_MAX / 2, 4), nullptr);  // the product overflows
}

}  // namespace
}  // namespace qm::engine
