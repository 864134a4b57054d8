// Ada builds in w1 against the local peer: her castle at (120, 85) with a
// scout tower, an Excursion Post and a bunker in its town, water at (113, 84).
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/buildings/benefit.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/bunker.h"
#include "internal/desk/buildings/install.h"
#include "internal/desk/buildings/kingprice.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/buildings/techtree.h"
#include "internal/desk/buildings/villagerecord.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/play_peer_testing.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class buildingsPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installOrderColumn();
    installBuildings();
    kit.recording = true;
  }
  void TearDown() override {
    bldNow = [] { return bldClock::now(); };
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  void enterAs(const char* user, const char* password) {
    const bool ada = std::string_view(user) == "ada";
    enter("w1", user, password, [&] { return scene_->cat && (!ada || scene_->m->Get(5311)); });
    scene_->cx = 120, scene_->cy = 85;
  }
  const game::CatObject& kind(const std::string& role) {
    for (const auto& [id, o] : scene_->cat->Objects)
      if (o.Role == role && o.Race == 3 && o.Buildable) return o;
    throw std::runtime_error("no " + role);
  }
  // Waits for the dialog and presses its button with that label.
  bool press(const std::string& label) {
    if (!pump([&] { return scene_->dlg != nullptr; })) return false;
    auto d = scene_->dlg;
    scene_->dlg.reset();
    for (auto& b : d->buttons)
      if (b.label == label) {
        if (b.fn) b.fn();
        return true;
      }
    return false;
  }
  // A click on the map at cell (x, y).
  bool clickCell(int x, int y) {
    const rect R = mapRectN(g);
    const pt p = scene_->screenOf(x, y, R);
    return tryPlace(*scene_, int(p.x), int(p.y), R);
  }
  std::optional<game::Entity> at(int x, int y) {
    for (const game::Entity& e : scene_->m->At(x, y))
      if (e.Class == "building") return e;
    return std::nullopt;
  }
  // Draws the bunker section of entity id once.
  void bunkerSection(int64_t id, bool staff = false) {
    kit.noted.clear();
    testing::tick([&] {
      Image im = Image::create(320, 300);
      panel p{scene_, im, {0, 0, 320, 300}, 10, 300, 0, scene_->player()};
      if (auto e = scene_->m->Get(id)) bunkerRow(*scene_, p, staff, *e);
      endFrame();
    });
  }
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
};

TEST_F(buildingsPeer, AHouseCostsTheStockArrivesUnfinishedAndIsSelected) {
  enterAs("ada", testing::kAdaPassword);
  peer::WorldServer& w = *peer_->world();
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"free_builds", "free_house"}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->FreeBuilds == "free_house"; }));
  const auto items = buildItems(*scene_, scene_->player().get());
  ASSERT_FALSE(items[0].empty());
  EXPECT_EQ(items[0][0]->Role, "house");
  const int64_t wood = scene_->player()->Wood, food = scene_->player()->Food;
  chooseBuilding(*scene_, kind("house"));
  ASSERT_TRUE(clickCell(114, 85));
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->lines[1], "Cost: 100 \xEE\x80\x80res:wood\xEE\x80\x81  50 \xEE\x80\x80res:food\xEE\x80\x81");
  // Water at (113, 84) beside the cell: the house's benefits name its bonus.
  bool water = false;
  for (const std::string& l : scene_->dlg->lines) water |= l.find(picToken("water") + ": +") != std::string::npos;
  EXPECT_TRUE(water) << ::testing::PrintToString(scene_->dlg->lines);
  // The standing house at (124, 89) has water two cells away: its level effects count the bonus.
  ASSERT_TRUE(scene_->m->Get(5005));
  EXPECT_TRUE(scene_->m->Get(5005)->Water);
  const auto effects = levelEffectsW(*scene_, "house", 1, scene_->m->Get(5005)->Water);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[0].r, "+12");
  EXPECT_EQ(effects[1].r, "+2");
  ASSERT_TRUE(press("Build"));
  EXPECT_FALSE(buildOf(*scene_).buildSel) << "without Repeat build mode ends at once";
  ASSERT_TRUE(pump([&] { return at(114, 85).has_value() && scene_->player()->Wood == wood - 100; }));
  EXPECT_EQ(scene_->player()->Food, food - 50);
  EXPECT_GT(at(114, 85)->ReadyAt, scene_->m->ServerNow()) << "unfinished for the build time";
  ASSERT_TRUE(pump([&] { return scene_->sel == at(114, 85)->ID; }));
  EXPECT_EQ(scene_->toast.text, "Building a Human House.");
  // By the water, as the dialog said; its room for twelve people (ten of
  // level 1 and the water's 25 %) comes once it stands.
  EXPECT_TRUE(at(114, 85)->Water);
  const int32_t room = scene_->player()->MaxPop;
  EXPECT_EQ(levelEffectsW(*scene_, "house", 1, true)[0].r, "+12");
  auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", (at(114, 85)->ReadyAt - peer_->nowMs()) + 1000}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  ASSERT_TRUE(pump([&] { return scene_->player()->MaxPop != room; }));
  EXPECT_EQ(scene_->player()->MaxPop, room + 12);
}

