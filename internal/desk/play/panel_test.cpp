// The side panel, the top buttons and staff menu, the gear menu and the
// attention marks on a play scene without a link: orders go to a fake
// sender and their results come back through the scene's own result path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class panelTest : public testing::playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;

  void SetUp() override {
    playTest::SetUp();
    resetPlayHooks();
    g.w = 1280, g.h = 720;
    s->w.ID = "w1";
    s->w.Name = "First World";
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
    panelOf(*s).now = [this] { return now; };
  }
  void TearDown() override {
    resetPlayHooks();
    attnSpy = nullptr;
    deskFrames = false;
    playTest::TearDown();
  }
  void drain() {
    while (auto f = g.events->take()) f();
  }
  // The result of order id, then the posted completions.
  void answer(int64_t id, bool ok, const json& data = json::object()) {
    json r = {{"type", "result"}, {"id", id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r["error"] = "forbidden", r["message"] = "world: only staff may read the reports";
    s->onResult(r.dump());
    drain();
  }
  int count(const std::string& op) const {
    int n = 0;
    for (auto& o : orders) n += o.op == op;
    return n;
  }
  std::shared_ptr<game::Player> player(int64_t id = 1001) {
    auto p = std::make_shared<game::Player>();
    p->ID = id;
    p->Handle = "ada";
    s->me = p;
    return p;
  }
  void staff(bool twoFactor, bool superAdmin, int level, bool staffView = false) {
    g.me = {};
    g.me.TwoFactor = twoFactor;
    g.me.StaffView = staffView;
    g.me.Roles.SuperAdmin = superAdmin;
    if (level > 0) g.me.Roles.Worlds["w1"] = level;
  }
};

TEST_F(panelTest, TopButtonsNarrowBelow1400AndTheStaffButtonNeedsRights) {
  player();
  staff(true, false, 2);
  for (auto [w, staffW, gearW, gap] : {std::tuple{1399, 68.88, 32.8, 6.0}, std::tuple{1400, 84.0, 40.0, 8.0}}) {
    g.w = w;
    const rect gear = topRect(*s, 0), st = topRect(*s, 1);
    EXPECT_NEAR(gear.w, gearW, 1e-9) << w;
    EXPECT_NEAR(st.w, staffW, 1e-9) << w;
    EXPECT_NEAR(gear.x + gear.w, w - 12, 1e-9) << w;
    EXPECT_NEAR(gear.x - (st.x + st.w), gap, 1e-9) << w;
    EXPECT_EQ(gear.y, 8);
  }
  staff(false, false, 2);  // a role without two-factor is no staff
  EXPECT_EQ(topKinds(*s), std::vector<int>{0});
  testing::expectRect(topRect(*s, 1), {});

  // On the phone the buttons share a row above the bottom edge and the menus open upwards.
  g.cfg.Mobile = true;
  staff(true, true, 0);
  EXPECT_EQ(topKinds(*s), (std::vector<int>{0, 1, 2, 3, 4}));
  const rect t0 = topRect(*s, 0);
  EXPECT_EQ(t0.y, g.h - 62);
  EXPECT_DOUBLE_EQ(gearMenuRect(*s).y + gearMenuRect(*s).h, t0.y - 2);
  EXPECT_DOUBLE_EQ(adminMenuRect(*s).y + adminMenuRect(*s).h, topRect(*s, 1).y - 2);
}

TEST_F(panelTest, MarksReportThemselvesAndTheCountStopsAt99) {
  std::vector<std::string> seen;
  attnSpy = [&](std::string_view k) { seen.emplace_back(k); };
  img = canvas(200, 120);
  const rect b{100, 50, 40, 32};
  for (auto [n, text] : {std::pair{100, "99+"}, {99, "99"}, {1, "1"}}) EXPECT_EQ(redCountText(n), text);
  redCount(img, 0, b);
  redCount(img, -3, b);
  EXPECT_TRUE(seen.empty());
  redCount(img, 150, b);
  EXPECT_EQ(img.at(int(b.x + b.w) + 2, int(b.y) - 4), countRed);  // over the top right corner
  redDot(img, b);
  EXPECT_EQ(img.at(int(b.x + b.w - 4), int(b.y + 4)), countRed);

  // The tag takes a short row's own height, and is 14 high and centred in a tall one.
  img = canvas(200, 120);
  attnNew(img, {0, 10, 200, 10});
  attnNew(img, {0, 60, 200, 30});
  const int tagX = 200 - 4;
  EXPECT_EQ(img.at(tagX, 10), colGold);  // the outline's top at the row's top
  EXPECT_EQ(img.at(tagX, 68), colGold);  // (30 - 14) / 2 below the row's top
  EXPECT_NE(img.at(tagX, 66), colGold);
  EXPECT_EQ(img.at(1, 62), attnBar);
  EXPECT_EQ(seen, (std::vector<std::string>{"count", "dot", "new", "new"}));
  // For the eye: a washed row, a NEW row, a dot and counts up to "99+".
  Image eye = canvas(340, 130);
  attnWashRect(eye, {10, 10, 320, 24});
  drawText(eye, "A washed row", 20, 14, 14, colText);
  attnNew(eye, {10, 40, 320, 24});
  drawText(eye, "A new row", 20, 44, 14, colText);
  fillRect(eye, 20, 86, 40, 30, colButton);
  redDot(eye, {20, 86, 40, 30});
  double bx = 80;
  for (int n : {1, 9, 42, 99, 100, 5000}) {
    fillRect(eye, bx, 86, 30, 30, colButton);
    redCount(eye, n, {bx, 86, 30, 30});
    bx += 42;
  }
  testing::saveShot(eye, "chrome/marks");

  // A row scrolled out of the pane gets no tag unless the pane shows everything.
  seen.clear();
  pane p = beginPane(img, "marks", {0, 0, 200, 100});
  markNew(p, {0, 150, 200, 20});
  paneShowAll = true;
  markNew(p, {0, 150, 200, 20});
  paneShowAll = false;
  EXPECT_EQ(seen, std::vector<std::string>{"new"});
}

TEST_F(panelTest, WikiTitlesAndAddresses) {
  game::Catalog cat;
  auto add = [&](int64_t id, std::string name, int64_t race, std::string kind, std::string role = "") {
    game::CatObject o;
    o.ID = id, o.Name = "shown " + name, o.NameEN = name, o.Race = race, o.Kind = kind, o.Role = role;
    cat.Objects[id] = o;
  };
  add(1, "Archer", 1, "unit");
  add(2, "Ghoul", 6, "unit");
  add(3, "Hero of the North", 0, "unit");
  add(4, "Raider", 9, "unit");
  add(5, "Empire Gate", 0, "building", "gate");
  add(6, "Headquarters", 0, "building", "hq");
  add(7, "Watch", 3, "building", "scout_tower");
  add(8, "Elven Barracks", 1, "building", "barracks");
  add(9, "Human Barracks", 3, "building", "barracks");
  add(10, "Forge", 3, "building", "forge");
  add(11, "Oak", 0, "nature", "tree");
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {1, "Archer (Elf)"}, {2, "Ghoul (Ruined)"}, {3, "Hero of the North (Empire)"}, {4, "Raider"},
      {5, "Empire Gate"}, {6, "Empire Headquarters"}, {7, "Scout Tower"}, {9, "Elven Barracks"},
      {10, "Forge"}, {11, "Oak"}, {99, ""}};
  for (auto& [id, want] : cases) EXPECT_EQ(wikiTitle(&cat, id), want) << id;
  EXPECT_EQ(wikiTitle(nullptr, 1), "");

  EXPECT_EQ(wikiURL(""), wikiSite);
  EXPECT_EQ(wikiURL("Scout Tower"), wikiSite + "index.php?title=Scout_Tower");
  EXPECT_EQ(wikiURL("A&B=C?"), wikiSite + "index.php?title=A%26B%3DC%3F");
  std::vector<std::string> opened;
  auto kept = openURL;
  openURL = [&](const std::string& u) { opened.push_back(u); };
  openWiki("Night Elf");
  openURL = kept;
  EXPECT_EQ(opened, std::vector<std::string>{wikiSite + "index.php?title=Night_Elf"});
}

