// The play scene's world link against the local test peer's world side, both
// in this process: a real sign-in, who-am-I, ticket and websocket over
// loopback, with the test running the posted closures as the UI thread would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/device.h"
#include "core/auth/signin.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/orders.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/engine.h"
#include "internal/desk/shell/agent.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/orders.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"
#include "peer.h"
#include "world/server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace desk = qm::desk;
namespace game = qm::game;

// Recording fakes in the order path's slots for one test.
struct SlotFakes {
  desk::playHooks saved = desk::playHook;
  int quests = 0, challenges = 0;
  std::vector<int64_t> stale;
  SlotFakes() {
    desk::playHook.questsSoon = [this](desk::playScene&) { ++quests; };
    desk::playHook.botFetch = [this](desk::playScene&, std::string_view note) {
      EXPECT_EQ(note, "");
      ++challenges;
    };
    desk::playHook.queueStale = [this](desk::playScene&, int64_t id) { stale.push_back(id); };
  }
  ~SlotFakes() { desk::playHook = saved; }
};

// Counts a completion's calls and keeps the last result (UI thread only).
struct Seen {
  int calls = 0;
  game::Result last;
  std::function<void(const game::Result&)> fn() {
    return [this](const game::Result& r) {
      ++calls;
      last = r;
    };
  }
};

class WorldLink : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-worldlink-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    g.cfg.StateDir = (dir_ / "state").string();
    // The flat view: its chunks stay inside the world around ada's last view.
    desk::prefs flat;
    flat.View = "strategy";
    flat.save(g.cfg.StateDir);

    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    o.worldPort = 0;
    peer_ = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    world_ = peer_->world();
    ASSERT_NE(world_, nullptr);
    world.ID = "w1";
    world.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";

    qm::auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto s = c.LoginWith(qm::auth::Ctx::withTimeout(30s), "ada", "correct horse battery staple", "", nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {c.BaseURL, s->Token, "ada"};

    // Back-off waits at a twentieth of their length, each attempt noted.
    savedBackoff_ = desk::linkBackoff;
    desk::linkBackoff = [this](int attempt) {
      std::lock_guard lk(mu_);
      attempts_.push_back(attempt);
      return desk::linkBackoffTable(attempt) / 20;
    };
  }
  void TearDown() override {
    g.current.reset();
    g.retired.clear();
    while (auto f = g.events->take()) f();
    desk::linkBackoff = savedBackoff_;
    if (peer_) peer_->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  desk::playScene* start() {
    auto s = desk::newPlayScene(g, world);
    desk::playScene* p = s.get();
    g.setScene(std::move(s));
    scene_ = p;
    return p;
  }

  // Runs posted closures and the scene's frame update until done() holds.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (auto f = g.events->take()) f();
      if (scene_ && g.current.get() == scene_) scene_->update(g);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  bool up() { return !scene_->linkIsDown().first; }

  // The websocket messages the peer received with this op.
  std::vector<json> sentOps(const std::string& op) {
    std::vector<json> out;
    for (auto& t : world_->received()) {
      json j = json::parse(t, nullptr, false);
      if (j.is_object() && j.value("op", "") == op) out.push_back(j);
    }
    return out;
  }
  int ticketRequests() {
    int n = 0;
    for (auto& q : world_->requests())
      if (q.value("path", "") == "/w1/api/ws-ticket") ++n;
    return n;
  }
  std::vector<int> attempts() {
    std::lock_guard lk(mu_);
    return attempts_;
  }

  desk::Game g;
  game::World world;
  std::unique_ptr<qm::peer::Peer> peer_;
  qm::peer::WorldServer* world_ = nullptr;
  desk::playScene* scene_ = nullptr;
  std::filesystem::path dir_;
  std::function<std::chrono::milliseconds(int)> savedBackoff_;
  std::mutex mu_;
  std::vector<int> attempts_;
};

// The 2 x 1 chunks of the view around ada's last view (120, 85), her
// castle, on the 970 x 672 map of a 1280 x 720 window at 48 pixels a cell,
// then the ring around them, row by row.
const std::vector<std::vector<int64_t>> kViewAndRing = {
    {3, 2}, {4, 2},                                          // the view
    {2, 1}, {3, 1}, {4, 1}, {5, 1}, {2, 2}, {5, 2}, {2, 3},  // the ring
    {3, 3}, {4, 3}, {5, 3}};

TEST_F(WorldLink, SessionRunsEndToEnd) {
  desk::playScene* s = start();
  EXPECT_EQ(s->statusNow().first, "Connecting...");
  ASSERT_TRUE(pump([&] { return up() && s->m->Len() > 0; })) << s->statusNow().first;
  EXPECT_EQ(s->statusNow(), (std::pair<std::string, bool>{"Connected", false}));
  ASSERT_NE(s->player(), nullptr);
  EXPECT_EQ(s->player()->ID, 1001);
  ASSERT_TRUE(s->m->Get(5001));  // her castle, from the snapshot

  // The camera lands on the last view and does not report it back; the
  // view's chunks and their ring are asked for in one request and all arrive.
  ASSERT_TRUE(pump([&] { return s->m->HeldChunks() == 12 && s->haveView; })) << s->m->HeldChunks();
  EXPECT_TRUE(s->centered);
  EXPECT_EQ(s->cx, 120);
  EXPECT_EQ(s->cy, 85);
  EXPECT_TRUE(sentOps("set_view").empty());
  auto chunks = sentOps("chunks");
  ASSERT_GE(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]["id"], 900000001);
  EXPECT_EQ(chunks[0]["want"], json(kViewAndRing));
  EXPECT_TRUE(s->m->ChunkMode());
  EXPECT_TRUE(s->haveView);
  EXPECT_EQ(s->lastView, (std::array<int32_t, 4>{64, 32, 191, 127}));

  // An order reaches the server and its result reaches its callback once.
  Seen seen;
  s->command("set_view", json{{"x", 3}, {"y", 4}}, seen.fn());
  EXPECT_EQ(seen.calls, 0);  // never inside command itself
  ASSERT_TRUE(pump([&] { return seen.calls > 0; }));
  EXPECT_TRUE(seen.last.OK) << seen.last.Error;
  EXPECT_EQ(json::parse(seen.last.Data)["op"], "set_view");
  // The scene sends views of its own too: this order is the one with its id.
  std::vector<json> order;
  for (auto& v : sentOps("set_view"))
    if (v["id"] == seen.last.ID) order.push_back(v);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0]["x"], 3);
  EXPECT_EQ(order[0]["y"], 4);
  EXPECT_TRUE(s->opOf.find(seen.last.ID) == s->opOf.end());

  // A change the server pushes lands in the model.
  ASSERT_TRUE(world_->change("update", json{{"id", 7001}, {"hp", 3}}));
  ASSERT_TRUE(pump([&] {
    auto e = s->m->Get(7001);
    return e && e->HP == 3;
  }));

  // Fields named "id" or "op" cannot take the order's own; the order fails
  // alone and the link stays.
  Seen bad;
  s->command("set_view", json{{"id", 77}}, bad.fn());
  ASSERT_TRUE(pump([&] { return bad.calls > 0; }));
  EXPECT_EQ(bad.last.Error, game::CodeNotSent);
  EXPECT_TRUE(up());

  // The camera's last centre goes out when the scene closes.
  s->cx = 130.5;  // rounds away from zero
  s->cy = 90;
  s->close();
  ASSERT_TRUE(world_->waitUntil(
      [&] {
        for (auto& v : sentOps("set_view"))
          if (v["x"] == 131 && v["y"] == 90) return true;
        return false;
      },
      5s))
      << ::testing::PrintToString(world_->received());
  EXPECT_EQ(seen.calls, 1);
}

