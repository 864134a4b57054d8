// The world side's published rules, start zones, castle-area grids and the
// join at an area, over real loopback HTTP against the peer in this process.
#include "credential_testing.h"
#include "crypto.h"
#include "peer.h"
#include "world/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace qm::peer {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// What a test sees of one HTTP answer; raw is kept so that a failed check can print the text even
// when it did not parse.
struct Answer {
  int status = 0;                          // 0: no answer at all
  json body = json::value_t::discarded;  // also when the answer is not JSON
  std::string raw;
};

// Parses without exceptions, so a broken body shows up as a discarded value and a failed
// connection as status 0, and tests can check for both.
Answer answerOf(const httplib::Result& r) {
  Answer a;
  if (!r) return a;
  a.status = r->status;
  a.raw = r->body;
  a.body = json::parse(r->body, nullptr, false);
  return a;
}

// The zone of a cell on a map this wide: squares of 64 cells, numbered row by row from 1.
int zoneOf(int width, int x, int y) { return y / 64 * ((width + 63) / 64) + x / 64 + 1; }

// Each test gets a peer of its own in this process, with fresh world state, so a join or a taken
// area in one test does not reach another.
class WorldRules : public ::testing::Test {
 protected:
  void SetUp() override { start(QM_PEER_FIXTURES); }

  void start(const std::string& fixtures) {
    // Port 0 lets the system choose free ports, so several runs can go on side by side; the client
    // below must therefore ask for the port after the start.
    peer_ = std::make_unique<Peer>(PeerOptions{.fixtures = fixtures, .control = true, .quiet = true, .worldPort = 0});
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    world_ = peer_->world();
    world_http_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->worldPort());
    world_http_->set_read_timeout(10);
  }

  // A session token of the login side, signed in as a client signs in.
  std::string signIn(const std::string& login, const std::string& password) {
    return signInToken(peer_->port(), login, password);
  }

  // An empty token sends no Authorization header at all, which is how the tests ask as a stranger.
  Answer get(const std::string& path, const std::string& token = {}) {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return answerOf(world_http_->Get(path, h));
  }
  Answer join(const std::string& world, const json& body, const std::string& token) {
    return answerOf(world_http_->Post("/" + world + "/api/join", {{"Authorization", "Bearer " + token}}, body.dump(),
                                      "application/json"));
  }
  // The grid of a zone as one string, row by row, one character per area: the area (col, row) is
  // at index row * size + col. A "." is free, "o" the asker's own, "e" an empire mate's and "x"
  // someone else's.
  std::string cells(int zone, const std::string& token, const std::string& world = "w1") {
    auto a = get("/" + world + "/api/join-areas?zone=" + std::to_string(zone), token);
    EXPECT_EQ(a.status, 200) << a.raw;
    return a.body.value("cells", "");
  }

  std::string ada() { return signIn("ada", "correct horse battery staple"); }
  // An account that plays in no world yet.
  std::string newcomer() { return signIn("bounced", "my mail bounces back"); }

  // Declared before the client, so the client is destroyed first and the peer afterwards. world_
  // merely points into the peer and must not be used once the peer is gone.
  std::unique_ptr<Peer> peer_;
  WorldServer* world_ = nullptr;
  std::unique_ptr<httplib::Client> world_http_;
};

// The ids of a catalog's objects.
std::set<std::int64_t> objectIds(const json& catalog) {
  // A set, as the callers just ask whether an id that another fixture mentions exists.
  std::set<std::int64_t> ids;
  for (auto& o : catalog["objects"]) ids.insert(o["id"].get<std::int64_t>());
  return ids;
}

