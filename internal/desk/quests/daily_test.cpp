/*
 * Checks the daily rewards from the pure layout functions up to the whole pop-up. The fixture
 * catches outgoing orders and replaces the poll's clock, so a test plays the server by answering
 * the last order and moves time by hand. Clicks are aimed at labels recorded from a drawn frame
 * rather than at fixed positions. Pictures are saved along the way for the window's main states.
 */
#include "internal/desk/quests/daily.h"

#include <gtest/gtest.h>

#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The reward makes nine lines: four resources, two items, membership, QMC and score. With eight
// allowed, seven stay and the last place counts the two left out.
TEST(dailyLayout, RowLinesAndColumnWidths) {
  const json nine = json::parse(R"({"gold": 1200, "iron": 1, "food": 2, "wood": 3,
      "items": [{"id": "vision_orb", "name": "Vision Orb", "n": 1}, {"id": "speedup_1h", "n": 0}],
      "months": 1, "qmc": 5000, "score": 7})");
  const auto lines = dailyRowLines(nine, 8);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "1,200 gold");
  EXPECT_EQ(lines[5], "0 x speedup_1h");
  EXPECT_EQ(lines[6], "1 mo. membership");
  EXPECT_EQ(lines[7], "+2 more");
  json eight = nine;
  eight.erase("score");
  EXPECT_EQ(dailyRowLines(eight, 8).back(), "5,000 QMC") << "exactly 8: none replaced";
  EXPECT_EQ(dailyRowLines(nine, 1), std::vector<std::string>{"+9 more"});
  EXPECT_TRUE(dailyRowLines(json::object(), 1).empty());
  // Items that are not a list are passed over without failing.
  EXPECT_EQ(dailyRowLines(json{{"items", "x"}}, 4).size(), 0u);

  // The widths in turn: 4 columns; 16 columns of (2000 - 120) / 16; two of 177 cut to 176; and the
  // minimum of two in a pane too narrow for them.
  struct {
    double pane, want;
  } widths[] = {{500, 119}, {2000, 117.5}, {362, 176}, {100, 46}};
  for (const auto& k : widths) EXPECT_DOUBLE_EQ(dailyColW(k.pane), k.want) << k.pane;
  EXPECT_EQ(dailyRowHeight(0, 130), 66) << "an empty row is one tile row high";
  EXPECT_EQ(dailyRowHeight(3, 130), 66 + 46) << "(130 - 12) / 44: 2 tiles a row";
  EXPECT_EQ(dailyRowHeight(3, 40), 20 + 46 * 3) << "narrow: one tile a row";
  // The first tile is too near the left and top edges, so the tip is pushed right and flips below.
  // The second is too near the right edge: 350 becomes 400 - 4 - 100 = 296.
  testing::expectRect(dailyTipRect(100, {10, 5, 40, 42}, {0, 0, 400, 300}), {4, 51, 100, 24});
  testing::expectRect(dailyTipRect(100, {380, 100, 40, 42}, {0, 0, 400, 300}), {296, 72, 100, 24});
}

// Six days that between them cover each state the columns draw differently. The zero expiry and
// reset times lie in the past, so no time left is shown and pictures do not change with the clock.
json chain(bool premiumRewards) {
  json days = json::array();
  const char* states[] = {"claimed", "lost", "claimed", "waiting", "waiting", "next"};
  for (int i = 0; i < 6; ++i) {
    // Slots start at 10, apart from the day numbers, so an order shows which of the two was sent:
    // the waiting days 4 and 5 have slots 13 and 14.
    json d{{"n", i + 1}, {"state", states[i]}, {"slot", 10 + i}, {"expires_ms", 0},
           {"regular", {{"gold", 100 * (i + 1)}}}};
    if (premiumRewards) d["premium"] = {{"qmc", 5}, {"items", {{{"id", "speedup_1h"}, {"name", "Speed-up"}, {"n", 1}}}}};
    days.push_back(d);
  }
  // Day 3 is claimed but owes its premium part. Its slot is 12, so a claim with 7 can only come
  // from this field.
  days[2]["owed"] = 7;
  return {{"on", true},   {"premium", false}, {"chain", "c1"},   {"chain_name", "Winter chain"}, {"live", true},
          {"end", "restart"}, {"days", days}, {"other", json::array()}, {"waiting", 2}, {"today", true},
          {"reset_ms", 0}};
}

