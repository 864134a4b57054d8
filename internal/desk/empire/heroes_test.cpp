// The empire's sections of the side panel and the hall of heroes: the hourly
// income, the site targets, the hero test, the gift rules, the panels'
// refresh, and the pictures of the headquarters, site, hero, hall and gift.
#include "internal/desk/empire/empire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using clk = std::chrono::steady_clock;

// Traces empHourly: the amount per cycle is cut to a whole number first, then scaled by 3600 over
// the cycle length. A cycle of zero or less counts as 900 s, so 25 gives 100. 2.9 at 3600 s gives
// 2, and -1 at 7000 s gives 0 because the division cuts towards zero, not down to -1.
TEST(empireHeroRules, HourlyIncomeCutsPerCycleThenDivides) {
  struct tc {
    double perCycle;
    int64_t cycle, want;
  };
  for (const tc& c : {tc{25, 0, 100}, tc{25, -5, 100}, tc{2.9, 3600, 2}, tc{-1, 7000, 0}, tc{1, 7000, 0},
                      tc{30, 3600, 30}, tc{-30, 1800, -60}})
    EXPECT_EQ(empHourly(empWhole(json(c.perCycle)), c.cycle), c.want) << c.perCycle << " per " << c.cycle;
  // Multiplying by 3600 before dividing would overflow int64_t here; a wrapped product could turn
  // an income into a loss.
  EXPECT_GT(empHourly(INT64_MAX, 1), 0) << "held at the limit, never wrapped";
}

TEST(empireHeroRules, SiteTargetsAndGiftRules) {
  struct tc {
    int64_t workers, slots, waiting;
    // The worker totals the buttons -10, -1, +1 and +10 would set, in that order; they are totals,
    // not differences.
    std::array<int64_t, 4> want;
  };
  // Increases are bounded by the free slots and by those waiting: 3 of 10 with 2 waiting gives 3 +
  // 2 = 5 for +10. Decreases stop at zero. A site over its limit, 12 of 10, still steps down to 11
  // and 2, while both increases land on the limit of 10.
  for (const tc& c : {tc{3, 10, 2, {0, 2, 4, 5}}, tc{0, 10, 5, {0, 0, 1, 5}}, tc{4, 10, 0, {0, 3, 4, 4}},
                      tc{10, 10, 5, {0, 9, 10, 10}}, tc{12, 10, 0, {2, 11, 10, 10}}})
    EXPECT_EQ(empSiteTargets(c.workers, c.slots, c.waiting), c.want) << c.workers << "/" << c.slots << "+" << c.waiting;
  EXPECT_EQ(empSiteResource(empSiteRole(321)), "gold");
  EXPECT_EQ(empSiteResource(empSiteRole(324)), "food");
  // The place of gold in the lists ordered by resource, such as "idle" and "tax_income"; the panel
  // tests below put their gold figures in the third position for this reason.
  EXPECT_EQ(empWorkingIndex("gold"), 2);
  EXPECT_EQ(empSiteRole(319), "") << "a barn is no site";

  struct offer {
    int64_t xp, xpMax;
    // Three outcomes: empty means no offer, false means the whole bar is given, true means the
    // player picks the amount.
    std::optional<bool> want;
  };
  // A bar of 600 has to be full, so 599 offers nothing. Bars of 1000 and 1500 offer a free amount
  // from 1 XP up, full or not. A maximum of zero offers nothing, even with 5 XP on the troop.
  for (const offer& o : {offer{599, 600, std::nullopt}, offer{600, 600, false}, offer{1, 1500, true},
                         offer{0, 1500, std::nullopt}, offer{5, 0, std::nullopt}, offer{999, 1000, true}})
    EXPECT_EQ(donateOffer(o.xp, o.xpMax), o.want) << o.xp << " of " << o.xpMax;
  struct typed {
    const char* text;
    int64_t xp, want;
  };
  // Zero stands for text that cannot be given. Blanks around a number are accepted, but trailing
  // letters are not, and an amount above the troop's XP is refused rather than lowered: "2" with 1
  // XP gives 0, not 1.
  for (const typed& t : {typed{"1", 1, 1}, typed{"0", 1, 0}, typed{"abc", 1, 0}, typed{"2", 1, 0}, typed{" 3 ", 5, 3},
                         typed{"-1", 5, 0}, typed{"1x", 5, 0}, typed{"", 5, 0}})
    EXPECT_EQ(donateAmount(t.text, t.xp), t.want) << '"' << t.text << '"';
  EXPECT_EQ(heroName("healer"), "Hero of Mercy");
  EXPECT_EQ(heroName("wizard"), "wizard") << "an unknown kind as it stands";
}

