// The desktop chrome: rail pitch and tool geometry in the three looks, the
// top bar's rates and population text, the rail's entries, marks and
// actions, the side card's place and buttons, and the card's texts.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine_testing.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/play_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class deskChrome : public testing::playTest {
 protected:
  struct sentOrder {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sentOrder> orders;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    s->w.ID = "w1";
    static std::shared_ptr<Assets> art = [] {
      auto a = LoadAssets();
      return a ? *a : nullptr;
    }();
    ASSERT_TRUE(art);
    g.assets = art;
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    deskFrames = phoneStyle = true;
    setRailFit(g.h);
  }
  void TearDown() override {
    resetPlayHooks();
    attnSpy = nullptr;
    sceneNoticeTip = nullptr;
    deskFrames = phoneStyle = false;
    railPitch = 68;
    playTest::TearDown();
  }
  std::shared_ptr<game::Player> ada() {
    auto p = std::make_shared<game::Player>();
    p->ID = 1001, p->Handle = "ada", p->Race = 3, p->Empire = "Iron Pact";
    p->Gold = 12450, p->Iron = 300, p->Food = 1200, p->Wood = 900, p->Pop = 14, p->MaxPop = 40, p->Score = 3100;
    p->Castles.resize(3);
    s->me = p;
    return p;
  }
  void ents(const json& list) {
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", list}}.dump()));
  }
  void answer(int64_t id, bool ok, const json& data = json::object()) {
    json r = {{"type", "result"}, {"id", id}, {"ok", ok}};
    if (ok)
      r["data"] = data;
    else
      r["error"] = "unknown_op", r["message"] = "world: no";
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
  int sentCount(const std::string& op) const {
    int n = 0;
    for (auto& o : orders) n += o.op == op;
    return n;
  }
};

TEST_F(deskChrome, RailPitchAndTheToolsInThreeLooks) {
  struct pitchCase {
    double h, pitch;
  };
  for (const pitchCase& c : {pitchCase{600, 540.0 / 11}, {2000, 68}, {400, 44}, {720, 660.0 / 11}}) {
    setRailFit(c.h);
    EXPECT_DOUBLE_EQ(railPitch, c.pitch) << c.h;
  }
  setRailFit(g.h);  // pitch 60
  // Framed: the tools are rail plates 0, 2, 3, 5; any slot above 3 is the events plate.
  testing::expectRect(footIconRect(*s, g, 0), {7, 58, 54, 54});
  testing::expectRect(footIconRect(*s, g, 2), {7, 238, 54, 54});
  testing::expectRect(footIconRect(*s, g, 7), {7, 358, 54, 54});
  EXPECT_DOUBLE_EQ(footIconsLeft(*s, g), 1280 - 6);
  // The cover is the eleven slots, shown or not; the 6-px gaps between them are not.
  const int lastShown = int(58 + 9 * 60);  // ten entries: slot 9's top
  struct coverCase {
    int x, y;
    bool in;
  };
  for (const coverCase& c : {coverCase{7, 58, true}, {60, 58, true}, {61, 58, false}, {6, 70, false},
                             {30, 58 + 54, false}, {30, lastShown + 54 + 14, true}, {30, 58 + 11 * 60, false}})
    EXPECT_EQ(footIconsCover(*s, g, c.x, c.y), c.in) << c.x << "," << c.y;

  // Phone: five dock slots; slot 7 is the fifth.
  g.cfg.Mobile = true;
  const double a = (1280 - 48) / 5.0;
  testing::expectRect(footIconRect(*s, g, 7), {12 + 4 * (6 + a), 720 - 65, a, 58});
  testing::expectRect(footIconRect(*s, g, 1), {12 + 6 + a, 720 - 65, a, 58});
  EXPECT_TRUE(footIconsCover(*s, g, 0, 648));
  EXPECT_FALSE(footIconsCover(*s, g, 0, 647));
  g.cfg.Mobile = false;

  // Plain: 28-px squares at a 34-px pitch by the map's bottom right.
  deskFrames = false;
  const rect m = mapRect(g);
  testing::expectRect(footIconRect(*s, g, 3), {m.x + m.w - 36, m.y + m.h - 34, 28, 28});
  testing::expectRect(footIconRect(*s, g, 0), {m.x + m.w - 36 - 102, m.y + m.h - 34, 28, 28});
  EXPECT_DOUBLE_EQ(footIconsLeft(*s, g), m.x + m.w - 36 - 102 - 6);
  EXPECT_TRUE(footIconsCover(*s, g, int(m.x + m.w - 36 - 104), int(m.y + m.h - 36)));
  EXPECT_FALSE(footIconsCover(*s, g, int(m.x + m.w - 6), int(m.y + m.h - 20)));
}

