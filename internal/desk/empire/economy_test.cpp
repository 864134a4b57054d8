// The Events page, the final-event and end-of-world boxes, the area
// economy, the donors, the pool and the worker donations without a server:
// orders recorded and answered by hand, the scene's clock moved by hand,
// and the pictures of each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/empire_testing.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/social/social.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Tests the empire's pages with time and answers under the test's control. The server's clock
// stands still at this value, while the steady clock that paces the polling moves when a test adds
// to now. Orders are recorded by sendFn and answered or refused under their own id; HTTP requests
// go to a fake and are read back from its record. The checks either compare the rows and sentences
// built from a JSON reply, or draw a frame and look at which buttons it noted, pressing them where
// an action is tested.
constexpr int64_t econT0 = 1765900000000;  // the server's clock in these tests

// Holds the recorded orders and the movable clock, and offers helpers that play the server's part.
// A test usually draws, looks at the orders sent, answers one of them and draws again.
class econTest : public testing::empireSceneTest {
 protected:
  // One order as the scene sent it. The id is what ties a later result to its waiting callback.
  struct ordered {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<ordered> orders;
  // Members are initialised in the order they are declared, so t0 must come before now, which
  // starts from it.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now(), now = t0;

  // The base set-up comes first because it provides the scene that the lines below equip.
  void SetUp() override {
    empireSceneTest::SetUp();
    // A map whose server clock does not move, so countdown texts come out the same in each run.
    s->m = std::make_shared<game::Map>([] { return econT0; });
    // Takes the place of the connection: an order ends up in the list, and no result comes until
    // the test gives one.
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    // Reads the member at the time of the call, so a test moves the panel's clock simply by adding
    // to now.
    panelOf(*s).now = [this] { return now; };
    fakeRest();
  }
  int count(std::string_view op) const {
    return static_cast<int>(std::count_if(orders.begin(), orders.end(), [&](const ordered& o) { return o.op == op; }));
  }
  // Searches from the back for the newest order of this kind. The pointer goes into the vector and
  // may dangle once another order is recorded.
  const ordered* last(std::string_view op) const {
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  // Answers the newest order of the kind with success, then runs the queued events so that what
  // the callback started is visible to the next check. The text is built before onResult runs, so
  // orders sent by the callback can't disturb the pointer.
  void answer(std::string_view op, const json& data) {
    const ordered* o = last(op);
    ASSERT_NE(o, nullptr) << op;
    s->onResult(json{{"type", "result"}, {"id", o->id}, {"ok", true}, {"data", data}}.dump());
    pump();
  }
  // The same path with ok false; the message is what the callback receives as the reason.
  void refuse(std::string_view op, const std::string& message) {
    const ordered* o = last(op);
    ASSERT_NE(o, nullptr) << op;
    s->onResult(json{{"type", "result"}, {"id", o->id}, {"ok", false}, {"error", "no"}, {"message", message}}.dump());
    pump();
  }
  // The inner loop runs until the queue is empty, which includes functions queued by the ones just
  // run.
  void pump() {
    for (int i = 0; i < 5; ++i)
      while (auto f = g.events->take()) f();
  }
  // The rows' texts of one kind ("k": "key: value").
  static std::vector<std::string> texts(const std::vector<empRow>& rows, char kind) {
    std::vector<std::string> out;
    for (const empRow& r : rows)
      if (r.kind == kind) out.push_back(r.kind == 'k' ? r.a + ": " + r.b : r.a);
    return out;
  }
  // A part of a row is enough to match, in the key or in the value. As a check for hidden text
  // this is strict: "Score" must not occur in any row.
  static bool has(const std::vector<empRow>& rows, const std::string& text) {
    return std::any_of(rows.begin(), rows.end(), [&](const empRow& r) {
      return (r.a + ": " + r.b).find(text) != std::string::npos || r.a.find(text) != std::string::npos;
    });
  }
  // Puts the two states straight into their caches and stamps them with the present time, so that
  // drawing sends no order for them. The stamps come after reply, which sets up the membership.
  void events(const json& evt, const json& hill) {
    reply(testing::ironPact());
    panelOf(*s).soc.emp.page = "events";
    empireOf(*s).evt.data = evt;
    empireOf(*s).hill.data = hill;
    empireOf(*s).evt.at = empireOf(*s).hill.at = now;  // fresh: no order this frame
  }
};

// The phase ends 1,500,000 ms after the fixed clock, which reads as 25m 00s. Tests patch single
// keys of this reply instead of writing new ones.
json invasion() {
  return json::parse(R"({"active": true, "name": "The Long Night", "phase": "Wave 3 of 8",
    "phase_ends_ms": 1765901500000, "next": "Wave 4", "participating": true, "can_build_relic": false,
    "score": 1250.5, "rank": 2, "relic_hp": 3200, "relic_max": 5000, "relic_x": 141, "relic_y": 92, "out": false,
    "wave_units": 40, "units_left": 12, "bunkers": 1, "bunkers_max": 3,
    "standings": [{"rank": 1, "tag": "SALT", "name": "Salt Road", "score": 1400},
                  {"rank": 2, "tag": "IRON", "name": "Iron Pact", "score": 1250.5}]})");
}

// The three castles cover a single holder, a tie between two empires and no holder. The end bonus
// has a fraction to test that it is not cut off.
json hill() {
  return json::parse(R"({"active": true, "name": "Crown of Ash", "phase": "Day 2 of 5",
    "phase_ends_ms": 1765907200000, "next_count_ms": 1765901800000, "hour_points": 10, "end_bonus": 250.5,
    "score": 640, "rank": 1,
    "castles": [{"zone": 6, "x": 120, "y": 88, "holders": ["IRON"], "mine": 42, "top": 42},
                {"zone": 2, "x": 60, "y": 30, "holders": ["SALT", "OAK"], "mine": 3, "top": 17},
                {"zone": 9, "x": 70, "y": 180, "holders": [], "mine": 0, "top": 0}],
    "table": [{"rank": 1, "tag": "IRON", "name": "Iron Pact", "score": 640}]})");
}