// Fixture for the drawing tests. It replaces the server with restFn, which records each request
// and answers from a function the test sets, and replaces the panel's clock with now. Tests draw a
// frame, look up its labels in kit.noted, click by label, then wait for the posted completions.
class empireHeroTest : public testing::ordersTest {
 protected:
  void SetUp() override {
    // The base goes first: the lines after it write to the player, catalogue and scene the fixture
    // inherits.
    ordersTest::SetUp();
    installEmpire();
    phoneStyle = false;
    me->Empire = "IRON";
    // Minimal catalogue entries for types these tests draw. Types from 327 up and 76 become units,
    // the rest buildings; the role and name are fillers.
    for (int64_t t : {317, 318, 319, 321, 327, 328, 76}) {
      game::CatObject& o = cat->Objects[t];
      o.ID = t, o.Kind = t >= 327 || t == 76 ? "unit" : "building", o.Role = "x", o.Name = "o";
    }
    // Comes after the loop so that the index takes in the entries just written.
    cat->index();
    s->restFn = [this](const game::Ctx&, std::string_view method, std::string_view path, const json* body,
                       json* out) -> std::expected<void, game::Failure> {
      // Requests may run on another thread, so the list is guarded. The answer function runs with
      // the lock held and must not call count(), which takes the same non-recursive mutex and
      // would deadlock.
      std::lock_guard lk(mu);
      // Recorded before the answer is chosen, so a request that fails is counted too. A request
      // without a body is stored as JSON null.
      sent.push_back({std::string(method) + " " + std::string(path), body ? *body : json()});
      // With no answer function set, a request succeeds with an empty object.
      auto got = answer ? answer(sent.back().what) : std::expected<json, game::Failure>(json::object());
      if (!got) return std::unexpected(got.error());
      *out = *got;
      return {};
    };
    // The panel reads the test's own clock, so a test can step over the wait between requests
    // without sleeping.
    panelOf(*s).now = [this] { return now; };
  }
  void TearDown() override {
    // The phone wording is a global setting; resetting it here keeps a test that stops early at an
    // ASSERT from passing it on to the next one.
    lang::Mobile(false);
    ordersTest::TearDown();
  }
  struct request {
    std::string what;
    json body;
  };
  std::mutex mu;
  std::vector<request> sent;
  std::function<std::expected<json, game::Failure>(const std::string&)> answer;
  // Starts an hour past the clock's zero, so a default-constructed time point lies well in the
  // past, not at the present moment.
  clk::time_point now = clk::time_point{} + std::chrono::hours(1);

