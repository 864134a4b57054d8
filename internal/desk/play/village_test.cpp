// The village overview, the map bubbles and the build menu's village
// support: their rules as tables on a scene without a link, and the whole
// path against the local test peer as ada (bubble, overview, reloads, folds,
// refusal) with its pictures under overlays/ of the test output.
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/shell/settings.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using villageClk = std::chrono::steady_clock;

// A test clock for the overview's reloads and the build counts' cache: the
// steady clock, or frozen at t (which also stops the overview's view of the
// server clock).
struct villageTime {
  bool frozen = false;
  villageClk::time_point t = villageClk::now();
  explicit villageTime(bool freeze = false) : frozen(freeze) {
    villageClock = [this] { return frozen ? t : villageClk::now(); };
  }
  ~villageTime() {
    villageClock = [] { return villageClk::now(); };
  }
};

// A small village of ada's (id 1001) around her castle at (20, 20); the
// castle radius is 6. Catalog: a castle, a house with upgrade steps (the
// second needs tech 11), a barracks, a sawmill, two roles outside the group
// order and a scout tower.
class villageRules : public testing::playTest {
 protected:
  villageTime clock;
  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    auto c = std::make_shared<game::Catalog>();
    auto obj = [&](int64_t id, const char* role, const char* name) {
      game::CatObject o;
      o.ID = id;
      o.Role = role;
      o.Name = name;
      c->Objects[id] = o;
    };
    obj(99, "castle", "Keep");
    obj(102, "house", "House");
    obj(98, "barracks", "Barracks");
    obj(106, "sawmill", "Sawmill");
    obj(109, "windmill", "Windmill");
    obj(116, "obelisk", "Obelisk");
    obj(117, "shrine", "Shrine");
    obj(110, "scout_tower", "Scout Tower");
    obj(76, "infantry", "Militia");
    c->Book.Castle.Radius = 6;
    game::Upgrade u1, u2;
    u1.Cost = {100, 0, 0, 150};
    u2.Cost = {200, 0, 50, 300};
    u2.Tech = 11;
    c->Upgrades["house"] = {u1, u2};
    c->Upgrades["scout_tower"] = {u1, u2};
    c->index();
    s->cat = c;
    me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Food = 1000;
    me->Wood = 1000;
    me->Gold = 100;
    s->me = me;
  }
  void TearDown() override {
    resetPlayHooks();
    playTest::TearDown();
  }
  json ent(int64_t id, int type, int x, int y, json more = json::object(), int64_t owner = 1001) {
    json e = {{"id", id}, {"type", type}, {"class", "building"}, {"owner", owner}, {"x", x}, {"y", y}, {"level", 1}};
    if (more.is_object()) e.update(more);
    return e;
  }
  void snapshot(const json& ents) {
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
  }
  int64_t now() { return s->m->ServerNow(); }
  villageRow row(int64_t id, int64_t type, std::string role, int level, int x = 0, int y = 0) {
    villageRow r;
    r.id = id;
    r.type = type;
    r.role = std::move(role);
    r.level = level;
    r.x = x;
    r.y = y;
    return r;
  }
  std::shared_ptr<game::Player> me;
};

