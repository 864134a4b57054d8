// Frame cost of the Premium scene and of its pages hosted in the play scene,
// headless: the scene with a full summary (a renewing subscription, a level
// bar, the member rewards with deals), 30 item tiles and 7 world rows, once
// alone and once with the QMC store's currency list open over it; and the
// inventory pop-up with the world membership page open over it. Figures: our
// own code with the renderer's rasterising switched off, and the total.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/desk_game.h"
#include "bench/frames.h"
#include "bench/play_scene.h"
#include "core/auth/store.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/inventory_membership.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/premium_store.h"
#include "internal/desk/store/premium_world.h"

namespace {

using namespace qm;

// Every figure is a fixed literal, so each run draws the same content. Nothing here computes the
// level bar: PointsToNext is PointsForNext less Points written by hand, 5000 - 1500 = 3500, and
// PointsForNext repeats the last entry of Steps. Change these together.
std::shared_ptr<auth::PremiumSummary> fullSummary() {
  auto s = std::make_shared<auth::PremiumSummary>();
  s->QMC = 123456;
  s->Level = 3;
  s->Points = 1500;
  s->NextLevel = 4;
  s->Steps = {0, 100, 500, 2000, 5000};
  s->PointsForNext = 5000;
  s->PointsToNext = 3500;
  s->MembershipActive = true;
  s->MembershipUntil = 1'800'000'000'000;
  s->Subscription = auth::Subscription{"active", "Monthly", true, 1'800'000'000'000, 0, {}};
  s->MemberRewards.MonthlyWords = "50 QMC and a Speed-up, 1 hour";
  // Only the first of the three deals gets true as its last value; the other two get false.
  for (int i = 0; i < 3; ++i)
    s->MemberRewards.Deals.push_back({"Winter chest", "Three Vision Orbs for members only.", 1'800'000'000'000, 72,
                                      "3 x Vision Orb", i == 0});
  // The third value is the loop index, so the tiles cover 0 to 29 and item_0 carries a zero.
  for (int i = 0; i < 30; ++i) s->Items.push_back({"item_" + std::to_string(i), "Item number " + std::to_string(i), i});
  // The same id is the inner key that premiumScene writes for each world, so the summary and the
  // world rows speak of one item.
  s->Items.push_back({"world_membership", "World membership, 1 month", 2});
  return s;
}

// Fills the game and the scene in place, with no request to a server. The summary has to be set
// before the shop, because the shop takes its balance from it.
void premiumScene(desk::Game& g, desk::membershipScene& m) {
  g.me.ID = 1001;
  // Indexing creates the entry even when the value is 0, so all seven worlds exist: w1, w3 and w5
  // hold 1, the other four hold 0.
  for (int i = 0; i < 7; ++i) g.me.Premium.Worlds["w" + std::to_string(i)]["world_membership"] = i % 2;
  m.sum = fullSummary();
  m.shop = std::make_shared<auth::Shop>();
  m.shop->QMC = m.sum->QMC;
  // Uses the ids of the summary's first 30 items. Every fifth entry, from item_0 to item_25, gets
  // false and a reason text; the other 24 get true and an empty text. The number after the name
  // runs from 20 to 49.
  for (int i = 0; i < 30; ++i)
    m.shop->Items.push_back({"item_" + std::to_string(i), "Item number " + std::to_string(i), 20 + i, false, false,
                             i % 5 != 0, i % 5 == 0 ? "Needs an account membership." : ""});
}

// The game and the scene are locals captured by reference, so they have to outlive the timing
// call, which is why it comes last. All setup happens before it and stays out of the per-frame
// work.
void runPremium(benchmark::State& state, bool raster, bool currencies) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  desk::membershipScene m;
  premiumScene(g, m);
  // Without this flag m.st is left as the scene's constructor made it, so the two variants differ
  // in nothing but the open list.
  if (currencies) {
    m.st = std::make_shared<desk::storePop>();
    m.st->mode = "qmc";
    m.st->cat = std::make_shared<auth::Catalog>();
    m.st->cat->PaymentsReady = true;
    // Both numbers grow with the index: qmc_0 gets 100 and 199, qmc_3 gets 400 and 796.
    for (int i = 0; i < 4; ++i) m.st->cat->Packs.push_back({"qmc_" + std::to_string(i), 100 * (i + 1), 199 * (i + 1), ""});
    // Only qmc_0 gets an entry in prices; the other three packs have none.
    m.st->prices["qmc_0"] = {"1234.5", "EUR"};
    m.st->pickOpen = true;
  }
  bench::timeFrames(state, raster, [&](desk::Game& gm, engine::Image& dst) { m.draw(gm, dst); }, g, {640, 400});
}