// A selected unit that leaves the held map keeps its card from "entity"
// answers; once the server no longer knows it, the gone note and a slower
// refresh. Closing reports a moved camera once more and ends the catalog
// loader's wait at once.
TEST_F(WorldLink, OffScreenSelectionAndClose) {
  ASSERT_TRUE(world_->faultRoute("/api/catalog", "unavailable", 50));
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->HeldChunks() == 12 && s->m->Get(7001); }));
  s->sel = 7001;
  auto entityAsks = [&] { return sentOps("entity").size(); };

  ASSERT_TRUE(world_->change("update", json{{"id", 7001}, {"x", 250}, {"y", 250}}));
  ASSERT_TRUE(pump([&] { return !s->m->Get(7001) && s->far.have() && s->far.e->X == 250; }));
  EXPECT_EQ(entityAsks(), 1u);
  EXPECT_TRUE(s->selectedOffScreen());
  EXPECT_EQ(s->selectedEntity()->Y, 250);
  EXPECT_EQ(sentOps("entity")[0]["entity"], 7001);
  pump([] { return false; }, 50ms);
  EXPECT_EQ(entityAsks(), 1u);  // not again within 2 s

  ASSERT_TRUE(world_->change("remove", json{{"id", 7001}}));
  s->far.asked -= 2s;
  ASSERT_TRUE(pump([&] { return !s->far.gone.empty(); }));
  EXPECT_EQ(entityAsks(), 2u);
  EXPECT_TRUE(s->selectedOffScreen());  // the last known copy stays
  EXPECT_EQ(s->far.e->X, 250);
  s->far.asked -= 3s;  // 5 s after the gone note: still waiting
  pump([] { return false; }, 50ms);
  EXPECT_EQ(entityAsks(), 2u);
  s->far.asked -= 5s;
  ASSERT_TRUE(pump([&] { return entityAsks() == 3u; }));
  s->sel = 0;
  pump([] { return false; }, 20ms);
  EXPECT_EQ(s->far.id, 0);
  // Another player's castle under the fog is not for ada to look up.
  Seen hidden;
  s->command("entity", json{{"entity", 5101}}, hidden.fn());
  ASSERT_TRUE(pump([&] { return hidden.calls > 0; }));
  EXPECT_EQ(hidden.last.Error, "not_found");

  // The loader waits its 5 s between tries; close ends that at once.
  ASSERT_TRUE(world_->waitUntil(
      [&] {
        for (auto& q : world_->requests())
          if (q.value("path", "") == "/w1/api/catalog") return true;
        return false;
      },
      5s));
  s->cx = 124;
  s->close();
  const auto t0 = std::chrono::steady_clock::now();
  g.current.reset();  // joins every task of the scene
  scene_ = nullptr;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  auto views = [&] {
    int n = 0;
    for (auto& v : sentOps("set_view")) n += v["x"] == 124 && v["y"] == 85;
    return n;
  };
  // The peer reads the socket on a thread of its own: the last report can
  // land there a moment after the scene is gone.
  world_->waitUntil([&] { return views() >= 1; }, 2s);
  EXPECT_EQ(views(), 1);
}

// The websocket's opening request is not an HTTP request of the transport,
// but it carries the client's headers all the same.
TEST_F(WorldLink, TheSocketOpensWithTheClientsHeaders) {
  desk::installAgent();
  desk::forgetDeviceHosts();
  desk::allowDeviceHeaders(world.URL);
  start();
  bool opened = pump([&] { return up(); });
  desk::forgetDeviceHosts();
  ASSERT_TRUE(opened);
  json hs = world_->handshakes();
  ASSERT_FALSE(hs.empty());
  const json& h = hs.back()["headers"];
  EXPECT_EQ(h.value("User-Agent", ""), "Quellmarch/" + std::string(desk::buildNameText));
  EXPECT_EQ(h.value("X-QM-Device", ""), qm::auth::ThisDevice().FP);
}