// The catalog and the book are open to a GET without a token; the zone list, the player record and
// a POST to the catalog path still answer 401.
TEST_F(WorldRules, RulesArePublishedWithoutATokenWhileOtherRoutesAskForOne) {
  auto catalog = get("/w1/api/catalog");
  ASSERT_EQ(catalog.status, 200) << catalog.raw;
  for (const char* key : {"objects", "techs", "upgrades", "train_factors"}) EXPECT_TRUE(catalog.body.contains(key)) << key;
  // A tech's effect is one sentence without its full stop: the research tip adds it.
  for (auto& t : catalog.body["techs"]) EXPECT_FALSE(t.value("effect", "").ends_with(".")) << t.value("name", "");
  auto book = get("/w1/api/rules?bare=1");
  ASSERT_EQ(book.status, 200) << book.raw;
  EXPECT_EQ(book.body["scout_tower"]["base"]["food"], 1000);
  // A token, when sent, changes nothing, and the trace tells who sent one.
  EXPECT_EQ(get("/w1/api/rules?bare=1", ada()).body, book.body);
  // The trace lists requests in the order they came, with the query kept out of "path". Two
  // requests went to the rules of w1, the first without a token and the second with ada's, hence
  // false and then true.
  auto trace = world_->requests();
  std::vector<bool> sentToken;
  for (auto& q : trace)
    if (q["path"] == "/w1/api/rules") sentToken.push_back(q["headers"].contains("Authorization"));
  EXPECT_EQ(sentToken, (std::vector<bool>{false, true}));
  EXPECT_EQ(get("/w1/api/join-zones").status, 401);
  EXPECT_EQ(get("/w1/api/me").status, 401);
  EXPECT_EQ(answerOf(world_http_->Post("/w1/api/catalog", "{}", "application/json")).status, 401);

  // The switch holds for the whole world side and not for one world: it is checked on w2 here,
  // after w1 served the factors above. Switching it back brings them back, so the loaded catalog
  // itself was not altered.
  world_->trainFactors(false);
  EXPECT_FALSE(get("/w2/api/catalog").body.contains("train_factors"));
  world_->trainFactors(true);
  EXPECT_EQ(get("/w2/api/catalog").body["train_factors"], json({{"tiered", 2}, {"siege", 3}, {"king_thief", 4}}));
}

// Guards the fixture files against drifting apart: an id used by the map or the rule book has to
// be an object of the catalog, or the client would meet a type it cannot look up.
TEST_F(WorldRules, FixturesAgreeWithTheMapAndWithThemselves) {
  json catalog = get("/w1/api/catalog").body, book = get("/w1/api/rules").body;
  auto ids = objectIds(catalog);
  std::ifstream mapFile(std::string(QM_PEER_FIXTURES) + "/world-map.json");
  json map = json::parse(mapFile);
  for (auto& e : map["entities"]) EXPECT_TRUE(ids.contains(e["type"].get<std::int64_t>())) << e.dump();
  for (auto& t : map["castle_types"]) EXPECT_TRUE(ids.contains(t.get<std::int64_t>())) << t;
  for (auto& [role, list] : book["training"]["trainable_at"].items())
    for (auto& id : list) EXPECT_TRUE(ids.contains(id.get<std::int64_t>())) << role << " " << id;
  // JSON object keys are text, so the ids have to be turned into numbers before the lookup.
  for (auto& [id, rule] : book["objects"]["by_id"].items()) EXPECT_TRUE(ids.contains(std::stoll(id))) << id;
  std::set<std::string> categories;
  for (auto& c : book["tech_categories"]) categories.insert(c["key"]);
  for (auto& t : catalog["techs"]) {
    // An empty category is allowed and means the tech belongs to none; a named one must be listed
    // in the book.
    if (t["category"] != "") {
      EXPECT_TRUE(categories.contains(t["category"])) << t["id"];
    }
  }
  for (auto& [role, ups] : catalog["upgrades"].items()) EXPECT_EQ(ups.size(), 2u) << role;
}

