// The peer's world generator: the nature of a world (water, iron and gold
// deposits, trees) from a seed. Integer arithmetic and the project's seeded
// generator only, so the same seed gives the same cells on every machine.
// The world is cut into zones of 100 × 100 cells, each with its own lake,
// river, ponds, deposits and woods; one zone holds a sampler of every water
// neighbourhood, and the 40 × 40 corner at the origin is kept clear for a castle.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::peer {

inline constexpr int genTree = 1, genIron = 186, genGold = 187, genWater = 194;
inline constexpr int genZone = 100;

struct GenWorld {
  int width = 0, height = 0;
  std::vector<std::uint16_t> cells;  // the type on each cell (0: bare ground), row after row
  int at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : cells[static_cast<std::size_t>(y) * width + x];
  }
};

// The world of the seed; width and height are whole zones (at least one each).
GenWorld generateWorld(std::uint64_t seed, int width = 400, int height = 300);

// Where the sampler of water neighbourhoods lies: the 256 stamps, 4 cells
// apart, of the zone at (1, 1); stamp m has water at its centre and on the
// neighbours of mask m (N 1, E 2, S 4, W 8, NE 16, SE 32, SW 64, NW 128;
// north is towards larger y, as on the client's map).
inline constexpr int genSamplerX = 118, genSamplerY = 118;

}  // namespace qm::peer
