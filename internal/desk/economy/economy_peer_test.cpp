// The economy against the local test peer as ada in w1: her record carries
// the payout clock and the troops' hunger on the peer's clock, the food
// income counts that hunger, and the top bar shows the rates, the payout
// bar and the income tip.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/result.h"

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/install.h"
#include "internal/desk/economy/payoutbar.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/economy/speedup_use.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/scene.h"
#include "world/server.h"

namespace qm::desk {
namespace {

class economyPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installEconomy();
    auto a = LoadAssets();
    ASSERT_TRUE(a);
    g.assets = *a;
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat && scene_->m->Get(7001).has_value(); });
    deskFrames = phoneStyle = true;
  }
  // One frame of the building's queue section in a 320 px column; a click
  // at the middle of the control recorded last frame under click, when named.
  void queueColumn(int64_t id, const std::string& click = "") {
    playScene& s = *scene_;
    int mx = -1000, my = -1000;
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) {
      const rect r = kit.noted.at(click);
      mx = int(r.x + r.w / 2), my = int(r.y + r.h / 2);
    }
    kit.noted.clear();
    mouse = {mx, my};
    Image img = canvas(g.w, g.h);
    testing::tick([&] {
      if (press) clickAt(mx, my);
      panel p;
      p.s = &s;
      p.me = s.player();
      p.clip = {20, 20, 320, 680};
      p.dst = subImg(img, engine::IntRect{20, 20, 340, 700});
      p.x = 34, p.w = 292, p.y = 30;
      if (auto b = s.m->Get(id)) queueActions(s, p, *b, true, game::Entity{});
      endFrame();
    });
    while (auto f = g.events->take()) f();
  }
  void TearDown() override {
    deskFrames = phoneStyle = false;
    resPicHook = nullptr;
    resetPlayHooks();
    playPeerTest::TearDown();
  }
};

TEST_F(economyPeer, TheRecordCarriesPayoutsAndHungerOnThePeersClock) {
  playScene& s = *scene_;
  const auto p = s.player();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->PayoutEveryS, 600);
  EXPECT_EQ(p->PayoutNextMS % 600000, 0) << "payouts fall on whole periods";
  EXPECT_GT(p->PayoutNextMS, p->PayoutNowMS);
  EXPECT_LE(p->PayoutNextMS - p->PayoutNowMS, 600000);
  EXPECT_EQ(p->HungerDaily, 96);
  EXPECT_EQ(p->HungerPeriod, 86400);
  EXPECT_LE(p->HungerDailyAt, p->PayoutNowMS);
  EXPECT_GT(p->HungerDailyAt, p->PayoutNowMS - 86400 * 1000LL);
  EXPECT_EQ(p->HungerEnergy, 0) << "ada's troops are not recharging";

  // 96 a day is 4 an hour, more than her troops in view eat.
  const auto food = incomeLines(s, *p, "food");
  bool hunger = false;
  for (const tipLine& l : food) hunger |= l.l == "Troops eat (hunger upkeep)" && l.r == "-4";
  EXPECT_TRUE(hunger);
  ASSERT_TRUE(p->PayoutLeft(payoutNow()));

  // The bar with its rates and payout, and the food tip under it.
  railOf(s).tipRes.clear();
  Image img = canvas(g.w, g.h);
  mouse = {-9, -9};
  testing::tick([&] { drawTopBar(s, g, img); });
  railOf(s).tipRes = "food";
  railOf(s).tipRect = {300, 0, 90, topBarH};
  testing::tick([&] { drawIncomeTip(s, g, img); });
  testing::saveShot(img, "economy/peer-top-bar");
  // Without the payout bar the bar differs over the payout bar's box.
  auto keep = playHook.drawPayoutBar;
  playHook.drawPayoutBar = nullptr;
  Image bare = canvas(g.w, g.h);
  testing::tick([&] { drawTopBar(s, g, bare); });
  playHook.drawPayoutBar = keep;
  Image full = canvas(g.w, g.h);
  testing::tick([&] { drawTopBar(s, g, full); });
  int differ = 0;
  for (int x = 0; x < g.w; ++x)
    for (int y = int(topBarH) - 28; y < int(topBarH) - 6; ++y) differ += !(bare.at(x, y) == full.at(x, y));
  EXPECT_GT(differ, 118 * 2) << "the payout bar";
}