TEST_F(deskChrome, TopRatesAreShortCachedAndColoured) {
  auto p = ada();
  std::map<std::string, std::string> net = {{"gold", "+12 / hour"}, {"iron", "+0 / hour"}, {"food", "-1,200 / hour"}};
  int asked = 0;
  playHook.incomeLines = [&](playScene&, const game::Player&, const std::string& res) {
    ++asked;
    std::vector<std::pair<std::string, std::string>> v;
    if (net.contains(res)) v.push_back({"Net", net[res]});
    return v;
  };
  EXPECT_EQ(topRate(*s, *p, "gold"), (std::pair<std::string, bool>{"", false}));  // no catalog yet
  EXPECT_EQ(asked, 0);
  s->cat = std::make_shared<game::Catalog>();
  struct rateCase {
    const char* res;
    std::string text;
    bool loss;
  };
  for (const rateCase& c : {rateCase{"gold", "+12/h", false}, {"iron", "+0/h", false}, {"food", "-1,200/h", true},
                            {"wood", "", false}})
    EXPECT_EQ(topRate(*s, *p, c.res), (std::pair<std::string, bool>{c.text, c.loss})) << c.res;
  EXPECT_EQ(asked, 4);  // one rebuild for all four
  net["gold"] = "+99 / hour";
  EXPECT_EQ(topRate(*s, *p, "gold").first, "+12/h");
  railOf(*s).rateAt -= 600ms;
  EXPECT_EQ(topRate(*s, *p, "gold").first, "+99/h");
  EXPECT_EQ(asked, 8);

  // The bar: the rate colours under the amounts, only in the framed look.
  frame(-9, -9, false, [&] { drawTopBar(*s, g, img); });
  testing::saveShot(img.subImage({0, 0, 1280, 60}), "chrome/topbar");
  auto has = [&](RGBA c, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 150; x < 800; ++x)
        if (testing::near(img.at(x, y), c, 6)) return true;
    return false;
  };
  EXPECT_TRUE(has(colGood, 27, 40));
  EXPECT_TRUE(has(colBad, 27, 40));
  EXPECT_TRUE(has(colDim, 27, 40));
  deskFrames = false;
  asked = 0;
  frame(-9, -9, false, [&] { drawTopBar(*s, g, img); });
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(has(colGood, 27, 40));
}

TEST_F(deskChrome, PopulationTextTipAndTheGrantNeedsTwoFactor) {
  auto p = ada();
  p->Pop = 1400, p->MaxPop = 40000, p->Score = 5;  // the population line is the wider one
  rect mark;
  playHook.tutRunning = [](playScene&) { return true; };
  playHook.tutMark = [&](playScene&, const std::string& name, rect r) {
    if (name == "resources") mark = r;
  };
  // The mark ends 8 px right of the wider population line, so its width shows which text was drawn.
  std::map<int, double> right;
  for (int w : {1249, 1250}) {
    g.w = w;
    frame(-9, -9, false, [&] { drawTopBar(*s, g, img); });
    right[w] = mark.x + mark.w;
  }
  const double longW = textWidth(lang::T("scene_play.population_d_d", 1400, 40000), 14);
  const double shortW = textWidth(lang::T("scene_play.pop_d_d", 1400, 40000), 14);
  const double devW = textWidth(lang::T("scene_play.development_s", "5"), 14);
  EXPECT_DOUBLE_EQ(right[1250] - right[1249], std::max(longW, devW) - std::max(shortW, devW));
  EXPECT_GT(longW, devW);

  // The pointer over the first block names gold for the income tip.
  g.w = 1280;
  frame(int(mark.x + 10), 20, false, [&] { drawTopBar(*s, g, img); });
  EXPECT_EQ(railOf(*s).tipRes, "gold");
  EXPECT_DOUBLE_EQ(railOf(*s).tipRect.x, mark.x);
  frame(int(mark.x - 10), 20, false, [&] { drawTopBar(*s, g, img); });
  EXPECT_EQ(railOf(*s).tipRes, "");

  // The grant "+": a super administrator with two-factor only.
  std::vector<std::string> granted;
  playHook.grantDialog = [&](playScene&, const std::string& res) { granted.push_back(res); };
  g.me.Roles.SuperAdmin = true;
  g.me.TwoFactor = false;
  frame(int(mark.x + 10), 20, true, [&] { drawTopBar(*s, g, img); });
  EXPECT_TRUE(granted.empty());
  g.me.Roles.Worlds["w1"] = 3;  // no world level grants resources
  g.me.Roles.SuperAdmin = false;
  g.me.TwoFactor = true;
  frame(int(mark.x + 10), 20, true, [&] { drawTopBar(*s, g, img); });
  EXPECT_TRUE(granted.empty());
  g.me.Roles.SuperAdmin = true;
  frame(int(mark.x + 10), 20, true, [&] { drawTopBar(*s, g, img); });
  testing::saveShot(img.subImage({0, 0, 1280, 60}), "chrome/topbar-staff");
  EXPECT_EQ(granted, std::vector<std::string>{"gold"});

  // No empire: the race alone; no record: the session's name only.
  p->Empire.clear();
  s->me = nullptr;
  g.sess.Username = "ada_login";
  mark = {};
  frame(-9, -9, false, [&] { drawTopBar(*s, g, img); });
  EXPECT_DOUBLE_EQ(mark.w, 0);  // nothing but the name before the record
}

