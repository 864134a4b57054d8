// The Global activity rewards tab and a world's activity packs against the
// local peer: a pack made, refused and saved; a delete that asks, is
// refused while a world runs the pack and goes through when none does; a
// world's dates sent, shown again and kept when unchanged; and the
// refusals of a world moderator.
#include <memory>

#include <gtest/gtest.h>

#include "internal/desk/console/quests/packs.h"
#include "internal/desk/console/quests/quests_testing.h"
#include "internal/desk/console/quests/worldpacks.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr std::int64_t kDec1 = 1796083200000;  // 2026-12-01 00:00 UTC
constexpr std::int64_t kDay = 86400000;

class packsTest : public testing::questsPeerTest {
 protected:
  globalPacksTab& tab() { return *console().gpacks; }
  void openPacks() {
    console().openTab(tabGlobalPacks);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tab().loaded) << tab().err;
  }
  void press(const std::string& note) { pressIn("gpacks.tab", note); }
  void shotAs(const char* name) { shot((std::string("console/quests/") + name).c_str()); }
  json lastWrite() {
    const json w = writes();
    return w.is_array() && !w.empty() ? w.back() : json();
  }
  json packNamed(const std::string& name) {
    for (const json& p : (*tab().data)["packs"])
      if (p["name"] == name) return p;
    return json();
  }
  // The world's pop-up, loaded.
  worldPacks& openWorldPacks(const std::string& world) {
    openWorld(world);
    pressIn("w.det", "w.tool.packs");
    EXPECT_TRUE(idle());
    frame();
    EXPECT_TRUE(idle());
    return *worlds().wpk;
  }
};