TEST_F(WorldRules, FaultedRouteFailsItsTimesThenAnswersAgain) {
  // An unknown fault name and a count below 1 are both refused and leave nothing behind, or the
  // first requests of the loop below would fail differently.
  EXPECT_FALSE(world_->faultRoute("/api/catalog", "teapot"));
  EXPECT_FALSE(world_->faultRoute("/api/catalog", "drop", 0));
  struct Case {
    const char* route;
    const char* path;
    const char* fault;
    int status;  // 0: the connection closes unanswered
  };
  // The fault is registered for a route without its world, while the requests go to w1 or w2: a
  // fault strikes whichever world is asked next.
  for (auto c : {Case{"/api/catalog", "/w1/api/catalog", "not_json", 200},
                 Case{"/api/rules", "/w2/api/rules?bare=1", "unavailable", 503},
                 Case{"/api/rules", "/w1/api/rules?bare=1", "drop", 0}}) {
    SCOPED_TRACE(c.fault);
    // Two times, then a third request: this shows both that the fault lasts as long as asked and
    // that it ends by itself.
    ASSERT_TRUE(world_->faultRoute(c.route, c.fault, 2));
    for (int i = 0; i < 2; ++i) {
      auto a = get(c.path);
      EXPECT_EQ(a.status, c.status);
      // Holds for the three faults alike: the 200 carries broken text, the 503 a body that is not
      // JSON, and a dropped connection leaves the body at its discarded default.
      EXPECT_TRUE(a.body.is_discarded()) << a.raw;
    }
    auto again = get(c.path);
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.body.is_object());
  }
}

TEST_F(WorldRules, JoinZonesTellEachWorldsZonesAndPlacement) {
  std::string token = ada();
  auto w1 = get("/w1/api/join-zones", token);
  ASSERT_EQ(w1.status, 200) << w1.raw;
  EXPECT_EQ(w1.body["placement"], "chosen");
  ASSERT_EQ(w1.body["zones"].size(), 2u);
  json z0 = w1.body["zones"][0];
  EXPECT_EQ(z0["number"], 0);
  EXPECT_EQ(z0["players"], 4);  // ada, her empire mate, mira and one more: not the Ruined, not the village
  // Six of the zone's 16 areas are not free, and 6 / 16 is 37.5 percent; the grid test below shows
  // the same 10 free areas.
  EXPECT_DOUBLE_EQ(z0["percent"].get<double>(), 37.5);
  EXPECT_EQ(w1.body["zones"][1]["recommended"], true);

  EXPECT_EQ(get("/w2/api/join-zones", token).body["placement"], "random");
  // Without a value the field disappears from both answers instead of being sent empty, which lets
  // a client be tested against a world that does not tell its placement.
  ASSERT_TRUE(world_->placement("w2", std::nullopt));
  auto bare = get("/w2/api/join-zones", token);
  EXPECT_FALSE(bare.body.contains("placement")) << bare.raw;
  EXPECT_FALSE(get("/w2/api/join-areas?zone=0", token).body.contains("placement"));
  // Setting the placement of a world that does not exist is reported as false.
  EXPECT_FALSE(world_->placement("nowhere", "chosen"));
}

// Withdrawn zones: an empty list, or no list at all (404, as for a world that
// never had zones); a join naming a zone that is gone is refused, and one
// without a zone lets the server place the castle.
TEST_F(WorldRules, WithdrawnZonesOfferNoneOrNoList) {
  std::string token = newcomer();
  ASSERT_FALSE(token.empty());
  // With true the list stays but is empty, and the placement is still told; with false, further
  // down, the list itself goes and the route answers 404.
  ASSERT_TRUE(world_->withdrawZones("w2", true));
  auto empty = get("/w2/api/join-zones", token);
  ASSERT_EQ(empty.status, 200) << empty.raw;
  EXPECT_EQ(empty.body["zones"], json::array());
  EXPECT_EQ(empty.body["placement"], "random");

  ASSERT_TRUE(world_->withdrawZones("w1", false));
  auto gone = get("/w1/api/join-zones", token);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body.value("error", ""), "not_found");
  // The zones of w1 are gone by now, so a second withdrawal has nothing to act on and says so.
  EXPECT_FALSE(world_->withdrawZones("w1", true)) << "nothing left to withdraw";
  EXPECT_FALSE(world_->withdrawZones("nowhere", false));
  // Zone 0 existed until the withdrawal, so a client holding an old list gets this refusal. It
  // leaves the account unjoined, which is why the join without a zone can follow with the same
  // token.
  EXPECT_EQ(join("w1", {{"race", 1}, {"zone", 0}}, token).body.value("error", ""), "unknown_zone");
  ASSERT_EQ(join("w1", {{"race", 1}}, token).status, 200);
  auto me = get("/w1/api/me", token).body;
  EXPECT_EQ(me["joined"], true);
  // The server found a place by itself: there is one castle, and it has a cell on the map.
  ASSERT_EQ(me["player"]["castles"].size(), 1u) << me;
  EXPECT_TRUE(me["player"]["castles"][0].contains("x")) << me;
}

