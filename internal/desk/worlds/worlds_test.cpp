/*
 * Checks the world chooser in two layers. The plain tests call the rule and text functions
 * directly with hand-built worlds and fixed times, so they need neither window nor server. The
 * fixture tests sign in with as(), build the scene with open() or setScene(), click and press
 * keys, and then drain until the peer's answer has been applied, because requests finish some time
 * after the click that starts them. A test scripts the peer's answers before the action that
 * triggers the request, and reads geometry from the scene again after a change of window size. The
 * information sheet's tests extend the same fixture.
 */
#include "internal/desk/worlds/worlds.h"

#include "internal/desk/worlds/about.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/game/request.h"
#include "core/auth/saved.h"
#include "core/auth/statedir.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/worlds/worlds_testing.h"
#include "internal/lang/lang.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// ---- the rules and texts ----

auth::Account staffOf(const std::string& world, int level) {
  // The level holds for the named world alone and SuperAdmin stays unset, so one account can be
  // staff in "w" and an ordinary player in "x".
  auth::Account a;
  a.ID = 7;
  a.Roles.Worlds[world] = level;
  return a;
}

// The table fixes the thresholds: level 2 opens a paused world while level 1 is enough for one
// about to restart. Level 3 in world "x" counts for nothing in "w". A null account is valid input
// and is treated as having no staff rights, and a planned world stays locked even for a super
// administrator.
TEST(worldsRules, WhoMayEnterPausedAndRestartingWorlds) {
  game::World paused{.ID = "w", .Paused = true}, restarting{.ID = "w", .RestartingSoon = true};
  game::World planned{.ID = "w", .Scheduled = true}, open{.ID = "w"};
  auth::Account boss;
  boss.Roles.SuperAdmin = true;
  auto l1 = staffOf("w", 1), l2 = staffOf("w", 2), other = staffOf("x", 3);
  struct Case {
    const auth::Account* who;
    const game::World* w;
    bool locked;
  };
  // On a mismatch the three flags are printed as digits in the order paused, restarting, planned,
  // so 100 names the paused world.
  for (auto c : {Case{&boss, &paused, false}, Case{&l2, &paused, false}, Case{&l1, &paused, true},
                 Case{&other, &paused, true}, Case{&l1, &restarting, false}, Case{&other, &restarting, true},
                 Case{nullptr, &restarting, true}, Case{nullptr, &open, false}, Case{&boss, &planned, true}})
    EXPECT_EQ(lockedAccount(c.who, *c.w), c.locked) << c.w->Paused << c.w->RestartingSoon << c.w->Scheduled;
}

