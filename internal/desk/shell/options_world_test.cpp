#include "internal/desk/shell/options_world.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "core/game/conn.h"
#include "core/game/request.h"
#include "core/netretry/transport.h"
#include "internal/desk/shell/display.h"
#include "internal/desk/shell/options_testing.h"
#include "internal/desk/shell/trace.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using testing::optionsTest;

TEST(ChoiceRow, OnlyAWholeIndexInRangeRunsItsChoice) {
  int ran = -1;
  std::vector<dispChoice> row{{"A", false, [&] { ran = 0; }}, {"B", true, [&] { ran = 1; }}};
  struct Case {
    const char* picked;
    int want;  // -1: nothing runs
  } cases[] = {{"0", 0}, {"1", 1}, {"2", -1}, {"", -1}, {"x", -1}, {"-1", -1}, {"1x", -1}, {" 1", -1},
               {"99999999999999999999999", -1}};
  for (const auto& c : cases) {
    ran = -1;
    EXPECT_EQ(runChoice(row, c.picked), c.want >= 0) << c.picked;
    EXPECT_EQ(ran, c.want) << c.picked;
  }
}

TEST_F(optionsTest, SmallButtonHoverEdgesAndBronzeLook) {
  const rect r{10, 10, 100, 30};
  struct Case {
    int mx, my;
    bool click;
    RGBA fill;
    bool hit;
  } cases[] = {
      {50, 20, false, colButtonH, false},  // pointer inside
      {10, 10, true, colButtonH, true},    // left and top edges belong to it
      {110, 20, true, colButton, false},   // the right edge does not
      {50, 40, true, colButton, false},    // nor the bottom one
  };
  for (const auto& c : cases) {
    mouse = {c.mx, c.my};
    if (c.click) clickAt(c.mx, c.my);
    screen.fill(colBG);
    EXPECT_EQ(smallButton(screen, "Go", colButton, colButtonH, r), c.hit) << c.mx << "," << c.my;
    EXPECT_EQ(screen.at(14, 14), c.fill) << c.mx << "," << c.my;
    EXPECT_EQ(screen.at(10, 10), colLine);
    endFrame();
  }
  testing::saveShot(screen, "options_small_button");

  // At scale 2 the rectangle covers device pixels 20 to 219.
  uk = 2;
  mouse = {-100, -100};
  screen.fill(colBG);
  smallButton(screen, "Go", colDanger, colRed, r);
  EXPECT_EQ(screen.at(20, 20), colLine);
  EXPECT_EQ(screen.at(30, 30), colDanger);
  EXPECT_EQ(screen.at(222, 30), colBG);
  testing::saveShot(screen, "options_small_button_x2");
  uk = 1;

  // The bronze look replaces only the standard colour.
  phoneStyle = true;
  screen.fill(colBG);
  smallButton(screen, "Go", colButton, colButtonH, r);
  EXPECT_NE(screen.at(14, 14), colButton);
  screen.fill(colBG);
  smallButton(screen, "Go", colDanger, colRed, r);
  EXPECT_EQ(screen.at(14, 14), colDanger);
  phoneStyle = false;
}

TEST_F(optionsTest, NewSceneTakesTheStoredChoices) {
  prefs p;
  p.View = "strategy";
  p.Seasons = true;
  p.FullVision = true;
  worldDisplay plain = worldDisplay::fromPrefs(p, "s", false, false);
  EXPECT_FALSE(plain.iso);
  EXPECT_TRUE(plain.seasons);
  EXPECT_EQ(plain.pack, "");
  EXPECT_FALSE(plain.fullVision);  // not a super administrator: no effect
  EXPECT_TRUE(worldDisplay::fromPrefs(p, "s", true, false).fullVision);
  EXPECT_EQ(worldDisplay::fromPrefs(p, "s", false, true).pack, "beta");  // the phone's default
  p.Pack = "original";
  EXPECT_EQ(worldDisplay::fromPrefs(p, "s", false, true).pack, "original");
}

