// The peer's seeded world as the map benchmarks load it: its nature, and over
// the 20 × 20 block from (20, 20) something of ada's (1001) on every cell; or
// its nature and ada's castle with its village.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "world/gen.h"

namespace qm::bench {

inline nlohmann::json seededBlockEntities(const peer::GenWorld& w) {
  nlohmann::json ents = nlohmann::json::array();
  int64_t id = 1;
  const int32_t types[] = {102, 76, 109, 1, 104, 345};
  for (int y = 0; y < w.height; y++)
    for (int x = 0; x < w.width; x++) {
      if (x >= 20 && x < 40 && y >= 20 && y < 40) {
        const int32_t t = types[(x * 7 + y * 3) % 6];
        const char* cls = t == 1 ? "nature" : t == 76 || t == 345 ? "unit" : "building";
        ents.push_back({{"id", id++}, {"type", t}, {"class", cls}, {"owner", 1001}, {"x", x}, {"y", y},
                        {"hp", 30}, {"max_hp", 120}, {"level", 1 + (x + y) % 3}});
      } else if (int t = w.at(x, y)) {
        ents.push_back({{"id", id++}, {"type", t}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}});
      }
    }
  return ents;
}

// The snapshot of the world's nature and ada's castle (99) with eleven
// houses on the 4 × 3 cells from (30, 30), the buildings numbered from
// firstBuilding, or on after the nature when it is 0.
inline std::string seededCastleSnapshot(const peer::GenWorld& w, int64_t firstBuilding = 0) {
  nlohmann::json ents = nlohmann::json::array();
  int64_t id = 1;
  for (int y = 0; y < w.height; y++)
    for (int x = 0; x < w.width; x++)
      if (int t = w.at(x, y)) ents.push_back({{"id", id++}, {"type", t}, {"class", "nature"}, {"x", x}, {"y", y}});
  if (firstBuilding) id = firstBuilding;
  for (int i = 0; i < 12; i++)
    ents.push_back({{"id", id++}, {"type", i ? 102 : 99}, {"class", "building"}, {"owner", 1001},
                    {"x", 30 + i % 4}, {"y", 30 + i / 4}, {"hp", 30}, {"max_hp", 120}});
  return nlohmann::json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump();
}

}  // namespace qm::bench
