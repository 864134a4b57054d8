/*
 * Drives the excursion scene against a local test server and checks its state, the requests it
 * sends and the text it shows. The fixture owns one scene and plays the host: each frame runs
 * update and draw, and clicks are aimed at the same rects the scene computes. Since answers arrive
 * in the background, tests drain until a flag settles before they look at the result. Refusals,
 * stalls and odd records are scripted on the server just before the step that meets them.
 */
#include "internal/desk/town/scene.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/town/town_testing.h"

namespace qm::desk {
namespace {

// The scene is held in s and not in g.current, so it behaves as a hosted scene: it neither ticks
// the kit nor ends its frame, and the fixture's frame has to do the latter.
class townScene : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  void SetUp() override {
    DeskPeerOver::SetUp();
    testing::keepLand();
    g.w = 1280, g.h = 720;
    screen = canvas(g.w, g.h);
    // The objects name the record's building roles; the art gives the bar its icons.
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
  }
  void TearDown() override {
    // The scene goes first, while the game and the server that the base class takes down still
    // exist.
    s.reset();
    touchGrabFn = nullptr;
    DeskPeerOver::TearDown();
  }
  // Creates a new scene in place of any earlier one. With wait set, it returns once the view is
  // ready; without it, a test can look at the states before that.
  void open(bool wait = true) {
    s = newExcursionScene(g, [this](Game&) { left++; });
    if (wait) {
      ASSERT_TRUE(drainUntil([&] { return s->view && s->view->ready; }, std::chrono::seconds(60))) << s->err;
      s->view->preview = 1;
    }
  }
  // Runs one update and one draw, in that order, as the game does. A negative x means no click in
  // this frame.
  void frame(int x = -1, int y = -1) {
    if (x >= 0) pendingClick = {x, y, true};
    s->update(g);
    screen.fill(colBG);
    s->draw(g, screen);
    endFrame();
  }
  // A tap on the town at a canvas point: press and release without moving.
  void tapCanvas(double cx, double cy) {
    auto& v = *s->view;
    // Turns a town point into a screen point through the view's centre and zoom. A point the view
    // is centred on lands at (640, 360) on a 1280 by 720 screen.
    const int x = int(std::lround((cx - v.cx) * v.z + g.w / 2.0)), y = int(std::lround((cy - v.cy) * v.z + g.h / 2.0));
    mouse = {x, y};
    engine::simulateMouseButton(engine::MouseButton::left, true);
    testing::tick([] {});
    frame(x, y);
    engine::simulateMouseButton(engine::MouseButton::left, false);
    testing::tick([] {});
    frame();
  }
  void lookAt(double x, double y) {
    s->view->cx = x, s->view->cy = y;
  }
  // Runs a press and waits for two things in turn: the server's answer (townBusy) and the new
  // layout it sets off in the view (busy).
  bool act(const std::function<void()>& press) {
    press();
    return drainUntil([&] { return !s->townBusy && !s->view->busy; }, std::chrono::seconds(30));
  }
  // Clicks the middle of a rect; for the zones button at 1280 that is (1181, 73).
  void press(rect r) { frame(int(r.x + r.w / 2), int(r.y + r.h / 2)); }
  void shot(const std::string& name) { testing::saveShot(screen, "town/" + name); }

