// A world's settings, players, staff, flags and launch plan against the
// local peer, as staff use them: the pages and pop-ups drawn, the changes
// sent, the refusals shown, and the replies of a world left behind dropped.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/worlds/inactive.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/plan.h"
#include "internal/desk/console/worlds/staff.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldSettingsTest : public testing::worldsPeerTest {
 protected:
  void installRoomsBelow() override { installConsoleAccounts(); }
  void settings(const std::string& id) {
    openWorld(id);
    press("w.settings");
    ASSERT_EQ(worlds().page, "settings");
  }
  void press(const std::string& note) { pressIn("w.det", note); }
  // A button of the open pop-up.
  void pressPop(const std::string& note) {
    const std::string pane = console().gpop ? "gp." + console().gpop->key : "w.pop." + worlds().panel;
    pressIn(pane, note);
  }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
  void replacePickerWhileOnItsWay(const std::string& path, bool change);
};

TEST_F(worldSettingsTest, HungerPresetAskedAndSaved) {
  asSigrid();
  settings("w1");
  shotAs("settings");
  expectDrawn({"World settings", "Max players", "Now: 412 / 1000", "Set max players...", "Inactivity limit"});
  press("ws.hunger");
  ASSERT_EQ(worlds().panel, "hunger");
  EXPECT_EQ(kit.value("h.hours"), "24");
  EXPECT_EQ(kit.choice("h.xmode"), "count");
  shotAs("hunger-count");
  expectDrawn({"Hunger in Aldermoor", "Food per target", "1", "MAX HP target", "100", "Upkeep period (hours)", "24",
               "Food per energy", "2", "Hunger exemption:", "Count", "How many are free (per player)", "2", "From tier",
               "1", "To tier", "3"});
  kit.setChoice("h.xmode", "type");
  kit.setChoice("h.xtype", "cavalry");
  shotAs("hunger-type");

  pressPop("h.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");  // the upkeep is on
  EXPECT_EQ(kit.modal->text,
            "Change hunger in \"Aldermoor\"?\n\ndaily upkeep ON (1 food per 100 max HP)  -  energy consumes food off  -  "
            "free troops: all cavalry");
  confirmModal();
  EXPECT_FALSE(worlds().msgBad) << worlds().msg;
  EXPECT_EQ(worlds().msg,
            "Done: Aldermoor now: daily upkeep ON (1 food per 100 max HP)  -  energy consumes food off  -  free troops: "
            "all cavalry.");
  json w = writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back()["path"], "/api/admin/worlds/w1/hunger");
  EXPECT_EQ(w.back()["body"].size(), 14u);
  EXPECT_EQ(w.back()["body"]["period_seconds"], 86400);
  // The reloaded detail feeds the page's Now line.
  EXPECT_EQ(worlds().world()["hunger"]["exempt"]["type"], "cavalry");

  // Both switches off ask in the plain good kind.
  kit.setCheck("h.en", false);
  pressPop("h.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  kit.modal->finish(false);

  // While a pop-up is open the page takes no clicks: its buttons flip the
  // pop-ups as the page's own code does.
  int presets = 0;
  worlds().flipPopup("hunger", [&] { ++presets; });
  EXPECT_EQ(worlds().panel, "");
  press("ws.queues");
  EXPECT_EQ(worlds().panel, "queues");
  worlds().flipPopup("hunger", [&] { ++presets; });
  EXPECT_EQ(worlds().panel, "hunger");
  EXPECT_EQ(presets, 1);
}

TEST_F(worldSettingsTest, NotReportingWorldsChangeNothing) {
  asSigrid();
  // Online without "closed": values shown, no change button, no offline text.
  settings("w2");
  frame();
  for (const char* b : {"ws.cap", "ws.dormant", "ws.hunger", "ws.queues", "ws.tiers"}) {
    press(b);
    EXPECT_FALSE(kit.modal) << b;
    EXPECT_EQ(worlds().panel, "") << b;
  }
  settings("w6");
  shotAs("settings-offline");
  press("ws.tiers");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().pending, 0);
}

