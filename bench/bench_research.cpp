// The research window's cost. A frame at 1600 × 900 of the research window
// on its largest tab (36 techs with row labels, edges and glyphs), the tech
// tooltip and the castle menu open, over the build mode's glow round 500 of
// the player's buildings with the building tip: our own code (rasterising
// off) and the total.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/buildings/buildingtip.h"
#include "internal/desk/buildings/install.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/buildings/techtree.h"
#include "internal/desk/play/scene.h"

namespace {

using namespace qm;
using nlohmann::json;

// Builds a catalog by hand with just what the window, glow and tip need here. index() runs last,
// once the techs and objects are all in place.
std::shared_ptr<game::Catalog> benchCatalog() {
  auto cat = std::make_shared<game::Catalog>();
  cat->Book.Castle.Radius = 6;
  // The six labels match the six rows the loop fills. The second category has no techs.
  cat->Book.TechCategories = {{"production", "Production", false, {"Tools", "Crafts", "Trade", "Masters", "Guilds", "Lore"}},
                              {"military", "Military", false, {}}};
  for (int i = 0; i < 36; ++i) {
    game::Tech t;
    t.ID = i + 1, t.Name = "Advanced Construction " + std::to_string(i + 1), t.Category = "production";
    t.Row = i / 6, t.Col = i % 6, t.Cost = game::Resources{100, 50, 20, 10}, t.Seconds = 600;
    t.Effect = "Work goes faster in every village";
    // Ids are index + 1, so i - 5 names the tech straight above: index 8, id 9, needs id 3.
    if (i >= 6) t.Needs = {i - 5};
    // A second need makes slanted edges. Index 15 also needs id 9, one row up and one column left.
    // In column 0 it wraps: index 12 needs id 6, at the end of the row two above.
    if (i >= 12 && i % 3 == 0) t.Needs.push_back(i - 6);
    t.Affects = {game::Affect{"building", "sawmill", 2, 0, "more wood"}};
    cat->Techs.push_back(t);
  }
  // Runtime scenes refer to these ids as entity types, and Race matches the player's. The first
  // pair is spelled out because bare braces give the loop no type to deduce.
  for (auto [id, role] : {std::pair{99, "castle"}, {10, "sawmill"}, {12, "armory"}}) {
    game::CatObject& o = cat->Objects[id];
    o.ID = id, o.Kind = "building", o.Role = role, o.Name = role, o.Race = 3;
  }
  cat->index();
  return cat;
}

void runResearch(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::installBuildings();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.cx = 500, s.cy = 500, s.cell = 24;
  auto me = std::make_shared<game::Player>();
  me->ID = 1001, me->Race = 3, me->Gold = me->Food = me->Iron = me->Wood = 100000;
  // Twelve castles 20 apart on one line, x 500 to 720. Only the first gets techs below, and the
  // view is centred on it.
  for (int i = 0; i < 12; ++i) me->Castles.push_back(game::XY{500 + 20 * i, 500, 1});
  me->CastleTechs = {game::CastleTech{500, 500, {1, 2, 3, 7}, {8}}};
  s.me = me;
  s.cat = benchCatalog();
  json ents = json::array({{{"id", 1}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 500}, {"y", 500}},
                           {{"id", 2}, {"type", 12}, {"class", "building"}, {"owner", 1001}, {"x", 502}, {"y", 501}, {"level", 2}}});
  // Rows of 60 sawmills from x 470 to 529, three apart in y. i / 60 drops the remainder, so there
  // are eight full rows and a ninth of 20 at y 504.
  for (int i = 0; i < 500; ++i)
    ents.push_back({{"id", 100 + i}, {"type", 10}, {"class", "building"}, {"owner", 1001}, {"x", 470 + i % 60},
                    {"y", 480 + i / 60 * 3}});
  (void)s.m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump());
  (void)s.m->Apply("vision", json{{"type", "vision"}, {"rect", {0, 0, 1000, 1000}}, {"visible", {{0, 0, 1000, 1000}}}}.dump());
  desk::applyLayout(g, &s);
  desk::openResearch(s);
  desk::buildState& b = desk::buildOf(s);
  b.techMenu = true;
  // The sawmill, the type of all 500 buildings above. at() throws if the catalog lacks it.
  b.buildSel = s.cat->Objects.at(10);
  const desk::rect win = desk::techPanelRect(s, g);
  const double strip = desk::armoryStripHeight(1, win.w);
  // Works out where the tiles lie in order to aim the pointer at one. The offsets must agree with
  // the window's own layout, or the pointer misses. They leave 12 on the left, right and bottom.
  const desk::rect canvas{win.x + 12, win.y + 66 + strip + 40, win.w - 24, win.h - 78 - strip - 40};
  // The pointer goes 5 in from this tile's corner, to bring up its tooltip.
  const desk::rect tile =
      desk::layoutTechs(desk::techsOf(s, s.cat->Book.TechCategories[0]), true, canvas).rects.at(9);
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gg, engine::Image& screen) {
        desk::drawBuildGlow(s, gg, screen, desk::mapRectN(gg));
        desk::drawTechScreen(s, gg, screen);
        desk::drawBuildingTip(s, gg, screen);
      },
      g, {int(tile.x + 5), int(tile.y + 5)});
  // Reported beside the times so a reader can tell which tech was hovered; nothing checks it.
  state.counters["hovered"] = double(b.techHover);
  // Leaves no installed hooks behind for the next benchmark in this process.
  desk::resetPlayHooks();
}

void BM_ResearchWindowOwnCode(benchmark::State& state) { runResearch(state, false); }
void BM_ResearchWindowWithRenderer(benchmark::State& state) { runResearch(state, true); }

}  // namespace

BENCHMARK(BM_ResearchWindowOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResearchWindowWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
