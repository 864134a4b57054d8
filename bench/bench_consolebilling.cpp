// Frame cost of two billing pages at their largest. Member rewards: the
// ten level cards and the deal's card, each with the QMC cell and 30 item
// cells, the monthly cells filled. The Review list: 50 entries beside an
// entry's page holding 500 activity rows. Two figures each: our own code
// with the renderer's rasterising switched off, and the total with it.
#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include <memory>

#include "bench/console_scene.h"
#include "bench/desk_game.h"
#include "bench/frames.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/billing/install.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/reviewlist.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace {

using namespace qm;
using nlohmann::json;

// Builds the record that runRewards puts straight into the tab, so the page has its data without a
// request. The counts of a level are keyed by item id, so the ids made in the first loop and in
// the inner one must stay the same.
json rewardsReply() {
  json items = json::array(), levels = json::object();
  for (int i = 0; i < 30; ++i)
    items.push_back({{"id", fmt::format("item{}", i)},
                     {"name", i < 6 ? fmt::format("{} minutes speed-up", (i + 1) * 10) : fmt::format("Reward item {}", i)}});
  for (int l = 1; l <= 10; ++l) {
    json counts = json::object();
    // The step of 3 takes items 0, 3 and so on up to 27: 10 of the 30 have a count, and the other
    // 20 have no key at all. Level 4, for example, gives 400 QMC and 4 of each counted item.
    for (int i = 0; i < 30; i += 3) counts[fmt::format("item{}", i)] = l;
    levels[std::to_string(l)] = {{"qmc", l * 100}, {"items", counts}};
  }
  return {{"enabled", true}, {"items", items}, {"levels", levels}, {"deals", json::array()},
          {"log", json::array()}, {"now", 1796148000000}};
}

// The console with the accounts and billing rooms, as the billing pages open.
std::unique_ptr<desk::adminScene> billingScene(benchmark::State& state, desk::Game& g) {
  // The result can be null, so both callers test it and return before they touch the scene.
  return bench::consoleScene(state, g, [] {
    desk::installConsoleAccounts();
    desk::installConsoleBilling();
  });
}

void runRewards(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = billingScene(state, g);
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabMemberRewards;
  desk::memberRewardsTab& t = desk::memberRewardsOf(s);
  t.page.loaded = true;
  t.data = rewardsReply();
  // Derived from the reply, so it must come after the line that sets data, which it dereferences.
  t.itemList = desk::rewardItems(*t.data);
  // The scroll that shows the last level cards and the deal's card at once.
  desk::kit.scroll("memberrewards.tab").y = 2200;
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  // A request would mean the page was not drawn from the data set above, so the run is reported as
  // an error instead of as a timing.
  if (s.pending != 0) state.SkipWithError("the page started a request while timed");
}

json entry(int i) {
  return {{"kind", i % 2 ? "device" : "address"},
          {"value", i % 2 ? fmt::format("d{:019}", i) : fmt::format("10.0.{}.{}", i / 200, i % 200)},
          {"status", i % 3 == 0 ? "pending" : i % 3 == 1 ? "block" : "clear"},
          {"recent", i < 20},
          {"last_seen", 1765000000000 + i},
          {"last_account_name", "wanderer"},
          {"sources", {{{"name", "held"}, {"account", 1005}}, {{"account", 0}, {"id", 17}}}},
          {"added", 1764000000000}};
}

void runReview(benchmark::State& state, bool raster) {
  desk::Game g;
  auto scene = billingScene(state, g);
  if (!scene) return;
  desk::adminScene& s = *scene;
  s.tab = desk::tabReview;
  desk::reviewTab& t = desk::reviewOf(s);
  t.limit = 50;
  t.total = 50;
  json entries = json::array();
  for (int i = 0; i < 50; ++i) {
    // Each entry goes in twice, into the list reply and into the tab's rows, and the two must
    // agree.
    entries.push_back(entry(i));
    t.rows.push_back(entry(i));
  }
  t.list = json{{"total", 50}, {"entries", entries}, {"size", 80}, {"recent_total", 20}, {"recent_days", 30}};
  // Entry 1 is the selected one, and the detail below is built from it too. Its kind is "device"
  // because 1 is odd; choosing an even entry means changing this word as well.
  t.selKind = "device";
  t.selVal = desk::js(entry(1)["value"]);
  json accounts = json::array();
  for (int k = 0; k < 10; ++k)
    accounts.push_back({{"name", fmt::format("player{}", k)}, {"account", 2000 + k}, {"banned", k == 0},
                        {"events", 50}, {"first", 1764000000000}, {"last", 1765000000000}});
  t.detail = json{{"entry", entry(1)}, {"accounts", accounts}, {"together", json::array()}, {"next", 0}};
  // Row k belongs to account 2000 + k % 10, so the 500 rows give each of the ten accounts the 50
  // events stated above. The rows lie one minute apart.
  for (int k = 0; k < 500; ++k)
    t.events.push_back({{"time", 1765000000000 + k * 60000}, {"kind", "sign_in"}, {"account", 2000 + k % 10},
                        {"account_name", fmt::format("player{}", k % 10)}, {"ip", "203.0.113.7"},
                        {"device", t.selVal}, {"details", fmt::format("event {}", k)}});
  bench::timeFrames(
      state, raster, [&](desk::Game& game, engine::Image& screen) { s.draw(game, screen); }, g, {640, 400});
  if (s.pending != 0) state.SkipWithError("the page started a request while timed");
}

void BM_MemberRewardsOwn(benchmark::State& state) { runRewards(state, false); }
void BM_MemberRewardsTotal(benchmark::State& state) { runRewards(state, true); }
void BM_ReviewListEntryOwn(benchmark::State& state) { runReview(state, false); }
void BM_ReviewListEntryTotal(benchmark::State& state) { runReview(state, true); }

}  // namespace

// The library may call a benchmark function more than once to settle its iteration count, so every
// call builds its own scene before the timing starts.
BENCHMARK(BM_MemberRewardsOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberRewardsTotal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewListEntryOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewListEntryTotal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