// Follows one cache through its life: asked once, answered, asked again when it is old enough,
// forced by a placement and emptied by a refusal.
TEST_F(econTest, EventStatesLoadOnTheirClockAndAfterAPlacement) {
  reply(testing::ironPact());
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "asked by the page frame, whichever page";
  EXPECT_EQ(count("hill_state"), 1);
  // The first orders are still unanswered here, so another frame must not repeat them.
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "one in flight";
  answer("invasion_state", invasion());
  answer("hill_state", {{"active", false}});
  ASSERT_TRUE(empireOf(*s).evt.data.is_object());
  // The page list depends on the cached data: one active event is enough for the page to exist.
  const auto pages = empirePages(*s);
  EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const auto& p) { return p.first == "events"; }));

  // The clock stops one second short of the 15 and then reaches them exactly, which tests both
  // sides of the limit.
  now += std::chrono::seconds(14);
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "15 s after the answer, not before";
  now += std::chrono::seconds(1);
  draw();
  EXPECT_EQ(count("invasion_state"), 2);
  // The result is a success, but its data is a list. The earlier state must survive it.
  answer("invasion_state", json::array({1, 2}));
  EXPECT_EQ(empireOf(*s).evt.data.value("name", ""), "The Long Night") << "data that is no object changes nothing";

  // A placement on the selected cell forces the state at once.
  s->selCell.ok = true;
  s->selCell.x = 135;
  s->selCell.y = 88;
  invasionPlace(*s, "invasion_bunker", "The Event Bunker", 135, 88);
  ASSERT_NE(last("invasion_bunker"), nullptr);
  EXPECT_EQ(last("invasion_bunker")->fields, json({{"x", 135}, {"y", 88}}));
  // Counted after the placement was sent but before its answer, which shows that the answer is
  // what forces the new state.
  const int before = count("invasion_state");
  answer("invasion_bunker", {{"ok", true}});
  EXPECT_EQ(s->toast.text, "The Event Bunker is up.");
  EXPECT_EQ(count("invasion_state"), before + 1) << "forced, though the answer is younger than 15 s";
  // A placement also reloads the buildings, and this waits for that request before the record is
  // searched.
  EXPECT_TRUE(settle([&] { return !empireOf(*s).bld.busy; }));
  const auto what = sentWhat();
  EXPECT_NE(std::find(what.begin(), what.end(), "GET /api/empire/buildings"), what.end());

  // A refused placement: the sentence in red, nothing asked again.
  answer("invasion_state", invasion());
  invasionPlace(*s, "invasion_relic", "The relic", 1, 2);
  // Counted after the order went out, so a forced load on refusal would show as one more.
  const int states = count("invasion_state");
  refuse("invasion_relic", "world: something is there");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(count("invasion_state"), states);

  // A refused state empties the cache and the page goes.
  now += std::chrono::seconds(15);
  draw();
  refuse("invasion_state", "world: resting");
  EXPECT_TRUE(empireOf(*s).evt.data.is_null());
  const auto after = empirePages(*s);
  EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const auto& p) { return p.first == "events"; }));
}

// Each case patches the full state and lists what must appear, what must not, and which button is
// offered.
TEST_F(econTest, TheInvasionBlockFollowsTheEmpiresPart) {
  struct row {
    const char* what;
    json patch;
    std::vector<std::string> shown, hidden;
    std::string button;  // "" for none
  };
  // The cases change one or two keys each. With 3 of 3 bunkers the button goes; a phase that ended
  // 5 seconds ago reads 0s instead of a negative time and keeps its button.
  const std::vector<row> rows = {
      {"not in it", {{"participating", false}}, {"Your empire is not in this event."}, {"Score", "SALT"}, ""},
      {"may raise the relic only",
       {{"participating", false}, {"can_build_relic", true}},
       {"Build the relic at 0, 0", "1. [SALT] Salt Road: 1400"},
       {"Score", "Rank", "Relic", "This wave", "Event Bunkers"},
       "relic"},
      {"taking part", json::object(),
       {"Score: 1250.5", "Rank: 2", "Relic: 3,200 / 5,000 hit points at 141, 92", "This wave: 12 of 40 event Ruined left",
        "Event Bunkers: 1 of 3", "Time left in this phase: 25m 00s"},
       {"Your empire is out"},
       "bunker"},
      {"out of it", {{"out", true}, {"out_why", "the relic fell"}}, {"Your empire is out of the event: the relic fell"}, {}, ""},
      {"every bunker built", {{"bunkers", 3}}, {"Event Bunkers: 3 of 3"}, {}, ""},
      {"the phase over", {{"phase_ends_ms", econT0 - 5000}}, {"Time left in this phase: 0s"}, {}, "bunker"},
      {"not active", {{"active", false}}, {}, {"Empire event"}, ""},
  };
  for (const row& r : rows) {
    json d = invasion();
    // merge_patch replaces the named keys and leaves the others, so each case differs from the
    // full state in just what its patch says.
    d.merge_patch(r.patch);
    const auto got = invasionRows(*s, d);
    for (const std::string& t : r.shown) EXPECT_TRUE(has(got, t)) << r.what << ": " << t;
    for (const std::string& t : r.hidden) EXPECT_FALSE(has(got, t)) << r.what << ": " << t;
    // Finds the first button row; a case that wants no button expects the search to fail and
    // compares with the empty text.
    const auto b = std::find_if(got.begin(), got.end(), [](const empRow& x) { return x.kind == 'b'; });
    EXPECT_EQ(b == got.end() ? "" : b->b, r.button) << r.what;
    if (b != got.end()) {
      // The button is shown but off, as no cell has been selected up to here.
      EXPECT_FALSE(b->on) << r.what << ": no cell selected";
    }
  }
  EXPECT_TRUE(invasionRows(*s, json::object()).empty());
  // 0.1 has no exact binary form, so this checks that the short text is printed and not a long
  // tail of digits; null reads as 0.
  EXPECT_EQ(empShortNum(json(0.1)), "0.1");
  EXPECT_EQ(empShortNum(json()), "0");

  // The button takes the selected cell.
  s->selCell.ok = true;
  // The cell must come through unchanged as x and y of the order, so the two numbers differ.
  s->selCell.x = 12;
  s->selCell.y = 34;
  json relic = invasion();
  // With this key set the button places the relic instead of a bunker, even though the empire
  // takes part already.
  relic["can_build_relic"] = true;
  events(relic, hill());
  draw();
  ASSERT_TRUE(kit.noted.contains("relic"));
  press("relic");
  ASSERT_NE(last("invasion_relic"), nullptr);
  EXPECT_EQ(last("invasion_relic")->fields, json({{"x", 12}, {"y", 34}}));
}

