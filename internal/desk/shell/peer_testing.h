// Shared set-up of the desk tests that talk to a login server: the local
// test peer on a free loopback port in this process, a signed-in session of
// a fixture account, an application object whose posted closures the test
// runs as the UI thread would, and a private state directory.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/shell/timeshow.h"
#include "peer.h"
#include "platform/testing_files.h"

namespace qm::desk::testing {

inline constexpr const char* kAdaPassword = "correct horse battery staple";
inline constexpr const char* kMiraPassword = "staff keys open doors";

// Over Base, so that a fixture of another kind (the kit's, say) can talk to
// the peer too.
template <class Base = ::testing::Test>
class DeskPeerOver : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    dir_ = platform::testing::freshDir("qm-deskpeer-",
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    tunePeer(o);
    peer_ = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    ctl_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    ctl_->set_read_timeout(10);
    client_.BaseURL = url();
    g.cfg.StateDir = (dir_ / "state").string();
  }
  void TearDown() override {
    // Closures still queued refer to g; run them before it goes.
    drainFor(std::chrono::milliseconds(0));
    if (peer_) peer_->stop();
    // Settings still being written would make the state folder again.
    flushPrefs();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    Base::TearDown();
  }

  // A fixture may change the peer's options before it starts.
  virtual void tunePeer(qm::peer::PeerOptions&) {}

  std::string url() const { return "http://127.0.0.1:" + std::to_string(peer_->port()); }
  static auth::Ctx ctx() { return auth::Ctx::withTimeout(std::chrono::seconds(30)); }

  // Signs in and makes it the application's session.
  std::string signIn(const char* login, const char* password) {
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    if (!s) return {};
    g.sess = {url(), s->Token, login};
    return s->Token;
  }

  // Runs posted closures until done() holds or the time is up; false on time-out.
  bool drainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return drainEventsUntil(g, done, limit);
  }
  void drainFor(std::chrono::milliseconds d) {
    drainUntil([] { return false; }, d);
  }

  // The peer's request trace, limited to one method and path.
  nlohmann::json requestsTo(const std::string& method, const std::string& path) {
    nlohmann::json out = nlohmann::json::array();
    auto r = ctl_->Get("/__peer/requests");
    if (!r || r->status != 200) return out;
    for (auto& q : nlohmann::json::parse(r->body))
      if (q["path"] == path && q["method"] == method) out.push_back(q);
    return out;
  }
  void forgetRequests() { ctl_->Delete("/__peer/requests"); }
  // Moves the peer's clock (both sides) forward by ms.
  void advanceClock(int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", nlohmann::json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // Sign-ins that take the authenticator steps one before now, now and one
  // after need them all in the peer's window: when less than `room` ms of the
  // step are left, the peer's clock (both sides) moves on to just past the
  // next step's start, as waiting that long would, without the wait.
  void roomInStep(int64_t room = 10000) {
    const int64_t left = 30000 - peer_->nowMs() % 30000;
    if (left < room) advanceClock(left + 50);
  }
  void script(const nlohmann::json& s) {
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }

  std::filesystem::path dir_;
  std::unique_ptr<qm::peer::Peer> peer_;
  std::unique_ptr<httplib::Client> ctl_;
  auth::Client client_;
  Game g;
};
using DeskPeer = DeskPeerOver<>;

// A peer fixture for tests that start the time choice and the account-state
// mirror: after each, the shown time is the default again, the mirror has
// sent what it was sending, and its push hook is gone.
class MirrorPeer : public DeskPeer {
 protected:
  void TearDown() override {
    shownTime = {};
    if (auto s = currentAcctSync()) s->waitIdle();
    acctPush = nullptr;
    DeskPeer::TearDown();
  }
};

}  // namespace qm::desk::testing