TEST_F(packsTest, AWeeklyPackWithCriteriaActionsAndRewardsIsSaved) {
  asSigrid();
  openPacks();
  const json& doc = *tab().data;
  EXPECT_EQ(apListLine(apParse(packNamed("Spring week")), doc["worlds_on"]), "Weekly - 4 actions - on in 2 world(s)");
  EXPECT_EQ(apListLine(apParse(packNamed("Spring week")), json::object()), "Weekly - 4 actions");
  shotAs("packs-list");

  press("gpacks.new");
  ASSERT_TRUE(tab().editing);
  frame();
  EXPECT_EQ(kit.choice("ap.cycle"), "daily") << "a new pack repeats daily";
  kit.setValue("ap.name", "  Harvest week ");
  kit.setValue("ap.text", "Farms, troops and a research.");
  kit.setChoice("ap.cycle", "weekly");

  // Criteria: "between" with its numbers the wrong way round is refused;
  // the empire kind takes its own operators and no numbers.
  kit.setChoice("ap.ckind", "power");
  kit.setChoice("ap.cop", "between");
  frame();
  kit.setValue("ap.ca", "5000");
  kit.setValue("ap.cb", "1000");
  press("Add criterion");
  EXPECT_EQ(tab().addMsg, "The second number must not be below the first.");
  EXPECT_TRUE(tab().pk.crits.empty());
  kit.setValue("ap.ca", "1000");
  kit.setValue("ap.cb", "5000");
  press("Add criterion");
  EXPECT_EQ(tab().addMsg, "");
  kit.setChoice("ap.ckind", "empire");
  frame();
  EXPECT_EQ(kit.choice("ap.cop"), "in") << "the empire's operators replace a held \"between\"";
  press("Add criterion");
  ASSERT_EQ(tab().pk.crits.size(), 2u);
  EXPECT_EQ(apCritSentence(tab().pk.crits[0]), "Power between 1,000 and 5,000");
  EXPECT_EQ(apCritSentence(tab().pk.crits[1]), "A player who is in an empire");

  // Three actions, each with its settings and reward.
  for (const char* kind : {"build", "train_troops", "research"}) {
    kit.setChoice("ap.akind", kind);
    press("Add action");
  }
  ASSERT_EQ(tab().pk.actions.size(), 3u);
  kit.setChoice("ap.a0.role", "farm");
  kit.setValue("ap.a0.count", "3");
  kit.setValue("ap.rw.a0.food", "500");
  kit.setChoice("ap.a1.tier", "3");
  kit.setCheck("ap.a1.exact", true);
  kit.setValue("ap.a1.count", "10");
  kit.setChoice("ap.a2.tech", "101");
  kit.setValue("ap.a2.zones", "1, 2");
  kit.setChoice("ap.item.a1", "vision_orb");
  kit.setValue("ap.itemn.a1", "100001");
  press("Add item a1");
  EXPECT_EQ(tab().rwMsg["a1"], "How many is a whole number from 1 to 100,000.");
  kit.setValue("ap.itemn.a1", "2");
  press("Add item a1");
  kit.setValue("ap.itemn.a1", "1");
  press("Add item a1");
  EXPECT_EQ(tab().rwMsg["a1"], "That item is already in this reward.");
  kit.setValue("ap.rw.p.qmc", "20");
  kit.setValue("ap.rw.p.months", "1");
  kit.scroll("gpacks.tab").y = 0;
  frame();
  shotAs("pack-edit");

  // An action without a count is refused, naming it; nothing is sent.
  const std::size_t before = writes().size();
  kit.setValue("ap.a1.count", "");
  press("ap.save");
  EXPECT_EQ(tab().msg, "Action 2: how many is a whole number from 1.");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(writes().size(), before) << "a refused save sends nothing";
  kit.setValue("ap.a1.count", "10");
  // Reward numbers with letters or a sign, and zones that do not read, are
  // saved as absent (the wanted pack below has none of them).
  kit.setValue("ap.rw.a1.gold", "12x");
  kit.setValue("ap.rw.a0.iron", "-5");
  kit.setValue("ap.rw.p.wood", "lots");
  kit.setValue("ap.a0.zones", "north");

  press("ap.save");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(tab().editing) << tab().msg;
  EXPECT_EQ(tab().msg, "Saved. Worlds that run the pack get the change within a few minutes.");
  const json sent = lastWrite()["body"];
  EXPECT_EQ(sent["action"], "save_pack");
  const json want = json::parse(R"({
    "name": "Harvest week", "text": "Farms, troops and a research.", "cycle": "weekly",
    "crits": [{"kind": "power", "op": "between", "a": 1000, "b": 5000}, {"kind": "empire", "op": "in", "a": 0, "b": 0}],
    "actions": [
      {"id": "a1", "kind": "build", "count": 3, "role": "farm", "reward": {"food": 500}},
      {"id": "a2", "kind": "train_troops", "count": 10, "tier": 3, "tier_exact": true,
       "reward": {"items": [{"id": "vision_orb", "n": 2}]}},
      {"id": "a3", "kind": "research", "count": 1, "tech": 101, "zones": [1, 2], "reward": {}}],
    "reward": {"qmc": 20, "months": 1}})");
  EXPECT_EQ(sent["pack"], want) << sent["pack"].dump();
  const json saved = packNamed("Harvest week");
  ASSERT_TRUE(saved.is_object());
  EXPECT_FALSE(saved["id"].get<std::string>().empty());

  // Opened again, the form shows what was saved; a new action takes a4.
  press("gpacks.edit." + saved["id"].get<std::string>());
  frame();
  EXPECT_EQ(kit.value("ap.name"), "Harvest week");
  EXPECT_EQ(kit.choice("ap.a1.tier"), "3");
  EXPECT_EQ(kit.value("ap.rw.a0.food"), "500");
  EXPECT_EQ(kit.value("ap.rw.a0.iron"), "");
  EXPECT_EQ(tab().nextActionID(), "a4");
}

// The form's fields go by place: adding or removing an action fills them
// again from the pack, so each keeps its own settings.
TEST_F(packsTest, ActionsAddedAndRemovedKeepTheirOwnSettings) {
  asSigrid();
  openPacks();
  press("gpacks.new");
  kit.setChoice("ap.akind", "train_troops");
  press("Add action");
  frame();
  EXPECT_TRUE(kit.noted.contains("Remove action 1"));
  press("Remove action 1");
  EXPECT_EQ(tab().pk.actions.size(), 1u) << "the only action is not removed";
  press("Add action");
  kit.setCheck("ap.a1.exact", true);
  kit.setValue("ap.a1.count", "7");
  press("Remove action 1");
  ASSERT_EQ(tab().pk.actions.size(), 1u);
  EXPECT_EQ(tab().pk.actions[0].id, "a2");
  EXPECT_TRUE(tab().pk.actions[0].exact);
  EXPECT_TRUE(kit.checks["ap.a0.exact"]);
  EXPECT_EQ(kit.value("ap.a0.count"), "7");
  // At 20 actions "Add action" takes no more.
  for (int i = 0; i < 25; ++i) press("Add action");
  EXPECT_EQ(tab().pk.actions.size(), 20u);
  EXPECT_EQ(tab().pk.actions[1].id, "a1") << "a removed action's id is free again";
  EXPECT_EQ(tab().pk.actions.back().id, "a20");
}