// The hover card and the details name a building from the object list the
// client carries, the research window and the build menu from the world's
// catalog: each of the player's buildings is the same kind in both.
TEST_F(buildingsPeer, TheCatalogsHumanBuildingsAreTheSameKindsInTheObjectList) {
  enterAs("ada", testing::kAdaPassword);
  auto assets = LoadAssets();
  ASSERT_TRUE(assets) << assets.error();
  int kinds = 0;
  for (const auto& [id, o] : scene_->cat->Objects) {
    if (o.Race != 3 || o.Kind != "building" || !o.Buildable) continue;
    const auto [obj, found] = (*assets)->Object(id);
    if (!found) continue;  // a kind the client does not know is drawn as "Object %d"
    ++kinds;
    EXPECT_EQ(obj.Kind, "building") << id << " " << o.Name << " is " << obj.Name;
    EXPECT_EQ(obj.Role, o.Role) << id << " " << o.Name << " is " << obj.Name;
  }
  EXPECT_GE(kinds, 17) << "house, barn, windmill, sawmill, mines, hotel, market, the military and the tower";
  const auto armory = (*assets)->Object(kind("armory").ID).first;
  EXPECT_EQ(armory.Name, "Human Armory");
}

// Every kind the world's catalog names is, under its id, the same kind by the
// same name in the object list (the hover card's and the details' names), or
// an id the list leaves unused, which the client names "Object %d".
TEST_F(buildingsPeer, EveryCatalogIdNamesWhatTheObjectListNames) {
  enterAs("ada", testing::kAdaPassword);
  auto assets = LoadAssets();
  ASSERT_TRUE(assets) << assets.error();
  // The object list words the four empire heroes otherwise ("Champion of
  // Arms"); the empire pages and the world call them "Hero of War" and so on.
  const std::set<int64_t> heroes = {327, 328, 329, 330};
  std::set<int64_t> unlisted;
  for (const auto& [id, o] : scene_->cat->Objects) {
    const auto [obj, found] = (*assets)->Object(id);
    if (!found) {
      unlisted.insert(id);
      continue;
    }
    EXPECT_EQ(obj.Kind, o.Kind) << id << " " << o.Name;
    EXPECT_EQ(obj.Race, o.Race) << id << " " << o.Name;
    if (!heroes.contains(id)) { EXPECT_EQ(obj.Name, o.Name) << id; }
  }
  // The scholar, the obelisk, the shrine and the teleporter: kinds the list lacks.
  EXPECT_EQ(unlisted, (std::set<int64_t>{196, 197, 198, 199}));
  struct named {
    const char* role;
    int race;
    const char* name;
  } table[] = {
      {"king", 3, "Human King"},     {"thief", 3, "Cutpurse"},       {"potionist", 3, "Apothecary"},
      {"cavalry", 3, "Knight"},      {"transport", 3, "Supply Wagon"}, {"house", 1, "Elf House"},
      {"king", 1, "Elf Sovereign"},  {"armory", 3, "Human Armory"},  {"castle", 3, "Human Castle"},
  };
  for (const named& n : table) {
    const auto it = std::find_if(scene_->cat->Objects.begin(), scene_->cat->Objects.end(), [&](const auto& kv) {
      return kv.second.Role == n.role && kv.second.Race == n.race;
    });
    ASSERT_NE(it, scene_->cat->Objects.end()) << n.role;
    EXPECT_EQ((*assets)->Object(it->first).first.Name, n.name) << n.role << " of race " << n.race;
  }
}