// The staff watch and full vision follow the super-administrator role of the
// account record the sign-in brought; full vision also the player's setting.
TEST_F(WorldLink, FullVisionAndTheStaffWatchFollowTheAccountsRole) {
  qm::auth::Client c;
  c.BaseURL = g.sess.LoginURL;
  auto signIn = [&](const char* login, const char* password) {
    auto s = c.LoginWith(qm::auth::Ctx::withTimeout(30s), login, password, "", nullptr);
    EXPECT_TRUE(s) << s.error().text();
    if (!s) return;
    auto me = c.Me(qm::auth::Ctx::withTimeout(30s), s->Token);
    EXPECT_TRUE(me) << me.error().text();
    if (me) {
      g.sess = {c.BaseURL, s->Token, login};
      g.me = *me;
    }
  };
  auto leaveFullVision = [&](bool on) {
    desk::prefs p = desk::loadPrefs(g.cfg.StateDir);
    p.FullVision = on;
    p.save(g.cfg.StateDir);
  };
  struct Case {
    const char* login;
    const char* password;
    bool setting;
    bool superAdmin, fullVision;
  } cases[] = {
      {"ada", "correct horse battery staple", true, false, false},  // no staff role: the setting does nothing
      {"mira", "staff keys open doors", false, true, false},
      {"mira", "staff keys open doors", true, true, true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.login) + (t.setting ? " with" : " without") + " the setting");
    signIn(t.login, t.password);
    leaveFullVision(t.setting);
    auto s = desk::newPlayScene(g, world);
    EXPECT_EQ(s->superAdmin, t.superAdmin);
    EXPECT_EQ(s->fullVision, t.fullVision);
  }

  // The last one asks the world for the whole map as its link comes up.
  start();
  ASSERT_TRUE(pump([&] { return up(); }));
  ASSERT_TRUE(world_->waitUntil([&] { return !sentOps("full_vision").empty(); }, 10s));
  EXPECT_EQ(sentOps("full_vision"), (std::vector<json>{json{{"op", "full_vision"}, {"on", true}}}));
}

TEST_F(WorldLink, TicketThroughALineOfTwo) {
  world_->queue(2, 1);
  desk::playScene* s = start();
  bool sawLine = false;
  ASSERT_TRUE(pump([&] {
    sawLine = sawLine || s->statusNow().first.starts_with("The game is very busy. You are number ");
    return up();
  }));
  EXPECT_TRUE(sawLine);
  EXPECT_EQ(ticketRequests(), 3);  // two places in line, then the ticket
  EXPECT_EQ(s->statusNow().first, "Connected");
}

TEST_F(WorldLink, ABrokenSocketFailsWaitingOrdersAndReconnects) {
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->HeldChunks() == 12; }));
  const auto chunkRequests = sentOps("chunks").size();

  world_->stall(true);
  Seen a, b;
  s->command("wait_a", nullptr, a.fn());
  s->command("wait_b", nullptr, b.fn());
  // Each order is sent on a task of its own: both must have arrived before
  // the socket dies, or the later one was never sent.
  ASSERT_TRUE(world_->waitUntil([&] { return sentOps("wait_a").size() == 1 && sentOps("wait_b").size() == 1; }, 5s));
  world_->stall(false);

  world_->killSockets();
  ASSERT_TRUE(pump([&] { return a.calls && b.calls; }));
  // Both went out: the world may have carried them out, and the message
  // says so rather than that they failed.
  for (Seen* x : {&a, &b}) {
    EXPECT_EQ(x->last.Error, game::CodeConnectionLost);
    EXPECT_EQ(x->last.Message,
              "The connection was lost before the answer came: the order may have been carried out. The game shows "
              "what it did once it is connected again.");
  }
  EXPECT_NE(a.last.ID, b.last.ID);

  // Back up after the first back-off step, with the chunk store asked again.
  ASSERT_TRUE(pump([&] { return up() && sentOps("chunks").size() > chunkRequests && s->m->HeldChunks() == 12; }));
  EXPECT_EQ(attempts(), std::vector<int>{0});
  EXPECT_EQ(world_->openSockets(), 1);
  EXPECT_EQ(s->linkSinceOrZero(), desk::playClock::time_point{});
  EXPECT_EQ(sentOps("chunks").back()["want"], json(kViewAndRing));
  EXPECT_TRUE(s->m->Get(5001));
  pump([] { return false; }, 100ms);
  EXPECT_EQ(a.calls + b.calls, 2);  // each exactly once

  // Orders while the link is marked down fail with the loss, at the next frame.
  world_->offline(true);
  ASSERT_TRUE(pump([&] { return s->linkSinceOrZero() != desk::playClock::time_point{}; }));
  Seen c;
  s->command("later", nullptr, c.fn());
  EXPECT_EQ(c.calls, 0);
  ASSERT_TRUE(pump([&] { return c.calls > 0; }));
  EXPECT_EQ(c.last.Error, game::CodeConnectionLost);
  auto [down, since] = s->linkIsDown();
  EXPECT_TRUE(down);
  EXPECT_EQ(since, s->linkSinceOrZero());  // "Reconnecting...", not the first connection

  // Failing attempts walk the back-off table; the next success resets it.
  // (Each failing attempt also waits out the transport's own retries.)
  ASSERT_TRUE(pump([&] { return attempts().size() >= 6; }, 40s)) << ::testing::PrintToString(attempts());
  world_->offline(false);
  ASSERT_TRUE(pump([&] { return up(); }));
  auto seq = attempts();
  ASSERT_GE(seq.size(), 6u);
  // The first loss, then the second loss and the failures after it.
  EXPECT_EQ(std::vector<int>(seq.begin(), seq.begin() + 6), (std::vector<int>{0, 0, 1, 2, 3, 4}));
}