  // The text must match exactly, method, blank and path, as in "GET /api/empire"; the longer
  // buildings path is therefore not counted with it.
  size_t count(const std::string& what) {
    std::lock_guard lk(mu);
    return std::count_if(sent.begin(), sent.end(), [&](const request& r) { return r.what == what; });
  }
  // Runs the posted completions until every request sent has come back.
  void settle() {
    // Waits for the two reads, of the empire and of its buildings, including a repeat already
    // marked by again. POST requests are not covered, so tests wait for those by count or by the
    // message they leave.
    EXPECT_TRUE(settleUntil([&] { return !empireOf(*s).bld.busy && !empireOf(*s).emp.busy && !empireOf(*s).bld.again; }))
        << "a request never came back";
    drain();
  }
  // Runs the posted completions until done() holds; false when it still does
  // not after a generous bound (a stalled request fails the test).
  [[nodiscard]] bool settleUntil(const std::function<bool()>& done) {
    // Uses the real clock, because the fixture's now stands still unless a test moves it and the
    // bound would never be reached. Callers must not hold mu: restFn needs it to record a request,
    // and conditions that use count() lock it again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      drain();
      // Tested before the time limit, so a condition met by the last drain still counts.
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static game::Entity ent(int64_t id, int32_t type, const char* cls, int64_t owner, const char* name) {
    game::Entity e;
    e.ID = id, e.Type = type, e.Class = cls, e.Owner = owner, e.Name = name;
    return e;
  }
  // Puts a buildings reply in place as text without any request. A read still under way could
  // overwrite it, which is why tests settle first where that matters.
  void bld(const json& b) { panelOf(*s).soc.emp.bld = b.dump(); }
  // Puts the empire's own reply in place and marks it loaded, so the power checks have data to
  // judge by. The powers are a string of letters, such as "DM".
  void empire(const std::string& powers, bool leader) {
    empireOf(*s).data = {{"empire", {{"tag", "IRON"}, {"my_powers", powers}, {"is_leader", leader}}}};
    panelOf(*s).soc.emp.loaded = true;
  }
  // One frame of the side panel with draw, clicking the middle of what the
  // last frame noted under click.
  void column(const std::function<void(panel&)>& draw, const std::string& click = "") {
    // Outside the picture, so a frame without a click hovers over nothing.
    int mx = -1000, my = -1000;
    // A label the last frame did not draw gives no press and no error; draw a frame with the
    // button first, then click it in the next.
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) {
      const rect r = kit.noted.at(click);
      mx = int(r.x + r.w / 2), my = int(r.y + r.h / 2);
    }
    // Cleared after the click point is taken from it, so that afterwards it holds labels of this
    // frame alone.
    kit.noted.clear();
    frame(mx, my, press, [&] {
      fillRect(img, 0, 0, g.w, g.h, colPanel);
      panel p;
      p.s = &*s;
      p.me = s->me;
      p.clip = {20, 20, 320, 680};
      p.dst = img;
      // Leaves 14 pixels inside the clip on either side: 20 + 14 = 34, and 320 - 28 = 292.
      p.x = 34, p.w = 292, p.y = 30;
      draw(p);
      // The dialog and the pop-up are drawn after the panel so that they lie over it. Their labels
      // are noted too, and an empty draw function shows them by themselves.
      if (s->dlg) s->drawDialog(g, img);
      if (s->pop) s->drawPlayPop(g, img);
    });
  }
  // The same click-by-label frame for the hall's pane in the empire window. The modal question is
  // drawn after p.end(), over the finished pane.
  void hallPane(const json& hall, bool military, const std::string& click = "") {
    int mx = -1000, my = -1000;
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) {
      const rect r = kit.noted.at(click);
      mx = int(r.x + r.w / 2), my = int(r.y + r.h / 2);
    }
    kit.noted.clear();
    frame(mx, my, press, [&] {
      fillRect(img, 0, 0, g.w, g.h, colPanel);
      pane p = beginPane(img, "t.hall", rect{20, 20, 700, 300});
      drawHall(*s, p, hall, military);
      p.end();
      drawModal(img, g.w, g.h);
    });
  }
  // Compares the whole label, leading blanks included; the hall's lines begin with six.
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "empire/" + name); }
};