TEST_F(deskChrome, RailEntriesMarksAndActions) {
  auto p = ada();
  EXPECT_EQ(deskPlates(*s, g).size(), 10u);
  playHook.packsOn = [](playScene&) { return true; };
  playHook.packsLabel = [](playScene&) { return std::string("Activity"); };
  std::vector<rect> packBadge;
  playHook.drawPacksBadge = [&](playScene&, Image&, rect r) { packBadge.push_back(r); };
  auto plates = deskPlates(*s, g);
  ASSERT_EQ(plates.size(), 11u);
  EXPECT_EQ(plates[10].label, "Activity");

  std::vector<std::string> quests = {"open", "complete", "open"};
  playHook.questStates = [&](playScene&) { return quests; };
  std::vector<std::string> marks;
  attnSpy = [&](std::string_view k) { marks.emplace_back(k); };
  s->nav.threatCastles[0] = true;
  std::string tip;
  sceneNoticeTip = [&](playScene&, std::string_view t, int, int) { tip = t; };
  const double y2 = topBarH + 10 + 2 * railPitch;
  frame(30, int(y2 + 10), false, [&] { drawDeskRail(*s, g, img); });
  testing::saveShot(img.subImage({0, 0, 140, 720}), "chrome/rail-badges-threat");
  EXPECT_EQ(tip, "Castles (3)");
  ASSERT_EQ(packBadge.size(), 1u);
  testing::expectRect(packBadge[0], {7, topBarH + 10 + 10 * railPitch, 54, railPitch - 6});
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "dot"), 1);  // the complete quest's dot
  // The threat frame in red over the Castles entry's left edge; the quest chip's gold frame.
  const RGBA red = img.at(5, int(y2 + 20));
  EXPECT_GT(red.r, red.g + 40);
  const double y6 = topBarH + 10 + 6 * railPitch;
  EXPECT_EQ(img.at(61 - 2, int(y6 - 3)), colGold);
  quests = {"open"};
  marks.clear();
  frame(-9, -9, false, [&] { drawDeskRail(*s, g, img); });
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "dot"), 0);  // the chip alone

  // Clicks: Messages from the rankings tab switches, then closes; Army closes
  // the castle menu; Castles leaves the troop menu alone.
  auto clickEntry = [&](int i) {
    frame(30, int(topBarH + 10 + i * railPitch + 10), true, [&] { drawDeskRail(*s, g, img); });
  };
  panelState& ps = panelOf(*s);
  ps.soc.open = true, ps.soc.tab = 3;
  clickEntry(7);
  EXPECT_TRUE(ps.soc.open);
  EXPECT_EQ(ps.soc.tab, 1);
  clickEntry(7);
  EXPECT_FALSE(ps.soc.open);
  s->nav.castleMenu = true;
  clickEntry(3);
  EXPECT_TRUE(s->nav.troopMenu);
  EXPECT_FALSE(s->nav.castleMenu);
  s->nav.castleScroll = 4;
  clickEntry(2);
  EXPECT_TRUE(s->nav.castleMenu);
  EXPECT_TRUE(s->nav.troopMenu);
  EXPECT_EQ(s->nav.castleScroll, 0);
  // Quests open: a click closes it; closed: the menus close and the log opens.
  int logs = 0;
  playHook.showQuestLog = [&](playScene&) { ++logs; };
  s->pop = std::make_shared<playPop>();
  s->pop->key = "quests";
  clickEntry(6);
  EXPECT_FALSE(s->pop);
  EXPECT_EQ(logs, 0);
  clickEntry(6);
  EXPECT_EQ(logs, 1);
  EXPECT_FALSE(s->nav.castleMenu);

  // Events asks again every time, closing the staff and gear menus; a refusal tells the player.
  s->gearOpen = true;
  ps.adminOpen = true;
  clickEntry(5);
  EXPECT_FALSE(s->gearOpen);
  EXPECT_FALSE(ps.adminOpen);
  ASSERT_EQ(sentCount("world_events"), 1);
  answer(orders.back().id, false);
  EXPECT_EQ(s->toast.text, "The events could not be read.");
  EXPECT_TRUE(s->toast.bad);
  int news = 0;
  playHook.applyEvents = [](playScene&, const std::string& d) { return d.find("events") != std::string::npos; };
  playHook.showGazette = [&](playScene&) { ++news; };
  clickEntry(5);
  answer(orders.back().id, true, {{"events", json::array()}});
  EXPECT_EQ(news, 1);
  EXPECT_EQ(sentCount("world_events"), 2);

  s->nav.threatCastles.clear();
  quests.clear();
  frame(-9, -9, false, [&] { drawDeskRail(*s, g, img); });
  testing::saveShot(img.subImage({0, 0, 140, 720}), "chrome/rail");
  // The icons' lines and dots drawn again from what the engine kept by their
  // parameters give the pixels of drawing them anew.
  engine::testing::setShapeMemo(false);
  frame(-9, -9, false, [&] { drawDeskRail(*s, g, img); });
  const auto anew = img.readPixels();
  engine::testing::setShapeMemo(true);
  const int64_t hits = engine::testing::shapeMemoHits();
  for (int i = 0; i < 2; i++) {
    frame(-9, -9, false, [&] { drawDeskRail(*s, g, img); });
    EXPECT_EQ(img.readPixels(), anew) << "frame " << i;
  }
  EXPECT_GT(engine::testing::shapeMemoHits() - hits, 20);
  s->me = nullptr;
  frame(30, int(y2 + 10), true, [&] { drawDeskRail(*s, g, img); });
  EXPECT_EQ(img.at(30, int(y2 + 10)), colBG);  // nothing before the record
}

