// Shared set-up of the update scene, outdated notice and store lock tests:
// a local peer that serves the update files (build 2, one above this test
// build) and the store version file, a clean kit on a 1280 × 720 canvas, a
// test clock, and frames that run the current scene as the loop does.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/update/testing.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/start/update.h"
#include "peer.h"
#include "platform/testing_files.h"

namespace qm::desk::testing {

// The scene an update step goes on with, so that a test sees it was reached.
struct afterUpdate : scene {
  void draw(Game&, Image&) override {}
  void update(Game&) override {}
  const char* typeName() const override { return "afterUpdate"; }
};

class updateTest : public kitTest {
 protected:
  static constexpr int W = 1280, H = 720;
  // 3 February 2025 21:05:07 UTC.
  static constexpr int64_t kNow = 1738616707000;

  static peer::Peer* peer_;
  static void SetUpTestSuite() {
    peer::PeerOptions o = update::testing::peerOptions();
    o.releaseVersion = 2;
    o.storeVersion = 3;
    o.storeName = "0.03.0";
    peer_ = new peer::Peer(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    kitTest::SetUp();
    ctl_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    ctl_->Delete("/__peer/script");
    ctl_->Delete("/__peer/requests");
    dir_ = platform::testing::freshDir("qm-update-scene-",
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    g.cfg.Server = url();
    g.cfg.StateDir = (dir_ / "state").string();
    g.w = W;
    g.h = H;
    screen = canvas(W, H);
    kept = {updateKeys, updateLatest, updateApply, updateNewPath, appInstaller, startClock};
    // The peer signs with the test keys: the scene trusts them (and the
    // hardware keys, through anchors_) whatever keys the build carries.
    updateKeys = [] { return update::testing::releaseKeys(); };
    startClock = [this] { return now; };
    updateNewPath = [this]() -> std::expected<std::string, update::Error> { return newPath(); };
  }
  void TearDown() override {
    drainFor(std::chrono::milliseconds(0));
    g.retired.clear();
    g.current.reset();
    updateKeys = kept.keys;
    updateLatest = kept.latest;
    updateApply = kept.apply;
    updateNewPath = kept.newPath;
    appInstaller = kept.installer;
    startClock = kept.clock;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    kitTest::TearDown();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(peer_->port()); }
  std::string newPath() const { return (dir_ / "qmdesktop.new").string(); }

  void script(const nlohmann::json& s) {
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }
  // How many requests the peer served for path so far.
  int served(const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    if (!r || r->status != 200) return -1;
    int n = 0;
    for (auto& q : nlohmann::json::parse(r->body)) n += q["path"] == path;
    return n;
  }

  bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return drainEventsUntil(g, done, limit);
  }
  void drainFor(std::chrono::milliseconds d) {
    drainUntil([] { return false; }, d);
  }

  // One update and one draw of the current scene, ended as the loop ends a
  // frame; with a click at (x, y) when x ≥ 0.
  void frame(int x = -1, int y = -1) { sceneFrame(g, screen, x, y); }
  void clickIn(rect r) { frame(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)); }
  void shot(const char* name) {
    frame();
    saveShot(screen, name);
  }
  int pixels(rect r, RGBA c) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) n += screen.at(x, y) == c;
    return n;
  }
  int inked(rect r, RGBA ground) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) n += screen.at(x, y) != ground;
    return n;
  }

  struct hooks {
    decltype(updateKeys) keys;
    decltype(updateLatest) latest;
    decltype(updateApply) apply;
    decltype(updateNewPath) newPath;
    decltype(appInstaller) installer;
    decltype(startClock) clock;
  } kept;
  int64_t now = kNow;
  update::testing::testAnchors anchors_;
  std::unique_ptr<httplib::Client> ctl_;
  std::filesystem::path dir_;
  Game g;
  Image screen = Image();
};
inline peer::Peer* updateTest::peer_ = nullptr;

}  // namespace qm::desk::testing
