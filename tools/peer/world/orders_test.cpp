// The world side's orders of the action column over a real socket: what
// they check (ownership, stock, room, rights) and what they change. The
// client's side of these orders is in the orders room's tests.
#include "platform/testing_wait.h"
#include "world/orders_testing.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace qm::peer {
namespace {

TEST_F(WorldOrders, QueueAnswersTheFixturesJobsOnThePeersClockAndTrainingAddsToIt) {
  const json q = ada_->order("queue", {{"entity", 5305}});
  ASSERT_TRUE(q.value("ok", false)) << q.dump();
  const json& d = q["data"];
  const std::int64_t now = d.value("now", std::int64_t{0});
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(peer_->nowMs()), 5000.0);
  ASSERT_EQ(d["items"].size(), 3u);
  EXPECT_EQ(d["items"][2].value("type", 0), catalogId("Crossbowman"));
  EXPECT_NEAR(static_cast<double>(d["items"][2].value("ready_at", std::int64_t{0}) - now), 125000.0, 2000.0);
  EXPECT_EQ(d.value("slots", 0), 5);  // an archery range of level 1: "max_queue"

  // Bowmen until the five places are taken: each debits its price.
  const json before = ada_->record();
  EXPECT_TRUE(ada_->order("train", {{"entity", 5305}, {"type", 78}}).value("ok", false));
  const json after = ada_->record();
  EXPECT_EQ(after.value("food", 0), before.value("food", 0) - 40);
  EXPECT_EQ(after.value("wood", 0), before.value("wood", 0) - 30);
  EXPECT_EQ(after.value("pop", 0), before.value("pop", 0) + 1);
  EXPECT_TRUE(ada_->order("train", {{"entity", 5305}, {"type", 78}}).value("ok", false));
  const json full = ada_->order("train", {{"entity", 5305}, {"type", 78}});
  EXPECT_EQ(full.value("error", ""), "queue_full") << full.dump();
  const json q2 = ada_->order("queue", {{"entity", 5305}});
  EXPECT_EQ(q2["data"]["items"].size(), 5u);
  EXPECT_EQ(peer_->world()->entity(5305).value("queue", 0), 5);
}

TEST_F(WorldOrders, EachOrderChecksOwnershipTheCatalogAndTheStock) {
  struct refusedCase {
    const char* op;
    json fields;
    const char* code;
  };
  for (const refusedCase& r : {
           refusedCase{"queue", {{"entity", 5101}}, "forbidden"},           // mira's castle
           refusedCase{"train", {{"entity", 5102}, {"type", 2}}, "forbidden"},
           refusedCase{"queue", {{"entity", 999999}}, "not_found"},
           refusedCase{"train", {{"entity", 5002}, {"type", 78}}, "not_trained_here"},  // bowmen at the barracks
           refusedCase{"train", {{"entity", 5002}, {"type", 2}}, "not_found"},          // another race's troop
           refusedCase{"train", {{"entity", 5002}, {"type", 77}}, "needs_tech"},        // tier 2 without its drill
           refusedCase{"train", {{"entity", 5001}, {"type", catalogId("Human King")}}, "needs_tech"},        // a king without the lineage
           refusedCase{"train_settler", {{"entity", 5001}}, "needs_tech"},
           refusedCase{"train_worker", {{"entity", 5001}, {"type", 5}}, "bad_type"},
           refusedCase{"train_worker", {{"entity", 5002}, {"type", 1}}, "not_castle"},
           refusedCase{"upgrade", {{"entity", 5001}}, "max_level"},                  // keeps are not upgraded
           refusedCase{"upgrade", {{"entity", 5316}}, "max_level"},                  // a house at level 3
           refusedCase{"upgrade", {{"entity", 5006}}, "busy"},                       // still being built
           refusedCase{"workers", {{"entity", 5002}, {"n", 1}}, "not_a_site"},
       }) {
    const json a = ada_->order(r.op, r.fields);
    EXPECT_FALSE(a.value("ok", true)) << r.op << " " << r.fields.dump();
    EXPECT_EQ(a.value("error", ""), r.code) << r.op << " " << r.fields.dump() << " " << a.dump();
    EXPECT_FALSE(a.value("message", "").empty()) << r.op;
  }
  // An upgrade is paid at once and keeps the building busy until it is done.
  const json before = ada_->record();
  ASSERT_TRUE(ada_->order("upgrade", {{"entity", 5002}}).value("ok", false));
  EXPECT_EQ(before.value("wood", 0) - ada_->record().value("wood", 0), 400);
  EXPECT_EQ(peer_->world()->entity(5002).value("level", 0), 2);
  EXPECT_GT(peer_->world()->entity(5002).value("ready_at", std::int64_t{0}), peer_->nowMs());
  EXPECT_EQ(ada_->order("upgrade", {{"entity", 5002}}).value("error", ""), "busy");
  // Without stock nothing is paid.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"wood", 10}}));
  const json poor = ada_->order("upgrade", {{"entity", 5003}});
  EXPECT_EQ(poor.value("error", ""), "not_enough");
  EXPECT_EQ(poor.value("message", ""), "world: you need 90 wood more");
  EXPECT_EQ(ada_->record().value("food", 0), before.value("food", 0) - 300);
  // The upgrade's development (the barracks' 10 a level) comes when it is done.
  EXPECT_EQ(ada_->record().value("score", 0), before.value("score", 0));
  httplib::Client ctl("127.0.0.1", peer_->port());
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 7300000}}.dump(), "application/json"));
  EXPECT_TRUE(platform::testing::waitUntil(
      [&] { return ada_->record().value("score", 0) == before.value("score", 0) + 10; }));
}