TEST(worldsRules, DimmingSentenceAndOpeningLabel) {
  // A fixed time keeps the countdown exact: an opening 3725 s later is 1 h 2 min 5 s away and
  // reads "1h 02m", with the seconds dropped.
  const int64_t now = 1'800'000'000'000;
  auth::Account player;
  player.ID = 1;
  auth::Account boss;
  boss.Roles.SuperAdmin = true;
  struct Case {
    game::World w;
    const auth::Account* who;
    std::string why, label;
  };
  std::string paused = lang::T("scene_worlds_open.this_world_is_paused_for_now");
  // The sentence depends on the viewer, the label on the world alone. The super administrator gets
  // no sentence for a paused world, yet its label is still "Not open yet", while an unreachable
  // world is explained to that account too. An opening time that has passed switches the countdown
  // to "Opening now...".
  Case cases[] = {
      {{.Offline = true}, &boss, lang::T("scene_worlds_open.not_reachable_right_now_it_may"), ""},
      {{.Paused = true, .PauseReason = "New version"}, &player, "New version", "Updating"},
      {{.Paused = true}, &player, paused, "Not open yet"},
      {{.Paused = true, .OpensAtMS = now + 3725'000}, &player, "This world is not open yet. It opens in 1h 02m.",
       "Opening in 1h 02m"},
      {{.Paused = true, .OpensAtMS = now - 1000}, &player,
       lang::T("scene_worlds_open.this_world_is_opening_now_refresh"), "Opening now..."},
      {{.RestartingSoon = true}, &player, "The world is restarting soon. Please try back later.", "Restarting soon"},
      {{.Paused = true}, &boss, "", "Not open yet"},
      {{}, &player, "", "Not open yet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unavailableWhy(c.who, c.w, now), c.why);
    // An empty label in the table means the label is not checked for that case, not that an empty
    // one is expected.
    if (!c.label.empty()) {
      EXPECT_EQ(openingLabel(c.w, now), c.label) << c.why;
    }
  }
}

// Negative input is clamped to "0s". Below an hour the seconds are shown, from an hour on they are
// dropped, and from a day on the days come first: 90061 s is 1 day, 1 hour, 1 minute and 1 second,
// written "1d 01h 01m". Units after the first are padded to two digits.
TEST(worldsRules, FmtDurWholeUnits) {
  for (auto [s, want] : {std::pair<int64_t, const char*>{-5, "0s"}, {59, "59s"}, {60, "1m 00s"}, {3599, "59m 59s"},
                         {3725, "1h 02m"}, {86399, "23h 59m"}, {90061, "1d 01h 01m"}})
    EXPECT_EQ(fmtDur(s), want) << s;
}

TEST(worldsRules, StageLinesFromTheOpening) {
  // A phase is a Premium level and its length in hours, and each stage starts where the one before
  // ends: 0, then 24, then 24 + 1 = 25. With no start time known, the lines count hours from the
  // opening instead of giving dates.
  game::WorldStages st{.Phases = {{3, 24}, {1, 1}}, .StartMS = 0, .Standing = 0};
  EXPECT_EQ(stageLines(st, 0), (std::vector<std::string>{
                                   "Opens in stages by Premium level, from the moment the world opens:",
                                   "Hour 0: Premium 3+ only, for 24 hours", "Hour 24: Premium 1+ only, for 1 hour",
                                   "Hour 25: open to everyone"}));
  // A standing level outlasts the phases, so the last line names Premium 2+ in place of everyone.
  // The count is still four: the heading, two phases and that closing line. With a start time
  // given, the heading loses its "from the moment the world opens".
  st.Standing = 2;
  auto dated = stageLines(st, 1'800'000'000'000);
  ASSERT_EQ(dated.size(), 4u);
  EXPECT_EQ(dated[0], "Opens in stages by Premium level:");
  EXPECT_NE(dated[3].find(": Premium 2+ only"), std::string::npos);
  EXPECT_TRUE(stageLines(std::nullopt, 5).empty());
  EXPECT_TRUE(stageLines(game::WorldStages{}, 5).empty());
}

TEST(worldsRules, PlannedCardHeightAndRows) {
  game::World five{.OpensAtMS = 1000, .Scheduled = true};
  // Four phases give five rows, since the closing stage gets a row of its own. At 640 wide they
  // fill two columns, three rows high; at 500 they stand in one column of five. The heights fit 93
  // for a single row plus 19 for each further one: 93 + 2 * 19 = 131 and 93 + 4 * 19 = 169.
  five.Stages = game::WorldStages{.Phases = {{5, 1}, {4, 1}, {3, 1}, {2, 1}}, .StartMS = 0, .Standing = 0};
  EXPECT_EQ(plannedStages(five).size(), 5u);
  EXPECT_EQ(plannedCardH(640, five), 131);
  EXPECT_EQ(plannedCardH(500, five), 169);
  EXPECT_EQ(plannedCardH(640, game::World{.Scheduled = true}), 93);
  auto rows = plannedStages(five);
  // StartMS is 0 here, so the stages are counted from OpensAtMS: the second one begins one hour
  // after 1000.
  EXPECT_EQ(rows[1].startMS, 1000 + 3600000);
  EXPECT_EQ(rows[4].who, "Everyone");
  five.Stages->Standing = 1;
  EXPECT_EQ(plannedStages(five).back().who, "Premium 1+");
  // A world without stages still yields one row, its plain opening.
  EXPECT_EQ(plannedStages(game::World{.OpensAtMS = 9}).size(), 1u);
}

TEST(worldsRules, DescribeWordsEachFailure) {
  struct Case {
    game::Failure f;
    std::string want;
  };
  // The cases go from most to least specific. The server's own message wins; without one the code
  // and status are shown, and without a code the status alone. For a network failure the technical
  // detail, here "connection refused", is left out of the player's sentence.
  Case cases[] = {
      {game::Error{403, "forbidden", "You may not enter."}, "You may not enter."},
      {game::Error{409, "full", ""}, "The server refused (full 409)."},
      {game::Error{503, "", ""}, "The server refused (503)."},
      {game::Failure(game::ErrInsecureURL),
       std::string("This world's address is not secure, so the game will not connect to it: ") +
           game::ErrInsecureURL.text + "."},
      {game::Failure(game::ErrNetwork, "game: the world server could not be reached: connection refused"),
       "Could not reach the world: the server is not answering. Check your internet connection and try again."},
      {game::Failure(game::ErrDeadline),
       "Could not reach the world: the server took too long to answer. Check your internet connection and try "
       "again."},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.f), c.want);
}

// ---- the scene against the peer ----

using testing::enteredWorld;
using testing::worldsTest;

// The list as ada sees it; a click on a joined world asks who-am-I and
// enters through the update step; a world not joined opens the (later) sheet.
TEST_F(worldsTest, JoinedWorldEntersAndOthersOpenTheSheet) {
  as("ada", testing::kAdaPassword);
  // The window is made tall so that the cards clicked below lie inside the list's view.
  size(W, 1560);
  g.setScene(newWorldsScene(g));
  shot("worlds-loading");
  EXPECT_TRUE(worlds().loading);
  ASSERT_TRUE(drainUntil([&] { return !worlds().loading; }));
  EXPECT_TRUE(worlds().status.empty()) << worlds().status;
  EXPECT_LT(std::abs(worlds().skewMS), 5000);
  shot("worlds-wide");

  // A dimmed card starts nothing.
  clickIn(cardOf("w6"));
  EXPECT_FALSE(worlds().busy);

  clickIn(cardOf("w2"));
  EXPECT_TRUE(worlds().busy);
  // The card of a world not joined is busy first and opens its sheet when the request is done, so
  // the sheet must not be read before busy falls.
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  ASSERT_TRUE(worlds().about);
  EXPECT_EQ(worlds().about->w.ID, "w2");
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(worlds().about);
  EXPECT_TRUE(g.sceneIs("worldsScene")) << "Esc closed the sheet only";

  size(W, H);
  frame();
  clickIn(cardOf("w1"));
  ASSERT_TRUE(waitFor("enteredWorld"));
  auto& in = dynamic_cast<enteredWorld&>(*g.current);
  EXPECT_EQ(in.w.ID, "w1");
  EXPECT_EQ(in.token, g.sess.Token);
  // One list request for the whole visit: neither the clicks, the sheet nor the resize loads the
  // list again.
  EXPECT_EQ(requestsTo("GET", "/api/worlds").size(), 1u);
}

// Joining a world the account joined already goes on into it.
TEST_F(worldsTest, AlreadyJoinedCountsAsJoined) {
  as("ada", testing::kAdaPassword);
  open();
  game::World w1 = worlds().worlds[indexOf("w1")];
  // join is called directly, because a click on this card would take the path for joined worlds
  // and send no join request at all. The join being the peer's last request shows that its answer
  // alone leads into the world.
  worlds().join(g, w1, 3, 0);
  EXPECT_EQ(worlds().status, "Joining Aldermoor...");
  ASSERT_TRUE(waitFor("enteredWorld"));
  EXPECT_EQ(peer_->world()->requests().back()["path"], "/w1/api/join");
}

// A failed reload keeps the old list under a bad status; a refused who-am-I
// shows the server's sentence.
TEST_F(worldsTest, FailuresKeepTheListAndSpeakInSentences) {
  as("nomad", "no world yet for me");
  open();
  // The count is checked against 5 first, so that the later comparison with it cannot pass on an
  // empty list.
  auto before = worlds().worlds.size();
  ASSERT_GT(before, 5u);
  // The script covers five requests, so an attempt repeated by the client would meet the same
  // refusal rather than the real list.
  script({{"path", "/api/worlds"}, {"answer", "unavailable"}, {"times", 5}});
  pressKey(engine::Key::F5);
  EXPECT_TRUE(worlds().loading);
  ASSERT_TRUE(drainUntil([&] { return !worlds().loading; }));
  EXPECT_TRUE(worlds().statusBad);
  EXPECT_TRUE(worlds().status.starts_with("Could not load the worlds: HTTP 503")) << worlds().status;
  EXPECT_EQ(worlds().worlds.size(), before);
  shot("worlds-failed");

  // This fault is set on the world's peer, because the who-am-I goes to the world being entered.
  // The expected text is describe's form for an error with neither message nor code.
  ASSERT_TRUE(peer_->world()->faultRoute("/api/me", "unavailable"));
  clickIn(cardOf("w2"));
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  EXPECT_EQ(worlds().status, "The server refused (503).");
  EXPECT_TRUE(worlds().statusBad);

  // A world at an address without encryption is never asked.
  game::World far{.ID = "far", .Name = "Far", .URL = "http://far.example/w1"};
  worlds().choose(g, far);
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy; }));
  EXPECT_TRUE(worlds().status.starts_with("This world's address is not secure")) << worlds().status;
}

