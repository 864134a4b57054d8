// End the world's builders: the end options of the form (numbers refused
// by name, reminders split, the declaration day bounded by the days), the
// prizes in words and the ended view's times in UTC.
#include <gtest/gtest.h>

#include "internal/desk/console/events/endworld.h"
#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/frame/zone_testing.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The whole text must be one plain decimal. Blanks around it, a leading sign and a point at either
// end pass (".5" is 0.5, "7." is 7), while an exponent, hex, a second point, a comma or a trailing
// letter refuses the text instead of yielding its leading digits.
TEST(EndWorldNumbers, PlainDecimalsOnly) {
  struct row {
    const char* in;
    // nullopt stands for refused text, which keeps a blank box distinct from a typed 0.
    std::optional<double> want;
  } rows[] = {{"12.5", 12.5}, {" 7 ", 7},        {"-3", -3},          {"+4", 4},         {".5", 0.5},
              {"7.", 7},      {"0", 0},          {"", std::nullopt},  {"  ", std::nullopt}, {"abc", std::nullopt},
              {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt},
              {"Infinity", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt}, {"- 1", std::nullopt},
              {"12a", std::nullopt}, {"1,5", std::nullopt}};
  for (const row& r : rows) EXPECT_EQ(plainDecimal(r.in), r.want) << '"' << r.in << '"';
}

// The form filled from the peer's defaults, as the page fills it.
class endFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh kit first: a box or switch left by an earlier test would otherwise be read by
    // buildEnd as part of this form.
    kit = kitState();
    // days_to_final carries a fraction to show the cut to 7, act_seconds is in seconds although
    // its box is in hours, and there is no backup_hours, so that box starts blank.
    e.data = json::parse(R"({"defaults": {"days_to_final": 7.9, "declare_days": 7, "reminder_hours": [168, 72, 24, 1],
      "apoc": {"units_per_hour": 40, "boss_hours": 6, "act_seconds": 5400, "move_factor": 1.25,
               "tier_ramp_hours": 12, "bonus_pct_per_hour": 5, "quake_pct": 60, "quake_castle_pct": 80}}})");
    fillEndForm(e);
  }
  // The kit outlives the fixture, so the typed boxes are cleared for the tests that follow.
  void TearDown() override { kit = kitState(); }
  endTab e;
};

// The round trip: defaults go into the boxes as text and come back from buildEnd as options, with
// nothing typed in between.
TEST_F(endFormTest, FilledFromTheDefaults) {
  EXPECT_TRUE(e.init);
  EXPECT_EQ(kit.value(ewid({"days"})), "7");  // a whole number, cut toward zero
  EXPECT_EQ(kit.value(ewid({"remind"})), "168, 72, 24, 1");
  // The box holds hours: 5400 / 3600 = 1.5. buildEnd multiplies back to 5400.
  EXPECT_EQ(kit.value(ewid({"act"})), "1.5");
  EXPECT_EQ(kit.value(ewid({"move"})), "1.25");
  // The defaults above hold no name; fillEndForm supplies this one itself.
  EXPECT_EQ(kit.value(ewid({"name"})), "The final assault");
  EXPECT_EQ(kit.value(ewid({"backup"})), "");
  const endOptions o = buildEnd();
  ASSERT_EQ(o.problem, "");
  // The whole object is compared, so a missing or an extra member fails. The blank backup box
  // comes back as 0 and the empty headline and text as empty strings. Numbers compare by value, so
  // 7 and 7.0 would count as equal.
  EXPECT_EQ(o.event, json::parse(R"({"days_to_final": 7, "declare_days": 7, "no_final": false,
    "reminder_hours": [168, 72, 24, 1],
    "apoc": {"name": "The final assault", "headline": "", "text": "", "units_per_hour": 40, "boss_hours": 6,
             "act_seconds": 5400, "move_factor": 1.25, "tier_ramp_hours": 12, "bonus_pct_per_hour": 5,
             "backup_hours": 0, "quake_pct": 60, "quake_castle_pct": 80}})"));
}

TEST_F(endFormTest, AFilledBoxKeepsItsTypingLimit) {
  // 40 numbers of three digits with 39 separators make 120 + 78 = 198 characters, of which the box
  // keeps the first 80.
  json many = json::array();
  for (int i = 1; i <= 40; ++i) many.push_back(100 + i);  // 40 × "1xx, " is far past 80 characters
  e.data["defaults"]["reminder_hours"] = many;
  // SetUp has filled the form already; a second call overwrites the boxes even though init is set.
  fillEndForm(e);
  EXPECT_EQ(kit.fields[ewid({"remind"})].value.size(), 80u);
  EXPECT_EQ(kit.value(ewid({"remind"})).substr(0, 10), "101, 102, ");
}