TEST_F(deskChrome, CardLinesAndFacts) {
  ada();
  s->owners[1003] = "mira";
  s->cat = std::make_shared<game::Catalog>();
  s->cat->Book.Buildings.WorkSlots = {2, 4, 6};
  ents(json::array({
      {{"id", 1}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 3}, {"y", 4}, {"hp", 0}, {"max_hp", 0},
       {"energy", 7}, {"max_energy", 5}},
      {{"id", 2}, {"type", 76}, {"class", "unit"}, {"owner", 1003}, {"x", 5}, {"y", 6}, {"hp", 10}, {"max_hp", 20},
       {"energy", 2}, {"max_energy", 9}, {"energy_at", 40000}, {"energy_rate", 0.1}},
      {{"id", 3}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"energy", 2}, {"max_energy", 9},
       {"energy_at", 90000}, {"energy_rate", -1}},
      {{"id", 4}, {"type", 106}, {"class", "building"}, {"owner", 1001}, {"level", 5}, {"workers", 3},
       {"hp", 5}, {"max_hp", 9}, {"name", "Mill of Ada"}},
      {{"id", 5}, {"type", 98}, {"class", "building"}, {"owner", 1001}, {"hp", 5}, {"max_hp", 9}},
      {{"id", 6}, {"type", 109}, {"class", "building"}, {"owner", 1001}, {"workers", 3}, {"max_workers", 5}},
      {{"id", 7}, {"type", 305}, {"class", "unit"}, {"owner", 1003}, {"x", 1}, {"y", 1}},
      {{"id", 8}, {"type", 322}, {"class", "building"}, {"owner", 4026531900}, {"name", "[ABC] Iron"}},
      {{"id", 9}, {"type", 301}, {"class", "reservation"}, {"owner", 4294967294}},
      {{"id", 10}, {"type", 76}, {"class", "reservation"}, {"owner", 1003}},
      {{"id", 11}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"hp", 5}, {"max_hp", 5}},
      {{"id", 12}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"name", "Bad\x01Name"}},
  }));
  // The server clock at 100 s (Unix ms 100000).
  s->m->SetSkew(100000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count());
  struct factCase {
    int64_t sel;
    std::vector<cardFact> facts;
  };
  const cardFact hp{"hp", "HP", "5/9"};
  for (const factCase& c : std::vector<factCase>{
           {1, {{"energy", "Energy", "5/5"}}},                          // clamped, no hit points
           {2, {{"hp", "HP", "10/20"}, {"energy", "Energy", "8/9"}}},   // 2 + 60 s × 0.1
           {3, {{"energy", "Energy", "0/9"}}},                          // 2 − 10 s × 1 stays at 0
           {4, {{"workers", "Workers", "3/6"}, hp}},                    // level 5: the third slot value
           {5, {hp}},
           {6, {{"workers", "Workers", "3/5"}}},
           {11, {}}}) {
    s->sel = c.sel;
    EXPECT_EQ(cardFacts(*s, g), c.facts) << c.sel;
  }
  s->cat = nullptr;
  s->sel = 4;
  EXPECT_EQ(cardFacts(*s, g).front().value, "3");  // no capacity known: the count alone

  for (const char* role : {"iron_mine", "Gold_Mine", "sawmill", "WINDMILL", "empire_sawmill"})
    EXPECT_TRUE(workSiteRole(role)) << role;
  for (const char* role : {"house", "castle", "barracks", ""}) EXPECT_FALSE(workSiteRole(role)) << role;

  struct lineCase {
    int64_t sel;
    cardText t;
  };
  for (const lineCase& c : std::vector<lineCase>{
           {1, {"Militia", "ada", "Iron Pact", "3, 4"}},
           {4, {"Mill of Ada", "ada", "Iron Pact", "0, 0"}},
           {12, {"Human Castle", "ada", "Iron Pact", "0, 0"}},
           {7, {"Ashen Blade", "The Ruined", "", "1, 1"}},
           {8, {"Empire Iron Mine", "Empire [ABC]", "", "0, 0"}},
           {9, {"The Ruined are coming", "The Ruined", "", "0, 0"}},
           {10, {"Troops on their way", "mira", "", "0, 0"}}}) {
    s->sel = c.sel;
    EXPECT_EQ(cardLines(*s, g), c.t) << c.sel;
  }
  s->sel = 0;
  s->selCell = {12, 7, true};
  EXPECT_EQ(cardLines(*s, g), (cardText{"Ground", "", "", "12, 7"}));
  EXPECT_TRUE(cardFacts(*s, g).empty());
  s->selCell.ok = false;
  EXPECT_EQ(cardLines(*s, g), cardText{});

  // One "profile" per foreign owner (mira, and the Ruined's id), none for
  // empires and the player; a refusal is not retried.
  std::set<int64_t> askedIDs;
  for (auto& o : orders) askedIDs.insert(o.fields.value("to_id", int64_t(0)));
  EXPECT_EQ(askedIDs, (std::set<int64_t>{1003, 4294967294}));
  ASSERT_EQ(sentCount("profile"), 2);
  for (auto& o : std::vector<sentOrder>(orders)) answer(o.id, false);
  s->sel = 2;
  EXPECT_EQ(cardLines(*s, g).empire, "");
  EXPECT_EQ(ownerEmpireOf(*s, 1008), "");
  EXPECT_EQ(ownerEmpireOf(*s, 1008), "");
  EXPECT_EQ(sentCount("profile"), 3);
  answer(orders.back().id, true, {{"empire", "Salt Road"}});
  EXPECT_EQ(ownerEmpireOf(*s, 1008), "Salt Road");
  EXPECT_EQ(ownerEmpireOf(*s, 4026531900), "");
  EXPECT_EQ(sentCount("profile"), 3);
}

