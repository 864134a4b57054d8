// The player record: decoding, the restart and payout countdowns, the village
// look-ups, the name rules, and the handle look-up against a loopback server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/game/player.h"
#include "core/netretry/testing_server.h"

namespace {

using namespace std::chrono_literals;
namespace game = qm::game;
using std::chrono::milliseconds;

TEST(ParsePlayer, DecodesTheRecordAndStampsIt) {
  auto before = std::chrono::system_clock::now();
  auto p = game::ParsePlayer(R"({"id":7,"handle":"ada","race":2,"castles":[{"x":1,"y":2,"zone":3}],
      "food":9007199254740993,"idle_workers":[1,2,3,4],"villages":[{"x":5,"y":6,"idle":[10,20,30,40]}],
      "quick_builds":{"farm":30},"max_castles":4,"next_scout_tower_cost":{"gold":500},"last_view":{"x":-3,"y":4},
      "notices":[{"id":18446744073709551615,"kind":"raid","at_ms":5,"count":2,"params":{"who":"x"}}],
      "folds":["army"],"power":2.5,"restart_kind":"update"})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->ID, 7);
  EXPECT_EQ(p->Handle, "ada");
  EXPECT_EQ(p->Castles.at(0).Zone, 3);
  EXPECT_EQ(p->Food, 9007199254740993);
  EXPECT_EQ(p->Idle[3], 4);
  EXPECT_EQ(p->QuickBuilds.at("farm"), 30);
  EXPECT_EQ(p->MaxCastles, std::optional<int32_t>(4));
  EXPECT_EQ(p->NextScoutTower.Gold, 500);
  ASSERT_TRUE(p->LastView);
  EXPECT_EQ(p->LastView->X, -3);
  EXPECT_EQ(p->Notices.at(0).ID, 18446744073709551615u);
  EXPECT_EQ(p->Notices.at(0).Params, R"({"who":"x"})");
  EXPECT_EQ(p->Folds, std::vector<std::string>{"army"});
  EXPECT_GE(p->Received, before);
  EXPECT_NE(p->Arrived, std::chrono::steady_clock::time_point{});
  auto none = game::ParsePlayer(R"({})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->MaxCastles);
  EXPECT_FALSE(none->LastView);
}

TEST(ParsePlayer, NoRecordAndBadRecords) {
  for (const char* raw : {"", "null", "  null "}) {
    auto p = game::ParsePlayer(raw);
    ASSERT_FALSE(p) << raw;
    EXPECT_TRUE(p.error().is(game::ErrNoPlayer)) << raw;
  }
  for (const char* raw : {"{", "[1]", R"({"id":"7"})", R"({"idle_workers":[1,2,3,4,5]})", R"({"quick_builds":{"a":"b"}})",
                          R"({"castles":[{"x":1.5}]})", R"({"notices":[{"params":[1]}]})", R"({"pop":4294967296})"}) {
    auto p = game::ParsePlayer(raw);
    ASSERT_FALSE(p) << raw;
    EXPECT_TRUE(p.error().is(game::ErrDecode)) << raw;
  }
  auto me = game::MeMessage(R"({"type":"me","player":{"id":3}})");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->ID, 3);
  EXPECT_TRUE(game::MeMessage(R"({"type":"me","player":null})").error().is(game::ErrNoPlayer));
  EXPECT_TRUE(game::MeMessage(R"({"type":"me"})").error().is(game::ErrNoPlayer));
  EXPECT_TRUE(game::MeMessage("nope").error().is(game::ErrDecode));
}