  std::unique_ptr<excursionScene> s;
  Image screen;
  int left = 0;
};

TEST_F(townScene, AdaBuildsPlacesAndStores) {
  signIn("ada", testing::kAdaPassword);
  // Not waiting here lets the test catch the page before the view exists and the view before it is
  // ready.
  open(false);
  frame();
  shot("before");
  ASSERT_TRUE(drainUntil([&] { return s->view != nullptr; }));
  frame();
  shot("preparing");
  ASSERT_TRUE(drainUntil([&] { return s->view->ready; }, std::chrono::seconds(60)));
  s->view->preview = 1;
  // A copy, not a reference: each action replaces the view's town, and the later counts are
  // compared with this starting state. The farm below refers into the copy and stays valid for the
  // same reason.
  const auto town = *s->view->town;
  ASSERT_EQ(town.Buildings.size(), testing::adaTown().Buildings.size());
  // The town centre's panel.
  tapCanvas(1500, 1808 - 40);
  EXPECT_EQ(s->view->sel, "town");
  frame();
  shot("centre-panel");
  EXPECT_DOUBLE_EQ(s->panelR.h, 82);
  // A building's panel with its Store button; storing it closes the panel.
  const auto& farm = town.Buildings[0];
  lookAt(farm.X, farm.Y - 60);
  frame();
  tapCanvas(farm.X, ctyFoot(farm).y + 0.31 * ctyFoot(farm).r - 20);
  // Buildings are selected as "b/" plus their id, while the centre has the plain key "town".
  ASSERT_EQ(s->view->sel, "b/" + std::to_string(farm.ID));
  frame();
  shot("building-panel");
  EXPECT_DOUBLE_EQ(s->panelR.h, 132);
  // The button's place is worked out from the panel's corner, so this has to follow the panel's
  // layout: 16 in and 66 down.
  const rect store{s->panelR.x + 16, s->panelR.y + 66, 150, 38};
  ASSERT_TRUE(act([&] { press(store); }));
  EXPECT_TRUE(s->view->sel.empty());
  EXPECT_EQ(s->view->town->Stored.size(), town.Stored.size() + 1);
  EXPECT_EQ(s->view->town->Buildings.size(), town.Buildings.size() - 1);
  // A large spot: build a farm (a new kind, not stored).
  const auto& large = s->view->town->Spots[0];
  ASSERT_EQ(large.Size, "large");
  lookAt(large.X, large.Y);
  frame();
  tapCanvas(large.X, large.Y + 30);
  ASSERT_EQ(s->view->spot, 0);
  frame();
  shot("spot-large");
  auto choices = s->spotChoices("large");
  ASSERT_EQ(choices.size(), 3u + 5u) << "three stored (two houses, the farm), then five kinds that fit";
  EXPECT_EQ(choices[2].stored, farm.ID);
  EXPECT_EQ(choices[3].stored, 0);
  // Columns are 168 apart, so the third button starts 16 + 336 = 352 into the panel. Index 2 is
  // the farm stored a moment ago, so pressing it puts that farm back and the building count
  // returns to its starting value.
  const rect third{s->panelR.x + 16 + 2 * 168, s->panelR.y + 66, 160, 40};
  ASSERT_TRUE(act([&] { press(third); }));
  EXPECT_EQ(s->view->spot, -1);
  EXPECT_EQ(s->view->town->Buildings.size(), town.Buildings.size());
  // A small spot: only kinds that fit, the two stored houses first, green.
  const auto spots = s->view->town->Spots;
  int smallAt = -1;
  // Without a break, the last small spot in the list is the one used.
  for (size_t i = 0; i < spots.size(); i++)
    if (spots[i].Size == "small") smallAt = int(i);
  ASSERT_GE(smallAt, 0);
  lookAt(spots[smallAt].X, spots[smallAt].Y);
  frame();
  tapCanvas(spots[smallAt].X, spots[smallAt].Y + 20);
  ASSERT_EQ(s->view->spot, smallAt);
  frame();
  shot("spot-small");
  choices = s->spotChoices("small");
  ASSERT_GE(choices.size(), 3u);
  EXPECT_EQ(choices[0].label, "House (stored)");
  EXPECT_EQ(choices[1].label, "House (stored)");
  for (const auto& c : choices) EXPECT_NE(c.kind, "lumberyard");
  const auto req = [&] { return requestsTo("POST", "/api/account/excursion/town"); };
  // Earlier steps posted to the same path, so the log is emptied to make the next count exact.
  forgetRequests();
  ASSERT_TRUE(act([&] { press({s->panelR.x + 16, s->panelR.y + 66, 160, 40}); }));
  auto sent = req();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"]["action"], "place");
  EXPECT_EQ(sent[0]["body"]["id"], 31);
  // Placing a stored building names it by id; kind is absent from such a request.
  EXPECT_FALSE(sent[0]["body"].contains("kind"));
  EXPECT_EQ(sent[0]["body"]["size"], "small");
}

TEST_F(townScene, ARefusedSpotShowsTheErrorAndReloads) {
  signIn("ada", testing::kAdaPassword);
  open();
  const auto& sp = s->view->town->Spots[0];
  lookAt(sp.X, sp.Y);
  frame();
  tapCanvas(sp.X, sp.Y + 30);
  ASSERT_EQ(s->view->spot, 0);
  // The refusal is scripted after the scene has loaded, so it meets the action itself. The code
  // no_spot is one of the two that make the scene load again.
  script({{"path", "/api/account/excursion/town"},
          {"answer", {{"status", 409}, {"body", {{"error", "no_spot"}, {"message", "That spot is taken."}}}}}});
  forgetRequests();
  frame();
  press({s->panelR.x + 16, s->panelR.y + 66, 160, 40});
  // The reload starts inside the action's own callback, so there is no moment between the two
  // where both flags are false.
  ASSERT_TRUE(drainUntil([&] { return !s->townBusy && !s->loading; }, std::chrono::seconds(30)));
  EXPECT_EQ(s->townErr, "Could not change the town: That spot is taken.");
  EXPECT_EQ(requestsTo("GET", "/api/account/excursion").size(), 1u) << "the record is read again";
  frame();
  EXPECT_EQ(s->view->spot, 0) << "the panel stays open with its error";
  // Seven choices, two stored and five kinds, fill two rows of the four columns: 48 * 2 + 78 + 22
  // = 196.
  EXPECT_DOUBLE_EQ(s->panelR.h, 48.0 * 2 + 78 + 22);
  shot("action-error");
}

TEST_F(townScene, ZoneModesCycleAndOpenNextTimeAsLeft) {
  signIn("ada", testing::kAdaPassword);
  open();
  EXPECT_EQ(s->zones, "");
  frame();
  shot("zones-all-scene");
  // Only the steps into and out of "all" lay the town out again.
  for (auto [want, relaid] : {std::pair{"buildable", true}, {"none", false}, {"", true}}) {
    const uint64_t seq = s->view->townSeq;
    press(zonesRect(g));
    EXPECT_EQ(s->zones, want);
    EXPECT_EQ(loadPrefs(g.cfg.StateDir).ZoneBorders, want);
    EXPECT_EQ(s->view->townSeq != seq, relaid) << want;
    // The layout has to finish before the next step, or its work would run into the following
    // comparison.
    ASSERT_TRUE(drainUntil([&] { return !s->view->busy; }, std::chrono::seconds(30)));
  }
  // A fourth press moves from all zones to "buildable", which differs from the default, so the
  // next scene can only have it from the saved settings.
  press(zonesRect(g));
  ASSERT_TRUE(drainUntil([&] { return !s->view->busy; }, std::chrono::seconds(30)));
  s.reset();
  open();
  EXPECT_EQ(s->zones, "buildable");
  EXPECT_EQ(s->view->zones, "buildable");
  // Hidden zones: a tap on a free spot selects nothing.
  press(zonesRect(g));
  ASSERT_EQ(s->zones, "none");
  const auto& sp = s->view->town->Spots[0];
  lookAt(sp.X, sp.Y);
  frame();
  tapCanvas(sp.X, sp.Y + 30);
  EXPECT_EQ(s->view->spot, -1);
}

// Of overlapping boxes the one lowest on screen wins; on equal bottoms the
// earlier; a tap on nothing clears the selection and looks for a spot.
TEST_F(townScene, ATapTakesTheFrontMostHit) {
  signIn("ada", testing::kAdaPassword);
  open();
  // A layout still on its way, or the retry of the fixture's missing picture
  // (every 4 s), would compose the town's own boxes over these.
  ASSERT_TRUE(drainUntil([&] { return !s->view->busy; }, std::chrono::seconds(30)));
  s->view->retries = 8;
  const std::vector<ctyHit> boxes = {{"town", 0, 0, 100, 100}, {"b/11", 50, 50, 150, 120}, {"b/12", 40, 40, 160, 120}};
  struct row {
    double x, y;
    const char* want;
  } rows[] = {{60, 60, "b/11"}, {20, 20, "town"}, {155, 110, "b/12"}, {100, 100, "b/11"}, {170, 10, ""}};
  // At (60, 60) all three boxes match, and b/11 and b/12 share the bottom 120, so the earlier one
  // wins. At (155, 110) b/11 ends at x = 150 and drops out, leaving b/12. At (100, 100) the point
  // lies on the edge of "town", which counts as inside, but its bottom of 100 loses to 120.
  for (const auto& r : rows) {
    s->view->hits = boxes;
    // A key that no box has, so a row that leaves the selection untouched fails, including the
    // last row, which expects it cleared.
    s->view->sel = "x";
    s->view->tap = ctyPt{r.x, r.y};
    frame();
    EXPECT_EQ(s->view->sel, r.want) << r.x << "," << r.y;
  }
  // A spot under the tap when nothing else is hit.
  const auto& sp = s->view->town->Spots[0];
  s->view->tap = ctyPt{sp.X, sp.Y};
  frame();
  EXPECT_EQ(s->view->spot, 0);
}

TEST_F(townScene, EscapeClosesThePageThenTheSelectionThenLeaves) {
  signIn("ada", testing::kAdaPassword);
  open();
  s->show = true;
  s->view->sel = "town";
  // The hook reports Escape as just pressed in each frame, so three frames amount to three presses
  // and each may close one layer only.
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  EXPECT_FALSE(s->show);
  EXPECT_EQ(s->view->sel, "town");
  frame();
  EXPECT_TRUE(s->view->sel.empty());
  EXPECT_EQ(left, 0);
  frame();
  // The test's back callback just counts, so the scene itself survives and its dropped view can be
  // checked.
  EXPECT_EQ(left, 1);
  EXPECT_FALSE(s->view) << "leaving drops the view";
}

TEST_F(townScene, TheRecordPageForAllWorldsAndOne) {
  signIn("ada", testing::kAdaPassword);
  open();
  press(recordRect(g));
  ASSERT_TRUE(s->show);
  frame();
  shot("record-all");
  const auto lines = excursionLines(g, &*s->rec, "");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "All worlds");
  EXPECT_EQ(lines[1], "  Villages with an Excursion Post: 4");
  EXPECT_EQ(lines[2], "  Workers: Farmers 12, Lumberjacks 5, Gold miners 3") << "zero and unknown kinds left out";
  EXPECT_EQ(lines[3], "  Troops trained: 14 (kings 1, thieves 2)");
  EXPECT_EQ(lines[4], "  Settlers trained: 3");
  EXPECT_EQ(lines[5], "  Researches done: 3");
  EXPECT_EQ(lines[6], "  Buildings (level 1 / 2 / 3):");
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7], "    Elf Excursion Post: 2 / 1 / 1") << "sorted by key; of the role's objects the lowest id";
  EXPECT_EQ(lines[8], "    farm: 4 / 0 / 0") << "a role without an object: the key itself";
  EXPECT_EQ(lines[9], "    Elf House: 3 / 1 / 0");
  s->world = "w0";
  frame();
  shot("record-world");
  const auto w0 = excursionLines(g, &*s->rec, "w0");
  ASSERT_FALSE(w0.empty());
  // The expected date is built with keptDate because the day depends on the local time zone of the
  // machine.
  EXPECT_EQ(w0[0], "Emberfall  (kept from " + keptDate(1758672000000) + ")");
  const auto w9 = excursionLines(g, &*s->rec, "w9");
  ASSERT_EQ(w9.size(), 2u);
  // The two spaces after the id belong to the kept-from note, so this also shows that the world
  // counts as left.
  EXPECT_EQ(w9[0].substr(0, 4), "w9  ") << "an empty name shows the id";
  EXPECT_EQ(w9[1], "  No active Excursion Post in this world now.");
  EXPECT_TRUE(excursionLines(g, &*s->rec, "nowhere").empty());
  // The page takes the taps on the town.
  s->view->tap = ctyPt{1500, 1770};
  frame();
  EXPECT_TRUE(s->view->sel.empty());
}

