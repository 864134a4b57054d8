#include "internal/desk/app/run.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/testing_files.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/winglue.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

TEST(SameServer, IgnoresBlanksTrailingSlashesAndLetterCase) {
  struct tc {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://login.example", "https://login.example", true},
      {"  https://LOGIN.Example/ \t", "https://login.example", true},
      {"https://login.example///", "https://login.example", true},
      {"https://login.example\u00a0", "https://login.example", true},   // a no-break space is a blank
      {"https://stra\u00dfe.example", "https://STRASSE.example", true},  // full case folding
      {"https://\u0130stanbul.example", "https://i\u0307stanbul.example", true},
      {"https://login.example", "http://login.example", false},
      {"https://login.example:8443", "https://login.example", false},
      {"https://login.example/api", "https://login.example", false},
      {"https://login.example/ /", "https://login.example", false},  // a blank between the slashes counts
      {"", "", true},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(sameServer(t.a, t.b), t.same) << "'" << t.a << "' vs '" << t.b << "'";
    EXPECT_EQ(sameServer(t.b, t.a), t.same) << "reversed";
  }
}

TEST(BuildIdentity, BuildNumberAndLoginServer) {
  struct tc {
    const char* text;
    int want;
  } cases[] = {{"308", 308}, {"+5", 5}, {"1", 1}, {"0", 1}, {"-3", 1}, {"", 1}, {"12x", 1}, {"abc", 1},
               {"99999999999999999999", 1}};
  for (const auto& t : cases) EXPECT_EQ(buildNumberOf(t.text), t.want) << "'" << t.text << "'";

  EXPECT_EQ(loginServerFor("http://127.0.0.1:8080", true), "http://127.0.0.1:8080");
  EXPECT_EQ(loginServerFor("", true), builtinServer);
  EXPECT_EQ(loginServerFor("http://127.0.0.1:8080", false), builtinServer);  // a release build ignores it
}

TEST(UpdateChecks, OnlyWithReleaseKeysALoginServerAndNeitherTourNorNoUpdate) {
  Game g;
  g.cfg.Server = "https://login.example";
  auto saved = updateKeys;
  updateKeys = [] { return std::vector<std::string>{}; };
  EXPECT_FALSE(updateChecksOn(g));  // a build without usable keys
  updateKeys = [] { return std::vector<std::string>{"key"}; };
  EXPECT_TRUE(updateChecksOn(g));
  g.cfg.NoUpdate = true;
  EXPECT_FALSE(updateChecksOn(g));
  g.cfg.NoUpdate = false;
  g.cfg.ShotDir = "/tmp/shots";
  EXPECT_FALSE(updateChecksOn(g));
  g.cfg.ShotDir.clear();
  g.cfg.Server.clear();
  EXPECT_FALSE(updateChecksOn(g));

  int calls = 0;
  auto s = startUpdateScene(g, [&] { calls++; return newLoginScene(g); }, false);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->typeName(), "loginScene");
  updateKeys = saved;
}

TEST(HostBridges, TheRunSetsTheWebFlagAndTheStartingLayout) {
  struct tc {
    bool mobile, web;
    int layout;
  } cases[] = {{false, false, 0}, {true, false, 2}, {false, true, 1}, {true, true, 2}};
  for (const auto& t : cases) {
    layoutWanted = 0;
    Config cfg;
    cfg.Mobile = t.mobile;
    cfg.Web = t.web;
    startHostBridges(cfg);
    EXPECT_EQ(layoutWanted.load(), t.layout) << t.mobile << t.web;
    EXPECT_EQ(webBuild, t.web) << t.mobile << t.web;
  }

  // The phone's first frame takes its layout: touch input and the phone wording.
  Game g;
  g.cfg.Mobile = true;
  startHostBridges(g.cfg);
  applyLayout(g);
  EXPECT_TRUE(g.layoutTaken);
  EXPECT_TRUE(touchMode);
  EXPECT_TRUE(lang::IsMobile());
  touchMode = false;
  webBuild = false;
  lang::Mobile(false);
}

