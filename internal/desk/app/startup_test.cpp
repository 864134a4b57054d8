// The start-up as Run does it, against loopback servers: what newGame reads
// and wraps, and what a session begun on its Game reaches.
#include <httplib.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/game/request.h"
#include "core/netretry/testing_server.h"
#include "core/netretry/transport.h"
#include "internal/desk/app/run.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/shell/trace.h"
#include "internal/lang/lang.h"
#include "internal/lang/lang_testing.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;

// The embedded tables, with extra ones beside them.
void loadTables(const std::vector<std::pair<std::string, std::string>>& extra) {
  ASSERT_EQ(lang::loadEmbeddedTablesForTest(extra), "");
}

class StartUp : public testing::DeskPeer {
 protected:
  void SetUp() override {
    testing::DeskPeer::SetUp();
    loadTables({{"de", R"({"_name": "Deutsch", "scene_login.sign_in": "Anmelden"})"}});
  }
  void TearDown() override {
    if (auto s = currentAcctSync()) s->waitIdle();
    acctPush = nullptr;
    shownTime = {};
    loadTables({});
    lang::Set("en");
    testing::DeskPeer::TearDown();
  }
  Config config() const {
    Config cfg;
    cfg.Server = url();
    cfg.StateDir = g.cfg.StateDir;
    cfg.NoUpdate = true;
    return cfg;
  }
  static bool drainUntil(Game& game, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 15s;
    for (;;) {
      while (auto f = game.events->take()) f();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
};

// The start-up applies the saved language (English for one without a
// table); a session begun on its Game syncs the account state with the
// login server, and the first sync sends the language it read.
TEST_F(StartUp, AppliesTheSavedLanguageAndTheMirrorsFirstSyncReachesTheServer) {
  struct Case {
    const char* saved;
    const char* current;
  } cases[] = {{"xx", "en"}, {"", "en"}, {"de", "de"}};
  std::unique_ptr<Game> game;
  for (const auto& c : cases) {
    prefs p = loadPrefs(g.cfg.StateDir);
    p.Language = c.saved;
    p.save(g.cfg.StateDir);
    lang::Set("en");
    game.reset();
    auto made = newGame(config());
    ASSERT_TRUE(made.has_value()) << made.error();
    game = std::move(*made);
    EXPECT_EQ(lang::Current(), c.current) << "saved: " << c.saved;
  }
  EXPECT_EQ(lang::T("scene_login.sign_in"), "Anmelden");

  auto s = client_.LoginWith(ctx(), "ada", testing::kAdaPassword, "", nullptr);
  ASSERT_TRUE(s) << s.error().text();
  auto me = client_.Me(ctx(), s->Token);
  ASSERT_TRUE(me) << me.error().text();
  auto before = currentAcctSync();
  game->beginSession({url(), s->Token, "ada"}, *me);
  ASSERT_TRUE(drainUntil(*game, [&] { return currentAcctSync() && currentAcctSync() != before; }));
  currentAcctSync()->waitIdle();
  EXPECT_EQ(requestsTo("GET", "/api/account/clientstate").size(), 1u);
  auto state = client_.ClientState(ctx(), s->Token);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ((*state)["language"], R"("de")");
  EXPECT_EQ(lang::Current(), "de");
}

// An answer 426 from any server raises the outdated notice through the
// upgrade hook that newGame installs; the screenshot tour ignores it.
TEST_F(StartUp, AnAnswer426RaisesTheOutdatedNoticeOutsideTheTour) {
  for (bool tour : {false, true}) {
    SCOPED_TRACE(tour ? "tour" : "no tour");
    Config cfg = config();
    if (tour) cfg.ShotDir = (dir_ / "shots").string();
    auto made = newGame(cfg);
    ASSERT_TRUE(made.has_value()) << made.error();
    auto game = std::move(*made);
    script({{"path", "/api/worlds"}, {"answer", "outdated"}});
    netretry::Request req;
    req.method = "GET";
    req.url = url() + "/api/worlds";
    auto res = netretry::defaultTransport()->RoundTrip(req);
    ASSERT_TRUE(res.has_value()) << res.error().text;
    EXPECT_EQ(res->status, 426);
    EXPECT_FALSE(game->old.show);  // raised on the UI thread, not by the request's task
    while (auto f = game->events->take()) f();
    EXPECT_EQ(game->old.show, !tour);
  }
}

// A "legal_needed" refusal of any request reaches the legal hook that
// newGame installs: a signed-in player on another screen is taken home once,
// a second refusal within 5 s switches nothing, and none acts on sign-in.
TEST_F(StartUp, ALegalNeededRefusalTakesTheSignedInPlayerHomeOnce) {
  struct elsewhere : scene {
    void draw(Game&, Image&) override {}
    void update(Game&) override {}
    const char* typeName() const override { return "elsewhere"; }
  };
  auto made = newGame(config());
  ASSERT_TRUE(made.has_value()) << made.error();
  auto game = std::move(*made);
  // Once home has opened, its own look for new worlds may still be on its way
  // and take a one-time refusal meant for the request below: script it twice.
  auto refuse = [&](int times = 1) {
    script({{"path", "/api/worlds"}, {"answer", "legal_needed"}, {"times", times}});
    netretry::Request req;
    req.method = "GET";
    req.url = url() + "/api/worlds";
    auto res = netretry::defaultTransport()->RoundTrip(req);
    ASSERT_TRUE(res.has_value()) << res.error().text;
    EXPECT_EQ(res->status, 403);
    while (auto f = game->events->take()) f();
  };

  // Signed out, on the first screen: nothing changes.
  const std::string first = game->current->typeName();
  refuse();
  EXPECT_EQ(game->current->typeName(), first);
  EXPECT_EQ(game->legalAt, 0);

  game->sess = {url(), signIn("ada", testing::kAdaPassword), "ada"};
  game->setScene(std::make_unique<elsewhere>());
  refuse();
  EXPECT_TRUE(game->sceneIs("homeScene")) << game->current->typeName();
  EXPECT_NE(game->legalAt, 0);

  game->setScene(std::make_unique<elsewhere>());
  refuse(2);
  EXPECT_TRUE(game->sceneIs("elsewhere")) << "a second refusal within 5 s";
}

// A loopback server that keeps the headers of every request, repeats too.
struct headerServer {
  netretry::testing::loopbackServer ls;
  httplib::Server& srv = ls.srv;
  std::mutex mu;
  std::vector<std::multimap<std::string, std::string>> seen;

  headerServer() {
    srv.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      seen.emplace_back(req.headers.begin(), req.headers.end());
      res.set_content("{}", "application/json");
    });
    ls.start();
  }
  std::string url() const { return ls.url(); }
};