TEST_F(packsTest, ADeleteAsksAndIsRefusedWhileAWorldRunsThePack) {
  asSigrid();
  openPacks();
  press("gpacks.delete.ap1");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Delete the pack Spring week?");
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  EXPECT_FALSE(tab().busy) << "a delete runs beside the tab's load and save";
  EXPECT_EQ(console().pending, 1);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "A world has this pack on: turn it off there first.");
  EXPECT_TRUE(tab().bad);
  EXPECT_TRUE(packNamed("Spring week").is_object());
  {
    // The refusal stands under the pack whose button asked.
    rect said{};
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); }))
      if (n.what == tab().msg) said = n.box;
    const rect button = kit.noted["gpacks.delete.ap1"];
    ASSERT_GT(said.w, 0);
    EXPECT_GT(said.y, button.y);
    EXPECT_LT(said.y, button.y + button.h + 30);
  }

  // A pack no world runs goes.
  press("gpacks.new");
  kit.setValue("ap.name", "Short");
  kit.setChoice("ap.akind", "login");
  press("Add action");
  press("ap.save");
  ASSERT_TRUE(idle());
  const std::string id = packNamed("Short")["id"];
  // A delete runs beside a load that is still under way: its button stays
  // on and the confirmed delete is sent, not dropped.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/global-packs"}, {"method", "GET"}, {"answer", "stall"},
                           {"delay_ms", 1500}, {"times", 1}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  tab().load(console());
  ASSERT_TRUE(tab().busy);
  press("gpacks.delete." + id);
  ASSERT_TRUE(kit.modal) << "the delete's button is on while the load runs";
  confirmModal();
  EXPECT_EQ(tab().msg, "Deleted.");
  EXPECT_EQ(writes().back()["body"], (json{{"action", "delete_pack"}, {"id", id}}));
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_FALSE(packNamed("Short").is_object());
}

// A failed load hides the list and the editor behind its error until
// "Try again"; the pack being edited waits, unchanged.
TEST_F(packsTest, AFailedLoadShowsOnlyItsErrorAndKeepsTheEdit) {
  asSigrid();
  openPacks();
  press("gpacks.edit.ap1");
  kit.setValue("ap.name", "Spring week, longer");
  frame();
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/global-packs"},
                           {"method", "GET"},
                           {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "Back soon."}}}}},
                           {"times", 1}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  console().openTab(tabGlobalPacks);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().err, "Back soon.");
  kit.noted.clear();
  frame();
  EXPECT_TRUE(kit.noted.contains("gpacks.retry"));
  EXPECT_FALSE(kit.noted.contains("ap.save")) << "the editor waits behind the error";
  EXPECT_EQ(console().pending, 0) << "no load of its own while the error stands";
  press("gpacks.retry");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().err, "");
  EXPECT_TRUE(tab().editing);
  EXPECT_EQ(tab().pk.name, "Spring week, longer");
}

