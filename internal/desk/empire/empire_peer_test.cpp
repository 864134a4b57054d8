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

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/install.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/empire/empire_peer_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"
#include "internal/desk/worlds/areascreen.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class empirePeer : public testing::empirePeerTest {
 protected:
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
  // Until the peer holds the one request (a fixed wait lost that race under
  // load), then a little longer for any second one to show.
  ASSERT_TRUE(pump([&] { return peer_->world()->heldRoutes() >= 1; }));
  drainFor(std::chrono::milliseconds(100));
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

// The empire's objects on the map as ada sees them through its structures:
// the build menu's short option, the ghost's cells, a barn pushed and paid
// once, the headquarters' figures, a site's workers, a hero's strikes, a
// hall that trains (paid once) and one that puts its stored hero back, and
// the XP of a full bar given.
TEST_F(empirePeer, TheEmpireOnTheMap) {
  // The rules too: the area's radius and the build menu come from them, and
  // under load they can arrive after the map.
  enter("w1", "ada", testing::kAdaPassword,
        [&] { return scene_->cat && scene_->m->Get(9001) && scene_->m->Get(20010); });
  open();
  playScene& s = *scene_;
  const game::Entity hq = *s.m->Get(9001);
  EXPECT_EQ(hq.Owner, 0xF0000001) << "the low edge of the empires' owner ids";
  EXPECT_EQ(s.m->Get(9003)->Owner, 0xFFFFFFFD) << "and the high one";
  EXPECT_TRUE(slot(playHook.isMyEmpireStructure, s, hq));
  EXPECT_FALSE(slot(playHook.isMyEmpireStructure, s, *s.m->Get(20003))) << "Salt Road's outpost";
  EXPECT_FALSE(s.m->Get(20001) && slot(playHook.empBuildStructure, s)) << "nothing selected yet";

  // Side-panel sections, drawn as the action column draws them.
  auto column = [&](const std::function<void(panel&)>& draw, const std::string& click = "") {
    int mx = -1000, my = -1000;
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) mx = int(kit.noted[click].x + kit.noted[click].w / 2), my = int(kit.noted[click].y + kit.noted[click].h / 2);
    kit.noted.clear();
    mouse = {mx, my};
    testing::tick([&] {
      Image img = canvas(400, 700);
      if (press) clickAt(mx, my);
      panel p;
      p.s = &s;
      p.me = s.player();
      p.clip = {0, 0, 400, 700};
      p.dst = img;
      p.x = 10, p.w = 300, p.y = 10;
      draw(p);
      endFrame();
    });
  };
  column([&](panel& p) { slot(playHook.empireStructurePanel, s, p, *s.m->Get(9003)); });
  EXPECT_TRUE(kit.noted.contains("Workers: 4 (3 at work)"));
  EXPECT_TRUE(kit.noted.contains("Food: 1,200"));
  EXPECT_TRUE(kit.noted.contains("Gold: 5 from workers, 12 from tax")) << "the outpost's pool and income";

  // The build menu: a short option's toast, the ghost's cells, a barn placed.
  s.sel = 9001;
  ASSERT_TRUE(slot(playHook.empBuildStructure, s));
  auto opts = empOptions(s);
  chooseEmpireBuilding(s, opts.at(320), false);
  EXPECT_EQ(s.toast.text, "The empire cannot build a Empire House yet. The empire's pool lacks 43 wood.");
  const int r = s.cat->Book.Castle.Radius;
  EXPECT_TRUE(empCanBuildAt(s, hq.X + r, hq.Y, hq).first) << "green at r";
  EXPECT_EQ(empCanBuildAt(s, hq.X + r + 1, hq.Y, hq).second, "outside the area of this headquarters") << "red at r + 1";
  chooseEmpireBuilding(s, opts.at(319), true);
  const rect mapN = mapRectN(g);
  const pt at = s.screenOf(hq.X + r, hq.Y, mapN);
  ASSERT_TRUE(tryEmpirePlace(s, int(at.x), int(at.y), mapN));
  ASSERT_TRUE(s.dlg);
  // Pressing a button closes the dialog, then runs its function.
  auto press = [&] {
    auto fn = s.dlg->buttons.at(0).fn;
    s.dlg.reset();
    fn();
  };
  press();
  EXPECT_EQ(said(), "The Empire Barn is going up.");
  ASSERT_TRUE(pump([&] {
    const auto here = s.m->At(hq.X + r, hq.Y);
    return !here.empty() && here.front().Name == "[Iron Pact] Empire Barn";
  })) << "pushed and seen on the map";
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pump([&] { return !empireOf(s).bld.busy; }));
  EXPECT_EQ(empireBld(s)["pool"]["food"], 1100) << "paid once";
  EXPECT_EQ(empireBld(s)["pool"]["wood"], 2);

  // A site: the +10 target is 5 (3 at work, 2 waiting).
  column([&](panel& p) { slot(playHook.empireBuildingPanel, s, p, *s.m->Get(20010)); });
  column([&](panel& p) { slot(playHook.empireBuildingPanel, s, p, *s.m->Get(20010)); }, "+10");
  EXPECT_EQ(said(), "5 gold miners at work.");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pump([&] { return !empireOf(s).bld.busy; }));
  EXPECT_EQ(empireAreaBuilding(s, 20010)->first["workers"], 5);

  // The hero strikes its neighbour and refuses a building.
  const game::Entity hero = *s.m->Get(20020);
  EXPECT_TRUE(slot(playHook.commandsHero, s, hero));
  s.toast.text.clear();
  slot(playHook.heroStrike, s, hero, *s.m->Get(20003));
  EXPECT_EQ(s.toast.text, "A hero never attacks a building.");
  slot(playHook.heroStrike, s, hero, *s.m->Get(20030));
  ASSERT_TRUE(pump([&] { return s.toast.text == "The hero struck the troop: half of its hit points are gone."; }))
      << s.toast.text;
  ASSERT_TRUE(pump([&] { return s.m->Get(20030) && s.m->Get(20030)->HP == 30; }));

  // The halls: one trains (its XP paid once), one puts its stored hero back.
  ASSERT_TRUE(peer_->world()->empireBuildingsPatch("w1", "Iron Pact", {{"xp", 300000}}));
  auto hall = [&](int64_t id, const std::string& click = "") {
    int mx = -1000, my = -1000;
    const bool press = !click.empty() && kit.noted.contains(click);
    if (press) mx = int(kit.noted[click].x + kit.noted[click].w / 2), my = int(kit.noted[click].y + kit.noted[click].h / 2);
    kit.noted.clear();
    mouse = {mx, my};
    const json entry = empireAreaBuilding(s, id)->first;
    testing::tick([&] {
      Image img = canvas(900, 500);
      if (press) clickAt(mx, my);
      pane p = beginPane(img, "t.hall", rect{10, 10, 800, 400});
      drawHall(s, p, entry, myMilitaryPower(s));
      p.end();
      endFrame();
    });
  };
  hall(9002);
  hall(9002, "Train the hero 9002");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said(), "The hero is in training.");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(pump([&] { return !empireOf(s).bld.busy; }));
  EXPECT_EQ(empireBld(s)["xp"], 50000);
  EXPECT_EQ(empireAreaBuilding(s, 9002)->first["training"], "attack");
  hall(20013);
  s.toast.text.clear();
  hall(20013, "Respawn the hero");
  ASSERT_TRUE(pump([&] { return !s.toast.text.empty(); }));
  EXPECT_EQ(s.toast.text, "The hero is back on the map next to its hall.");

  // The XP of a full bar, given once.
  openDonateXP(s, false, *s.m->Get(20040));
  ASSERT_TRUE(s.pop);
  kit.noted.clear();
  testing::tick([&] {
    Image img = canvas(1280, 800);
    s.drawPlayPop(g, img);
    endFrame();
  });
  ASSERT_TRUE(kit.noted.contains("Give 600 XP"));
  const rect give = kit.noted["Give 600 XP"];
  mouse = {int(give.x + give.w / 2), int(give.y + give.h / 2)};
  testing::tick([&] {
    Image img = canvas(1280, 800);
    clickAt(mouse.first, mouse.second);
    s.drawPlayPop(g, img);
    endFrame();
  });
  ASSERT_TRUE(s.dlg);
  EXPECT_EQ(s.dlg->title, "Give XP to the empire?");
  s.toast.text.clear();
  press();
  ASSERT_TRUE(pump([&] { return !s.toast.text.empty(); }));
  EXPECT_EQ(s.toast.text, "You gave 600 XP to the empire.");
  ASSERT_TRUE(pump([&] { return s.m->Get(20040) && s.m->Get(20040)->XP == 0; }));
}

}  // namespace
}  // namespace qm::desk