// Refusals, orders never answered and sends that fail: each completion runs
// once, on the UI thread; only a world-changing success brings the quests forward.
TEST_F(WorldLink, RefusedUnansweredAndUnsentOrdersCompleteOnce) {
  SlotFakes fakes;
  const auto savedWait = desk::orderAnswerWait;
  const auto savedSend = desk::sendOrder;
  // A busy server is given the world link's whole wait before an order is late.
  EXPECT_EQ(savedWait, std::chrono::milliseconds(game::OrderTimeout));
  desk::playScene* s = start();
  // Up and centred on the last view, which is not reported back.
  ASSERT_TRUE(pump([&] { return up() && s->haveView && s->opOf.empty(); }));
  int quests = fakes.quests;

  world_->refuseOp("attack", "too_far", "world: that target is too far away");
  Seen refused;
  s->command("attack", json{{"entity", 7001}}, refused.fn());
  ASSERT_TRUE(pump([&] { return refused.calls > 0; }));
  EXPECT_EQ(refused.last.Error, "too_far");
  EXPECT_EQ(refused.last.Message, "world: that target is too far away");
  EXPECT_EQ(fakes.quests, quests);

  Seen accepted;
  s->command("set_view", json{{"x", 120}, {"y", 85}}, accepted.fn());
  ASSERT_TRUE(pump([&] { return accepted.calls > 0; }));
  EXPECT_TRUE(accepted.last.OK);
  EXPECT_EQ(fakes.quests, quests + 1);
  quests = fakes.quests;

  // An answer late past the wait: the order completes as late (not failed),
  // and the answer that comes after still reaches the log and brings the
  // quests forward; the completion is not called again.
  // Only this order waits a short while: the answered ones above keep the
  // whole wait, so a loaded machine's slow answer is never taken for none.
  desk::orderAnswerWait = 300ms;
  world_->ignoreOp("slow_op", true);
  Seen unanswered;
  s->command("slow_op", nullptr, unanswered.fn());
  ASSERT_TRUE(pump([&] { return unanswered.calls > 0; }, 3s));
  EXPECT_EQ(unanswered.last.Error, game::CodeNoAnswer);
  EXPECT_EQ(unanswered.last.Message, "The game has not answered yet. The order may still be carried out.");
  EXPECT_TRUE(s->opOf.contains(unanswered.last.ID)) << "the op stays filed for the late answer";
  EXPECT_TRUE(up()) << "a missing answer leaves the link alone";
  EXPECT_EQ(fakes.quests, quests);
  ::testing::internal::CaptureStderr();  // the log without a keeper
  world_->push(json{{"type", "result"}, {"id", unanswered.last.ID}, {"ok", true}}.dump());
  const bool answered = pump([&] { return !s->opOf.contains(unanswered.last.ID); });
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answered);
  EXPECT_EQ(unanswered.calls, 1);
  EXPECT_EQ(fakes.quests, quests + 1) << "a late success still counts as a change to the world";
  quests = fakes.quests;
  EXPECT_NE(logged.find("order answered late: slow_op (id " + std::to_string(unanswered.last.ID) + ")"),
            std::string::npos)
      << logged;

  // The next send fails: the problem toast, the order's own failure, and the
  // link closed with 1000 "bye" and built again.
  std::atomic<bool> failNext{true};
  desk::sendOrder = [&](game::Conn& c, const game::Ctx& ctx, int64_t id, std::string_view op,
                        const json& f) -> std::expected<void, game::Failure> {
    if (failNext.exchange(false)) return std::unexpected(game::Failure(game::ErrNetwork));
    return c.Command(ctx, id, op, f);
  };
  const int tickets = ticketRequests();
  // The panel shows the refusal's sentence, as most do; the toast keeps the reason.
  Seen unsent;
  s->command("set_view", json{{"x", 121}, {"y", 85}}, [&](const game::Result& r) {
    unsent.fn()(r);
    s->sayBad(game::Sentence(r));
  });
  EXPECT_EQ(unsent.calls, 0);
  ASSERT_TRUE(pump([&] { return unsent.calls > 0; }));
  const std::string why = "The order could not be sent: " + game::Failure(game::ErrNetwork).text();
  EXPECT_EQ(unsent.last.Error, game::CodeNotSent);
  EXPECT_EQ(unsent.last.Message, why);
  pump([] { return false; }, 50ms);
  EXPECT_EQ(s->toast.text, why);
  EXPECT_TRUE(s->toast.bad);
  ASSERT_TRUE(world_->waitUntil([&] { return !world_->closes().empty(); }, 5s));
  EXPECT_EQ(world_->closes().back(), (json{{"code", 1000}, {"reason", "bye"}}));
  ASSERT_TRUE(pump([&] { return up() && ticketRequests() > tickets; }));
  pump([] { return false; }, 100ms);
  EXPECT_EQ(unsent.calls + unanswered.calls + refused.calls + accepted.calls, 4);
  EXPECT_EQ(fakes.quests, quests);
  EXPECT_EQ(fakes.challenges, 0);

  desk::sendOrder = savedSend;
  desk::orderAnswerWait = savedWait;
}

// The rules catalog comes once per connection, without the token, and is
// tried again until the world server answers with something readable.
TEST_F(WorldLink, CatalogIsLoadedAgainUntilTheServerAnswersAndOncePerConnection) {
  const auto savedWait = desk::catalogRetryWait;
  desk::catalogRetryWait = 50ms;
  ASSERT_TRUE(world_->faultRoute("/api/rules", "unavailable", 2));
  ASSERT_TRUE(world_->faultRoute("/api/catalog", "not_json", 1));
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return s->cat != nullptr; })) << "no catalog";
  desk::catalogRetryWait = savedWait;
  auto asked = [&](const std::string& path) {
    int n = 0;
    for (auto& q : world_->requests())
      if (q.value("path", "") == path) {
        ++n;
        EXPECT_FALSE(q["headers"].contains("authorization")) << path;
      }
    return n;
  };
  // A catalog that is no JSON, then two refusals of the rules, then both.
  EXPECT_EQ(asked("/w1/api/catalog"), 4);
  EXPECT_EQ(asked("/w1/api/rules"), 3);
  const auto king = std::find_if(s->cat->Objects.begin(), s->cat->Objects.end(),
                                 [](const auto& kv) { return kv.second.Name == "Human King"; });
  ASSERT_NE(king, s->cat->Objects.end());
  EXPECT_EQ(king->second.Name, king->second.NameEN) << "English shows the English names";
  EXPECT_EQ(s->cat->UnitKind(king->first), "Castle unit");

  // A new connection loads it once more.
  auto first = s->cat;
  ASSERT_TRUE(pump([&] { return up(); }));
  world_->killSockets();
  ASSERT_TRUE(pump([&] { return s->cat != first; }));
  EXPECT_EQ(asked("/w1/api/catalog"), 5);
  EXPECT_EQ(asked("/w1/api/rules"), 4);
}