TEST_F(WorldRules, GridReadsAsTheAskingAccountSeesIt) {
  std::string token = ada();
  auto z0 = get("/w1/api/join-areas?zone=0", token);
  // Four rows of four: ada's "o" at index 5 is column 1 of row 1, and her mate's "e" at index 7 is
  // column 3 of the same row. The ten dots are the 10 in "free".
  ASSERT_EQ(z0.status, 200) << z0.raw;
  EXPECT_EQ(z0.body, json({{"zone", 0}, {"name", "Aldermoor Vale"}, {"size", 4}, {"cells", "..r..o.ex...x.x."},
                           {"free", 10}, {"total", 16}, {"placement", "chosen"}}));
  // Zone 1 is a grid of three by three, hence nine characters.
  EXPECT_EQ(cells(1, token), "r...e...x");
  // Mira shares no empire with ada's mate: her own castle is the "o".
  EXPECT_EQ(cells(0, signIn("mira", "staff keys open doors")), "..r..x.xx...o.x.");

  // Cuts a single answer: the first read gets three characters, the next one the full grid again.
  // A client has to cope with a string shorter than its grid.
  world_->shortenCells(3);
  EXPECT_EQ(cells(0, token), "..r");
  EXPECT_EQ(cells(0, token), "..r..o.ex...x.x.");

  struct Case {
    const char* query;
    int status;
  };
  // Text that is not a plain number from 0 up is malformed and gets 400: a leading zero, a sign
  // ("%2B" is a plus), a fraction or a number far too large. A well-formed number of a zone that
  // does not exist, 7, gets 404. The error code is the same for both.
  for (auto c : {Case{"", 400}, Case{"?zone=", 400}, Case{"?zone=abc", 400}, Case{"?zone=-1", 400},
                 Case{"?zone=01", 400}, Case{"?zone=%2B1", 400}, Case{"?zone=1.0", 400}, Case{"?zone=7", 404},
                 Case{"?zone=99999999999", 400}}) {
    auto a = get(std::string("/w1/api/join-areas") + c.query, token);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_EQ(a.body.value("error", ""), "unknown_zone") << c.query;
  }
  EXPECT_EQ(get("/w1/api/join-areas?zone=0").status, 401);
}