TEST_F(worldSettingsTest, QueuesTrainsAndTiers) {
  asSigrid();
  settings("w1");
  press("ws.queues");
  EXPECT_EQ(kit.value("q.pt"), "6");
  shotAs("queues");
  expectDrawn({"Queue sizes", "Rezor Uzevaza members: places in every training queue (the castle and the military buildings)",
               "6", "Rezor Uzevaza members: places in an armory's research queue (1: one research at a time)", "2",
               "The Admin: places in every training queue", "10", "The Admin: places in an armory's research queue", "5",
               "Save the queue sizes"});
  for (const char* bad : {"0", "51", "2.5", ""}) {
    kit.setValue("q.ar", bad);
    pressPop("q.save");
    EXPECT_EQ(worlds().msg, "Each number is a whole number from 1 to 50.") << bad;
    EXPECT_TRUE(worlds().msgBad);
    EXPECT_EQ(console().pending, 0);
  }
  kit.setValue("q.ar", " 7 ");
  pressPop("q.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "The queue sizes of w1 were saved.");
  EXPECT_EQ(worlds().world()["queue_slots"]["admin_research"], 7);

  worlds().panel.clear();
  press("ws.trains");
  ASSERT_EQ(worlds().panel, "trains");
  EXPECT_EQ(kit.choice("t.ti"), "2");
  kit.setChoice("t.kt", "10");
  shotAs("trains");
  pressPop("t.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "The training times of w1 were saved.");
  EXPECT_EQ(worlds().world()["train_factors"]["king_thief"], 10);

  worlds().panel.clear();
  press("ws.tiers");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: Aldermoor now has no tiered protection.");
  press("ws.tiers");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Switch on");
  EXPECT_NE(kit.modal->kind, "danger");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: Aldermoor has tiered protection again.");
}

TEST_F(worldSettingsTest, AModeratorIsRefusedAndTheWorldStays) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  settings("w1");
  press("ws.hunger");  // greyed: nothing opens
  EXPECT_EQ(worlds().panel, "");
  EXPECT_FALSE(kit.modal);
  // The server refuses a change all the same.
  worlds().act(console(), "/tiered-protection", {{"tiers_off", true}}, [](const json&) { return std::string("done"); });
  ASSERT_TRUE(idle());
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "Only a Server Admin of this world may change it.");
  EXPECT_EQ(writes(), json::array());
}

TEST_F(worldSettingsTest, InactivePlayersPageByPage) {
  asSigrid();
  openWorld("w1");
  ASSERT_TRUE(worlds().inact && worlds().inact->summary);  // counted with the detail
  press("w.tool.players");
  ASSERT_TRUE(console().gpop);
  shotAs("players");
  expectDrawn({"Active and inactive players", "204 active", "208 inactive", "412 players",
               "Show inactive players"});
  pressPop("in.show");
  ASSERT_TRUE(idle());
  // w1's own sleepers: 208 of its 412 players have not acted for 30 days.
  EXPECT_EQ(inactiveRange(worlds().inact->offset, worlds().inact->total), "1-50 of 208");
  EXPECT_EQ(worlds().inact->list.size(), 50u);
  shotAs("players-list");
  // The first sleeper's account has lost its name: its id stands for it.
  expectDrawn({"Player", "Account", "Last active", "Towns", "Status", "Sleeper001", "#42"});
  // Each status in its colour.
  EXPECT_GT(pixels(drawnAt("premium: exempt"), colGood), 0);
  EXPECT_GT(pixels(drawnAt("grace over: towns go at the next sweep"), colBad), 0);
  for (const char* want : {"51-100 of 208", "101-150 of 208", "151-200 of 208", "201-208 of 208"}) {
    pressPop("in.next");
    ASSERT_TRUE(idle());
    EXPECT_EQ(inactiveRange(worlds().inact->offset, worlds().inact->total), want);
  }
  EXPECT_EQ(worlds().inact->list.size(), 8u);
  pressPop("in.next");  // disabled on the last page
  EXPECT_EQ(console().pending, 0);
  // Re-reading the world after a change keeps the counts and the page.
  auto kept = worlds().inact;
  worlds().open(console(), "w1", false);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().inact, kept);
  EXPECT_EQ(worlds().inact->offset, 200);

  // A page asked for w1 that comes after w2 was chosen goes nowhere.
  script({{"path", "/api/admin/worlds/w1/inactive"}, {"answer", "stall"}, {"delay_ms", 400}});
  pressPop("in.prev");
  worlds().open(console(), "w2", true);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(worlds().inact);
  EXPECT_TRUE(worlds().inact->list.empty());

  openWorld("w6");
  console().closePop();
  press("w.tool.players");
  shotAs("players-off");
  expectDrawn({"Active and inactive players", "The world is offline, so its players cannot be counted now."});
}