// First the texts of the three kinds of castle, then pictures of the page with both events, with
// the invasion alone and with the hill alone.
TEST_F(econTest, TheHillBlockAndTheEventsPictures) {
  const auto rows = hillRows(*s, hill());
  EXPECT_TRUE(has(rows, "Zone 9 at 70, 180: held by nobody yet; your troops 0, the most 0"));
  EXPECT_TRUE(has(rows, "held by SALT, OAK; your troops 3, the most 17"));
  EXPECT_TRUE(has(rows, "gets 10 points for it (a tie splits them); whoever holds it at the end gets 250.5 more"));
  EXPECT_TRUE(has(rows, "Next count in"));
  // Three castles in the reply give three rows of this kind, the unheld one included.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const empRow& r) { return r.kind == 'l'; }), 3);
  // The name is there, yet an inactive event gives no rows at all.
  EXPECT_TRUE(hillRows(*s, {{"active", false}, {"name", "x"}}).empty());

  s->selCell.ok = true;
  s->selCell.x = 138;
  s->selCell.y = 88;
  events(invasion(), hill());
  draw();
  shot(img, "events-invasion");
  json out = invasion();
  out.merge_patch({{"out", true}, {"out_why", "the relic fell in wave 5"}, {"relic_hp", 0}});
  // A null state for the other event leaves one block in the picture.
  events(out, nullptr);
  draw();
  shot(img, "events-out");
  events(nullptr, hill());
  draw();
  shot(img, "events-hill");
}

// 25 players are more than the box shows, and the falling scores tell them apart: place 10 has
// 9000 - 370 = 8630 and place 11 has 8593. The end lies 172,800,000 ms ahead, which is two days.
// The event board is empty so that its heading can be checked for absence.
json endClose() {
  json players = json::array();
  for (int i = 1; i <= 25; ++i) players.push_back({{"rank", i}, {"handle", "p" + std::to_string(i)}, {"score", 9000 - i * 37}});
  return {{"mode", "close"},
          {"final_ms", econT0 + 172800000},
          {"players", players},
          {"power_board", json::array({{{"rank", 1}, {"handle", "mira"}, {"power", 52000.5}}})},
          {"event_board", json::array()},
          {"rewards", json::array({{{"board", "apoc_kills"}, {"from", 4}, {"to", 10}, {"qmc", 500},
                                    {"items", json::array({{{"n", 2}, {"id", "speedup_1h"}}})}},
                                   {{"board", "world_score"}, {"from", 1}, {"to", 1}, {"qmc", 5000},
                                    {"account_months", 1}, {"awards", json::array({"Last Standing"})}}})}};
}

// Prize sentences first, then the rows of the box before and after the countdown has run out.
TEST_F(econTest, EndOfTheWorldBoardsAndPrizes) {
  struct prize {
    json p;
    const char* want;
  };
  // The edges of the wording: equal places read as one, a range from 5 to 2 reads as place 5, an
  // unknown board keeps its own key, and a prize without contents ends after the colon. Money
  // comes before membership whatever the order of the keys.
  const std::vector<prize> prizes = {
      {{{"board", "apoc_kills"}, {"from", 4}, {"to", 10}, {"qmc", 500}, {"items", json::array({{{"n", 2}, {"id", "orb"}}})}},
       "places 4 to 10 in kills in the final event: 500 QMC, 2 x orb"},
      {{{"board", "power"}, {"from", 4}, {"to", 4}, {"account_months", 3}}, "place 4 in power: 3 months of account membership"},
      {{{"board", "event_score"}, {"from", 5}, {"to", 2}, {"account_months", 1}, {"qmc", 12345}},
       "place 5 in the event score: 12,345 QMC, 1 month of account membership"},
      {{{"board", "spring_cup"}, {"from", 1}, {"to", 1}, {"awards", json::array({"Spring Cup", "Bold"})}},
       "place 1 in spring_cup: the award \"Spring Cup\", the award \"Bold\""},
      {{{"board", "apoc_survival"}, {"from", 1}, {"to", 3}}, "places 1 to 3 in survival in the final event: "},
  };
  for (const prize& p : prizes) EXPECT_EQ(endPrizeText(p.p), p.want);
  EXPECT_EQ(endBoardWords("world_score"), "the world score");

  auto rows = endRows(*s, endClose());
  // One row of this kind in total: the countdown.
  EXPECT_EQ(texts(rows, 'k'), std::vector<std::string>{"The world ends in: 2d 00h 00m"});
  const auto dims = texts(rows, 'd');
  EXPECT_TRUE(std::find(dims.begin(), dims.end(), "10. p10: 8630") != dims.end());
  EXPECT_TRUE(std::find(dims.begin(), dims.end(), "11. p11: 8593") == dims.end()) << "the first 10 only";
  EXPECT_EQ(texts(rows, 'h'), (std::vector<std::string>{"By score", "By power", "The prizes"})) << "an empty board: none";

  json past = endClose();
  // One millisecond past the end is enough to drop the countdown, while the other rows remain.
  past["final_ms"] = econT0 - 1;
  EXPECT_TRUE(texts(endRows(*s, past), 'k').empty()) << "a countdown passed draws no row";
  EXPECT_TRUE(has(endRows(*s, past), "The leaderboards are taken when the world ends"));
  EXPECT_TRUE(endRows(*s, json::object()).empty());
  // A list in place of an object must give no rows instead of an exception.
  EXPECT_TRUE(endRows(*s, json::array()).empty());
}

