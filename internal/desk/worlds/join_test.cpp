// Joining a new world: the race picker, the zone step and the castle-area
// screen, alone and against the peer.
#include <gtest/gtest.h>

#include "internal/desk/kit/assets.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/desk/worlds/worlds_testing.h"
#include "internal/lang/lang.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- the texts and the geometry ----

TEST(joinTexts, RaceSummaries) {
  EXPECT_EQ(raceSummary(1), (std::pair<std::string, std::string>{"Strong against Goblins, weak against Ogres.",
                                                                 "Bonus with ranged troops, weak against attack infantry."}));
  EXPECT_EQ(raceSummary(3).second, "Bonus with cavalry, weak against science troops.");
  EXPECT_EQ(raceSummary(5).first, "Strong against Humans, weak against Goblins.");
  for (int r : {0, 6, -1}) EXPECT_EQ(raceSummary(r), (std::pair<std::string, std::string>{})) << r;
}

TEST(joinTexts, FirstBuildingIsTheLowestCastleOfTheRace) {
  auto a = LoadAssetsFrom(R"([
    {"id": 40, "name": "Keep", "race": 1, "race_name": "Elf", "kind": "building", "role": "castle"},
    {"id": 30, "name": "Hall", "race": 1, "race_name": "Elf", "kind": "building", "role": "castle"},
    {"id": 20, "name": "Barn", "race": 1, "race_name": "Elf", "kind": "building", "role": "barn"},
    {"id": 50, "name": "Hut", "race": 2, "race_name": "Goblin", "kind": "building", "role": "barn"}])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(firstBuilding(a->get(), 1), 30);
  EXPECT_EQ(firstBuilding(a->get(), 2), 0) << "a race without a castle";
  EXPECT_EQ(firstBuilding(a->get(), 3), 0);
  EXPECT_EQ(firstBuilding(nullptr, 1), 0);
  EXPECT_EQ((*a)->RaceName(3), "?");
}

TEST(joinTexts, AreaAtTakesWholePixelsAndCountsRowsFromTheBottom) {
  struct Case {
    int64_t size;
    double px, py;
    std::optional<game::Area> want;
  };
  // A 4 × 4 grid of 10-pixel cells at (46, 96).
  Case cases[] = {
      {4, 46, 96, game::Area{0, 3}},     {4, 46, 135.9, game::Area{0, 0}}, {4, 85.9, 96, game::Area{3, 3}},
      {4, 55.99, 105.5, game::Area{0, 3}}, {4, 56, 106, game::Area{1, 2}}, {4, 86, 100, std::nullopt},
      {4, 45.5, 100, std::nullopt},      {4, 50, 136, std::nullopt},      {0, 46, 96, std::nullopt},
  };
  for (const auto& c : cases) {
    double side = 10.0 * double(std::max<int64_t>(c.size, 1));
    auto got = areaAt(c.size, 46, 96, side, side, 10, c.px, c.py);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.px << "," << c.py;
    if (got) {
      EXPECT_TRUE(got->Col == c.want->Col && got->Row == c.want->Row) << c.px << "," << c.py;
    }
  }
  EXPECT_EQ(areaScreen::cellSide(1280, 720, 64), 8);
  EXPECT_EQ(areaScreen::cellSide(700, 400, 64), 6) << "never below 6";
  EXPECT_EQ(areaScreen::cellSide(1280, 720, 0), 530);
}

TEST(joinTexts, DescribeAreaByLetter) {
  game::ZoneAreas m{.Size = 2, .Cells = ".eor"};
  EXPECT_EQ(describeArea({0, 0}, false, m), "X 0, Y 0: free. Click it to found your castle here.");
  EXPECT_EQ(describeArea({1, 0}, true, m), "X 1, Y 0: taken by a castle of your empire.");
  EXPECT_EQ(describeArea({0, 1}, false, m), "X 0, Y 1: one of your own castles.");
  EXPECT_EQ(describeArea({1, 1}, false, m), "X 1, Y 1: a castle of the Ruined.");
  EXPECT_EQ(describeArea({5, 1}, false, m), "X 5, Y 1: taken. A castle already stands here.");
}

// ---- the zone list and the castle-area screen alone ----