// The engine's loop over a desk game, for headless frames.
struct adapter : engine::Game {
  desk::Game& g;
  explicit adapter(desk::Game& game) : g(game) {}
  std::pair<int, int> layout(int w, int h) override { return g.Layout(w, h); }
  std::expected<void, std::string> update() override { return g.Update(); }
  void draw(Image& s) override { g.Draw(s); }
};

class NewGame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qm-newgame-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(NewGame, StartsWithTheSignInSceneAndTheConfiguredSession) {
  Config cfg;
  cfg.Server = "http://127.0.0.1:9";
  cfg.StateDir = dir.string();
  cfg.NoUpdate = true;
  auto g = newGame(cfg);
  ASSERT_TRUE(g.has_value()) << g.error();
  Game& game = **g;
  EXPECT_TRUE(game.sceneIs("loginScene"));
  EXPECT_EQ(game.w, 1280);
  EXPECT_EQ(game.h, 720);
  EXPECT_EQ(game.events->room(), 64u);
  EXPECT_EQ(game.sess.Token, "");
  // A test build keeps a configured login server; a release build replaces it.
  EXPECT_EQ(game.sess.LoginURL, testBuild ? std::string("http://127.0.0.1:9") : std::string(builtinServer));
  EXPECT_EQ(game.cfg.Server, game.sess.LoginURL);
  EXPECT_EQ(lang::Current(), "en");
}

// The pictures show secrets, so their folder is the user's alone, one made
// before by someone's mkdir included; and the tour never runs in the
// player's own state folder.
TEST_F(NewGame, TheTourMakesItsShotFolderPrivateAndNeedsAStateFolderOfItsOwn) {
  Config cfg;
  cfg.StateDir = (dir / "state").string();
  cfg.ShotDir = (dir / "shots" / "run1").string();
  auto g = newGame(cfg);
  ASSERT_TRUE(g.has_value()) << g.error();
  EXPECT_TRUE(fs::is_directory(cfg.ShotDir));
  EXPECT_EQ(platform::testing::modeOf(cfg.ShotDir) & 0777, 0700u);
  EXPECT_TRUE((*g)->sceneIs("loginScene"));

  cfg.ShotDir = (dir / "shots" / "open").string();
  fs::create_directories(cfg.ShotDir);
  fs::permissions(cfg.ShotDir, fs::perms(0755));
  ASSERT_TRUE(newGame(cfg).has_value());
  EXPECT_EQ(platform::testing::modeOf(cfg.ShotDir) & 0777, 0700u);

  cfg.StateDir.clear();
  auto own = newGame(cfg);
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error(), "the screenshot tour needs a state folder of its own");
}

// A few real frames without a screen: the sign-in scene draws its title.
TEST_F(NewGame, HeadlessFramesDrawTheSignInScene) {
  ASSERT_TRUE(engine::init().has_value());
  Config cfg;
  cfg.StateDir = dir.string();
  cfg.NoUpdate = true;
  auto made = newGame(cfg);
  ASSERT_TRUE(made.has_value()) << made.error();
  Game& g = **made;

  adapter a(g);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine::stepFrame(a).has_value());

  Image shot = engine::lastScreen();
  ASSERT_TRUE(shot);
  auto* login = dynamic_cast<loginScene*>(g.current.get());
  ASSERT_NE(login, nullptr);
  // The title row: centred in the panel, 28 below its top.
  double k = uk;
  rect panel = login->layout(g).panel;
  int x0 = static_cast<int>((panel.x + panel.w / 2 - 100) * k);
  int y0 = static_cast<int>((panel.y + 28) * k);
  int inked = 0;
  for (int y = y0; y < y0 + static_cast<int>(44 * k); ++y) {
    for (int x = x0; x < x0 + static_cast<int>(200 * k); ++x) {
      RGBA c = shot.at(x, y);
      if (c != colPanel && c != colBG) inked++;
    }
  }
  EXPECT_GT(inked, 50) << "no title drawn at " << x0 << "," << y0;

  // The sign-in without both boxes filled says so, and sends nothing.
  login->submit(g);
  EXPECT_EQ(login->status, lang::T("scene_login.fill_in_every_box"));
  EXPECT_TRUE(login->statusBad);
  EXPECT_FALSE(login->busy);
}