// Tests run newGame more than once in a process; the transport is wrapped
// once all the same: a request leaves with each header once and the trace
// records it once.
TEST(StartUpTwice, WrapsTheProcessWideTransportOnce) {
  headerServer server;
  auto saved = netretry::defaultTransport();
  auto dir = platform::testing::freshDir("qm-startup-", "twice");
  ::setenv("QM_TRACE", dir.c_str(), 1);
  Config cfg;
  cfg.Server = server.url();
  cfg.StateDir = (dir / "state").string();
  cfg.NoUpdate = true;
  for (int run = 0; run < 2; ++run) {
    auto made = newGame(cfg);
    ASSERT_TRUE(made.has_value()) << made.error();
  }
  traceWorld(server.url());
  tr.begin(traceClock::now(), true);

  netretry::Request req;
  req.method = "GET";
  req.url = server.url() + "/api/legal";
  auto res = netretry::defaultTransport()->RoundTrip(req);
  ASSERT_TRUE(res.has_value()) << res.error().text;
  {
    std::lock_guard lock(server.mu);
    ASSERT_EQ(server.seen.size(), 1u);
    const auto& h = server.seen[0];
    for (const char* name : {"User-Agent", "X-QM-Device"}) EXPECT_EQ(h.count(name), 1u) << name;
    for (auto it = h.begin(); it != h.end(); it = h.upper_bound(it->first))
      EXPECT_EQ(h.count(it->first), 1u) << it->first;
  }
  {
    std::lock_guard lock(tr.mu);
    ASSERT_EQ(tr.evs.size(), 1u);
    EXPECT_EQ(tr.evs[0].what, "GET /api/legal");
    tr.on = false;
    tr.evs.clear();
  }
  tr.enabled = false;
  game::Trace = nullptr;
  forgetTraceWorlds();
  netretry::setDefaultTransport(saved);
  ::unsetenv("QM_TRACE");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace qm::desk