TEST_F(WorldLink, ReplacedEndsTheSessionWithoutReconnecting) {
  desk::playScene* s = start();
  // The snapshot comes once the peer holds the socket; before it, a
  // replacement would find no socket to replace.
  ASSERT_TRUE(pump([&] { return up() && s->m->Len() > 0; }));
  const int tickets = ticketRequests();
  world_->replace();
  ASSERT_TRUE(pump([&] { return g.sceneIs("loginScene"); }));
  EXPECT_EQ(g.note, "This account signed in on another connection, so this one was closed. Sign in again to play here.");
  EXPECT_TRUE(g.sess.Token.empty());
  (void)s;
  scene_ = nullptr;
  g.retired.clear();  // the scene ends its tasks
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ticketRequests(), tickets);
  EXPECT_TRUE(attempts().empty());
}

// A dialog of the play scene open when the account signs in elsewhere is
// answered as cancelled while the scene still lives; the sign-in screen that
// follows neither shows it nor lets Enter confirm it into the ended scene.
TEST_F(WorldLink, ADialogOpenWhenReplacedEndsWithItsScene) {
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->Len() > 0; }));
  int answers = 0;
  bool confirmed = false;
  desk::ask("Leave the empire?", "Leave", "", false, "", [s, &answers, &confirmed](bool ok, const std::string&) {
    ++answers;
    confirmed = ok;
    if (ok) s->say("You left the empire.");  // as a real answer writes into its scene
  });
  world_->replace();
  ASSERT_TRUE(pump([&] { return g.sceneIs("loginScene"); }));
  scene_ = nullptr;
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(desk::kit.modal);

  auto screen = qm::engine::Image::create(1280, 720);
  g.w = 1280;
  g.h = 720;
  desk::testing::sceneFrame(g, screen);  // the play scene ends here
  desk::keyJustHook = [](qm::engine::Key k) { return k == qm::engine::Key::Enter; };
  desk::testing::sceneFrame(g, screen);
  desk::testing::sceneFrame(g, screen);
  desk::keyJustHook = qm::engine::isKeyJustPressed;
  EXPECT_EQ(answers, 1);
}

TEST_F(WorldLink, RefusalsStopTheLoop) {
  // A refused ticket: no retry, the refusal's own words, the overlay stays
  // on the first connection's title.
  world_->scriptTicket(403, json{{"error", "banned"}, {"message", "You may not play this world."}});
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return s->statusNow().second; }));
  EXPECT_EQ(s->statusNow().first, "You may not play this world.");
  pump([] { return false; }, 200ms);
  EXPECT_EQ(ticketRequests(), 1);
  EXPECT_TRUE(attempts().empty());
  auto [down, since] = s->linkIsDown();
  EXPECT_TRUE(down);
  EXPECT_EQ(since, s->born);

  // An expired sign-in signs the player out.
  g.sess.Token = "no-longer-valid";
  start();
  g.retired.clear();
  ASSERT_TRUE(pump([&] { return g.sceneIs("loginScene"); }));
  EXPECT_EQ(g.note, "Your sign-in is no longer valid. Please sign in again.");
}

TEST_F(WorldLink, BadFramesAreLoggedAndLoseNothingElse) {
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->HeldChunks() == 12; }));
  const auto before = s->m->Len();

  ::testing::internal::CaptureStderr();
  world_->push("this is not json");
  world_->push(R"({"type":"change","kind":"update","entity":{"id":"seven"}})");
  Seen ok;
  s->command("set_view", json{{"x", 5}, {"y", 5}}, ok.fn());
  ASSERT_TRUE(pump([&] { return ok.calls > 0; }));
  EXPECT_TRUE(ok.last.OK);
  EXPECT_TRUE(up());
  EXPECT_EQ(s->m->Len(), before);
  EXPECT_TRUE(attempts().empty());  // the same socket carried on

  // Over the read limit the socket is unusable: logged, and the link
  // rebuilds itself; the waiting order completes once.
  world_->stall(true);
  Seen waiting;
  s->command("waiting", nullptr, waiting.fn());
  ASSERT_TRUE(world_->waitUntil([&] { return sentOps("waiting").size() == 1; }, 5s));
  world_->stall(false);
  const size_t chunkAsks = sentOps("chunks").size();
  world_->pushLarge((8u << 20) + 1024);
  ASSERT_TRUE(pump([&] { return waiting.calls > 0; }));
  EXPECT_EQ(waiting.last.Error, game::CodeConnectionLost);
  // The new connection's chunks are asked for after the link is logged as
  // back: waiting for them waits for that line too.
  ASSERT_TRUE(pump([&] { return up() && sentOps("chunks").size() > chunkAsks && s->m->HeldChunks() == 12; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("is no JSON object"), std::string::npos) << log;
  EXPECT_NE(log.find("could not be applied"), std::string::npos) << log;
  EXPECT_NE(log.find("larger than 8 MiB"), std::string::npos) << log;
  EXPECT_NE(log.find("connection lost to the world"), std::string::npos) << log;
  EXPECT_NE(log.find("connection to the world is back after 0 s"), std::string::npos) << log;
  EXPECT_EQ(waiting.calls, 1);
}

// A message nested far deeper than any record (a "result" whose data is
// 200 000 lists deep, well inside the read limit) is refused where it is read,
// before anything prints or copies it: logged by name, and the link carries on.
TEST_F(WorldLink, ADeeplyNestedMessageIsDroppedAndTheLinkCarriesOn) {
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->HeldChunks() == 12; }));
  ::testing::internal::CaptureStderr();
  const std::size_t levels = 200000;
  world_->push(R"({"type":"result","id":1,"ok":true,"data":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
  Seen ok;
  s->command("set_view", json{{"x", 5}, {"y", 5}}, ok.fn());
  ASSERT_TRUE(pump([&] { return ok.calls > 0; }));
  EXPECT_TRUE(ok.last.OK);
  EXPECT_TRUE(up());
  EXPECT_TRUE(attempts().empty());  // the same socket carried on
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("from the world server nests deeper than 64 levels"), std::string::npos) << log;
}