TEST_F(buildingsPeer, FreeBuildsScoutTowersAndRefusals) {
  enterAs("ada", testing::kAdaPassword);
  peer::WorldServer& w = *peer_->world();
  // A free first windmill, finished at once, the stock untouched.
  const int64_t wood = scene_->player()->Wood;
  auto [price, free] = buildPrice(*scene_, kind("windmill"), *scene_->player());
  ASSERT_TRUE(free);
  buildOf(*scene_).buildSel = kind("windmill");
  sendBuild(*scene_, kind("windmill"), 121, 89);
  ASSERT_TRUE(pump([&] { return at(121, 89) && scene_->player()->FreeBuilds.find("free_windmill") != std::string::npos; }));
  EXPECT_EQ(scene_->player()->Wood, wood);
  EXPECT_LE(at(121, 89)->ReadyAt, scene_->m->ServerNow());
  // The scout tower's price is the record's, the one the world charges.
  const auto [tower, towerFree] = buildPrice(*scene_, kind("scout_tower"), *scene_->player());
  EXPECT_FALSE(towerFree);
  EXPECT_EQ(tower.Food, 1000);
  // A second scout tower in the town is refused here, and by the world too.
  buildOf(*scene_).buildSel = kind("scout_tower");
  ASSERT_TRUE(clickCell(121, 90));
  EXPECT_EQ(scene_->toast.text, "A Human Scout Tower cannot go there: this town already has a scout tower.");
  EXPECT_FALSE(scene_->dlg);
  sendBuild(*scene_, kind("scout_tower"), 121, 90);
  ASSERT_TRUE(pump([&] { return scene_->toast.bad && scene_->toast.text.find("scout tower") != std::string::npos &&
                               scene_->toast.text != "A Human Scout Tower cannot go there: this town already has a scout tower."; }));
  EXPECT_FALSE(buildOf(*scene_).buildSel) << "a refused order ends build mode";
  // Short of a house: the shortage dialog, nothing sent.
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"wood", 10}, {"free_builds", "free_house"}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->Wood == 10; }));
  chooseBuilding(*scene_, kind("house"));
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Not enough resources");
}

TEST_F(buildingsPeer, RepeatPlacesThree) {
  enterAs("ada", testing::kAdaPassword);
  buildState& b = buildOf(*scene_);
  b.buildRepeat = true;
  chooseBuilding(*scene_, kind("barn"));
  for (int x : {121, 122, 123}) {
    ASSERT_TRUE(clickCell(x, 89));
    ASSERT_TRUE(press("Build"));
  }
  EXPECT_EQ(buildBanner(*scene_, g, kind("barn")),
            "Building a Human Barn. Click a free spot. Right click or Esc stops.  -  3 placed");
  ASSERT_TRUE(pump([&] { return at(121, 89) && at(122, 89) && at(123, 89); }));
  EXPECT_TRUE(b.buildSel) << "Repeat keeps build mode";
}

TEST_F(buildingsPeer, TheBunkerTimerCountsDownOnThePeersClockUntilBunkersStop) {
  auto t = bldClock::now();
  bldNow = [&] { return t; };
  enterAs("ada", testing::kAdaPassword);
  bunkerSection(5311);
  ASSERT_TRUE(pump([&] {
    bunkerSection(5311);
    return shown("Able to attack in 5s");
  }));
  // While a bunker is placed the covers of the bunkers in sight show, this one's among them.
  const cellKeys* cover = bunkerCoverCached(*scene_);
  ASSERT_TRUE(cover);
  EXPECT_TRUE(cover->contains(game::cellKey(127, 88)));
  EXPECT_FALSE(cover->contains(game::cellKey(126, 88))) << "not its own cell";
  // Our clock and the peer's move on by six seconds.
  t += std::chrono::seconds(6);
  auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", 6000}}.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200);
  bunkerSection(5311);
  EXPECT_TRUE(shown("Ready to fire"));
  ASSERT_TRUE(pump([&] { return buildOf(*scene_).bunkerClocks[5311].ready; })) << "asked again, now ready";
  peer_->world()->bunkersOff("w1", true);
  t += std::chrono::seconds(11);
  ASSERT_TRUE(pump([&] {
    bunkerSection(5311);
    return shown("Bunkers do not shoot in this world.");
  }));
  // Ada is no staff: the world refuses her the staff power.
  fireBunker(*scene_, *scene_->m->Get(5311));
  ASSERT_TRUE(pump([&] { return scene_->toast.bad; }));
}