TEST_F(deskChrome, SideCardPlaceButtonsAndCovers) {
  ada();
  ents(json::array({{{"id", 5}, {"type", 98}, {"class", "building"}, {"owner", 1001}, {"x", 123}, {"y", 85},
                     {"hp", 450}, {"max_hp", 600}, {"level", 2}},
                    {{"id", 6}, {"type", 98}, {"class", "building"}, {"owner", 1001}, {"level", 1}}}));
  std::string status;
  playHook.cardStatus = [&](playScene&) { return status; };
  playHook.areaMiniRect = [](playScene&, Game& gm) { return rect{gm.w - 190.0, gm.h - 44 - 190.0, 180, 180}; };
  playHook.factWidth = [](const std::string&, const std::string& l, const std::string& v, double z) {
    return textWidth(l + " " + v, z) + 12;
  };
  playHook.drawFact = [](Image& d, const std::string&, const std::string& l, const std::string& v, double z, RGBA c,
                         double x, double y) {
    const double w = textWidth(l + " " + v, z) + 12;
    strokeRect(d, x, y, w, z + 6, 1, colLine);
    drawText(d, l + " " + v, x + 6, y + 2, z, c);
    return w;
  };
  std::vector<int> badges;
  playHook.drawLevelBadge = [&](Image& d, int level, RGBA c, double x, double y, double z) {
    badges.push_back(level);
    drawText(d, "^" + std::to_string(level), x, y, z, c);
    return textWidth("^" + std::to_string(level), z);
  };
  s->sel = 5;
  const rect c = coordBoxRect(*s);
  testing::expectRect(deskCardRect(*s, g), {c.x + c.w / 2 - 170, c.y + c.h + 8, 340, 104});
  status = "Training: Militia 0:12";
  EXPECT_DOUBLE_EQ(deskCardRect(*s, g).h, 126);
  frame(-9, -9, false, [&] { drawDeskSide(*s, g, img); });
  const rect card = deskCardRect(*s, g);
  testing::saveShot(img.subImage({int(card.x) - 10, int(card.y) - 10, int(card.x + card.w) + 10,
                                  int(card.y + card.h) + 10}),
                    "chrome/card-status");
  status.clear();
  frame(-9, -9, false, [&] { drawDeskSide(*s, g, img); });
  testing::saveShot(img.subImage({int(card.x) - 10, int(card.y) - 10, int(card.x + card.w) + 10,
                                  int(card.y + 104) + 10}),
                    "chrome/card");
  s->sel = 6;
  frame(-9, -9, false, [&] { drawDeskSide(*s, g, img); });
  EXPECT_EQ(badges, (std::vector<int>{2, 2}));  // level 1 shows none

  // A map too short for the card: it goes to the foot, always 104 high.
  status = "Training";
  g.h = 200;
  const rect foot = deskCardRect(*s, g);
  testing::expectRect(foot, deskCardFoot(*s, g));
  EXPECT_DOUBLE_EQ(foot.h, 104);
  g.h = 720;
  g.w = 1280;
  testing::expectRect(deskCardFoot(*s, g), {1280 - 190 - 350, 720 - 44 - 12 - 104, 340, 104});
  playHook.chatRect = [](playScene&, Game&, rect) { return rect{80, 400, 700, 250}; };
  testing::expectRect(deskCardFoot(*s, g), {1280 - 10 - 340, 720 - 44 - 190 - 8 - 104, 340, 104});
  playHook.bigWindowOpen = [](playScene&) { return true; };
  EXPECT_DOUBLE_EQ(deskCardFoot(*s, g).x, 1280 - 190 - 350);
  playHook.bigWindowOpen = nullptr;
  playHook.chatRect = nullptr;
  playHook.alertBottom = [](playScene&, Game&) { return 600.0; };
  s->sel = 5;
  frame(-9, -9, false, [&] { drawDeskSide(*s, g, img); });
  testing::saveShot(img.subImage({600, 400, 1280, 720}), "chrome/card-foot");
  EXPECT_EQ(img.at(int(foot.x) + 30, int(foot.y) + 101 + 6), img.at(int(foot.x) + 30, int(foot.y) + 50));
  playHook.alertBottom = nullptr;
  status.clear();

  // Covers: the card while Details is shut, the footer strip, Details and its close button.
  const rect r = deskCardRect(*s, g);
  EXPECT_TRUE(deskSideCovers(*s, g, int(r.x), int(r.y)));
  EXPECT_FALSE(deskSideCovers(*s, g, int(r.x + r.w), int(r.y)));
  EXPECT_TRUE(deskSideCovers(*s, g, 1280 - 310, 720 - 44));
  EXPECT_FALSE(deskSideCovers(*s, g, 1280 - 311, 720 - 1));
  EXPECT_FALSE(deskSideCovers(*s, g, 1280 - 36, 48 + 8));
  s->detailsOpen = true;
  EXPECT_TRUE(deskSideCovers(*s, g, 1280 - 310 - 36, 48 + 8));
  EXPECT_TRUE(deskSideCovers(*s, g, 1280 - 100, 300));
  EXPECT_FALSE(deskSideCovers(*s, g, int(r.x), int(r.y)) && r.x < 1280 - 346);
  deskFrames = false;
  EXPECT_FALSE(deskSideCovers(*s, g, 1280 - 100, 300));
  deskFrames = true;
  s->detailsOpen = false;

  // Details opens the panel; x clears the selection. Each press is spent
  // on its button: what is drawn after the card in that frame (the quest
  // panel that moves aside for the opened panel) sees no click.
  kit.recording = true;
  frame(-9, -9, false, [&] { drawDeskSide(*s, g, img); });
  const rect det = kit.noted["Details"], x = kit.noted["x"];
  bool after = true;
  auto drawThenLook = [&] {
    drawDeskSide(*s, g, img);
    after = pendingClick.ok;
  };
  frame(int(det.x + 5), int(det.y + 5), true, drawThenLook);
  EXPECT_TRUE(s->detailsOpen);
  EXPECT_FALSE(after) << "the Details click went on";
  frame(int(1280 - 310 - 30), 48 + 20, true, drawThenLook);
  EXPECT_FALSE(s->detailsOpen);
  EXPECT_FALSE(after) << "the panel's close click went on";
  s->selCell = {1, 1, true};
  frame(int(x.x + 5), int(x.y + 5), true, drawThenLook);
  EXPECT_EQ(s->sel, 0);
  EXPECT_FALSE(s->selCell.ok);
  EXPECT_FALSE(after) << "the card's x click went on";
  frame(200, 300, true, drawThenLook);
  EXPECT_TRUE(after) << "a click beside the card is not the card's";
}