// Times drawPlayPop alone, not a whole play scene frame, so the map and panels behind the pop-up
// are not drawn by this lambda.
void runHosted(benchmark::State& state, bool raster) {
  desk::Game g;
  if (!bench::deskGame(state, g)) return;
  // The hooks belong to no scene object, so they are reset before the scene is built; an earlier
  // benchmark in the same process may have left some.
  desk::resetPlayHooks();
  desk::playScene s;
  bench::offlinePlay(s, g);
  s.w.ID = "w1";
  s.w.Name = "Aldermoor";
  desk::openInventory(s);
  desk::invState& st = desk::invOf(s);
  // The stamps lie an hour ahead, so an age reckoned from them stays negative for any run shorter
  // than that. They are written after openInventory so that opening cannot overwrite them.
  st.at = st.qmcAt = desk::playClock::now() + std::chrono::hours(1);
  desk::membState& mb = desk::membOf(s);
  mb.at = desk::playClock::now() + std::chrono::hours(1);
  auth::WorldPremium d;
  d.Sold = true;
  d.Member = true;
  d.Until = 1'800'000'000'000;
  d.Price = 300;
  d.QMC = 5000;
  d.MaxMonths = 6;
  d.ItemCount = 2;
  d.Features = {"A second build queue", "Market alerts", "Longer battle reports"};
  d.Free = auth::WorldFree{2, 1, 30, {"Brightfen"}, false, 0, 0, false};
  // make_shared copies d, here and again for host.wp, so the inventory's membership state and the
  // hosted page hold equal but separate data. A later change to one does not reach the other.
  mb.d = std::make_shared<auth::WorldPremium>(d);
  desk::membershipScene& host = desk::membHost(s);
  host.wp = std::make_shared<desk::worldPremiumPop>();
  // Id and name repeat those given to s.w above; keep them equal so that the page is about the
  // world being played.
  host.wp->id = "w1";
  host.wp->name = "Aldermoor";
  host.wp->manage = true;
  host.wp->d = std::make_shared<auth::WorldPremium>(d);
  bench::timeFrames(state, raster, [&](desk::Game& gm, engine::Image& dst) { s.drawPlayPop(gm, dst); }, g, {640, 400});
}

void BM_PremiumSceneOwnCode(benchmark::State& state) { runPremium(state, false, false); }
void BM_PremiumSceneWithRenderer(benchmark::State& state) { runPremium(state, true, false); }
void BM_PremiumCurrenciesOwnCode(benchmark::State& state) { runPremium(state, false, true); }
void BM_PremiumCurrenciesWithRenderer(benchmark::State& state) { runPremium(state, true, true); }
void BM_HostedWorldPageOwnCode(benchmark::State& state) { runHosted(state, false); }
void BM_HostedWorldPageWithRenderer(benchmark::State& state) { runHosted(state, true); }

BENCHMARK(BM_PremiumSceneOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremiumSceneWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremiumCurrenciesOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PremiumCurrenciesWithRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostedWorldPageOwnCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostedWorldPageWithRenderer)->Unit(benchmark::kMillisecond);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
