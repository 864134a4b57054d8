// The world settings' own logic: the hunger summary, preset and body, the
// queue and factor checks, the inactive players' rows, the staff questions,
// the flagged rows, the launch plan's file and the removal's texts.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/inactive.h"
#include "internal/desk/console/worlds/plan.h"
#include "internal/desk/console/worlds/queues.h"
#include "internal/desk/console/worlds/removeplayer.h"
#include "internal/desk/console/worlds/staff.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// hungerWords joins its parts with "  -  ": the upkeep, the energy rule and, only with the upkeep
// on, the free troops. The rows also pin the fallbacks: a record that is no object reads as
// everything off, the string "true" does not count as a switch that is on, and 2.9 food per energy
// is shown as 2.
TEST(HungerWords, Table) {
  const json count = {{"mode", "count"}, {"count", 2}, {"tier_min", 3}, {"tier_max", 5}};
  // Equal tier bounds are written as one number, so 3 to 3 reads "tier 3" while 3 to 5 reads "tier
  // 3-5".
  json oneTier = count;
  oneTier["tier_max"] = 3;
  const json upkeep = {{"enabled", true}, {"upkeep_food", 1}, {"upkeep_hp", 1000}};
  // Lays the extra keys over a copy of the upkeep record, so each row states only what differs and
  // the shared record stays as it is.
  auto with = [&](json extra) {
    json h = upkeep;
    h.update(extra);
    return h;
  };
  struct Case {
    json h;
    const char* want;
  };
  for (const auto& c : {
           Case{json::object(), "daily upkeep off  -  energy consumes food off"},
           Case{json("not an object"), "daily upkeep off  -  energy consumes food off"},
           Case{with({{"exempt", count}}),
                "daily upkeep ON (1 food per 1,000 max HP)  -  energy consumes food off  -  free troops: 2 of tier 3-5 "
                "(most HP)"},
           Case{with({{"exempt", oneTier}}),
                "daily upkeep ON (1 food per 1,000 max HP)  -  energy consumes food off  -  free troops: 2 of tier 3 "
                "(most HP)"},
           Case{with({{"exempt", {{"mode", "type"}, {"type", "race_unique"}}}}),
                "daily upkeep ON (1 food per 1,000 max HP)  -  energy consumes food off  -  free troops: all "
                "race-unique"},
           Case{with({{"exempt", {{"mode", "type"}, {"type", "cavalry"}}}}),
                "daily upkeep ON (1 food per 1,000 max HP)  -  energy consumes food off  -  free troops: all cavalry"},
           Case{with({{"exempt", "junk"}}),
                "daily upkeep ON (1 food per 1,000 max HP)  -  energy consumes food off  -  no free troops"},
           // The exemption is left out while the upkeep is off.
           Case{{{"enabled", false}, {"exempt", count}}, "daily upkeep off  -  energy consumes food off"},
           Case{{{"energy_uses_food", true},
                 {"food_per_energy", 2.9},
                 {"energy_exempt", {{"mode", "race_unique"}}}},
                "daily upkeep off  -  energy consumes food ON (2 food per energy; free recharge: race unique)"},
           Case{{{"energy_uses_food", true}, {"food_per_energy", 3}, {"energy_exempt", {{"mode", "type"}, {"type", "siege"}}}},
                "daily upkeep off  -  energy consumes food ON (3 food per energy; free recharge: siege)"},
           Case{{{"energy_uses_food", "true"}}, "daily upkeep off  -  energy consumes food off"},
       }) {
    // The dumped record tells which row failed, since the loop gives the rows no names.
    EXPECT_EQ(hungerWords(c.h), c.want) << c.h.dump();
  }
}