// The same reply is read before and after the assault begins, then both boxes are polled and drawn
// for players with and without an empire.
TEST_F(econTest, TheFinalEventHidesTheRestDuringItsCountdown) {
  // The assault is 3,599.5 seconds away and reads "1h 00m", so the part of a second is rounded up.
  // Castles, kills and the table are filled in to show that they are held back.
  const json before = {{"active", true}, {"name", "The Final Assault"}, {"phase", "The Ruined gather"},
                       {"assault_ms", econT0 + 3599500}, {"castles_left", 300}, {"kills", 2},
                       {"table", json::array({{{"rank", 1}, {"name", "mira"}, {"kills", 3}}})}};
  auto rows = apocRows(*s, before);
  EXPECT_EQ(texts(rows, 'k'), std::vector<std::string>{"The assault begins in: 1h 00m"});
  EXPECT_FALSE(has(rows, "Castles") || has(rows, "mira"));
  json running = before;
  // The assault now lies a second in the past, which reveals the rest; a fractional kill count, a
  // fallen player and a place are added to test their rows.
  running.merge_patch({{"assault_ms", econT0 - 1000}, {"kills", 48.5}, {"out", true}, {"rank", 3}});
  rows = apocRows(*s, running);
  EXPECT_EQ(texts(rows, 'k'), (std::vector<std::string>{"Castles still standing: 300", "Your Ruined killed (by tier): 48.5",
                                                        "Your place: 3"}));
  EXPECT_EQ(texts(rows, 'r'), std::vector<std::string>{"Your last castle has fallen."});
  EXPECT_EQ(texts(rows, 'd'), std::vector<std::string>{"1. mira: 3 kills"});

  // Both boxes are asked for by the tab, each on its own interval, also
  // for a player in no empire.
  reply(testing::twoInvitations());
  draw();
  // Both orders leave in the frame just drawn; the missing invasion order shows that the polls for
  // members are kept apart.
  EXPECT_EQ(count("apoc_state"), 1);
  EXPECT_EQ(count("endworld_state"), 1);
  EXPECT_EQ(count("invasion_state"), 0) << "the event page belongs to members";
  answer("apoc_state", before);
  answer("endworld_state", {{"snapshot", endClose()}});
  draw();
  shot(img, "apoc-countdown");
  // Enough for the final event, whose interval is 15 seconds, but not for the end of the world.
  now += std::chrono::seconds(15);
  draw();
  EXPECT_EQ(count("apoc_state"), 2);
  EXPECT_EQ(count("endworld_state"), 1) << "60 s for the end of the world";
  answer("apoc_state", running);
  json done = endClose();
  done["mode"] = "completed";
  done["final_ms"] = econT0 + 3600000;
  // Written directly into the cache: the picture needs another mode, and waiting for the interval
  // would add nothing.
  empireOf(*s).end->data = json{{"snapshot", done}};
  draw();
  shot(img, "apoc-running");
  reply(testing::ironPact());
  // Emptied so that the next pictures show the end-of-world box without the other one.
  empireOf(*s).apoc->data.reset();
  empireOf(*s).end->data = json{{"snapshot", endClose()}};
  draw();
  shot(img, "end-close");
  empireOf(*s).end->data = json{{"snapshot", done}};
  draw();
  shot(img, "end-completed");
  // Makes the end of the world due again, which gives the refusal below an order to answer.
  now += std::chrono::seconds(60);
  draw();
  refuse("endworld_state", "world: no");
  EXPECT_FALSE(empireOf(*s).end->data.has_value()) << "a refusal empties the cache";
}

