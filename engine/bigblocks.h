// SDL's allocations of a few megabytes and more (full-screen surfaces and
// textures) on huge pages, so that a first frame does not spend its time in
// page faults. Engine-internal.
#pragma once

#include <SDL2/SDL_stdinc.h>

#include <chrono>
#include <cstddef>
#include <utility>

namespace qm::engine::detail {

struct BigBlockFunctions {
  SDL_malloc_func malloc;
  SDL_calloc_func calloc;
  SDL_realloc_func realloc;
  SDL_free_func free;
};
// The allocator's functions, over the memory functions SDL had when first asked.
BigBlockFunctions bigBlockFunctions();
// Installs them as SDL's memory functions; once, before SDL_Init. Blocks SDL
// made before keep going to its own allocator. Not in the sanitizer build,
// whose leak checks follow SDL's blocks through the sanitizer's own malloc
// (and whose stacks an extra frame would cut short).
void useBigBlocks();
// Whether new large blocks are made here (on) or by the allocator underneath
// (off, the default); the ones made here are given back here either way. The
// loop turns it on for its first frame only, whose full-screen pictures are
// the start-up's page faults: later, the software renderer's short-lived
// surfaces (one per large triangle it fills, every frame) came out slower on
// fresh mappings than reused from the heap.
void makeBigBlocks(bool on);
bool makingBigBlocks();
// How many large blocks are held now (tests).
size_t bigBlocksHeld();
// The bytes mapped for large blocks (in use and kept for reuse), and for the
// medium regions (warmMediumPool), for the memory's count by kind.
std::pair<size_t, size_t> blockBytes();

// Fresh memory costs its first touch: the kernel zeroes each page as it is
// first written (on a virtual machine the host may have to back it first).
// Maps count blocks of n bytes and has their pages made resident here, then
// keeps them for the next large blocks made (see makeBigBlocks): for a
// thread aside, so that the first frame's full-screen pictures find their
// memory touched already. Stops early while the kept blocks are at their
// bound. Gives how many it made.
int warmBigBlocks(size_t n, int count);
// How many kept blocks hold n bytes or more.
size_t spareBlocksOf(size_t n);
// Whether a picture's large block (a huge page and more, made between
// pictureBlocks(true) and (false)) is taken from a kept block that holds it
// at any time, not only while makeBigBlocks is on: a window's iron or a layer
// of the screen's size, made in a frame, costs some 1,400 page faults of
// fresh memory (several milliseconds here) and none from a kept block made
// resident aside. Never a fresh mapping then: on huge pages, made in the
// frame, it costs the frame more than the faults it saves (their zeroing and
// the kernel's compaction). Off by default.
void pictureSpares(bool on);
// Has the pages of n bytes at p made resident and writable without writing
// them (nothing where the system cannot be asked); p may be memory that
// another thread is about to write, such as the window's surface.
void makeResident(void* p, size_t n);
// Gives every kept block back to the system: once no more large blocks are
// made here, nothing would take them.
void dropSpareBlocks();
// Gives back the kept blocks none took for a while (a quarter of a second), but for
// the smallest that holds warm bytes (the one kept warm for a window's size).
void dropSpareBlocksKeptLong(size_t warm);
// How long a kept block stays untaken before it goes (tests).
void setSpareKeptFor(std::chrono::milliseconds d);
// How many blocks are kept for reuse (tests).
size_t spareBlocksHeld();

// A frame that makes many new pictures of a few hundred kilobytes each (a
// world's first map frame: some twenty ground chunks, the chrome's iron, the
// glyph pages) spends much of its time in their first-touch page faults.
// Maps a region of n bytes and has its pages made resident (for a thread
// aside), to be handed out in order while poolMediumBlocks is on: each block
// of at least poolBlockMin bytes that the thread which turned it on makes
// (the frame's, not a decoder's aside) and that is not made on huge pages
// (makeBigBlocks), while the region has room; a medium block of SDL's own
// allocator grown then moves there. Blocks from it are never reused; the region is unmapped
// once dropped and its last block freed. Replaces a region not yet used.
inline constexpr size_t poolBlockMin = size_t{64} << 10;
void warmMediumPool(size_t n);
void poolMediumBlocks(bool on);
// A picture's new texture: while it is made (between pictureBlocks(true)
// and pictureBlocks(false), on the same thread) its pixel block comes from
// the region too from texturePoolMin bytes up. The first map frame's small
// pictures (a hundred-odd stretched copies of ground cells, glyph pages,
// pictures of a few kilobytes) otherwise grow the heap's fresh top, a page
// fault for each 4 KiB of it; they live as long as the large ones.
inline constexpr size_t texturePoolMin = size_t{1} << 10;
void pictureBlocks(bool on);
// Gives back the unused rest of the region and makes no more blocks from it.
void dropMediumPool();
// Bytes handed out from the region so far, and its size (tests).
std::pair<size_t, size_t> mediumPoolUse();

}  // namespace qm::engine::detail