// fillHungerBoxes writes a world's record into the shared kit and hungerBody reads the boxes back
// from there, so each step below works on what the last fill and the later edits left behind.
TEST(HungerBoxes, PresetAndBodyRoundTrip) {
  fillHungerBoxes({{"enabled", true},
                   {"upkeep_food", 1},
                   {"upkeep_hp", 100},
                   {"period_seconds", 5400},
                   {"exempt", {{"count", 2}, {"tier_min", 1}, {"tier_max", 3}, {"protect_from_hits", false}}}});
  // The period is kept in seconds and shown in whole hours: 5400 / 3600 is 1.5, which the box
  // shows as 1.
  EXPECT_EQ(kit.value("h.hours"), "1");
  // The exemption has counts and tiers but no mode, and a missing mode means off whatever else is
  // there. The two type choices have different defaults: race_unique for the upkeep, cavalry for
  // the energy.
  EXPECT_EQ(kit.choice("h.xmode"), "off");
  EXPECT_EQ(kit.choice("h.xtype"), "race_unique");
  EXPECT_EQ(kit.choice("h.emode"), "off");
  EXPECT_EQ(kit.choice("h.etype"), "cavalry");
  EXPECT_EQ(kit.value("h.fpe"), "");
  EXPECT_FALSE(kit.checks["h.xprot"]);
  EXPECT_FALSE(kit.checks["h.eu"]);

  // An empty record must overwrite all that the first fill left: the protection goes from off to
  // on and the upkeep from on to off. A box skipped here would carry one world's value over to the
  // next.
  fillHungerBoxes(json::object());
  EXPECT_TRUE(kit.checks["h.xprot"]);  // on unless the record says false
  EXPECT_FALSE(kit.checks["h.en"]);
  EXPECT_EQ(kit.value("h.hours"), "0");

  fillHungerBoxes({{"period_seconds", 86400}, {"energy_exempt", {{"mode", "type"}, {"type", "siege"}}}});
  EXPECT_EQ(kit.value("h.hours"), "24");
  // Numbers are trimmed before they are read, and text that is no number becomes 0 in the body
  // instead of stopping it.
  kit.setValue("h.food", " 7 ");
  kit.setValue("h.hp", "abc");
  kit.setCheck("h.eu", true);
  json b = hungerBody();
  // The body is flat and carries its full set of fields, also for what is switched off; the nested
  // energy exemption, for one, comes out as energy_exempt_type.
  EXPECT_EQ(b.size(), 14u);
  EXPECT_EQ(b["period_seconds"], 86400);
  EXPECT_EQ(b["upkeep_food"], 7);
  EXPECT_EQ(b["upkeep_hp"], 0);
  EXPECT_EQ(b["energy_exempt_type"], "siege");
  EXPECT_EQ(b["exempt_mode"], "off");
  kit.setValue("h.hours", "abc");
  // The body is built anew from the boxes at each call. The one held in b still has its 86400
  // seconds.
  EXPECT_EQ(hungerBody()["period_seconds"], 0);
  // hungerPreview turns the flat body back into the nested shape that hungerWords reads, so a
  // question can describe unsaved boxes in the same words as a saved record. The food per energy
  // was never filled in, hence the 0.
  EXPECT_EQ(hungerWords(hungerPreview(b)),
            "daily upkeep off  -  energy consumes food ON (0 food per energy; free recharge: siege)");
}

// queueBody gives nothing at all when one box is wrong, so a partly valid set of sizes is never
// produced. Filling is more lenient: 5.7 is cut to 5 and a missing size shows as 0, which is below
// the allowed range.
TEST(QueueChecks, EveryBoxFrom1To50) {
  fillQueueBoxes({{"queue_slots", {{"premium_training", 6}, {"admin_research", 5.7}}}});
  EXPECT_EQ(kit.value("q.pt"), "6");
  EXPECT_EQ(kit.value("q.pr"), "0");  // missing
  EXPECT_EQ(kit.value("q.ar"), "5");
  for (const char* v : {"0", "51", "2.5", "", " ", "-1", "7x"}) {
    // Refilled with valid sizes in each round, so that a refusal can only come from the one box
    // under test.
    fillQueueBoxes({{"queue_slots", {{"premium_training", 1}, {"premium_research", 1}, {"admin_training", 1},
                                     {"admin_research", 1}}}});
    kit.setValue("q.at", v);
    EXPECT_FALSE(queueBody()) << '"' << v << '"';
  }
  // Both ends of what is accepted: blanks around a number are dropped, and 50 itself still passes.
  // The other two boxes keep the 1 from the last fill.
  kit.setValue("q.at", " 7 ");
  kit.setValue("q.ar", "50");
  EXPECT_EQ(*queueBody(),
            (json{{"premium_training", 1}, {"premium_research", 1}, {"admin_training", 7}, {"admin_research", 50}}));
}