TEST_F(villageRules, GroupsFollowTheRoleOrderThenNamesAndRowsLevelThenCell) {
  std::vector<villageRow> rows = {
      row(1, 117, "shrine", 1),         row(2, 116, "obelisk", 1),        row(3, 102, "house", 1, 5, 2),
      row(4, 102, "house", 3, 9, 9),    row(5, 102, "house", 1, 3, 2),    row(6, 98, "barracks", 1),
      row(7, 99, "castle", 2),          row(8, 555, "lantern", 1),        row(9, 102, "house", 1, 1, 1),
      row(10, 106, "sawmill", 1),
  };
  const auto groups = villageGroups(*s, rows);
  std::vector<std::string> names;
  for (const auto& g : groups) names.push_back(g.name);
  // Listed roles in their order; the unlisted ones after, by name; an
  // unknown type named by its number.
  EXPECT_EQ(names, (std::vector<std::string>{"Keep", "House", "Sawmill", "Barracks", "Obelisk", "Object 555", "Shrine"}));
  std::vector<int64_t> houses;
  for (const auto& r : groups[1].rows) houses.push_back(r.id);
  // Level first (highest first), then y, then x.
  EXPECT_EQ(houses, (std::vector<int64_t>{4, 9, 5, 3}));

  struct tintCase {
    const char* role;
    RGBA tint, text;
  } tints[] = {{"castle", {201, 162, 54, 255}, {248, 238, 208, 255}},
               {"iron_mine", {122, 92, 28, 255}, {248, 238, 208, 255}},
               {"workshop", {122, 51, 40, 255}, {248, 238, 208, 255}},
               {"gate", {90, 74, 48, 255}, {248, 238, 208, 255}}};
  for (const auto& c : tints) {
    EXPECT_EQ(villageTint(c.role), c.tint) << c.role;
    EXPECT_EQ(villageHeadText(c.tint), c.text) << c.role;
  }
  EXPECT_EQ(villageHeadText({200, 169, 0, 255}), (RGBA{28, 23, 16, 255})) << "red plus green at 369";
  EXPECT_EQ(villageOrder.size(), 19u);

  // A reply's rows: missing fields are zero, a job that is no object is empty.
  auto got = villageRows(R"({"rows": [{"id": 5, "type": 102, "queue": [3, {"kind": "unit", "type": 76,
      "ready_at": 9}]}, 7, {"site": true, "workers": 2, "max_workers": 4, "x": 1.5}]})");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].queue.size(), 2u);
  EXPECT_EQ((*got)[0].queue[0].kind, "");
  EXPECT_EQ((*got)[0].queue[1].readyAt, 9);
  EXPECT_TRUE((*got)[1].site);
  EXPECT_EQ((*got)[1].x, 1);
  EXPECT_FALSE(villageRows(R"({"rows": 3})"));
  EXPECT_FALSE(villageRows("not json"));
}

