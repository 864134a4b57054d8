/*
 * Checks the castle-area grid by itself and the joining requests over real HTTP. The grid tests
 * build or parse a ZoneAreas and read its letters through At, at the edges above all. The joining
 * tests talk to joinServer, which gives the reply and status set on it to whatever is asked and
 * records each target and body. A test sets the reply, makes one synchronous call, checks the
 * result and in the end looks at what was recorded.
 */
#include "core/game/areas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/netretry/testing_server.h"

namespace qm::game {
namespace {

using json = nlohmann::json;
// As both Size and row this makes an index near 2^126, far past 64 bits but still inside the
// signed 128 bits At counts in.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();

TEST(ZoneAreas, LettersRowByRowFromTheBottomAndTakenOffTheGrid) {
  // A 3 × 3 grid: row 0 is ". o r", row 1 "e . x", row 2 is cut short.
  ZoneAreas z{.Size = 3, .Cells = ".ore.x."};
  // The index is row × 3 + column: {2, 1} is 5, the 'x', and {0, 2} is 6, the last of the seven
  // letters. {1, 2} is 7, on the grid but past the text.
  struct Row {
    Area a;
    char want;
  } rows[] = {
      {{0, 0}, '.'}, {{1, 0}, 'o'}, {{2, 0}, 'r'}, {{0, 1}, 'e'}, {{2, 1}, 'x'}, {{0, 2}, '.'},
      {{1, 2}, 'x'},   // past the end of the shortened text
      {{-1, 0}, 'x'},  {{0, -1}, 'x'}, {{3, 0}, 'x'}, {{0, 3}, 'x'},
      {{kHuge, kHuge}, 'x'},
  };
  for (const auto& r : rows) EXPECT_EQ(z.At(r.a), r.want) << r.a.Col << "," << r.a.Row;

  // A server's huge size cannot overflow the index, and no size reads free.
  ZoneAreas huge{.Size = kHuge, .Cells = "...."};
  // Only the letters present decide here: index 1 is within the four given, however large the
  // claimed size.
  EXPECT_EQ(huge.At({1, 0}), '.');
  EXPECT_EQ(huge.At({0, kHuge - 1}), 'x');
  EXPECT_EQ(huge.At({kHuge - 1, kHuge - 1}), 'x');
  for (int64_t size : {int64_t{0}, int64_t{-4}, std::numeric_limits<int64_t>::min()}) {
    ZoneAreas none{.Size = size, .Cells = "...."};
    EXPECT_EQ(none.At({0, 0}), 'x') << size;
  }
  EXPECT_EQ(ZoneAreas{.Size = 2}.At({0, 0}), 'x') << "no cells at all: taken everywhere";
}

TEST(ZoneAreas, ParseTheSettlerAreasData) {
  auto z = ParseZoneAreas(R"({"zone": 4, "name": "North", "size": 2, "cells": ".x.o", "free": 2, "total": 4,
                              "placement": "chosen", "more": 1})");
  ASSERT_TRUE(z.has_value()) << z.error();
  EXPECT_EQ(z->Zone, 4);
  EXPECT_EQ(z->Name, "North");
  // Row 1, column 1 of a grid of 2 is index 3, the last letter of ".x.o". The unknown key "more"
  // does not disturb the decoding.
  EXPECT_EQ(z->At({1, 1}), 'o');
  EXPECT_EQ(z->Free, 2);
  EXPECT_EQ(z->Placement, "chosen");
  // An empty object is a valid answer, as no key is required; the cases below fail on broken text,
  // a value that is not an object, or a member of the wrong type.
  EXPECT_TRUE(ParseZoneAreas("{}").has_value());
  for (const char* bad : {"", "[]", "nope", R"({"size": "3"})", R"({"cells": 7})", R"({"zone": 1.5})"})
    EXPECT_FALSE(ParseZoneAreas(bad).has_value()) << bad;
}

// A world server on loopback that answers the joining requests as told and
// keeps what it was asked.
struct joinServer {
  netretry::testing::loopbackServer ls;
  std::mutex mu;
  std::vector<std::string> targets, bodies;
  int status = 200;
  std::string reply = "{}";