TEST_F(WorldLink, ChunkRefusals) {
  desk::playScene* s = start();
  ASSERT_TRUE(pump([&] { return up() && s->m->HeldChunks() == 12; }));

  // Held chunks are checked by version after 30 s; a refusal that pauses
  // lets every missing chunk be asked again at once afterwards.
  world_->refuseChunks("rate_limited");
  s->lastChunkCheck = {};
  s->m->ClearChunks();
  const auto n = sentOps("chunks").size();
  ASSERT_TRUE(pump([&] { return s->chunkWaitUntil != desk::playClock::time_point{}; }));
  EXPECT_TRUE(s->askedChunks->empty());
  ASSERT_TRUE(pump([&] { return s->m->HeldChunks() == 12; }, 5s));
  EXPECT_GE(sentOps("chunks").size(), n + 2);

  // The server being updated: the map is forgotten and the player told.
  world_->refuseChunks("chunks_unavailable");
  s->m->ClearChunks();
  ASSERT_TRUE(pump([&] { return s->statusNow().second; }));
  EXPECT_EQ(s->statusNow().first,
            "The server is being updated and cannot send the map yet. Trying again in a few seconds...");
  EXPECT_FALSE(s->haveView);
  EXPECT_EQ(s->m->HeldChunks(), 0u);
}

// ---- the rules that need no server ----

TEST(WorldLinkRules, BackoffTable) {
  const std::pair<int, int> cases[] = {{0, 500}, {1, 1000}, {2, 2000}, {3, 3000}, {4, 3000}, {50, 3000}};
  for (auto [attempt, ms] : cases) EXPECT_EQ(desk::linkBackoffTable(attempt).count(), ms) << attempt;
}

TEST(WorldLinkRules, Retryable) {
  struct Case {
    game::Failure err;
    bool retry, signedOut;
  };
  const Case cases[] = {
      {game::Error{401, "unauthorized", ""}, false, true},
      {game::Error{403, "banned", ""}, false, false},
      {game::Error{404, "", ""}, false, false},
      {game::Error{408, "", ""}, true, false},
      {game::Error{425, "", ""}, true, false},
      {game::Error{429, "", ""}, true, false},
      {game::Error{500, "", ""}, true, false},
      {game::Error{503, "queue_timeout", ""}, true, false},
      {game::Failure(game::ErrInsecureURL), false, false},
      {game::Failure(game::ErrNetwork), true, false},
      {game::Failure(game::ErrDeadline), true, false},
  };
  for (auto& c : cases) EXPECT_EQ(desk::linkRetryable(c.err), std::make_pair(c.retry, c.signedOut)) << c.err.text();
}

TEST(WorldLinkRules, QueueAndRefusalWording) {
  EXPECT_EQ(desk::queueStatus(3, 90), "The game is very busy. You are number 3 in line (about 2 min).");
  EXPECT_EQ(desk::queueStatus(3, 59), "The game is very busy. You are number 3 in line (about 59 s).");
  EXPECT_EQ(desk::queueStatus(0, 0), "The game is full and the line is full too: trying again shortly...");
  EXPECT_EQ(desk::describe(game::Error{403, "banned", "No."}), "No.");
  EXPECT_EQ(desk::describe(game::Error{403, "banned", ""}), "The server refused (banned 403).");
  EXPECT_EQ(desk::describe(game::Error{502, "", ""}), "The server refused (502).");
  EXPECT_EQ(desk::describe(game::ErrDeadline),
            "Could not reach the world: the server took too long to answer. Check your internet connection and try "
            "again.");
}

TEST(WorldLinkRules, SpinnerFades) {
  EXPECT_EQ(desk::spinnerAlpha(0, 0), 255);
  EXPECT_EQ(desk::spinnerAlpha(0, 1), int(255 - 11.0 / 12 * 215));  // furthest behind the head
  EXPECT_EQ(desk::spinnerAlpha(500, 6), 255);               // half a turn later
  EXPECT_EQ(desk::spinnerAlpha(1500, 6), 255);              // one turn a second
}

TEST(WorldLinkRules, ChunkPlanning) {
  using desk::playClock;
  const auto t0 = playClock::now();
  std::map<desk::chunkKey, uint64_t> held;
  std::vector<desk::chunkKey> touched;
  auto look = [&](int32_t x, int32_t y) -> std::optional<uint64_t> {
    auto it = held.find({x, y});
    if (it == held.end()) return std::nullopt;
    return it->second;
  };
  auto touch = [&](int32_t x, int32_t y) { touched.push_back({x, y}); };
  const std::array<int32_t, 4> view{99, 80, 141, 92};  // chunks 3..4 x 2

  desk::askedTimes asked;
  auto p = desk::planChunks(look, touch, asked, t0, false, false, view);
  EXPECT_TRUE(p.need);
  EXPECT_EQ(p.want, kViewAndRing);

  // Asked 2 s ago and still missing: not again; at 3 s it is.
  p = desk::planChunks(look, touch, asked, t0 + 2s, false, false, view);
  EXPECT_FALSE(p.need);
  EXPECT_TRUE(p.want.empty());
  p = desk::planChunks(look, touch, asked, t0 + 3s, false, false, view);
  EXPECT_EQ(p.want.size(), 12u);

  // Held chunks are touched, checked by version when asked to, and asked in
  // full when forced.
  held[{3, 2}] = 7;
  touched.clear();
  p = desk::planChunks(look, touch, asked, t0 + 10s, false, true, view);
  EXPECT_EQ(p.want.front(), (desk::chunkWant{3, 2, 7}));
  EXPECT_EQ(touched, (std::vector<desk::chunkKey>{{3, 2}}));
  p = desk::planChunks(look, touch, asked, t0 + 11s, true, true, view);
  EXPECT_EQ(p.want.front(), (desk::chunkWant{3, 2}));
  EXPECT_EQ(p.want.size(), 12u);

  // Over the world's lower left corner: nothing below chunk 0 is asked for.
  desk::askedTimes edge;
  p = desk::planChunks(look, touch, edge, t0, false, false, {-40, -10, 20, 40});
  EXPECT_EQ(p.want, (std::vector<desk::chunkWant>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {1, 2}}));

  // At most 54 chunks in one request; asked times go after 60 s.
  const std::array<int32_t, 4> wide{0, 0, 32 * 9 - 1, 32 * 9 - 1};  // 9 x 9 chunks
  desk::askedTimes fresh;
  p = desk::planChunks(look, touch, fresh, t0, false, false, wide);
  EXPECT_EQ(p.want.size(), 54u);
  desk::planChunks(look, touch, fresh, t0 + 61s, false, false, view);
  for (auto& [k, at] : fresh) EXPECT_EQ(at, t0 + 61s);
}

