// What the engine holds in memory, by kind: the textures by whose pictures
// they are, and what is kept beside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engine {

// Whose pictures they are, for counting the textures by kind (memoryUse).
enum class PictureKind : uint8_t { other, glyphs, ground, chrome, art, count };
// While one lives, the pictures this thread makes count as kind's.
class PictureKindScope {
 public:
  explicit PictureKindScope(PictureKind kind);
  ~PictureKindScope();
  PictureKindScope(const PictureKindScope&) = delete;
  PictureKindScope& operator=(const PictureKindScope&) = delete;

 private:
  PictureKind before_;
};
// What the engine holds now, by kind, in bytes.
struct MemoryUse {
  int64_t textures = 0;  // every picture's texture (imageMemory)
  int64_t texturesBy[size_t(PictureKind::count)] = {};
  int64_t glyphCoverage = 0;  // the glyph pages' coverage, kept to make their textures anew
  int64_t pixelCopies = 0;    // pictures' pixels kept beside their textures for the engine's own copies
  int64_t scaledCopies = 0;   // the textures of pictures' scaled copies (within textures)
  int64_t largeBlocks = 0;    // mapped for SDL's large blocks: in use and kept for reuse
  int64_t mediumRegion = 0;   // the region made resident for a frame of many new pictures
};
MemoryUse memoryUse();
// Much was let go (a screen's pictures): the allocator is asked to give its
// free memory back to the system in the loop's next tick with time to spare,
// not in the frame. Safe on any thread.
void releaseFreeMemorySoon();

}  // namespace qm::engine