TEST_F(deskChrome, IconButtonsAtBothScales) {
  const std::pair<const char*, iconPainter> icons[] = {
      {"map", drawMapIcon},   {"castle", drawCastleIcon}, {"army", drawArmyIcon},
      {"events", drawEventsIcon}, {"feedback", drawFeedbackIcon}, {"wiki", drawWikiPicture},
      {"mail", drawMailIcon}, {"rank", drawRankIcon},     {"empire", drawEmpireIcon}};
  std::string tip;
  sceneNoticeTip = [&](playScene&, std::string_view t, int, int) { tip = t; };
  for (double k : {1.0, 2.0}) {
    uk = k;
    mouse = {10, 10};
    Image pic = canvas(int(9 * 40 * k), int(40 * k));
    bool any = false;
    testing::tick([&] {
      clickAt(10, 10);
      for (int i = 0; i < 9; ++i) any |= iconButton(pic, icons[i].first, s.operator->(), icons[i].second, {4 + 40.0 * i, 4, 32, 32});
      endFrame();
    });
    EXPECT_TRUE(any);
    EXPECT_EQ(tip, "map");
    testing::saveShot(pic, k == 1 ? "chrome/icons-1x" : "chrome/icons-2x");
    // Every icon paints something of its own over the button.
    for (int i = 0; i < 9; ++i) {
      int lit = 0;
      for (int y = int(8 * k); y < int(34 * k); ++y)
        for (int x = int((8 + 40 * i) * k); x < int((34 + 40 * i) * k); ++x) lit += pic.at(x, y) != colButton && pic.at(x, y) != colButtonH;
      EXPECT_GT(lit, 10) << icons[i].first << " at " << k;
    }
  }
  uk = 1;
}