TEST_F(buildingsPeer, StaffFiresABunker) {
  // The world takes the fire only from a super administrator who signed in
  // with two factors: mira's account gets them after her password sign-in.
  world_.ID = "w1";
  world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
  ASSERT_FALSE(signIn("mira", testing::kMiraPassword).empty());
  auto r = ctl_->Post("/__peer/account", json{{"username", "mira"}, {"set", {{"two_factor", true}}}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  g.me.TwoFactor = true, g.me.Roles.SuperAdmin = true;
  auto p = newPlayScene(g, world_);
  scene_ = p.get();
  g.setScene(std::move(p));
  ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player() && scene_->cat; }));
  game::Entity e{.ID = 5311, .Class = "building"};
  fireBunker(*scene_, e);
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "The bunker fired."; }));
}

TEST_F(buildingsPeer, BunkerAnswersWithoutATimerKeepReading) {
  auto t = bldClock::now();
  bldNow = [&] { return t; };
  enterAs("ada", testing::kAdaPassword);
  peer_->world()->scriptBunkerInfo("next_ms_0");
  bunkerSection(5311);
  ASSERT_TRUE(pump([&] { return !buildOf(*scene_).bunkerClocks[5311].busy; }));
  bunkerSection(5311);
  EXPECT_TRUE(shown("Reading the bunker's timer..."));
  peer_->world()->scriptBunkerInfo("");
  t += std::chrono::milliseconds(5100);
  ASSERT_TRUE(pump([&] {
    bunkerSection(5311);
    return !shown("Reading the bunker's timer...");
  }));
}

TEST_F(buildingsPeer, ResearchAtTheNearestCastlesArmory) {
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"food", 5000}, {"gold", 5000}, {"wood", 5000}}));
  enterAs("ada", testing::kAdaPassword);
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5410) && scene_->m->Get(5411); }));
  openResearch(*scene_);
  auto me = scene_->player();
  ASSERT_TRUE(me);
  const game::XY at = me->Castles[size_t(buildOf(*scene_).techCastle)];
  EXPECT_EQ(std::pair(at.X, at.Y), std::pair(120, 85)) << "the castle nearest the camera";
  const auto armories = armoriesOf(*scene_, *me, at);
  std::vector<int64_t> ids;
  for (const auto& a : armories) ids.push_back(a.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{5309, 5410, 5411})) << "the unfinished armory 5412 is left out";
  const game::CastleTech ct = castleTechsAt(*me, at);
  EXPECT_EQ(ct.Techs, std::vector<int32_t>{7});
  const game::Entity armory = *scene_->m->Get(5411);
  const game::Tech& pioneers = *scene_->cat->TechByID(6);
  const techTile st = techTileOf(*scene_, *me, &armory, ct, pioneers);
  ASSERT_EQ(st.kind, 0) << st.text;
  EXPECT_EQ(techTileOf(*scene_, *me, &armory, ct, *scene_->cat->TechByID(9)).text, "needs Well Digging");
  techTileClicked(*scene_, *me, st, &armory, pioneers);
  ASSERT_TRUE(press("Research"));
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5411) && scene_->m->Get(5411)->Research == 6; }));
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "Researching Pioneers."; })) << scene_->toast.text;
  ASSERT_TRUE(pump([&] {
    auto p = scene_->player();
    const auto r = castleTechsAt(*p, at).Researching;
    return std::find(r.begin(), r.end(), 6) != r.end();
  }));

  // The selected armory passes to another owner: the tree gets none, and the
  // strip keeps the copy the player selected.
  buildOf(*scene_).techArmory = 5411;
  buildOf(*scene_).techArmoryCopy = *scene_->m->Get(5411);
  ASSERT_TRUE(peer_->world()->change("update", {{"id", 5411}, {"owner", 1003}}));
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5411) && scene_->m->Get(5411)->Owner == 1003; }));
  EXPECT_FALSE(techArmoryNow(*scene_, *me));
  ids.clear();
  for (const auto& a : armoriesOf(*scene_, *me, at)) ids.push_back(a.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{5309, 5410, 5411}));
}