// Each row changes a few boxes of the default form and expects either one problem or one value.
// Only the first problem is reported: with units "x" and reminder "0" both wrong, the units are
// named. With no final event the assault's boxes are not checked, so a blank quake goes out as 0.
TEST_F(endFormTest, ProblemsAndValues) {
  // The upper bound in these words is the days box after its cut, so 7.9 days also reads "0 to 7".
  const std::string declareWords = "The winners are declared 0 to 7 days from now: on or before the day the final "
                                   "event begins.";
  const std::string remindWords = "The reminders are whole numbers of hours before the end, like 168, 72, 24, 1.";
  struct row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> boxes;  // part, text
    bool noFinal;
    // Empty means the options must build; otherwise key and want are not looked at.
    std::string problem;
    const char* key;  // a member of the options (or of apoc, after "apoc.") to compare when there is no problem
    json want;
  } rows[] = {
      {"declare equal to the days", {{"declare", "7"}}, false, "", "declare_days", 7},
      {"7.9 days allow day 7 and send 7", {{"days", "7.9"}}, false, "", "days_to_final", 7},
      {"declare above the days cut", {{"days", "7.9"}, {"declare", "8"}}, false, declareWords, "", {}},
      {"declare below 0", {{"declare", "-1"}}, false, declareWords, "", {}},
      {"declare as a fraction is cut", {{"declare", "3.9"}}, false, "", "declare_days", 3},
      {"reminders split at ; blank and ,", {{"remind", "168;72 24,1"}}, false, "", "reminder_hours",
       json::array({168, 72, 24, 1})},
      {"repeats and order stay", {{"remind", "24, 72, 24"}}, false, "", "reminder_hours", json::array({24, 72, 24})},
      {"no reminders send null", {{"remind", "  "}}, false, "", "reminder_hours", nullptr},
      {"only separators send null", {{"remind", " , ; "}}, false, "", "reminder_hours", nullptr},
      {"a reminder of 0", {{"remind", "24, 0"}}, false, remindWords, "", {}},
      {"a negative reminder", {{"remind", "-5"}}, false, remindWords, "", {}},
      {"a reminder with a letter", {{"remind", "24h"}}, false, remindWords, "", {}},
      {"a fractional reminder", {{"remind", "1.5"}}, false, remindWords, "", {}},
      {"blank days are refused", {{"days", ""}}, false, "Type a number in \"The final event begins in (days)\".", "",
       {}},
      {"blank days with no final event", {{"days", " "}}, true, "Type a number in \"The world ends in (days)\".", "",
       {}},
      {"days NaN", {{"days", "NaN"}}, false, "Type a number in \"The final event begins in (days)\".", "", {}},
      {"days in hex", {{"days", "0x7"}}, false, "Type a number in \"The final event begins in (days)\".", "", {}},
      {"blank declare", {{"declare", ""}}, false, "Type a number in \"The winners are declared in (days)\".", "", {}},
      {"hours to seconds", {{"act", "1.5"}}, false, "", "apoc.act_seconds", 5400},
      {"walking speed keeps its fraction", {{"move", "1.25"}}, false, "", "apoc.move_factor", 1.25},
      {"an empty backup end is none", {{"backup", ""}}, false, "", "apoc.backup_hours", 0},
      {"a backup end", {{"backup", "12"}}, false, "", "apoc.backup_hours", 12},
      {"an unreadable backup end", {{"backup", "soon"}}, false,
       "Type a number in \"Backup end (waves after the assault begins; empty: none)\".", "", {}},
      {"a blank earthquake is refused", {{"quake", ""}}, false,
       "Type a number in \"Earthquake: buildings keep (% of hit points; 100: none)\".", "", {}},
      {"the final event's boxes come first", {{"units", "x"}, {"remind", "0"}}, false,
       "Type a number in \"Units in each wave at every castle\".", "", {}},
      {"with no final event its boxes are not asked", {{"quake", ""}}, true, "", "apoc.quake_pct", 0},
      {"with no final event apoc is still sent", {}, true, "", "apoc.name", "The final assault"},
      {"the flag", {}, true, "", "no_final", true},
      {"name trimmed", {{"name", "  Doom  "}}, false, "", "apoc.name", "Doom"},
      {"story paragraphs", {{"text", " A || B ||   ||C "}}, false, "", "apoc.text", "A\nB\nC"},
      {"whole numbers cut toward zero", {{"units", "12.9"}, {"quakec", "-0.5"}}, false, "", "apoc.units_per_hour", 12},
  };
  for (const row& r : rows) {
    // Refilling undoes the previous row's boxes, so rows don't depend on their order. It must come
    // before the row's own values, and it also turns "nofinal" off, hence the switch is set
    // afterwards.
    fillEndForm(e);
    for (auto [part, text] : r.boxes) kit.setValue(ewid({part}), text);
    kit.setCheck(ewid({"nofinal"}), r.noFinal);
    const endOptions o = buildEnd();
    EXPECT_EQ(o.problem, r.problem) << r.what;
    if (!r.problem.empty()) {
      // A refused form gives no partial options that could be posted by mistake.
      EXPECT_TRUE(o.event.is_null()) << r.what;
      continue;
    }
    std::string key = r.key;
    // "apoc.act_seconds" loses its first 5 characters and is looked up as act_seconds inside apoc.
    // o is const, so the lookup can't add a member: the key of a row must exist in the options.
    const json& v = key.rfind("apoc.", 0) == 0 ? o.event["apoc"][key.substr(5)] : o.event[key];
    EXPECT_EQ(v, r.want) << r.what;
  }
}