TEST_F(empireHeroTest, CommandsHeroAsksForTheEmpireThenFollowsThePower) {
  const game::Entity hero = ent(20020, 327, "unit", 0xF0000007, "[IRON] Hero of War");
  struct tc {
    const char* why;
    game::Entity e;
  };
  // Each row breaks one condition for a hero of IRON. The last shows that the whole tag has to
  // match, since "[IRONX]" merely begins like the player's own.
  for (const tc& c : {tc{"a building", ent(1, 327, "building", 0xF0000007, "[IRON] Hero")},
                      tc{"below the empires' ids", ent(1, 327, "unit", 0xF0000000, "[IRON] Hero")},
                      tc{"the Ruined", ent(1, 327, "unit", 0xFFFFFFFE, "[IRON] Hero")},
                      tc{"no hero type", ent(1, 331, "unit", 0xF0000007, "[IRON] Gate")},
                      tc{"another empire", ent(1, 330, "unit", 0xFFFFFFFD, "[IRONX] Hero")}})
    EXPECT_FALSE(commandsHero(*s, c.e)) << c.why;
  EXPECT_EQ(count("GET /api/empire"), 0u) << "nothing asked for those";

  EXPECT_FALSE(commandsHero(*s, hero)) << "not loaded: no";
  // Also waits for busy to clear, so the reply cannot arrive later and replace the data that
  // empire() sets next.
  ASSERT_TRUE(settleUntil([&] { return count("GET /api/empire") == 1 && !empireOf(*s).emp.busy; }));
  EXPECT_EQ(count("GET /api/empire"), 1u) << "and the empire is asked for";
  empire("", false);
  EXPECT_FALSE(commandsHero(*s, hero)) << "a member without M";
  empire("DM", false);
  EXPECT_TRUE(commandsHero(*s, hero));
  empire("", true);
  EXPECT_TRUE(commandsHero(*s, hero)) << "the leader";
  // The loaded data still says leader, so the refusal comes from the player's own empire tag.
  me->Empire = "";
  EXPECT_FALSE(commandsHero(*s, hero)) << "out of the empire";
}

TEST_F(empireHeroTest, TheHeadquartersPanelAndItsRefresh) {
  const game::Entity hq = ent(9001, 317, "building", 0xF0000001, "[IRON] Headquarters");
  EXPECT_TRUE(isMyEmpireStructure(*s, hq));
  // The tag in the name decides: this outpost belongs to the player's empire although its owner
  // differs from the headquarters'.
  EXPECT_TRUE(isMyEmpireStructure(*s, ent(9003, 318, "building", 0xFFFFFFFD, "[IRON] Outpost")));
  EXPECT_FALSE(isMyEmpireStructure(*s, ent(9, 318, "building", 0xF000000C, "[SALT] Outpost"))) << "a foreign one";
  EXPECT_FALSE(isMyEmpireStructure(*s, ent(9, 319, "building", 0xF0000007, "[IRON] Barn")));
  EXPECT_TRUE(isMyEmpireBuilding(*s, ent(9, 319, "building", 0xF0000007, "[IRON] Barn")));

  // No reply yet: the heading and the note; the first frame asks once.
  answer = [](const std::string&) { return std::unexpected(game::Failure(game::ErrDecode, "down")); };
  column([&](panel& p) { empireStructurePanel(*s, p, hq); });
  EXPECT_TRUE(shown("Your empire"));
  EXPECT_TRUE(shown("Reading the empire..."));
  shot(img.subImage({0, 0, 360, 200}), "hq-reading");
  ASSERT_TRUE(settleUntil([&] { return count("GET /api/empire/buildings") == 1; }));
  settle();
  EXPECT_EQ(count("GET /api/empire/buildings"), 1u);
  now += std::chrono::seconds(9);
  column([&](panel& p) { empireStructurePanel(*s, p, hq); });
  settle();
  EXPECT_EQ(count("GET /api/empire/buildings"), 1u) << "a failure is not asked again within 10 s";
  // Makes exactly 10 s since the failed request, so the limit itself already allows the next one.
  now += std::chrono::seconds(1);
  // A cycle of 0 s counts as 900 s, four an hour: 25 gives 100, 10.9 is cut to 10 and gives 40,
  // and a tax of 12 gives 48. Iron is left out of the pool and wood out of both income lists, and
  // these read as zero.
  bld({{"enabled", true}, {"workers", 4}, {"active_workers", 3}, {"pool", {{"food", 1200}, {"gold", 35}, {"wood", 7}}},
       {"capacity", {{"food", 5000}}}, {"cycle_seconds", 0}, {"worker_income", {25, 10.9}}, {"tax_income", {0, 0, 12}}});
  answer = nullptr;
  // The rows checked below come from this frame, drawn from the figures set above; the reply to
  // its request cannot change labels already noted.
  column([&](panel& p) { empireStructurePanel(*s, p, hq); });
  ASSERT_TRUE(settleUntil([&] { return count("GET /api/empire/buildings") == 2; }));
  EXPECT_EQ(count("GET /api/empire/buildings"), 2u) << "10 s on";
  for (const char* row : {"Workers: 4 (3 at work)", "Food: 1,200", "Iron: 0", "Gold: 35", "It can hold 5,000 of each.",
                          "Food: 100 from workers, 0 from tax", "Iron: 40 from workers, 0 from tax",
                          "Gold: 0 from workers, 48 from tax", "Wood: 0 from workers, 0 from tax"})
    EXPECT_TRUE(shown(row)) << row;
  shot(img.subImage({0, 0, 360, 420}), "hq-panel");
  // Lets the second read finish before bld() sets new data, which a late reply could otherwise
  // replace.
  settle();

  bld({{"enabled", "true"}, {"workers", 4}});
  column([&](panel& p) { empireStructurePanel(*s, p, hq); });
  EXPECT_TRUE(shown("Reading the empire...")) << "only the boolean true shows the figures";
  EXPECT_FALSE(shown("Workers: 4 (0 at work)"));
  settle();
}

