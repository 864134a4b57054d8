// Hooks for the engine's own tests and benchmarks; product code never calls them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engine::testing {

// Pretends the renderer's largest texture side is n (0: the renderer's own),
// so that tiling can be tested on a renderer whose limit is huge. Applies to
// images made afterwards.
void setMaxTextureSize(int n);
// Drops every triangle list and fill just before it would reach SDL, so that
// a benchmark can time the engine's own work without the rasteriser's.
void setSkipGeometry(bool on);
// Hands every scaled copy to SDL whole, as the engine did before it stretched
// only the visible part of one that leaves its target on the software
// renderer; for tests that compare the two.
void setWholeStretch(bool on);
// The least pixels a translucent fill covers before the software renderer's
// blend is worked out by the engine instead of SDL (default 512); 0 sends
// every one that way, a huge value none.
void setTableFillMinimum(std::int64_t pixels);
// Off: a picture drawn filtered and scaled on the software renderer is
// stretched by SDL at every draw, as before the engine kept stretched copies.
void setScaledCopies(bool on);
// How many draws have been stretched in part so far.
int stretchedParts();
// Rasterises and presents every frame of the loop, also one that repeats the
// last (as the loop did before it dropped those), for benchmarks that compare.
void setDrawEveryFrame(bool on);
// Frames the loop (run or stepFrame) has made so far, and how many of them it drew.
int loopFrames();
int drawnFrames();
// Off: a frame that differs from the last in a few draws is rasterised whole,
// as before the engine redrew only where those draws were or are.
void setPartialFrames(bool on);
// Off: a frame that draws a picture rewritten from bytes as the last frame
// did is redrawn wherever it lies, as before only where its bytes changed.
void setRenewedParts(bool on);
// The pixels the last drawn frame rasterised (every image it drew into, or
// only the part of the screen that changed).
std::int64_t lastDrawnArea();
// Off: every present copies the whole screen into the window, as before the
// software renderer's presents sent only what a partial frame redrew.
void setPartialPresents(bool on);
// Off: no block is kept resident for the large pictures a frame makes after
// the first (engine.cpp, keepPictureBlockWarm); each takes fresh memory.
void setPictureBlockWarming(bool on);
// The pixels the last present copied into the window.
std::int64_t lastPresentedArea();

// Off: every anti-aliased shape reaches the software renderer as triangles,
// as before the engine kept shapes as tiles; for tests that compare the two.
void setShapeTiles(bool on);
// Tiles made so far, and how many the cache holds now.
std::int64_t shapeTileBakes();
std::size_t shapeTileCount();
// The bytes of the tiles kept.
std::int64_t shapeTileBytes();
// Bounds the cache to n tiles (0: the default), dropping the oldest beyond it.
void setShapeTileLimit(std::size_t n);
// Off: a new tile's triangles are filled by SDL's software renderer, as
// before the engine worked out their coverage itself; for tests that compare
// the two and for timing them.
// Switching drops the tiles made so far. How many tiles the engine filled.
void setOwnTileFill(bool on);
std::int64_t ownTileFills();
// Off: a line, circle or rectangle drawn again with the same parameters builds
// its triangles and tile key anew, as before the engine kept them by those
// parameters; and how many such draws came from what was kept so far.
void setShapeMemo(bool on);
std::int64_t shapeMemoHits();
// Off: a Mesh finds its tile by the cache's key at every draw, as before it
// kept its tiles' handles; and how many draws found theirs by a handle so far.
void setMeshTileHandles(bool on);
std::int64_t meshTileHandleHits();

// Off: tinted text on the software renderer is white coverage that SDL tints
// at each copy, as before the engine kept glyph pages per colour.
void setTintedGlyphs(bool on);
// The pixels of every glyph page kept in a colour, in bytes.
std::int64_t tintedGlyphBytes();
// Off: a glyph page's texture and its tinted copies are the page's whole
// side from the start, as before the engine made them only as tall as the
// page's rows of glyphs; for tests that compare the two. A page's pictures
// made before are made anew at their next draw.
void setFittedGlyphPages(bool on);
// Waits for the glyphs asked for by prepareGlyphs; how many glyphs faces
// took from there so far.
void waitPreparedGlyphs();
std::int64_t preparedGlyphsTaken();

// Off: a picture copied unscaled and blended on the software renderer is
// blended whole, also where it is opaque, as before the engine copied its
// opaque parts as they are.
void setOpaqueParts(bool on);

// Off: every textured quad reaches the software renderer as triangles, which
// it turns back into rectangle copies itself, as before the engine sent
// upright quads to those copies at once.
void setDirectCopies(bool on);

// Off: every upright unscaled copy of a frame's list reaches the software
// renderer as a copy of its own, as before the engine blended runs of them
// into the target itself; for tests that compare the two.
void setOwnCopies(bool on);
// The bytes of pictures read back for the engine's copies in one frame list
// (2 MiB unless set); a single larger picture is still read alone.
void setReadBackPerFrame(std::int64_t bytes);
// The bytes all pictures' kept pixels may take (unless set, 16 MiB, more for a
// window larger than 1600 × 900; 0 goes back to that).
void setPixelBudget(std::int64_t bytes);
// Copies blended by the engine so far, and fills carried out in their runs.
std::int64_t ownCopies();
std::int64_t ownFills();
// Large layers stretched and blended by the engine in those runs so far
// (setOwnCopies off: none, each goes through a kept stretched copy).
std::int64_t ownStretches();
// Band parts of those copies left out so far because later plain writes
// of the run hide all their pixels, and parts cut to what those leave.
std::int64_t ownHidden();
std::int64_t ownCut();
// Off: those stretches, and the engine's blends of large pictures, take
// the baseline vector code where the processor has wider vectors too; for
// tests that compare the two with SDL.
void setWideStretch(bool on);
// Off: a kept stretch of a frame (keptlayer.h) is drawn anew every frame, as
// before the engine kept its pixels; for tests and benchmarks that compare.
void setKeptLayers(bool on);
// Kept stretches copied back whole so far.
std::int64_t keptLayerCopies();
// Off: a draw recording (drawrecord.h) records nothing and is never sent
// again, so its owner draws anew every time, as before; for tests that compare.
void setDrawRecordings(bool on);
// Recordings sent again so far.
std::int64_t drawRecordingReplays();
// Opens a frame's list on the current screen as the loop does, for
// benchmarks that time a frame as the client draws it; the end sends it whole.
void beginListedFrame();
void endListedFrame();

// Whether the memory prepareFreshPictures asked for is ready and not taken.
bool freshPicturesReady();

}  // namespace qm::engine::testing
