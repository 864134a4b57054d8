#include "internal/desk/quests/quests.h"

#include <gtest/gtest.h>

#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json quests4() {
  return json::parse(R"([
    {"id": "q1", "name": "Build a farm", "state": "active",
     "crits": [{"have": 0, "need": 1, "text": "Build a farm"}]},
    {"id": "q2", "name": "Gather wood", "state": "complete",
     "reward": {"food": 500, "gold": 200, "items": [{"id": "speedup_10m", "name": "", "n": 2}]}},
    {"id": "q3", "name": "Train soldiers", "state": "active",
     "crits": [{"have": 3, "need": 5, "text": "Train 5 soldiers"}, {"have": 2, "need": 2, "text": "Build barracks"}]},
    {"id": "q4", "name": "Grow", "state": "complete", "blocked": "Your storage is full.",
     "reward": {"wood": 100}}
  ])");
}

class questTest : public testing::playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  playClock::time_point now = playClock::time_point{} + std::chrono::hours(1000);

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    questNow = [this] { return now; };
  }
  void TearDown() override {
    questNow = [] { return playClock::now(); };
    resetPlayHooks();
    playTest::TearDown();
  }
  void answer(const sent& o, bool ok, const json& data = json::object()) {
    json r{{"type", "result"}, {"id", o.id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", "not_found"}, {"message", "world: there is no such quest"}});
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
  int reads() const {
    int n = 0;
    for (const auto& o : orders) n += o.op == "quests";
    return n;
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { drawQuestPanel(*s, g, img); });
    if (click) step(x, y, false, [&] { drawQuestPanel(*s, g, img); });
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "quests/" + name); }
};

// Reads 10 s apart from their start; 1.5 s after a failure; within a
// second after an early read; an early read during a read comes after it.
TEST_F(questTest, PollTimingsOnAFakeClock) {
  tickQuests(*s);
  tickQuests(*s);
  ASSERT_EQ(reads(), 1);
  answer(orders.back(), true, {{"quests", quests4()}});
  EXPECT_EQ(questsOf(*s).list.size(), 4u);
  now += 9900ms;
  tickQuests(*s);
  EXPECT_EQ(reads(), 1);
  now += 100ms;
  tickQuests(*s);
  ASSERT_EQ(reads(), 2);
  now += 3s;
  answer(orders.back(), false);  // a failed read answered at t
  EXPECT_EQ(questsOf(*s).list.size(), 4u) << "the old list stays";
  now += 1400ms;
  tickQuests(*s);
  EXPECT_EQ(reads(), 2);
  now += 100ms;
  tickQuests(*s);
  ASSERT_EQ(reads(), 3) << "1.5 s after the failed answer";
  // questsSoon while the read is on the way: the next read follows it at once-ish.
  questsSoon(*s);
  EXPECT_TRUE(questsOf(*s).again);
  now += 500ms;
  answer(orders.back(), true, {{"quests", quests4()}});
  EXPECT_FALSE(questsOf(*s).again);
  now += 999ms;
  tickQuests(*s);
  EXPECT_EQ(reads(), 3);
  now += 1ms;
  tickQuests(*s);
  ASSERT_EQ(reads(), 4) << "a second after the read that answered";
  answer(orders.back(), true, {{"quests", quests4()}});
  // Two accepted orders within a second move the read back once.
  now += 2s;
  questsSoon(*s);
  now += 300ms;
  questsSoon(*s);
  now += 700ms;
  tickQuests(*s);
  EXPECT_EQ(reads(), 5) << "within about a second of the first order";
}