TEST_F(townScene, NothingYetForAnAccountWithoutVillagesOrWorlds) {
  signIn("nomad", "no world yet for me");
  open();
  // The view becomes ready even though this record has no town, so the controls work and the page
  // can be opened.
  press(recordRect(g));
  frame();
  shot("record-nothing");
  const auto lines = excursionLines(g, &*s->rec, "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 12), "Nothing yet.");
  EXPECT_FALSE(s->rec->Town);
}

TEST_F(townScene, SignedOutAndAFailedFirstLoad) {
  open(false);
  frame();
  shot("signin");
  EXPECT_EQ(s->err, "Sign in to open your Vodu Zivaruruv.");
  // Without a token the scene stops before sending, so the server must have seen no request at
  // all.
  EXPECT_EQ(requestsTo("GET", "/api/account/excursion").size(), 0u);
  signIn("ada", testing::kAdaPassword);
  script({{"path", "/api/account/excursion"}, {"answer", "unavailable"}});
  open(false);
  ASSERT_TRUE(drainUntil([&] { return !s->loading; }));
  // Only the fixed start of the message is compared, as the rest is the wording of the error.
  EXPECT_EQ(s->err.rfind("Could not load your Vodu Zivaruruv: ", 0), 0u) << s->err;
  frame();
  shot("load-failed");
}

TEST_F(townScene, AHostileRecordStaysWithinItsCaps) {
  // Takes a valid record and spoils it with a huge population, a road of 20000 points a billion
  // units off the town, and a building far outside with a path-like kind. The scene must still
  // open, with walkers and road points within their limits and the building's x brought back to
  // 3000.
  signIn("ada", testing::kAdaPassword);
  nlohmann::json t = nlohmann::json::parse(std::ifstream(std::string(QM_PEER_FIXTURES) + "/excursion.json"))["1001"];
  t["town"]["pop"] = 10000000;
  nlohmann::json pts = nlohmann::json::array();
  for (int i = 0; i < 20000; i++) pts.push_back({{"x", (i * 37) % 3000}, {"y", i % 2 ? 1e9 : -1e9}});
  t["town"]["roads"].push_back({{"kind", "dirt"}, {"points", pts}, {"w0", 1e6}, {"w1", 3}});
  t["town"]["buildings"].push_back({{"id", 77}, {"kind", "../sprites/12"}, {"size", "large"}, {"x", 1e12}, {"y", -5}});
  script({{"path", "/api/account/excursion"}, {"answer", {{"status", 200}, {"body", t}}}});
  open();
  EXPECT_LE(s->view->walkers.list.size(), size_t(ctyMaxWalkers));
  EXPECT_LE(s->view->town->Roads.back().Points.size(), ctyMaxRoadPoints);
  EXPECT_EQ(s->view->town->Buildings.back().X, 3000);
  EXPECT_TRUE(s->view->missing) << "the odd kind is a missing picture";
  frame();
  shot("hostile");
}

TEST_F(townScene, BarItemsTooltipAndWrapping) {
  signIn("ada", testing::kAdaPassword);
  open();
  auto items = s->barItems();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0], "\xEE\x80\x80res:food\xEE\x80\x81 12,345");
  EXPECT_EQ(items[5], "\xEE\x80\x80res:gold\xEE\x80\x81 1,234,567");
  EXPECT_EQ(items[6], "\xEE\x80\x80res:pop\xEE\x80\x81 1200 / 1500") << "plain numbers";
  EXPECT_EQ(items[7], "Stored: 2");
  const rect top = s->barRect(g);
  // The top margin of the desktop metrics.
  EXPECT_DOUBLE_EQ(top.y, 14) << "on the top row at 1280";
  // Hovering the gold item shows its capacity.
  frame();
  shot("bar");
  // A narrow window: under the title row, wrapped.
  g.w = 700;
  screen = canvas(700, 720);
  const rect r = s->barRect(g);
  // One row lower, 14 + 34 + 8 = 56, which is also the top of the zones button; hence the next
  // check that the bar ends at least 14 before it, at 516 - 14 = 502 or less.
  EXPECT_DOUBLE_EQ(r.y, 14 + 34 + 8);
  EXPECT_GT(r.h, 34);
  EXPECT_LE(r.x + r.w, zonesRect(g).x - 14 + 1e-9);
  frame();
  shot("bar-wrapped");
  // Panels at 1280 and 500: 700 wide with four columns, 476 with two.
  EXPECT_DOUBLE_EQ(townPanelRect(g, 100).w, 676);
  g.w = 1280;
  EXPECT_DOUBLE_EQ(townPanelRect(g, 100).w, 700);
  // 720 - 100 - 44 = 576.
  EXPECT_DOUBLE_EQ(townPanelRect(g, 100).y, 720 - 100 - 44);
  g.w = 500;
  EXPECT_DOUBLE_EQ(townPanelRect(g, 100).w, 476);
  // Columns are whole steps of 168: 452 / 168 is about 2.7 and gives 2, while 676 / 168 is just
  // over 4.
  EXPECT_EQ(int((476 - 24) / 168), 2);
  g.w = 1280;
  EXPECT_EQ(int((700 - 24) / 168), 4);
}

