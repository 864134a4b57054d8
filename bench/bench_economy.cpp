// The Empire tab's economy and events, a frame each at 1600 × 900: the
// Buildings page of three areas of 12 buildings each (armories with their
// research choices, workers' inputs, a research running) and 20 donors, as
// the leader sees it; and the Events page with the invasion and King of the
// Hill blocks. Two figures each: our own code with the renderer's
// rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "bench/desk_game.h"
#include "bench/empire_window.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace {

using namespace qm;
using nlohmann::json;

// The member count is a bare figure, as the roster is empty. threeAreas() states the same 24, so
// change both together to keep the two answers in agreement.
json leader() {
  return {{"empire",
           {{"tag", "IRON"}, {"name", "Iron Pact"}, {"is_leader", true}, {"my_powers", "IDKFPX"}, {"leader", "ada"},
            {"members", 24}, {"roster", json::array()}, {"invites", json::array()}, {"changes", json::array()}}}};
}

// The second answer that the tab is given, next to leader(): the areas with their buildings, the
// shared pool and the donors. The varied states come from remainders of the indexes, so every run
// draws the same page.
json threeAreas() {
  json st = json::array();
  const char* roles[] = {"empire_house", "empire_armory", "empire_farm", "empire_barn"};
  for (int a = 0; a < 3; ++a) {
    json bs = json::array();
    for (int i = 0; i < 12; ++i) {
      // Areas are 100 ids apart, so up to 100 buildings each fit without a clash. The three areas
      // take 22100 to 22111, 22200 to 22211 and 22300 to 22311.
      const int id = 22100 + a * 100 + i;
      // Roles repeat every four buildings, three of each per area. Building 5 is an armory, since
      // 5 % 4 is 1, at level 3, and it alone has a research running. The 60 there is a technology
      // id that runPage() must put in the catalog. Buildings 4 and 9 have a ready time, which
      // keeps that state apart from the research.
      bs.push_back({{"id", id}, {"name", "Empire building " + std::to_string(i)}, {"level", 1 + i % 3},
                    {"role", roles[i % 4]}, {"workers", i % 4}, {"max_workers", i % 4 == 3 ? 0 : 4},
                    {"ready_at", i % 5 == 4 ? 1765901200000 : 0}, {"research", i == 5 ? 60 : 0},
                    {"research_at", i == 5 ? 1765901500000 : 0}});
    }
    // The first area is the hq and the others are outposts, and only the second has a jam radius.
    // Their x values are 100, 130 and 160, which the donors below repeat.
    st.push_back({{"id", 9001 + a}, {"kind", a == 0 ? "hq" : "outpost"}, {"state", "standing"}, {"zone", 1 + a},
                  {"x", 100 + a * 30}, {"y", 90}, {"hp", 1500}, {"max_hp", 2000}, {"idle", {4, 2, 3, 1}},
                  {"housing", 40}, {"housed", 12}, {"jam_radius", a == 1 ? 3 : 0}, {"techs", json::array()},
                  {"buildings", bs}});
  }
  json donors = json::array();
  // i % 3 places the donors at the three areas' own coordinates, 7, 7 and 6 of them, so moving an
  // area means changing this formula too. The last of the four amounts is fixed at 1, so no donor
  // is left with nothing to give: donor 0 has 0, 0, 0 and 1.
  for (int i = 0; i < 20; ++i)
    donors.push_back({{"handle", "member " + std::to_string(i)}, {"player", 5000 + i}, {"x", 100 + (i % 3) * 30},
                      {"y", 90}, {"n", {i % 4, i % 3, i % 2, 1}}});
  return {{"enabled", true}, {"economy", true}, {"members", 24}, {"min_members", 3}, {"xp", 1250},
          {"pool", {{"food", 1200}, {"iron", 0}, {"gold", 35}, {"wood", 7}}},
          {"capacity", {{"food", 5000}, {"iron", 5000}, {"gold", 5000}, {"wood", 5000}}},
          {"structures", st}, {"donors", donors}};
}