class joinScreenTest : public testing::kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    screen = canvas(W, H);
    g.w = W;
    g.h = H;
  }
  std::vector<zoneRow> rowsOf(int n) {
    std::vector<zoneRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back({i + 1, "Zone " + std::to_string(i + 1), i, 10.0 * i, i == 2});
    return rows;
  }
  // One frame of a list in (100, 100), 400 wide, with the wheel's notches.
  void listFrame(const std::vector<zoneRow>& rows, int& sel, int& scrol, double notches, double w = 400) {
    if (notches != 0) engine::simulateWheel(0, notches);
    testing::tick([&] {
      screen.fill(colBG);
      drawZoneList(screen, rows, sel, scrol, 100, 100, w, 32.0 * std::min<double>(rows.size(), 8));
      endFrame();
    });
  }
  // The castle-area screen over a grid, on a test clock.
  std::shared_ptr<areaScreen> open(game::ZoneAreas grid, bool settler = false) {
    auto s = newAreaScreen(
        "Choose your castle area", settler, [this](areaScreen::completion done) { asked.push_back(std::move(done)); },
        [this](game::Area a) { founds.push_back(a); }, [this] { backs++; }, std::move(grid), [this] { return now; });
    return s;
  }
  void areaFrame(areaScreen& s, int cx = -1, int cy = -1) {
    if (cx >= 0) pendingClick = {cx, cy, true};
    s.update(g);
    screen.fill(colBG);
    s.draw(g, screen);
    endFrame();
  }
  game::ZoneAreas grid(int64_t size, std::string cells) {
    int64_t free = std::count(cells.begin(), cells.end(), '.');
    return {.Zone = 1, .Name = "Thornwatch Marches", .Size = size, .Cells = std::move(cells), .Free = free,
            .Total = size * size};
  }
  // The centre of an area on the 1280 × 720 window.
  std::pair<int, int> centreOf(const areaScreen& s, game::Area a) {
    double cell = areaScreen::cellSide(W, H, s.m.Size);
    return {int(46 + (double(a.Col) + 0.5) * cell), int(96 + (double(s.m.Size - a.Row) - 0.5) * cell)};
  }
  void save(const char* name) { testing::saveShot(screen, name); }

  static constexpr int W = 1280, H = 720;
  Game g;
  Image screen;
  areaScreen::clockPoint now = areaScreen::clockPoint{} + 1000s;
  std::vector<areaScreen::completion> asked;
  std::vector<game::Area> founds;
  int backs = 0;
};

TEST_F(joinScreenTest, ZoneListScrollsOnlyUnderThePointerAndWithinItsRows) {
  auto nine = rowsOf(9);
  int sel = 0, scrol = 0;
  mouse = {200, 150};
  listFrame(nine, sel, scrol, -1);
  EXPECT_EQ(scrol, 1);
  listFrame(nine, sel, scrol, -5);
  EXPECT_EQ(scrol, 1) << "never past rows − 8";
  mouse = {700, 150};
  listFrame(nine, sel, scrol, 3);
  EXPECT_EQ(scrol, 1) << "the wheel elsewhere does not scroll the list";
  mouse = {200, 150};
  listFrame(nine, sel, scrol, 0);
  save("zones-scrolled");
  auto noteInk = [&] {
    int ink = 0;
    for (int y = 100 + 256 + 2; y < 100 + 256 + 20; ++y)
      for (int x = 100; x < 500; ++x) ink += screen.at(x, y) != colBG;
    return ink;
  };
  EXPECT_GT(noteInk(), 30) << "the note of rows 2-9 of 9 under the list";
  pendingClick = {150, 100 + 32 * 2 + 10, true};
  listFrame(nine, sel, scrol, 0);
  EXPECT_EQ(sel, 3) << "a click on the third visible row picks row 4 after one step";
  listFrame(nine, sel, scrol, 2);
  EXPECT_EQ(scrol, 0);

  auto eight = rowsOf(8);
  scrol = 0;
  listFrame(eight, sel, scrol, -3);
  EXPECT_EQ(scrol, 0) << "eight rows never scroll";
  EXPECT_EQ(noteInk(), 0) << "no note under a list of eight";
}

