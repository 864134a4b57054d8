// Frame cost of the store's and the daily rewards' busiest windows, headless
// at 1600 × 900: the daily window of a 30-day chain with both reward rows,
// two earlier chains and the premium banner over the premium rows; and the
// "Premium" pop-up with every item of the peer's inventory (each icon family,
// the speed-ups' minute budget with its returns), the shop footer with ten
// purchases and an item's tip; the market window on Browse with 300 orders
// and the take form of one, and on Log with 100 events; the event
// leaderboards with two prizes and two boards of 25 rows shown; the activity
// packs window with three cards (the peer's events fixture). Figures: our own code with the renderer's
// rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/auth/store.h"
#include "core/game/result.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/quests/daily.h"
#include "internal/desk/quests/packs.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/inventory_window.h"

namespace {

using namespace qm;
using nlohmann::json;

json dailyChain() {
  json days = json::array();
  const char* states[] = {"claimed", "lost", "claimed", "waiting", "waiting", "next"};
  for (int i = 0; i < 30; ++i) {
    json d{{"n", i + 1}, {"state", states[std::min(i, 5)]}, {"slot", i + 1}, {"expires_ms", 0},
           {"regular", {{"gold", 100 * (i + 1)}, {"wood", 50 * i}}},
           {"premium", {{"qmc", 5 + i}, {"items", {{{"id", "speedup_1h"}, {"name", "Speed-up, 1 hour"}, {"n", 1}}}}}}};
    days.push_back(d);
  }
  json other = json::array();
  for (int i = 0; i < 2; ++i)
    other.push_back({{"id", 900 + i}, {"chain_name", "Autumn chain"}, {"day", 3 + i}, {"regular", {{"gold", 50}}},
                     {"premium", {{"qmc", 5}}}, {"warning", "Claim it before the world ends."}});
  return {{"on", true}, {"premium", false}, {"chain_name", "Winter chain"}, {"live", true}, {"end", "restart"},
          {"days", days}, {"other", other}, {"waiting", 2}, {"today", true}};
}

// Times the scene's pop-up windows drawn as the loop draws them.
void timePop(benchmark::State& state, bool raster, bench::offlineGame& w) {
  bench::timeFrames(
      state, raster, [&](desk::Game& gm, engine::Image& dst) { w.s.drawPlayPop(gm, dst); }, w.g, {640, 300});
}

void runDaily(benchmark::State& state, bool raster) {
  bench::offlineGame w(state);
  if (!w.ok) return;
  desk::playScene& s = w.s;
  desk::openDaily(s);
  desk::dailyOf(s).at = desk::playClock::now() + std::chrono::hours(1);
  desk::dailyOf(s).busy = false;
  game::Result r;
  r.OK = true;
  r.Data = dailyChain().dump();
  if (!desk::applyDaily(s, r)) return state.SkipWithError("the chain does not read");
  timePop(state, raster, w);
}

void runInventory(benchmark::State& state, bool raster) {
  bench::offlineGame w(state);
  if (!w.ok) return;
  desk::Game& g = w.g;
  desk::playScene& s = w.s;
  std::ifstream f(QM_PEER_FIXTURES "/inventory.json");
  json inv = json::parse(f, nullptr, false);
  if (!inv.is_object()) return state.SkipWithError("no inventory fixture");
  for (auto& it : inv["items"]) it["count"] = 3;
  desk::openInventory(s);
  desk::invState& st = desk::invOf(s);
  st.data = inv;
  st.at = st.qmcAt = desk::playClock::now() + std::chrono::hours(1);
  auto shop = std::make_shared<auth::Shop>();
  shop->QMC = 12345;
  for (const auto& it : inv["items"])
    shop->Items.push_back({it.value("id", ""), it.value("name", ""), 20, false, false, true, ""});
  for (int i = 0; i < 12; ++i)
    shop->Purchases.push_back({1765800000000 - i * 3600000LL, "w1", "speedup_1h", "Speed-up, 1 hour", i + 1, 20,
                               20LL * (i + 1), 1000, 900});
  st.shop = shop;
  // The pointer rests on the first icon of the grid: its tip is drawn every frame.
  bench::timeFrames(
      state, raster,
      [&](desk::Game& gm, engine::Image& dst) {
        s.drawPlayPop(gm, dst);
        if (!st.tip && !inv["items"].empty()) st.tip = desk::invTip{inv["items"][3], 30, 700, 400};
        desk::drawInventoryTip(s, dst);
      },
      g, {700, 400});
}

void runMarket(benchmark::State& state, bool raster, int tab) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::marketClock = [] { return int64_t{0}; };  // no refresh while measured
  desk::playScene s;
  bench::offlinePlay(s, g);
  desk::openMarket(s, 5304);
  desk::marketWin& mk = desk::marketOf(s);
  mk.busy = false;
  mk.loaded = true;
  mk.info = {{"level", 3}, {"cap", 5000}, {"step", 100}, {"worth", {{"food", 100}, {"iron", 120}, {"gold", 300}, {"wood", 100}}},
             {"minutes_per_length", 30}, {"order", json::object()}, {"trades", json::array()}, {"busy", false},
             {"black", json::array()}, {"cancels", 1}, {"suspect_hours", 24}, {"suspect_after", 3},
             {"daily_cap", 20000}, {"daily", 1200}};
  mk.tab = tab;
  const char* res[] = {"food", "iron", "gold", "wood"};
  for (int i = 0; i < 300; ++i)
    mk.rows.push_back({{"market", 6000 + i}, {"owner_name", "trader" + std::to_string(i)},
                       {"relation", i % 3 ? "none" : "ally"}, {"suspicious", i % 7 == 0}, {"allowed", i % 5 != 0},
                       {"minutes", 30 * (1 + i / 20)}, {"rem", 100 * (1 + i % 9)}, {"buy", false}, {"res", "wood"},
                       {"options", {{{"res", "gold"}, {"per", 34}}, {{"res", "iron"}, {"per", 84}}}}});
  mk.browse = {.done = true, .buy = true, .res = "wood", .busy = false};
  mk.pick = 1;
  json log = json::array();
  for (int i = 0; i < 100; ++i)
    log.push_back({{"kind", i % 3 == 0 ? "started" : i % 3 == 1 ? "completed" : "ended"}, {"by", i % 2 ? "rook" : ""},
                   {"at_ms", 1765800000000 - i * 3600000LL}, {"other", "trader" + std::to_string(i)},
                   {"qty", 100 * (i + 1)}, {"res", res[i % 4]}, {"pay_amt", 37 * (i + 1)}, {"pay", res[(i + 2) % 4]},
                   {"selling", i % 2 == 0}});
  mk.log = {{"log", log}};
  desk::kit.setValue("mk.tqty", "200");
  bench::timeFrames(state, raster, [&](desk::Game& gm, engine::Image& dst) { desk::drawMarket(s, gm, dst); }, g,
                    {700, 400});
  desk::marketClock = nullptr;
}