// A factor the world does not report counts as 1, in the boxes and in the words alike, so a world
// with only "tiered" set still gives a complete body of three factors.
TEST(TrainFactors, PresetWordsAndOptions) {
  const json w = {{"train_factors", {{"tiered", 2}}}};
  fillTrainBoxes(w);
  EXPECT_EQ(kit.choice("t.ti"), "2");
  EXPECT_EQ(kit.choice("t.si"), "1");
  EXPECT_EQ(trainWords(w), "troops 2x, siege units 1x, kings and thieves 1x");
  EXPECT_EQ(trainWords(json::object()), "troops 1x, siege units 1x, kings and thieves 1x");
  EXPECT_EQ(*trainBody(), (json{{"tiered", 2}, {"siege", 1}, {"king_thief", 1}}));
  // 11 is one past the last option, and one factor out of range refuses the whole body.
  kit.setChoice("t.kt", "11");
  EXPECT_FALSE(trainBody());
  auto opts = trainFactorOpts();
  // Asserted rather than expected, because the lines below index up to opts[9].
  ASSERT_EQ(opts.size(), 10u);
  EXPECT_EQ(opts[0].t, "1x (the rule book's time)");
  EXPECT_EQ(opts[9].v, "10");
  EXPECT_EQ(opts[9].t, "10x");
}

// The exemption is looked at before the state: an exempt player whose state is "due" is still
// shown as exempt. A state the console does not know falls back to "not warned yet".
TEST(InactivePlayers, StatusAndPaging) {
  struct Case {
    json row;
    const char* text;
    RGBA c;
  };
  for (const auto& c : {
           Case{{{"exempt", true}, {"state", "due"}}, "premium: exempt", colGood},
           Case{{{"state", "due"}}, "grace over: towns go at the next sweep", colBad},
           Case{{{"state", "something new"}}, "not warned yet", colDim},
       }) {
    cell got = inactiveStatus(c.row);
    EXPECT_EQ(got.t, c.text);
    EXPECT_EQ(got.c->r, c.c.r);
  }
  // A time of 0 means none is known and is drawn as "-", not as a date in 1970.
  cell warned = inactiveStatus({{"state", "warned"}, {"warned", 0}, {"deadline", 0}});
  EXPECT_EQ(warned.t, "warned -; towns go -");
  trow r = inactiveRow({{"username", ""}, {"account", 42}});
  EXPECT_EQ(r.cells[1].t, "#42");
  EXPECT_TRUE(r.cells[1].btn);
  // This id is 2^53 + 1, which a double cannot hold; passed through one it would end in 992 and
  // name another account.
  EXPECT_EQ(inactiveRow({{"username", ""}, {"account", 9007199254740993}}).cells[1].t, "#9007199254740993");
  // Pages hold 50 rows and the offset counts from 0 while the text counts from 1. The end is cut
  // to the total: offset 100 of 130 gives 101-130, not 101-150.
  EXPECT_EQ(inactiveRange(0, 130), "1-50 of 130");
  EXPECT_EQ(inactiveRange(50, 130), "51-100 of 130");
  EXPECT_EQ(inactiveRange(100, 130), "101-130 of 130");
  EXPECT_EQ(inactiveRange(0, 1234), "1-50 of 1,234");
  // The argument is the inactive share, so the bar turns from good through gold to bad as it
  // grows.
  EXPECT_EQ(inactiveBarColour(0).g, colGood.g);
  EXPECT_EQ(inactiveBarColour(0.25).g, colGold.g);
  EXPECT_EQ(inactiveBarColour(0.5).g, colBad.g);
  const std::string text = inactiveExplained({{"days", 30}, {"exempt", 1}, {"warned", 2}, {"grace_days", 14}, {"due", 3}});
  EXPECT_NE(text.find("for 30 days. Of the inactive: 1 exempt"), std::string::npos);
  EXPECT_NE(text.find("inside the 14-day grace, 3 past"), std::string::npos);
  EXPECT_NE(text.find("nobody is shown as exempt."), std::string::npos);
}