TEST_F(worldSettingsTest, StaffNamedThroughTheInactiveWarning) {
  asSigrid();
  openWorld("w1");
  press("w.tool.staff");
  shotAs("staff");
  expectDrawn({"Account", "Title", "mira", "server admin", "Open profile", "sigrid", "server admin", "Open profile",
               "moss", "server moderator", "Open profile", "Add or change staff..."});
  pressPop("sf.add");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(console().gpop);
  ASSERT_EQ(worlds().panel, "staff");
  ASSERT_TRUE(worlds().picker);
  staffPicker& pk = *worlds().picker;
  EXPECT_FALSE(pk.rows.empty());

  kit.setValue("w.sp.q", "hana");
  pressPop("sp.search");
  ASSERT_TRUE(idle());
  ASSERT_EQ(pk.rows.size(), 1u);
  pk.chosen = pk.rows[0];
  frame();
  // The same title sends nothing.
  pk.change(console(), worlds(), worlds().world(), *pk.chosen, "none");
  EXPECT_FALSE(kit.modal);
  pk.change(console(), worlds(), worlds().world(), *pk.chosen, "server_moderator");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Promote");
  confirmModal();
  ASSERT_TRUE(kit.modal);  // the account has not signed in for long: asked once more
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text.rfind("WARNING: ", 0), 0u);
  // "Done." stands until the search that follows the change brings its rows,
  // which clear the line.
  script({{"path", "/api/admin/users"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 1500}});
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return pk.msg == "Done.";
  }));
  EXPECT_FALSE(pk.bad);
  ASSERT_TRUE(idle());
  EXPECT_EQ(pk.msg, "");
  ASSERT_FALSE(pk.rows.empty());
  EXPECT_EQ(titleIn(pk.rows[0], "w1"), "server_moderator") << pk.rows[0].dump();
  EXPECT_EQ(titleIn(*pk.chosen, "w1"), "server_moderator");
  json staff = (*worlds().detail)["staff"];
  bool named = false;
  for (auto& e : staff) named = named || e["username"] == "hana";
  EXPECT_TRUE(named);
  shotAs("staff-picker");

  kit.setValue("w.sp.q", "nobody-is-called-this");
  pressPop("sp.search");
  ASSERT_TRUE(idle());
  EXPECT_EQ(pk.msg, "No account matches.");
  EXPECT_FALSE(pk.bad);
}

// A picker replaced ("Add or change staff..." again after closing the
// pop-up) while its request is on its way: the old picker's reply goes
// nowhere and the new picker keeps its own rows and line. change: the held
// request is a title change rather than the picker's opening search.
void worldSettingsTest::replacePickerWhileOnItsWay(const std::string& path, bool change) {
  const char* method = change ? "POST" : "GET";
  auto hold = [&] {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", 2000}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  };
  asSigrid();
  openWorld("w1");
  press("w.tool.staff");
  if (!change) hold();
  const std::size_t asked = requestsTo(method, path).size();
  pressPop("sf.add");
  ASSERT_TRUE(worlds().picker);
  std::weak_ptr<staffPicker> old = worlds().picker;
  if (change) {
    ASSERT_TRUE(idle());
    ASSERT_FALSE(old.lock()->rows.empty());
    hold();
    // Taking a title from an account that has none is still a change the
    // server answers with success.
    old.lock()->send(console(), worlds(), worlds().world(), old.lock()->rows[0], "none", false);
  }
  // The held request has reached the peer: its reply is on its way.
  ASSERT_TRUE(drainUntil([&] { return requestsTo(method, path).size() > asked; }));
  ASSERT_TRUE(old.lock()->msg.empty());

  adminAreas.closeWorldPopup(console());
  press("w.tool.staff");
  pressPop("sf.add");
  ASSERT_TRUE(old.expired());
  const std::size_t pages = requestsTo("GET", "/api/admin/worlds/w1").size();
  // The replies come without frames between, so that little reuses the old
  // picker's memory first: a write into it shows under the sanitizer.
  ASSERT_TRUE(drainUntil([&] { return console().pending == 0; }));
  ASSERT_TRUE(idle());
  const staffPicker& now = *worlds().picker;
  EXPECT_FALSE(now.rows.empty());
  EXPECT_EQ(now.msg, "");
  EXPECT_FALSE(now.bad);
  // The world's staff list still follows a change that was made.
  if (change) {
    EXPECT_GT(requestsTo("GET", "/api/admin/worlds/w1").size(), pages);
  }
}

TEST_F(worldSettingsTest, AReplacedPickerWithItsSearchOnItsWay) {
  replacePickerWhileOnItsWay("/api/admin/users", false);
}

TEST_F(worldSettingsTest, AReplacedPickerWithItsTitleChangeOnItsWay) {
  replacePickerWhileOnItsWay("/api/admin/worlds/w1/role", true);
}

// The pop-up lists the world's flagged actions, an unnamed actor or target
// by its id and the target's kind in words, then the staff actions.
TEST_F(worldSettingsTest, FlaggedActions) {
  asSigrid();
  openWorld("w1");
  press("w.tool.flagged");
  ASSERT_TRUE(console().gpop);
  ASSERT_TRUE(idle());
  shotAs("flagged");
  const auto notes = testing::drawnTexts([&] { frame(); });
  std::string drawn;
  for (const auto& n : notes) drawn += n.what + "\n";
  for (const char* t : {"Flagged actions and what staff did to staff\n", "moss\nAldermoor market (market offer)\n"
                        "cancelled 40 offers at once\n", "#1013\n#9001 (player town)\ngave 50,000 gold\n",
                        "Staff actions\n", "1 action(s) of a Server Admin on a Moderator have not been seen.\n",
                        "#17 (server admin)\nmoss (moderator)\nremoved the moderator role\nGave out items.\n"})
    EXPECT_NE(drawn.find(t), std::string::npos) << t << " in\n" << drawn;
  EXPECT_EQ(drawn.find("None.\n"), std::string::npos) << "there are flagged actions";
  // An alarming staff action not yet seen in red, a seen one in gold.
  for (const auto& n : notes) {
    if (n.what == "removed the moderator role") EXPECT_TRUE(testing::inkIn(screen, n.box, colBad));
    if (n.what == "muted in chat for 1 h") EXPECT_TRUE(testing::inkIn(screen, n.box, colGold));
  }
  // Each entry's row: its names, or "#" and the id where a name is missing,
  // the target's kind in words, the action in gold; the note under them.
  const std::string t = drawnText();
  for (const char* want : {"When", "By", "On", "Action", "moss", "Aldermoor market (market offer)",
                           "cancelled 40 offers at once", "#1013", "#9001 (player town)", "gave 50,000 gold"})
    EXPECT_NE(t.find(std::string(want) + "\n"), std::string::npos) << want << "\n" << t;
  EXPECT_LT(t.find("gave 50,000 gold\n"), t.find("Flags older than 30 days are cleared.\n")) << t;
  EXPECT_GT(pixels(drawnAt("cancelled 40 offers at once"), colGold), 0);
  EXPECT_EQ(t.find("None.\n"), std::string::npos);
}

TEST_F(worldSettingsTest, LaunchPlanSavedWithoutTheKey) {
  asSigrid();
  openWorld("w1");
  press("w.plan");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(worlds().plan);
  shotAs("plan");
  expectDrawn({"Launch plan: Aldermoor", "Steps", "1. Install the world program.",
               "2. Put the world key into the key file.", "3. Start the world.", "Command",
               "qmworld --world w1 --data /srv/quellmarch/w1", "Save to a file"});
  pressPop("w.plan.save");
  const std::string path = auth::StateDir(g.cfg.StateDir) + "/world-w1-launch.txt";
  EXPECT_EQ(console().status, "Saved to " + path);
  EXPECT_FALSE(console().statusBad);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::filesystem::file_size(path), planText(*worlds().plan).size());

  // A plan shown with its key (a new world's): the key on the page, never in the file.
  const std::string key = "qm-world-key-7f3a9c";
  Image sheet = canvas(1000, 700);
  fillRect(sheet, 0, 0, 1000, 700, colPanel);
  pane p = beginPane(sheet, "plan.key", rect{0, 0, 1000, 700});
  drawPlan(console(), p, *worlds().plan, key, "w1");
  p.end();
  testing::saveShot(sheet, "console/worlds/plan-key");
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str().find(key), std::string::npos);

  // A world id that is no plain file name writes nothing.
  auto saved = savePlan(g.cfg.StateDir, "../escape", *worlds().plan);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(auth::StateDir(g.cfg.StateDir)).parent_path() /
                                       "world-..-launch.txt"));
}