TEST_F(panelTest, EmpireChangesBelongToPagesAndTheLogIsMarkedSeenOnce) {
  for (auto [kind, page] : std::vector<std::pair<int, std::string>>{
           {1, "members"}, {5, "members"}, {10, "members"}, {9, "diplomacy"}, {22, "diplomacy"}, {16, "marks"},
           {23, "buildings"}, {30, "buildings"}, {29, "tax"}, {32, "tax"}, {31, "overview"}, {0, "overview"}})
    EXPECT_EQ(empirePageOf(kind), page) << kind;

  auto p = player();
  p->Empire = "Iron Pact";
  p->EmpireLogSeen = 500;
  p->EmpireLogAt = 800;
  EXPECT_TRUE(empireDot(*s));
  panelState& ps = panelOf(*s);
  ps.soc.emp.data = json{{"empire", {{"changes", {{{"at", 700}, {"kind", 3}, {"who", 1003}},
                                                   {{"at", 400}, {"kind", 16}, {"who", 1}},
                                                   "not an object",
                                                   {{"at", 750.9}, {"kind", 16}, {"who", 2}}}}}}}
                          .dump();
  ps.soc.open = true;
  ps.soc.tab = 4;
  empireVisitTick(*s);
  EXPECT_EQ(count("empire_log_seen"), 0);  // the tab has not loaded yet
  ps.soc.emp.loaded = true;
  empireVisitTick(*s);
  empireVisitTick(*s);
  ASSERT_EQ(count("empire_log_seen"), 1);
  EXPECT_EQ(orders.back().fields["target"], 800);
  EXPECT_FALSE(empireDot(*s));  // at once, before the next record
  EXPECT_EQ(empirePageNews(*s, "members"), 1);
  EXPECT_EQ(empirePageNews(*s, "marks"), 1);
  EXPECT_EQ(empirePageNews(*s, "log"), 2);
  EXPECT_TRUE(empireWho(*s, 1003));
  EXPECT_FALSE(empireWho(*s, 2));  // kind 16 is no roster change

  ps.attn.empGone.insert("members");  // the empire window left the members page
  EXPECT_EQ(empirePageNews(*s, "members"), 0);
  EXPECT_FALSE(empireWho(*s, 1003));

  ps.soc.open = false;  // the next visit starts from what was seen
  empireVisitTick(*s);
  ps.soc.open = true;
  empireVisitTick(*s);
  EXPECT_EQ(empirePageNews(*s, "log"), 0);
  EXPECT_EQ(count("empire_log_seen"), 1);

  p->EmpireInvites = 1;  // an invitation keeps the dot regardless of the log
  EXPECT_TRUE(empireDot(*s));
}