TEST_F(empireHeroTest, TheSitePanelMovesWorkers) {
  const game::Entity mine = ent(20010, 321, "building", 0xF0000007, "[IRON] Empire Gold Mine");
  auto reply = [&](int64_t readyAt, int64_t slots) {
    // One area with two sites. Its "idle" list has 2 in third place, the gold miners' position, so
    // the mine has 3 at work and 2 waiting.
    bld({{"enabled", true},
         {"structures", {{{"id", 9003}, {"idle", {0, 0, 2}},
                          {"buildings", {{{"id", 20010}, {"workers", 3}, {"max_workers", slots}, {"ready_at", readyAt}},
                                         {{"id", 20011}, {"workers", 0}, {"max_workers", 8}, {"ready_at", 0}}}}}}}});
  };
  empire("G", false);
  column([&](panel& p) { empireBuildingPanel(*s, p, mine); });
  EXPECT_TRUE(shown("Reading the empire...")) << "no reply yet";
  reply(0, 10);
  column([&](panel& p) { empireBuildingPanel(*s, p, mine); });
  EXPECT_TRUE(shown("Workers: 3 of 10"));
  EXPECT_TRUE(shown("2 workers are waiting in this area."));
  for (const char* b : {"-10", "-1", "+1", "+10"}) EXPECT_TRUE(shown(b)) << b;
  shot(img.subImage({0, 0, 360, 200}), "site-buttons");
  answer = [](const std::string&) { return std::expected<json, game::Failure>(json{{"ok", true}}); };
  // The target is held down by those waiting: 3 + 10 would be 13 and the slots allow 10, but 3 + 2
  // gives 5.
  column([&](panel& p) { empireBuildingPanel(*s, p, mine); }, "+10");
  ASSERT_TRUE(settleUntil([&] { return !socialOf(*s).msg.empty(); }));
  {
    std::lock_guard lk(mu);
    auto it = std::find_if(sent.begin(), sent.end(), [](const request& r) { return r.what == "POST /api/empire/workers"; });
    ASSERT_NE(it, sent.end());
    // "n" is the new total at the site, not the number added.
    EXPECT_EQ(it->body, (json{{"structure", 20010}, {"n", 5}}));
  }
  EXPECT_EQ(socialOf(*s).msg, "5 gold miners at work.") << "one plural text naming the worker";
  settle();

  // An iron mine of an area whose "idle" list is short counts none waiting for what it lacks.
  reply(0, 10);
  // The list ends after its first entry, so the 4 waiting there must not be shown for iron, which
  // stands later in it.
  bld({{"enabled", true},
       {"structures", {{{"id", 9003}, {"idle", {4}}, {"buildings", {{{"id", 20011}, {"workers", 0}, {"max_workers", 8}}}}}}}});
  column([&](panel& p) { empireBuildingPanel(*s, p, ent(20011, 322, "building", 0xF0000007, "[IRON] Mine")); });
  EXPECT_TRUE(shown("0 workers are waiting in this area."));

  // No buttons while building, without G, or without slots; the heading and note stay.
  for (auto [readyAt, slots, powers] : {std::tuple{int64_t{5}, int64_t{10}, "G"}, std::tuple{int64_t{0}, int64_t{10}, "DM"},
                                        std::tuple{int64_t{0}, int64_t{0}, "G"}}) {
    reply(readyAt, slots);
    empire(powers, false);
    column([&](panel& p) { empireBuildingPanel(*s, p, mine); });
    EXPECT_TRUE(shown("2 workers are waiting in this area.")) << powers;
    EXPECT_FALSE(shown("+1")) << readyAt << " " << slots << " " << powers;
  }
  shot(img.subImage({0, 0, 360, 200}), "site-none");
  column([&](panel& p) { empireBuildingPanel(*s, p, ent(9, 319, "building", 0xF0000007, "[IRON] Barn")); });
  // column() clears the labels before drawing, so an empty map proves that nothing was noted in
  // this frame.
  EXPECT_TRUE(kit.noted.empty()) << "a barn shows nothing of this";
  settle();
}

