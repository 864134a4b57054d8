// The update scene against the local peer: the check, the real download,
// the apply hook, every kind of tamper, the mandatory path to giving up,
// the staff app's installer wait and the version corner.
#include "internal/desk/start/update.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/netretry/transport.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/playlock.h"
#include "internal/desk/start/update_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;

class UpdateScene : public testing::updateTest {
 protected:
  void open(bool confirmed = false) {
    g.setScene(startUpdateScene(g, [] { return std::make_unique<testing::afterUpdate>(); }, confirmed));
  }
  updateScene& us() { return dynamic_cast<updateScene&>(*g.current); }
  // Runs the posted outcomes until the scene leaves phase from (or is left).
  bool leaves(int from) {
    return drainUntil([&] { return !g.sceneIs("updateScene") || us().phase != from; });
  }
  rect right() const {
    rect p = updateScene::panel(g);
    return {p.x + p.w - 180, p.y + 196, 150, 36};
  }
  rect tryAgain() const {
    rect p = updateScene::panel(g);
    return {p.x + 30, p.y + 196, 200, 36};
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  std::string applied;  // the path the apply hook was given
  void fakeApply(bool ok) {
    updateApply = [this, ok](const std::string& p) -> std::expected<void, update::Error> {
      applied = p;
      if (!ok) return std::unexpected(update::Error("update: the start failed"));
      return {};
    };
  }
};

// An optional newer build is fetched for real and handed to the apply hook
// without a question; the program then ends (the new build is running).
TEST_F(UpdateScene, AnOptionalNewerBuildIsDownloadedAndAppliedWithoutAsking) {
  fakeApply(true);
  open();
  ASSERT_TRUE(g.sceneIs("updateScene"));
  shot("update-looking");
  EXPECT_GT(pixels({0, 0, W, H}, colDim), 100);  // "Looking for a newer version..."
  ASSERT_TRUE(drainUntil([&] { return g.quit || !g.sceneIs("updateScene"); }));
  ASSERT_TRUE(g.sceneIs("updateScene")) << g.note;
  EXPECT_TRUE(g.quit);
  EXPECT_EQ(applied, newPath());
  EXPECT_EQ(us().phase, 2);
  EXPECT_FALSE(us().mandatory);
  EXPECT_EQ(fs::file_size(newPath()), 256u * 1024);
  EXPECT_EQ(us().done->load(), 256 * 1024);
  EXPECT_EQ(served("/dl/qmdesktop-2.exe"), 1);
}

// Every failed check, a build that is not newer and a refused download of
// an optional build go on to the next scene; only the download leaves a note.
TEST_F(UpdateScene, TampersAndNoNewerBuildGoOnToTheNextScene) {
  struct tc {
    const char* path;
    nlohmann::json answer;
    bool note;
  } cases[] = {
      {"/dl/manifest.json", "changed_byte", false},
      {"/dl/manifest.json", {{"fault", "manifest"}, {"set", {{"version", 1}, {"file", "qmdesktop-1.exe"}}}}, false},
      {"/dl/manifest.json.sig", "other_key", false},
      {"/dl/manifest.json.hwsig", "no_touch", false},
      {"/dl/manifest.json.hwsig", "missing", false},
      {"/dl/qmdesktop-2.exe", "other_digest", true},
      {"/dl/qmdesktop-2.exe", "missing", true},
  };
  fakeApply(true);
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.path) + " " + t.answer.dump());
    ctl_->Delete("/__peer/script");
    nlohmann::json s = {{"path", t.path}, {"times", 1}};
    if (t.answer.is_string()) {
      s["answer"] = t.answer;
    } else {
      s["answer"] = t.answer["fault"];
      s["set"] = t.answer["set"];
    }
    script(s);
    g.note.clear();
    applied.clear();
    open();
    ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("updateScene"); }));
    EXPECT_TRUE(g.sceneIs("afterUpdate"));
    EXPECT_FALSE(g.quit);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(fs::exists(newPath()));
    EXPECT_EQ(!g.note.empty(), t.note) << g.note;
    if (t.note) {
      EXPECT_NE(g.note.find("The update to version 0.02.0 could not be installed: update: "), std::string::npos)
          << g.note;
      EXPECT_NE(g.note.find("The game goes on with the version you have"), std::string::npos);
    }
  }
  // A failed apply of an optional build goes on the same way.
  fakeApply(false);
  open();
  ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("updateScene"); }));
  EXPECT_EQ(applied, newPath());
  EXPECT_NE(g.note.find("the start failed"), std::string::npos) << g.note;
}