// The peer's tree: five categories, Empire's for world members only. Ada is
// none, so its tile offers the membership and sends nothing; once her record
// says she is a member the tile asks for what it still needs. With forty
// castles in her record the window still opens at the one nearest the camera.
TEST_F(buildingsPeer, APremiumCategoryAndFortyCastles) {
  int offers = 0;
  playHook.openMemberPage = [&](playScene&) { ++offers; };
  enterAs("ada", testing::kAdaPassword);
  ASSERT_TRUE(pump([&] { return scene_->m->Get(5411).has_value(); }));
  std::vector<std::string> tabs;
  for (const auto& c : techCategories(*scene_)) tabs.push_back(c.Name + (c.Premium ? "*" : ""));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Military", "Economy", "Empire*", "Defense", "Lore"}));
  const game::Tech& banners = *scene_->cat->TechByID(12);
  const game::Entity armory = *scene_->m->Get(5411);
  auto tile = [&] {
    const auto me = scene_->player();
    return techTileOf(*scene_, *me, &armory, castleTechsAt(*me, game::XY{120, 85, 0}), banners);
  };
  ASSERT_FALSE(scene_->player()->WorldMember);
  const techTile locked = tile();
  EXPECT_EQ(locked.kind, 6) << locked.text;
  techTileClicked(*scene_, *scene_->player(), locked, &armory, banners);
  EXPECT_EQ(offers, 1);
  EXPECT_FALSE(scene_->dlg) << "no research is asked for";
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"world_member", true}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->WorldMember; }));
  EXPECT_EQ(tile().kind, 3) << "War Banners need Military Science first";
  // Pioneers cost more food, gold and wood than she holds: the shortage dialog, nothing sent.
  const game::Tech& pioneers = *scene_->cat->TechByID(6);
  const auto me = scene_->player();
  const techTile shortTile = techTileOf(*scene_, *me, &armory, castleTechsAt(*me, game::XY{120, 85, 0}), pioneers);
  ASSERT_EQ(shortTile.kind, 4) << shortTile.text;
  techTileClicked(*scene_, *me, shortTile, &armory, pioneers);
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Not enough resources");
  scene_->dlg.reset();

  json castles = json::array();
  for (int i = 0; i < 40; ++i)
    castles.push_back(i == 25 ? json{{"x", 120}, {"y", 85}, {"zone", 6}} : json{{"x", 10 + 6 * i}, {"y", 200}, {"zone", 16}});
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"castles", castles}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->Castles.size() == 40; }));
  openResearch(*scene_);
  EXPECT_EQ(buildOf(*scene_).techCastle, 25);
  buildOf(*scene_).techMenu = true;
  Image img = Image::create(g.w, g.h);
  testing::tick([&] {
    drawTechScreen(*scene_, g, img);
    endFrame();
  });
  testing::saveShot(img, "buildings/research-peer-menu-40");
}

TEST_F(buildingsPeer, TheKingsPriceLinesRiseAfterAKingIsTrained) {
  peer::WorldServer& w = *peer_->world();
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"gold", 9000}, {"pop", 0}}));
  ASSERT_TRUE(w.change("change", {{"id", 5001}, {"techs", {5, 7}}}));
  enterAs("ada", testing::kAdaPassword);
  const game::Catalog& cat = *scene_->cat;
  const game::CatObject& king = kind("king");
  auto lines = [&] {
    const int trained = int(scene_->player()->KingsTrained);
    std::string out;
    for (const std::string& l :
         slot(playHook.kingTrainLines, *scene_, king, cat.KingPrice(king.Price(), trained), trained))
      out += (out.empty() ? "" : " ") + l;
    return out;
  };
  EXPECT_EQ(lines(),
            "This Human King costs 1,000 gold. Training it raises the price of every future king by 10%. The next king "
            "will cost 1,100 gold. The price never goes down, not even when a king is killed.");
  scene_->command("train", {{"entity", 5001}, {"type", king.ID}}, scene_->afterOrder("Training a Human King.", 5001));
  ASSERT_TRUE(pump([&] { return scene_->player()->KingsTrained == 1; })) << scene_->toast.text;
  EXPECT_EQ(scene_->player()->Gold, 8000);
  EXPECT_EQ(lines(),
            "This Human King costs 1,100 gold. Training it raises the price of every future king by 10%. The next king "
            "will cost 1,250 gold. The price never goes down, not even when a king is killed.");
}