TEST_F(joinScreenTest, RecommendedWordOrStarByTheRoom) {
  auto rows = rowsOf(3);
  int sel = 0, scrol = 0;
  auto goldIn = [&](rect r) {
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
      for (int x = int(r.x); x < int(r.x + r.w); ++x) n += testing::near(screen.at(x, y), colGold, 40);
    return n;
  };
  listFrame(rows, sel, scrol, 0, 500);
  double word = textWidth("Recommended", 14);
  EXPECT_GT(goldIn({100 + 500 - 14 - word, 100 + 64 + 4, word, 24}), 20) << "the word fits a wide list";
  listFrame(rows, sel, scrol, 0, 300);
  EXPECT_LT(goldIn({100 + 300 - 14 - word, 100 + 64 + 4, word - 20, 24}), 5);
  EXPECT_GT(goldIn({100 + 300 - 18, 100 + 64 + 4, 14, 24}), 5) << "a narrow list shows the star";
}

// The first re-read comes 5 s after opening, the next 5 s after each answer;
// none while an area is selected; a host's zero time reads at once.
TEST_F(joinScreenTest, ReReadTimingFollowsTheClock) {
  auto s = open(grid(4, "..x.r.e..o......"));
  areaFrame(*s);
  EXPECT_TRUE(asked.empty()) << "not at once";
  now += 4900ms;
  areaFrame(*s);
  EXPECT_TRUE(asked.empty());
  now += 100ms;
  areaFrame(*s);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(s->asking);
  now += 60s;
  areaFrame(*s);
  EXPECT_EQ(asked.size(), 1u) << "one re-read at a time";
  asked[0](std::unexpected(game::Failure(game::ErrNetwork, "down")));
  EXPECT_FALSE(s->asking);
  EXPECT_EQ(s->next, now + 5s) << "a failed re-read waits 5 s, the grid stays";
  EXPECT_EQ(s->m.Cells, "..x.r.e..o......");

  now += 5s;
  auto [cx, cy] = centreOf(*s, {0, 0});
  areaFrame(*s, cx, cy);  // asks (due) and then selects
  ASSERT_EQ(asked.size(), 2u);
  ASSERT_TRUE(s->sel);
  // The answer of the re-read that was under way shows the chosen area taken.
  asked[1](grid(4, "x.x.r.e..o......"));
  EXPECT_FALSE(s->sel);
  EXPECT_EQ(s->notice, "That castle area is no longer available. The map shows what is free now.");
  EXPECT_TRUE(s->noticeBad);

  std::tie(cx, cy) = centreOf(*s, {1, 0});
  areaFrame(*s, cx, cy);
  ASSERT_TRUE(s->sel);
  now += 60s;
  areaFrame(*s);
  EXPECT_EQ(asked.size(), 2u) << "no re-read while an area is selected";
  s->sel.reset();
  s->next = {};
  areaFrame(*s);
  EXPECT_EQ(asked.size(), 3u) << "the zero time reads at once";
  // A completion that outlives its screen does nothing.
  auto late = std::move(asked[2]);
  s.reset();
  late(grid(1, "."));
}

// Choosing an area opens the confirmation without pressing its button in the
// same frame; Found calls the host once; Esc while busy does nothing.
TEST_F(joinScreenTest, ChoosingConfirmingAndLeaving) {
  auto s = open(grid(4, "..x.r.e..o......"));
  mouse = centreOf(*s, {3, 0});
  areaFrame(*s);
  ASSERT_TRUE(s->hover);
  EXPECT_EQ(s->hover->Col, 3);
  save("areas-browse");

  // A click on a taken area selects nothing.
  auto [tx, ty] = centreOf(*s, {2, 0});
  areaFrame(*s, tx, ty);
  EXPECT_FALSE(s->sel);

  // The confirmation's main button lies under this area on purpose.
  double pw = 520, ph = 210;
  rect mainBtn{(W - pw) / 2 + 30, (H - ph) / 2 + ph - 58, 200, 40};
  double cell = areaScreen::cellSide(W, H, 4);
  auto a = areaAt(4, 46, 96, 4 * cell, 4 * cell, cell, mainBtn.x + 20, mainBtn.y + 20);
  ASSERT_TRUE(a);
  s->m.Cells[a->Row * 4 + a->Col] = '.';
  areaFrame(*s, int(mainBtn.x + 20), int(mainBtn.y + 20));
  ASSERT_TRUE(s->sel);
  EXPECT_TRUE(founds.empty()) << "the click that chose the area pressed nothing else";
  EXPECT_FALSE(s->fresh);
  save("areas-confirm");
  areaFrame(*s, int(mainBtn.x + 20), int(mainBtn.y + 20));
  ASSERT_EQ(founds.size(), 1u);
  EXPECT_TRUE(s->busy);
  areaFrame(*s, int(mainBtn.x + 20), int(mainBtn.y + 20));
  EXPECT_EQ(founds.size(), 1u) << "once per confirmation";
  save("areas-busy");
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  areaFrame(*s);
  EXPECT_TRUE(s->sel) << "Esc while busy does nothing";
  s->busy = false;
  areaFrame(*s);
  EXPECT_FALSE(s->sel) << "Esc drops the choice";
  areaFrame(*s);
  keyJustHook = engine::isKeyJustPressed;
  EXPECT_EQ(backs, 1) << "a second Esc leaves";
}