TEST_F(economyPeer, CancellingAJobRefundsItsCostAndMovesTheLaterOnesUp) {
  playScene& s = *scene_;
  auto times = [&] {
    std::optional<std::vector<int64_t>> got;
    s.command("queue", {{"entity", 5305}}, [&](const game::Result& r) {
      std::vector<int64_t> v;
      const auto j = nlohmann::json::parse(r.Data, nullptr, false);
      if (r.OK && j.is_object())
        for (const auto& it : j.value("items", nlohmann::json::array())) v.push_back(it.value("ready_at", int64_t{0}));
      got = v;
    });
    EXPECT_TRUE(pump([&] { return got.has_value(); }));
    return got.value_or(std::vector<int64_t>{});
  };
  const std::vector<int64_t> before = times();
  ASSERT_EQ(before.size(), 3u);
  const int64_t food = s.player()->Food, wood = s.player()->Wood;
  // The second Bowman: 40 food and 30 wood back, the third job a minute sooner.
  removeJob(s, 5305, before[1], "Bowman");
  ASSERT_TRUE(pump([&] { return s.toast.text == "Bowman was removed from the queue. Everything it cost is refunded."; }));
  ASSERT_TRUE(pump([&] { return s.player()->Food == food + 40; }));
  EXPECT_EQ(s.player()->Wood, wood + 30);
  const std::vector<int64_t> after = times();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2] - (before[1] - before[0]));
  // A job that is no longer there (the third one now ends where the second
  // did, so an end time that no job has).
  removeJob(s, 5305, before[0] + 1, "Bowman");
  EXPECT_TRUE(pump([&] {
    return s.toast.text == "The queue changed meanwhile: nothing was removed. Look at it again.";
  }));
  // Someone else's castle.
  removeJob(s, 5101, before[0], "Bowman");
  EXPECT_TRUE(pump([&] { return s.toast.text == "There is no such building." || s.toast.text == "That building is not yours."; }));
  EXPECT_EQ(s.player()->Food, food + 40) << "nothing more came back";
  // The world moves the queue on between the row's drawing and the press:
  // the end the row showed is no job's any more, and nothing is removed.
  const std::vector<int64_t> shown = times();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_TRUE(peer_->world()->moveJobs("w1", 5305, 30));
  s.toast.text.clear();
  removeJob(s, 5305, shown.back(), "Crossbowman");
  EXPECT_TRUE(pump([&] {
    return s.toast.text == "The queue changed meanwhile: nothing was removed. Look at it again.";
  })) << s.toast.text;
  const std::vector<int64_t> moved = times();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved.back(), shown.back() + 30000);
  EXPECT_EQ(s.player()->Food, food + 40);
}

// The armory researches Masonry with Well Digging waiting: both are rows of
// its queue as the side panel reads it, and removing the waiting one gives
// back its whole cost.
TEST_F(economyPeer, AnArmorysResearchRowIsRemovedWithItsWholeCost) {
  playScene& s = *scene_;
  auto items = [&] { return ordersOf(s).queues[5410].q.Items; };
  ASSERT_TRUE(pump([&] {
    queueColumn(5410);
    return items().size() == 2;
  }));
  const game::QueueItem waiting = items()[1];
  EXPECT_EQ(items()[0].Kind, "research");
  EXPECT_EQ(items()[0].Type, 11);
  EXPECT_EQ(waiting.Kind, "research");
  EXPECT_EQ(waiting.Type, 8);
  EXPECT_EQ(waiting.ReadyAt - items()[0].ReadyAt, 900000);
  const int64_t food = s.player()->Food, iron = s.player()->Iron, wood = s.player()->Wood;
  askRemoveJob(s, *s.m->Get(5410), waiting);
  ASSERT_TRUE(s.dlg);
  std::string all;
  for (const auto& l : s.dlg->lines) all += l + " ";
  EXPECT_EQ(all, "Remove the research of Well Digging from the research queue? Everything it cost is refunded. ");
  auto d = s.dlg;
  s.dlg.reset();
  for (auto& b : d->buttons)
    if (b.label == "Remove" && b.fn) b.fn();
  ASSERT_TRUE(pump([&] { return s.toast.text == "Well Digging was removed from the queue. Everything it cost is refunded."; }))
      << s.toast.text;
  ASSERT_TRUE(pump([&] { return s.player()->Food == food + 200; }));
  EXPECT_EQ(s.player()->Iron, iron + 100);
  EXPECT_EQ(s.player()->Wood, wood + 200);
  EXPECT_EQ(peer_->world()->entity(5410)["research_queue"], nlohmann::json::array());
  ASSERT_TRUE(pump([&] {
    queueColumn(5410);
    return ordersOf(s).queues[5410].answered && items().size() == 1;
  }));
}

