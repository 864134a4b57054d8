// Frame cost of the console's Items tab on a 1280 × 720 window: the Items
// section with 200 item cards scrolled to the list's middle, and the
// Purchases section with nine slices and their legend. Each frame twice:
// our own code with the renderer's rasterising switched off, and the total
// with it.
#include <benchmark/benchmark.h>

#include <chrono>

#include <fmt/core.h>

#include "bench/console_scene.h"
#include "bench/frames.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/items/install.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

// Used for the list and for the scroll target, so the two stay in step.
constexpr int kCards = 200;

// Five ids repeat over the 200 cards, 40 cards each, while the names stay distinct. The other
// fields cycle on their own: card 7 is a move_building with limit 7 % 3 - 1 = 0, 7 days and 259
// used. The limit takes the values -1, 0 and 1.
json overview() {
  static const char* ids[] = {"speedup_1h", "vision_orb", "move_building", "terraform_tool", "relocation"};
  json items = json::array();
  for (int i = 0; i < kCards; ++i)
    items.push_back({{"id", ids[i % 5]},
                     {"name", fmt::format("Item number {:03}", i)},
                     {"text", "A longer description of what the item does for the player who uses it in a world, "
                              "cut to the card's width."},
                     {"category", i % 4 == 0 ? "general_speedups" : ""},
                     {"limit", i % 3 - 1},
                     {"premium", i % 5},
                     {"days", i % 2 ? 7 : 0},
                     {"premium_days", 0},
                     {"given_admin", i * 3},
                     {"given_quest", i * 7},
                     {"given_buy", i},
                     {"taken", i % 4},
                     {"used", (i * 37) % 500},
                     {"held", i * 2},
                     {"worlds", 3}});
  return {{"items", items},
          {"standard", {{"version", 7}, {"orb_radius", 12}, {"orb_hours", 48}, {"period_days", 30}}},
          {"worlds", json::array({{{"id", "w1"}, {"name", "Aldermoor"}}})}};
}

// The nine slices differ in size, from 10 units and 100 QMC up to 66 units and 500 QMC. The
// counted figure is fixed and is not their sum.
json shop() {
  json breakdown = json::array();
  for (int i = 0; i < 9; ++i)
    breakdown.push_back({{"name", fmt::format("Item number {:03}", i)}, {"units", 10 + i * 7}, {"qmc", 100 + i * 50}});
  return {{"items", json::array()}, {"breakdown", breakdown}, {"counted", 4321}, {"worlds", json::array({"w1"})}};
}

// Both sections get the same data, and only the section's name decides which is drawn.
void run(benchmark::State& state, bool raster, const char* section) {
  desk::Game g;
  auto scene = bench::consoleScene(state, g, [] { desk::installConsoleItems(); });
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabItems;
  desk::itemsTab& t = *s.items;
  t.data = overview();
  t.shop = shop();
  t.sec = section;
  t.at = std::chrono::steady_clock::now() + std::chrono::hours(1);  // no reload while timed
  bool scrolled = false;
  // The string_view compares the text; == on two const char* would compare addresses.
  const bool cards = std::string_view(section) == "items";
  bench::timeFrames(
      state, raster,
      [&](desk::Game& game, engine::Image& screen) {
        s.draw(game, screen);
        // The first frame is drawn at the top; after it the position is set once to 90 * 200 / 2 =
        // 9000.
        if (cards && !scrolled) {
          desk::kit.scroll("items.tab").y = 90.0 * kCards / 2;
          scrolled = true;
        }
      },
      g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the tab started a request while timed");
  // Accepts any position from 4500, half the target, and is skipped for Purchases, which is not
  // scrolled.
  if (cards && desk::kit.scroll("items.tab").y < 90.0 * kCards / 4) state.SkipWithError("the page did not scroll");
}

// The name must be exactly "items": run() compares it, and another spelling would skip both the
// scroll and its check without an error.
void BM_ItemsCardsOwn(benchmark::State& state) { run(state, false, "items"); }
void BM_ItemsCardsTotal(benchmark::State& state) { run(state, true, "items"); }
void BM_ItemsPurchasesOwn(benchmark::State& state) { run(state, false, "purchases"); }
void BM_ItemsPurchasesTotal(benchmark::State& state) { run(state, true, "purchases"); }

}  // namespace

BENCHMARK(BM_ItemsCardsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsCardsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsPurchasesOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsPurchasesTotal)->Unit(benchmark::kMillisecond);
// Defines main(), so this file builds into a program of its own.
BENCHMARK_MAIN();