// Amounts are cut to whole numbers before the test for zero, so 0.9 QMC and 0.5 months leave no
// words at all. The order of the parts is fixed and doesn't follow the record: months given before
// QMC still come after it.
TEST(EndWorldWords, Prizes) {
  struct row {
    const char* prize;
    const char* want;
  } rows[] = {
      {R"({"board": "power", "from": 1, "to": 3, "qmc": 500, "items": [{"id": "relic", "n": 2}], "account_months": 1})",
       "500 QMC, 2 x relic, 1 month(s) of account membership"},
      {R"({"qmc": 2500})", "2,500 QMC"},
      {R"({"qmc": 0.9, "account_months": 0.5})", ""},
      {R"({"items": [{"id": "a", "n": 2.7}, {"id": "b", "n": 1}], "awards": ["First", "Warden"]})",
       "2 x a, 1 x b, the award \"First\", the award \"Warden\""},
      {R"({"account_months": 3, "qmc": 10})", "10 QMC, 3 month(s) of account membership"},
      {"{}", ""},
  };
  for (const row& r : rows) EXPECT_EQ(prizeWords(json::parse(r.prize)), r.want) << r.prize;
  EXPECT_EQ(prizeBoardName("power"), "Power");
  EXPECT_EQ(prizeBoardName("apoc_kills"), "Final event: kills");
  EXPECT_EQ(prizeBoardName("event_score"), "Event score");
  EXPECT_EQ(prizeBoardName("world_score"), "World score");
  EXPECT_EQ(prizeBoardName("apoc_survival"), "Final event: survival");
  EXPECT_EQ(prizeBoardName("development"), "development");
  EXPECT_EQ(hoursText(json::array({168, 2.9, 1})), "168, 2, 1");
}

// The expected words are the same in both zones, so a conversion through local time would show up
// here.
TEST(EndWorldWords, EndedTimesAreUTCWhateverTheZone) {
  // 2026-11-01 18:00 UTC, reminders at 168 and 24 hours, one behind.
  const json snap = {{"mode", "close"},          {"at_ms", 1793552400000LL}, {"final_ms", 1793556000000LL},
                     {"declare_ms", 0},          {"reminders", {168, 24}},   {"reminded", {168}}};
  // In POSIX zone strings the sign is reversed: "<-05>5" is five hours behind UTC and "<+09>-9"
  // nine ahead. 18:00 UTC would read 13:00 in the first and 03:00 of the next day in the second.
  for (const char* zone : {"<-05>5", "<+09>-9"}) {
    // Set before the words are built and held for one pass of the loop.
    testing::localZone tz(zone);
    const endedWords w = endedWordsOf(snap);
    EXPECT_EQ(w.endKey, "The world ends") << zone;
    EXPECT_EQ(w.endValue, "2026-11-01 18:00 (UTC), with no final event") << zone;
    // The first number is the count of entries in reminded, the second that of reminders.
    EXPECT_EQ(w.reminders, "168, 24 hours before the end (1 of 2 done or behind)");
    // A declare_ms of 0 leaves the line empty, unlike endUTC, which gives "-" for 0.
    EXPECT_EQ(w.declared, "");
  }
  // A copy with the other mode: the name now leads the value, and an empty reminder list gives an
  // empty line, not "0 of 0".
  json fin = snap;
  fin["mode"] = "final";
  fin["apoc_name"] = "The last night";
  fin["declare_ms"] = 1793556000000LL;
  fin["reminders"] = json::array();
  const endedWords w = endedWordsOf(fin);
  EXPECT_EQ(w.endKey, "The final event");
  EXPECT_EQ(w.endValue, "The last night, the assault begins 2026-11-01 18:00 (UTC)");
  EXPECT_EQ(w.reminders, "");
  EXPECT_EQ(w.declared, "2026-11-01 18:00 (UTC)");
  EXPECT_EQ(endUTC(0), "-");
  EXPECT_EQ(endUTC(-5), "-");
}

}  // namespace
}  // namespace qm::desk