TEST_F(WorldRules, JoinAtAnAreaFoundsTheCastleThere) {
  std::string token = newcomer(), adaToken = ada();
  ASSERT_FALSE(token.empty());
  // Someone founds a castle between the newcomer's read of the grid and its join.
  ASSERT_EQ(cells(0, token)[0], '.');
  ASSERT_TRUE(world_->takeArea("w1", 0, 0, 0));
  // The three refusals in turn: an area already taken, a column outside the grid (0 to 3 at size
  // 4) and a zone that does not exist.
  EXPECT_FALSE(world_->takeArea("w1", 0, 0, 0));
  EXPECT_FALSE(world_->takeArea("w1", 0, 4, 0));
  EXPECT_FALSE(world_->takeArea("w1", 9, 0, 0));
  // The newcomer still believes (0, 0) is free. The 409 tells a lost race from a bad request, and
  // the account must stay unjoined so that it can pick another area.
  auto taken = join("w1", {{"race", 3}, {"zone", 0}, {"area", {{"col", 0}, {"row", 0}}}}, token);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body["error"], "area_taken");
  EXPECT_EQ(get("/w1/api/me", token).body["joined"], false);

  auto ok = join("w1", {{"race", 3}, {"zone", 0}, {"area", {{"col", 1}, {"row", 0}}}}, token);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  // Index 0 is the area taken above and index 1 the newcomer's new one. Ada sees an "x" for both,
  // as the newcomer is in no empire of hers.
  EXPECT_EQ(cells(0, token), "xor..x.xx...x.x.");
  EXPECT_EQ(cells(0, adaToken).substr(0, 4), "xxr.");
  auto me = get("/w1/api/me", token).body;
  EXPECT_EQ(me["joined"], true);
  // The castle of race 3 stands on the map, in its area, owned by the newcomer.
  auto castle = me["player"]["castles"];
  ASSERT_EQ(castle.size(), 1u);
  // On a map 256 cells wide there are (256 + 63) / 64 = 4 zones in a row, so a castle at (120, 85)
  // would lie in zone 1 * 4 + 1 + 1 = 6. That number differs from the start zone asked for, which
  // is 0 here.
  EXPECT_EQ(castle[0]["zone"], zoneOf(256, castle[0]["x"], castle[0]["y"])) << "the zone of its cell, as on the map";
  EXPECT_EQ(castle[0]["col"], 1);
  EXPECT_EQ(castle[0]["row"], 0);
  int x = castle[0]["x"], y = castle[0]["y"];
  bool found = false;
  // The corners are included, so giving the same cell twice asks for that one cell.
  for (const json& e : world_->entitiesIn("w1", x, y, x, y))
    found = found || (e["x"] == x && e["y"] == y && e["type"] == 99 && e["owner"] == me["player"]["id"]);
  EXPECT_TRUE(found) << x << "," << y;
  // Ten areas were free at first; one went to takeArea and one to the join.
  EXPECT_EQ(get("/w1/api/join-areas?zone=0", token).body["free"], 8);

  // An account plays in a world once, so even a free area is refused. The last line checks that
  // this area, index 3 * 4 + 3 = 15, was not taken on the way.
  auto again = join("w1", {{"race", 3}, {"zone", 0}, {"area", {{"col", 3}, {"row", 3}}}}, token);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "already_joined");
  EXPECT_EQ(cells(0, token)[15], '.');
}

// One token serves for the whole list because a refusal must not join the account; the loop at the
// end confirms that for both worlds.
TEST_F(WorldRules, JoinRefusesWhatItCannotPlace) {
  std::string token = newcomer();
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* world;
    const char* body;
    int status;
    const char* code;
  };
  // These cover a race that does not exist, a zone that is unknown or sent as text, and areas just
  // outside the grid, lacking a row or not an object. The code tells the client which part of its
  // request to mend.
  for (auto c : {Case{"w1", R"({"race": 9, "zone": 0})", 400, "bad_race"},
                 Case{"w1", R"({"race": 3, "zone": 7})", 400, "unknown_zone"},
                 Case{"w1", R"({"race": 3, "zone": "0"})", 400, "unknown_zone"},
                 Case{"w1", R"({"race": 3, "zone": 0, "area": {"col": 4, "row": 0}})", 400, "bad_area"},
                 Case{"w1", R"({"race": 3, "zone": 1, "area": {"col": 0, "row": -1}})", 400, "bad_area"},
                 Case{"w1", R"({"race": 3, "zone": 0, "area": {"col": 1}})", 400, "bad_area"},
                 Case{"w1", R"({"race": 3, "zone": 0, "area": [1, 0]})", 400, "bad_area"},
                 // A world that places castles itself takes no area.
                 Case{"w2", R"({"race": 3, "zone": 0, "area": {"col": 0, "row": 0}})", 400, "bad_area"}}) {
    auto a = join(c.world, json::parse(c.body), token);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_EQ(a.body.value("error", ""), c.code) << c.body;
  }
  for (const char* w : {"w1", "w2"}) EXPECT_EQ(get(std::string("/") + w + "/api/me", token).body["joined"], false);
}