// The Iron Pact's buildings reply with the economy: the headquarters with
// every technology, the jammed outpost with an armory researching, a
// building going up and an idle armory, one ruin; and three donors.
json ecoBuildings() {
  // Starts from the shared reply and merges the economy into its structures, whose order the tests
  // rely on: 0 is the headquarters, 1 the outpost, 2 the ruin.
  json b = testing::ironBuildings();
  // The fifth idle entry must be dropped by the housing line. Technologies 60 and 61 are those the
  // test catalog could offer here, so the idle armory 22004 has nothing left to research.
  b["structures"][0].merge_patch(json::parse(R"({"idle": [4, 2, 3, 1, 9], "housing": 40, "housed": 12, "techs": [60, 61],
    "buildings": [
      {"id": 22001, "name": "Empire House", "level": 1, "role": "empire_house", "workers": 2, "max_workers": 4, "ready_at": 0},
      {"id": 22002, "name": "Empire Hall", "level": 1, "role": "empire_hall", "workers": 0, "max_workers": 0, "ready_at": 0},
      {"id": 22003, "name": "Empire Farm", "level": 3, "role": "empire_farm", "workers": 6, "max_workers": 6, "ready_at": 0},
      {"id": 22004, "name": "Empire Armory", "level": 2, "role": "empire_armory", "max_workers": 0, "ready_at": 0}]})"));
  // Research ends 1,500 seconds after the fixed clock (25m 00s) and the workshop is ready after
  // 1,200 (20m 00s). A housing of 1 tests the singular, the two idle entries a short list, and the
  // empty technologies leave 22012 something to offer.
  b["structures"][1].merge_patch(json::parse(R"({"idle": [0, 1], "housing": 1, "housed": 1, "jam_radius": 3, "techs": [],
    "buildings": [
      {"id": 22010, "name": "Empire Armory", "level": 1, "role": "empire_armory", "workers": 1, "max_workers": 2,
       "ready_at": 0, "research": 60, "research_at": 1765901500000},
      {"id": 22011, "name": "Empire Workshop", "level": 1, "role": "empire_workshop", "max_workers": 3,
       "ready_at": 1765901200000},
      {"id": 22012, "name": "Empire Armory", "level": 1, "role": "empire_armory", "max_workers": 1, "ready_at": 0}]})"));
  // A building in a ruin, so that a test can show that it gets no button.
  b["structures"][2]["buildings"] = json::parse(R"([{"id": 22020, "name": "Empire House", "level": 1, "max_workers": 2}])");
  // The player id 9007199254740993 is 2^53 + 1, which a double can't hold; it would come back as
  // ...992 if it passed through one. The second donor has a single count.
  b["donors"] = json::parse(R"([{"handle": "rook", "player": 1201, "x": 140, "y": 90, "n": [2, 1, 0, 3]},
    {"handle": "vex", "player": 1202, "x": 72, "y": 24, "n": [5]},
    {"handle": "learner", "player": 9007199254740993, "x": 140, "y": 90, "n": [0, 0, 4, 0]}])");
  return b;
}

// Adds what the Buildings page needs beyond the events: a catalog to research from and a way to
// show a reply with chosen rights.
class econPageTest : public econTest {
 protected:
  void SetUp() override {
    econTest::SetUp();
    auto cat = std::make_shared<game::Catalog>();
    // Forestry belongs to neither production nor housing, so it must not turn up among the
    // research options.
    for (auto [id, name, category] : std::vector<std::tuple<int64_t, std::string, std::string>>{
             {7, "Forestry", "economy"}, {60, "Empire Granaries", "production"}, {61, "Empire Longhouses", "housing"}}) {
      game::Tech tc;
      tc.ID = id, tc.Name = name, tc.Category = category;
      cat->Techs.push_back(tc);
    }
    s->cat = cat;
  }
  // The buildings are stored as text, the form in which the page keeps its reply. The event stamps
  // are renewed so that a drawn frame does not ask for those states.
  void page(const std::string& powers, bool leader, const json& b = ecoBuildings()) {
    reply(testing::ironPact(powers, leader));
    auto& c = panelOf(*s).soc.emp;
    c.page = "buildings";
    c.bld = b.dump();
    empireOf(*s).evt.at = empireOf(*s).hill.at = now;
  }
  // Gives the newest body sent to this path, or null if there was none, which the waiting
  // conditions use. The record is read under its mutex because requests may be added from another
  // thread.
  json lastBody(const std::string& what) {
    std::lock_guard lk(mu);
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->what == what) return it->body;
    return nullptr;
  }
};

// Looks at which buttons a frame notes, for the leader and for three sets of letters, then at the
// range of the workers' entry.
TEST_F(econPageTest, TheAreaEconomyOffersWhatTheRightsAllow) {
  // The workers' button is drawn only for a valid entry, so the fields are filled first. The
  // blanks around the 3 must be ignored.
  kit.setValue("emp.bw.22001", " 3 ");
  kit.setValue("emp.bw.22010", "2");
  struct row {
    const char* what;
    std::string powers;
    bool leader;
    std::vector<std::string> shown, hidden;
  };
  const std::vector<std::string> none = {"Upgrade 22001", "Set workers 22001", "Research 22012", "Send back 0"};
  // Each hidden button of the leader has its own reason: 22003 is at level 3, 22010 is
  // researching, 22011 is under construction, 22004 has no technology left and 22020 stands in a
  // ruin. A member with G but not B gets workers, research and donors, and one with B alone gets
  // upgrades.
  const std::vector<row> rows = {
      {"the leader", "", true,
       {"Upgrade 22001", "Upgrade 22002", "Upgrade 22004", "Upgrade 22012", "Set workers 22001", "Research 22012", "Send back 2",
        "Set workers 22010"},
       {"Upgrade 22003", "Upgrade 22010", "Upgrade 22011", "Set workers 22011", "Research 22004", "Research 22010",
        "Upgrade 22020"}},
      {"G without B", "G", false, {"Set workers 22001", "Research 22012", "Send back 0"}, {"Upgrade 22001", "Upgrade 22012"}},
      {"B alone", "B", false, {"Upgrade 22001"}, {"Set workers 22001", "Research 22012", "Send back 0"}},
      {"no letters", "IDK", false, {}, none},
  };
  for (const row& r : rows) {
    page(r.powers, r.leader);
    draw();
    for (const std::string& n : r.shown) EXPECT_TRUE(kit.noted.contains(n)) << r.what << ": " << n;
    for (const std::string& n : r.hidden) EXPECT_FALSE(kit.noted.contains(n)) << r.what << ": " << n;
  }
  // The workers' entry: a whole number from 0 to the maximum, else no button.
  page("", true);
  // With a maximum of 4, both ends of the range pass and 5 does not; a sign, a fraction, a letter
  // and an empty field hide the button.
  for (const auto& [typed, shown] : std::vector<std::pair<std::string, bool>>{
           {"0", true}, {"4", true}, {"5", false}, {"-1", false}, {"2.5", false}, {"x", false}, {"", false}}) {
    kit.setValue("emp.bw.22001", typed);
    draw();
    EXPECT_EQ(kit.noted.contains("Set workers 22001"), shown) << "'" << typed << "'";
  }
  // Without the economy nothing of it is drawn.
  json off = ecoBuildings();
  // The buildings and donors are still in the reply, so the flag alone must hide them.
  off["economy"] = false;
  page("", true, off);
  draw();
  EXPECT_FALSE(kit.noted.contains("Upgrade 22001") || kit.noted.contains("Send back 0"));
}

