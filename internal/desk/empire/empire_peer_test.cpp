// The Empire tab against the local peer: as ada, the leader of the Iron
// Pact, powers typed in lower case, a removal, an invitation and its
// withdrawal, a refused action that reloads nothing, a stalled reload that
// keeps one request in flight and a failed one that pauses the asking; as
// grace, declining an invitation and founding an empire that is paid once;
// as learner, a powerless member who gains the log with a letter.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <httplib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "internal/desk/worlds/areascreen.h"
#include "world.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class empirePeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    installEmpire();
    playPeerTest::SetUp();
  }
  void TearDown() override {
    kit.recording = false;
    playPeerTest::TearDown();
    resetPlayHooks();
  }
  void open() {
    kit.recording = true;
    panelOf(*scene_).soc.open = true;
    panelOf(*scene_).soc.tab = 4;
    empireReload(*scene_);
    ASSERT_TRUE(pump([&] {
      return panelOf(*scene_).soc.emp.loaded && !empireOf(*scene_).emp.busy && !empireOf(*scene_).bld.busy;
    }));
  }
  const json& e() { return myEmpire(*scene_); }
  // The status line's next text.
  std::string said() {
    socialOf(*scene_).msg.clear();
    pump([&] { return !socialOf(*scene_).msg.empty(); });
    return socialOf(*scene_).msg;
  }
  // Waits for the reload an action's success starts.
  bool settled() {
    return pump([&] { return !empireOf(*scene_).emp.busy && !empireOf(*scene_).emp.again; });
  }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      Image img = canvas(1280, 800);
      if (click) clickAt(x, y);
      slot(playHook.drawEmpire, *scene_, g, img, rect{20, 20, 900, 700});
      endFrame();
    });
  }
  void press(const std::string& label) {
    draw();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    // A control below the pane's fold (a long Buildings page) is scrolled into view first.
    if (const double y = kit.noted[label].y; y > 660) {
      kit.scroll("soc.empire").y += y - 360;
      draw();
      ASSERT_TRUE(kit.noted.contains(label)) << label;
    }
    const rect r = kit.noted[label];
    draw(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2), true);
  }
  std::vector<std::string> pageKeys() {
    std::vector<std::string> out;
    for (const auto& [k, label] : empirePages(*scene_)) out.push_back(k);
    return out;
  }
  // A world request with another account's token.
  int callAs(const char* login, const char* password, const std::string& path, const json& body) {
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    if (!s) return 0;
    httplib::Client w("127.0.0.1", peer_->worldPort());
    auto r = w.Post("/w1" + path, {{"Authorization", "Bearer " + s->Token}}, body.dump(), "application/json");
    return r ? r->status : 0;
  }
  // GET "/w1/api/empire" requests the world has served so far.
  size_t empireGets() {
    size_t n = 0;
    for (const json& r : peer_->world()->requests()) n += r.value("method", "") == "GET" && r.value("path", "") == "/w1/api/empire";
    return n;
  }
  json rosterRow(const std::string& handle) {
    for (const json& m : e().value("roster", json::array()))
      if (m.value("handle", "") == handle) return m;
    return nullptr;
  }
};