TEST_F(WorldRules, JoinWithoutAnAreaTakesTheFirstFreeOneOfTheZone) {
  std::string token = newcomer();
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(join("w1", {{"race", 2}, {"zone", 0}}, token).status, 200);
  // The search goes row by row from index 0, which is free at first in this zone.
  EXPECT_EQ(cells(0, token).substr(0, 4), "o.r.");
  json body;
  // Keeps the body of the last join in the trace. It must equal what was sent: the area the server
  // chose is not written back into the request.
  for (auto& q : world_->requests())
    if (q["method"] == "POST" && q["path"] == "/w1/api/join") body = q["body"];
  EXPECT_EQ(body, json({{"race", 2}, {"zone", 0}}));

  // Without a zone: zone 0 still. Zone 1 of w2 is full once its last area goes.
  ASSERT_EQ(join("w2", {{"race", 2}}, token).status, 200);
  EXPECT_EQ(cells(0, token, "w2"), "o........");
  std::string mira = signIn("mira", "staff keys open doors");
  // Three areas are all that zone 1 of w2 has left, so the join after them finds none. Mira makes
  // it because the newcomer plays in w2 already and would be refused for that instead.
  for (auto [col, row] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}}) ASSERT_TRUE(world_->takeArea("w2", 1, col, row));
  auto full = join("w2", {{"race", 1}, {"zone", 1}}, mira);
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.body["error"], "zone_full");
}

TEST_F(WorldRules, JoinFoundsTheCastleOnAFreeCellWithTheBooksStartingStockInEveryWorld) {
  std::string token = newcomer();
  ASSERT_FALSE(token.empty());
  // The width is needed to work out the zone of a cell, and both measures to check that the castle
  // is kept off the map's edge.
  struct Case {
    const char* world;
    json body;
    int width, height;
  };
  // A start zone that is a zone of the map holds its areas there; zone 0,
  // no zone at all, or a world without start zones place the castle too.
  for (const auto& c : {Case{"w1", {{"race", 3}, {"zone", 0}}, 256, 256},
                        Case{"w2", {{"race", 3}}, 300, 300},
                        Case{"w7", {{"race", 3}, {"zone", 4}}, 300, 300},
                        Case{"w10", {{"race", 3}, {"zone", 3}, {"area", {{"col", 2}, {"row", 2}}}}, 300, 300},
                        Case{"w11", {{"race", 3}, {"zone", 3}}, 300, 300},
                        Case{"w13", {{"race", 3}}, 400, 300}}) {
    SCOPED_TRACE(c.world);
    auto joined = join(c.world, c.body, token);
    ASSERT_EQ(joined.status, 200) << joined.raw;
    json p = get(std::string("/") + c.world + "/api/me", token).body["player"];
    // The starting stock and workers must be the same in every world of the list, however the
    // castle was placed.
    for (const char* r : {"food", "iron", "gold", "wood"}) EXPECT_EQ(p[r], 500) << r;
    EXPECT_EQ(p["idle_workers"], json({4, 4, 4, 4}));
    ASSERT_EQ(p["castles"].size(), 1u);
    const json castle = p["castles"][0];
    const int x = castle["x"], y = castle["y"];
    // The outermost ring of cells is ruled out, which also leaves the castle a neighbour cell on
    // each side for the check below.
    EXPECT_TRUE(x > 0 && y > 0 && x < c.width - 1 && y < c.height - 1) << x << "," << y;
    EXPECT_EQ(castle["zone"], zoneOf(c.width, x, y));
    // Map zones are numbered from 1, so a start zone 0 has no counterpart on the map and nothing
    // to compare with.
    if (c.body.contains("zone") && c.body["zone"] != 0) {
      EXPECT_EQ(castle["zone"], c.body["zone"]);
    }
    // The first view is centred on the new castle, so a client opens the map there.
    EXPECT_EQ(p["last_view"], json({{"x", x}, {"y", y}, {"zone", castle["zone"]}}));
    // The castle of race 3 stands alone on its cell with nothing around it,
    // on a map with nature: no other castle within two castle radii.
    json around = world_->entitiesIn(c.world, x - 1, y - 1, x + 1, y + 1);
    ASSERT_EQ(around.size(), 1u) << around.dump();
    EXPECT_EQ(around[0]["type"], 99);
    EXPECT_EQ(around[0]["owner"], p["id"]);
    if (std::string(c.world) != "w1") {  // the others' nature is generated
      EXPECT_GT(world_->entitiesIn(c.world, 0, 0, c.width - 1, c.height - 1).size(), 1000u);
    }
    // The object types that count as castles in this test. Within 10 cells each way, any building
    // of these types must be the player's own.
    const std::set<int> castleTypes = {25, 62, 99, 136, 172, 316};
    for (auto& e : world_->entitiesIn(c.world, x - 10, y - 10, x + 10, y + 10))
      if (e["class"] == "building" && castleTypes.contains(e["type"].get<int>())) {
        EXPECT_EQ(e["owner"], p["id"]) << e.dump();
      }
  }
}

