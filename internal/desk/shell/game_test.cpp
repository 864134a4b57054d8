#include "internal/desk/shell/game.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/netretry/testing_server.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/pixels.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/shots.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scene that records what the frame loop gave it.
struct probeScene : scene {
  int updates = 0, draws = 0;
  bool sawClick = false;
  int dstW = 0, dstH = 0;
  RGBA paint{0, 0, 0, 0};  // fills its whole target when alpha is set
  std::vector<double> tickWheels, drawWheels;  // the vertical wheel each update and each draw read

  void draw(Game&, Image& dst) override {
    draws++;
    drawWheels.push_back(inWheel().second);
    sawClick = sawClick || pendingClick.ok;
    dstW = dst.width();
    dstH = dst.height();
    if (paint.a) dst.fill(paint);
  }
  void update(Game&) override {
    updates++;
    tickWheels.push_back(inWheel().second);
  }
  const char* typeName() const override { return "probeScene"; }
};

fs::path freshDir(const std::string& name) {
  fs::path d = fs::temp_directory_path() / ("qm-desk-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// The sign-in scene as the shell sees it: whatever the start room hands over.
struct signInStub : scene {
  void draw(Game&, Image&) override {}
  void update(Game&) override {}
  const char* typeName() const override { return "signInStub"; }
};

class GameTest : public ::testing::Test {
 protected:
  void TearDown() override { signInScene = keptSignIn; }
  void SetUp() override {
    keptSignIn = signInScene;
    signInScene = [](Game&) -> std::unique_ptr<scene> { return std::make_unique<signInStub>(); };
    auto ok = engine::init();
    ASSERT_TRUE(ok.has_value()) << ok.error();
    auto s = std::make_unique<probeScene>();
    probe = s.get();
    g.setScene(std::move(s));
    g.res.checked = true;  // the test monitor's size must not raise the small-screen notice
    g.Layout(1280, 720);
  }
  Game g;
  probeScene* probe = nullptr;
  std::unique_ptr<scene> (*keptSignIn)(Game&) = nullptr;
};

TEST_F(GameTest, SixtyFiveClosuresPostedBetweenTicksAllRunInOrder) {
  std::vector<int> ran;
  for (int i = 0; i < 65; ++i) g.post([&ran, i] { ran.push_back(i); });
  ASSERT_TRUE(g.Update().has_value());
  ASSERT_EQ(ran.size(), 65u);
  for (int i = 0; i < 65; ++i) EXPECT_EQ(ran[i], i);
}

TEST_F(GameTest, AClosurePostedWhileDrainingRunsInTheSameDrain) {
  std::vector<std::string> ran;
  g.post([&] {
    ran.push_back("first");
    g.post([&] { ran.push_back("posted by first"); });
  });
  g.post([&] { ran.push_back("second"); });
  ASSERT_TRUE(g.Update().has_value());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
}

TEST_F(GameTest, PostingFromFourThreadsLosesNothingAndKeepsEachThreadsOrder) {
  constexpr int perThread = 2000;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence)
  {
    std::vector<std::jthread> ts;
    for (int t = 0; t < 4; ++t) {
      ts.emplace_back([&, t] {
        for (int i = 0; i < perThread; ++i) g.post([&ran, t, i] { ran.emplace_back(t, i); });
      });
    }
  }
  ASSERT_TRUE(g.Update().has_value());
  ASSERT_EQ(ran.size(), 4u * perThread);
  int next[4] = {0, 0, 0, 0};
  for (auto [t, i] : ran) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST_F(GameTest, ANoticeOverTheSceneStopsItsUpdateAndHidesTheClickButItIsStillDrawn) {
  Image screen = Image::create(1280, 720);
  struct tc {
    const char* name;
    bool old, lock, res;
    bool wantUpdate;
  } cases[] = {
      {"no notice", false, false, false, true},
      {"outdated notice", true, false, false, false},
      {"play lock", false, true, false, false},
      {"small-screen notice", false, false, true, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    *probe = probeScene{};
    g.old.show = t.old;
    g.pl.on = t.lock;
    g.res.show = t.res;
    ASSERT_TRUE(g.Update().has_value());
    pendingClick = {100, 100, true};
    g.Draw(screen);
    EXPECT_EQ(probe->updates, t.wantUpdate ? 1 : 0);
    EXPECT_EQ(probe->draws, 1);
    EXPECT_EQ(probe->sawClick, t.wantUpdate);
    EXPECT_FALSE(pendingClick.ok);  // the frame's end clears it
  }
}

// A slow frame runs two ticks before it is drawn, and the first takes the
// events: the drawing still reads their wheel; a frame drawn without a tick
// reads none, not the last tick's again. Each update reads its own tick's.
TEST_F(GameTest, DrawingReadsTheWheelOfEveryTickSinceTheLastDrawnFrame) {
  struct host : engine::Game {
    desk::Game& g;
    Image screen = Image::create(1280, 720);
    bool drawAfter = false;
    explicit host(desk::Game& game) : g(game) {}
    std::pair<int, int> layout(int, int) override { return {1280, 720}; }
    std::expected<void, std::string> update() override {
      auto r = g.Update();
      if (drawAfter) g.Draw(screen);
      return r;
    }
    void draw(Image&) override {}
  } h(g);
  auto tick = [&](bool draw) {
    h.drawAfter = draw;
    ASSERT_TRUE(engine::stepFrame(h).has_value());
  };
  *probe = probeScene{};
  wheelDrawBegins();  // drops what earlier ticks left for a frame
  wheelDrawEnds();
  engine::simulateWheel(0, 2);
  tick(false);
  tick(true);  // two ticks, then the frame
  engine::simulateWheel(0, -1);
  tick(true);  // one tick, then the frame
  g.Draw(h.screen);  // a frame without a tick
  EXPECT_EQ(probe->tickWheels, (std::vector<double>{2, 0, -1}));
  EXPECT_EQ(probe->drawWheels, (std::vector<double>{2, -1, 0}));
  // Outside the drawing the wheel is the tick's again.
  EXPECT_EQ(inWheel().second, -1);
}

TEST_F(GameTest, AQuitEndsTheLoopAndTheLogNamesCodeAndScene) {
  g.quit = true;
  g.quitCode = 43;
  ::testing::internal::CaptureStderr();
  auto r = g.Update();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "quit");
  EXPECT_NE(log.find("the game ends: a quit was asked (code 43) on probeScene"), std::string::npos) << log;
}

TEST_F(GameTest, TheInsetFramesTheSceneOnlyWhenTheWindowHasRoomForIt) {
  g.cfg.Mobile = true;
  auto s = std::make_unique<probeScene>();
  probe = s.get();
  probe->paint = {200, 0, 0, 255};
  g.setScene(std::move(s));

  // 800 wide on the phone layout: scale 1.5, inset 14 → 21 device pixels.
  g.Layout(800, 600);
  Image screen = Image::create(800, 600);
  g.Draw(screen);
  EXPECT_EQ(probe->dstW, 800 - 42);
  EXPECT_EQ(probe->dstH, 600 - 42);
  EXPECT_EQ(screen.at(20, 20), colBG);
  EXPECT_EQ(screen.at(21, 21), (RGBA{200, 0, 0, 255}));
  EXPECT_EQ(screen.at(800 - 21, 300), colBG);

  // Less than twice the inset wide: no inset, the scene draws on the canvas.
  g.Layout(20, 600);
  Image narrow = Image::create(20, 600);
  g.Draw(narrow);
  EXPECT_EQ(probe->dstW, 20);
  EXPECT_EQ(probe->dstH, 600);
  EXPECT_EQ(narrow.at(0, 0), (RGBA{200, 0, 0, 255}));
}

// A screen of the frame's size is drawn on straight away; one of another
// size gets the frame through a canvas of its own, kept across frames and
// remade only on a new size.
TEST_F(GameTest, TheFrameGoesStraightOntoAScreenOfItsSize) {
  probe->paint = RGBA{200, 0, 0, 255};
  Image screen = Image::create(1280, 720);
  g.Draw(screen);
  EXPECT_EQ(g.canvas.data().get(), screen.data().get());
  EXPECT_EQ(screen.at(640, 360), (RGBA{200, 0, 0, 255}));

  Image small = Image::create(800, 600);
  g.Draw(small);
  auto first = g.canvas.data().get();
  EXPECT_NE(first, small.data().get());
  EXPECT_EQ(small.at(400, 300), (RGBA{200, 0, 0, 255}));
  g.Draw(small);
  EXPECT_EQ(g.canvas.data().get(), first);
  g.Layout(1000, 700);
  g.Draw(small);
  EXPECT_NE(g.canvas.data().get(), first);
  EXPECT_EQ(g.canvas.width(), 1000);
  EXPECT_EQ(g.canvas.height(), 700);
}

TEST_F(GameTest, LayoutSetsScaleInsetAndLogicalSize) {
  struct tc {
    int nw, nh;
    double pref;
    bool mobile, admin;
    double k, inset;
    int w, h;
  } cases[] = {
      {1920, 1080, 0, false, false, 1, 0, 1920, 1080},
      {1920, 1080, 2, false, false, 1.5, 0, 1280, 720},
      {1600, 900, 2, false, false, 1.25, 0, 1280, 720},
      {1440, 900, 2, false, false, 1, 0, 1440, 900},   // no room for a larger interface
      {800, 600, 1, true, false, 1.5, 14, 505, 372},   // (800 − 42) / 1.5, (600 − 42) / 1.5
      {400, 800, 1, true, false, 1, 14, 372, 772},     // scale 1: the inset comes off as it is
      {1200, 800, 1, true, true, 2, 0, 600, 400},      // the admin app: its own scale, no inset
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.nw << "x" << t.nh << " pref " << t.pref << (t.mobile ? " mobile" : "")
                                      << (t.admin ? " admin" : ""));
    g.cfg.Mobile = t.mobile;
    g.cfg.AdminApp = t.admin;
    g.uiPref = t.pref;
    auto [sw, sh] = g.Layout(t.nw, t.nh);
    EXPECT_EQ(sw, t.nw);
    EXPECT_EQ(sh, t.nh);
    EXPECT_DOUBLE_EQ(g.k, t.k);
    EXPECT_DOUBLE_EQ(g.inset, t.inset);
    EXPECT_EQ(g.w, t.w);
    EXPECT_EQ(g.h, t.h);
    EXPECT_DOUBLE_EQ(homeW, std::min(520, t.w));
    EXPECT_DOUBLE_EQ(panelW, std::min(480, t.w));
  }
}

TEST_F(GameTest, ASceneThatReplacesItselfWhileDrawingLivesToTheEndOfItsDraw) {
  struct selfReplacing : scene {
    bool* alive;
    explicit selfReplacing(bool* a) : alive(a) { *alive = true; }
    ~selfReplacing() override { *alive = false; }
    void draw(Game& g, Image&) override {
      g.setScene(std::make_unique<probeScene>());
      ASSERT_TRUE(*alive);
    }
    void update(Game&) override {}
    const char* typeName() const override { return "selfReplacing"; }
  };
  bool alive = false;
  g.setScene(std::make_unique<selfReplacing>(&alive));
  Image screen = Image::create(1280, 720);
  g.Draw(screen);
  EXPECT_TRUE(g.sceneIs("probeScene"));
  ASSERT_TRUE(g.Update().has_value());
  EXPECT_FALSE(alive);
}

TEST_F(GameTest, SaveShotWritesAPNGIntoTheShotFolderOnly) {
  fs::path d = freshDir("shots");
  g.cfg.ShotDir = d.string();
  Image screen = Image::create(1280, 720);
  g.shotName = "login.png";
  // The frame only reads the picture back: with the writer held, nothing
  // is encoded or written until the frame is over.
  shotQueue().hold(true);
  g.Draw(screen);
  EXPECT_TRUE(g.shotName.empty());
  EXPECT_EQ(shotQueue().pending(), 1);
  EXPECT_FALSE(fs::exists(d / "login.png"));
  // The picture is of that frame: what the canvas shows later is not in it.
  const int cx = g.canvas.width() / 2, cy = g.canvas.height() / 2;
  const engine::Color shown = g.canvas.at(cx, cy);
  g.canvas.fill(engine::Color{201, 3, 7, 255});
  shotQueue().wait();
  EXPECT_EQ(shotQueue().pending(), 0);
  {
    auto bytes = platform::testing::readAll(d / "login.png");
    auto px = engine::decodePixels(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(px.has_value()) << px.error();
    ASSERT_EQ(px->w, g.canvas.width());
    ASSERT_EQ(px->h, g.canvas.height());
    const size_t mid = (size_t(cy) * size_t(px->w) + size_t(cx)) * 4;
    EXPECT_EQ(std::vector<uint8_t>(px->rgba.begin() + mid, px->rgba.begin() + mid + 4),
              (std::vector<uint8_t>{shown.r, shown.g, shown.b, shown.a}));
  }
  std::ifstream f(d / "login.png", std::ios::binary);
  char magic[8] = {};
  f.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // The picture may show a QR code or recovery codes: for the user alone.
  EXPECT_EQ(platform::testing::modeOf(d / "login.png") & 0777, 0600u);

  g.saveShot("../escape.png");
  shotQueue().wait();
  EXPECT_FALSE(fs::exists(d.parent_path() / "escape.png"));
  // A folder that is not there: no file, nothing made on the way, and the log says so.
  g.cfg.ShotDir = (d / "missing" / "deeper").string();
  ::testing::internal::CaptureStderr();
  g.saveShot("x.png");
  shotQueue().wait();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(d / "missing"));
  EXPECT_NE(log.find("the screenshot " + (d / "missing" / "deeper" / "x.png").string() + " was not saved: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
  // A link planted at the shot's name is replaced, and what it points at stays.
  g.cfg.ShotDir = d.string();
  std::ofstream(d / "kept.txt") << "not a picture";
  fs::create_symlink(d / "kept.txt", d / "linked.png");
  g.saveShot("linked.png");
  shotQueue().wait();
  EXPECT_FALSE(fs::is_symlink(d / "linked.png"));
  EXPECT_EQ(platform::testing::readAll(d / "kept.txt"), "not a picture");
  EXPECT_EQ(platform::testing::readAll(d / "linked.png").substr(1, 3), "PNG");
  fs::remove_all(d);
}

// A login server on loopback that counts sign-outs.
struct logoutServer {
  netretry::testing::loopbackServer ls;
  httplib::Server& srv = ls.srv;
  std::mutex mu;
  std::vector<std::string> auths;

  logoutServer() {
    srv.Post("/api/logout", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      auths.push_back(req.get_header_value("Authorization"));
      res.status = 204;
    });
    ls.start();
  }
  std::string url() const { return ls.url(); }
  std::vector<std::string> seen(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (!auths.empty() || std::chrono::steady_clock::now() > until) return auths;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(GameTest, SignOutWithATokenTellsTheServerAndShowsTheSignIn) {
  logoutServer ls;
  fs::path d = freshDir("signout");
  std::ofstream(d / "signin.json") << "{}";
  g.cfg.StateDir = d.string();
  g.sess = {ls.url(), "tok-abc", "Aria"};
  g.note = "old note";
  // What this person typed, and a question still open, are not left for the next.
  kit.field("users.search", "Search", 60).value = "sigrid";
  int answers = 0;
  confirm("Leave the empire?", "Leave", "", [&] { ++answers; });

  g.signOut();
  EXPECT_TRUE(g.sceneIs("signInStub"));
  EXPECT_EQ(kit.fields.count("users.search"), 0u);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(g.sess.LoginURL, ls.url());
  EXPECT_EQ(g.sess.Token, "");
  EXPECT_EQ(g.sess.Username, "");
  EXPECT_EQ(g.note, "");
  EXPECT_FALSE(fs::exists(d / "signin.json"));
  EXPECT_EQ(ls.seen(5s), std::vector<std::string>{"Bearer tok-abc"});
  fs::remove_all(d);
}

TEST_F(GameTest, SignOutWithoutATokenSendsNothingButDeletesTheSavedSignIn) {
  logoutServer ls;
  fs::path d = freshDir("signout-none");
  std::ofstream(d / "signin.json") << "{}";
  g.cfg.StateDir = d.string();
  g.sess = {ls.url(), "", ""};

  g.signOut();
  EXPECT_TRUE(g.sceneIs("signInStub"));
  EXPECT_FALSE(fs::exists(d / "signin.json"));
  EXPECT_TRUE(ls.seen(300ms).empty());
  fs::remove_all(d);
}

}  // namespace
}  // namespace qm::desk