TEST_F(WorldOrders, AnUpgradeWaitsForTheQueueTheResearchAndTheRitual) {
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"food", 9000}, {"iron", 9000}, {"gold", 9000}, {"wood", 9000}}));
  // The barracks trains a militia, the idle armory starts a research, the
  // keeper's ritual takes its first troop at the gate.
  ASSERT_TRUE(ada_->order("train", {{"entity", 5002}, {"type", 76}}).value("ok", false));
  ASSERT_TRUE(ada_->order("research", {{"entity", 5309}, {"type", 13}}).value("ok", false));
  const json sacrifice = ada_->order("keeper_sacrifice", {{"entity", 7301}, {"gate", 5321}, {"target", 7304}});
  ASSERT_TRUE(sacrifice.value("ok", false)) << sacrifice.dump();
  struct refusedCase {
    std::int64_t entity;
    const char *code, *message;
  };
  for (const refusedCase& r : {
           refusedCase{5002, "busy", "world: training is in progress: wait for the queue to finish or cancel it"},
           refusedCase{5309, "busy", "world: research is in progress: wait for it and its queue to finish or cancel them"},
           refusedCase{5321, "locked", "world: a keeper's ritual is using this gate"},
       }) {
    const json a = ada_->order("upgrade", {{"entity", r.entity}});
    EXPECT_EQ(a.value("error", ""), r.code) << r.entity << " " << a.dump();
    EXPECT_EQ(a.value("message", ""), r.message) << r.entity;
    EXPECT_EQ(peer_->world()->entity(static_cast<std::uint64_t>(r.entity)).value("level", 0), 1) << r.entity;
  }
  // The other gate is free, and so is this one once the ritual has missed its deadline.
  EXPECT_TRUE(ada_->order("upgrade", {{"entity", 5322}}).value("ok", false));
  httplib::Client c("127.0.0.1", peer_->port());
  ASSERT_TRUE(c.Post("/__peer/clock", json{{"advance_ms", 48 * 3600 * 1000}}.dump(), "application/json"));
  EXPECT_TRUE(ada_->order("upgrade", {{"entity", 5321}}).value("ok", false));
}