TEST_F(WorldRules, OneEmpireNameAndOnePlayerCountPerWorld) {
  std::string token = newcomer(), adaToken = ada();
  // Ada's empire is her record's, in the castle-area grid as on the map: her
  // empire mate's area reads "e".
  EXPECT_EQ(get("/w1/api/me", adaToken).body["player"]["empire"], "Iron Pact");
  EXPECT_EQ(cells(0, adaToken)[7], 'e');
  // The cards count the players the world side knows, as the zone lists do;
  // a join counts at once.
  auto worldsCard = [&](const std::string& world) {
    // The world cards come from the login side, so this client uses the peer's own port and not
    // the world port.
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/worlds", {{"Authorization", "Bearer " + token}});
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    // The two failures give different numbers: -2 when there was no answer and -1 when the world
    // is not on the list. Neither can be mistaken for a count.
    if (!r) return -2;
    const json list = json::parse(r->body);
    for (auto& w : list["worlds"])
      if (w["id"] == world) return w["players"].get<int>();
    return -1;
  };
  // The zone list has no total, so the players of the zones are added up.
  auto zonePlayers = [&](const std::string& world) {
    int n = 0;
    const json zones = get("/" + world + "/api/join-zones", token).body["zones"];
    for (auto& z : zones) n += z["players"].get<int>();
    return n;
  };
  // The test reads the card and the zones before and after one join: both must go from 0 to 1
  // without a restart or a delay.
  EXPECT_EQ(worldsCard("w2"), 0);
  EXPECT_EQ(zonePlayers("w2"), 0);
  ASSERT_EQ(join("w2", {{"race", 1}}, token).status, 200);
  EXPECT_EQ(worldsCard("w2"), 1);
  EXPECT_EQ(zonePlayers("w2"), 1);
  // w1: ada, mira, grace, wanderer, rook, vex and learner play there.
  EXPECT_EQ(worldsCard("w1"), 7);
  EXPECT_EQ(worldsCard("w3"), 230) << "a world without start zones or players keeps its listed count";
}

// The world card, the zone list and the rankings count the same players:
// whoever holds a castle area plays in the world.
TEST_F(WorldRules, TheCardTheZonesAndTheRankingsCountThePlayersAlike) {
  // The newcomer merely reads the cards here, so looking does not change the count.
  const std::string token = ada(), looker = newcomer();
  auto card = [&] {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/worlds", {{"Authorization", "Bearer " + looker}});
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    if (!r || r->status != 200) return -1;
    const json list = json::parse(r->body);
    for (auto& w : list["worlds"])
      if (w["id"] == "w1") return w.value("players", -2);
    return -1;
  };
  auto ranked = [&] { return int(get("/w1/api/ranking", token).body["ranking"].size()); };
  const int players = card();
  EXPECT_EQ(players, ranked());
  json zones = get("/w1/api/join-zones", token).body;
  // A zone holds a part of the world's players, so its count may not exceed the card's.
  for (auto& z : zones["zones"]) EXPECT_LE(z["players"].get<int>(), players);
  // A third account joins, leaving ada and the onlooker as they were; card and ranking must then
  // both have grown by exactly one.
  ASSERT_EQ(join("w1", {{"race", 3}, {"zone", 1}}, signIn("tourist", "a tour of every screen")).status, 200);
  EXPECT_EQ(card(), players + 1);
  EXPECT_EQ(ranked(), players + 1);
}