json eventsFixture() {
  std::ifstream f(QM_PEER_FIXTURES "/events.json");
  json fx = json::parse(f, nullptr, false);
  return fx.is_object() ? fx["worlds"]["w1"] : json();
}

void runBoards(benchmark::State& state, bool raster) {
  bench::offlineGame w(state);
  if (!w.ok) return;
  desk::playScene& s = w.s;
  const json w1 = eventsFixture();
  if (w1.is_null()) return state.SkipWithError("no events fixture");
  desk::openEventBoardsFor(s, "");
  desk::eventBoards& b = *desk::eventsOf(s).bd;
  b.loading = false;
  // Two boards of 30 players, each on its first page of 25.
  json second = w1["boards"][0];
  second["stage"] = "ev_other";
  for (const json& x : {w1["boards"][0], second}) b.boards.push_back(x);
  for (const json& c : w1["prizes"]) b.claims.push_back(c);
  b.mine = 12345;
  timePop(state, raster, w);
}

void runPacks(benchmark::State& state, bool raster) {
  bench::offlineGame w(state);
  if (!w.ok) return;
  desk::playScene& s = w.s;
  const json w1 = eventsFixture();
  if (w1.is_null()) return state.SkipWithError("no events fixture");
  desk::openPacks(s);
  desk::packsState& k = desk::packsOf(s);
  k.busy = false;
  k.at = desk::playClock::now() + std::chrono::hours(1);
  json reply{{"packs", json::array()}, {"claims", w1["earlier"]}};
  // Three daily cards: the fixture's packs, all in one period.
  for (json p : w1["packs"]) {
    p["cycle"] = "daily";
    reply["packs"].push_back(p);
  }
  game::Result r;
  r.OK = true;
  r.Data = reply.dump();
  if (!desk::applyPacks(s, r)) return state.SkipWithError("the packs do not read");
  timePop(state, raster, w);
}

void BM_EventBoardsOwnCode(benchmark::State& state) { runBoards(state, false); }
void BM_EventBoardsWithRenderer(benchmark::State& state) { runBoards(state, true); }
void BM_PacksWindowOwnCode(benchmark::State& state) { runPacks(state, false); }
void BM_PacksWindowWithRenderer(benchmark::State& state) { runPacks(state, true); }

BENCHMARK(BM_EventBoardsOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventBoardsWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacksWindowOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacksWindowWithRenderer)->Unit(benchmark::kMillisecond);

void BM_MarketBrowseOwnCode(benchmark::State& state) { runMarket(state, false, 2); }
void BM_MarketBrowseWithRenderer(benchmark::State& state) { runMarket(state, true, 2); }
void BM_MarketLogOwnCode(benchmark::State& state) { runMarket(state, false, 4); }
void BM_MarketLogWithRenderer(benchmark::State& state) { runMarket(state, true, 4); }

void BM_DailyWindowOwnCode(benchmark::State& state) { runDaily(state, false); }
void BM_DailyWindowWithRenderer(benchmark::State& state) { runDaily(state, true); }
void BM_InventoryOwnCode(benchmark::State& state) { runInventory(state, false); }
void BM_InventoryWithRenderer(benchmark::State& state) { runInventory(state, true); }

BENCHMARK(BM_DailyWindowOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyWindowWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketBrowseOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketBrowseWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketLogOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketLogWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
