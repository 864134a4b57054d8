// The staff rights, the reports count, the folded sections, the empire log's
// read mark and the forum count against the local test peer: real sign-ins
// (two-factor ones with their codes), a play scene's link, the world's orders.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/result.h"
#include "crypto.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/peer_testing.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kGracePassword = "two factors are better";
constexpr const char* kGraceSecret = "3YVMDFXAEWK4G44426SSC2DK7VKQASHF";

class panelPeer : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  void tunePeer(peer::PeerOptions& o) override { o.worldPort = 0; }
  void TearDown() override {
    leave();
    DeskPeerOver::TearDown();
  }
  void leave() {
    g.current.reset();
    g.retired.clear();
    scene_ = nullptr;
  }
  // Gives the fixture account these staff fields, signs it in (with its code
  // when it has two-factor on) and enters world w1.
  void enter(const char* login, const json& set) {
    leave();
    auto r = ctl_->Post("/__peer/account", json{{"username", login}, {"set", set}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    std::string code;
    // Each code signs in once and only a later one after it: the sign-ins
    // take the steps one before now, now and one after.
    if (std::string(login) == "grace") {
      // The three steps fit the peer's window only while it stays on one
      // step: the first sign-in starts no later than 20 s into a step, so
      // a slow machine does not carry a later sign-in past its window.
      if (graceStep_ == 0) roomInStep();
      code = peer::totpAt(*peer::unbase32(kGraceSecret), peer_->nowMs() / 30000 - 1 + graceStep_++);
    }
    auto s = client_.LoginWith(ctx(), login, std::string(login) == "grace" ? kGracePassword : testing::kAdaPassword,
                               code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, login};
    auto me = client_.Me(ctx(), s->Token);
    ASSERT_TRUE(me) << me.error().text();
    g.me = *me;
    game::World w;
    w.ID = "w1";
    w.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auto p = newPlayScene(g, w);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player(); }));
  }
  bool pump(const std::function<bool()>& done) { return drainUntil(done); }
  game::Result ask(std::string_view op, const json& fields) {
    std::optional<game::Result> got;
    scene_->command(op, fields, [&](const game::Result& r) { got = r; });
    EXPECT_TRUE(pump([&] { return got.has_value(); }));
    return got.value_or(game::Result{});
  }
  playScene* scene_ = nullptr;
  int graceStep_ = 0;
};

TEST_F(panelPeer, EachStaffAccountSeesItsButtonRowsAndDot) {
  struct account {
    const char* what;
    const char* login;
    json set;
    bool button;
    std::vector<int> rows;
    bool dot;  // after the quiet poll: the peer has six open reports
  };
  const json none = json::object();
  const std::vector<account> matrix = {
      {"two-factor off with a world role", "ada", {{"world_roles", {{"w1", 2}}}}, false, {}, false},
      {"staff view alone", "ada", {{"world_roles", none}, {"staff_view", true}}, true, {5, 6}, false},
      {"two-factor and level 2", "grace", {{"world_roles", {{"w1", 2}}}}, true, {5, 6, 7, -1}, true},
      {"two-factor and level 3", "grace", {{"world_roles", {{"w1", 3}}}}, true, {5, 6, 7}, true},
      {"super administrator", "grace", {{"world_roles", none}, {"super_admin", true}}, true, {5, 6, 7, -1}, true},
  };
  for (const account& a : matrix) {
    SCOPED_TRACE(a.what);
    enter(a.login, a.set);
    EXPECT_EQ(topRect(*scene_, 1).w > 0, a.button);
    EXPECT_EQ(adminRows(*scene_), a.rows);
    adminPoll(*scene_);
    const reportsTab& r = panelOf(*scene_).soc.reps;
    ASSERT_TRUE(pump([&] { return !r.busy; }));
    EXPECT_EQ(r.loaded, a.button);
    if (a.button) {
      EXPECT_EQ(r.open, 6);
    }
    EXPECT_EQ(reportsDot(*scene_), a.dot);
    if (!a.button) {
      // The world refuses the list itself to an account that may not read it.
      game::Result res = ask("reports", {{"status", "open"}, {"n", 100}});
      EXPECT_FALSE(res.OK);
      EXPECT_EQ(res.Error, "forbidden");
    }
  }
}

TEST_F(panelPeer, FoldsEmpireLogAndForumCount) {
  enter("ada", json::object());
  auto p = scene_->player();
  ASSERT_EQ(p->EmpireLogSeen, 500);
  ASSERT_EQ(p->EmpireLogAt, 800);
  EXPECT_TRUE(empireDot(*scene_));

  // Opening the empire tab tells the world once that the log was seen.
  panelState& ps = panelOf(*scene_);
  ps.soc.open = true, ps.soc.tab = 4, ps.soc.emp.loaded = true;
  for (int i = 0; i < 3; ++i) empireVisitTick(*scene_);
  setFolded(*scene_, "village.farmer", true);
  setFolded(*scene_, "troops.zone.1", false);
  EXPECT_FALSE(empireDot(*scene_));
  // Each order goes out on a task of its own: the fresh record is asked for
  // once the world has both folds.
  ASSERT_TRUE(pump([&] {
    int folds = 0;
    for (const auto& m : peer_->world()->received()) folds += m.find("\"set_fold\"") != std::string::npos;
    return folds == 2;
  }));
  scene_->refreshMe();
  ASSERT_TRUE(pump([&] {
    auto q = scene_->player();
    return q != p && q->EmpireLogSeen == 800;
  }));
  EXPECT_EQ(scene_->player()->Folds, std::vector<std::string>{"village.farmer"});

  // The forum count comes over HTTP with the session's token.
  forumTick(*scene_);
  ASSERT_TRUE(pump([&] { return !ps.attn.forumBusy; }));
  EXPECT_EQ(ps.attn.forumUnread, 3);
  int asked = 0;
  for (auto& q : peer_->world()->requests()) asked += q["method"] == "GET" && q["path"] == "/w1/api/forum";
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace qm::desk
