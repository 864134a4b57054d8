// The Events page, the final-event and end-of-world boxes, the area
// economy, the donors, the pool and the worker donations without a server:
// orders recorded and answered by hand, the scene's clock moved by hand,
// and the pictures of each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/empire_testing.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/quests/apochud.h"
#include "internal/desk/social/social.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr int64_t econT0 = 1765900000000;  // the server's clock in these tests

class econTest : public testing::empireSceneTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now(), now = t0;

  void SetUp() override {
    empireSceneTest::SetUp();
    s->m = std::make_shared<game::Map>([] { return econT0; });
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    panelOf(*s).now = [this] { return now; };
    fakeRest();
  }
  int count(std::string_view op) const {
    return static_cast<int>(std::count_if(orders.begin(), orders.end(), [&](const sent& o) { return o.op == op; }));
  }
  const sent* last(std::string_view op) const {
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }
  void answer(std::string_view op, const json& data) {
    const sent* o = last(op);
    ASSERT_NE(o, nullptr) << op;
    s->onResult(json{{"type", "result"}, {"id", o->id}, {"ok", true}, {"data", data}}.dump());
    pump();
  }
  void refuse(std::string_view op, const std::string& message) {
    const sent* o = last(op);
    ASSERT_NE(o, nullptr) << op;
    s->onResult(json{{"type", "result"}, {"id", o->id}, {"ok", false}, {"error", "no"}, {"message", message}}.dump());
    pump();
  }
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
  static bool has(const std::vector<empRow>& rows, const std::string& text) {
    return std::any_of(rows.begin(), rows.end(), [&](const empRow& r) {
      return (r.a + ": " + r.b).find(text) != std::string::npos || r.a.find(text) != std::string::npos;
    });
  }
  void events(const json& evt, const json& hill) {
    reply(testing::ironPact());
    panelOf(*s).soc.emp.page = "events";
    empireOf(*s).evt.data = evt;
    empireOf(*s).hill.data = hill;
    empireOf(*s).evt.at = empireOf(*s).hill.at = now;  // fresh: no order this frame
  }
};

json invasion() {
  return json::parse(R"({"active": true, "name": "The Long Night", "phase": "Wave 3 of 8",
    "phase_ends_ms": 1765901500000, "next": "Wave 4", "participating": true, "can_build_relic": false,
    "score": 1250.5, "rank": 2, "relic_hp": 3200, "relic_max": 5000, "relic_x": 141, "relic_y": 92, "out": false,
    "wave_units": 40, "units_left": 12, "bunkers": 1, "bunkers_max": 3,
    "standings": [{"rank": 1, "tag": "SALT", "name": "Salt Road", "score": 1400},
                  {"rank": 2, "tag": "IRON", "name": "Iron Pact", "score": 1250.5}]})");
}

json hill() {
  return json::parse(R"({"active": true, "name": "Crown of Ash", "phase": "Day 2 of 5",
    "phase_ends_ms": 1765907200000, "next_count_ms": 1765901800000, "hour_points": 10, "end_bonus": 250.5,
    "score": 640, "rank": 1,
    "castles": [{"zone": 6, "x": 120, "y": 88, "holders": ["IRON"], "mine": 42, "top": 42},
                {"zone": 2, "x": 60, "y": 30, "holders": ["SALT", "OAK"], "mine": 3, "top": 17},
                {"zone": 9, "x": 70, "y": 180, "holders": [], "mine": 0, "top": 0}],
    "table": [{"rank": 1, "tag": "IRON", "name": "Iron Pact", "score": 640}]})");
}

TEST_F(econTest, EventStatesLoadOnTheirClockAndAfterAPlacement) {
  reply(testing::ironPact());
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "asked by the page frame, whichever page";
  EXPECT_EQ(count("hill_state"), 1);
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "one in flight";
  answer("invasion_state", invasion());
  answer("hill_state", {{"active", false}});
  ASSERT_TRUE(empireOf(*s).evt.data.is_object());
  const auto pages = empirePages(*s);
  EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const auto& p) { return p.first == "events"; }));

  now += std::chrono::seconds(14);
  draw();
  EXPECT_EQ(count("invasion_state"), 1) << "15 s after the answer, not before";
  now += std::chrono::seconds(1);
  draw();
  EXPECT_EQ(count("invasion_state"), 2);
  answer("invasion_state", json::array({1, 2}));
  EXPECT_EQ(empireOf(*s).evt.data.value("name", ""), "The Long Night") << "data that is no object changes nothing";

  // A placement on the selected cell forces the state at once.
  s->selCell.ok = true;
  s->selCell.x = 135;
  s->selCell.y = 88;
  invasionPlace(*s, "invasion_bunker", "The Event Bunker", 135, 88);
  ASSERT_NE(last("invasion_bunker"), nullptr);
  EXPECT_EQ(last("invasion_bunker")->fields, json({{"x", 135}, {"y", 88}}));
  const int before = count("invasion_state");
  answer("invasion_bunker", {{"ok", true}});
  EXPECT_EQ(s->toast.text, "The Event Bunker is up.");
  EXPECT_EQ(count("invasion_state"), before + 1) << "forced, though the answer is younger than 15 s";
  EXPECT_TRUE(settle([&] { return !empireOf(*s).bld.busy; }));
  const auto what = sentWhat();
  EXPECT_NE(std::find(what.begin(), what.end(), "GET /api/empire/buildings"), what.end());

  // A refused placement: the sentence in red, nothing asked again.
  answer("invasion_state", invasion());
  invasionPlace(*s, "invasion_relic", "The relic", 1, 2);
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