// Presses the drawn buttons and compares the bodies sent, then checks the sentences built from the
// same reply.
TEST_F(econPageTest, TheActionsSendWhatWasChosen) {
  page("", true);
  kit.setValue("emp.bw.22001", " 3 ");
  draw();
  shot(img, "economy-area");
  press("Upgrade 22001");
  // The request is made away from the press, so the test waits until it is in the record before
  // comparing it.
  ASSERT_TRUE(settle([&] { return !lastBody("POST /api/empire/upgrade").is_null(); }));
  EXPECT_EQ(lastBody("POST /api/empire/upgrade"), json({{"structure", 22001}}));
  draw();
  press("Set workers 22001");
  ASSERT_TRUE(settle([&] { return !lastBody("POST /api/empire/workers").is_null(); }));
  EXPECT_EQ(lastBody("POST /api/empire/workers"), json({{"structure", 22001}, {"n", 3}}));
  json arm = ecoBuildings();
  // The outpost alone, so that its armory lies within the picture and can be pressed without
  // scrolling.
  arm["structures"] = json::array({arm["structures"][1]});
  arm["structures"][0]["jam_radius"] = 0;
  page("", true, arm);
  draw();
  shot(img, "economy-armory");
  press("Research 22012");
  ASSERT_TRUE(settle([&] { return !lastBody("POST /api/empire/research").is_null(); }));
  // Nothing was chosen in the list, so its default, the first open technology of the catalog
  // order, is sent.
  EXPECT_EQ(lastBody("POST /api/empire/research"), json({{"structure", 22012}, {"tech", 60}})) << "the first option";
  json donors = ecoBuildings();
  // Without areas the donors move to the top of the page, where their buttons can be reached.
  donors["structures"] = json::array();
  page("", true, donors);
  draw();
  shot(img, "donors");
  press("Send back 2");
  ASSERT_TRUE(settle([&] { return !lastBody("POST /api/empire/return").is_null(); }));
  // The id must arrive with its last digit intact, and the cell tells which of the player's
  // donations is meant.
  EXPECT_EQ(lastBody("POST /api/empire/return"), json({{"player_id", 9007199254740993}, {"x", 140}, {"y", 90}}));
  EXPECT_TRUE(settle([&] { return socialOf(*s).msg == "Their waiting workers were sent back to learner."; }))
      << socialOf(*s).msg;

  // The research options: production and housing not yet in the area.
  EXPECT_TRUE(empResearchOptions(*s, ecoBuildings()["structures"][0]).empty()) << "every technology there";
  // An area without a technology list counts as having none, so both empire technologies are
  // offered and Forestry is not.
  const auto opts = empResearchOptions(*s, json::object());
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[1].name, "Empire Longhouses");
  EXPECT_EQ(empBuildingLine(*s, ecoBuildings()["structures"][1]["buildings"][0]),
            "Empire Armory, level 1, 1 of 2 workers, researching Empire Granaries (25m 00s)");
  EXPECT_EQ(empBuildingLine(*s, ecoBuildings()["structures"][1]["buildings"][1]),
            "Empire Workshop, level 1, 0 of 3 workers, ready in 20m 00s");
  // The reply holds a fifth number, 9, which must not appear.
  EXPECT_EQ(empHousingLine(ecoBuildings()["structures"][0]),
            "Housing: 12 of 40 workers. Waiting: food 4, iron 2, gold 3, wood 1.") << "four entries at most";
  EXPECT_EQ(empHousingLine(ecoBuildings()["structures"][1]), "Housing: 1 of 1 worker. Waiting: food 0, iron 1.");
  EXPECT_EQ(empDonorLine(ecoBuildings()["donors"][1]), "vex gave to the area at 72, 24: food 5, iron 0, gold 0, wood 0");

  // The jammed outpost with its armories, scrolled into view, and a member with G.
  json jam = ecoBuildings();
  // Removing the headquarters brings the outpost to the top of the page.
  jam["structures"].erase(0);
  page("", true, jam);
  draw();
  shot(img, "economy-jammed");
  page("G", false);
  draw();
  shot(img, "economy-member-g");
}