TEST_F(panelTest, ForumCountEveryMinuteOrEvery15sOnTheForumPage) {
  std::vector<std::string> asked;
  s->restFn = [&](const game::Ctx&, std::string_view method, std::string_view path, const json*, json* out) {
    asked.push_back(std::string(method) + " " + std::string(path));
    *out = {{"unread", 4}};
    return std::expected<void, game::Failure>{};
  };
  auto p = player();
  forumTick(*s);  // without an empire: nothing asked, nothing counted
  EXPECT_TRUE(asked.empty());
  p->Empire = "Iron Pact";
  auto settle = [&] {
    for (int i = 0; i < 200 && panelOf(*s).attn.forumBusy; ++i) {
      std::this_thread::sleep_for(1ms);
      drain();
    }
  };
  forumTick(*s);
  forumTick(*s);  // one at a time
  settle();
  ASSERT_EQ(asked, std::vector<std::string>{"GET /api/forum?forum=0&page=1&per_page=1"});
  EXPECT_EQ(panelOf(*s).attn.forumUnread, 4);
  EXPECT_TRUE(empireDot(*s));
  now += 59s;
  forumTick(*s);
  EXPECT_EQ(asked.size(), 1u);
  now += 1s;
  forumTick(*s);
  settle();
  EXPECT_EQ(asked.size(), 2u);
  panelState& ps = panelOf(*s);
  ps.soc.open = true, ps.soc.tab = 4, ps.soc.emp.page = "forum";
  now += 15s;
  forumTick(*s);
  settle();
  EXPECT_EQ(asked.size(), 3u);
  p->Empire.clear();
  forumTick(*s);
  EXPECT_EQ(ps.attn.forumUnread, 0);
}

TEST_F(panelTest, ReportsPollIsQuietAndWaitsAMinute) {
  player();
  adminPoll(*s);
  EXPECT_EQ(count("reports"), 0);  // no rights, no poll
  staff(true, false, 1);
  adminPoll(*s);
  adminPoll(*s);  // one load at a time
  ASSERT_EQ(count("reports"), 1);
  EXPECT_EQ(orders.back().fields, (json{{"status", "open"}, {"n", 100}}));
  answer(orders.back().id, false);
  const reportsTab& r = panelOf(*s).soc.reps;
  EXPECT_TRUE(r.err.empty());  // a quiet load shows nothing
  now += 59s;
  adminPoll(*s);
  EXPECT_EQ(count("reports"), 1);
  now += 1s;
  adminPoll(*s);
  ASSERT_EQ(count("reports"), 2);
  answer(orders.back().id, true, {{"open", 150}, {"reports", json::array()}});
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.open, 150);
  EXPECT_TRUE(reportsDot(*s));
  now += 59s;
  adminPoll(*s);
  EXPECT_EQ(count("reports"), 2);
  now += 1s;
  adminPoll(*s);
  answer(orders.back().id, true, {{"open", 0}});
  EXPECT_FALSE(reportsDot(*s));
  // The staff view alone follows what the player has not looked at yet.
  staff(false, false, 0, true);
  playHook.reportsNewToView = [](playScene&) { return true; };
  EXPECT_TRUE(reportsDot(*s));
}