class dailyTest : public testing::playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  // Far from zero, because a zero time means that nothing was asked yet.
  playClock::time_point now = playClock::time_point{} + std::chrono::hours(1000);
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    // The function captures the fixture, so TearDown has to put the real clock back before the
    // fixture is gone.
    dailyNow = [this] { return now; };
  }
  void TearDown() override {
    dailyNow = [] { return playClock::now(); };
    resetPlayHooks();
    playTest::TearDown();
  }
  bool apply(const json& d) {
    game::Result r;
    r.OK = true;
    r.Data = d.dump();
    return applyDaily(*s, r);
  }
  // Answers the newest order and then runs the queued events, so the order's callback has finished
  // when this returns.
  void answer(bool ok, const json& data) {
    json r{{"type", "result"}, {"id", orders.back().id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", "nope"}, {"message", "world: not now"}});
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
  void open() {
    openDaily(*s);
    dailyOf(*s).at = now;
  }
  // A click takes two frames, a press and a release at the same point. The default position is far
  // outside the window, so nothing is hovered.
  void draw(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { s->drawPlayPop(g, img); });
    if (click) step(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  // Draws one frame with recording on and gives the rect of a label, or an empty rect when it was
  // not drawn; tests therefore check the width first.
  rect noted(const std::string& label) {
    kit.recording = true;
    kit.noted.clear();
    draw();
    kit.recording = false;
    auto it = kit.noted.find(label);
    return it == kit.noted.end() ? rect{} : it->second;
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "quests/" + name); }
};

TEST_F(dailyTest, PollEveryMinuteAndSoonAfterAFailure) {
  int flushes = 0;
  playHook.flushNameStyles = [&](playScene&) { ++flushes; };
  tickDaily(*s);
  // The second tick finds the first order unanswered, so it runs the hook but sends nothing.
  tickDaily(*s);
  EXPECT_EQ(flushes, 2);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].op, "daily");
  answer(true, chain(true));
  EXPECT_TRUE(dailyOf(*s).loaded);
  now += 59s;
  tickDaily(*s);
  EXPECT_EQ(orders.size(), 1u);
  now += 1s;
  tickDaily(*s);
  ASSERT_EQ(orders.size(), 2u);
  // The bad answer comes 10 s after its order, yet the retry counts from the answer: 57 s back
  // plus 2.9 s is 59.9, just too early, and another 0.1 s makes it due.
  now += 10s;
  answer(true, {{"waiting", 1.5}});  // a fractional count: the reply is unreadable
  EXPECT_EQ(dailyOf(*s).waiting, 2) << "the old content stays";
  now += 2900ms;
  tickDaily(*s);
  EXPECT_EQ(orders.size(), 2u);
  now += 100ms;
  tickDaily(*s);
  EXPECT_EQ(orders.size(), 3u) << "about 3 s after the failed answer";
}

TEST_F(dailyTest, ReadingTypesAndThePremiumRows) {
  EXPECT_TRUE(apply(chain(true)));
  EXPECT_TRUE(dailyOf(*s).hasPrem);
  EXPECT_EQ(dailyOf(*s).name, "Winter chain");
  EXPECT_TRUE(apply(chain(false)));
  EXPECT_FALSE(dailyOf(*s).hasPrem);
  // A wrong scalar, a list of numbers where objects belong, a text for a time, and a reply that is
  // no object at all.
  for (const json& bad : {json{{"on", "yes"}}, json{{"days", {1, 2}}}, json{{"reset_ms", "soon"}}, json::array()})
    EXPECT_FALSE(apply(bad)) << bad;
  EXPECT_TRUE(apply(json::object())) << "missing keys leave zero values";
  EXPECT_FALSE(dailyOf(*s).on);
}

// The banner over the premium rows leads to the premium offer page.
TEST_F(dailyTest, TheBannerOpensThePremiumPage) {
  open();
  ASSERT_TRUE(apply(chain(true)));
  draw();
  const rect band = noted("Premium accounts claim this row too");
  ASSERT_GT(band.w, 0);
  // The middle of the band also lies over reward tiles, which must leave the click to the banner.
  draw(int(band.x + band.w / 2), int(band.y + band.h / 2), true);
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "premiumoffer");
}