// The frame's rail and bar copied from their veiled pictures against the
// iron drawn and veiled in place, with and without the rail, at two scales
// and a fractional one, drawn twice (the second from the kept pictures).
TEST_F(deskChrome, ChromeFromVeiledIronIsTheIronVeiledInPlace) {
  const double W = 640, H = 360, B = topBarH;
  for (double k : {1.0, 1.5, 2.0})
    for (double R : {railW, 0.0}) {
      uk = k;
      auto ground = [&] {
        Image img = canvas(int(W * k), int(H * k));
        fillRect(img, 0, 0, W, H, RGBA{52, 74, 60, 255});
        for (int i = 0; i < 16; i++) fillRect(img, 40.0 * i, 0, 20, H, RGBA{90, 60, 30, 255});
        return img;
      };
      Image copied = ground(), inPlace = ground();
      for (int n = 0; n < 2; n++) {
        drawChromeL(copied, W, H, B, R);
        for (int i = 1; i <= 9; ++i) {
          const RGBA sh{0, 0, 0, uint8_t(60 - 6 * i)};
          fillRect(inPlace, R, B + i - 1, W - R, 1, sh);
          fillRect(inPlace, R + i - 1, B, 1, H - B, sh);
        }
        if (R > 0) drawTex(inPlace, {0, 0, R, H}, texIronPlain);
        drawTex(inPlace, {R, 0, W - R, B}, texIronPlain);
        constexpr RGBA veil{11, 9, 6, 88};
        if (R > 4) fillRect(inPlace, 0, 0, R - 4, H, veil);
        fillRect(inPlace, R - 4, 0, W - R + 4, B - 4, veil);
        const double a = R - 4, b = B - 4;
        constexpr RGBA dark{13, 10, 6, 255}, bronze{154, 125, 58, 255};
        if (R > 0) {
          fillRect(inPlace, a, b, 1, H - b, dark);
          fillRect(inPlace, a + 1, b + 1, 1, H - b - 1, bronze);
          fillRect(inPlace, a + 2, b + 2, 2, H - b - 2, dark);
        }
        fillRect(inPlace, a, b, W - a, 1, dark);
        fillRect(inPlace, a + 1, b + 1, W - a - 1, 1, bronze);
        fillRect(inPlace, a + 2, b + 2, W - a - 2, 2, dark);
        fillRect(inPlace, 0, 0, W, 1, {184, 154, 82, 144});
      }
      EXPECT_EQ(copied.readPixels(), inPlace.readPixels()) << "scale " << k << ", rail " << R;
      if (R > 0 && k != 1.5) shot(copied, k == 1 ? "chrome_veiled_x1" : "chrome_veiled_x2");
    }
  uk = 1;
}