TEST(WorldLinkRules, ViewRect) {
  desk::playScene s;
  s.cx = 120.7;
  s.cy = -0.5;
  // ceil(1280 / 32 / 2) + 1 = 21 and ceil(720 / 32 / 2) + 1 = 13 cells each way.
  EXPECT_EQ(s.viewRect(0, desk::rect{0, 0, 1280, 720}, 32), (std::array<int32_t, 4>{99, -14, 141, 12}));
  EXPECT_EQ(s.viewRect(2, desk::rect{0, 0, 100, 100}, 32), (std::array<int32_t, 4>{115, -6, 125, 4}));
}

// A scene without a link task, as the order path and the overlay see it.
struct Bare : ::testing::Test {
  void SetUp() override {
    s.g = &g;
    s.born = desk::playClock::now();
  }
  void drain() {
    while (auto f = g.events->take()) f();
  }
  desk::Game g;
  desk::playScene s;
};

TEST_F(Bare, OrdersWithoutAConnection) {
  // Before the first connection the link counts as down: the loss at the
  // next frame, never during the call, and no word to the player.
  Seen a;
  s.command("move", nullptr, a.fn());
  EXPECT_EQ(a.calls, 0);
  drain();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.last.Error, game::CodeConnectionLost);
  EXPECT_EQ(a.last.Message, "The connection was lost.");
  EXPECT_EQ(a.last.ID, 0);
  s.born -= 21s;
  s.command("move", nullptr, a.fn());
  drain();
  EXPECT_EQ(a.last.Error, game::CodeConnectionLost);
  EXPECT_TRUE(s.toast.text.empty());

  // With only the REST replacement the link counts as up but nothing can
  // carry the order: not connected, and the toast once the scene is 20 s old.
  s.restFn = [](const game::Ctx&, std::string_view, std::string_view, const json*,
                json*) -> std::expected<void, game::Failure> { return {}; };
  s.born = desk::playClock::now();
  s.command("move", nullptr, a.fn());
  drain();
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(a.last.Error, game::CodeNotConnected);
  EXPECT_EQ(a.last.Message, "Not connected to the game yet.");
  EXPECT_TRUE(s.toast.text.empty());
  s.born -= 21s;
  s.command("move", nullptr, a.fn());
  drain();
  EXPECT_EQ(a.calls, 4);
  EXPECT_EQ(s.toast.text, "Not connected to the game yet.");
  EXPECT_TRUE(s.toast.bad);

  // Marked down: the loss, and no word to the player.
  s.toast = {};
  s.linkSince = desk::playClock::now();
  s.command("move", nullptr, a.fn());
  drain();
  EXPECT_EQ(a.calls, 5);
  EXPECT_EQ(a.last.Error, game::CodeConnectionLost);
  EXPECT_TRUE(s.toast.text.empty());
  EXPECT_EQ(s.cmdSeq, 0) << "no id is taken for an order that cannot go";
}

TEST_F(Bare, ResultsBringQuestsForwardAndAskForTheChallenge) {
  SlotFakes fakes;
  s.sendFn = [](int64_t, std::string_view, const json&) {};
  auto answer = [&](const std::string& op, bool ok, const std::string& code = "") {
    Seen seen;
    s.command(op, nullptr, seen.fn());
    json r{{"type", "result"}, {"id", s.cmdSeq}, {"ok", ok}};
    if (!ok) r.update({{"error", code}, {"message", "world: no"}});
    s.onResult(r.dump());
    drain();
    EXPECT_EQ(seen.calls, 1) << op;
    EXPECT_EQ(seen.last.Error, code) << op;
  };
  struct Case {
    const char* op;
    bool ok;
    int quests;
  } cases[] = {
      {"quests", true, 0}, {"move_options", true, 0}, {"attack_check", true, 0}, {"chat_names", true, 0}, {"me", true, 1},
      {"attack", true, 1}, {"move", true, 1},         {"brand_new_op", true, 1}, {"attack", false, 0},
  };
  for (const auto& c : cases) {
    const int before = fakes.quests;
    answer(c.op, c.ok, c.ok ? "" : "too_far");
    EXPECT_EQ(fakes.quests - before, c.quests) << c.op << (c.ok ? " accepted" : " refused");
  }
  EXPECT_EQ(desk::readOnlyOrders.size(), 36u);
  const int quests = fakes.quests;

  // A result nobody waits for calls nothing and brings nothing forward.
  s.onResult(R"({"type":"result","id":4711,"ok":true})");
  drain();
  EXPECT_EQ(fakes.quests, quests);

  // The challenge: once, not while one is fetched or its dialog is open; the
  // order's own completion gets the refusal every time.
  answer("attack", false, "challenge_required");
  EXPECT_EQ(fakes.challenges, 1);
  s.botBusy = true;
  answer("attack", false, "challenge_required");
  s.botBusy = false;
  s.dlg = std::make_shared<desk::dialog>();
  s.dlg->botCheck = true;
  answer("attack", false, "challenge_required");
  EXPECT_EQ(fakes.challenges, 1);
  s.dlg->botCheck = false;
  answer("attack", false, "challenge_required");
  EXPECT_EQ(fakes.challenges, 2);

  // A chunk request's refusal reaches only the planner.
  s.onResult(R"({"type":"result","id":900000002,"ok":false,"error":"challenge_required"})");
  s.onResult(R"({"type":"result","id":900000003,"ok":true})");
  drain();
  EXPECT_EQ(fakes.challenges, 2);
  EXPECT_EQ(fakes.quests, quests);
}