TEST_F(WorldOrders, WorkersComeFromTheSitesVillageAndStayWithinItsSlots) {
  // The sawmill holds 3 of 5 and the village one idle lumberjack.
  EXPECT_EQ(ada_->order("workers", {{"entity", 5003}, {"n", 5}}).value("error", ""), "no_idle");
  EXPECT_EQ(ada_->order("workers", {{"entity", 5003}, {"n", 6}}).value("error", ""), "bad_count");
  ASSERT_TRUE(ada_->order("workers", {{"entity", 5003}, {"n", 4}}).value("ok", false));
  EXPECT_EQ(peer_->world()->entity(5003).value("workers", 0), 4);
  const json me = ada_->record();
  EXPECT_EQ(me["villages"][0]["idle"][3], 0);
  EXPECT_EQ(me["idle_workers"][3], 0);
  EXPECT_EQ(me["working_workers"][3], 4);
  EXPECT_EQ(ada_->order("workers", {{"entity", 5003}, {"n", 5}}).value("error", ""), "no_idle");
  // Taking workers off gives them back.
  ASSERT_TRUE(ada_->order("workers", {{"entity", 5003}, {"n", 0}}).value("ok", false));
  EXPECT_EQ(ada_->record()["villages"][0]["idle"][3], 4);
}

TEST_F(WorldOrders, WorkersAndSettlersQueueAtTheCastleAndKingsCostMoreEachTime) {
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"gold", 10000}, {"food", 10000}, {"iron", 10000}, {"wood", 10000}, {"max_castles", 20}}));
  ASSERT_TRUE(peer_->world()->change("research", {{"id", 5001}, {"techs", {5, 6}}}));
  // A lumberjack for a player holding 1 idle + 3 working of them (two are
  // free, then ×1.5 each): 100 × 1.5² = 225 food, 40 × 1.5² = 90 wood.
  json me = ada_->record();
  ASSERT_TRUE(ada_->order("train_worker", {{"entity", 5001}, {"type", 4}}).value("ok", false));
  json now = ada_->record();
  EXPECT_EQ(me.value("food", 0) - now.value("food", 0), 225);
  EXPECT_EQ(me.value("wood", 0) - now.value("wood", 0), 90);
  // The castle's queue has two places.
  const json settler = ada_->order("train_settler", {{"entity", 5001}});
  ASSERT_TRUE(settler.value("ok", false)) << settler.dump();
  // ada holds many castles: her own limit of 20 lets her found more.
  EXPECT_EQ(ada_->record().value("settlers_training", 0), 1);
  EXPECT_EQ(ada_->order("train", {{"entity", 5001}, {"type", catalogId("Human King")}}).value("error", ""), "queue_full");
  const json q = ada_->order("queue", {{"entity", 5001}})["data"];
  ASSERT_EQ(q["items"].size(), 2u);
  EXPECT_EQ(q["items"][0].value("kind", ""), "worker");
  EXPECT_EQ(q["items"][1].value("kind", ""), "settler");
  EXPECT_EQ(q.value("slots", 0), 2);

  // Kings: 1000 gold, then +10 % rounded up to 50 for each one trained.
  ASSERT_TRUE(peer_->world()->change("done", {{"id", 5001}, {"jobs", json::array()}, {"queue", 0}}));
  for (int want : {1000, 1100, 1250}) {
    if (want == 1250) {
      ASSERT_TRUE(peer_->world()->change("done", {{"id", 5001}, {"jobs", json::array()}, {"queue", 0}}));
    }
    const std::int64_t gold = ada_->record().value("gold", 0);
    ASSERT_TRUE(ada_->order("train", {{"entity", 5001}, {"type", catalogId("Human King")}}).value("ok", false)) << want;
    EXPECT_EQ(gold - ada_->record().value("gold", 0), want);
  }
  EXPECT_EQ(ada_->record().value("kings_trained", 0), 3);
}

// Waits, without a deadline of its own beyond the test's, until the
// socket's record satisfies done (the world's clock delivers on its ticks).
bool recordUntil(orderSocket& s, const std::function<bool(const json&)>& done) {
  return platform::testing::waitUntil([&] { return done(s.record()); });
}

