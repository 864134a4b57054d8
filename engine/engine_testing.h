// Hooks for the engine's own tests and benchmarks; product code never calls them.
#pragma once

#include <cstdint>

namespace qm::engine::testing {

// Pretends the renderer's largest texture side is n (0: the renderer's own),
// so that tiling can be tested on a renderer whose limit is huge. Applies to
// images made afterwards.
void setMaxTextureSize(int n);
// Drops every triangle list just before it would reach SDL, so that a
// benchmark can time the engine's own work without the rasteriser's.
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

}  // namespace qm::engine::testing