TEST_F(Bare, AfterOrderTellsRefreshesAndMarksTheQueue) {
  SlotFakes fakes;
  game::Result ok;
  ok.OK = true;
  s.afterOrder("Upgrading the Farm.", 42)(ok);
  EXPECT_EQ(s.toast.text, "Upgrading the Farm.");
  EXPECT_FALSE(s.toast.bad);
  EXPECT_EQ(fakes.stale, std::vector<int64_t>{42});
  s.afterOrder("3 farmers at work.", 0)(ok);
  EXPECT_EQ(s.toast.text, "3 farmers at work.");
  EXPECT_EQ(fakes.stale, std::vector<int64_t>{42});

  game::Result no = game::localFailure(7, "no_wood", "world: not enough wood");
  s.afterOrder("Upgrading the Farm.", 42)(no);
  EXPECT_EQ(s.toast.text, game::Sentence(no));
  EXPECT_TRUE(s.toast.bad);
  EXPECT_NEAR(std::chrono::duration<double>(s.toast.until - desk::playClock::now()).count(), 8, 0.2);
  EXPECT_EQ(fakes.stale, std::vector<int64_t>{42});
}

TEST_F(Bare, OrderIdsCountUpAndLateResultsFindNothing) {
  std::vector<std::pair<int64_t, std::string>> out;
  s.sendFn = [&](int64_t id, std::string_view op, const json&) { out.emplace_back(id, std::string(op)); };
  Seen a, b;
  s.command("attack", json{{"x", 1}}, a.fn());
  s.command("move", nullptr, b.fn());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (std::pair<int64_t, std::string>{1, "attack"}));
  EXPECT_EQ(out[1], (std::pair<int64_t, std::string>{2, "move"}));
  EXPECT_EQ(s.opOf.at(1), "attack");

  s.onResult(R"({"type":"result","id":1,"ok":false,"error":"too_far","message":"world: too far"})");
  drain();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.last.Error, "too_far");
  EXPECT_FALSE(s.opOf.contains(1));
  // The link drops: the other waits no more; a late answer finds no callback.
  s.failPending();
  drain();
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(b.last.Error, game::CodeConnectionLost);
  s.onResult(R"({"type":"result","id":2,"ok":true})");
  s.onResult(R"({"type":"result","id":1,"ok":true})");
  s.onResult("not json");
  drain();
  EXPECT_EQ(a.calls + b.calls, 2);

  // A refused chunk request goes to the planner only.
  s.onResult(R"({"type":"result","id":900000003,"ok":false,"error":"rate_limited"})");
  EXPECT_GT(s.chunkWaitUntil, desk::playClock::now());
  s.chunkWaitUntil = {};
  s.onResult(R"({"type":"result","id":900000004,"ok":true})");
  s.onResult(R"({"type":"result","id":900000005,"ok":false,"error":"something_new"})");
  EXPECT_EQ(s.chunkWaitUntil, desk::playClock::time_point{});
  EXPECT_FALSE(s.statusNow().second);
}

TEST_F(Bare, CentreReportsAtMostEveryFourSeconds) {
  std::vector<json> views;
  s.sendFn = [&](int64_t, std::string_view op, const json& f) {
    if (op == "set_view") views.push_back(f);
  };
  s.me = std::make_shared<game::Player>();
  s.sendView(false);
  EXPECT_TRUE(views.empty());  // not centred yet
  s.centered = true;
  s.cx = 10;
  s.cy = 20;
  s.sendView(false);  // the first move after a quiet spell goes at once
  s.cx = 11;
  s.sendView(false);
  s.cx = 12.5;
  s.sendView(false);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0], (json{{"x", 10}, {"y", 20}}));
  s.viewAt -= 4s;  // four seconds on, the final cell
  s.sendView(false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1], (json{{"x", 13}, {"y", 20}}));
  s.sendView(true);  // unchanged: nothing, even forced
  s.cx = -1;
  s.sendView(true);  // off the map: nothing
  s.cx = 14;
  s.sendView(true);  // forced goes at once
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[2]["x"], 14);
}

// The gold pixels of the overlay's title row: their left and right edge.
std::pair<int, int> goldSpan(const desk::Image& img, int y0, int y1) {
  int lo = img.width(), hi = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < img.width(); ++x) {
      auto c = img.at(x, y);
      if (c.r > 150 && c.g > 110 && c.b < 110) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
  return {lo, hi};
}

TEST_F(Bare, OverlayWhileTheLinkIsDown) {
  ASSERT_TRUE(qm::engine::init().has_value());
  const int W = g.w, H = g.h;
  auto frame = [&] {
    desk::Image img = desk::Image::create(W, H);
    s.draw(g, img);
    return img;
  };
  auto expectTitle = [&](const desk::Image& img, const char* title) {
    auto [lo, hi] = goldSpan(img, H / 2 + 32, H / 2 + 62);
    const double tw = desk::textWidth(title, 24);
    EXPECT_NEAR(lo, W / 2 - tw / 2, 4) << title;
    EXPECT_NEAR(hi, W / 2 + tw / 2, 4) << title;
  };
  // The button's face lies in the middle of its 160 x 40 box, left of its
  // label; the darkened map ground there has no green.
  auto buttonShown = [&](const desk::Image& img) {
    auto c = img.at(W / 2 - 70, H / 2 + 94);
    return c.g > 40;
  };

  // Never connected: the first title, no exit yet; the screen is darkened.
  desk::Image a = frame();
  expectTitle(a, "Connecting to the world...");
  EXPECT_FALSE(buttonShown(a));
  EXPECT_LT(a.at(20, 20).r, 10);
  // The spinner's dots stand on the circle around (W/2, H/2 - 20).
  auto dot = a.at(W / 2, H / 2 - 50);
  EXPECT_GT(dot.r, 30);

  // Lost after a connection, more than 3 s ago: the other title and the exit.
  s.linkSince = desk::playClock::now() - 4s;
  desk::Image b = frame();
  expectTitle(b, "Reconnecting...");
  EXPECT_TRUE(buttonShown(b));
  std::filesystem::create_directories(std::getenv("QM_TEST_OUT"));
  (void)b.savePNG((std::filesystem::path(std::getenv("QM_TEST_OUT")) / "world_link_overlay.png").string());

  // Up again: no overlay.
  s.linkSince = {};
  s.sendFn = [](int64_t, std::string_view, const json&) {};
  desk::Image c = frame();
  EXPECT_EQ(c.at(200, 200), desk::placeholderGround);  // the map, not darkened
}

}  // namespace