TEST_F(questTest, ApplyingAndTheWordsOfProgress) {
  game::Result r;
  r.OK = true;
  r.Data = json{{"quests", quests4()}}.dump();
  ASSERT_TRUE(applyQuests(*s, r));
  r.Data = "{\"quests\": 3}";
  EXPECT_FALSE(applyQuests(*s, r));
  EXPECT_EQ(questsOf(*s).list.size(), 4u);
  r.OK = false;
  EXPECT_FALSE(applyQuests(*s, r));
  r.OK = true;
  r.Data = "{}";
  EXPECT_TRUE(applyQuests(*s, r));
  EXPECT_TRUE(questsOf(*s).list.empty()) << "no list empties it";
  const json q = quests4();
  EXPECT_EQ(questProgressWords(q[0]), "0/1");
  EXPECT_EQ(questProgressWords(q[2]), "1 of 2 goals");
  EXPECT_EQ(questProgressWords(q[1]), "0 of 0 goals");
  EXPECT_EQ(questGoalWords(q[2]), (std::vector<std::string>{"Train 5 soldiers", "Build barracks"}));
  EXPECT_EQ(questRowHeight(q[0]), 40);
  EXPECT_EQ(questRowHeight(q[1]), 56);
  EXPECT_EQ(itemsShort(q[1]["reward"]["items"]), "2 x speedup 10m");
  EXPECT_EQ(itemsShort(json::parse(R"([{"id": "a", "name": "A", "n": 2}, {"id": "b", "name": "B", "n": 1200}])")),
            "1,202 items");
  EXPECT_EQ(questClaimToast(q[1]["reward"]), "Quest reward claimed: 500 food, 200 gold, 2 x speedup 10m.");
  EXPECT_EQ(questClaimToast(json::object()), "Quest completed.");
  const rewardTipText t = rewardTipLines(q[1]);
  EXPECT_EQ(t.title, "Reward for Gather wood");
  ASSERT_EQ(t.res.size(), 2u);
  EXPECT_EQ(t.res[0].first.Gold, 200);
  EXPECT_EQ(t.res[1].first.Food, 500);
  EXPECT_EQ(t.items, std::vector<std::string>{"2 x speedup 10m"});
  EXPECT_EQ(t.footer, "Resources go to your stores and items to your inventory when you press Claim.");
}

TEST_F(questTest, ThePanelShowsThreeAndTheMoreLine) {
  questsOf(*s).list = quests4();
  questsOf(*s).at = now;
  const questPanelInfo p = questPanel(*s, g);
  ASSERT_TRUE(p.on);
  EXPECT_EQ(p.shown.size(), 3u);
  EXPECT_EQ(p.more, 1);
  EXPECT_EQ(p.r.h, 32 + 40 + 56 + 40 + 20);
  EXPECT_EQ(p.r.w, 300);
  const rect m = mapRect(g);
  EXPECT_EQ(p.r.x + p.r.w, m.x + m.w - 12);
  draw();
  shot(img, "quest-panel");
  // A friendly floating pop-up keeps it; the inventory hides it; so does a dialog.
  s->pop = std::make_shared<playPop>();
  s->pop->key = "daily";
  EXPECT_TRUE(questPanel(*s, g).on);
  s->pop->key = "inventory";
  EXPECT_FALSE(questPanel(*s, g).on);
  s->pop.reset();
  s->dlg = std::make_shared<dialog>();
  EXPECT_FALSE(questPanel(*s, g).on);
  s->dlg.reset();
  // With the side panel on the left and the details open it stays on the screen.
  s->panelLeft = true;
  s->detailsOpen = true;
  deskFrames = true;
  EXPECT_GE(questPanel(*s, g).r.x, 0);
  deskFrames = false;
  // The tutorial's step quest comes first.
  playHook.tutRunning = [](playScene&) { return true; };
  playHook.tutStepQuest = [](playScene&) { return std::string("q3"); };
  EXPECT_EQ(questList(*s)[0]["id"], "q3");
  EXPECT_EQ(questsOf(*s).list[0]["id"], "q1") << "the list itself keeps the server's order";
}