TEST(PlayerTimes, RestartCountsDownAndStaysAtZeroForThreeMinutes) {
  game::Player p;
  p.RestartAtMS = 1'000'000 + 60'000;  // a minute after the record was made
  p.PayoutNowMS = 1'000'000;
  p.RestartKind = "update";
  // The countdown runs on the steady clock from the record's arrival; the
  // wall clock (here set back a day, as a change of the computer's clock
  // would) does not move it.
  auto t0 = std::chrono::steady_clock::now();
  p.Arrived = t0;
  p.Received = std::chrono::system_clock::now() - std::chrono::hours(24);
  struct Case {
    milliseconds after;
    bool present;
    milliseconds left;
  };
  const Case cases[] = {
      {0ms, true, 60s},   {30s, true, 30s},  {60s, true, 0ms},
      {180s, true, 0ms},  // two minutes after the restart time
      {240s, true, 0ms},  // exactly three minutes after
      {241s, false, 0ms},
      {300s, false, 0ms},  // four minutes after
  };
  for (const Case& c : cases) {
    auto r = p.RestartLeft(t0 + c.after);
    ASSERT_EQ(r.has_value(), c.present) << c.after.count();
    if (r) {
      EXPECT_EQ(r->Left, c.left) << c.after.count();
      EXPECT_EQ(r->Kind, "update");
    }
  }
  game::Player q = p;
  q.RestartAtMS = 0;
  EXPECT_FALSE(q.RestartLeft(t0));
  q = p;
  q.Arrived = {};
  EXPECT_FALSE(q.RestartLeft(t0));
}