TEST_F(packsTest, AWorldRunsAPackBetweenDatesAndReloadsTheSameDates) {
  asSigrid();
  worldPacks& w = openWorldPacks("w1");
  ASSERT_TRUE(w.loaded) << w.err;
  EXPECT_FALSE(kit.checks["wp.ap1.on"]);
  EXPECT_EQ(kit.value("wp.ap1.start"), "");

  // A date that does not read sends nothing.
  kit.setCheck("wp.ap1.on", true);
  kit.setValue("wp.ap1.start", "2026-02-30");
  const std::size_t before = writes().size();
  pressIn("gp.w.packs", "wp.save");
  EXPECT_EQ(w.msg, "A date is written like 2026-12-01.");
  EXPECT_EQ(writes().size(), before);

  kit.setValue("wp.ap1.start", " 2026-12-01 ");
  kit.setValue("wp.ap1.end", "2026-12-12");
  pressIn("gp.w.packs", "wp.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(w.msg, "Saved. The world gets it within a few minutes.") << w.msg;
  EXPECT_EQ(lastWrite()["body"],
            (json{{"settings", {{"ap1", {{"enabled", true}, {"start_ms", kDec1}, {"end_ms", kDec1 + 12 * kDay}}}}}}));

  // Loaded again: the same dates, the last day included.
  kit.setValue("wp.ap1.start", "");
  kit.setValue("wp.ap1.end", "");
  w.world.clear();
  frame();
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE(kit.checks["wp.ap1.on"]);
  EXPECT_EQ(kit.value("wp.ap1.start"), "2026-12-01");
  EXPECT_EQ(kit.value("wp.ap1.end"), "2026-12-12");
  shotAs("world-packs");

  // The Worlds tab's status line shows once under the page, not twice.
  worlds().msg = "Checked by hand.";
  worlds().msgBad = false;
  EXPECT_EQ(timesDrawn("Checked by hand."), 1);
}

// Stored moments inside a day show that day; saved unchanged the start
// becomes that day's first moment and the end the next day's.
TEST_F(packsTest, UnchangedMidDayMomentsAreSavedAsTheirDaysEdges) {
  asSigrid();
  worldPacks& w = openWorldPacks("w2");
  ASSERT_TRUE(w.loaded) << w.err;
  EXPECT_EQ(kit.value("wp.ap1.start"), "2026-12-01");
  EXPECT_EQ(kit.value("wp.ap1.end"), "2026-12-12");
  pressIn("gp.w.packs", "wp.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"]["settings"]["ap1"],
            (json{{"enabled", true}, {"start_ms", kDec1}, {"end_ms", kDec1 + 12 * kDay}}));
  // A changed date is its midnight; switching off keeps the dates.
  kit.setValue("wp.ap1.end", "2026-12-20");
  kit.setCheck("wp.ap1.on", false);
  pressIn("gp.w.packs", "wp.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"]["settings"]["ap1"],
            (json{{"enabled", false}, {"start_ms", kDec1}, {"end_ms", kDec1 + 20 * kDay}}));
}

// A reply for a world no longer shown is dropped: the page waits for it,
// then asks for the world it shows.
TEST_F(packsTest, ALateReplyForAnotherWorldIsDropped) {
  asSigrid();
  worldsTab& t = worlds();
  t.wpk = std::make_shared<worldPacks>();
  worldPacks& w = *t.wpk;
  auto drawFor = [&](const char* id) {
    pane p = beginPane(screen, "wp.test", {0, 0, 800, 600});
    w.draw(console(), p, json{{"id", id}});
    p.end();
  };
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds/w1/global-packs"}, {"answer", "stall"}, {"delay_ms", 300}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  drawFor("w1");
  ASSERT_TRUE(w.busy);
  drawFor("w2");
  EXPECT_EQ(console().pending, 1) << "one request at a time";
  ASSERT_TRUE(idle());
  EXPECT_FALSE(w.busy);
  EXPECT_FALSE(w.loaded) << "w1's reply was not taken for w2";
  drawFor("w2");
  ASSERT_TRUE(idle());
  EXPECT_EQ(w.world, "w2");
  EXPECT_EQ(w.data["settings"]["ap1"]["enabled"], true);
  EXPECT_EQ(kit.value("wp.ap1.start"), "2026-12-01");
}

TEST_F(packsTest, AWorldModeratorsChangesAreRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  worldPacks& w = openWorldPacks("w1");
  ASSERT_TRUE(w.loaded) << w.err;
  kit.setCheck("wp.ap1.on", true);
  const std::size_t before = writes().size();
  pressIn("gp.w.packs", "wp.save");  // greyed, with the server's reason under it
  ASSERT_TRUE(idle());
  EXPECT_EQ(w.msg, "");
  EXPECT_TRUE(kit.checks["wp.ap1.on"]) << "the tick stays";
  const std::string t = drawnText();
  EXPECT_NE(t.find("Only a Server Admin of this world may change its packs.\n"), std::string::npos) << t;

  console().openTab(tabGlobalPacks);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().loaded) << tab().err;
  press("gpacks.new");
  kit.setValue("ap.name", "Mine");
  kit.setChoice("ap.akind", "login");
  press("Add action");
  press("ap.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "Only a super administrator changes the global packs.");
  EXPECT_TRUE(tab().editing) << "a refused save keeps the editor";
  EXPECT_EQ(kit.value("ap.name"), "Mine");
  EXPECT_EQ(writes().size(), before);
}

}  // namespace
}  // namespace qm::desk