TEST_F(dailyTest, TheWindowItsClaimsAndItsPictures) {
  open();
  // Nothing has been answered yet, so this is the window while it is still reading.
  draw();
  shot(img, "daily-reading");
  ASSERT_TRUE(apply(json{{"on", false}}));
  draw();
  shot(img, "daily-off");
  ASSERT_TRUE(apply(chain(false)));
  draw();
  shot(img, "daily-columns");
  ASSERT_TRUE(apply(chain(true)));
  draw();
  shot(img, "daily-banner");
  EXPECT_GT(noted("Premium accounts claim this row too").w, 0) << "not premium: the banner over the premium rows";

  // A waiting day claims its slot; a second click falls on a disabled button.
  const rect claim = noted("Claim");
  ASSERT_GT(claim.w, 0);
  draw(int(claim.x + 5), int(claim.y + 5), true);
  ASSERT_EQ(orders.back().op, "daily_claim");
  // Both waiting days carry the label "Claim" and the recording keeps one rect per label, so
  // either slot is right.
  EXPECT_TRUE(orders.back().fields["n"] == 14 || orders.back().fields["n"] == 13);
  EXPECT_EQ(orders.back().fields["confirm"], false);
  const std::size_t sentBefore = orders.size();
  draw(int(claim.x + 5), int(claim.y + 5), true);
  EXPECT_EQ(orders.size(), sentBefore) << "claiming: the button is disabled";
  answer(true, {{"reward", {{"gold", 400}}}});
  EXPECT_EQ(s->toast.text, "You claimed 400 gold.");
  EXPECT_EQ(orders.back().op, "daily") << "reloaded";
  // The reload after the claim must be answered too, or it would stay the open request.
  answer(true, chain(true));

  // A premium account: both rows, no banner; the owed premium part claims "owed".
  json prem = chain(true);
  prem["premium"] = true;
  ASSERT_TRUE(apply(prem));
  EXPECT_EQ(noted("Premium accounts claim this row too").w, 0);
  const rect owed = noted("Claim premium");
  ASSERT_GT(owed.w, 0);
  draw();
  shot(img, "daily-premium");
  draw(int(owed.x + 5), int(owed.y + 5), true);
  EXPECT_EQ(orders.back().fields, (json{{"n", 7}, {"confirm", false}}));
  // Instead of a reward the server asks back. The dialog's first button sends the same claim again
  // with confirm set to true.
  answer(true, {{"needs_confirm", true}, {"warning", "Your storage holds 100 more gold."}});
  ASSERT_TRUE(s->dlg);
  s->dlg->buttons[0].fn();
  EXPECT_EQ(orders.back().fields, (json{{"n", 7}, {"confirm", true}}));
  s->dlg.reset();
  answer(true, {{"reward", {{"qmc", 5}}}});

  // Earlier chains: a premium account sees both rows; the claim sends the entry's id.
  prem["other"] = json::array({{{"id", 99}, {"chain_name", "Autumn chain"}, {"day", 4}, {"regular", {{"wood", 50}}},
                                {"premium", {{"qmc", 10}}}, {"warning", "Claim it before the world ends."}}});
  // With one reward waiting the button for claiming all is gone.
  prem["waiting"] = 1;
  ASSERT_TRUE(apply(prem));
  kit.scroll("soc.pop.daily").y = 10000;
  draw();
  shot(img, "daily-earlier");
  // A chain over for this player, and a narrow window.
  json over = chain(false);
  over["live"] = false;
  // Any end other than "restart", together with live being false, brings up the note that the
  // chain is over.
  over["end"] = "finish";
  ASSERT_TRUE(apply(over));
  kit.scroll("soc.pop.daily").y = 0;
  g.w = 620;
  draw();
  shot(img, "daily-narrow");
}

TEST_F(dailyTest, RailBadgeAndIcon) {
  Image rail = canvas(200, 80);
  dailyOf(*s).waiting = 3;
  drawDailyBadge(*s, rail, {20, 20, 48, 40});
  drawDailyIcon(rail, colText, {20, 20, 48, 40});
  dailyOf(*s).waiting = 0;
  drawDailyBadge(*s, rail, {120, 20, 48, 40});
  drawDailyIcon(rail, colText, {120, 20, 48, 40});
  shot(rail, "rail-badges");
  // The point lies on the button's right edge, 2 px above its top. A chip would cover it, as it
  // starts 3 px above and reaches 3 px past that edge, while the ring passes outside it.
  EXPECT_EQ(rail.at(120 + 48, 18), colBG) << "no waiting day: no chip";
  EXPECT_NE(rail.at(20 + 48, 18), colBG) << "the count chip";
}

}  // namespace
}  // namespace qm::desk