TEST(PlayerTimes, PayoutWrapsIntoThePeriod) {
  game::Player p;
  p.PayoutEveryS = 3600;
  p.PayoutNowMS = 5'000'000;
  auto t0 = std::chrono::system_clock::now();
  p.Received = t0;
  struct Case {
    int64_t nextOffsetMs;  // next payout minus the server's clock
    milliseconds after;
    milliseconds left;
  };
  const Case cases[] = {
      {-10'000, 0ms, 3590s},     // ten seconds in the past
      {600'000, 0ms, 600s},      // ten minutes ahead
      {600'000, 60s, 540s},      // a minute after the record
      {0, 0ms, 3600s},           // exactly now: a whole period
      {-7'200'000, 0ms, 3600s},  // whole periods behind
      {-3'700'000, 0ms, 3500s},  // more than one period behind
      {7'300'000, 0ms, 100s},    // beyond one period ahead
  };
  for (const Case& c : cases) {
    p.PayoutNextMS = p.PayoutNowMS + c.nextOffsetMs;
    auto r = p.PayoutLeft(t0 + c.after);
    ASSERT_TRUE(r) << c.nextOffsetMs;
    EXPECT_EQ(r->Left, c.left) << c.nextOffsetMs;
    EXPECT_EQ(r->Period, 3600s);
  }
  p.PayoutEveryS = 0;
  EXPECT_FALSE(p.PayoutLeft(t0));
  // Times from a broken record that no subtraction can hold give nothing.
  p.PayoutEveryS = 60;
  p.PayoutNextMS = INT64_MAX;
  p.PayoutNowMS = -5;
  EXPECT_FALSE(p.PayoutLeft(t0));
  p.RestartAtMS = INT64_MIN;
  p.PayoutNowMS = 5;
  p.Arrived = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.RestartLeft(p.Arrived));
}

TEST(PlayerPlaces, IdleAtAndVillageOf) {
  game::Player p;
  p.Villages = {{10, 10, {1, 2, 3, 4}}, {20, 20, {5, 6, 7, 8}}};
  p.Castles = {{100, 100, 1}, {50, 50, 2}, {52, 49, 3}};
  // kind 1 farmer -> food slot 0, 2 gold miner -> slot 2, 3 iron miner -> slot 1, 4 lumberjack -> slot 3
  EXPECT_EQ(p.IdleAt(10, 10, 1), 1);
  EXPECT_EQ(p.IdleAt(10, 10, 2), 3);
  EXPECT_EQ(p.IdleAt(10, 10, 3), 2);
  EXPECT_EQ(p.IdleAt(20, 20, 4), 8);
  EXPECT_EQ(p.IdleAt(20, 20, 0), 0);
  EXPECT_EQ(p.IdleAt(20, 20, 5), 0);
  EXPECT_EQ(p.IdleAt(11, 10, 1), 0);

  auto v = p.VillageOf(53, 52, 3);  // both (50, 50) and (52, 49) are near: the first in order wins
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Zone, 2);
  EXPECT_EQ(p.VillageOf(54, 50, 3)->Zone, 3);
  EXPECT_FALSE(p.VillageOf(56, 56, 3));  // a square: (3, 3) off is in, (6, 6) is not
  EXPECT_TRUE(p.VillageOf(103, 97, 3));
}

TEST(Names, SafeNameAndNameProblem) {
  const std::string twenty = "Abcdefghijklmnopqrst";
  const std::string eighteen = "Abcdefghijklmnopqr";
  struct Case {
    std::string name;
    std::string safe;
    bool problem;
  };
  const std::vector<Case> cases = {
      {"Stone Hall", "Stone Hall", false},
      {"  O'Neil-Keep, Ltd. & Co!", "", true},  // 25 characters
      {"Köln 1848", "Köln 1848", false},
      {"Ærøskøbing Đakovo", "Ærøskøbing Đakovo", false},
      {twenty + "u", "", true},           // 21 letters
      {" " + twenty + " ", "", true},      // 22 characters, counted before trimming
      {" " + eighteen + " ", eighteen, false},
      {"Two\tWords", "", false},           // a tab: skipped by the problem check, not allowed in a name
      {"No\u00a0Break", "", false},
      {"Москва", "", true},               // another script
      {"東京", "", true},
      {"ＡＢＣ", "", true},                // full-width forms
      {"aʰb", "", true},                  // a modifier letter
      {"aᴀb", "", true},                  // a phonetic extension
      {"semi;colon", "", true},
      {"emoji 🙂", "", true},
      {std::string("bad\xff utf8"), "", true},
      {"", "", false},
      {"   ", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game::SafeName(c.name), c.safe) << c.name;
    EXPECT_EQ(!game::NameProblem(c.name).empty(), c.problem) << c.name << ": " << game::NameProblem(c.name);
  }
  EXPECT_EQ(game::NameProblem("a;"), "Use only letters, numbers, spaces and the marks ' - . , ! &");
  EXPECT_EQ(game::NameProblem(twenty + "uv"), "At most 20 characters.");
  // The character check comes first.
  EXPECT_EQ(game::NameProblem(twenty + twenty + ";"), "Use only letters, numbers, spaces and the marks ' - . , ! &");
}

TEST(PlayerHandle, AsksTheWorldOnlyForRealPlayers) {
  qm::netretry::testing::loopbackServer ls;
  httplib::Server& svr = ls.srv;
  std::atomic<int> hits{0};
  std::string auth;
  svr.Get(R"(/w1/api/player/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++hits;
    auth = req.get_header_value("Authorization");
    if (req.matches[1] == "5") res.set_content(R"({"handle":"brenna"})", "application/json");
    else if (req.matches[1] == "6") res.set_content(R"({"handle":""})", "application/json");
    else {
      res.status = 404;
      res.set_content(R"({"error":"not_found","message":"no such player"})", "application/json");
    }
  });
  ASSERT_GT(ls.start(), 0);
  const std::string world = ls.url("/w1/");
  auto ctx = game::Ctx::withTimeout(10s);

  auto nature = game::PlayerHandle(ctx, "tok", 0, world);
  ASSERT_TRUE(nature);
  EXPECT_EQ(*nature, "Nature");
  EXPECT_EQ(hits, 0);

  auto h = game::PlayerHandle(ctx, "tok", 5, world);
  ASSERT_TRUE(h) << h.error().text();
  EXPECT_EQ(*h, "brenna");
  EXPECT_EQ(auth, "Bearer tok");
  EXPECT_EQ(*game::PlayerHandle(ctx, "tok", 6, world), "player 6");
  auto missing = game::PlayerHandle(ctx, "tok", 7, world);
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().api());
  EXPECT_EQ(missing.error().api()->Code, "not_found");
  EXPECT_EQ(hits, 3);
}

}  // namespace