// Two pictures of the sign-in screen of w × h are the same but for what
// changes with the wall clock alone: the caret, which blinks on its half
// seconds (a thin upright bar, a line of text high), and the corner's
// server time.
void expectSameButCaretAndClock(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
  ASSERT_EQ(a.size(), b.size());
  int differ = 0, x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::memcmp(&a[i], &b[i], 4) == 0) continue;
    const int x = static_cast<int>(i / 4) % w, y = static_cast<int>(i / 4) / w;
    if (x < w / 4 && y > h - 50) continue;  // the server time in the corner
    differ++;
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (differ > 0) {
    EXPECT_LE(x1 - x0 + 1, 4) << differ << " pixels differ, in x " << x0 << ".." << x1 << " y " << y0 << ".." << y1;
    EXPECT_LE(y1 - y0 + 1, 48) << differ << " pixels differ";
  }
}

// The window's first present is the whole sign-in screen: nothing in it
// waits for a later frame (a picture, the focus, a measured layout).
TEST_F(NewGame, TheFirstFrameIsTheWholeSignInScreen) {
  ASSERT_TRUE(engine::init().has_value());
  Config cfg;
  cfg.StateDir = dir.string();
  cfg.NoUpdate = true;
  auto made = newGame(cfg);
  ASSERT_TRUE(made.has_value()) << made.error();
  Game& g = **made;
  adapter a(g);
  ASSERT_TRUE(engine::stepFrame(a).has_value());
  Image shot = engine::lastScreen();
  ASSERT_TRUE(shot);
  const int w = shot.width(), h = shot.height();
  const std::vector<uint8_t> first = shot.readPixels();
  testing::saveShot(shot, "app/first_frame");
  // Later frames: only the caret and the clock may have changed.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(engine::stepFrame(a).has_value());
  Image later = engine::lastScreen();
  ASSERT_EQ(later.width(), w);
  ASSERT_EQ(later.height(), h);
  expectSameButCaretAndClock(first, later.readPixels(), w, h);
}

// The start-up paints the sign-in screen's backdrop aside for the window's
// size: the first frame that takes it is the one that paints its own.
TEST_F(NewGame, TheFirstFrameIsTheSameWithItsBackdropPaintedAhead) {
  ASSERT_TRUE(engine::init().has_value());
  auto firstFrame = [&](bool ahead) {
    dropBackdrop();
    Config cfg;
    cfg.StateDir = dir.string();
    cfg.NoUpdate = true;
    auto made = newGame(cfg);
    EXPECT_TRUE(made.has_value()) << made.error();
    if (!made) return std::vector<uint8_t>{};
    adapter a(**made);
    if (ahead) {
      auto [ww, wh] = engine::windowSize();
      prepareBackdrop(ww, wh);
    }
    const int before = backdropsPaintedOnFrame();
    EXPECT_TRUE(engine::stepFrame(a).has_value());
    EXPECT_EQ(backdropsPaintedOnFrame() - before, ahead ? 0 : 1) << "painted ahead: " << ahead;
    return engine::lastScreen().readPixels();
  };
  const std::vector<uint8_t> own = firstFrame(false), ahead = firstFrame(true);
  Image shot = engine::lastScreen();
  ASSERT_TRUE(shot);
  EXPECT_EQ(own.size(), static_cast<size_t>(shot.width()) * shot.height() * 4);
  expectSameButCaretAndClock(own, ahead, shot.width(), shot.height());
  dropBackdrop();
}

}  // namespace
}  // namespace qm::desk