TEST_F(villageRules, QueueAndDetailsTexts) {
  snapshot(json::array());
  const int64_t t = now();
  auto job = [&](const char* kind, int64_t type, int64_t inMs) { return queueJob{kind, type, t + inMs}; };
  struct textCase {
    const char* name;
    villageRow r;
    const char* queue;
    const char* details;
    bool expired;
  };
  villageRow building = row(1, 102, "house", 1);
  building.buildAt = t + 90'500;
  villageRow ended = row(2, 102, "house", 1);
  ended.buildAt = t - 1000;
  villageRow one = row(3, 98, "barracks", 1);
  one.queue = {job("unit", 76, 30'000)};
  villageRow three = row(4, 98, "barracks", 1);
  three.queue = {job("unit", 76, 5'000), job("worker", 2, 65'000), job("unit", 76, 125'000)};
  villageRow research = row(5, 98, "lab", 1);
  research.queue = {job("research", 11, -4'000)};
  villageRow site = row(6, 106, "sawmill", 1);
  site.site = true;
  site.workers = 2;
  site.maxWorkers = 4;
  villageRow settler = site;
  settler.queue = {job("unit", 999, 1'000)};
  textCase cases[] = {
      {"under construction", building, "1m 31s", "Under construction", false},
      {"construction ended a second ago", ended, "-", "Idle", true},
      {"one job: no count", one, "30s", "Training Militia", false},
      {"three jobs: the count and the last one's time", three, "5s",
       "Training Militia. 3 in the queue, all done in 2m 05s", false},
      {"research run out: never below 0", research, "0s", "Researching tech 11", true},
      {"a work site", site, "-", "2 out of 4 workers assigned", false},
      {"an unknown unit on a work site", settler, "1s", "Training Settler. 2 out of 4 workers assigned", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(villageQueue(*s, c.r), c.queue);
    EXPECT_EQ(villageDetails(*s, c.r), c.details);
    EXPECT_EQ(villageExpired(*s, {c.r}), c.expired);
  }
}

TEST_F(villageRules, UpgradeMarkAndSpeedUp) {
  snapshot(json::array({ent(10, 99, 20, 20, {{"techs", {11}}}), ent(11, 102, 21, 20), ent(12, 102, 22, 20, {{"level", 2}}),
                        ent(13, 110, 23, 20, {{"bonus", 2}}), ent(14, 102, 24, 20, {}, 2002), ent(15, 98, 25, 20)}));
  s->vg.vl.castle = 10;
  struct upCase {
    const char* name;
    villageRow r;
    std::function<void()> before;
    bool want;
  };
  villageRow house = row(11, 102, "house", 1), house2 = row(12, 102, "house", 2);
  villageRow busy = house;
  busy.queue = {{"unit", 76, now() + 60'000}};
  villageRow building = house;
  building.buildAt = now() + 60'000;
  upCase cases[] = {
      {"level 1 with the stock", house, nullptr, true},
      {"level 2, the castle holds the tech", house2, nullptr, true},
      {"level 3", row(11, 102, "house", 3), nullptr, false},
      {"a castle row", row(10, 99, "castle", 1), nullptr, false},
      {"a running queue", busy, nullptr, false},
      {"under construction", building, nullptr, false},
      {"no upgrades for the role", row(15, 98, "barracks", 1), nullptr, false},
      {"not in the world model", row(99, 102, "house", 1), nullptr, false},
      {"someone else's", row(14, 102, "house", 1), nullptr, false},
      {"short of wood", house, [&] { me->Wood = 149; }, false},
      {"the castle lacks the tech", house2, [&] { s->vg.vl.castle = 0; }, false},
      {"a super administrator", house, [&] { s->superAdmin = true; }, false},
      {"no catalog", house, [&] { s->cat = nullptr; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cat = s->cat;
    if (c.before) c.before();
    EXPECT_EQ(villageCanUpgrade(*s, c.r), c.want);
    me->Wood = 1000;
    s->vg.vl.castle = 10;
    s->superAdmin = false;
    s->cat = cat;
  }

  // Speed-ups: only with usable items, polled first.
  int items = 0, polls = 0;
  playHook.tickInventory = [&](playScene&) { ++polls; };
  playHook.speedupItems = [&](playScene&) { return items; };
  villageRow three = row(15, 98, "barracks", 1);
  three.queue = {{"unit", 76, now() + 5'500}, {"unit", 76, now() + 65'000}};
  EXPECT_FALSE(villageSpeedup(*s, three)) << "all items used up";
  EXPECT_EQ(polls, 1);
  items = 2;
  auto a = villageSpeedup(*s, three);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, "train");
  EXPECT_EQ(a->seconds, 6);
  EXPECT_EQ(a->text, "Training queue of the building");
  EXPECT_EQ(a->queue.size(), 2u);
  EXPECT_EQ(a->count, 0);
  villageRow lab = three;
  lab.queue = {{"research", 11, now() + 1'000}};
  EXPECT_EQ(villageSpeedup(*s, lab)->text, "research of tech 11");
  auto b = villageSpeedup(*s, building);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kind, "build");
  EXPECT_EQ(b->text, "construction of the House");
  EXPECT_FALSE(villageSpeedup(*s, house)) << "nothing running";
  EXPECT_FALSE(villageSpeedup(*s, row(14, 102, "house", 1))) << "someone else's";
  s->superAdmin = true;
  EXPECT_FALSE(villageSpeedup(*s, three));
}

TEST_F(villageRules, WorkerCountsPerVillage) {
  snapshot(json::array({ent(10, 99, 20, 20), ent(20, 99, 40, 20), ent(11, 109, 26, 14, {{"workers", 3}}),
                        ent(12, 109, 27, 20, {{"workers", 4}}), ent(13, 106, 21, 21, {{"workers", 2}}),
                        ent(14, 109, 21, 22, {{"workers", 5}}, 2002)}));
  me->Idle = {1, 2, 3, 4};  // food, iron, gold, wood
  const game::Entity site = *s->m->Get(11), far = *s->m->Get(12);
  struct countCase {
    const char* name;
    bool villages;
    int kind;
    int32_t idle, working, atSite, atFar;
  } cases[] = {
      // Kinds 1..4 read the places 0, 2, 1, 3.
      {"no villages: the overall counts, farmer", false, 1, 1, 3, 1, 1},
      {"gold miner reads place 2", false, 2, 3, 0, 3, 3},
      {"iron miner reads place 1", false, 3, 2, 0, 2, 2},
      {"lumberjack", false, 4, 4, 2, 4, 4},
      {"a kind out of range", false, 5, 0, 0, 0, 0},
      {"villages: the one at the castle", true, 1, 10, 3, 10, 0},
      {"villages: lumberjacks", true, 4, 40, 2, 40, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    me->Villages.clear();
    me->Castles = {{20, 20, 0}, {40, 20, 0}};
    if (c.villages) me->Villages = {{20, 20, {10, 20, 30, 40}}, {41, 20, {7, 7, 7, 7}}};
    EXPECT_EQ(villageIdle(*s, me.get(), 20, 20, c.kind), c.idle);
    EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, c.kind), c.working);
    EXPECT_EQ(workplaceIdle(*s, me.get(), c.kind, site), c.atSite);
    // (27, 20) is in no castle area of the record (the second has no village).
    EXPECT_EQ(workplaceIdle(*s, me.get(), c.kind, far), c.atFar);
  }
  EXPECT_EQ(villageIdle(*s, nullptr, 20, 20, 1), 0);
  EXPECT_EQ(villageIdle(*s, me.get(), 21, 20, 1), 0) << "no village stands exactly there";

  // The area's sites are kept between asks: each thing they come from,
  // changed, shows in the next ask.
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 4), 2);
  ASSERT_TRUE(s->m->Apply(
      "change", json{{"type", "change"}, {"kind", "add"}, {"entity", ent(15, 106, 19, 19, {{"workers", 6}})}}.dump()));
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 4), 8) << "a site added to the model";
  EXPECT_EQ(villageWorking(*s, me.get(), 21, 22, 4), 8) << "another cell: the area moved with it";
  EXPECT_EQ(villageWorking(*s, me.get(), 21, 28, 4), 0) << "an area without sites";
  s->cat->Book.Castle.Radius = 0;
  EXPECT_EQ(villageWorking(*s, me.get(), 21, 21, 4), 2) << "the radius";
  s->cat->Book.Castle.Radius = 6;
  s->cat->Objects[106].Role = "windmill";
  s->cat->index();
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 4), 0) << "a role changed in the catalog as it stands";
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 1), 11);
  me->ID = 2002;
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 1), 5) << "another player";
  me->ID = 1001;
  // Another model (a world switched) at the same generation as the last.
  auto held = [&](const json& ents) {
    auto m = std::make_shared<game::Map>();
    EXPECT_TRUE(m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
    return m;
  };
  s->m = held(json::array({ent(13, 109, 21, 21, {{"workers", 2}})}));
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 1), 2);
  const uint64_t gen = s->m->Generation();
  s->m = held(json::array({ent(13, 109, 21, 21, {{"workers", 7}})}));
  ASSERT_EQ(s->m->Generation(), gen);
  EXPECT_EQ(villageWorking(*s, me.get(), 20, 20, 1), 7);
}

TEST_F(villageRules, BuildCountsCacheAndCastleChoice) {
  // Two castles whose areas both hold (26, 20): the smaller id wins.
  snapshot(json::array({ent(30, 99, 32, 20), ent(10, 99, 20, 20), ent(11, 102, 21, 20), ent(12, 102, 26, 26),
                        ent(13, 102, 27, 20), ent(14, 555, 19, 19), ent(15, 102, 22, 22, {}, 2002)}));
  clock.t = villageClk::now();
  clock.frozen = true;
  s->cx = 26.4;
  s->cy = 20;
  const buildVillage* bv = &buildVillageNow(*s, me.get());
  EXPECT_TRUE(bv->have);
  EXPECT_EQ(bv->counts, (std::map<std::string, int>{{"castle", 1}, {"house", 2}, {"", 1}}));
  EXPECT_EQ(castleFor(*s, *me, 26, 20)->ID, 10);
  EXPECT_EQ(castleFor(*s, *me, 33, 20)->ID, 30);
  EXPECT_FALSE(castleFor(*s, *me, 50, 20));

  // A building placed now shows once 200 ms have passed, or at once when the
  // centre crosses into another cell; panning within the cell keeps the cache.
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "add"}, {"entity", ent(16, 102, 25, 25)}}.dump()));
  s->cx = 25.6;
  EXPECT_EQ(buildVillageNow(*s, me.get()).counts.at("house"), 2);
  clock.t += 199ms;
  EXPECT_EQ(buildVillageNow(*s, me.get()).counts.at("house"), 2);
  clock.t += 1ms;
  EXPECT_EQ(buildVillageNow(*s, me.get()).counts.at("house"), 3);
  ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "add"}, {"entity", ent(17, 102, 24, 24)}}.dump()));
  s->cx = 25.5;  // floor(26.0): still cell 26
  EXPECT_EQ(buildVillageNow(*s, me.get()).counts.at("house"), 3);
  s->cx = 25.49;
  EXPECT_EQ(buildVillageNow(*s, me.get()).counts.at("house"), 4);
  s->cx = 60;
  EXPECT_FALSE(buildVillageNow(*s, me.get()).have);
  EXPECT_TRUE(buildVillageNow(*s, me.get()).counts.empty());
  s->cx = 20;
  EXPECT_FALSE(buildVillageNow(*s, nullptr).have);
}