// First the reading of the four fields, then who sees the block, and last a change from the press
// to the answer.
TEST_F(econPageTest, ThePoolBlockForTwoFactorSuperAdministrators) {
  struct row {
    std::array<std::string, 4> typed;
    bool valid, any;
    std::array<int64_t, 4> n;
  };
  // Blank fields and zeros are valid without being an amount; a wrong field spoils the set even if
  // another one holds a good number.
  const std::vector<row> rows = {
      {{"10", "", " 5 ", "0"}, true, true, {10, 0, 5, 0}},
      {{"", "", "", ""}, true, false, {0, 0, 0, 0}},
      {{"0", "0", "", "0"}, true, false, {0, 0, 0, 0}},
      {{"-5", "", "", ""}, false, false, {0, 0, 0, 0}},
      {{"5", "abc", "", ""}, false, true, {5, 0, 0, 0}},
      {{"1.5", "", "", ""}, false, false, {0, 0, 0, 0}},
      {{"999999999", "", "", ""}, true, true, {999999999, 0, 0, 0}},
  };
  for (const row& r : rows) {
    const empPoolAmounts a = empPoolOf(r.typed);
    EXPECT_EQ(a.valid, r.valid) << r.typed[0] << "|" << r.typed[1];
    EXPECT_EQ(a.any, r.any) << r.typed[0];
    // The amounts are compared for valid input alone, as the page does not use them otherwise.
    if (a.valid) {
      EXPECT_EQ(a.n, r.n) << r.typed[0];
    }
  }

  // Draws the block in a pane of its own, without the page around it. By default the pointer is
  // far outside, so a plain call just notes the buttons.
  auto block = [&](int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    frame(x, y, click, [&] {
      pane p = beginPane(img, "pool.test", rect{20, 20, 900, 500});
      drawEmpirePoolAdmin(*s, p, "IRON");
      p.end();
    });
  };
  // The role comes first without the second factor, then with it: the block must appear only after
  // the second step.
  g.me.Roles.SuperAdmin = true;
  block();
  EXPECT_FALSE(kit.noted.contains("Pool take")) << "a super administrator without two-factor sign-in sees nothing";
  g.me.TwoFactor = true;
  kit.setValue("pool.food", "5");
  block();
  shot(img, "pool-admin");
  ASSERT_TRUE(kit.noted.contains("Pool take"));
  const rect r = kit.noted["Pool take"];
  block(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Take resources");
  std::string said;
  // The dialog breaks its text into lines; joining them with blanks makes the comparison
  // independent of where they break.
  for (const std::string& l : s->dlg->lines) said += (said.empty() ? "" : " ") + l;
  EXPECT_EQ(said, "Take food 5, iron 0, gold 0, wood 0 from the pool of IRON? It is recorded under your name.");
  frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
  shot(img, "pool-confirm");
  // Changed between the press and the confirmation, so a dialog that read the field again would
  // send -7 instead of -5.
  kit.setValue("pool.food", "7");
  s->dlg->buttons[0].fn();
  ASSERT_NE(last("admin_pool"), nullptr);
  EXPECT_EQ(last("admin_pool")->fields,
            json({{"to", "IRON"}, {"resources", {{"food", -5}, {"iron", 0}, {"gold", 0}, {"wood", 0}}}}))
      << "the amounts as they were at the press";
  answer("admin_pool", {{"ok", true}});
  EXPECT_EQ(s->toast.text, "The pool of IRON was changed.");
  EXPECT_EQ(kit.fields["pool.food"].value, "7") << "the inputs keep their contents";
}

// free (12) lies below both the 20 idle farmers and the 28 places that cap less housed would give,
// so a test can tell which limit was applied. Gold has nobody idle.
json donateInfo() {
  return json::parse(R"({"ok": true, "kind": "hq", "zone": 6, "x": 140, "y": 90, "free": 12, "housed": 12, "cap": 40,
    "idle": [20, 3, 0, 8]})");
}

// Tests the rules and the steps as plain functions, then the destination's sentence and who gets
// the castle's entry.
TEST_F(econPageTest, DonationCountsAreClampedEveryFrame) {
  struct row {
    const char* what;
    std::array<int64_t, 4> counts;
    json patch;
    std::array<int64_t, 4> want;
    std::array<bool, 4> plus;
  };
  // Traced for "above the idle workers": {25, 5, 2, 1} is cut to {20, 3, 0, 1}, a sum of 24
  // against 12 free, so left is -12 and no plus stays on. The counts themselves are not lowered to
  // fit. Absent idle entries count as 0 and pull their counts down to it.
  const std::vector<row> rows = {
      {"nothing planned", {0, 0, 0, 0}, json::object(), {0, 0, 0, 0}, {true, true, false, true}},
      {"free 0", {0, 0, 0, 0}, {{"free", 0}}, {0, 0, 0, 0}, {false, false, false, false}},
      {"above the idle workers", {25, 5, 2, 1}, json::object(), {20, 3, 0, 1}, {false, false, false, false}},
      {"no idle list", {1, 1, 1, 1}, {{"idle", nullptr}}, {0, 0, 0, 0}, {false, false, false, false}},
      {"a short idle list", {4, 4, 4, 4}, {{"idle", {2}}}, {2, 0, 0, 0}, {false, false, false, false}},
      {"one short of the idle", {1, 0, 0, 0}, {{"idle", {2}}}, {1, 0, 0, 0}, {true, false, false, false}},
      {"free negative", {0, 0, 0, 0}, {{"free", -3}}, {0, 0, 0, 0}, {false, false, false, false}},
  };
  for (const row& r : rows) {
    json info = donateInfo();
    info.merge_patch(r.patch);
    const donateRules d = donateRulesOf(r.counts, info);
    EXPECT_EQ(d.count, r.want) << r.what;
    EXPECT_EQ(d.plus, r.plus) << r.what;
  }
  // 12 free less the 5 planned.
  EXPECT_EQ(donateRulesOf({5, 0, 0, 0}, donateInfo()).room, 7);
  struct press {
    int64_t count, idle, room;
    const char* label;
    int64_t want;
  };
  for (const press& p : std::vector<press>{{0, 20, 7, "all", 7},       // free 7: All gives 7
                                           {0, 3, 7, "+10", 3},        // never more than the row's idle
                                           {0, 20, 7, "+10", 7},       // min(room, 10)
                                           {2, 20, 0, "+1", 2},        // no room
                                           {4, 20, 7, "-10", 0},       // never below 0
                                           {4, 20, 7, "-1", 3}})
    EXPECT_EQ(donatePress(p.count, p.idle, p.room, p.label), p.want) << p.label << " from " << p.count;
  EXPECT_EQ(donorKind(), (std::array<int, 4>{1, 3, 2, 4}));
  json odd = donateInfo();
  odd["kind"] = "camp";
  EXPECT_EQ(donateWhere(odd), "the empire's  in zone 6, at 140, 90");
  EXPECT_EQ(donateWhere(donateInfo()), "the empire's headquarters in zone 6, at 140, 90");

  // The castle's entry: only for a player in an empire.
  game::Entity castle;
  castle.ID = 5001;
  for (const auto& [empire, drawn] : std::vector<std::pair<std::string, bool>>{{"", false}, {"IRON", true}}) {
    // A new panel for each player starts at height 0, so a height above 0 afterwards means that
    // something was drawn.
    panel pn;
    pn.s = &*s;
    pn.dst = img;
    pn.clip = {0, 0, 400, 800};
    pn.w = 380;
    pn.me = std::make_shared<game::Player>();
    pn.me->Empire = empire;
    frame(-1000, -1000, false, [&] { donateButton(*s, pn, castle); });
    EXPECT_EQ(pn.y > 0, drawn) << "empire '" << empire << "'";
  }
}