// A fresh chooser whose first list fails shows only the bad status; an empty
// list says so; a server clock ahead shows in skewMS.
TEST_F(worldsTest, EmptyFailedAndSkewedLists) {
  as("ada", testing::kAdaPassword);
  // The script must be in place before open(), which sends the list request.
  script({{"path", "/api/worlds"},
          {"answer", {{"status", 500}, {"body", {{"error", "worlds_down"}, {"message", "The worlds rest."}}}}}});
  open();
  EXPECT_TRUE(worlds().worlds.empty());
  EXPECT_TRUE(worlds().statusBad);
  // A failed list names the status, the code and the message together, unlike describe, which
  // shows the message alone when there is one.
  EXPECT_EQ(worlds().status, "Could not load the worlds: HTTP 500 worlds_down: The worlds rest.");
  shot("worlds-failed-first");
  // A now_ms of 0 counts as no server time and leaves skewMS at 0. Taken as a real time it would
  // give a skew of minus the whole current time.
  script({{"path", "/api/worlds"},
          {"answer", {{"status", 200}, {"body", {{"worlds", json::array()}, {"now_ms", 0}}}}}});
  open();
  EXPECT_TRUE(worlds().status.empty());
  EXPECT_EQ(worlds().skewMS, 0);
  shot("worlds-empty");
  // The sentence for an empty list is drawn and not kept in status, so the test counts inked
  // pixels in a strip 300 wide, centred 20 below the header.
  rect line{W / 2.0 - 150, worlds().worldsHeader(g).cards + 20, 300, 20};
  EXPECT_GT(inked(line), 100) << "This server has no worlds yet.";
  advanceClock(90'000);
  open();
  // A server ahead gives a positive skew. The 3 s of tolerance cover the time the request takes.
  EXPECT_NEAR(double(worlds().skewMS), 90000.0, 3000.0);
}

// More worlds than the window holds: the list scrolls under the header with
// the wheel (over the list only), the page keys and its bar, within its
// bounds; a card's part scrolled under the header takes no click.
TEST_F(worldsTest, TheListScrollsWithTheWheelThePageKeysAndTheBar) {
  as("ada", testing::kAdaPassword);
  open();
  ASSERT_GE(worlds().worlds.size(), 8u);
  const rect view = worlds().listView(g);
  // The furthest scroll is the list's height less the view's, which puts the end of the list at
  // the view's lower edge. It must be positive, or the scrolling below would have nowhere to go.
  const double total = worlds().listHeight(g), most = total - view.h;
  ASSERT_GT(most, 0) << "the peer's worlds fill more than one window";
  const std::size_t last = worlds().worlds.size() - 1;
  // Negative notches move down the list. The helper returns the scroll after one tick, so each
  // call can be compared directly.
  auto wheel = [&](double notches) {
    engine::simulateWheel(0, notches);
    testing::tick([&] { frame(); });
    testing::tick([] {});  // the wheel is read per tick: leave none for the frames that follow
    return worlds().listScroll;
  };
  // Counts the pixels in the last nine columns that differ from the background, which is where the
  // bar is drawn.
  auto barInk = [&] {
    int n = 0;
    for (int y = int(view.y); y < int(view.y + view.h); ++y)
      for (int x = W - 9; x < W; ++x) n += screen.at(x, y) != colBG;
    return n;
  };

  mouse = {W / 2, int(view.y + 40)};
  frame();
  EXPECT_GT(worlds().cardRect(g, last).y, view.y + view.h) << "the last card is out of view";
  EXPECT_GT(barInk(), 100) << "the bar shows there is more";
  mouse = {W / 2, int(view.y - 30)};
  EXPECT_EQ(wheel(-3), 0) << "the wheel over the header does not scroll";
  mouse = {W / 2, int(view.y + 40)};
  EXPECT_EQ(wheel(-3), 120) << "three notches of 40";

  // The second card now straddles the view's top: nothing of it above the
  // view is drawn, and a click there chooses nothing.
  rect second = worlds().cardRect(g, 1);
  // The two conditions prove that the card really crosses the view's top at this scroll. Without
  // them the pixel and click checks below would pass for a card that lies wholly on one side.
  ASSERT_LT(second.y, view.y);
  ASSERT_GT(second.y + second.h, view.y);
  EXPECT_EQ(screen.at(int(second.x + 4), int(view.y - 3)), colBG);
  EXPECT_NE(screen.at(int(second.x + 4), int(view.y + 3)), colBG);
  // The target lies 7 to 5 pixels above the view, inside the card's full rectangle but outside its
  // visible part, so a hit test that ignored the view would start a request here.
  clickIn({second.x, view.y - 7, 8, 2});
  EXPECT_FALSE(worlds().busy);
  EXPECT_FALSE(worlds().about);
  shot("worlds-scrolled");

  pressKey(engine::Key::PageDown);
  // A page is the view's height less 40, which keeps a strip of the previous page in sight. From
  // 120 the step lands on 120 + view.h - 40, or on the end if that comes first.
  EXPECT_EQ(worlds().listScroll, std::min(most, 120 + view.h - 40));
  for (int i = 0; i < 20; ++i) pressKey(engine::Key::PageDown);
  EXPECT_EQ(worlds().listScroll, most) << "never past the end";
  rect end = worlds().cardRect(g, last);
  EXPECT_LE(end.y + end.h, view.y + view.h) << "the last card is in view";
  EXPECT_NE(screen.at(int(end.x + 4), int(end.y + end.h / 2)), colBG);
  shot("worlds-scrolled-end");
  EXPECT_EQ(wheel(-5), most);
  pressKey(engine::Key::PageUp);
  EXPECT_EQ(worlds().listScroll, most - (view.h - 40));
  // A hundred notches would be 4000 pixels up, far more than is left, so the result shows the
  // clamp at 0. It also sets the starting point for the press on the bar.
  EXPECT_EQ(wheel(100), 0) << "never before the start";

  // A press low on the bar's strip pages the list down.
  clickIn({W - 12.0, view.y + view.h - 20, 4, 4});
  // The list stood at 0 before the press, so a positive value can come only from it.
  EXPECT_GT(worlds().listScroll, 0);
}

// The narrow layout and the test-account header.
TEST_F(worldsTest, NarrowAndTestAccount) {
  as("ada", testing::kAdaPassword);
  size(650, 1700);
  open();
  auto rows = worlds().worldsHeader(g);
  // The card leaves 20 on either side: 650 - 40 = 610. In the same way the window of 540 below
  // gives the card the 500 passed to plannedCardH.
  EXPECT_EQ(worlds().cardRect(g, 0).w, 610);
  EXPECT_GT(rows.cards, rows.choose);
  shot("worlds-narrow");
  // Under 560 wide a planned card lists its stages in one column.
  size(540, 2000);
  frame();
  const int planned = indexOf("spring cup");
  EXPECT_EQ(worlds().cardRect(g, planned).h, plannedCardH(500, worlds().worlds[planned]));
  shot("worlds-planned");
  // The test-account state is set by hand, without a sign-in as that account, because just the
  // header and its way out matter here.
  g.testPlay = "tester1";
  g.testFromMenu = true;
  size(W, H);
  frame();
  shot("worlds-test-account");
  // The header's extra row pushes the card below it down to 156. The click falls in that row,
  // between 118 and 148, and leaving clears testPlay and returns to the home scene because
  // testFromMenu is set.
  EXPECT_EQ(worlds().worldsHeader(g).void_, 156);
  clickIn({40, 118, 200, 30});
  EXPECT_TRUE(g.testPlay.empty());
  EXPECT_TRUE(g.sceneIs("homeScene")) << g.current->typeName();
}

// The badges' tooltips: the stairs lists the stages.
TEST_F(worldsTest, StairsTipListsTheStages) {
  as("ada", testing::kAdaPassword);
  size(W, 1560);
  open();
  rect r = worlds().cardRect(g, indexOf("w8"));
  std::string name = worlds().worlds[indexOf("w8")].Name;
  // Repeats the card's own layout: 20 of padding, the name at size 22, a gap of 14, then 30 on to
  // the stairs. If the badges move or the name's size changes, this sum must follow or the mouse
  // misses the badge.
  double x = r.x + 20 + textWidth(name, 22) + 14 + 30;
  mouse = {int(x + 8), int(r.y + 24)};
  shot("worlds-stairs-tip");
  EXPECT_GT(pixels({x - 200, r.y + 38, 400, 80}, colGold), 200) << "the tip's gold outline";
}

// mira, a super administrator with a persona: two columns from 1000 wide,
// entry buttons side by side below that, stacked under 700; entering as the
// persona plays with the persona's token.
TEST_F(worldsTest, StaffSeesTheListTwiceAndEntersAsThePersona) {
  as("mira", testing::kMiraPassword);
  std::string own = g.sess.Token;
  size(W, 1800);
  open(true);
  ASSERT_TRUE(worlds().persona);
  EXPECT_EQ(worlds().persona->Username, "wanderer");
  EXPECT_TRUE(worlds().twoPane(g));
  // The card spans both panes and the gap of 20 between them, and its buttons line up with the
  // panes, 16 in from either side.
  EXPECT_EQ(worlds().voidRect(g).w, 2 * worlds().paneW(g) + 20);
  EXPECT_EQ(worlds().voidButtons(g)[1].w, worlds().paneW(g) - 32);
  EXPECT_EQ(worlds().personaWorld("w12"), nullptr) << "a player is not shown the staff trial";
  EXPECT_TRUE(worlds().pJoined["w1"]);
  shot("worlds-staff-1280");
  // At 720 high most cards lie outside the list's view and are not drawn:
  // the frame is byte for byte the one drawing every card gives.
  size(W, 720);
  frame();
  // A fractional offset puts card edges between pixels, where a wrong cut at the view's border
  // would most easily show.
  worlds().listScroll = 300.5;
  auto drawn = [&](bool all) {
    // paneShowAll outlives the frame, so it is put back at once and later frames are drawn in the
    // normal way.
    paneShowAll = all;
    frame();
    paneShowAll = false;
    return screen.readPixels();
  };
  const std::vector<uint8_t> culled = drawn(false);
  EXPECT_EQ(culled, drawn(true));
  // The untouched value shows that 300.5 was within bounds and was not clamped, so both frames
  // were drawn at the same offset.
  EXPECT_EQ(worlds().listScroll, 300.5);
  shot("worlds-staff-720-scrolled");

  size(999, 1900);
  frame();
  EXPECT_FALSE(worlds().twoPane(g));
  EXPECT_EQ(worlds().cardRect(g, indexOf("w1")).h, 98);
  shot("worlds-staff-999");
  size(650, 2400);
  frame();
  // Stacking makes the card taller: the second entry starts at 78 + 52 = 130, ends 44 lower at
  // 174, and 12 of padding bring it to 186.
  EXPECT_EQ(worlds().cardRect(g, indexOf("w1")).h, 186);
  EXPECT_EQ(worlds().voidButtons(g).size(), 2u);
  shot("worlds-staff-650");

  size(W, 1560);
  frame();
  // Pane 1 is the persona's column; a click there enters with the persona's session instead of the
  // staff one.
  rect pr = worlds().paneRect(g, 1, indexOf("w1"));
  clickIn(pr);
  ASSERT_TRUE(waitFor("enteredWorld"));
  auto& in = dynamic_cast<enteredWorld&>(*g.current);
  EXPECT_EQ(in.w.ID, "w1");
  EXPECT_NE(in.token, own);
  EXPECT_EQ(g.sess.Username, "wanderer");
  EXPECT_EQ(g.me.Username, "wanderer");
  // Back in the chooser the staff session is restored.
  g.setScene(newWorldsScene(g));
  // Building the chooser is enough to bring the staff session back; no request has to finish
  // first.
  EXPECT_EQ(g.sess.Token, own);
  EXPECT_EQ(g.me.Username, "mira");
  EXPECT_FALSE(g.superKept);
}

// The persona's account check refused: the server's words, not a network problem.
TEST_F(worldsTest, ARefusedPersonaCheckShowsTheServersWords) {
  as("mira", testing::kMiraPassword);
  const std::string own = g.sess.Token;
  size(W, 1560);
  open(true);
  frame();
  // Scripted after open(), so that the single refusal is kept for the check made on entering and
  // is not used up by a request of the load.
  script({{"path", "/api/me"},
          {"method", "GET"},
          {"times", 1},
          {"answer", {{"status", 403}, {"body", {{"error", "persona_off"}, {"message", "The persona is switched off."}}}}}});
  clickIn(worlds().paneRect(g, 1, indexOf("w1")));
  // The wait ends on either outcome. The scene is tested first, since worlds() may be used only
  // while the chooser is the current scene; the assertion after it guards the checks below in the
  // same way.
  ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("worldsScene") || !worlds().busy; }));
  ASSERT_TRUE(g.sceneIs("worldsScene")) << "the persona did not enter";
  EXPECT_EQ(worlds().status, "The persona is switched off.");
  EXPECT_TRUE(worlds().statusBad);
  EXPECT_EQ(g.sess.Token, own) << "the staff session stays";
  EXPECT_EQ(g.me.Username, "mira");
}