// Two rules for the fixture files: one that is absent switches off what it would have served,
// while one that is present but wrong keeps the peer from starting.
TEST(WorldRulesFixtures, AbsentFilesAreNotServedAndBrokenOnesStopTheStart) {
  // A folder of this process's own: runs in other trees or at once must not
  // write each other's fixtures.
  fs::path dir = fs::path(::testing::TempDir()) / ("qm-world-rules-fixture-" + std::to_string(::getpid()));
  // Starts again from the full set of fixtures, so a file removed or broken by one case does not
  // linger into the next.
  auto copy = [&] {
    fs::remove_all(dir);
    fs::copy(QM_PEER_FIXTURES, dir, fs::copy_options::recursive);
  };
  copy();
  fs::remove(dir / "catalog.json");
  fs::remove(dir / "join-zones.json");
  {
    // The inner block ends this peer before its folder is deleted and copied again. The rules are
    // still served, which shows that a missing catalog takes down its own route alone.
    Peer p(PeerOptions{.fixtures = dir.string(), .quiet = true, .worldPort = 0});
    ASSERT_NE(p.start(0), 0) << p.error();
    httplib::Client c("127.0.0.1", p.worldPort());
    auto catalog = answerOf(c.Get("/w1/api/catalog"));
    EXPECT_EQ(catalog.status, 404);
    EXPECT_EQ(catalog.body.value("error", ""), "not_found");
    EXPECT_EQ(answerOf(c.Get("/w1/api/rules?bare=1")).status, 200);
  }

  struct Case {
    const char* file;
    const char* text;
    const char* says;
  };
  // Each case is valid in all but one point, and the expected text names the file, world, zone or
  // area at fault, so that whoever edits a fixture can find the spot.
  for (auto c : {Case{"catalog.json", "{not json", "catalog.json: is not a JSON object"},
                 Case{"rules.json", "[]", "rules.json: is not a JSON object"},
                 Case{"join-zones.json", R"({"w9": {"zones": []}})", "names the world \"w9\", which is not served"},
                 Case{"join-zones.json", R"({"w1": {}})", "\"w1\" has no list \"zones\""},
                 Case{"join-zones.json", R"({"w1": {"zones": [{"number": 0, "size": 0}]}})", "zone 0: \"size\""},
                 Case{"join-zones.json", R"({"w1": {"zones": [{"number": 1, "size": 2}, {"number": 1, "size": 2}]}})",
                      "zone 1 is listed twice"},
                 Case{"join-zones.json", R"({"w1": {"zones": [{"number": 0, "size": 2, "taken": [{"col": 2, "row": 0}]}]}})",
                      "zone 0: a taken area lies outside its grid"},
                 Case{"join-zones.json",
                      R"({"w1": {"zones": [{"number": 0, "size": 2, "taken": [{"col": 1, "row": 0}, {"col": 1, "row": 0}]}]}})",
                      "the area (1, 0) is taken twice"},
                 Case{"join-zones.json", R"({"w1": {"empires": {"Silver Oak": [1001]}, "zones": []}})",
                      "player 1001 is in the empire \"Silver Oak\" here and in \"Iron Pact\" on the map"}}) {
    SCOPED_TRACE(c.text);
    copy();
    std::ofstream(dir / c.file, std::ios::trunc) << c.text;
    Peer p(PeerOptions{.fixtures = dir.string(), .quiet = true, .worldPort = 0});
    // A start that fails returns 0 in place of a port, and error() then tells why.
    EXPECT_EQ(p.start(0), 0);
    EXPECT_TRUE(p.error().starts_with("peer: world: ")) << p.error();
    EXPECT_NE(p.error().find(c.says), std::string::npos) << p.error();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::peer