// The settler key row, tiny cells, a short grid, a grid of size 0 and the
// moving wording.
TEST_F(joinScreenTest, KeyRowsCellsAndWordings) {
  auto keyRows = [&](areaScreen& s) {
    areaFrame(s);
    double sx = 46 + areaScreen::cellSide(W, H, s.m.Size) * double(std::max<int64_t>(s.m.Size, 1)) + 30;
    int n = 0;
    for (int y = 96; y < H; ++y) n += screen.at(int(sx + 7), y) == colAreaOwn;
    return n;
  };
  auto plain = open(grid(4, "..x.r.e..o......"));
  auto settler = open(grid(4, "..x.r.e..o......"), true);
  EXPECT_EQ(keyRows(*plain), 0);
  EXPECT_GE(keyRows(*settler), 14) << "the settler's key has the own-castle row";
  save("areas-settler");

  // A big grid keeps cells of 6 and still finds the area under the pointer.
  std::string cells(100 * 100, '.');
  cells[0] = 'x';
  auto big = open(grid(100, cells));
  mouse = {46 + 6 * 10 + 3, 96 + 6 * 99 + 3};
  areaFrame(*big);
  ASSERT_TRUE(big->hover);
  EXPECT_EQ(big->hover->Col, 10);
  EXPECT_EQ(big->hover->Row, 0);
  save("areas-small-cells");

  // Missing letters read as taken: hatched and not choosable.
  auto shortGrid = open(grid(4, "...."));
  mouse = {-1000, -1000};
  auto [cx, cy] = centreOf(*shortGrid, {1, 2});
  areaFrame(*shortGrid, cx, cy);
  EXPECT_FALSE(shortGrid->sel);
  double cell = areaScreen::cellSide(W, H, 4);
  int hatch = 0;
  for (int i = 2; i < int(cell) - 2; ++i) {
    int x = int(46 + cell) + i, y = int(96 + cell) - i;
    hatch += screen.at(x, y) == colAreaLine || screen.at(x, y - 1) == colAreaLine || screen.at(x, y - 2) == colAreaLine;
  }
  EXPECT_GT(hatch, int(cell) / 2) << "the missing area has its hatch";
  save("areas-short-cells");

  auto none = open(grid(0, ""));
  areaFrame(*none, 60, 110);
  EXPECT_FALSE(none->sel);

  // Moving without lines keeps the founding wording; with lines it moves.
  auto moving = open(grid(2, "...."));
  moving->moving = true;
  std::tie(cx, cy) = centreOf(*moving, {0, 0});
  areaFrame(*moving, cx, cy);
  ASSERT_TRUE(moving->sel);
  double pw = 520, ph = 210, px = (W - pw) / 2, py = (H - ph) / 2;
  std::string founding = "Found your castle here?";
  rect head{px + (pw - textWidth(founding, 24)) / 2, py + 18, textWidth(founding, 24), 28};
  int goldFound = 0;
  for (int y = int(head.y); y < int(head.y + head.h); ++y)
    for (int x = int(head.x); x < int(head.x + head.w); ++x) goldFound += screen.at(x, y) == colGold;
  EXPECT_GT(goldFound, 50);
  moving->cLines = [](game::Area a) {
    return std::vector<std::string>{"Your castle moves to X " + std::to_string(a.Col) + ".", "Troops stay home."};
  };
  areaFrame(*moving);
  save("areas-moving");
}