// The persona's two entries on a narrow list: side by side from 700, stacked
// at 699; a paused world's persona entry inert while the admin entry enters;
// entering as the persona and coming back each reload the time display
// choice, the saved sign-in stays the staff member's, and a sign-out while
// the persona plays restores the staff session first.
TEST_F(worldsTest, PersonaEntriesTimeChoiceAndTheSavedSignIn) {
  as("mira", testing::kMiraPassword);
  const std::string own = g.sess.Token;
  // The saved sign-in is written by the test itself, and its raw bytes are compared later, so a
  // rewrite with different content at any step would show.
  ASSERT_TRUE((auth::Saved{url(), own, "mira", 0}.Save(g.cfg.StateDir)));
  const std::filesystem::path saved = std::filesystem::path(auth::StateDir(g.cfg.StateDir)) / auth::savedFileName;
  auto bytes = [&] {
    std::ifstream in(saved, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  // A missing file would read as an empty string and make the later comparisons pass without
  // proving anything.
  ASSERT_FALSE(before.empty());

  size(700, 2400);
  open(true);
  rect c = cardOf("w1");
  frame();
  // Measured from the card's right edge: 400 is two entries of 184, the 12 between them and 20 of
  // padding. The second entry therefore starts 184 + 12 = 196 after the first.
  const rect a{c.x + c.w - 400, c.y + 8, 184, 44}, b{a.x + 196, c.y + 8, 184, 44};
  for (const rect& e : {a, b}) EXPECT_EQ(screen.at(int(e.x + 2), int(e.y + 2)), colPanel2);
  shot("worlds/persona-columns");
  size(699, 2400);
  frame();
  // The card is read again, as its rectangle depends on the window's width. Its stacked entries
  // are 52 apart, 44 of height and 8 of gap.
  c = cardOf("w1");
  frame();
  for (double y : {c.y + 78, c.y + 78 + 52}) EXPECT_EQ(screen.at(int(c.x + 22), int(y + 2)), colPanel2);
  shot("worlds/persona-stacked");

  // w3 is paused: the persona lacks the staff level, the admin does not.
  size(700, 2400);
  frame();
  c = cardOf("w3");
  const rect pa{c.x + c.w - 400, c.y + 8, 184, 44}, pb{pa.x + 196, c.y + 8, 184, 44};
  frame();
  shot("worlds/persona-closed");
  // Passing a point to frame presses there; 20 in from the corner is well inside the entry.
  frame(int(pb.x + 20), int(pb.y + 20));
  EXPECT_TRUE(g.sceneIs("worldsScene"));
  EXPECT_FALSE(worlds().busy);
  // Gold ink in an entry's label line.
  auto goldLabel = [&](const rect& e) {
    int n = 0;
    for (int y = int(e.y + 21); y < int(e.y + 39); ++y)
      for (int x = int(e.x + 6); x < int(e.x + e.w - 6); ++x) n += testing::near(screen.at(x, y), colGold, 24);
    return n;
  };
  EXPECT_GT(goldLabel(pa), 0);
  EXPECT_EQ(goldLabel(pb), 0) << "a closed persona entry's label is dim";
  frame(int(pa.x + 20), int(pa.y + 20));
  EXPECT_TRUE(worlds().busy);  // contacting the world as the staff account
  frame();
  // The answer may already have arrived during the frame, so the colour is checked only while the
  // request is still open.
  if (worlds().busy) { EXPECT_GT(goldLabel(pa), 0) << "only a closed persona entry is dimmed, not one waiting on a request"; }
  EXPECT_EQ(g.sess.Token, own);
  ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("worldsScene") || !worlds().busy; }));

  // As the persona into w1, and back.
  const size_t prefsAsked = requestsTo("GET", "/api/account/prefs").size();
  open(true);
  c = cardOf("w1");
  frame();
  // The persona's entry is the right one: 196 past the first entry's left edge, then 20 inside it.
  // 28 down is the entry's top at 8 plus 20.
  frame(int(c.x + c.w - 400 + 196 + 20), int(c.y + 28));
  ASSERT_TRUE(waitFor("enteredWorld"));
  const std::string personaToken = g.sess.Token;
  EXPECT_NE(personaToken, own);
  EXPECT_EQ(g.sess.Username, "wanderer");
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/account/prefs").size() == prefsAsked + 1; }));
  g.setScene(newWorldsScene(g));
  EXPECT_EQ(g.sess.Token, own);
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", "/api/account/prefs").size() >= prefsAsked + 2; }));
  EXPECT_EQ(bytes(), before);

  // Sign-out while the persona plays ends the staff session, not the persona's.
  open(true);
  c = cardOf("w1");
  frame();
  frame(int(c.x + c.w - 400 + 196 + 20), int(c.y + 28));
  ASSERT_TRUE(waitFor("enteredWorld"));
  EXPECT_EQ(bytes(), before);
  const std::string again = g.sess.Token;
  g.signOut();
  EXPECT_FALSE(g.superKept);
  // The request is sent in the background, so its arrival is awaited before the tokens are tried.
  // The staff token must then be refused while the persona's is still accepted, which shows whose
  // session was ended.
  ASSERT_TRUE(drainUntil([&] { return requestsTo("POST", "/api/logout").size() == 1; }));
  EXPECT_FALSE(client_.Me(ctx(), own));
  EXPECT_TRUE(client_.Me(ctx(), again));
  // Clears what the test leaves behind in the time display and the account sync. The sync is left
  // to finish its work before acctPush is dropped.
  shownTime = {};
  if (auto s = currentAcctSync()) s->waitIdle();
  acctPush = nullptr;
}