// A blocked claim is disabled and toasts the server's reason; the claim
// button does not also open the log; the panel elsewhere does.
TEST_F(questTest, ClaimsAndTheLog) {
  json l = quests4();
  std::swap(l[0], l[3]);  // the blocked one among the first three
  questsOf(*s).list = l;
  questsOf(*s).at = now;
  int logs = 0;
  playHook.showQuestLog = [&](playScene&) { ++logs; };
  kit.recording = true;
  draw();
  kit.recording = false;
  shot(img, "quest-blocked");
  const rect blocked = kit.noted["Claim Grow"], ok = kit.noted["Claim Gather wood"], panel = kit.noted["Quest panel"];
  ASSERT_GT(blocked.w, 0);
  // The row reads one fixed sentence under the name, whatever the reason.
  auto rowText = [&] {
    return img.subImage({int(blocked.x) - 200, int(blocked.y) + 16, int(blocked.x) - 8, int(blocked.y) + 34}).readPixels();
  };
  const std::vector<uint8_t> fixed = rowText();
  questsOf(*s).list[0]["blocked"] = "The chest is locked.";
  draw();
  EXPECT_EQ(rowText(), fixed) << "the server's reason is not the row's text";
  questsOf(*s).list[0]["blocked"] = "Your storage is full.";
  draw(int(blocked.x + 5), int(blocked.y + 5), true);
  EXPECT_EQ(s->toast.text, "Your storage is full.");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(logs, 0);
  EXPECT_TRUE(orders.empty() || orders.back().op != "quest_claim");
  draw(int(ok.x + 5), int(ok.y + 5), true);
  ASSERT_FALSE(orders.empty());
  EXPECT_EQ(orders.back().op, "quest_claim");
  EXPECT_EQ(orders.back().fields, (json{{"text", "q2"}}));
  EXPECT_EQ(logs, 0) << "the claim button does not open the log";
  // While the claim is on its way its button is off: a second click, or a
  // claim from elsewhere, sends nothing more.
  EXPECT_TRUE(questClaiming(*s, "q2"));
  EXPECT_FALSE(questClaiming(*s, "q4"));
  draw(int(ok.x + 5), int(ok.y + 5), true);
  claimQuest(*s, "q2");
  int claims = 0;
  for (const auto& o : orders) claims += o.op == "quest_claim";
  EXPECT_EQ(claims, 1) << "one claim on its way per quest";
  EXPECT_EQ(logs, 0) << "the claim button off does not open the log either";
  draw(int(panel.x + 20), int(panel.y + 10), true);
  EXPECT_EQ(logs, 1);

  // The accepted claim: the reply's list, a toast, a read at once.
  json after = json::array({l[0]});
  answer(orders.back() /* the claim */, true,
         {{"reward", {{"food", 500}, {"gold", 200}, {"items", {{{"id", "speedup_10m"}, {"name", ""}, {"n", 2}}}}}},
          {"quests", after}});
  EXPECT_EQ(s->toast.text, "Quest reward claimed: 500 food, 200 gold, 2 x speedup 10m.");
  EXPECT_EQ(questsOf(*s).list.size(), 1u);
  EXPECT_EQ(questsOf(*s).at, playClock::time_point{});
  EXPECT_FALSE(questClaiming(*s, "q2")) << "answered: the quest may be claimed again";
  // A claim whose reply has no quests empties the list: the panel goes
  // until the read that follows at once.
  claimQuest(*s, "q4");
  answer(orders.back(), true, {{"reward", json::object()}});
  EXPECT_FALSE(questPanel(*s, g).on);
  const int before = reads();
  tickQuests(*s);
  EXPECT_EQ(reads(), before + 1);
  claimQuest(*s, "q4");
  answer(orders.back(), false);
  EXPECT_EQ(s->toast.text, "There is no such quest.");
  EXPECT_FALSE(questClaiming(*s, "q4")) << "a refusal ends the claim too";
}

TEST_F(questTest, RewardTipOverTheRewardLine) {
  questsOf(*s).list = quests4();
  questsOf(*s).at = now;
  kit.recording = true;
  draw();
  kit.recording = false;
  const rect line = kit.noted["Reward of Gather wood"];
  ASSERT_GT(line.w, 0);
  draw(int(line.x + line.w / 2), int(line.y + 5));
  shot(img, "reward-tip");
  const RGBA tipBg{24, 20, 14, 242};
  (void)tipBg;
  EXPECT_EQ(img.at(int(line.x + line.w / 2) - 13, int(line.y + 5) + 15), colGold) << "the tip's right border";
}

}  // namespace
}  // namespace qm::desk