TEST_F(villageRules, NameBandsRowExtrasAndBadges) {
  struct nameCase {
    const char* name;
    bool frames;
    std::string text;
    rect button;
    std::vector<std::string> lines;
    double size, bandH, extra;
  } cases[] = {
      {"fits at the band's size", false, "Barn", {0, 0, 80, 80}, {"Barn"}, 8, 10, 0},
      {"framed: the band is at least 12", true, "Barn", {0, 0, 48, 48}, {"Barn"}, 10, 12, 0},
      {"one long word shrinks but never below 4", false, "Supercalifragilisticexpialidocious", {0, 0, 40, 40},
       {"Supercalifragilisticexpialidocious"}, 4, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deskFrames = c.frames;
    const buildName n = buildNameLayout(c.text, c.button);
    EXPECT_EQ(n.lines, c.lines);
    EXPECT_DOUBLE_EQ(n.size, c.size);
    EXPECT_DOUBLE_EQ(n.band.h, c.bandH);
    EXPECT_DOUBLE_EQ(n.band.y, c.button.y + c.button.h - c.bandH);
    EXPECT_DOUBLE_EQ(n.extra, c.extra);
  }
  // Two words too wide for one line at 8: the split whose wider line is
  // narrowest, at size 10 or less, and the band grows by 2 + size.
  deskFrames = false;
  const buildName two = buildNameLayout("Great Adventure Center", {10, 20, 48, 48});
  ASSERT_EQ(two.lines.size(), 2u);
  const double w1 = std::max(textWidth("Great", 10), textWidth("Adventure Center", 10));
  const double w2 = std::max(textWidth("Great Adventure", 10), textWidth("Center", 10));
  EXPECT_EQ(two.lines[0], w2 < w1 ? "Great Adventure" : "Great");
  EXPECT_LE(two.size, 10);
  EXPECT_GE(two.size, 5);
  EXPECT_LE(std::max(textWidth(two.lines[0], two.size), textWidth(two.lines[1], two.size)), 45 + 1e-9);
  EXPECT_DOUBLE_EQ(two.extra, 2 + two.size);
  EXPECT_DOUBLE_EQ(two.band.h, 6 + 2 + two.size);

  // Rows: 5 columns when the panel is wide enough, else as many as fit, and
  // 2 when fewer than 3 would; extras only with the framed look.
  buildIcon = 48;
  const std::vector<std::string> names = {"Barn", "Great Adventure Center", "Gate", "Bunker", "Lab", "Armory", "Hotel"};
  EXPECT_EQ(buildRowExtras(names, 5 * 48 + 32).size(), 2u);
  EXPECT_EQ(buildRowExtras(names, 200).size(), 3u) << "floor(190 / 54) = 3 columns";
  EXPECT_EQ(buildRowExtras(names, 100).size(), 4u) << "too narrow for 3: 2 columns";
  EXPECT_EQ(buildRowExtras(names, 5 * 48 + 32), (std::vector<double>{0, 0}));
  phoneStyle = true;
  const auto extras = buildRowExtras(names, 5 * 48 + 32);
  EXPECT_GT(extras[0], 0);
  EXPECT_EQ(extras[1], 0);
  phoneStyle = false;
  buildIcon = 40;

  EXPECT_EQ(buildBadgeW(7), 15) << "a short count";
  EXPECT_DOUBLE_EQ(buildBadgeW(12345), textWidth("12345", 10) + 8);
  EXPECT_LE(textWidth("7", 10), 7);

  Image pic = canvas(360, 130);
  const char* shown[] = {"Barn", "Great Adventure Center", "Supercalifragilisticexpialidocious", "Scout Tower"};
  deskFrames = true;
  for (int i = 0; i < 4; ++i) {
    const rect b{12.0 + i * 86, 12, 72, 72};
    fillRect(pic, b.x, b.y, b.w, b.h, colPanel2);
    strokeRect(pic, b.x, b.y, b.w, b.h, 1, colLine);
    const buildName n = buildNameLayout(shown[i], b);
    fillRect(pic, n.band.x, n.band.y, n.band.w, n.band.h, RGBA{14, 11, 7, 200});
    for (size_t k = 0; k < n.lines.size(); ++k)
      drawText(pic, n.lines[k], b.x + (b.w - textWidth(n.lines[k], n.size)) / 2, n.band.y + 1 + k * (n.size + 2),
               n.size, colText);
    drawBuildBadge(pic, i == 3 ? 1234 : i + 1, b);
  }
  deskFrames = false;
  // The badge of the first: 15 wide, 2 px in from the top right corner.
  EXPECT_EQ(pic.at(12 + 72 - 2 - 15, 14), colGold);
  EXPECT_EQ(pic.at(12 + 72 - 3, 14), colGold);
  testing::saveShot(pic, "overlays/build-badges-names");
}

TEST_F(villageRules, BubbleConditionsPlaceAndRounding) {
  g.w = 1280;
  g.h = 720;
  snapshot(json::array({ent(10, 99, 20, 20), ent(11, 99, -20, 20)}));
  s->cx = 26.4;
  s->cy = 20;
  // Only the application's current scene shows bubbles.
  EXPECT_TRUE(bubbles(*s).empty());
  // Lent to the application for this test only.
  struct lent {
    Game& g;
    ~lent() { (void)g.current.release(); }
  } lend{g};
  g.current.reset(&*s);
  ASSERT_EQ(bubbles(*s).size(), 1u);
  EXPECT_EQ(bubbles(*s)[0].kind, "village");
  const rect box = coordBoxRect(*s);
  testing::expectRect(bubbleRect(*s, 0), {box.x + box.w + 6 + 28 + 10, box.y - 8, 44, 44});
  testing::expectRect(bubbleRect(*s, 3), bubbleRect(*s, 0));
  const rect r = bubbleRect(*s, 0);
  EXPECT_TRUE(bubbleCovers(*s, int(r.x), int(r.y)));
  EXPECT_FALSE(bubbleCovers(*s, int(r.x + r.w), int(r.y)));

  // Halves round away from zero: 26.5 is cell 27 (outside), -26.5 is -27.
  struct roundCase {
    double cx;
    bool shows;
  } rounds[] = {{26.49, true}, {26.5, false}, {-26.49, true}, {-26.5, false}, {-13.5, true}, {13.5, true}};
  for (auto c : rounds) {
    s->cx = c.cx;
    EXPECT_EQ(villageBubbleCastle(*s).has_value(), c.shows) << c.cx;
  }
  s->cx = 20;

  // Anything open over the map hides it.
  struct hideCase {
    const char* name;
    std::function<void()> on, off;
  } hides[] = {
      {"a pop-up", [&] { s->pop = std::make_shared<playPop>(); }, [&] { s->pop.reset(); }},
      {"a dialog", [&] { s->dlg = std::make_shared<dialog>(); }, [&] { s->dlg.reset(); }},
      {"the social window", [] { playHook.socialOpen = [](playScene&) { return true; }; },
       [] { playHook.socialOpen = nullptr; }},
      {"a big window", [] { playHook.bigWindowOpen = [](playScene&) { return true; }; },
       [] { playHook.bigWindowOpen = nullptr; }},
      {"feedback", [] { playHook.feedbackOpen = [](playScene&) { return true; }; },
       [] { playHook.feedbackOpen = nullptr; }},
      {"welcome", [] { playHook.welcomeShown = [](playScene&) { return true; }; },
       [] { playHook.welcomeShown = nullptr; }},
      {"the link down", [&] { s->linkSince = playClock::now() - 1s; }, [&] { s->linkSince = {}; }},
      {"no player record", [&] { s->me.reset(); }, [&] { s->me = me; }},
  };
  for (const auto& h : hides) {
    h.on();
    EXPECT_TRUE(bubbles(*s).empty()) << h.name;
    EXPECT_FALSE(bubbleCovers(*s, int(r.x) + 5, int(r.y) + 5)) << h.name;
    h.off();
    EXPECT_EQ(bubbles(*s).size(), 1u) << h.name;
  }

  // The phone: a column at the right edge, 52 px apart, daily first, then
  // mail and empire with their counts; a selection hides them unless the
  // sheet is wanted.
  g.cfg.Mobile = true;
  me->Unread = 120;
  me->EmpireInvites = 2;
  int daily = 0, social = 0;
  playHook.dailyWaiting = [&](playScene&) { return daily; };
  playHook.openSocial = [&](playScene&, int tab) { social = tab; };
  auto kinds = [&] {
    std::vector<std::string> k;
    for (const auto& b : bubbles(*s)) k.push_back(b.kind + ":" + std::to_string(b.n));
    return k;
  };
  EXPECT_EQ(kinds(), (std::vector<std::string>{"mail:120", "empire:2", "village:0"}));
  daily = 1;
  EXPECT_EQ(kinds(), (std::vector<std::string>{"daily:1", "mail:120", "empire:2", "village:0"}));
  const rect pbox = coordBoxRect(*s);
  testing::expectRect(bubbleRect(*s, 1), {1280 - 54, pbox.y + 52, 44, 44});
  bubbles(*s)[2].open();
  EXPECT_EQ(social, 4);
  s->sel = 11;
  EXPECT_TRUE(kinds().empty());
  playHook.sheetWanted = [](playScene&) { return true; };
  EXPECT_EQ(kinds().size(), 4u);
  EXPECT_EQ(bubbleCountText(120), "99+");
  EXPECT_EQ(bubbleCountText(99), "99");
  EXPECT_DOUBLE_EQ(bubbleBadgeW(3), 18);
  EXPECT_DOUBLE_EQ(bubbleBadgeW(120), std::max(18.0, 8 + textWidth("99+", 11)));
  g.cfg.Mobile = false;
}

// ---- against the local test peer, as ada ----

class villagePeer : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    resetPlayHooks();
    dir = std::filesystem::temp_directory_path() /
          ("qm-village-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    g.cfg.StateDir = (dir / "state").string();
    g.w = g.nw = 1280;
    g.h = g.nh = 720;
    prefs flat;
    flat.View = "strategy";
    flat.save(g.cfg.StateDir);
    peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    o.worldPort = 0;
    peer_ = std::make_unique<peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    world_ = peer_->world();
    world.ID = "w1";
    world.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto sess = c.LoginWith(auth::Ctx::withTimeout(30s), "ada", "correct horse battery staple", "", nullptr);
    ASSERT_TRUE(sess) << sess.error().text();
    g.sess = {c.BaseURL, sess->Token, "ada"};
  }
  void TearDown() override {
    engine::simulateMouseButton(engine::MouseButton::left, false);
    g.current.reset();
    g.retired.clear();
    while (auto f = g.events->take()) f();
    if (peer_) peer_->stop();
    resetPlayHooks();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    kitTest::TearDown();
  }
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = villageClk::now() + limit;
    for (;;) {
      while (auto f = g.events->take()) f();
      if (done()) return true;
      if (villageClk::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  // One frame with the pointer at (x, y), pressed or not, drawing f.
  void frame(int x, int y, std::optional<bool> press, const std::function<void()>& f) {
    mouse = {x, y};
    if (press) engine::simulateMouseButton(engine::MouseButton::left, *press);
    testing::tick([&] {
      captureClick();
      img = canvas(g.w, g.h);
      f();
      endFrame();
    });
  }
  void clickPop(int x, int y) {
    frame(x, y, true, [&] { s->drawPlayPop(g, img); });
    frame(x, y, false, [&] { s->drawPlayPop(g, img); });
  }
  std::vector<json> sent(const std::string& op) {
    std::vector<json> out;
    for (auto& t : world_->received()) {
      json j = json::parse(t, nullptr, false);
      if (j.is_object() && j.value("op", "") == op) out.push_back(j);
    }
    return out;
  }
  // The first pixel of the heading text colour on the darker bands: a
  // group's heading in the pop-up's body.
  std::optional<std::pair<int, int>> castleHeading() {
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.at(x, y) == RGBA{248, 238, 208, 255}) return std::pair{x, y};
    return std::nullopt;
  }
  std::filesystem::path dir;
  Game g;
  game::World world;
  std::unique_ptr<peer::Peer> peer_;
  peer::WorldServer* world_ = nullptr;
  playScene* s = nullptr;
  Image img = Image();
};

TEST_F(villagePeer, BubbleOpensTheOverviewThatReloadsFoldsAndRefuses) {
  villageTime clock(true);
  {
    auto sc = newPlayScene(g, world);
    s = sc.get();
    g.setScene(std::move(sc));
  }
  ASSERT_TRUE(pump([&] { return !s->linkIsDown().first && s->cat && s->player() && s->m->Get(5001); }))
      << s->statusNow().first;
  // Ada's last view lies outside her castle's area: no bubble until the
  // camera centre is on it.
  EXPECT_TRUE(bubbles(*s).empty());
  s->cx = 114.5;  // rounds to 115, inside (120 - 6)
  s->cy = 85;
  ASSERT_EQ(bubbles(*s).size(), 1u);
  kit.recording = true;
  frame(-100, -100, std::nullopt, [&] {
    s->draw(g, img);
    drawBubbles(*s, g, img);
  });
  ASSERT_TRUE(kit.noted.contains("Village overview"));
  const rect b = kit.noted["Village overview"];
  EXPECT_TRUE(testing::near(img.at(int(b.x + b.w / 2), int(b.y + 1)), colGold, 40)) << "the ring";
  testing::saveShot(img, "overlays/bubble-village");
  EXPECT_TRUE(playHook.bubbleCovers(*s, int(b.x + 22), int(b.y + 22)));

  // A click on it opens the overview of that castle, which asks at once.
  // The peer counts the jobs' times from that first ask, so the frozen clock
  // starts there too: a slow connection before it must not eat the 5 s.
  const int bx = int(b.x + 22), by = int(b.y + 22);
  clock.t = villageClk::now();
  frame(bx, by, true, [&] { drawBubbles(*s, g, img); });
  frame(bx, by, false, [&] {});
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "village");
  EXPECT_EQ(s->pop->title, "Village overview: Aldermoor Keep");
  EXPECT_EQ(s->vg.vl.castle, 5001);
  ASSERT_TRUE(pump([&] { return !s->vg.vl.busy; }));
  ASSERT_TRUE(s->vg.vl.data) << s->vg.vl.err;
  EXPECT_EQ(sent("village_overview").size(), 1u);

  // Groups in the role order, the two roles outside it last by name.
  std::vector<std::string> roles;
  for (const auto& gr : villageGroups(*s, *s->vg.vl.data)) roles.push_back(gr.role);
  EXPECT_EQ(roles, (std::vector<std::string>{"castle", "house", "barn", "windmill", "sawmill", "gold_mine",
                                             "iron_mine", "hotel", "market", "barracks", "archery", "stable",
                                             "workshop", "lab", "armory", "scout_tower", "bunker", "gate",
                                             "adventure_center", "obelisk", "shrine"}));
  s->pop->tall = 700;
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  testing::saveShot(img, "overlays/village");

  // The archery's first job runs out 5 s after the first ask: no reload
  // before it, one 2 s after the last ask once it has run out, then every 2 s.
  clock.t += 4s;
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  EXPECT_EQ(sent("village_overview").size(), 1u);
  clock.t += 2s;
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  ASSERT_TRUE(pump([&] { return sent("village_overview").size() == 2 && !s->vg.vl.busy; }));
  clock.t += 1900ms;
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  EXPECT_EQ(sent("village_overview").size(), 2u);
  clock.t += 100ms;
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  ASSERT_TRUE(pump([&] { return sent("village_overview").size() == 3 && !s->vg.vl.busy; }));

  // A click on a group's heading folds the group, a second unfolds it.
  auto at = castleHeading();
  ASSERT_TRUE(at);
  clickPop(at->first, at->second);
  auto folds = sent("set_fold");
  ASSERT_TRUE(pump([&] { return sent("set_fold").size() == 1; }));
  folds = sent("set_fold");
  const std::string key = folds[0].value("text", "");
  EXPECT_EQ(key.rfind("village.", 0), 0u) << key;
  EXPECT_EQ(folds[0]["n"], 1);
  // The world's next record carries the folds as it holds them; one sent
  // before the world took the fold may still arrive after the click.
  EXPECT_TRUE(pump([&] { return folded(*s, key); }));
  const size_t before = s->vg.vl.data->size();
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  testing::saveShot(img, "overlays/village-folded");
  clickPop(at->first, at->second);
  ASSERT_TRUE(pump([&] { return sent("set_fold").size() == 2; }));
  EXPECT_EQ(sent("set_fold")[1]["n"], 0);
  EXPECT_EQ(sent("set_fold")[1]["text"], key);
  EXPECT_TRUE(pump([&] { return !folded(*s, key); }));
  EXPECT_EQ(s->vg.vl.data->size(), before) << "folding hides rows, it drops none";

  // Another player's castle: the refusal's sentence instead of the table.
  game::Entity other;
  other.ID = 5101;
  other.X = 40;
  other.Y = 212;
  openVillage(*s, other);
  EXPECT_EQ(s->pop->title, "Village overview (40, 212)");
  EXPECT_FALSE(s->vg.vl.data) << "opening starts afresh";
  ASSERT_TRUE(pump([&] { return !s->vg.vl.busy; }));
  EXPECT_EQ(s->vg.vl.err, "That castle is not yours.");
  frame(-100, -100, std::nullopt, [&] { s->drawPlayPop(g, img); });
  EXPECT_FALSE(castleHeading()) << "no table";
  testing::saveShot(img, "overlays/village-refused");
}

}  // namespace
}  // namespace qm::desk
