// Hooks for the engine's own tests and benchmarks; product code never calls them.
#pragma once

namespace qm::engine::testing {

// Pretends the renderer's largest texture side is n (0: the renderer's own),
// so that tiling can be tested on a renderer whose limit is huge. Applies to
// images made afterwards.
void setMaxTextureSize(int n);
// Drops every triangle list just before it would reach SDL, so that a
// benchmark can time the engine's own work without the rasteriser's.
void setSkipGeometry(bool on);

}  // namespace qm::engine::testing