TEST_F(worldSettingsTest, RemovingAPlayerFromTheUsersPage) {
  auto r = ctl_->Post("/__peer/admin/account-worlds",
                      json{{"username", "ada"}, {"played", {"w1"}}, {"stats", {{"w1", {{"castles", 3}}}}}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  asSigrid();
  console().openTab(tabUsers);
  console().users->open(console(), 1001);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(adminAccountHooks.openRemovePlayer);
  kit.setValue("rm.reason", "typed before");
  adminAccountHooks.openRemovePlayer(console(), "ada", {{"world", "w1"}, {"name", "Aldermoor"}}, 1001);
  EXPECT_EQ(kit.value("rm.reason"), "");
  ASSERT_TRUE(console().gpop);
  kit.setValue("rm.reason", "  ab ");
  pressPop("rm.go");  // disabled
  EXPECT_FALSE(kit.modal);
  kit.setValue("rm.reason", "a tester runs the tutorial again");
  kit.setChoice("rm.mode", "delete");
  shotAs("remove-player");
  pressPop("rm.go");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("(their castles are deleted)"), std::string::npos);
  confirmModal();
  usersTab& u = *console().users;
  EXPECT_FALSE(u.msgBad) << u.msg;
  EXPECT_EQ(u.msg, "Done: ada was removed from Aldermoor (3 castles deleted, 120 units and 14 buildings deleted). They "
                   "can join again.");
  EXPECT_FALSE(console().gpop);
  json w = writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back()["body"], (json{{"account", 1001}, {"mode", "delete"}, {"reason", "a tester runs the tutorial again"}}));
}

}  // namespace
}  // namespace qm::desk