// The chrome's metal painted aside as a world is entered is the metal a
// frame paints itself: the frame, the build menu's, the minimap's and the
// footer's panels and the rail's plates at two window sizes and scales,
// drawn once from the pictures painted aside (every one taken from there,
// none painted on the frame) and once without them, byte for byte. A window
// of another size by the first frame takes nothing and paints its own.
TEST_F(deskChrome, ChromeMetalPaintedAsideIsTheFramesOwn) {
  ada();
  auto panels = [&] {
    return std::vector<rect>{{railW + 10, topBarH + 10, 300, 394},
                             {g.w - 212.0, g.h - panelFooterH - 220, 200, 200},
                             {g.w - sidePanelW, g.h - panelFooterH, sidePanelW, panelFooterH}};
  };
  playHook.buildPanelAhead = [&](playScene&, Game&) { return panels()[0]; };
  playHook.areaMiniRect = [&](playScene&, Game&) { return panels()[1]; };
  struct look {
    int w, h;
    double k;
    bool resized;
  };
  for (const look l : {look{1600, 900, 1, false}, look{1024, 640, 2, false}, look{1280, 720, 1, true}}) {
    uk = l.k;
    auto frame = [&](bool ahead) {
      dropMetalCaches();
      g.w = l.w, g.h = l.h;
      if (ahead) {
        preparePlayChrome(*s, g);
        waitMetalAside();
      }
      if (l.resized) g.w += 10;
      Image img = canvas(int(g.w * l.k), int(g.h * l.k));
      fillRect(img, 0, 0, g.w, g.h, RGBA{52, 74, 60, 255});
      const int painted = metalPaintedOnFrame(), taken = metalTakenFromAside();
      drawChromeL(img, g.w, g.h, topBarH, railW);
      for (const rect& p : panels()) drawIronPanel(img, p);
      setRailFit(g.h);
      for (int i = 0; i < 3; i++) {
        const rect r{7, topBarH + 10 + i * railPitch, 54, railPitch - 6};
        drawTex(img, {r.x, r.y + 2, r.w, r.h}, texShadow);
        drawTex(img, r, i == 1 ? texBronzeSel : texBronze);
      }
      return std::tuple{img, metalPaintedOnFrame() - painted, metalTakenFromAside() - taken};
    };
    const auto [aside, paintedAhead, takenAhead] = frame(true);
    const auto [own, paintedOwn, takenOwn] = frame(false);
    EXPECT_EQ(aside.readPixels(), own.readPixels()) << l.w << "x" << l.h << " at " << l.k;
    EXPECT_EQ(paintedOwn, 8);
    EXPECT_EQ(takenOwn, 0);
    EXPECT_EQ(takenAhead, l.resized ? 0 : 8) << l.w << "x" << l.h << " at " << l.k;
    EXPECT_EQ(paintedAhead, l.resized ? 8 : 0);
    if (!l.resized) shot(aside, l.k == 1 ? "chrome_metal_aside_x1" : "chrome_metal_aside_x2");
  }
  dropMetalCaches();
  uk = 1;
}
}  // namespace
}  // namespace qm::desk
