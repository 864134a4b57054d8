// A play scene without a link for the map's drawing tests: the map room's
// slots installed, the embedded art, a world model filled from JSON or from
// the peer's seeded world, and helpers to look at what was drawn.
#pragma once

#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/map/ground_files.h"
#include "internal/desk/map/install.h"
#include "internal/desk/map/isopass.h"
#include "internal/desk/map/terraindraw.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/play_testing.h"
#include "world/gen.h"

namespace qm::desk::testing {

// A copy of some embedded files, plus pictures made here, as the art tree.
struct memTree {
  std::map<std::string, std::vector<unsigned char>> bytes;
  std::vector<engine::EmbeddedFile> files;
  engine::EmbeddedFS fs;
  // A file of the embedded tree.
  void copy(const std::string& path) {
    const engine::EmbeddedFS* was = assetTree;
    assetTree = nullptr;
    auto b = assetFS().open(path);
    assetTree = was;
    if (!b) return;
    bytes[path].assign(b->begin(), b->end());
  }
  void picture(const std::string& path, int w, int h, RGBA c) {
    Image img = Image::create(w, h);
    img.fill(c);
    bytes[path] = *img.encodePNG();
  }
  void install() {
    for (auto& [p, b] : bytes) files.push_back({p, b});
    fs = engine::EmbeddedFS{"test", files};
    assetTree = &fs;
  }
};

// The seeded world's water, iron and gold cells in x0..x1, y0..y1.
inline tileSets seededSets(int x0, int y0, int x1, int y1) {
  static const peer::GenWorld w = peer::generateWorld(20261216);
  tileSets t;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const int k = w.at(x, y);
      if (k == peer::genWater) t.water.insert(game::cellKey(x, y));
      if (k == peer::genIron) t.iron.insert(game::cellKey(x, y));
      if (k == peer::genGold) t.gold.insert(game::cellKey(x, y));
    }
  return t;
}

class mapDrawTest : public playTest {
 protected:
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    installMapDrawing();
    forgetTerrainArt();
    installGround(false, "summer");
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    resetPlayHooks();
    forgetTerrainArt();
    assetTree = nullptr;
    playTest::TearDown();
  }
  // Replaces the model's entities; visible (rectangles [x0, y0, x1, y1]) puts fog in force.
  void load(const nlohmann::json& ents, const nlohmann::json& visible = nullptr,
            const nlohmann::json& area = {-50, -50, 500, 400}) {
    ASSERT_TRUE(s->m->Apply("snapshot", nlohmann::json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
    if (!visible.is_null()) {
      ASSERT_TRUE(s->m->Apply("vision", nlohmann::json{{"type", "vision"}, {"rect", area}, {"visible", visible}}.dump()));
    }
  }
  // The seeded world's nature in x0..x1, y0..y1 (ids by cell, as the peer
  // numbers them) and the fixture's hand-placed entities.
  static nlohmann::json seeded(int x0, int y0, int x1, int y1) {
    static const peer::GenWorld w = peer::generateWorld(20261216);
    nlohmann::json ents = nlohmann::json::array();
    std::ifstream in(std::string(QM_PEER_FIXTURES) + "/world-seeded.json");
    const nlohmann::json fx = nlohmann::json::parse(in);
    std::set<std::pair<int, int>> taken;
    for (const auto& e : fx["entities"]) {
      ents.push_back(e);
      taken.insert({e["x"].get<int>(), e["y"].get<int>()});
    }
    for (int y = std::max(0, y0); y <= std::min(w.height - 1, y1); y++)
      for (int x = std::max(0, x0); x <= std::min(w.width - 1, x1); x++)
        if (int t = w.at(x, y); t && !taken.contains({x, y}))
          ents.push_back({{"id", 50'000'000 + y * w.width + x}, {"type", t}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}});
    return ents;
  }
  // The scene's whole map pass on a w × h canvas (the map rectangle is all of it).
  Image pass(int w, int h, bool iso, double cx, double cy, double cell, bool beta = false,
             const std::string& season = "summer") {
    s->iso = iso, s->cx = cx, s->cy = cy, s->cell = cell;
    Image out = canvas(w, h);
    tick([&] {
      applyLook(g, beta, season, iso);
      s->drawMap(g, out, rect{0, 0, double(w), double(h)});
    });
    return out;
  }
  // Ground passes (no entities) until every blend of the view is baked.
  void settle(int w, int h, bool iso, double cx, double cy, double cell, bool beta = false,
              const std::string& season = "summer") {
    s->iso = iso, s->cx = cx, s->cy = cy, s->cell = cell;
    const int r = int(std::max(w, h) / cell) + 4;
    const tileSets sets = seededSets(int(cx) - r, int(cy) - r, int(cx) + r, int(cy) + r);
    Image out = canvas(w, h);
    const rect R{0, 0, double(w), double(h)};
    tick([&] {
      applyLook(g, beta, season, iso);
      for (int i = 0; i < 80; i++) {
        if (iso)
          drawMapIso(*s, g, out, {}, sets, nullptr, 0, R, {});
        else
          drawTerrain(*s, g, out, R, sets);
        if (!lookTerrainArt(g) || !lookTerrainArt(g)->busy()) return;
      }
    });
  }

 public:
  static int countOf(const Image& img, RGBA c) {
    int n = 0;
    auto px = img.readPixels();
    for (size_t i = 0; i < px.size(); i += 4) n += RGBA{px[i], px[i + 1], px[i + 2], px[i + 3]} == c;
    return n;
  }
};

}  // namespace qm::desk::testing