TEST_F(empireHeroTest, TheHeroPanelAndItsStrike) {
  const game::Entity hero = ent(20020, 327, "unit", 0xF0000007, "[IRON] Hero of War");
  column([&](panel& p) { heroPanel(*s, p, hero); });
  EXPECT_TRUE(shown("Orders"));
  EXPECT_TRUE(shown("Raises the attack of the empire's troops within 8 cells."));
  shot(img.subImage({0, 0, 360, 260}), "hero-panel");
  lang::Mobile(true);
  column([&](panel& p) { heroPanel(*s, p, hero); });
  EXPECT_TRUE(shown("A hero of your empire. Press Move, then tap a free cell to send it there."));
  shot(img.subImage({0, 0, 360, 260}), "hero-phone");
  lang::Mobile(false);

  // Refused on the spot with a message; the count below confirms that no request goes out.
  heroStrike(*s, hero, ent(5201, 316, "building", 0xFFFFFFFE, ""));
  EXPECT_EQ(s->toast.text, "A hero never attacks a building.");
  EXPECT_TRUE(s->toast.bad);
  settle();
  EXPECT_EQ(count("POST /api/empire/hero_attack"), 0u);

  answer = [](const std::string&) {
    return std::expected<json, game::Failure>(json{{"killed", false}, {"data", {{"killed", true}}}});
  };
  heroStrike(*s, hero, ent(20030, 300, "unit", 0xFFFFFFFE, ""));
  // Waits for the exact text, since the message from the refused strike is still set and a test
  // for any text would pass at once.
  ASSERT_TRUE(settleUntil([&] { return s->toast.text == "The hero struck the troop down."; }));
  EXPECT_EQ(s->toast.text, "The hero struck the troop down.") << "\"killed\" inside \"data\"";
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(sent.back().body, (json{{"unit", 20020}, {"target", 20030}}));
  }
  // A reply without "killed" in either place means the troop survived the strike.
  answer = [](const std::string&) { return std::expected<json, game::Failure>(json{{"ok", true}}); };
  heroStrike(*s, hero, ent(20030, 300, "unit", 0xFFFFFFFE, ""));
  ASSERT_TRUE(settleUntil([&] { return s->toast.text == "The hero struck the troop: half of its hit points are gone."; }));
  EXPECT_EQ(s->toast.text, "The hero struck the troop: half of its hit points are gone.");
}