// ---- the joining flow against the peer ----

using testing::enteredWorld;

class joinTest : public testing::worldsTest {
 protected:
  void SetUp() override {
    worldsTest::SetUp();
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    resIconSource = nullptr;
    g.assets.reset();
    worldsTest::TearDown();
  }
  // nomad, in no world, through the card and the sheet to the race picker.
  void toRaces(const std::string& id) {
    as("nomad", "no world yet for me");
    open();
    clickIn(cardOf(id));
    ASSERT_TRUE(drainUntil([&] { return !worlds().busy && worlds().about; }));
    worlds().continueAbout(g);
    ASSERT_TRUE(worlds().pick);
  }
  rect raceRow(int race) { return racePickerLayout(g.w, g.h).row(race); }
  // A click on a race, then the zone step's answer.
  void pickRace(int race) {
    clickIn(raceRow(race));
    EXPECT_TRUE(worlds().busy);
    ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  }
  json joinBody(const std::string& world) {
    json body;
    for (auto& q : peer_->world()->requests())
      if (q["method"] == "POST" && q["path"] == "/" + world + "/api/join") body = q["body"];
    return body;
  }
  std::size_t gridReads(const std::string& world) {
    std::size_t n = 0;
    for (auto& q : peer_->world()->requests())
      n += q["path"].get<std::string>().starts_with("/" + world + "/api/join-areas");
    return n;
  }
  areaScreen& areas() { return *worlds().areas; }
  std::pair<int, int> centreOf(game::Area a) {
    double cell = areaScreen::cellSide(g.w, g.h, areas().m.Size);
    return {int(46 + (double(a.Col) + 0.5) * cell), int(96 + (double(areas().m.Size - a.Row) - 0.5) * cell)};
  }
  rect confirmMain() {
    double pw = std::min(520.0, g.w - 24.0), ph = 210;
    return {(g.w - pw) / 2 + 30, (g.h - ph) / 2 + ph - 58, 200, 40};
  }
};

// card → sheet → race → zones → castle area → confirm → update check → world.
TEST_F(joinTest, NomadJoinsAtAChosenArea) {
  toRaces("w1");
  shot("race-wide");
  EXPECT_FALSE(racePickerLayout(g.w, g.h).wrapped);
  // The sign-out button under the page takes no click.
  clickIn({g.w - 160.0, 28, 120, 34});
  EXPECT_FALSE(g.sess.Token.empty());

  pickRace(3);
  ASSERT_TRUE(worlds().zones);
  zonePick& z = *worlds().zones;
  EXPECT_TRUE(z.chosen);
  ASSERT_EQ(z.rows.size(), 2u);
  EXPECT_EQ(z.sel, 1) << "the recommended zone";
  EXPECT_EQ(z.race, 3);
  shot("zones-chosen");
  // Esc closes the zone list only, back to the races.
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(worlds().zones);
  ASSERT_TRUE(worlds().pick);
  pickRace(3);
  ASSERT_TRUE(worlds().zones);
  clickIn(zonePickerLayout(g.w, g.h, 2).main(true));
  EXPECT_FALSE(worlds().zones);
  EXPECT_EQ(worlds().status, "Reading the map of Thornwatch Marches...");
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  ASSERT_TRUE(worlds().areas) << worlds().status;
  EXPECT_EQ(areas().zoneName, "Thornwatch Marches");
  EXPECT_EQ(areas().m.Free, 6);

  auto [cx, cy] = centreOf({2, 0});
  frame(cx, cy);
  ASSERT_TRUE(areas().sel);
  shot("areas-join-confirm");
  clickIn(confirmMain());
  EXPECT_TRUE(areas().busy);
  ASSERT_TRUE(waitFor("enteredWorld"));
  EXPECT_EQ(dynamic_cast<enteredWorld&>(*g.current).w.ID, "w1");
  EXPECT_EQ(joinBody("w1"), (json{{"race", 3}, {"zone", 1}, {"area", {{"col", 2}, {"row", 0}}}}));
}

