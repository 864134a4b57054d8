// SDL's allocations of a few megabytes and more (full-screen surfaces and
// textures) on huge pages, so that a first frame does not spend its time in
// page faults. Engine-internal.
#pragma once

#include <SDL2/SDL_stdinc.h>

#include <cstddef>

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
// How many large blocks are held now (tests).
size_t bigBlocksHeld();

}  // namespace qm::engine::detail