TEST_F(empirePeer, TheLeaderRunsTheRosterAndTheRequestsStayOneAtATime) {
  enter("w1", "ada", testing::kAdaPassword);
  open();
  EXPECT_EQ(e()["name"], "Iron Pact");
  EXPECT_FALSE(panelOf(*scene_).soc.emp.bld.empty()) << "the buildings reply came with it";
  panelOf(*scene_).soc.emp.page = "members";

  // Powers typed in lower case with a space go upper-cased and trimmed.
  empireOf(*scene_).sel = 1201;
  kit.setValue("emp.powers", "ikr ");
  press("Set powers");
  EXPECT_EQ(said(), "Powers set.");
  ASSERT_TRUE(settled());
  EXPECT_EQ(rosterRow("rook")["powers"], "IKR");

  empireOf(*scene_).sel = 1011;
  press("Remove from the empire");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text, "Remove learner from the empire?");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "learner was removed.");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(rosterRow("learner").is_null());

  kit.setValue("emp.invite", " wanderer ");
  press("Invite");
  EXPECT_EQ(kit.value("emp.invite"), "") << "emptied before the answer";
  EXPECT_EQ(said(), "Invitation sent to wanderer.");
  ASSERT_TRUE(settled());
  ASSERT_EQ(e()["invites"].size(), 2u);
  press("Withdraw wanderer");
  EXPECT_EQ(said(), "Invitation withdrawn.");
  ASSERT_TRUE(settled());
  EXPECT_EQ(e()["invites"].size(), 1u);

  // A refused action shows the server's words and reloads nothing.
  peer_->world()->refuseOp("/api/empire/message", "bad_words", "world: mind your words");
  size_t before = empireGets();
  empPost(*scene_, "message", {{"message", "x"}}, "Saved.");
  EXPECT_EQ(said(), "Mind your words");
  EXPECT_TRUE(socialOf(*scene_).bad);
  drainFor(std::chrono::milliseconds(100));
  EXPECT_EQ(empireGets(), before);

  // A stalled reload: asked three times, one request, then one more after it.
  peer_->world()->holdRoute("/api/empire");
  before = empireGets();
  for (int i = 0; i < 3; ++i) empireReload(*scene_);
  drainFor(std::chrono::milliseconds(150));
  EXPECT_EQ(empireGets(), before + 1);
  EXPECT_TRUE(empireOf(*scene_).emp.again);
  peer_->world()->releaseRoutes();
  ASSERT_TRUE(settled());
  EXPECT_EQ(empireGets(), before + 2);

  // A failed reload while nothing is held: the asking pauses, then resumes.
  auto now = std::chrono::steady_clock::now();
  panelOf(*scene_).now = [&] { return now; };
  panelOf(*scene_).soc.emp.loaded = false;
  ASSERT_TRUE(peer_->world()->faultRoute("/api/empire", "unavailable"));
  before = empireGets();
  empireWanted(*scene_);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(socialOf(*scene_).msg.empty());
  empireWanted(*scene_);
  EXPECT_FALSE(empireOf(*scene_).emp.busy) << "within the pause";
  now += empireRetryPause;
  empireWanted(*scene_);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(panelOf(*scene_).soc.emp.loaded);
  EXPECT_EQ(empireGets(), before + 2);
  panelOf(*scene_).now = nullptr;

  // Founding an outpost: the zone's castle areas, then an area taken meanwhile.
  panelOf(*scene_).soc.emp.page = "buildings";
  kit.setValue("emp.bzone", " 1 ");
  press("Found an outpost");
  ASSERT_TRUE(pump([&] { return empireOf(*scene_).sareas != nullptr; }));
  EXPECT_FALSE(panelOf(*scene_).soc.open) << "the screen replaces the window";
  EXPECT_TRUE(slot(playHook.sareasOpen, *scene_));
  EXPECT_TRUE(slot(playHook.bigWindowOpen, *scene_));
  std::shared_ptr<areaScreen> a = empireOf(*scene_).sareas;
  EXPECT_EQ(a->title, "Choose where the empire founds an outpost of the empire");
  auto shotArea = [&](const char* name) {
    testing::tick([&] {
      Image img = canvas(1280, 800);
      slot(playHook.drawSareas, *scene_, g, img);
      testing::saveShot(img, std::string("empire/") + name);
    });
  };
  shotArea("found-area");
  std::optional<game::Area> taken;
  for (int i = 0; i < 9 && !taken; ++i)
    if (peer_->world()->takeArea("w1", 1, i % 3, i / 3)) taken = game::Area{i % 3, i / 3};
  ASSERT_TRUE(taken);
  a->busy = true;
  a->sel = *taken;
  a->found(*taken);
  ASSERT_TRUE(pump([&] { return !a->busy; }));
  EXPECT_EQ(a->notice, "That castle area is no longer available. The map was updated: choose another area.");
  EXPECT_TRUE(a->noticeBad);
  EXPECT_FALSE(a->sel);
  EXPECT_EQ(a->next, areaScreen::clockPoint{}) << "read again at once";
  shotArea("found-taken");
  a->back();
  EXPECT_FALSE(slot(playHook.sareasOpen, *scene_));
}

TEST_F(empirePeer, GraceDeclinesAndFoundsAnEmpirePaidOnce) {
  auto r = ctl_->Post("/__peer/account", json{{"username", "grace"}, {"set", {{"two_factor", false}}}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  enter("w1", "grace", "two factors are better");
  open();
  EXPECT_TRUE(e().empty());
  ASSERT_EQ(empireOf(*scene_).data["invitations"].size(), 2u);
  press("Decline Salt Road");
  EXPECT_EQ(said(), "Invitation declined.");
  ASSERT_TRUE(settled());
  EXPECT_EQ(empireOf(*scene_).data["invitations"].size(), 1u);

  kit.setValue("emp.name", "Grace Guild");
  kit.setValue("emp.tag", "GRC");
  press("Found the empire");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said().rfind("Not enough resources", 0), 0u) << socialOf(*scene_).msg;
  EXPECT_EQ(kit.value("emp.name"), "Grace Guild") << "a refusal leaves the form filled in";

  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1002, {{"food", 6000}, {"iron", 6000}, {"gold", 6000}, {"wood", 6000}}));
  press("Found the empire");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Empire founded.");
  ASSERT_TRUE(settled());
  EXPECT_EQ(e()["tag"], "GRC");
  EXPECT_TRUE(e()["is_leader"]);
  ASSERT_TRUE(pump([&] { return scene_->player() && scene_->player()->Empire == "GRC"; }));
  EXPECT_EQ(scene_->player()->Food, 1000) << "paid once";
}

TEST_F(empirePeer, APowerlessMemberGainsTheLogWithALetter) {
  enter("w1", "learner", "a new player arrives");
  open();
  EXPECT_EQ(e()["my_powers"], "");
  const std::vector<std::string> before = pageKeys();
  EXPECT_EQ(std::count(before.begin(), before.end(), "log"), 0);
  ASSERT_EQ(callAs("ada", testing::kAdaPassword, "/api/empire/powers", {{"player_id", 1011}, {"powers", "F"}}), 200);
  empireReload(*scene_);
  ASSERT_TRUE(settled());
  EXPECT_EQ(pageKeys().back(), "log");
}

}  // namespace
}  // namespace qm::desk