// A mandatory build asks first; Update downloads; four bad downloads give up
// (three with Try again between them), and Escape then ends the program.
TEST_F(UpdateScene, AMandatoryBuildAsksThenFourFailedInstallsGiveUp) {
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 2}}}, {"times", 10}});
  script({{"path", "/dl/qmdesktop-2.exe"}, {"answer", "other_digest"}, {"times", 4}});
  fakeApply(true);
  open();
  ASSERT_TRUE(leaves(0));
  ASSERT_EQ(us().phase, 4);
  EXPECT_TRUE(us().mandatory);
  EXPECT_EQ(served("/dl/qmdesktop-2.exe"), 0);  // nothing is fetched before the player agrees
  shot("update-out-of-date");
  EXPECT_GT(pixels(right(), colMainButton) + pixels(right(), colMainButtonH), 1000);
  escape();
  EXPECT_FALSE(g.quit);  // Escape only quits once an install failed

  clickIn(right());
  EXPECT_TRUE(us().confirmed);
  ASSERT_TRUE(leaves(1));
  ASSERT_EQ(us().phase, 3);
  EXPECT_EQ(us().fails, 1);
  EXPECT_NE(us().msg.find("could not be installed"), std::string::npos);
  shot("update-failed");
  EXPECT_GT(pixels({0, 0, W, H}, colBad), 20);
  for (int i = 2; i <= 4; ++i) {
    clickIn(tryAgain());
    ASSERT_TRUE(drainUntil([&] { return us().fails == i; })) << i;  // checked again, then downloaded at once
  }
  EXPECT_EQ(us().phase, 5);
  EXPECT_EQ(served("/dl/qmdesktop-2.exe"), 4);
  EXPECT_FALSE(fs::exists(newPath()));
  shot("update-given-up");
  frame(static_cast<int>(tryAgain().x + 10), static_cast<int>(tryAgain().y + 10));
  drainFor(std::chrono::milliseconds(50));
  EXPECT_EQ(us().phase, 5);  // no way to try again here
  EXPECT_FALSE(g.quit);
  escape();
  EXPECT_TRUE(g.quit);
  EXPECT_TRUE(applied.empty());
}

// Escape in phase 3 ends the program too; the fifth failure needs no fourth Try again.
TEST_F(UpdateScene, EscapeAfterAFailedMandatoryInstallQuits) {
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 2}}}});
  script({{"path", "/dl/qmdesktop-2.exe"}, {"answer", "short"}});
  open(true);  // agreed already: downloads at once
  ASSERT_TRUE(drainUntil([&] { return us().phase == 3; }));
  escape();
  EXPECT_TRUE(g.quit);
}

// An outcome that comes after the scene was left changes nothing: the
// check's outcome is posted, runs, and the left scene stays as it was.
TEST_F(UpdateScene, LateOutcomesAreDropped) {
  fakeApply(true);
  // The count of posted closures when the check returned: its outcome is the
  // next one posted.
  constexpr size_t none = SIZE_MAX;
  auto atReturn = std::make_shared<std::atomic<size_t>>(none);
  auto found = std::make_shared<std::atomic<bool>>(false);
  updateLatest = [latest = kept.latest, events = g.events, atReturn, found](
                     const game::Ctx& ctx, std::string_view base, const std::vector<std::string>& keys) {
    auto r = latest(ctx, base, keys);
    found->store(r.has_value());
    atReturn->store(events->posted());
    return r;
  };
  open();
  auto* left = dynamic_cast<updateScene*>(g.current.get());
  ASSERT_NE(left, nullptr);
  g.setScene(std::make_unique<testing::afterUpdate>());
  ASSERT_NE(g.current.get(), left);
  // The check found the newer build, and its outcome was posted and run.
  ASSERT_TRUE(drainUntil([&] { return atReturn->load() != none && g.events->posted() > atReturn->load(); }));
  while (auto f = g.events->take()) f();
  EXPECT_TRUE(found->load());
  EXPECT_TRUE(g.sceneIs("afterUpdate"));
  EXPECT_FALSE(g.quit);
  EXPECT_EQ(left->phase, 0);
  EXPECT_FALSE(left->m);
  EXPECT_EQ(served("/dl/qmdesktop-2.exe"), 0);
}