TEST_F(panelTest, StaffMenuRowsLabelsAndClicks) {
  player();
  g.w = 1400;
  struct rowCase {
    bool twoFactor, superAdmin;
    int level;
    bool view;
    std::vector<int> rows;
  };
  for (const rowCase& c : std::vector<rowCase>{{false, false, 3, true, {5, 6}},
                                               {true, false, 1, false, {5, 6}},
                                               {true, false, 2, false, {5, 6, 7, -1}},
                                               {true, false, 3, false, {5, 6, 7}},
                                               {true, true, 0, false, {5, 6, 7, -1}}}) {
    staff(c.twoFactor, c.superAdmin, c.level, c.view);
    EXPECT_EQ(adminRows(*s), c.rows) << c.level;
  }
  panelState& ps = panelOf(*s);
  ps.soc.reps.open = 150;
  ps.soc.reps.loaded = true;
  ps.wel = {.hasDoc = true, .set = true, .text = "Hello"};
  ps.adminOpen = true;
  std::vector<std::string> seen;
  attnSpy = [&](std::string_view k) { seen.emplace_back(k); };
  kit.recording = true;
  frame(-5, -5, false, [&] { drawAdminMenu(*s, g, img); });
  EXPECT_EQ(seen, std::vector<std::string>{"dot"});  // on the Reports row
  testing::saveShot(img.subImage({1100, 0, 1400, 200}), "chrome/staff-menu");

  const rect reports = adminRowRect(*s, 0);
  ps.soc.open = true, ps.soc.tab = 5;  // the social window already shows Reports: it closes
  frame(int(reports.x + 5), int(reports.y + 5), true, [&] { drawAdminMenu(*s, g, img); });
  EXPECT_FALSE(ps.soc.open);
  EXPECT_FALSE(ps.adminOpen);
  ps.adminOpen = true;
  int opened = -9;
  playHook.openSocial = [&](playScene&, int tab) { opened = tab; };
  const rect bans = adminRowRect(*s, 1);
  frame(int(bans.x + 5), int(bans.y + 5), true, [&] { drawAdminMenu(*s, g, img); });
  EXPECT_EQ(opened, 6);
  ps.adminOpen = true;
  const rect wel = adminRowRect(*s, 3);
  frame(int(wel.x + 5), int(wel.y + 5), true, [&] { drawAdminMenu(*s, g, img); });
  EXPECT_TRUE(ps.wel.editing);
  EXPECT_EQ(ps.wel.edit.text, "Hello");

  staff(false, false, 0);  // rights gone: the menu closes itself
  ps.adminOpen = true;
  frame(-5, -5, false, [&] { drawAdminMenu(*s, g, img); });
  EXPECT_FALSE(ps.adminOpen);
}

TEST_F(panelTest, FoldsChangeLocallyAndSendOnlyAChange) {
  EXPECT_FALSE(folded(*s, "a"));
  setFolded(*s, "a", true);  // no record: nothing
  EXPECT_EQ(count("set_fold"), 0);
  auto p = player();
  p->Folds = {"a", "b", "c"};
  setFolded(*s, "b", true);
  EXPECT_EQ(count("set_fold"), 0);
  setFolded(*s, "b", false);
  EXPECT_EQ(p->Folds, (std::vector<std::string>{"a", "c"}));
  setFolded(*s, "village.farmer", true);
  EXPECT_TRUE(folded(*s, "village.farmer"));
  ASSERT_EQ(count("set_fold"), 2);
  EXPECT_EQ(orders[0].fields, (json{{"text", "b"}, {"n", 0}}));
  EXPECT_EQ(orders[1].fields, (json{{"text", "village.farmer"}, {"n", 1}}));
}