// The world's catalog has an object of every menu role for her race; her
// town's scout tower and Excursion Post leave their roles out. Of another race
// the roles without an object are left out, the groups keeping their order.
// Her windmill by a berry bush and the lake and her finished hotel by the lake
// name their bonuses.
TEST_F(buildingsPeer, TheMenuAgainstTheCatalogAndTheSitesByWater) {
  enterAs("ada", testing::kAdaPassword);
  auto roles = [&] {
    std::vector<std::vector<std::string>> out;
    for (const auto& group : buildItems(*scene_, scene_->player().get())) {
      out.emplace_back();
      for (const game::CatObject* o : group) out.back().push_back(o->Role);
    }
    return out;
  };
  using names = std::vector<std::vector<std::string>>;
  EXPECT_EQ(roles(), (names{{"house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine", "hotel"},
                            {"barracks", "archery", "stable", "workshop", "lab"},
                            {"market", "armory", "bunker", "gate"}}));
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"race", 1}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->Race == 1; }));
  EXPECT_EQ(roles(), (names{{"house", "barn", "windmill", "sawmill", "gold_mine", "iron_mine"}, {"barracks", "archery"}, {}}));
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"race", 3}}));
  ASSERT_TRUE(pump([&] { return scene_->player()->Race == 3; }));

  const auto mill = scene_->m->Get(5350);
  ASSERT_TRUE(mill);
  EXPECT_TRUE(mill->Water);
  const game::NodesNear near = scene_->cat->NodesAround(*scene_->m, "windmill", mill->X, mill->Y);
  EXPECT_EQ(near.Nodes, 1) << "the berry bush beside it";
  EXPECT_TRUE(near.Water) << "the lake two cells away";
  const game::Income wet = scene_->cat->SiteIncome("windmill", mill->Workers, near.Nodes, near.Water);
  EXPECT_GT(wet.Nodes, 0);
  EXPECT_GT(wet.Water, 0);
  const auto hotel = scene_->m->Get(5351);
  ASSERT_TRUE(hotel);
  EXPECT_LE(hotel->ReadyAt, scene_->m->ServerNow()) << "finished";
  EXPECT_TRUE(hotel->Water);
  const auto effects = levelEffectsW(*scene_, "hotel", 1, hotel->Water);
  EXPECT_EQ(effects.size(), levelEffectsW(*scene_, "hotel", 1, false).size() + 1) << "the water bonus adds its line";
}

TEST_F(buildingsPeer, TheVillageRecordCountsTheWorldAndRefreshesEvery10Seconds) {
  auto t = bldClock::now();
  bldNow = [&] { return t; };
  peer::WorldServer& w = *peer_->world();
  // Three more gates in her town: four at level 1 in all.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(w.change("build", {{"id", 5901 + i}, {"type", 112}, {"class", "building"}, {"owner", 1001},
                                   {"x", 114 + i}, {"y", 90}, {"level", 1}, {"hp", 400}, {"max_hp", 400}}));
  enterAs("ada", testing::kAdaPassword);
  playScene& s = *scene_;
  openRecord(s, *s.m->Get(5313));
  auto view = [&] { return recordViewOf(*recordOf(s).data); };
  ASSERT_TRUE(pump([&] { return recordOf(s).data != nullptr; })) << recordOf(s).err;
  recordView v = view();
  EXPECT_EQ(v.heading, "(120, 85)") << "her village has no name";
  EXPECT_FALSE(v.since.empty());
  ASSERT_EQ(v.workers.size(), 4u);
  EXPECT_EQ(v.workers[0], (std::vector<std::string>{"Farmers", "3", "3"}));
  bool gates = false;
  for (const auto& b : v.buildings) gates |= b == std::vector<std::string>{"Human Gate", "4", "0", "0", "0"};
  EXPECT_TRUE(gates);
  EXPECT_EQ(v.research, "Forestry");
  EXPECT_TRUE(v.units.empty());
  // A Militia trained at the barracks shows at the next reading, 10 s on.
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"food", 5000}, {"iron", 5000}}));
  std::optional<game::Result> trained;
  s.command("train", {{"entity", 5002}, {"type", 76}}, [&](const game::Result& r) { trained = r; });
  ASSERT_TRUE(pump([&] { return trained.has_value(); }));
  ASSERT_TRUE(trained->OK) << trained->Message;
  Image im = Image::create(600, 600);
  auto draw = [&] {
    pane p = beginPane(im, "record", {0, 0, 600, 600});
    drawRecord(s, p);
    p.end();
  };
  t += std::chrono::seconds(9);
  draw();
  EXPECT_FALSE(recordOf(s).busy);
  t += std::chrono::seconds(1);
  draw();
  EXPECT_TRUE(recordOf(s).busy);
  ASSERT_TRUE(pump([&] { return !recordOf(s).busy; }));
  v = view();
  ASSERT_EQ(v.units.size(), 1u);
  EXPECT_EQ(v.units[0], (std::vector<std::string>{"1", "Militia", "Infantry", "1"}));
  // Anything but an own finished Excursion Post is refused.
  openRecord(s, *s.m->Get(5006));
  ASSERT_TRUE(pump([&] { return !recordOf(s).err.empty(); }));
  EXPECT_EQ(recordOf(s).err, "That is no Excursion Post.");
}

}  // namespace
}  // namespace qm::desk