// A player who has just joined gets an economy going: the castle's idle
// workers go to a new sawmill, a collection pays what the sawmill makes,
// and a worker and a troop trained are there once their queues run out.
TEST_F(WorldOrders, ANewPlayersWorldRunsWhatItAccepts) {
  const std::string token = signIn("bounced", "my mail bounces back");
  ASSERT_FALSE(token.empty());
  const answer joined = call(token, "POST", "/api/join", {{"race", 3}, {"zone", 0}});
  ASSERT_EQ(joined.status, 200) << joined.body.dump();
  orderSocket me(peer_->worldPort(), token);
  ASSERT_TRUE(me.open());
  json rec = me.record();
  const std::int64_t x = rec["castles"][0]["x"], y = rec["castles"][0]["y"];
  EXPECT_FALSE(rec.contains("villages") && !rec["villages"].empty());
  EXPECT_EQ(rec["idle_workers"], json({4, 4, 4, 4}));
  // The world leads a new player through the tutorial, its lesson's troop
  // the race's first of the barracks.
  const json tut = me.order("tutorial", json::object());
  EXPECT_EQ(tut["data"]["tutorial"].value("state", ""), "active") << tut.dump();
  EXPECT_EQ(tut["data"]["tutorial"].value("step", -1), 0);
  std::int64_t castle = 0;
  for (const json& e : peer_->world()->entitiesIn("w1", x, y, x, y))
    if (e.value("class", "") == "building") castle = e.value("id", std::int64_t{0});
  ASSERT_GT(castle, 0);
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", rec["id"], {{"food", 3000}, {"iron", 3000}, {"wood", 3000}, {"gold", 3000}}));

  // The sawmill and the barracks, built free and at once; the castle's four
  // idle lumberjacks go to work at the sawmill. Each adds its development
  // (the rule book's 5 and 10 a level).
  const std::int64_t score = rec.value("score", 0);
  const json mill = me.order("build", {{"type", catalogId("Human Sawmill")}, {"x", x + 2}, {"y", y}});
  ASSERT_TRUE(mill.value("ok", false)) << mill.dump();
  const json barracks = me.order("build", {{"type", catalogId("Human Barracks")}, {"x", x - 2}, {"y", y}});
  ASSERT_TRUE(barracks.value("ok", false)) << barracks.dump();
  const std::int64_t millId = mill["data"]["entity"], barracksId = barracks["data"]["entity"];
  ASSERT_TRUE(peer_->world()->change("done", {{"id", millId}, {"ready_at", 0}}));
  ASSERT_TRUE(peer_->world()->change("done", {{"id", barracksId}, {"ready_at", 0}}));
  EXPECT_TRUE(recordUntil(me, [&](const json& r) { return r.value("score", 0) == score + 15; }))
      << me.record().value("score", 0);
  const json put = me.order("workers", {{"entity", millId}, {"n", 4}});
  ASSERT_TRUE(put.value("ok", false)) << put.dump();
  rec = me.record();
  EXPECT_EQ(rec["idle_workers"][3], 0);
  EXPECT_EQ(rec["working_workers"][3], 4);

  // The next collection pays four lumberjacks' wood (10 a worker in each
  // 600-second interval, and the mill's nodes): the stock grows.
  const std::int64_t wood = rec["wood"];
  httplib::Client ctl("127.0.0.1", peer_->port());
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 600000}}.dump(), "application/json"));
  ASSERT_TRUE(recordUntil(me, [&](const json& r) { return r.value("wood", 0) > wood; }));
  EXPECT_GE(me.record().value("wood", 0) - wood, 40);

  // A lumberjack at the castle and a Militia at the barracks, their queues run out.
  ASSERT_TRUE(me.order("train_worker", {{"entity", castle}, {"type", 4}}).value("ok", false));
  ASSERT_TRUE(me.order("train", {{"entity", barracksId}, {"type", catalogId("Militia")}}).value("ok", false));
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 600000}}.dump(), "application/json"));
  ASSERT_TRUE(recordUntil(me, [&](const json& r) { return r["idle_workers"][3] == 1; }));
  json units = json::array();
  for (const json& e : peer_->world()->entitiesIn("w1", x - 8, y - 8, x + 8, y + 8))
    if (e.value("class", "") == "unit" && e.value("owner", std::int64_t{0}) == rec["id"]) units.push_back(e);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["type"], catalogId("Militia"));
  EXPECT_EQ(units[0]["hp"], 60);
  EXPECT_EQ(peer_->world()->entity(static_cast<std::uint64_t>(barracksId)).value("queue", -1), 0);
  EXPECT_EQ(peer_->world()->entity(static_cast<std::uint64_t>(castle)).value("queue", -1), 0);
}