TEST_F(economyPeer, SpeedUpsAreChosenExplainedAndUsed) {
  playScene& s = *scene_;
  // The store's share, kept here: the record of the last "inventory" answer.
  nlohmann::json rec = nlohmann::json::object();
  std::vector<bool> marks;
  playHook.invRecord = [&](playScene&) -> const nlohmann::json* { return &rec; };
  playHook.orbUsable = testing::storeUsable;
  auto press = [&](const std::string& label) {
    ASSERT_TRUE(s.dlg);
    auto d = s.dlg;
    s.dlg.reset();
    for (auto& b : d->buttons)
      if (b.label == label && b.fn) return b.fn();
    FAIL() << "no button " << label;
  };
  playHook.applyInventory = [&](playScene&, const game::Result& r) {
    rec = nlohmann::json::parse(r.Data);
    return true;
  };
  playHook.invMark = [&](playScene&, bool fresh) { marks.push_back(fresh); };
  bool read = false;
  s.command("inventory", nlohmann::json::object(), [&](const game::Result& r) { read = slot(playHook.applyInventory, s, r); });
  ASSERT_TRUE(pump([&] { return read; }));
  std::vector<std::string> ids;
  for (const auto& it : speedupItems(s)) ids.push_back(inv::str(it, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"speedup_1m", "speedup_10m", "speedup_30m", "speedup_1h"}));
  EXPECT_EQ(speedupNotOffered(s),
            (std::vector<std::string>{"The other speed-ups are not offered: not enough minutes are left in your limit.",
                                      "Some speed-ups cannot be used in this world."}));

  // The construction at 5006: the chooser, then the confirmation, then the order.
  ASSERT_TRUE(s.m->Get(5006));
  const int64_t readyAt = s.m->Get(5006)->ReadyAt;
  speedupAsk a;
  a.kind = "build", a.entity = 5006, a.text = "construction of the Barn", a.seconds = (readyAt - s.m->ServerNow()) / 1000;
  askSpeedup(s, a);
  ASSERT_TRUE(s.dlg);
  EXPECT_EQ(s.dlg->title, "Which speed-up?");
  ASSERT_EQ(s.dlg->buttons.size(), 5u);
  press("Speed-up, 10 minutes (2 left)");
  ASSERT_TRUE(s.dlg);
  EXPECT_EQ(s.dlg->lines[1].rfind("It will have ", 0), 0u) << s.dlg->lines[1];
  press("Speed up");
  ASSERT_TRUE(pump([&] { return s.toast.text == "Brought forward by 10 minutes."; })) << s.toast.text;
  ASSERT_TRUE(pump([&] { return s.m->Get(5006)->ReadyAt == readyAt - 600000; }));
  EXPECT_EQ(marks, std::vector<bool>{true});
  EXPECT_EQ(inv::num(*std::find_if(rec["items"].begin(), rec["items"].end(),
                                   [](const nlohmann::json& it) { return it.value("id", "") == "speedup_10m"; }),
                     "count"),
            1);
  // A held item this world refuses: its sentence, and the inventory asked for at once.
  nlohmann::json twoHours;
  for (const auto& it : rec["items"])
    if (it.value("id", "") == "speedup_2h") twoHours = it;
  confirmSpeedup(s, twoHours, a);
  press("Speed up");
  ASSERT_TRUE(pump([&] { return s.toast.bad; }));
  EXPECT_EQ(marks, (std::vector<bool>{true, false}));

  // The world runs at twice the speed now: the 1 hour item brings the timer
  // forward by 30 minutes and is named so, in the chooser and its dialog.
  peer_->world()->worldSpeed("w1", 2);
  read = false;
  s.command("inventory", nlohmann::json::object(), [&](const game::Result& r) { read = slot(playHook.applyInventory, s, r); });
  ASSERT_TRUE(pump([&] { return read; }));
  const int64_t before = s.m->Get(5006)->ReadyAt;
  a.seconds = (before - s.m->ServerNow()) / 1000;
  askSpeedup(s, a);
  ASSERT_TRUE(s.dlg);
  std::vector<std::string> labels;
  for (const auto& b : s.dlg->buttons) labels.push_back(b.label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "30 Minute Speed-Up (3 left)"), labels.end())
      << ::testing::PrintToString(labels);
  press("30 Minute Speed-Up (3 left)");
  ASSERT_TRUE(s.dlg);
  EXPECT_EQ(s.dlg->title, "Use a 30 Minute Speed-Up?");
  press("Speed up");
  ASSERT_TRUE(pump([&] { return s.toast.text == "Brought forward by 30 minutes."; })) << s.toast.text;
  ASSERT_TRUE(pump([&] { return s.m->Get(5006)->ReadyAt == before - 1800 * 1000; }));
}

}  // namespace
}  // namespace qm::desk