// One zone with the area chosen skips the list; the server's own placement
// with one zone joins at once without naming it.
TEST_F(joinTest, OneZoneChosenAndOriginal) {
  toRaces("w11");
  clickIn(raceRow(1));
  // The reading line lasts only until the map answers, which can come before
  // the first look: either it is seen, or the areas are already there.
  EXPECT_TRUE(drainUntil(
      [&] { return worlds().status == "Reading the map of Kestrel Heath..." || worlds().areas != nullptr; }))
      << worlds().status;
  ASSERT_TRUE(drainUntil([&] { return worlds().areas != nullptr; })) << worlds().status;
  EXPECT_FALSE(worlds().zones);
  EXPECT_EQ(areas().m.Size, 5);
  // Back returns to the races; opening it again reads the grid again.
  std::size_t reads = gridReads("w11");
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(worlds().areas);
  ASSERT_TRUE(worlds().pick);
  pickRace(1);
  ASSERT_TRUE(worlds().areas);
  EXPECT_EQ(gridReads("w11"), reads + 1);

  worlds().areas.reset();
  worlds().pick.reset();
  clickIn(cardOf("w7"));
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy && worlds().about; }));
  worlds().continueAbout(g);
  clickIn(raceRow(2));
  ASSERT_TRUE(waitFor("enteredWorld"));
  EXPECT_EQ(joinBody("w7"), (json{{"race", 2}})) << "zone 0: the server places the player";
}

// Several zones where the server places the castle: the list joins with the
// zone picked; nine zones select the later recommended one and scroll.
TEST_F(joinTest, ZoneListsJoinWithThePickedZone) {
  toRaces("w10");
  pickRace(4);
  ASSERT_TRUE(worlds().zones);
  EXPECT_EQ(worlds().zones->rows.size(), 9u);
  EXPECT_EQ(worlds().zones->sel, 6) << "the later of two recommended zones";
  shot("zones-nine");
  size(400, H);
  shot("zones-narrow");
  size(W, H);
  worlds().zones.reset();
  worlds().pick.reset();

  clickIn(cardOf("w2"));
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy && worlds().about; }));
  worlds().continueAbout(g);
  pickRace(5);
  ASSERT_TRUE(worlds().zones);
  EXPECT_FALSE(worlds().zones->chosen);
  EXPECT_EQ(worlds().zones->sel, 0);
  worlds().zones->sel = 1;
  shot("zones-list");
  clickIn(zonePickerLayout(g.w, g.h, 2).main(false));
  ASSERT_TRUE(waitFor("enteredWorld"));
  EXPECT_EQ(joinBody("w2"), (json{{"race", 5}, {"zone", 1}}));
}

// A world without a zone list (404) or with an empty one joins at once
// without naming a zone, so the server places the player.
TEST_F(joinTest, NoZoneListOrNoZonesJoinWhereTheServerPlaces) {
  struct Case {
    const char* world;
    bool emptyList;
  };
  for (auto c : {Case{"w1", false}, Case{"w2", true}}) {
    SCOPED_TRACE(c.world);
    ASSERT_TRUE(peer_->world()->withdrawZones(c.world, c.emptyList));
    toRaces(c.world);
    clickIn(raceRow(3));
    ASSERT_TRUE(waitFor("enteredWorld"));
    EXPECT_EQ(joinBody(c.world), (json{{"race", 3}})) << "zone 0: the server places the player";
  }
}