// Each kind of job brings what it was paid for once it is over, whether the
// clock runs it out, a speed-up ends it or staff finish it.
TEST_F(WorldOrders, EveryKindOfJobDeliversWhenItIsOver) {
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"gold", 10000}, {"food", 10000}, {"iron", 10000}, {"wood", 10000}, {"max_castles", 20}}));
  ASSERT_TRUE(peer_->world()->change("research", {{"id", 5001}, {"techs", {5, 6, 7}}}));
  // Ada's castle queue, cleared, then a lumberjack and a settler.
  ASSERT_TRUE(peer_->world()->change("done", {{"id", 5001}, {"jobs", json::array()}, {"queue", 0}}));
  const json before = ada_->record();
  ASSERT_TRUE(ada_->order("train_worker", {{"entity", 5001}, {"type", 4}}).value("ok", false));
  ASSERT_TRUE(ada_->order("train_settler", {{"entity", 5001}}).value("ok", false));
  const std::size_t unitsBefore = peer_->world()->entitiesIn("w1", 0, 0, 255, 255).size();
  httplib::Client ctl("127.0.0.1", peer_->port());
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 7300000}}.dump(), "application/json"));

  struct delivered {
    const char* what;
    std::function<bool()> seen;
  };
  for (const delivered& d : {
           delivered{"the lumberjack, idle in her pool and her village",
                     [&] {
                       const json r = ada_->record();
                       return r["idle_workers"][3] == before["idle_workers"][3].get<int>() + 1 &&
                              r["villages"][0]["idle"][3] == before["villages"][0]["idle"][3].get<int>() + 1;
                     }},
           delivered{"the settler, ready in the castle",
                     [&] {
                       return ada_->record().value("settlers_training", -1) == 0 &&
                              peer_->world()->entity(5001).value("ready_settlers", 0) >= 1;
                     }},
           delivered{"the archery range's fixture troops, beside it",
                     [&] {
                       return peer_->world()->entity(5305).value("queue", -1) == 0 &&
                              peer_->world()->entitiesIn("w1", 0, 0, 255, 255).size() >= unitsBefore + 3;
                     }},
           delivered{"the laboratory's research, known in the castle",
                     [&] {
                       const json c = peer_->world()->entity(5001);
                       return peer_->world()->entity(5308).value("jobs", json::array()).empty() &&
                              std::count(c["techs"].begin(), c["techs"].end(), json(11)) == 1;
                     }},
       }) {
    SCOPED_TRACE(d.what);
    EXPECT_TRUE(platform::testing::waitUntil(d.seen));
  }
}