TEST_F(empireHeroTest, TheHallInItsFourStates) {
  const int64_t t0 = s->m->ServerNow() + 500;  // half a second of slack for the frames
  // Has both a living hero and one in training; the living hero takes precedence and the training
  // is not shown. Times are in milliseconds, so off_at lies one hour ahead.
  const json hero = {{"id", 9002},
                     {"hero", {{"kind", "attack"}, {"x", 137}, {"y", 88}, {"hp", 420}, {"max_hp", 500}, {"off_at", t0 + 3'600'000}}},
                     {"training", "healer"}};
  hallPane(hero, false);
  EXPECT_TRUE(kit.noted.empty()) << "nothing without military power";
  hallPane(hero, true);
  EXPECT_TRUE(shown("      Hero: Hero of War at 137, 88, 420 of 500 hit points, its bonus is off for 1h 00m"));
  EXPECT_TRUE(shown("Go to the hero"));
  EXPECT_FALSE(shown("Train the hero 9002")) << "the hero line alone";
  shot(img.subImage({0, 0, 740, 160}), "hall-hero");

  const json stored = {{"id", 9002}, {"hero_stored", {{{"hp", 300}, {"max_hp", 500}, {"expires_at", t0 - 60'000}}}}};
  hallPane(stored, true);
  EXPECT_TRUE(shown("Respawn the hero"));
  EXPECT_TRUE(std::any_of(kit.noted.begin(), kit.noted.end(), [](const auto& n) {
    return n.first == "      Hero in storage: 300 of 500 hit points. It is put back next to the hall by itself in any moment now, "
                      "or you can respawn it now.";
  })) << "a time passed reads \"any moment now\"";
  shot(img.subImage({0, 0, 740, 200}), "hall-stored");
  // The request succeeds but places no hero; zero spawned has to be told to the player as a lack
  // of room.
  answer = [](const std::string&) { return std::expected<json, game::Failure>(json{{"spawned", 0}}); };
  hallPane(stored, true, "Respawn the hero");
  ASSERT_TRUE(settleUntil([&] { return !s->toast.text.empty(); }));
  EXPECT_EQ(s->toast.text, "There is no room around the Hall of Heroes. Clear some space and try again.");
  EXPECT_EQ(count("POST /api/empire/spawn_hero"), 1u);

  hallPane({{"id", 9002}, {"training", "support"}, {"train_at", t0 + 7'200'000}}, true);
  EXPECT_TRUE(shown("      Training a Hero of Vigor, ready in 2h 00m"));
  shot(img.subImage({0, 0, 740, 120}), "hall-training");

  // Neither a hero, a stored one nor training: this is the state in which the hall offers a choice
  // of kind and the training button.
  const json bare = {{"id", 9002}};
  hallPane(bare, true);
  EXPECT_EQ(kit.sel["emp.hero.9002"], "attack") << "until another is picked";
  // The choice is kept under a key with the hall's id, so it is set here as picking from the list
  // would leave it.
  kit.sel["emp.hero.9002"] = "neutralizer";
  hallPane(bare, true);
  hallPane(bare, true, "Train the hero 9002");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Train a hero?\n\nIt costs 250,000 of the empire's XP and takes 3 days. The hall holds one hero at a time.");
  hallPane(bare, true);
  shot(img, "hall-train");
  kit.sel["emp.hero.9002"] = "attack";  // a later pick does not change the one asked
  // Answers the question with yes. The body checked below must carry the kind chosen when the
  // question was opened, not the later pick.
  kit.modal->finish(true);
  ASSERT_TRUE(settleUntil([&] { return count("POST /api/empire/train_hero") == 1; }));
  // Taken after the wait, not before it, because both count() and restFn need this mutex.
  std::lock_guard lk(mu);
  auto it = std::find_if(sent.begin(), sent.end(), [](const request& r) { return r.what == "POST /api/empire/train_hero"; });
  ASSERT_NE(it, sent.end());
  EXPECT_EQ(it->body, (json{{"structure", 9002}, {"kind", "neutralizer"}}));
}

TEST_F(empireHeroTest, TheGiftOfXPAndItsOneRequest) {
  game::Entity troop = ent(20040, 76, "unit", 1001, "");
  troop.XP = 599, troop.XPMax = 600;
  column([&](panel& p) { donateXPSection(*s, p, troop); });
  EXPECT_FALSE(shown("Give XP to the empire")) << "a bar not yet full";
  troop.XP = 600;
  column([&](panel& p) { donateXPSection(*s, p, troop); });
  ASSERT_TRUE(shown("Give XP to the empire"));
  column([&](panel& p) { donateXPSection(*s, p, troop); }, "Give XP to the empire");
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "donatexp");
  // Draws no section, so the labels checked next can come only from the pop-up.
  column([&](panel&) {});
  EXPECT_TRUE(shown("Give 600 XP")) << "all of the bar";
  EXPECT_TRUE(shown("A troop of the lower tiers gives all of a full bar."));
  shot(img, "donate-xp-fixed");

  game::Entity big = ent(20041, 76, "unit", 1001, "");
  big.XP = 1, big.XPMax = 1500;
  // The offer may be dereferenced because 1 of 1500 XP always yields one, as the rules test shows.
  openDonateXP(*s, *donateOffer(big.XP, big.XPMax), big);
  column([&](panel&) {});
  EXPECT_EQ(kit.value("xp.n"), "1");
  EXPECT_TRUE(shown("Give 1 XP"));
  shot(img, "donate-xp-free");
  // Below the range, not a number, and above the range. The button disappears and the hint takes
  // its place, so no altered amount can be sent.
  for (const char* t : {"0", "abc", "2"}) {
    kit.setValue("xp.n", t);
    column([&](panel&) {});
    EXPECT_FALSE(shown("Give 1 XP")) << t;
    EXPECT_TRUE(shown("A number from 1 to 1.")) << t;
  }
  shot(img, "donate-xp-hint");
  kit.setValue("xp.n", "1");
  // This frame brings the button back and notes its position; the next one can then click it.
  column([&](panel&) {});
  column([&](panel&) {}, "Give 1 XP");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Give XP to the empire?");
  // "Give it" pressed twice before the answer: one gift.
  const auto give = s->dlg->buttons.at(0).fn;
  EXPECT_EQ(s->dlg->buttons.at(0).label, "Give it");
  // Runs a copy of the button's function, so the second press does not depend on the dialog still
  // being open after the first.
  give();
  give();
  ASSERT_TRUE(settleUntil([&] { return !s->toast.text.empty(); }));
  EXPECT_EQ(count("POST /api/empire/donate_xp"), 1u);
  EXPECT_EQ(s->toast.text, "You gave 1 XP to the empire.");
  EXPECT_FALSE(s->pop) << "closed by the gift";
  // The troop still has its full bar of 600, so the missing empire alone removes the button.
  me->Empire = "";
  column([&](panel& p) { donateXPSection(*s, p, troop); });
  EXPECT_FALSE(shown("Give XP to the empire")) << "outside an empire";
}

// Goes through entityActions instead of calling the panels directly, so it also checks that the
// hooks set by installEmpire in SetUp reach the action column.
TEST_F(empireHeroTest, TheActionColumnHandsTheEmpireObjectsOver) {
  empire("M", false);
  bld({{"enabled", true}, {"workers", 4}, {"active_workers", 3}});
  game::Entity troop = ent(20040, 76, "unit", 1001, "");
  troop.XP = 600, troop.XPMax = 600;
  struct tc {
    const char* what;
    game::Entity e;
    const char* want;
  };
  for (const tc& c : {tc{"the headquarters", ent(9001, 317, "building", 0xF0000001, "[IRON] Headquarters"), "Your empire"},
                      tc{"a hero", ent(20020, 327, "unit", 0xF0000007, "[IRON] Hero of War"),
                         "After it strikes, its bonus is off for 6 hours."},
                      tc{"an own troop with a full bar", troop, "Give XP to the empire"}}) {
    column([&](panel& p) { entityActions(*s, p, c.e); });
    EXPECT_TRUE(shown(c.want)) << c.what;
    EXPECT_FALSE(shown("Not yours")) << c.what;
  }
  column([&](panel& p) { entityActions(*s, p, ent(9, 319, "building", 0xF0000007, "[IRON] Empire Barn")); });
  // The barn has no section of its own, yet it must still be recognised as the empire's, or the
  // column would call it a stranger's.
  EXPECT_FALSE(shown("Not yours")) << "a barn of the empire is no stranger's";
  empire("", false);
  column([&](panel& p) { entityActions(*s, p, ent(20020, 327, "unit", 0xF0000007, "[IRON] Hero of War")); });
  EXPECT_FALSE(shown("Orders")) << "without M the hero is not commanded";
  // Lets reads started by these frames come back before the fixture is taken down.
  settle();
}

}  // namespace
}  // namespace qm::desk