// staffQuestion builds its text from the account's present title in that world, the title asked
// for and the two-factor flag. The two accounts cover both sides: grace has a title and two-factor
// login, ada has neither.
TEST(WorldStaff, QuestionsAndRows) {
  const json grace = {{"id", 1002}, {"username", "grace"}, {"two_factor", true}, {"roles", {{"w1", "server_moderator"}}}};
  const json ada = {{"id", 1001}, {"username", "ada"}, {"two_factor", false}, {"roles", json::object()}};
  staffAsk promote = staffQuestion(grace, "w1", "Aldermoor", "server_admin");
  EXPECT_EQ(promote.text,
            "Make grace Server Admin of \"Aldermoor\"?\n\nThey are now Server Moderator.\n\nStaff must have two-factor "
            "login on.");
  EXPECT_EQ(promote.kind, "good");
  // Missing two-factor login does not block the question; it only foretells the refusal.
  staffAsk noKey = staffQuestion(ada, "w1", "Aldermoor", "server_moderator");
  EXPECT_EQ(noKey.text,
            "Make ada Server Moderator of \"Aldermoor\"?\n\nStaff must have two-factor login on and ada has not turned "
            "it on, so this will be refused.");
  staffAsk remove = staffQuestion(grace, "w1", "Aldermoor", "none");
  EXPECT_EQ(remove.text,
            "Remove grace's title (Server Moderator) in \"Aldermoor\"?\n\nThey stay in the world as an ordinary player.");
  EXPECT_EQ(remove.ok, "Remove staff title");
  EXPECT_EQ(remove.kind, "danger");
  EXPECT_EQ(inactiveQuestion("hana has not signed in for 200 days.", "server_admin").text,
            "WARNING: hana has not signed in for 200 days.\n\nThe account may not be watched by anyone any more, and "
            "Server Admin is a position of trust.");

  // One role has three wordings, by place: "World Moderator" in the picker, "Server Moderator" in
  // the questions and "server moderator" in the staff list. The picker looks only at the given
  // world, and an unknown role is shown as it came.
  EXPECT_EQ(pickerRow(grace, "w1", false).cells[2].t, "World Moderator");
  EXPECT_EQ(pickerRow(grace, "w2", false).cells[2].t, "-");
  EXPECT_EQ(pickerRow({{"roles", {{"w1", "captain"}}}}, "w1", false).cells[2].t, "captain");
  EXPECT_EQ(pickerRow(ada, "w1", true).cells[3].t, "off");
  EXPECT_EQ(staffRow({{"username", "moss"}, {"role", "server_moderator"}}).cells[1].t, "server moderator");
  EXPECT_EQ(staffQuery("  moss ", true, "spring cup"),
            (formValues{{"limit", {"50"}}, {"q", {"moss"}}, {"sort", {"name"}}, {"world", {"spring cup"}}}));
  // Without the flag the world is left out of the query even though its id is passed, and an empty
  // search still sends its q.
  EXPECT_EQ(formQuery(staffQuery("", false, "w1")), "?limit=50&q=&sort=name");
}

TEST(FlaggedActions, RowsNameTheUnnamedById) {
  trow r = flaggedRow({{"actor_name", ""}, {"actor", 1013}, {"target", 9001}, {"target_kind", "player_town"},
                       {"action", "gave gold"}});
  EXPECT_EQ(r.cells[1].t, "#1013");
  EXPECT_EQ(r.cells[2].t, "#9001 (player town)");
  EXPECT_EQ(r.cells[3].c->r, colGold.r);
  EXPECT_EQ(flaggedRow({{"target_name", "market"}, {"target_kind", "offer"}}).cells[2].t, "market (offer)");
  // An entry that is no object still gives a row with placeholders, so one bad entry does not stop
  // the list.
  EXPECT_EQ(flaggedRow(json("junk")).cells[0].t, "-");
}