TEST_F(WorldOrders, ActivityIsForTheOwnerAndForTwoFactorStaffOfLevelTwoOrSuperAdmin) {
  const json own = ada_->order("activity", {{"entity", 5003}});
  ASSERT_TRUE(own.value("ok", false)) << own.dump();
  EXPECT_TRUE(own["data"].value("enabled", false));
  EXPECT_EQ(own["data"].value("kept", 0), 10);
  ASSERT_EQ(own["data"]["lines"].size(), 2u);
  EXPECT_EQ(own["data"]["lines"][0].value("text", ""), "Raided by \xee\x80\x80mira\xee\x80\x81.");  // newest first
  // What the owner orders is logged too.
  ASSERT_TRUE(ada_->order("workers", {{"entity", 5003}, {"n", 4}}).value("ok", false));
  EXPECT_EQ(ada_->order("activity", {{"entity", 5003}})["data"]["lines"][0].value("text", ""), "4 lumberjacks at work.");
  // Two-word workers are named as words, not by their price key.
  ASSERT_TRUE(ada_->order("workers", {{"entity", 5302}, {"n", 2}}).value("ok", false));
  EXPECT_EQ(ada_->order("activity", {{"entity", 5302}})["data"]["lines"][0].value("text", ""), "2 gold miners at work.");

  // grace signs in with two-factor; her account's roles decide.
  // Three sign-ins take the steps one before now, now and one after: start
  // early enough in a step that all three fit the peer's window.
  roomInStep();
  auto graceSees = [&](const json& set) {
    setAccount("grace", set);
    auto secret = unbase32(kOrdersGraceSecret);
    static int step = 0;
    const std::string code = totpAt(*secret, peer_->nowMs() / 30000 - 1 + step++);
    orderSocket grace(peer_->worldPort(), signIn("grace", "two factors are better", code));
    if (!grace.open()) return std::string("no socket");
    return grace.order("activity", {{"entity", 5003}}).value("error", std::string("ok"));
  };
  EXPECT_EQ(graceSees({{"world_roles", {{"w1", 2}}}}), "ok");
  EXPECT_EQ(graceSees({{"world_roles", {{"w1", 3}}}}), "forbidden");
  EXPECT_EQ(graceSees({{"world_roles", json::object()}, {"super_admin", true}}), "ok");
  // mira is a super administrator without two-factor sign-in.
  orderSocket mira(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira.open());
  EXPECT_EQ(mira.order("activity", {{"entity", 5003}}).value("error", ""), "forbidden");

  peer_->world()->keepActivity(false);
  const json off = ada_->order("activity", {{"entity", 5003}});
  ASSERT_TRUE(off.value("ok", false));
  EXPECT_FALSE(off["data"].value("enabled", true));
}

// A slow world: each message leaves the lag later, answers and pushes in
// the order sent; with the lag ended they go at once again. The thread hook
// of the options runs on the threads that serve (the accept loop, the HTTP
// workers, the world's thread).
TEST(WorldLag, EveryMessageLeavesThatMuchLaterInOrderAndTheThreadHookRunsOnTheServingThreads) {
  std::mutex mu;
  std::set<std::thread::id> hooked;
  PeerOptions o{.fixtures = QM_PEER_FIXTURES, .control = true, .quiet = true, .worldPort = 0};
  o.onThread = [&] {
    std::lock_guard lk(mu);
    hooked.insert(std::this_thread::get_id());
  };
  Peer peer(o);
  ASSERT_NE(peer.start(0), 0) << peer.error();
  const std::string token = signInToken(peer.port(), "ada", "correct horse battery staple");
  ASSERT_FALSE(token.empty());
  auto ada = std::make_unique<orderSocket>(peer.worldPort(), token);
  ASSERT_TRUE(ada->open());

  peer.world()->lag(std::chrono::milliseconds(400));
  const auto t0 = std::chrono::steady_clock::now();
  const json q = ada->order("queue", {{"entity", 5305}});
  EXPECT_TRUE(q.value("ok", false)) << q.dump();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
  // Answers and pushes keep their order: the next order's answer and the
  // record after it.
  EXPECT_EQ(ada->order("quests", json::object()).value("type", ""), "result");
  EXPECT_TRUE(ada->record().is_object());
  peer.world()->lag(std::chrono::milliseconds(0));
  EXPECT_TRUE(ada->order("queue", {{"entity", 5305}}).value("ok", false));
  ada.reset();
  peer.stop();
  EXPECT_GE(hooked.size(), 3u);
  EXPECT_EQ(hooked.count(std::this_thread::get_id()), 0u);
}

}  // namespace
}  // namespace qm::peer