// The download is bounded by the scene's own 900 s, which a large build on a
// slow line needs, not by a shorter bound of the client under it.
TEST_F(UpdateScene, TheDownloadHasTheScenesNineHundredSeconds) {
  struct recorder : netretry::RoundTripper {
    netretry::TransportPtr base;
    mutable std::mutex mu;
    mutable std::vector<std::pair<std::string, std::chrono::steady_clock::duration>> left;
    std::expected<netretry::Response, netretry::Error> RoundTrip(const netretry::Request& req) const override {
      {
        std::lock_guard l(mu);
        left.emplace_back(req.url, req.deadline - std::chrono::steady_clock::now());
      }
      return base->RoundTrip(req);
    }
  };
  auto rec = std::make_shared<recorder>();
  rec->base = netretry::defaultTransport();
  netretry::setDefaultTransport(rec);
  fakeApply(true);
  open();
  const bool ended = drainUntil([&] { return g.quit || !g.sceneIs("updateScene"); });
  netretry::setDefaultTransport(rec->base);
  ASSERT_TRUE(ended);
  EXPECT_EQ(applied, newPath());
  std::lock_guard l(rec->mu);
  auto file = std::find_if(rec->left.begin(), rec->left.end(),
                           [](const auto& r) { return r.first.ends_with("/dl/qmdesktop-2.exe"); });
  ASSERT_NE(file, rec->left.end());
  EXPECT_GT(file->second, std::chrono::seconds(890));
  EXPECT_LE(file->second, updateDownloadTimeout);
}

// The download's panel: the build's name, two of the five lines of notes,
// the bar at its share, and then the installing line.
TEST_F(UpdateScene, TheProgressPanelShowsTwoLinesOfNotesAndTheShareDone) {
  auto s = std::make_unique<updateScene>();
  auto* p = s.get();
  g.setScene(std::move(s));
  update::Manifest m;
  m.Version = 2;
  m.Name = "0.02.0";
  m.Size = 1000;
  m.Notes = "Faster drawing of the world map.\nNew banners for castles.\nThe mailbox remembers where you were.\n"
            "Fewer pauses when a world is busy.\nMany small fixes.";
  p->m = std::make_shared<const update::Manifest>(m);
  p->phase = 1;
  p->total->store(1000);
  p->done->store(400);
  shot("update-downloading");
  const rect pn = updateScene::panel(g);
  const double cw = pn.w - 60;
  int gold = pixels({pn.x + 31, pn.y + 184, cw - 2, 1}, colGold);
  EXPECT_NEAR(gold, (cw - 2) * 0.4, 2);
  EXPECT_GT(inked({pn.x + 30, pn.y + 122, cw, 34}, colPanel), 200);  // two lines of notes
  EXPECT_EQ(inked({pn.x + 30, pn.y + 158, cw, 16}, colPanel), 0);     // and no third
  p->phase = 2;
  p->done->store(1000);
  shot("update-installing");
  EXPECT_NEAR(pixels({pn.x + 31, pn.y + 184, cw - 2, 1}, colGold), cw - 2, 2);
}