// The block shows the scene's choices and stores what the player picks;
// every pick goes through the file, so a new scene starts from it.
TEST_F(optionsTest, WorldDisplayShowsChoicesAndStoresPicks) {
  worldDisplay wd = worldDisplay::fromPrefs(stored(), g.cfg.StateDir, false, false);
  int resets = 0;
  wd.resetView = [&] { resets++; };
  auto draw = [&](pane& p) { drawWorldDisplay(g, p, wd, false); };

  frame(draw);
  ASSERT_EQ(widgets.size(), 3u);           // graphics, view, seasons; no administration
  EXPECT_EQ(kit.sel["disp.graphics"], "0");  // an empty pack shows Original
  EXPECT_EQ(kit.sel["disp.layout"], "1");    // isometric
  EXPECT_FALSE(kit.sel.contains("disp.season"));
  EXPECT_FALSE(kit.checks.contains("disp.fullvision"));
  EXPECT_FALSE(std::filesystem::exists(prefsPath(g.cfg.StateDir)));  // showing writes nothing

  const rect graphics = widgets[0], layout = widgets[1], seasons = widgets[2];
  pick(draw, graphics, 1);
  EXPECT_EQ(wd.pack, "beta");
  EXPECT_EQ(stored().Pack, "beta");
  EXPECT_EQ(resets, 0);

  pick(draw, layout, 0);
  EXPECT_FALSE(wd.iso);
  EXPECT_EQ(stored().View, "strategy");
  EXPECT_EQ(resets, 1);

  // The checkbox follows the scene: a stale kit value does not show.
  kit.checks["disp.seasons"] = true;
  frame(draw);
  EXPECT_FALSE(kit.checks["disp.seasons"]);
  EXPECT_FALSE(wd.seasons);

  clickRect(draw, seasons);
  EXPECT_TRUE(wd.seasons);
  EXPECT_TRUE(stored().Seasons);
  frame(draw);
  ASSERT_EQ(widgets.size(), 4u);
  EXPECT_EQ(kit.sel["disp.season"], "0");  // an empty season shows Auto
  pick(draw, widgets[3], 3);
  EXPECT_EQ(wd.season, "winter");
  frame(draw);
  EXPECT_EQ(kit.sel["disp.season"], "3");
  testing::saveShot(screen, "options_world_display");

  prefs p = stored();
  EXPECT_EQ(p.Pack, "beta");
  EXPECT_EQ(p.View, "strategy");
  EXPECT_TRUE(p.Seasons);
  EXPECT_EQ(p.Season, "winter");
  EXPECT_FALSE(p.FullVision);

  // A pick of the current entry changes nothing.
  pick(draw, widgets[0], 1);
  EXPECT_EQ(wd.pack, "beta");
}

// With screen the display block is followed by the screen and interface
// size drop-downs, except on the phone layout.
TEST_F(optionsTest, WorldDisplayAddsTheScreenBlockOffThePhone) {
  windowAPI saved = winAPI;
  winAPI.monitorSize = [] { return std::tuple<int, int, bool>{1920, 1080, true}; };
  winAPI.windowSize = [] { return std::pair<int, int>{1600, 900}; };
  g.nw = 1920;
  g.nh = 1080;
  worldDisplay wd = worldDisplay::fromPrefs(stored(), g.cfg.StateDir, false, false);
  frame([&](pane& p) { drawWorldDisplay(g, p, wd, true); });
  EXPECT_EQ(widgets.size(), 5u);
  EXPECT_TRUE(kit.sel.contains("opt.res"));
  EXPECT_TRUE(kit.sel.contains("options.uiscale"));
  g.cfg.Mobile = true;
  frame([&](pane& p) { drawWorldDisplay(g, p, wd, true); });
  EXPECT_EQ(widgets.size(), 3u);
  winAPI = saved;
}

// Full visibility against the local world server over a real websocket:
// only a super administrator sees the switch; a change is stored and sent
// as {"op": "full_vision", "on": ...}. With the request trace on, the world
// link's traffic lands in the capture once: the ticket request and the
// sent order.
class fullVisionTest : public optionsTest {
 protected:
  void SetUp() override {
    optionsTest::SetUp();
    peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.quiet = true;
    o.worldPort = 0;
    peer_ = std::make_unique<peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto s = c.LoginWith(auth::Ctx::withTimeout(30s), "ada", "correct horse battery staple", "", nullptr);
    ASSERT_TRUE(s) << s.error().text();
    token_ = s->Token;
    world_ = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";

    savedTransport_ = netretry::defaultTransport();
    ::setenv("QM_TRACE", dir.c_str(), 1);
    ASSERT_TRUE(enableTrace());
    traceWorld(world_);  // what the play scene does for its world
  }
  void TearDown() override {
    conn_.reset();
    game::Trace = nullptr;
    forgetTraceWorlds();
    netretry::setDefaultTransport(savedTransport_);
    ::unsetenv("QM_TRACE");
    {
      std::lock_guard lock(tr.mu);
      tr.on = false;
      tr.evs.clear();
      tr.status.clear();
    }
    tr.enabled = false;
    if (peer_) peer_->stop();
    optionsTest::TearDown();
  }