TEST_F(econTest, TheInvasionBlockFollowsTheEmpiresPart) {
  struct row {
    const char* what;
    json patch;
    std::vector<std::string> shown, hidden;
    std::string button;  // "" for none
  };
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
    d.merge_patch(r.patch);
    const auto got = invasionRows(*s, d);
    for (const std::string& t : r.shown) EXPECT_TRUE(has(got, t)) << r.what << ": " << t;
    for (const std::string& t : r.hidden) EXPECT_FALSE(has(got, t)) << r.what << ": " << t;
    const auto b = std::find_if(got.begin(), got.end(), [](const empRow& x) { return x.kind == 'b'; });
    EXPECT_EQ(b == got.end() ? "" : b->b, r.button) << r.what;
    if (b != got.end()) EXPECT_FALSE(b->on) << r.what << ": no cell selected";
  }
  EXPECT_TRUE(invasionRows(*s, json::object()).empty());
  EXPECT_EQ(empShortNum(json(0.1)), "0.1");
  EXPECT_EQ(empShortNum(json()), "0");

  // The button takes the selected cell.
  s->selCell.ok = true;
  s->selCell.x = 12;
  s->selCell.y = 34;
  json relic = invasion();
  relic["can_build_relic"] = true;
  events(relic, hill());
  draw();
  ASSERT_TRUE(kit.noted.contains("relic"));
  press("relic");
  ASSERT_NE(last("invasion_relic"), nullptr);
  EXPECT_EQ(last("invasion_relic")->fields, json({{"x", 12}, {"y", 34}}));
}

TEST_F(econTest, TheHillBlockAndTheEventsPictures) {
  const auto rows = hillRows(*s, hill());
  EXPECT_TRUE(has(rows, "Zone 9 at 70, 180: held by nobody yet; your troops 0, the most 0"));
  EXPECT_TRUE(has(rows, "held by SALT, OAK; your troops 3, the most 17"));
  EXPECT_TRUE(has(rows, "gets 10 points for it (a tie splits them); whoever holds it at the end gets 250.5 more"));
  EXPECT_TRUE(has(rows, "Next count in"));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const empRow& r) { return r.kind == 'l'; }), 3);
  EXPECT_TRUE(hillRows(*s, {{"active", false}, {"name", "x"}}).empty());

  s->selCell.ok = true;
  s->selCell.x = 138;
  s->selCell.y = 88;
  events(invasion(), hill());
  draw();
  shot(img, "events-invasion");
  json out = invasion();
  out.merge_patch({{"out", true}, {"out_why", "the relic fell in wave 5"}, {"relic_hp", 0}});
  events(out, nullptr);
  draw();
  shot(img, "events-out");
  events(nullptr, hill());
  draw();
  shot(img, "events-hill");
}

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

TEST_F(econTest, EndOfTheWorldBoardsAndPrizes) {
  struct prize {
    json p;
    const char* want;
  };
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
  EXPECT_EQ(texts(rows, 'k'), std::vector<std::string>{"The world ends in: 2d 00h 00m"});
  const auto dims = texts(rows, 'd');
  EXPECT_TRUE(std::find(dims.begin(), dims.end(), "10. p10: 8630") != dims.end());
  EXPECT_TRUE(std::find(dims.begin(), dims.end(), "11. p11: 8593") == dims.end()) << "the first 10 only";
  EXPECT_EQ(texts(rows, 'h'), (std::vector<std::string>{"By score", "By power", "The prizes"})) << "an empty board: none";

  json past = endClose();
  past["final_ms"] = econT0 - 1;
  EXPECT_TRUE(texts(endRows(*s, past), 'k').empty()) << "a countdown passed draws no row";
  EXPECT_TRUE(has(endRows(*s, past), "The leaderboards are taken when the world ends"));
  EXPECT_TRUE(endRows(*s, json::object()).empty());
  EXPECT_TRUE(endRows(*s, json::array()).empty());
}

TEST_F(econTest, TheFinalEventHidesTheRestDuringItsCountdown) {
  const json before = {{"active", true}, {"name", "The Final Assault"}, {"phase", "The Ruined gather"},
                       {"assault_ms", econT0 + 3599500}, {"castles_left", 300}, {"kills", 2},
                       {"table", json::array({{{"rank", 1}, {"name", "mira"}, {"kills", 3}}})}};
  auto rows = apocRows(*s, before);
  EXPECT_EQ(texts(rows, 'k'), std::vector<std::string>{"The assault begins in: 1h 00m"});
  EXPECT_FALSE(has(rows, "Castles") || has(rows, "mira"));
  json running = before;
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
  EXPECT_EQ(count("apoc_state"), 1);
  EXPECT_EQ(count("endworld_state"), 1);
  EXPECT_EQ(count("invasion_state"), 0) << "the event page belongs to members";
  answer("apoc_state", before);
  answer("endworld_state", {{"snapshot", endClose()}});
  draw();
  shot(img, "apoc-countdown");
  now += std::chrono::seconds(15);
  draw();
  EXPECT_EQ(count("apoc_state"), 2);
  EXPECT_EQ(count("endworld_state"), 1) << "60 s for the end of the world";
  answer("apoc_state", running);
  json done = endClose();
  done["mode"] = "completed";
  done["final_ms"] = econT0 + 3600000;
  empireOf(*s).end->data = json{{"snapshot", done}};
  draw();
  shot(img, "apoc-running");
  reply(testing::ironPact());
  empireOf(*s).apoc->data.reset();
  empireOf(*s).end->data = json{{"snapshot", endClose()}};
  draw();
  shot(img, "end-close");
  empireOf(*s).end->data = json{{"snapshot", done}};
  draw();
  shot(img, "end-completed");
  now += std::chrono::seconds(60);
  draw();
  refuse("endworld_state", "world: no");
  EXPECT_FALSE(empireOf(*s).end->data.has_value()) << "a refusal empties the cache";
}

}  // namespace
}  // namespace qm::desk
