// Pictures that stand in for the painted ground: pack strips (cut into tiles
// on demand) and ready tile files. One mutex guards them all; it is released
// before the painter's own lock is taken.
#include <cmath>
#include <mutex>

#include "internal/desk/terrain/terrain.h"

namespace qm::terrain {

namespace {

// Never destroyed, as the other caches the ground's pictures are made from:
// the thread that paints them aside may still be painting as the program
// ends, after the statics of this file would have gone.
std::mutex& overMu = *new std::mutex;
std::map<Kind, Pic>& overBase = *new std::map<Kind, Pic>;
tileMap &overFlat = *new tileMap, &overIso = *new tileMap, &tileFlat = *new tileMap, &tileIso = *new tileMap;

const uint8_t* px(const engine::Pixels& p, int x, int y) { return &p.rgba[(static_cast<size_t>(y) * p.w + x) * 4]; }

engine::Pixels blank(int w, int h) {
  engine::Pixels p;
  p.w = w;
  p.h = h;
  p.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  return p;
}

}  // namespace

void UseGround(std::map<Kind, Pic> strips) {
  std::lock_guard lock(overMu);
  std::erase_if(strips, [](const auto& e) { return !e.second; });
  overBase = std::move(strips);
  overFlat.clear();
  overIso.clear();
}

void UseGroundTiles(tileMap flat, tileMap iso) {
  std::lock_guard lock(overMu);
  tileFlat = std::move(flat);
  tileIso = std::move(iso);
}

bool picturedGround() {
  std::lock_guard lock(overMu);
  return !overBase.empty();
}

Pic overGround(Kind k, int variant) {
  std::lock_guard lock(overMu);
  auto s = overBase.find(k);
  // A strip too narrow (or too low) for the variant has no tile for it.
  if (s == overBase.end() || variant < 0 || s->second->w < flatSize * variant + flatSize || s->second->h < flatSize)
    return nullptr;
  auto& slot = overFlat[{k, variant}];
  if (!slot) {
    auto t = blank(flatSize, flatSize);
    for (int y = 0; y < flatSize; y++)
      std::copy_n(px(*s->second, flatSize * variant, y), flatSize * 4, &t.rgba[static_cast<size_t>(y) * flatSize * 4]);
    slot = std::make_shared<const engine::Pixels>(std::move(t));
  }
  return slot;
}

Pic overGroundIso(Kind k, int variant) {
  Pic flat = overGround(k, variant);
  if (!flat) return nullptr;
  std::lock_guard lock(overMu);
  auto& slot = overIso[{k, variant}];
  if (!slot) {
    auto t = blank(isoW, isoH);
    for (int y = 0; y < isoH; y++)
      for (int x = 0; x < isoW; x++) {
        if (!inDiamond(x, y)) continue;
        double f = (x + 0.5 - 56) / 112, d = (y + 0.5 - 28) / 56;
        int col = mod(static_cast<int>(std::floor((f - d + 0.5) * 75)), flatSize);
        int row = mod(static_cast<int>(std::floor((f + d + 0.5) * 75)), flatSize);
        std::copy_n(px(*flat, col, row), 4, &t.rgba[(static_cast<size_t>(y) * isoW + x) * 4]);
      }
    slot = std::make_shared<const engine::Pixels>(std::move(t));
  }
  return slot;
}

Pic tileFile(Kind k, int variant, bool iso) {
  std::lock_guard lock(overMu);
  const tileMap& m = iso ? tileIso : tileFlat;
  auto it = m.find({k, variant});
  return it == m.end() ? nullptr : it->second;
}

Pic GroundTile(Kind k, int variant) {
  if (Pic p = tileFile(k, variant, false)) return p;
  if (Pic p = overGround(k, variant)) return p;
  return DrawnGroundTile(k, variant);
}

Pic GroundTileIso(Kind k, int variant) {
  if (Pic p = tileFile(k, variant, true)) return p;
  if (Pic p = overGroundIso(k, variant)) return p;
  return DrawnGroundTileIso(k, variant);
}

std::string groundTileName(Kind k, int variant, bool iso) {
  return "assets/terrain/ground/" + std::string(iso ? "iso" : "flat") + "/" + kindWord(k) + "_v" +
         std::to_string(variant) + ".png";
}

}  // namespace qm::terrain