json invasion() {
  // Scores fall by 60 a rank, from 1340.5 down to 680.5, so the rows are already in rank order.
  // The half point keeps them fractional.
  json standings = json::array();
  for (int i = 1; i <= 12; ++i)
    standings.push_back({{"rank", i}, {"tag", "E" + std::to_string(i)}, {"name", "Empire " + std::to_string(i)},
                         {"score", 1400.5 - i * 60}});
  return {{"active", true}, {"name", "The Long Night"}, {"phase", "Wave 3 of 8"}, {"phase_ends_ms", 1765901500000},
          {"next", "Wave 4"}, {"participating", true}, {"score", 1250.5}, {"rank", 2}, {"relic_hp", 3200},
          {"relic_max", 5000}, {"relic_x", 141}, {"relic_y", 92}, {"wave_units", 40}, {"units_left", 12},
          {"bunkers", 1}, {"bunkers_max", 3}, {"standings", standings}};
}

json hill() {
  // The eight castles lie on a slanted line from (20, 40) to (195, 117). IRON's own figure rises
  // from 0 to 21 and stays below the top of 40 at every castle.
  json castles = json::array(), table = json::array();
  for (int i = 0; i < 8; ++i)
    castles.push_back({{"zone", 1 + i}, {"x", 20 + i * 25}, {"y", 40 + i * 11}, {"holders", {"IRON", "SALT"}},
                       {"mine", 3 * i}, {"top", 40}});
  for (int i = 1; i <= 10; ++i)
    table.push_back({{"rank", i}, {"tag", "E" + std::to_string(i)}, {"name", "Empire " + std::to_string(i)}, {"score", 900 - i}});
  return {{"active", true}, {"name", "Crown of Ash"}, {"phase", "Day 2 of 5"}, {"phase_ends_ms", 1765907200000},
          {"next_count_ms", 1765901800000}, {"hour_points", 10}, {"end_bonus", 250}, {"score", 640}, {"rank", 1},
          {"castles", castles}, {"table", table}};
}

void runPage(benchmark::State& state, bool raster, const std::string& page) {
  bench::empireWindow w(state);
  if (!w.ok) return;
  desk::Game& g = w.g;
  desk::playScene& s = w.s;
  auto cat = std::make_shared<game::Catalog>();
  // Ids 60 to 65 must include the 60 that threeAreas() gives as the running research. Even ids are
  // production and odd ones housing, three of each.
  for (int id = 60; id < 66; ++id) {
    game::Tech t;
    t.ID = id, t.Name = "Empire technology " + std::to_string(id), t.Category = id % 2 ? "housing" : "production";
    cat->Techs.push_back(t);
  }
  s.cat = cat;
  desk::applyLayout(g, &s);
  // Both pages get the same data, and the page name alone decides which one is timed.
  bench::openEmpireTab(s, page, leader(), threeAreas());
  // The states held and fresh, as between two answers.
  desk::empireTab& t = desk::empireOf(s);
  t.evt.data = invasion();
  t.hill.data = hill();
  t.evt.at = t.hill.at = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // This clock runs an hour ahead, just as the two stamps above do, so the gap between them starts
  // near zero and grows only by the real time passed. Shift one without the other and they would
  // be an hour apart. The lambda captures nothing, so it holds no reference to this function's
  // locals.
  desk::panelOf(s).now = [] { return std::chrono::steady_clock::now() + std::chrono::hours(1); };
  bench::timeSocial(state, raster, g, s);
}

void BM_EconomyBuildings3x12OwnCode(benchmark::State& state) { runPage(state, false, "buildings"); }
void BM_EconomyBuildings3x12WithRenderer(benchmark::State& state) { runPage(state, true, "buildings"); }
void BM_EconomyEventsOwnCode(benchmark::State& state) { runPage(state, false, "events"); }
void BM_EconomyEventsWithRenderer(benchmark::State& state) { runPage(state, true, "events"); }

}  // namespace

BENCHMARK(BM_EconomyBuildings3x12OwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EconomyBuildings3x12WithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EconomyEventsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EconomyEventsWithRenderer)->Unit(benchmark::kMillisecond);
// This defines main(), so the file builds into a program of its own and cannot be linked with
// another benchmark file that does the same.
BENCHMARK_MAIN();