// Gives each test an empty directory of its own, named by process id and test name so that
// parallel runs do not meet. It is cleared before use too, as a run that was cut short may have
// left files under the same name.
class LaunchPlanFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("qm-plan-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::filesystem::path root;
};

TEST_F(LaunchPlanFile, SevenLinesInAPrivateFile) {
  const json plan = {{"steps", {"a", "b"}}, {"command", "run"}, {"key_file", "/etc/key"}};
  // The plan's key_file must not show up in the text; comparing the whole text, not a part of it,
  // is what proves that.
  EXPECT_EQ(planText(plan), "Steps:\n1. a\n2. b\n\nCommand:\nrun\n");
  EXPECT_EQ(planText(json::object()), "Steps:\n\nCommand:\n\n");
  const std::string dir = (root / "state").string();  // made by the save
  auto path = savePlan(dir, "w1", plan);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir + "/world-w1-launch.txt");
  EXPECT_EQ(read(*path), planText(plan));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds. Directory
  // and file are open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Again, and a second world beside it.
  ASSERT_TRUE(savePlan(dir, "w1", {{"steps", {"c"}}, {"command", "go"}}));
  // The second plan is shorter than the first, so this also shows that the file is replaced whole,
  // with no tail of the old text left.
  EXPECT_EQ(read(*path), "Steps:\n1. c\n\nCommand:\ngo\n");
  ASSERT_TRUE(savePlan(dir, "spring cup", plan));
  EXPECT_TRUE(std::filesystem::exists(dir + "/world-spring cup-launch.txt"));
}

TEST_F(LaunchPlanFile, AnIdThatIsNoPlainNameWritesNothing) {
  const std::string dir = (root / "state").string();
  // The last id has a NUL inside and needs its length given: built from the bare literal it would
  // end at the NUL and become the valid id "w".
  for (const std::string& id : {std::string(), std::string(".."), std::string("../../evil"), std::string("a/b"),
                                std::string("a\\b"), std::string("w\0x", 3)})
    EXPECT_FALSE(savePlan(dir, id, {{"steps", {"x"}}})) << id;
  // The id is checked before the directory is made, so a refused save leaves no trace on disk.
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_TRUE(std::filesystem::is_empty(root));
}

TEST(RemovePlayer, ReasonQuestionAndResult) {
  // The reason is measured after trimming: "  ab " has five characters but counts as two, one
  // short of the three needed.
  EXPECT_FALSE(removeReasonOk("  ab "));
  EXPECT_FALSE(removeReasonOk(""));
  EXPECT_TRUE(removeReasonOk("abc"));
  struct Case {
    const char* mode;
    const char* asked;
    const char* done;
  };
  for (const auto& c : {Case{"nature", "(their castles become nature villages)", "3 castles turned into nature villages"},
                        Case{"delete", "(their castles are deleted)", "3 castles deleted"}}) {
    const std::string q = removeQuestion("ada", "Aldermoor", c.mode);
    // rfind with position 0 matches only at the very start, so this is a prefix check.
    EXPECT_EQ(q.rfind("Remove \"ada\" from the world \"Aldermoor\"?\n\nTheir player is removed at once ", 0), 0u) << q;
    EXPECT_NE(q.find(c.asked), std::string::npos) << q;
    // The mode changes only what is said of the castles; units and buildings are reported as
    // deleted in both modes.
    const std::string d = removeDoneText("ada", "Aldermoor", c.mode, {{"towns", 3}, {"units", 120}, {"buildings", 14}});
    EXPECT_EQ(d, std::string("Done: ada was removed from Aldermoor (") + c.done +
                     ", 120 units and 14 buildings deleted). They can join again.");
  }
}

}  // namespace
}  // namespace qm::desk