// Goes through the pop-up from a refusal to a sent donation, then over the limit and a failed
// request.
TEST_F(econPageTest, ADonationAsksTwiceSendsTheCopiedCountsOnce) {
  // The real pictures are loaded so that the rows are drawn with their icons.
  auto a = LoadAssets();
  ASSERT_TRUE(a) << a.error();
  g.assets = *a;
  game::Entity castle;
  castle.ID = 5001;
  json info = donateInfo();
  // The qualified name is needed because the answer method of econTest hides the base's member.
  // info is captured by reference, so assigning to it later changes what the next opening
  // receives.
  empireSceneTest::answer = [&](const request& r) -> std::expected<json, game::Failure> {
    if (r.what == "GET /api/empire/donate_info?castle=5001") return info;
    if (r.what == "POST /api/empire/donate") return json{{"ok", true}};
    return std::unexpected(game::Failure(game::ErrDecode, "world: refused"));
  };
  auto popFrame = [&](int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    frame(x, y, click, [&] { s->drawPlayPop(g, img); });
  };
  // Three frames: one to find the button, one to press it and one to draw the result, which also
  // refreshes the notes and clamps the counts again.
  auto popPress = [&](const std::string& label) {
    popFrame();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    popFrame(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
    popFrame();
  };

  info = {{"ok", false}, {"why", "Your castle is under attack."}};
  openDonate(*s, castle);
  ASSERT_TRUE(settle([&] { return s->pop != nullptr; }));
  popFrame();
  shot(img, "donate-refused");
  EXPECT_FALSE(kit.noted.contains("Give them"));

  info = donateInfo();
  // Leftovers from an earlier plan; without them the check for zeros could pass by chance.
  empireOf(*s).donate = {3, 3, 3, 3};
  openDonate(*s, castle);
  ASSERT_TRUE(settle([&] { return s->pop && empireOf(*s).donate == std::array<int64_t, 4>{}; })) << "zeros on opening";
  ASSERT_EQ(s->pop->key, "donate");
  popPress("don:food:all");
  // The farmers have 20 idle, but 12 places are free.
  EXPECT_EQ(empireOf(*s).donate[0], 12) << "All: the room, not the 20 idle";
  popPress("don:food:-10");
  popPress("don:iron:+10");
  popPress("don:wood:+1");
  // Food went from 12 to 2, which leaves room for 10; iron takes its 3 idle workers of the 10
  // asked for; wood takes one.
  EXPECT_EQ(empireOf(*s).donate, (std::array<int64_t, 4>{2, 3, 0, 1}));
  shot(img, "donate-rows");

  popPress("Give them");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Give workers to the empire?");
  frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
  shot(img, "donate-confirm-1");
  s->dlg->buttons[0].fn();
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Are you sure?");
  frame(-1000, -1000, false, [&] { s->drawDialog(g, img); });
  shot(img, "donate-confirm-2");
  empireOf(*s).donate = {9, 0, 0, 0};  // changed while the confirmation was open
  // The function is copied since the reset below destroys the dialog that holds it, and it is
  // called twice.
  auto give = s->dlg->buttons[0].fn;
  s->dlg.reset();
  give();
  EXPECT_TRUE(empireOf(*s).donatingWorkers);
  give();  // a second press while the first travels sends nothing
  ASSERT_TRUE(settle([&] { return !s->pop; }));
  EXPECT_EQ(s->toast.text, "You gave 6 workers to the empire.");
  int posts = 0;
  json body;
  {
    std::lock_guard lk(mu);
    for (const request& r : sent)
      if (r.what == "POST /api/empire/donate") ++posts, body = r.body;
  }
  // give ran twice, yet one request is on record: the latch was still set at the second call.
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(body, json({{"castle", 5001}, {"workers", {2, 3, 0, 1}}})) << "the counts copied at the press";

  // The limit line when the empire can take fewer than planned.
  info = donateInfo();
  // Negative places with 2 planned workers: the count stays, the line turns to the limit and the
  // button goes off.
  info["free"] = -3;
  openDonate(*s, castle);
  ASSERT_TRUE(settle([&] { return s->pop != nullptr; }));
  // Set after the pop-up has opened, because opening puts the counts back to zero.
  empireOf(*s).donate = {2, 0, 0, 0};
  popFrame();
  EXPECT_EQ(empireOf(*s).donate[0], 2) << "counts within the idle workers stay";
  shot(img, "donate-limit");
  popPress("Give them");
  EXPECT_FALSE(s->dlg) << "disabled above the limit";

  // A failed donate_info: a red toast, no window.
  s->pop.reset();
  empireSceneTest::answer = [](const request&) -> std::expected<json, game::Failure> {
    return std::unexpected(game::Failure(game::ErrDecode, "world: the empire rests"));
  };
  openDonate(*s, castle);
  ASSERT_TRUE(settle([&] { return s->toast.bad; }));
  EXPECT_FALSE(s->pop);
}

}  // namespace
}  // namespace qm::desk