// The staff app downloads into the state folder and waits for the phone's
// installer; without one it fails with the installer's reason.
TEST_F(UpdateScene, TheStaffAppWaitsForThePhonesInstaller) {
  g.cfg.AdminApp = true;
  std::string installed;
  appInstaller = [&](const std::string& path) -> std::expected<void, std::string> {
    installed = path;
    return {};
  };
  open();
  ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("updateScene") || us().phase == 6; }));
  ASSERT_TRUE(g.sceneIs("updateScene"));
  const fs::path want = fs::path(g.cfg.StateDir) / "update" / "vedudir-2.apk";
  EXPECT_EQ(installed, want.string());
  EXPECT_EQ(us().path, want.string());
  EXPECT_EQ(fs::file_size(want), 64u * 1024);
  EXPECT_EQ(fs::status(want.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  shot("update-install-wait");
  installed.clear();
  clickIn(right());  // Ask again
  EXPECT_EQ(installed, want.string());
  rect notNow = right();
  notNow.x -= 162;
  clickIn(notNow);
  EXPECT_TRUE(g.sceneIs("afterUpdate"));

  appInstaller = nullptr;
  g.note.clear();
  open();
  ASSERT_TRUE(drainUntil([&] { return !g.sceneIs("updateScene"); }));
  EXPECT_NE(g.note.find("this device has no installer for updates"), std::string::npos) << g.note;
}

TEST(AppUpdatePath, EmptiesTheFolderAndTakesOnlyPlainNames) {
  auto dir = platform::testing::freshDir("qm-app-update-", "path");
  fs::create_directories(dir / "update");
  std::ofstream(dir / "update" / "old.apk") << "old";
  auto p = appUpdatePath(dir.string(), "vedudir-3.apk");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(*p, (dir / "update" / "vedudir-3.apk").string());
  EXPECT_FALSE(fs::exists(dir / "update" / "old.apk"));
  for (const char* bad : {"../x.apk", "a/b.apk", "..", ""}) EXPECT_FALSE(appUpdatePath(dir.string(), bad)) << bad;
  auto none = appUpdatePath("", "vedudir-3.apk");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no folder for the update");
  fs::remove_all(dir);
}

// Without update checks the next scene comes at once; with them the
// update scene takes the build's own keys, which the test build has.
TEST_F(UpdateScene, TheBuildsKeysTurnChecksOnAndAnyOffSwitchSkipsTheScene) {
  updateKeys = kept.keys;
  EXPECT_FALSE(updateKeys().empty());
  EXPECT_EQ(updateKeys().size(), update::DecodeKeys(update::PublicKeys).size());
  struct tc {
    const char* name;
    std::function<void(Game&)> off;
  } cases[] = {
      {"no-update", [](Game& g) { g.cfg.NoUpdate = true; }},
      {"tour", [](Game& g) { g.cfg.ShotDir = "/tmp/shots"; }},
      {"no server", [](Game& g) { g.cfg.Server.clear(); }},
      {"no key", [](Game&) { updateKeys = [] { return std::vector<std::string>{}; }; }},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Game fresh;
    fresh.cfg = g.cfg;
    t.off(fresh);
    auto s = startUpdateScene(fresh, [] { return std::make_unique<testing::afterUpdate>(); }, false);
    EXPECT_STREQ(s->typeName(), "afterUpdate");
    updateKeys = kept.keys;
  }
  EXPECT_EQ(served("/dl/manifest.json"), 0);
}

// The corner: the server's clock in UTC moved by the skew, on either clock,
// 40 higher while the phone's store banner shows.
TEST_F(UpdateScene, TheVersionCornerShowsServerTimeOnEitherClock) {
  struct tc {
    const char* clock;
    int64_t skew;
    const char* want;
    const char* pic;
  } cases[] = {
      {"24", 0, "Server time 21:05:07 UTC", "version-corner-24h"},
      {"12", 0, "Server time 9:05:07 PM UTC", "version-corner-12h"},
      {"12", 3 * 3600 * 1000, "Server time 12:05:07 AM UTC", nullptr},
      {"24", -22 * 3600 * 1000, "Server time 23:05:07 UTC", nullptr},
      {"12", 15 * 3600 * 1000, "Server time 12:05:07 PM UTC", nullptr},
  };
  g.setScene(std::make_unique<testing::afterUpdate>());
  for (const auto& t : cases) {
    SCOPED_TRACE(t.want);
    shownTime.Clock = t.clock;
    shownTime.Mode = "local";  // the corner is UTC whatever the display's zone
    g.serverSkew = t.skew;
    EXPECT_EQ(serverTimeText(g), t.want);
    if (t.pic) {
      screen.fill(colBG);
      drawVersionCorner(g, screen);
      testing::saveShot(screen, t.pic);
      EXPECT_GT(inked({14, H - 39.0, 200, 34}, colBG), 50);
      EXPECT_EQ(inked({220, H - 60.0, 200, 60}, colBG), 0);
    }
  }
  shownTime = {};
  EXPECT_EQ(versionCorner(g), (std::pair<double, double>{14, H - 22}));
  g.cfg.Mobile = true;
  g.pu.latest = 5;
  EXPECT_EQ(versionCorner(g), (std::pair<double, double>{14, H - 22}));  // the store watch is off
  playTestForce = true;
  EXPECT_EQ(versionCorner(g), (std::pair<double, double>{14, H - 62}));
  playTestForce = false;
}

}  // namespace
}  // namespace qm::desk