TEST_F(panelTest, GearMenuOptionsLeaveQuestionAndEscapeOrder) {
  g.w = 1400;
  EXPECT_DOUBLE_EQ(gearMenuRect(*s).w, std::max(150.0, 40 + textWidth("Combat simulator", 15)));
  EXPECT_DOUBLE_EQ(gearMenuRect(*s).h, 5 * 30 + 8);
  const rect t = topRect(*s, 0);
  EXPECT_DOUBLE_EQ(gearMenuRect(*s).x + gearMenuRect(*s).w, t.x + t.w);

  // "Profile" without a record does nothing but close the menu.
  int profiles = 0;
  playHook.openProfile = [&](playScene&, int64_t, const std::string&) { ++profiles; };
  s->gearOpen = true;
  frame(-5, -5, false, [&] { drawGearButton(*s, g, img); drawGearMenu(*s, g, img); });
  testing::saveShot(img.subImage({1150, 0, 1400, 230}), "chrome/gear-menu");
  const rect prof = gearRowRect(*s, 1);
  frame(int(prof.x + 5), int(prof.y + 5), true, [&] { drawGearMenu(*s, g, img); });
  EXPECT_FALSE(s->gearOpen);
  EXPECT_EQ(profiles, 0);

  // Options opens the pop-up on the display page; the notification page loads once.
  int loads = 0;
  playHook.loadNotify = [&](playScene&) { ++loads; };
  s->gearOpen = true;
  const rect opt = gearRowRect(*s, 2);
  frame(int(opt.x + 5), int(opt.y + 5), true, [&] { drawGearMenu(*s, g, img); });
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "options");
  EXPECT_EQ(panelOf(*s).gearOpts->page, "graphics");
  frame(-5, -5, false, [&] { s->drawPlayPop(g, img); });
  testing::saveShot(img, "chrome/options");
  openGearOptionsOn(*s, "notifications");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(panelOf(*s).gearOpts->notify.only, "w1");
  EXPECT_EQ(panelOf(*s).gearOpts->notify.onlyName, "First World");

  // Escape: the go-to pane first, then the question, never a second question.
  s->nav.gotoOpen = true;
  worldEscape(*s);
  EXPECT_FALSE(s->nav.gotoOpen);
  EXPECT_FALSE(s->dlg);
  worldEscape(*s);
  ASSERT_TRUE(s->dlg);
  auto first = s->dlg;
  worldEscape(*s);
  EXPECT_EQ(s->dlg, first);
  EXPECT_EQ(s->dlg->title, "Leave this world?");
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  frame(-5, -5, false, [&] { s->drawDialog(g, img); });
  testing::saveShot(img, "chrome/leave-dialog");
  int left = 0;
  auto kept = leaveToWorlds;
  leaveToWorlds = [&](Game&) { ++left; };
  s->dlg->buttons[1].fn ? s->dlg->buttons[1].fn() : void();  // "Stay" only closes the dialog
  EXPECT_EQ(left, 0);
  s->dlg->buttons[0].fn();
  leaveToWorlds = kept;
  EXPECT_EQ(left, 1);
}

// The display page changes the open world at once: the view, the graphics,
// the seasons and the season reach the scene (and so its map and status line)
// as well as the settings, and the page starts from the world's own choices.
TEST_F(panelTest, TheDisplayPageAppliesItsChoicesToTheOpenWorld) {
  s->iso = false;  // the I key switched to the strategy view after the settings were read
  openGearOptionsOn(*s, "graphics");
  ASSERT_TRUE(panelOf(*s).gearOpts && panelOf(*s).gearOpts->wd);
  worldDisplay& wd = *panelOf(*s).gearOpts->wd;
  EXPECT_FALSE(wd.iso) << "the page shows the world's view";
  s->haveView = true;
  wd.setIso(true);
  EXPECT_TRUE(s->iso);
  EXPECT_FALSE(s->haveView) << "the camera view is computed anew";
  wd.setIso(false);
  EXPECT_FALSE(s->iso);
  wd.setPack("beta");
  EXPECT_EQ(s->pack, "beta");
  wd.setSeasons(true);
  wd.setSeason("winter");
  EXPECT_TRUE(s->seasons);
  EXPECT_EQ(s->season, "winter");
  EXPECT_EQ(s->frameSeason(std::chrono::system_clock::now()), "winter");
  const prefs p = loadPrefs(g.cfg.StateDir);
  EXPECT_EQ(p.View, "strategy");
  EXPECT_EQ(p.Pack, "beta");
  EXPECT_EQ(p.Season, "winter");
}

}  // namespace
}  // namespace qm::desk
