// The empire events' form logic without a server: wave rows, hill zones, the
// typed numbers, the forms' starts and bodies, and which list buttons open.
#include "internal/desk/console/events/empire.h"

#include <gtest/gtest.h>

#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// An accepted row is compared through its JSON dump, so the test pins the member names and also
// the number types: units comes out as 10, while score_all comes out as 10.0 because it is held as
// a decimal. The sets of nine and eleven numbers show that the count must be exactly ten.
TEST(EmpireWaves, RowsParseAsTenPlainNumbers) {
  struct row {
    const char* in;
    const char* want;  // the record's dump; nullptr: refused
  } rows[] = {
      {"10 100 0 0 0 0 100 6 10 2",
       R"({"boss":0,"first_bonus":2.0,"max_hours":6,"power_pct":100,"score_all":10.0,"t1":100,"t2":0,"t3":0,"t4":0,"units":10})"},
      // Runs of blanks and tabs; whole columns cut toward zero, the scores keep fractions.
      {"  10.7\t50 50  0 0 1 120.9 6 12.5 0.25 ",
       R"({"boss":1,"first_bonus":0.25,"max_hours":6,"power_pct":120,"score_all":12.5,"t1":50,"t2":50,"t3":0,"t4":0,"units":10})"},
      {"10 100 0 0 0 0 100 6 10", nullptr},       // nine
      {"10 100 0 0 0 0 100 6 10 2 1", nullptr},   // eleven
      {"10 100 0 0 zero 0 100 6 10 2", nullptr},  // a word
      {"10 100 0 0 0 -1 100 6 10 2", nullptr},    // negative
      {"10 100 0 0 0 0 1e2 6 10 2", nullptr},     // not a plain decimal
      {"10 100 0 0 0 0 NaN 6 10 2", nullptr},
      {"10 100 0 0 0 0 100 6 10 inf", nullptr},
      {"10,100 0 0 0 0 100 6 10 2 3", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    auto got = parseWaveRow(r.in);
    if (!r.want) {
      EXPECT_FALSE(got) << r.in;
      continue;
    }
    // An assertion, not an expectation: the next line dereferences got, which must hold a record
    // by then.
    ASSERT_TRUE(got) << r.in;
    EXPECT_EQ(got->dump(), r.want) << r.in;
  }
}

// The columns are written in the order units, T1 to T4, bosses, power, max hours, kill-all score,
// first-kill bonus. Units of 40.9 is written as 40, while power keeps its 12.5 in the text and is
// cut to 12 only when the row is read again.
TEST(EmpireWaves, RowTextWritesWholeColumnsAndShortestDecimals) {
  const json wave = {{"units", 40.9}, {"t1", 50},         {"t2", 50},        {"t3", 0},         {"t4", 0},
                     {"boss", 1},     {"power_pct", 12.5}, {"max_hours", 6}, {"score_all", 15}, {"first_bonus", 3.5}};
  EXPECT_EQ(waveRowText(wave), "40 50 50 0 0 1 12.5 6 15 3.5");
  // A value that is not an object still gives a full row of ten zeros, which parseWaveRow accepts.
  EXPECT_EQ(waveRowText(json("not a wave")), "0 0 0 0 0 0 0 0 0 0");
  // What the form writes reads back as the same wave.
  EXPECT_EQ(parseWaveRow(waveRowText(wave))->at("power_pct"), 12);
  // The two score columns survive the round trip with their fractions.
  EXPECT_EQ(parseWaveRow(waveRowText(wave))->at("first_bonus"), 3.5);
}

// Three outcomes have to stay apart: a list, an empty list when there is nothing but separators,
// and a refusal. Repeated zones are kept as typed (3,3 gives two entries), and one bad piece
// refuses the whole text.
TEST(EmpireHill, ZonesSplitAtCommasAndBlanks) {
  using zones = std::vector<std::int64_t>;
  struct row {
    const char* in;
    // nullopt means refused, which differs from an empty list. 99999999999 fits in 64 bits and is
    // still refused, so the limit on a zone is lower than the type's.
    std::optional<zones> want;
  } rows[] = {
      {"1, 2,5", zones{1, 2, 5}}, {"1 2", zones{1, 2}}, {"", zones{}}, {" , ", zones{}}, {"3,3", zones{3, 3}},
      {"0", std::nullopt},        {"-3", std::nullopt}, {"1;2", std::nullopt},          {"1.5", std::nullopt},
      {"+2", std::nullopt},       {"1,x", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(hillZones(r.in), r.want) << '"' << r.in << '"';
}

// Blanks around a number are dropped, but one inside it refuses it. A sign is allowed, and digits
// on one side of the point are enough (.5 and 5.), while a lone sign or point is refused.
TEST(EmpireNumbers, OnlyPlainDecimalsRead) {
  struct row {
    const char* in;
    // Here {} is an empty optional: the text is refused, not read as 0.
    std::optional<double> want;
  } rows[] = {{"12.5", 12.5}, {" 7 ", 7},   {"-3", -3},          {"+4", 4},           {".5", 0.5},
              {"5.", 5},      {"", {}},     {"  ", {}},          {"1e3", {}},         {"0x10", {}},
              {"NaN", {}},    {"inf", {}},  {"Infinity", {}},    {"1.2.3", {}},       {"12a", {}},
              {"-", {}},      {".", {}},    {"1 000", {}}};
  for (const row& r : rows) EXPECT_EQ(plainDecimal(r.in), r.want) << '"' << r.in << '"';
}

// The forms against a record with a reply held, as the events pop-up keeps it.
class EmpireForms : public ::testing::Test {
 protected:
  // kit is shared by all the forms and outlives a single test, so it is emptied on both sides;
  // otherwise text typed in one test would turn up in the next.
  void SetUp() override { kit = kitState(); }
  void TearDown() override { kit = kitState(); }
  // The shared fields as the event form writes them.
  void head(std::string (*id)(std::string_view)) {
    // The blanks around the name and headline are there on purpose, so that a build also shows
    // they are trimmed. The id function passed in decides which of the three forms is filled.
    kit.setValue(id("name"), "  Night of Ash ");
    kit.setValue(id("start"), "2026-11-01 18:00");
    kit.setValue(id("headline"), " The Ruined rise ");
    kit.setValue(id("text"), "First || second");
  }
  worldsTab t;
};

TEST_F(EmpireForms, RelicFromMissingDefaultsSendsZerosAndNoWaves) {
  // The record is loaded but has no defaults member, so the form has nothing to copy from.
  invOf(t).data = json::object();
  startInvasionForm(t, nullptr);
  EXPECT_EQ(invOf(t).waves, 0);
  // The boxes hold a written 0, not blank text, since a blank number would make the build fail.
  for (const char* part : {"setup", "hp", "dmg", "power", "surv", "survboss"}) EXPECT_EQ(kit.value(ivid(part)), "0");
  head(ivid);
  auto [body, problem] = buildInvasion(t);
  ASSERT_TRUE(body) << problem;
  // With no waves the body carries null, not an empty array.
  EXPECT_TRUE((*body)["waves"].is_null());
  EXPECT_EQ((*body)["name"], "Night of Ash");
  EXPECT_EQ((*body)["headline"], "The Ruined rise");
  EXPECT_EQ((*body)["start_ms"], 1793556000000);  // 18:00 UTC that day
  // The id is sent only when an existing event is edited.
  EXPECT_FALSE(body->contains("id"));
}

TEST_F(EmpireForms, RelicStartsFromItsDefaultsWithinTheTypingLimits) {
  invOf(t).data = {{"defaults",
                    {{"setup_hours", 24.9},
                     {"relic_hp", 123456789},
                     {"relic_damage_pct", 100},
                     {"start_power_pct", 0},
                     {"survive_points", 5},
                     {"survive_boss_points", 12.5},
                     {"waves", json::array({json::object(), {{"units", 40}, {"power_pct", 110}}})}}}};
  startInvasionForm(t, nullptr);
  // 24.9 hours is cut to 24, while the boss points further down keep their 12.5.
  EXPECT_EQ(kit.value(ivid("setup")), "24");
  EXPECT_EQ(kit.value(ivid("hp")), "1234567");  // held at its limit of 7
  EXPECT_EQ(kit.value(ivid("survboss")), "12.5");
  // A wave that is an empty object still counts and gets its own row of zeros.
  ASSERT_EQ(invOf(t).waves, 2);
  EXPECT_EQ(kit.value(ivid("w", 0)), "0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(kit.value(ivid("w", 1)), "40 0 0 0 0 0 110 0 0 0");
  head(ivid);
  // Nine numbers instead of ten. The message counts waves from 1, so the row at index 1 is
  // reported as Wave 2.
  kit.setValue(ivid("w", 1), "40 0 0 0 0 0 110 0 0");
  EXPECT_EQ(buildInvasion(t).second,
            "Wave 2 is not ten numbers (units, T1 %, T2 %, T3 %, T4 %, bosses, power %, max hours, kill-all score, "
            "first-kill bonus).");
  // Editing an event carries its id.
  const json event = {{"id", "relic-9"}, {"setup_hours", 2}, {"waves", json::array()}};
  startInvasionForm(t, &event);
  EXPECT_EQ(invOf(t).edit, "relic-9");
  // The event being edited has no hit points, and the box shows 0 although the defaults still hold
  // a value: the defaults do not fill an event's gaps.
  EXPECT_EQ(kit.value(ivid("hp")), "0");
  // The name and start typed earlier are still in kit, as starting the form on this event did not
  // clear them; without a name this build would be refused.
  auto [body, problem] = buildInvasion(t);
  ASSERT_TRUE(body) << problem;
  EXPECT_EQ((*body)["id"], "relic-9");
}

TEST_F(EmpireForms, TheHeadIsCheckedFirst) {
  startInvasionForm(t, nullptr);
  head(ivid);
  kit.setValue(ivid("start"), "2026-11-01");
  EXPECT_EQ(buildInvasion(t).second, "The start is like 2026-11-01 18:00 (UTC).");
  kit.setValue(ivid("start"), "2026-11-01 18:00");
  kit.setValue(ivid("name"), "   ");
  // The name and the setup time are now both wrong, and the name is the one reported: a build
  // gives a single problem, the first in its order of checks.
  kit.setValue(ivid("setup"), "");
  EXPECT_EQ(buildInvasion(t).second, "The event needs a name.");
}

// A blank or unreadable number is refused by its label, never sent as 0.
TEST_F(EmpireForms, BlankOrUnreadableNumbersAreRefusedByName) {
  struct row {
    const char* kind;
    const char* part;
    const char* text;
    const char* problem;  // empty: accepted
  } rows[] = {
      {"inv", "setup", "", "Write a number in \"Setup time (hours)\"."},
      {"inv", "hp", "lots", "Write a number in \"Relic hit points\"."},
      {"inv", "survboss", "NaN", "Write a number in \"Points for surviving a boss wave\"."},
      {"hill", "warm", " ", "Write a number in \"Warm-up (hours, players are warned)\"."},
      {"hill", "bonus", "0x20", "Write a number in \"Bonus for holding it at the end\"."},
      {"apc", "quake", "", "Write a number in \"Buildings keep (percent of their hit points)\"."},
      {"apc", "act", "Inf", "Write a number in \"They act every (hours; they act again as soon as they land)\"."},
      {"apc", "move", "1e1", "Write a number in \"Walking speed (times a player's speed)\"."},
      {"apc", "backup", "", ""},  // empty: no backup end
      {"apc", "backup", "soon", "Write a number in \"Backup end (waves after the assault begins; empty: none)\"."},
  };
  for (const row& r : rows) {
    const std::string kind = r.kind;
    // ivid is overloaded (it also takes a wave number), so the cast picks the one-argument form;
    // the conditional could not choose between them by itself.
    auto id = kind == "inv" ? static_cast<std::string (*)(std::string_view)>(ivid) : kind == "hill" ? hlid : apid;
    // Each row starts its form again, which refills the number boxes, so the bad text of the row
    // before cannot cause this row's problem.
    if (kind == "inv") startInvasionForm(t, nullptr);
    if (kind == "hill") startHillForm(t, nullptr);
    if (kind == "apc") startApocForm(t, nullptr);
    head(id);
    kit.setValue(id(r.part), r.text);
    const eventBuild got = kind == "inv" ? buildInvasion(t) : kind == "hill" ? buildHill(t) : buildApoc(t);
    EXPECT_EQ(got.second, r.problem) << r.kind << "." << r.part << " = \"" << r.text << '"';
    // A build gives either a body or a problem, never both and never neither.
    EXPECT_EQ(got.first.has_value(), std::string(r.problem).empty()) << r.kind << "." << r.part;
  }
}

TEST_F(EmpireForms, HillNewEventLeavesTheCoreOutAndEditsKeepTheirs) {
  hillOf(t).data = {{"defaults", {{"warmup_hours", 12}, {"hours", 48}, {"hour_points", 7.5}, {"core", true}}}};
  startHillForm(t, nullptr);
  // The defaults say core is true, yet a new event starts with it off. Only an edited event takes
  // the stored value, as the end of this test shows.
  EXPECT_FALSE(kit.checks[hlid("core")]);
  EXPECT_EQ(kit.value(hlid("pts")), "7.5");
  EXPECT_EQ(kit.value(hlid("bonus")), "0");
  head(hlid);
  kit.setValue(hlid("zones"), " 1, 2,5 ");
  auto [body, problem] = buildHill(t);
  ASSERT_TRUE(body) << problem;
  EXPECT_EQ((*body)["zones"], json({1, 2, 5}));
  EXPECT_EQ((*body)["core"], false);
  EXPECT_EQ((*body)["hours"], 48);
  kit.setValue(hlid("zones"), "");
  // An empty zones box is sent as null and not as an empty list.
  EXPECT_TRUE((*buildHill(t).first)["zones"].is_null());
  kit.setValue(hlid("zones"), "1;2");
  EXPECT_EQ(buildHill(t).second, "The zones are numbers like 1, 2, 5 (empty: every zone).");

  const json event = {{"id", "hill-3"}, {"core", true}, {"warmup_hours", 3}};
  startHillForm(t, &event);
  EXPECT_TRUE(kit.checks[hlid("core")]);
  EXPECT_EQ(kit.value(hlid("warm")), "3");
}

TEST_F(EmpireForms, ApocActHoursAndTheEmptyBackup) {
  apocOf(t).data = {{"defaults", {{"act_seconds", 5400}, {"move_factor", 1.5}, {"backup_hours", 0}, {"quake_pct", 60}}}};
  startApocForm(t, nullptr);
  // The record holds seconds and the box shows hours: 5400 / 3600 = 1.5. A stored backup of 0 is
  // shown as an empty box, and an empty box is sent as 0 again.
  EXPECT_EQ(kit.value(apid("act")), "1.5");
  EXPECT_EQ(kit.value(apid("backup")), "");
  EXPECT_EQ(kit.value(apid("quake")), "60");
  head(apid);
  struct row {
    const char* act;
    // Hours times 3600, cut to whole seconds: 0.0001 hours is 0.36 seconds and becomes 0 without a
    // problem being reported.
    std::int64_t seconds;
  } rows[] = {{"0.5", 1800}, {"1.5", 5400}, {"0.0001", 0}, {"2", 7200}};
  for (const row& r : rows) {
    kit.setValue(apid("act"), r.act);
    auto [body, problem] = buildApoc(t);
    ASSERT_TRUE(body) << problem;
    EXPECT_EQ((*body)["act_seconds"], r.seconds) << r.act;
    EXPECT_EQ((*body)["backup_hours"], 0);
    EXPECT_EQ((*body)["move_factor"], 1.5);
  }
  const json event = {{"id", "apoc-1"}, {"act_seconds", 1800}, {"backup_hours", 72}};
  startApocForm(t, &event);
  EXPECT_EQ(kit.value(apid("act")), "0.5");
  EXPECT_EQ(kit.value(apid("backup")), "72");
  EXPECT_EQ((*buildApoc(t).first)["id"], "apoc-1");
}

// Editing closes at the start for both kinds. A relic event can still be cancelled 100 hours after
// its start, while an apocalypse can be cancelled only until its warm-up ends, here 24 hours after
// the start. A cancelled event has neither button.
TEST(EmpireLists, WhichButtonsOpen) {
  // Times are in milliseconds, so h is one hour. The rows sit one millisecond before a limit and
  // exactly on it, to show that the limit itself already counts as past.
  constexpr std::int64_t h = 3600000, start = 1793556000000;
  const json relic = {{"start_ms", start}};
  const json apoc = {{"start_ms", start}, {"warmup_hours", 24}};
  json cancelledRelic = relic;
  cancelledRelic["cancelled"] = true;
  json cancelled = apoc;
  cancelled["cancelled"] = true;
  struct row {
    const json* event;
    bool isApoc;
    std::int64_t now;
    bool edit, cancel;
  } rows[] = {
      {&relic, false, start - 1, true, true},  {&relic, false, start, false, true},
      {&cancelledRelic, false, start - 1, false, false},
      {&relic, false, start + 100 * h, false, true},
      {&apoc, true, start - 1, true, true},    // before the announcement
      {&apoc, true, start, false, true},       // announced, warming up
      {&apoc, true, start + 24 * h - 1, false, true},
      {&apoc, true, start + 24 * h, false, false},  // the assault has begun
      {&cancelled, true, start - h, false, false},
  };
  for (const row& r : rows) {
    const eventButtons b = r.isApoc ? apocButtons(*r.event, r.now) : invasionButtons(*r.event, r.now);
    // The failure message gives the time as an offset from the start, which is easier to match
    // with the rows than the full value.
    EXPECT_EQ(b.edit, r.edit) << r.event->dump() << " at " << r.now - start;
    EXPECT_EQ(b.cancel, r.cancel) << r.event->dump() << " at " << r.now - start;
  }
}

}  // namespace
}  // namespace qm::desk