// A failed zone request (the server's fault or no answer) keeps the races
// with its sentence and joins nobody; a click on a race asks again; a click
// while the request runs does nothing.
TEST_F(joinTest, FailedZoneRequestStaysAndRetries) {
  toRaces("w1");
  ASSERT_TRUE(peer_->world()->faultRoute("/api/join-zones", "unavailable"));
  clickIn(raceRow(2));
  clickIn(raceRow(4));
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  EXPECT_TRUE(worlds().pick);
  EXPECT_FALSE(worlds().zones);
  EXPECT_EQ(worlds().status, "The server refused (503).");
  EXPECT_TRUE(worlds().statusBad);
  EXPECT_TRUE(joinBody("w1").is_null()) << "nothing was joined";
  shot("race-zone-failed");
  std::size_t asks = 0;
  for (auto& q : peer_->world()->requests()) asks += q["path"] == "/w1/api/join-zones";
  EXPECT_EQ(asks, 1u) << "the second click came while the first ran";

  // Every attempt of the retrying transport (four) goes unanswered.
  ASSERT_TRUE(peer_->world()->faultRoute("/api/join-zones", "drop", 4));
  pickRace(2);
  EXPECT_FALSE(worlds().zones);
  EXPECT_TRUE(worlds().statusBad);
  EXPECT_FALSE(worlds().status.empty());
  EXPECT_TRUE(joinBody("w1").is_null()) << "no answer is no reason to join";

  pickRace(2);
  ASSERT_TRUE(worlds().zones);
  EXPECT_EQ(worlds().zones->race, 2);
  EXPECT_TRUE(worlds().status.empty());

  // A grid that cannot be read stays on the races with a bad line.
  worlds().zones.reset();
  ASSERT_TRUE(peer_->world()->faultRoute("/api/join-areas", "unavailable"));
  worlds().openAreaScreen(g, 2, 1, "Thornwatch Marches", *worlds().pick);
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  EXPECT_FALSE(worlds().areas);
  EXPECT_EQ(worlds().status, "Could not read the map of the zone: The server refused (503).");
  EXPECT_TRUE(worlds().statusBad);
}

// The area was taken meanwhile: a notice and a re-read on the next frame; a
// join that fails otherwise leaves the screen with its sentence.
TEST_F(joinTest, AreaTakenReReadsAtOnce) {
  toRaces("w1");
  worlds().openAreaScreen(g, 1, 0, "Aldermoor Vale", *worlds().pick);
  ASSERT_TRUE(drainUntil([&] { return worlds().areas != nullptr; })) << worlds().status;
  auto now = std::chrono::steady_clock::now();
  areas().now = [&] { return now; };
  areas().next = now + 5s;

  auto [cx, cy] = centreOf({1, 0});
  frame(cx, cy);
  ASSERT_TRUE(areas().sel);
  ASSERT_TRUE(peer_->world()->takeArea("w1", 0, 1, 0));
  std::size_t reads = gridReads("w1");
  clickIn(confirmMain());
  ASSERT_TRUE(drainUntil([&] { return !areas().busy; }));
  EXPECT_FALSE(areas().sel);
  EXPECT_EQ(areas().notice, "That castle area is no longer available. The map was updated: choose another area.");
  shot("areas-taken");
  frame();
  EXPECT_TRUE(areas().asking) << "re-read on the next frame";
  ASSERT_TRUE(drainUntil([&] { return !areas().asking; }));
  EXPECT_EQ(gridReads("w1"), reads + 1);
  EXPECT_EQ(areas().m.At({1, 0}), 'x');
  EXPECT_EQ(areas().next, now + 5s);

  ASSERT_TRUE(peer_->world()->faultRoute("/api/join", "unavailable"));
  std::tie(cx, cy) = centreOf({3, 0});
  frame(cx, cy);
  clickIn(confirmMain());
  ASSERT_TRUE(drainUntil([&] { return !areas().busy; }));
  EXPECT_EQ(areas().notice, "The server refused (503).");
  EXPECT_TRUE(areas().noticeBad);
  EXPECT_FALSE(areas().sel);
  EXPECT_TRUE(g.sceneIs("worldsScene"));
  // A retry joins.
  frame(cx, cy);
  clickIn(confirmMain());
  ASSERT_TRUE(waitFor("enteredWorld"));
}

// A narrow window wraps the summaries into 80-high rows; a short one keeps
// the panel's top at 8.
TEST_F(joinTest, NarrowAndShortRacePickers) {
  toRaces("w1");
  size(500, H);
  auto l = racePickerLayout(500, H);
  EXPECT_EQ(l.w, 468);
  EXPECT_EQ(l.textW, 330);
  shot("race-500");
  // Every summary still fits at size 11 or more in 330: one line each.
  EXPECT_FALSE(l.wrapped);
  size(400, H);
  l = racePickerLayout(400, H);
  EXPECT_TRUE(l.wrapped);
  EXPECT_EQ(l.rowH, 80);
  shot("race-400");
  EXPECT_EQ(screen.at(int(l.row(1).x + 10), int(l.row(1).y + 70)), colPanel2) << "rows 80 high";
  size(W, 400);
  EXPECT_EQ(racePickerLayout(W, 400).y, 8);
}

}  // namespace
}  // namespace qm::desk