// The Vodu Zivaruruv card: one button, two over the columns, stacked when
// narrow; hidden while the legal terms wait; "Loading..." until the token.
TEST_F(worldsTest, VoidCardShapes) {
  as("ada", testing::kAdaPassword);
  open();
  ASSERT_EQ(worlds().voidButtons(g).size(), 1u);
  EXPECT_EQ(worlds().voidButtons(g)[0].w, 200);
  auto rows = worlds().worldsHeader(g);
  EXPECT_EQ(rows.choose, 122 + worlds().voidH(g) + 16);
  shot("worlds-void-one");
  g.me.LegalNeeded = true;
  // With the card hidden its height is 0 and its margins go as well: the list's heading moves up
  // to 108, not to 122 + 16 = 138.
  EXPECT_EQ(worlds().voidH(g), 0);
  EXPECT_EQ(worlds().worldsHeader(g).choose, 108);
  g.me.LegalNeeded = false;

  as("mira", testing::kMiraPassword);
  size(800, H);
  open(true);
  auto b = worlds().voidButtons(g);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(worlds().voidRect(g).w, 640);
  // Two buttons of 300, 16 at either side and 8 between them make the 640 of the card.
  EXPECT_EQ(b[0].w, 300);
  shot("worlds-void-two");
  size(600, H);
  double h800 = 0;
  {
    // A second Game gives the height at 800 wide without resizing the real window. It needs the
    // account too, since voidH depends on it.
    Game probe;
    probe.w = 800;
    probe.me = g.me;
    h800 = worlds().voidH(probe);
  }
  EXPECT_EQ(worlds().voidRect(g).w, 560);
  EXPECT_EQ(worlds().voidButtons(g)[0].w, 528);
  // Stacking adds at least one more button row, 44 high with a gap of 8.
  EXPECT_GE(worlds().voidH(g), h800 + 52);
  shot("worlds-void-stacked");
  // Without its token the persona's button has nothing to enter with, and the click must not leave
  // a message either.
  worlds().pToken.clear();
  b = worlds().voidButtons(g);
  clickIn(b[1]);
  EXPECT_TRUE(worlds().status.empty()) << "a button reading Loading... does nothing";
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

using nlohmann::json;

// ---- the information sheet's texts ----

TEST(aboutTexts, AgeAndDayLength) {
  // A start of 0 means unknown and gives no sentence. Less than a day is "today", days are counted
  // up to 59, and from 60 on the age is given in months of 30 days, so 60 / 30 = 2.
  const int64_t day = 86400000, now = 1'800'000'000'000;
  EXPECT_EQ(worldAge(0, now), "");
  EXPECT_EQ(worldAge(now - 10 * 3600000, now), "This world started today.");
  EXPECT_EQ(worldAge(now - day, now), "This world is 1 day old.");
  EXPECT_EQ(worldAge(now - 59 * day, now), "This world is 59 days old.");
  EXPECT_EQ(worldAge(now - 60 * day, now), "This world is about 2 months old.");
  // The length is 24 divided by the speed, to one decimal and without a trailing ".0": 24 / 7 =
  // 3.43 gives "3.4", and 24 / 1000 = 0.024 gives "0". A speed of 0 is treated as 1, which avoids
  // the division by zero.
  for (auto [speed, want] : {std::pair<int, const char*>{0, "24"}, {1, "24"}, {2, "12"}, {3, "8"}, {5, "4.8"},
                             {7, "3.4"}, {10, "2.4"}, {1000, "0"}})
    EXPECT_EQ(dayHours(speed), want) << speed;
}

TEST(aboutTexts, ValuesAndRuleNames) {
  EXPECT_EQ(plainValue(json::parse("[1, 2.5, true]")), "1, 2.5, on");
  // The keys come out in sorted order, so "h" stands before "w" whatever order the server sent.
  EXPECT_EQ(plainValue(json::parse(R"({"w":512,"h":512})")), R"({"h":512,"w":512})");
  EXPECT_EQ(plainValue(json()), "none");
  EXPECT_EQ(plainValue(json(0.25)), "0.25");
  EXPECT_EQ(plainValue(json(12)), "12");
  EXPECT_EQ(plainValue(json(false)), "off");
  // Whole numbers are written out in full, with no exponent, however large.
  EXPECT_EQ(plainValue(json(1e21)), "1000000000000000000000");
  std::string ascii(45, 'a');
  // The limit is 40 characters, the dots included: 45 become 37 plus three dots, while exactly 40
  // stay whole.
  EXPECT_EQ(ruleValue(json(ascii)), std::string(37, 'a') + "...");
  EXPECT_EQ(ruleValue(json(std::string(40, 'b'))), std::string(40, 'b'));
  // 45 characters of two bytes each: cut after 37 characters, never inside one.
  std::string wide;
  for (int i = 0; i < 45; ++i) wide += "\xc3\xa6";  // æ
  std::string cut = ruleValue(json(wide));
  // 37 characters of two bytes and three dots make 77 bytes. A cut counted in bytes would come out
  // shorter and could split a character.
  EXPECT_EQ(cut.size(), 37u * 2 + 3);
  EXPECT_EQ(cut.substr(0, 2), "\xc3\xa6");
  // A name from the server is used as it is. Otherwise the words come from the key: dots and
  // underscores become spaces, an index in brackets becomes "no. 2", and the first letter is
  // capitalised. A key with nothing but separators gives an empty text.
  EXPECT_EQ(ruleWords("", "combat.siege_cut[2]"), "Combat siege cut no. 2");
  EXPECT_EQ(ruleWords("Gold income", "economy.gold_rate"), "Gold income");
  EXPECT_EQ(ruleWords("", "  ._ "), "");
  EXPECT_EQ(ruleWords("", "\xc3\xa6lfheim.gate"), "\xc3\x86lfheim gate");  // æ upper-cased as one character
}

TEST(aboutTexts, TooltipLines) {
  // The first value is the standard one and the second the world's, as the line "2 (standard 1)"
  // shows. Of the twenty changes 14 are listed, so the last line speaks of 20 - 14 = 6 more.
  std::vector<ruleChange> twenty(20, ruleChange{"economy.yield", json(1), json(2), ""});
  auto lines = ruleLines(10, twenty);
  ASSERT_EQ(lines.size(), 2u + 14 + 1);
  EXPECT_EQ(lines[0], "Timers run 10x faster.");
  EXPECT_EQ(lines[1], "Also differs from the standard rules:");
  EXPECT_EQ(lines[2], "Economy yield: 2 (standard 1)");
  EXPECT_EQ(lines.back(), "... and 6 more");
  EXPECT_EQ(ruleLines(1, {}), (std::vector<std::string>{
                                  "This world plays by rules of its own, but none of its numbers differ from the "
                                  "standard right now."}));
  // "Also" appears only after a line about faster timers; without that line the heading stands
  // alone.
  EXPECT_EQ(ruleLines(0, {twenty[0]})[0], "Differs from the standard rules:");
  EXPECT_EQ(ruleLines(3, {}), (std::vector<std::string>{"Timers run 3x faster."}));
}

TEST(aboutTexts, SheetBlocks) {
  worldAbout a;
  // The tier is rounded to one decimal, 2.44 to 2.4. TiersOff accounts for the third line of the
  // block.
  a.w = game::World{.Players = 1, .AvgTier = 2.44, .TiersOff = true};
  a.speed = 1;
  auto b = a.lines(0);
  EXPECT_EQ(b.world[0], "1 player.");
  EXPECT_EQ(b.world[1], "Average tier of the players active in the last 30 days: 2.4.");
  EXPECT_EQ(b.world.size(), 3u);
  EXPECT_EQ(b.speed, std::vector<std::string>{"Standard speed. An in-game day is 24 hours."});
  // Until loaded or failed is set, the block says that the rules are being read; an empty list of
  // changes is not yet taken as an answer.
  EXPECT_EQ(b.rules, std::vector<std::string>{"Reading the rules of this world..."});
  a.speed = 2;
  a.loaded = true;
  a.changes = {{"a.b", json(1), json(2), ""}, {"c", json(true), json(false), "Walls"}};
  b = a.lines(0);
  EXPECT_EQ(b.speed, std::vector<std::string>{"2x speed. An in-game day is 12 hours."});
  EXPECT_EQ(b.rules, (std::vector<std::string>{"This world's rules differ from the standard rules:",
                                                "A b: 2 (standard 1)", "Walls: off (standard on)"}));
  a.speed = 3;
  // Two changes are still listed in full, but from three on the sheet gives just their number. A
  // repeated change counts again, as entries are counted and not keys.
  a.changes.push_back(a.changes[0]);
  b = a.lines(0);
  EXPECT_EQ(b.speed.size(), 2u) << "the extremely-fast warning from speed 3";
  EXPECT_EQ(b.rules, std::vector<std::string>{"3 rules differ from the standard rules."});
  // loaded and the changes are still set here, so this shows that failed takes precedence over
  // them.
  a.failed = true;
  EXPECT_EQ(a.lines(0).rules, std::vector<std::string>{"The rules of this world could not be read right now."});
}

// ---- the sheet against the peer ----

class aboutTest : public worldsTest {
 protected:
  // Chooses a world that ada has not joined and waits for the sheet's rules.
  worldAbout& sheetOf(const std::string& id, bool settle = true) {
    // The returned reference points into the sheet the scene holds and must not be used once that
    // sheet is closed. With settle false the helper returns while the rules are still on their
    // way, which a test needs when it holds the answer back.
    clickIn(cardOf(id));
    EXPECT_TRUE(drainUntil([&] { return !worlds().busy && worlds().about; }));
    if (settle) {
      EXPECT_TRUE(drainUntil([&] { return worlds().about->loaded || worlds().about->failed; }));
    }
    return *worlds().about;
  }
};

TEST_F(aboutTest, SheetReadsTheRulesAndContinues) {
  as("ada", testing::kAdaPassword);
  size(W, 1560);
  open();
  // The rules' answer waits at the peer until the sheet has been seen reading.
  script({{"path", "/api/worlds/w2/rule-changes"}, {"answer", "hold"}});
  worldAbout& two = sheetOf("w2", false);
  // The speed comes with the list of worlds, so the sheet can show it before the rules arrive.
  EXPECT_EQ(two.speed, 2);
  EXPECT_FALSE(two.loaded);
  shot("about-reading");
  {
    auto r = ctl_->Post("/__peer/release", "{}", "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  ASSERT_TRUE(drainUntil([&] { return two.loaded; }));
  EXPECT_EQ(two.changes.size(), 2u);
  // The rules are public: they are asked for without the account's token.
  EXPECT_EQ(requestsTo("GET", "/api/worlds/w2/rule-changes")[0]["headers"].contains("Authorization"), false);
  size(W, H);
  shot("about-two");
  // Continue moves the world on to the race picker's place.
  worlds().continueAbout(g);
  EXPECT_FALSE(worlds().about);
  ASSERT_TRUE(worlds().pick);
  EXPECT_EQ(worlds().pick->ID, "w2");
  EXPECT_TRUE(worlds().pickIso);
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(worlds().pick);
}

TEST_F(aboutTest, ThreeChangesOpenThePopUpAndEscClosesInOrder) {
  as("ada", testing::kAdaPassword);
  size(W, 1560);
  open();
  worldAbout& three = sheetOf("w8");
  // Three is the smallest number of changes that the sheet does not list itself, which is why this
  // world has a pop-up to open.
  ASSERT_EQ(three.changes.size(), 3u);
  size(W, H);
  shot("about-three");
  three.popup = true;
  shot("about-popup");
  // The innermost layer closes first: one press for the pop-up with the sheet left standing, a
  // second for the sheet with the chooser left standing.
  pressKey(engine::Key::Escape);
  ASSERT_TRUE(worlds().about);
  EXPECT_FALSE(worlds().about->popup);
  pressKey(engine::Key::Escape);
  EXPECT_FALSE(worlds().about);
  EXPECT_TRUE(g.sceneIs("worldsScene"));

  worldAbout& fast = sheetOf("w7");
  EXPECT_EQ(fast.speed, 10);
  EXPECT_EQ(fast.lines(0).speed[0], "10x speed. An in-game day is 2.4 hours.");
  shot("about-fast");
}

TEST_F(aboutTest, FailedRulesStillLetThePlayerGoOn) {
  as("ada", testing::kAdaPassword);
  open();
  script({{"path", "/api/worlds/w2/rule-changes"}, {"answer", "unavailable"}, {"times", 5}});
  worldAbout& a = sheetOf("w2");
  EXPECT_TRUE(a.failed);
  shot("about-failed");
  // Going on does not depend on the rules having been read, so a failure must not hold the player
  // at the sheet.
  worlds().continueAbout(g);
  EXPECT_TRUE(worlds().pick);

  // An answer for a sheet that was closed is dropped.
  worlds().pick.reset();
  worlds().startAbout(g, worlds().worlds[indexOf("w8")]);
  // The weak pointer watches the sheet without keeping it alive. After the drain it must have
  // expired, which shows that the finished request holds no reference to the sheet, and the late
  // answer must not bring a new one up.
  std::weak_ptr<worldAbout> gone = worlds().about;
  worlds().about.reset();
  drainFor(300ms);
  EXPECT_TRUE(gone.expired());
  EXPECT_FALSE(worlds().about);
}

// The planned world's link opens the standalone pop-up; a live card's link
// shows the tooltip, read once and retried 15 s after a failure.
TEST_F(aboutTest, PlannedPopUpAndCardTooltips) {
  as("ada", testing::kAdaPassword);
  size(W, 1560);
  open();
  rect cup = worlds().cardRect(g, indexOf("spring cup"));
  double lw = textWidth("Custom rules", 13);
  // The link is right-aligned, 20 in from the card's edge, so its left end follows from the width
  // of its text at size 13.
  rect link{cup.x + cup.w - 20 - lw, cup.y + 40, lw, 16};
  mouse = {int(link.x + 4), int(link.y + 8)};
  clickIn(link);
  // The mouse is moved off the window so that no hover effect shows in the picture.
  mouse = {-1000, -1000};
  ASSERT_TRUE(worlds().rulesPop);
  ASSERT_TRUE(drainUntil([&] { return worlds().rulesPop->loaded; }));
  size(W, H);
  shot("about-planned");
  pressKey(engine::Key::Escape);
  EXPECT_TRUE(g.sceneIs("homeScene")) << "Esc leaves the chooser over a standalone pop-up";

  open();
  size(W, 1560);
  auto now = std::chrono::steady_clock::now();
  // The scene reads its tooltip clock from here, so the 15 s can pass by adding to now instead of
  // waiting.
  worlds().tipNow = [&] { return now; };
  // Without "times" the script answers a single request, so the retry reaches the peer's real
  // rules.
  script({{"path", "/api/worlds/w2/rule-changes"}, {"answer", {{"status", 404}, {"body", json::object()}}}});
  rect w2 = worlds().cardRect(g, indexOf("w2"));
  mouse = {int(w2.x + w2.w - 30), int(w2.y + 64)};
  frame();
  // Drawing a frame with the mouse over the link is what starts the read, so each step below needs
  // its own frame().
  ASSERT_TRUE(worlds().ruleTips["w2"].busy);
  ASSERT_TRUE(drainUntil([&] { return !worlds().ruleTips["w2"].busy; }));
  frame();
  EXPECT_FALSE(worlds().ruleTips["w2"].busy) << "no retry within 15 s";
  now += 16s;
  frame();
  EXPECT_TRUE(worlds().ruleTips["w2"].busy);
  ASSERT_TRUE(drainUntil([&] { return worlds().ruleTips["w2"].lines.has_value(); }));
  EXPECT_EQ(worlds().ruleTips["w2"].lines->at(0), "Timers run 2x faster.");
  shot("worlds-rules-tip");
  // Two requests in all, the refused one and the retry. The frames drawn after the lines arrived
  // ask for nothing more.
  EXPECT_EQ(requestsTo("GET", "/api/worlds/w2/rule-changes").size(), 2u);
}

}  // namespace
}  // namespace qm::desk