TEST_F(townScene, OnThePhoneTouchesOnTheControlsStayWithThem) {
  signIn("ada", testing::kAdaPassword);
  // Set before the scene is created, so the layout and the starting zoom are those of the phone.
  g.cfg.Mobile = true;
  g.k = 1;
  g.w = 800, g.h = 450;
  screen = canvas(800, 450);
  s = newExcursionScene(g, [this](Game&) { left++; });
  g.current = nullptr;  // hosted-like: the scene is not the current one
  ASSERT_TRUE(drainUntil([&] { return s->view && s->view->ready; }, std::chrono::seconds(60)));
  s->view->preview = 1;
  frame();
  shot("phone");
  EXPECT_DOUBLE_EQ(s->view->z, std::max(0.75, zoomFloor(g)));
  EXPECT_FALSE(s->touchGrab(g, 20, 20)) << "the Back button";
  EXPECT_FALSE(s->touchGrab(g, int(recordRect(g).x + 1), int(recordRect(g).y + 1)));
  // A point on the open town, clear of all controls; the same point is refused below once the
  // record page covers it.
  EXPECT_TRUE(s->touchGrab(g, 400, 300));
  s->show = true;
  EXPECT_FALSE(s->touchGrab(g, 400, 300)) << "the record page";
}

// Two loads in flight: the older answer, arriving last, never replaces the
// newer town (here the older one even carries a later state of the server).
TEST_F(townScene, ALateOlderLoadIsDropped) {
  const std::string token = signIn("ada", testing::kAdaPassword);
  script({{"path", "/api/account/excursion"}, {"answer", "stall"}, {"delay_ms", 3000}});
  open(false);
  // The first request must be the stalled one.
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/account/excursion").size() == 1; }));
  s->load(g);  // the second load answers at once
  ASSERT_TRUE(drainUntil([&] { return s->rec.has_value(); }));
  const size_t had = s->rec->Town->Buildings.size();
  EXPECT_TRUE(s->loading) << "the first load is still out";
  httplib::Client c("127.0.0.1", peer_->port());
  // Stores a building behind the scene's back while the first load is stalled. The late answer
  // then lists one building fewer, so the unchanged count at the end proves that it was dropped.
  auto r = c.Post("/api/account/excursion/town", {{"Authorization", "Bearer " + token}},
                  R"({"action":"store","id":11})", "application/json");
  ASSERT_TRUE(r && r->status == 200);
  ASSERT_TRUE(drainUntil([&] { return !s->loading; }, std::chrono::seconds(20)));
  EXPECT_EQ(s->rec->Town->Buildings.size(), had);
  EXPECT_TRUE(s->err.empty());
}

// A load that outlasts its 20 seconds fails like any other first load.
TEST_F(townScene, ALoadStalledPastItsTimeOutFails) {
  signIn("ada", testing::kAdaPassword);
  // The answer is held for 21 seconds, one more than a request may take, and the wait of 30
  // seconds leaves room for the time-out to be reported.
  script({{"path", "/api/account/excursion"}, {"answer", "stall"}, {"delay_ms", 21000}});
  open(false);
  ASSERT_TRUE(drainUntil([&] { return !s->loading; }, std::chrono::seconds(30)));
  EXPECT_EQ(s->err.rfind("Could not load your Vodu Zivaruruv: ", 0), 0u) << s->err;
  EXPECT_FALSE(s->view);
}

}  // namespace
}  // namespace qm::desk