  // The sent messages that are full-vision orders, as JSON.
  std::vector<nlohmann::json> fullVisionSent() const {
    std::vector<nlohmann::json> out;
    for (const auto& m : peer_->world()->received()) {
      auto j = nlohmann::json::parse(m, nullptr, false);
      if (j.is_object() && j.value("op", "") == "full_vision") out.push_back(j);
    }
    return out;
  }
  // How many events of kind and what (any what when empty) the running capture holds.
  int traced(std::string_view kind, std::string_view what) {
    std::lock_guard lock(tr.mu);
    int n = 0;
    for (const auto& e : tr.evs) n += e.kind == kind && (what.empty() || e.what == what);
    return n;
  }

  std::unique_ptr<peer::Peer> peer_;
  std::string token_, world_;
  std::shared_ptr<game::Conn> conn_;
  netretry::TransportPtr savedTransport_;
};

TEST_F(fullVisionTest, SuperAdminSwitchIsStoredSentAndTracedOnce) {
  tr.begin(traceClock::now(), true);
  auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, world_);
  ASSERT_TRUE(c) << c.error().text();
  conn_ = *c;

  worldDisplay wd = worldDisplay::fromPrefs(stored(), g.cfg.StateDir, true, false);
  int linkReads = 0;
  wd.worldLink = [&] {
    linkReads++;
    return conn_;
  };
  auto draw = [&](pane& p) { drawWorldDisplay(g, p, wd, false); };
  frame(draw);
  ASSERT_EQ(widgets.size(), 4u);
  EXPECT_FALSE(kit.checks["disp.fullvision"]);
  const rect box = widgets[3];

  clickRect(draw, box);
  EXPECT_TRUE(wd.fullVision);
  EXPECT_TRUE(stored().FullVision);
  ASSERT_TRUE(peer_->world()->waitUntil([&] { return fullVisionSent().size() == 1; }, 10s));
  EXPECT_EQ(fullVisionSent()[0], (nlohmann::json{{"op", "full_vision"}, {"on", true}}));

  clickRect(draw, box);
  EXPECT_FALSE(wd.fullVision);
  EXPECT_FALSE(stored().FullVision);
  ASSERT_TRUE(peer_->world()->waitUntil([&] { return fullVisionSent().size() == 2; }, 10s));
  EXPECT_EQ(fullVisionSent()[1], (nlohmann::json{{"op", "full_vision"}, {"on", false}}));
  EXPECT_EQ(linkReads, 2);

  // The trace hook runs after the write: wait for its record.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (traced("ws-out", "full_vision") < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(traced("ws-out", "full_vision"), 2);
  EXPECT_EQ(traced("http", "POST /w1/api/ws-ticket"), 1);
  EXPECT_EQ(traced("http", ""), 1);  // not once more from the link's own report

  // Without a link the choice is still stored, and nothing is sent: with the
  // link back, the next switch ("off") is the third order the peer reads on
  // the socket, which keeps the order of what is sent.
  wd.worldLink = [] { return std::shared_ptr<game::Conn>(); };
  clickRect(draw, box);
  EXPECT_TRUE(stored().FullVision);
  wd.worldLink = [&] { return conn_; };
  clickRect(draw, box);
  EXPECT_FALSE(stored().FullVision);
  ASSERT_TRUE(peer_->world()->waitUntil([&] { return fullVisionSent().size() >= 3; }, 10s));
  EXPECT_EQ(fullVisionSent()[2], (nlohmann::json{{"op", "full_vision"}, {"on", false}}));
}

}  // namespace
}  // namespace qm::desk
