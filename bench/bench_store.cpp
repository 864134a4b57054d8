// Frame cost of the store's and the daily rewards' busiest windows, headless
// at 1600 × 900: the daily window of a 30-day chain with both reward rows,
// two earlier chains and the premium banner over the premium rows; and the
// "Premium" pop-up with every item of the peer's inventory (each icon family,
// the speed-ups' minute budget with its returns), the shop footer with ten
// purchases and an item's tip. Figures: our own code with the renderer's
// rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "core/auth/store.h"
#include "core/game/result.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/quests/daily.h"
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

void runDaily(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::playScene s;
  s.g = &g;
  s.sendFn = [](int64_t, std::string_view, const json&) {};
  desk::openDaily(s);
  desk::dailyOf(s).at = desk::playClock::now() + std::chrono::hours(1);
  desk::dailyOf(s).busy = false;
  game::Result r;
  r.OK = true;
  r.Data = dailyChain().dump();
  if (!desk::applyDaily(s, r)) return state.SkipWithError("the chain does not read");
  bench::timeFrames(state, raster, [&](desk::Game& gm, engine::Image& dst) { s.drawPlayPop(gm, dst); }, g, {640, 300});
}

void runInventory(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::resetPlayHooks();
  desk::playScene s;
  s.g = &g;
  s.sendFn = [](int64_t, std::string_view, const json&) {};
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

void BM_DailyWindowOwnCode(benchmark::State& state) { runDaily(state, false); }
void BM_DailyWindowWithRenderer(benchmark::State& state) { runDaily(state, true); }
void BM_InventoryOwnCode(benchmark::State& state) { runInventory(state, false); }
void BM_InventoryWithRenderer(benchmark::State& state) { runInventory(state, true); }

BENCHMARK(BM_DailyWindowOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DailyWindowWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
