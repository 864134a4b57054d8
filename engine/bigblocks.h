// SDL's allocations of a few megabytes and more (full-screen surfaces and
// textures) on huge pages, so that a first frame does not spend its time in
// page faults. Engine-internal.
#pragma once

#include <cstddef>

namespace qm::engine::detail {

// Installs the allocator under SDL's memory functions; once, before SDL_Init.
// Blocks SDL made before keep going to its own allocator.
void useBigBlocks();
// How many large blocks are held now (tests).
size_t bigBlocksHeld();

}  // namespace qm::engine::detail