  joinServer() {
    // The handler runs on the server's own threads, so the mutex guards the two lists against the
    // test thread. It captures this, so the joinServer has to stay where it was built.
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      targets.push_back(req.target);
      bodies.push_back(req.body);
      res.status = status;
      res.set_content(reply, "application/json");
    };
    ls.srv.Get(".*", answer);
    ls.srv.Post(".*", answer);
    ls.start();
  }
  // The URL ends in two slashes on purpose: the targets checked below hold a single one before
  // "api", so the client must trim them.
  World world() { return World{.ID = "w1", .URL = ls.url("/w1//")}; }
};

// Each call gets a fresh limit of ten seconds, so a request that hangs fails the test instead of
// blocking it.
Ctx ctx() { return Ctx::withTimeout(std::chrono::seconds(10)); }

TEST(Joining, ZonesAreasAndTheJoinRequest) {
  joinServer s;
  s.reply = R"({"zones": [{"number": 0, "name": "South", "players": 3, "percent": 12.5, "recommended": true}]})";
  auto zones = JoinZonesInfo(ctx(), "tok", s.world());
  ASSERT_TRUE(zones.has_value()) << zones.error().text();
  ASSERT_EQ(zones->Zones.size(), 1u);
  EXPECT_DOUBLE_EQ(zones->Zones[0].Percent, 12.5);
  EXPECT_TRUE(zones->Zones[0].Recommended);
  EXPECT_EQ(zones->Placement, "original") << "no placement reads as the original rule";
  s.reply = R"({"zones": [], "placement": "chosen"})";
  EXPECT_EQ(JoinZonesInfo(ctx(), "tok", s.world())->Placement, "chosen");
  s.reply = R"({"zones": {}})";
  EXPECT_TRUE(JoinZonesInfo(ctx(), "tok", s.world()).error().is(ErrDecode));

  // A round million would show a number written with an exponent or with separators in the query.
  s.reply = R"({"zone": 1000000, "size": 1, "cells": "."})";
  auto grid = JoinAreas(ctx(), "tok", 1000000, s.world());
  ASSERT_TRUE(grid.has_value()) << grid.error().text();
  EXPECT_EQ(grid->At({0, 0}), '.');
  s.reply = R"({"cells": ["."]})";
  EXPECT_TRUE(JoinAreas(ctx(), "tok", 7, s.world()).error().is(ErrDecode));

  s.reply = "{}";
  auto joined = JoinAt(ctx(), "tok", 3, 0, {2, 5}, s.world());
  ASSERT_TRUE(joined.has_value()) << joined.error().text();
  EXPECT_TRUE(*joined);
  std::lock_guard lock(s.mu);
  EXPECT_EQ(s.targets[0], "/w1/api/join-zones");
  // The first three requests were for join-zones, so index 3 is the first join-areas request.
  EXPECT_EQ(s.targets[3], "/w1/api/join-areas?zone=1000000") << "plain decimal";
  // Both sides are parsed before they are compared, so the order of the keys does not matter.
  EXPECT_EQ(json::parse(s.bodies.back()), json::parse(R"({"race": 3, "zone": 0, "area": {"col": 2, "row": 5}})"))
      << "every key always sent, a zone of 0 too";
}

TEST(Joining, RefusalsOfTheJoin) {
  joinServer s;
  struct Row {
    int status;
    const char* code;
    bool fails;
  } rows[] = {
      {409, "already_joined", false},
      {409, "player_already_here", false},  // "already" anywhere in the code
      {409, "area_taken", true},
      {400, "already_joined", true},  // only a 409 is the join done before
      {500, "", true},
  };
  for (const auto& r : rows) {
    s.status = r.status;
    s.reply = json{{"error", r.code}, {"message", "no"}}.dump();
    auto got = JoinAt(ctx(), "tok", 1, 2, {0, 0}, s.world());
    EXPECT_EQ(!got.has_value(), r.fails) << r.status << " " << r.code;
    if (got) {
      EXPECT_FALSE(*got) << r.code;
    } else {
      // A refusal answered by the server carries its code in api(); a failure of the transport has
      // none, which the last case checks.
      ASSERT_NE(got.error().api(), nullptr) << r.code;
      EXPECT_EQ(got.error().api()->Code, r.code);
    }
  }
  // Nothing listening: the transport's failure, not a refusal.
  World gone{.URL = "http://127.0.0.1:1"};
  auto none = JoinAt(ctx(), "tok", 1, 2, {0, 0}, gone);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().api(), nullptr);
}

}  // namespace
}  // namespace qm::game
