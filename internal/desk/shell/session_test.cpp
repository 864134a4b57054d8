#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/netretry/testing_server.h"
#include "internal/desk/kit/events.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// A login server on loopback that holds every request until it is let go,
// then answers each with an empty JSON object.
struct heldServer {
  netretry::testing::loopbackServer ls;
  httplib::Server& srv = ls.srv;
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0, answered = 0;

  heldServer() {
    auto hold = [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [this] { return open; });
      ++answered;
      cv.notify_all();
      res.set_content("{}", "application/json");
    };
    srv.Get(".*", hold);
    srv.Post(".*", hold);
    ls.start();
  }
  ~heldServer() {
    letGo();
    ls.stop();
  }
  std::string url() const { return ls.url(); }
  void letGo() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, done);
  }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The run ends (Run destroys its Game) while the time choice, the account
// state and a push registration still wait on a slow server. The tasks keep
// the queue, not the Game, and end without touching it; the sanitizer build
// reports any touch of the freed Game.
TEST(GameEnd, TasksWaitingOnTheServerOutliveTheGameWithoutTouchingIt) {
  heldServer server;
  auto game = std::make_unique<Game>();
  game->sess = {server.url(), "tok-1", "ada"};
  std::weak_ptr<eventQueue> queue = game->events;
  auto keptRegistrar = pushRegistrar;
  pushRegistrar = [](bool) { return std::string("device-1"); };
  bool doneRan = false;

  loadTimeChoice(*game);  // the account's display preferences and its state
  registerPush(*game, false, [&](pushOutcome, const auth::Error*) { doneRan = true; });
  ASSERT_TRUE(server.until([&] { return server.waiting == 3; }, 10s)) << server.waiting;

  game.reset();
  EXPECT_FALSE(queue.expired()) << "the waiting tasks hold the queue";
  server.letGo();
  ASSERT_TRUE(server.until([&] { return server.answered == 3; }, 10s));
  EXPECT_TRUE(waitFor([&] { return queue.expired(); }, 10s)) << "every task ended and let the queue go";
  EXPECT_FALSE(doneRan) << "nothing of a gone Game runs";
  pushRegistrar = keptRegistrar;
}

class GoneGame : public testing::DeskPeer {
 protected:
  void TearDown() override {
    if (auto s = currentAcctSync()) s->waitIdle();
    acctPush = nullptr;
    testing::DeskPeer::TearDown();
  }
  void save(const std::function<void(prefs&)>& change) {
    prefs p = loadPrefs(g.cfg.StateDir);
    change(p);
    p.save(g.cfg.StateDir);
    currentAcctSync()->waitIdle();
  }
};

// The mirror's push hook outlives the Game that installed it; a settings
// save after the run must neither push nor read the gone Game's session.
TEST_F(GoneGame, TheMirrorsHookOfAGoneGamePushesNothing) {
  signIn("ada", testing::kAdaPassword);
  auto game = std::make_unique<Game>();
  game->cfg = g.cfg;
  game->sess = g.sess;
  auto before = currentAcctSync();
  syncAccountState(*game);
  ASSERT_TRUE(waitFor(
      [&] {
        while (auto f = game->events->take()) f();
        return currentAcctSync() && currentAcctSync() != before;
      },
      15s));
  currentAcctSync()->waitIdle();

  forgetRequests();
  save([](prefs& p) { p.Pack = "beta"; });
  EXPECT_EQ(requestsTo("POST", "/api/account/clientstate").size(), 1u) << "the hook pushes while its Game lives";

  game.reset();
  forgetRequests();
  save([](prefs& p) { p.Pack = "original"; });
  EXPECT_TRUE(requestsTo("POST", "/api/account/clientstate").empty());
}

class BeginSession : public testing::MirrorPeer {};

// A session begun with its account record shows the account's time and
// starts the mirror; a sign-out forgets the record.
TEST_F(BeginSession, TakesTheAccountAndStartsTheTimeChoiceAndTheMirror) {
  auto s = client_.LoginWith(ctx(), "mira", testing::kMiraPassword, "", nullptr);
  ASSERT_TRUE(s) << s.error().text();
  ASSERT_TRUE(client_.SetPrefs(ctx(), s->Token, auth::Prefs{"local", "Asia/Tokyo", "12"}));
  auto me = client_.Me(ctx(), s->Token);
  ASSERT_TRUE(me) << me.error().text();
  auto before = currentAcctSync();

  g.beginSession({url(), s->Token, "mira"}, *me);
  EXPECT_EQ(g.sess.Token, s->Token);
  EXPECT_TRUE(g.me.Roles.SuperAdmin);
  ASSERT_TRUE(drainUntil([&] { return shownTime.Clock == "12" && currentAcctSync() != before; }));
  EXPECT_EQ(shownTime, (timeChoice{"local", "Asia/Tokyo", "12"}));
  currentAcctSync()->waitIdle();
  EXPECT_EQ(requestsTo("GET", "/api/account/clientstate").size(), 1u);
  EXPECT_EQ(requestsTo("POST", "/api/account/clientstate").size(), 1u) << "a first sync sends what the account lacked";

  g.signOut();
  EXPECT_FALSE(g.me.Roles.SuperAdmin);
  EXPECT_EQ(g.me.Username, "");
  EXPECT_EQ(shownTime, timeChoice{});
}

}  // namespace
}  // namespace qm::desk
