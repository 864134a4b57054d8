// The trigger form's reading and defaults, its save body and refusals, the
// estimate's key, the start question, the database facts, the shared hosts
// and the store texts.
#include <gtest/gtest.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The kit is one shared object, so a box or tick left by one test would be read by the next.
// Resetting it on both sides lets each test here start from empty widgets. The plain TEST groups
// below hand their input over as arguments instead.
class triggerForm : public ::testing::Test {
 protected:
  void SetUp() override { kit = kitState(); }
  void TearDown() override { kit = kitState(); }
};

TEST_F(triggerForm, AMissingConfigFillsTheDefaults) {
  // A config of the wrong type is read like one without keys: nothing throws, and the boxes get
  // their defaults.
  fillTrigger(json{{"key", "general"}, {"config", "not an object"}});
  EXPECT_FALSE(kit.checks["sc.enabled"]);
  EXPECT_FALSE(kit.checks["sc.in"]);
  EXPECT_EQ(kit.choice("sc.action"), "notify");
  // The defaults come in three kinds: 0 for percent, minutes and the limits, a working number for
  // the steps and the scale-in boxes (50, 1, 25, 30), and an empty box for the machine's size and
  // the hand price. Empty matters for the price, because a box holding 0 would be saved as a
  // price.
  const std::vector<std::pair<const char*, const char*>> want = {
      {"sc.percent", "0"}, {"sc.minutes", "0"}, {"sc.gstep", "50"}, {"sc.gmax", "0"},  {"sc.rstep", "1"},
      {"sc.rmax", "0"},    {"sc.inpct", "25"},  {"sc.inmin", "30"}, {"sc.keep", "0"},  {"sc.shape", ""},
      {"sc.ocpus", ""},    {"sc.ram", ""},      {"sc.disk", ""},    {"sc.cost", ""}};
  for (const auto& [id, text] : want) EXPECT_EQ(kit.value(id), text) << id;
}

TEST_F(triggerForm, AConfigIsReadCutToWholeNumbers) {
  // Fractions are cut, not rounded: 75.9 gives 75 and 50.7 gives 50. A step or scale-in value that
  // is not positive falls back to its default, so grow_step_gb 0 shows 50 and in_minutes -2 shows
  // 30, while ram_gb 0 leaves its box empty. The price is money and keeps its fraction.
  fillTrigger(json{{"config",
                    {{"enabled", true}, {"percent", 75.9}, {"minutes", 10.5}, {"action", "deploy"},
                     {"grow_step_gb", 0}, {"resize_step", 3}, {"in_percent", 20}, {"in_minutes", -2},
                     {"shape", "VM.Standard.E4.Flex"}, {"ocpus", 2}, {"ram_gb", 0}, {"disk_gb", 50.7},
                     {"free", true}, {"cost_usd", 56.5}, {"scale_in", true}, {"ignore_login", true}}}});
  EXPECT_TRUE(kit.checks["sc.enabled"]);
  EXPECT_TRUE(kit.checks["sc.free"]);
  EXPECT_TRUE(kit.checks["sc.ignore"]);
  EXPECT_EQ(kit.choice("sc.action"), "deploy");
  const std::vector<std::pair<const char*, const char*>> want = {
      {"sc.percent", "75"}, {"sc.minutes", "10"}, {"sc.gstep", "50"}, {"sc.rstep", "3"}, {"sc.inpct", "20"},
      {"sc.inmin", "30"},   {"sc.ocpus", "2"},    {"sc.ram", ""},      {"sc.disk", "50"}, {"sc.cost", "56.5"}};
  for (const auto& [id, text] : want) EXPECT_EQ(kit.value(id), text) << id;
}

TEST(triggerTexts, Actions) {
  // The last choice is the one that differs by category: growing the disk for sql, resizing for
  // monitor, deploying for login.
  EXPECT_EQ(actionChoices("sql").back().v, "grow_disk");
  EXPECT_EQ(actionChoices("monitor").back().v, "resize");
  EXPECT_EQ(actionChoices("login").back().v, "deploy");
  EXPECT_EQ(actionChoices("general").front().v, "notify");
  EXPECT_EQ(sourceText("free allowance"), "inside Oracle's Always Free allowance");
  // A source without wording of its own is shown as it came.
  EXPECT_EQ(sourceText("a guess"), "a guess");
}

// The body is built from the kit's boxes, not from the config, so the test fills the form first
// and then edits single boxes between calls.
TEST_F(triggerForm, TheSaveBodyCarriesEveryKeyAndReadsBadBoxesAsZero) {
  fillTrigger(json{{"config", {{"enabled", true}, {"percent", 70}, {"minutes", 5}, {"ignore_login", true}}}});
  // A money box may hold a dollar sign and spaces; this one is read as 40.0.
  kit.setValue("sc.budget", "$ 40");
  triggerSave s = triggerSaveBody("general");
  ASSERT_TRUE(s.body) << s.why;
  for (const char* k : {"type", "enabled", "percent", "minutes", "action", "shape", "ocpus", "ram_gb", "disk_gb",
                        "free", "ignore_login", "budget_usd", "scale_in", "grow_step_gb", "max_disk_gb",
                        "resize_step", "max_ocpus", "in_percent", "in_minutes", "keep_machines"})
    EXPECT_TRUE(s.body->contains(k)) << k;
  // The loop proves that the 20 names are there and the size proves that nothing else is. A filled
  // price box would add cost_usd as the 21st key.
  EXPECT_EQ(s.body->size(), 20u);  // an empty hand price is not sent
  EXPECT_EQ((*s.body)["percent"], 70);
  EXPECT_EQ((*s.body)["ignore_login"], true);
  EXPECT_EQ((*s.body)["budget_usd"], 40.0);
  EXPECT_EQ((*s.body)["grow_step_gb"], 50);  // what fill put into another category's box
  // The login server's own use is left out only for general services.
  EXPECT_EQ((*triggerSaveBody("login").body)["ignore_login"], false);

  // A typed 0 is a price and is sent, unlike an empty box. The estimate body further down treats 0
  // the other way, as no hand price.
  kit.setValue("sc.cost", " $ 0 ");
  EXPECT_EQ((*triggerSaveBody("general").body)["cost_usd"], 0.0);
  kit.setValue("sc.cost", "$56.50");
  EXPECT_EQ((*triggerSaveBody("general").body)["cost_usd"], 56.5);

  // Only the hand price is refused; a whole-number or budget box that does
  // not read goes out as 0 and the server judges it.
  struct zero {
    // The box to fill, the text typed into it, and the body key that must then be 0.
    const char* id;
    const char* text;
    const char* key;
  };
  // A box is read whole or not at all: 2.5 is not cut to 2 as a config value would be, 1e3 is not
  // 1000, and the 20-digit number does not fit. A negative budget also becomes 0.
  for (const zero& z : std::vector<zero>{{"sc.gmax", "5O", "max_disk_gb"},
                                         {"sc.ocpus", "2.5", "ocpus"},
                                         {"sc.percent", "1e3", "percent"},
                                         {"sc.keep", "99999999999999999999", "keep_machines"},
                                         {"sc.budget", "abc", "budget_usd"},
                                         {"sc.budget", "-40", "budget_usd"}}) {
    // The old text is put back after each case, so one bad box at a time is tested and the budget
    // is $ 40 again between its two cases.
    const std::string keep = kit.value(z.id);
    kit.setValue(z.id, z.text);
    const triggerSave r = triggerSaveBody("general");
    ASSERT_TRUE(r.body) << z.id << " " << r.why;
    EXPECT_EQ((*r.body)[z.key], 0) << z.id << " " << z.text;
    kit.setValue(z.id, keep);
  }
  // Spaces around the number and a plus sign are accepted.
  kit.setValue("sc.inmin", " +7 ");
  EXPECT_EQ((*triggerSaveBody("general").body)["in_minutes"], 7);
  // A negative whole number does read, so it goes out as typed instead of becoming 0 like the
  // negative budget.
  kit.setValue("sc.inmin", "-3");
  EXPECT_EQ((*triggerSaveBody("general").body)["in_minutes"], -3);
  kit.setValue("sc.cost", "-4");
  const triggerSave r = triggerSaveBody("general");
  // A refusal is a result without a body, with the words for the user in why. Callers have to test
  // body before they use it.
  EXPECT_FALSE(r.body);
  EXPECT_EQ(r.why,
            "Type the price as a number of dollars a month, for example 56.50, or leave it empty for Oracle's "
            "estimate.");
}

TEST_F(triggerForm, AnEstimateKeyPerSetOfValues) {
  // The shape is trimmed before it enters the body, so a stray space does not make a new key and
  // with it another question to the server.
  kit.setValue("sc.shape", " VM.Standard.E4.Flex ");
  kit.setValue("sc.ocpus", "2");
  // This first body is the reference for the comparisons below; each step changes one value
  // against it.
  const json a = estimateBody();
  EXPECT_EQ(a["shape"], "VM.Standard.E4.Flex");
  EXPECT_FALSE(a.contains("cost_usd"));
  kit.setValue("sc.cost", "0");  // a price of 0 is no hand price
  EXPECT_EQ(estimateKey(estimateBody()), estimateKey(a));
  kit.setValue("sc.cost", "12");
  const json b = estimateBody();
  EXPECT_EQ(b["cost_usd"], 12.0);
  EXPECT_NE(estimateKey(b), estimateKey(a));
  // The price has to be emptied first. Otherwise the key would differ because of the 12 and the
  // check on the cores would prove nothing.
  kit.setValue("sc.cost", "");
  kit.setValue("sc.ocpus", "3");
  EXPECT_NE(estimateKey(estimateBody()), estimateKey(a));
  kit.setValue("sc.ocpus", "2");
  // The key depends on the values alone, with no counter in it, so equal sets give equal keys
  // however they were reached.
  EXPECT_EQ(estimateKey(estimateBody()), estimateKey(a));  // back to the first set
  kit.setCheck("sc.free", true);
  EXPECT_NE(estimateKey(estimateBody()), estimateKey(a));
}

TEST(triggerTexts, TheStartQuestionNamesTheSavedMachine) {
  // The core count of 2.9 is there to show the cut to whole cores: the question says 2. The source
  // text is also translated, from oracle estimate to Oracle's published prices.
  const json cat = {{"label", "Login servers"},
                    {"config", {{"shape", "VM.Standard.E4.Flex"}, {"ocpus", 2.9}, {"ram_gb", 16}, {"disk_gb", 50}}},
                    {"package_label", "Login 7"},
                    {"estimate_known", true},
                    {"estimate_usd", 36.5},
                    {"estimate_source", "oracle estimate"},
                    {"budget_usd", 60},
                    {"category_cost_usd", 36.5}};
  EXPECT_EQ(startNowText({{"max_usd", 150}, {"projected_usd", 98.25}}, cat),
            "Start a machine for Login servers now?\n\nSize: VM.Standard.E4.Flex, 2 core(s), 16 GB memory, 50 GB "
            "disk.\nPackage: Login 7.\nPrice: $36.50 a month (Oracle's published prices).\nThe category costs $36.50 "
            "now; its budget is $60.00.\nProjected cost now $98.25; the overall Max is $150.00.\n\nOracle charges for "
            "it until you remove it.");
  // With nothing known, the price, the category budget and the overall Max each get a sentence of
  // their own. A missing limit is told as a refusal to come, not as a limit of $0.00.
  const std::string none = startNowText(json::object(), json{{"label", "X"}});
  EXPECT_NE(none.find("Price: its price is not known.\nNo budget is set for this category, so the money check will "
                      "refuse it.\nNo overall Max is set, so the money check will refuse it."),
            std::string::npos)
      << none;
}

TEST(sqlFactTexts, TheRowsOfAMachine) {
  struct c {
    json sql;
    // These three are compared with rows 1, 2 and 4 of the result; row 0 carries the machine's
    // name and is checked apart.
    std::vector<std::string> rows;  // Disk space, Growth, Replica
  };
  // The first case works out the free space: 72.4% used of 100 GB leaves 27.6 GB, while the
  // percentage is shown as 72. Its growth of 2147483648 bytes is 2.0 GB in steps of 1024. The
  // others take facts away: a total of 0 drops the size, days_to_full -1 drops the forecast, and a
  // used share of -1 means no reading whereas 0 is a real one. In the last case growth_known is
  // false, so the 99 bytes are not shown.
  const std::vector<c> cases = {
      {{{"known", true}, {"disk_used_pct", 72.4}, {"disk_total_gb", 100}, {"growth_known", true},
        {"growth_bytes_a_day", 2147483648.0}, {"days_to_full", 30}, {"replicas", 1}, {"sync_mode", "on"}},
       {"72% used of 100 GB (about 27.6 GB free)",
        "2.0 GB a day over the last week; the disk would be full in about 30 days at that rate", "1 connected, on"}},
      {{{"known", true}, {"disk_used_pct", 72.4}, {"disk_total_gb", 0}, {"growth_known", true},
        {"growth_bytes_a_day", 2147483648.0}, {"days_to_full", -1}, {"replicas", 1}},
       {"72% used", "2.0 GB a day over the last week", "1 connected, "}},
      {{{"known", true}, {"disk_used_pct", -1}, {"growth_known", true}, {"growth_bytes_a_day", 0}},
       {"no reading (the machine's agent has not reported)", "none over the last week", "0 connected, "}},
      {{{"known", true}, {"disk_used_pct", 0}, {"growth_known", true}, {"growth_bytes_a_day", -500}, {"days_to_full", -1}},
       {"0% used", "-500 B a day over the last week", "0 connected, "}},
      {{{"known", true}, {"disk_used_pct", 10}, {"growth_known", false}, {"growth_bytes_a_day", 99}},
       {"10% used", "not known yet: it needs 12 hours of readings (one is taken every half hour)", "0 connected, "}},
  };
  for (const c& x : cases) {
    const sqlFacts f = sqlFactsOf({{"name", "qm-sql-1"}, {"sql", x.sql}});
    ASSERT_TRUE(f.shown);
    ASSERT_EQ(f.rows.size(), 5u);
    EXPECT_EQ(f.rows[0].first, "Database on qm-sql-1");
    EXPECT_EQ(f.rows[1].second, x.rows[0]) << x.sql;
    EXPECT_EQ(f.rows[2].second, x.rows[1]) << x.sql;
    EXPECT_EQ(f.rows[4].second, x.rows[2]) << x.sql;
  }
  // A database that did not answer gives an error naming the machine, and no rows at all.
  const sqlFacts down = sqlFactsOf({{"name", "qm-sql-2"}, {"sql", {{"known", false}, {"error", "refused"}}}});
  EXPECT_EQ(down.error, "The database on qm-sql-2 could not be asked: refused");
  EXPECT_TRUE(down.rows.empty());
  // Without a filled sql object there is nothing to show, whether the key is missing, empty or of
  // the wrong type.
  for (const json& none : {json{{"name", "a"}}, json{{"sql", json::object()}}, json{{"sql", "x"}}})
    EXPECT_FALSE(sqlFactsOf(none).shown) << none;
}

TEST(sharedHosts, ThePartsThatRunOnOtherMachines) {
  // Two general machines run postgres beside another part, one with a reading and one with -1 for
  // none. The SQL machine runs it too, and the last entry is a string, which must be passed over.
  const json list = {
      {"machines",
       {{{"key", "g1"}, {"name", "qm-general-1"}, {"class", "General Services Machine"},
         {"components", {{{"role", "state"}, {"capacity_pct", 50}}, {{"role", "postgres"}, {"capacity_pct", 35}}}}},
        {{"key", "s1"}, {"name", "qm-sql-1"}, {"class", "SQL Machine"},
         {"components", {{{"role", "postgres"}, {"capacity_pct", 60}}}}},
        {{"key", "g2"}, {"name", "qm-general-2"}, {"class", "General Services Machine"},
         {"components", {{{"role", "postgres"}, {"capacity_pct", -1}}, {{"role", "monitor"}, {"capacity_pct", 4}}}}},
        "not a machine"}}};
  // The category's own machines are left out of the shared lines, so the SQL machine does not
  // appear although it runs postgres.
  const std::vector<json> own = {list["machines"][1]};
  // The share shown is that of the matching part: 35% for qm-general-1, not the 50% of its state
  // part.
  EXPECT_EQ(sharedHostLines(list, "sql", own),
            (std::vector<std::string>{
                "Runs as a part of 2 machine(s) (listed above).",
                "This runs as one part of a machine that also runs other programs. The machine is counted and priced "
                "once, under General Services Machines; it does not count toward this section's machines or its "
                "spin-up trigger.",
                "qm-general-1  (General Services Machine)  -  uses 35% of the machine",
                "qm-general-2  (General Services Machine)  -  no reading"}));
  EXPECT_EQ(sharedHostLines(list, "monitor", {}).back(), "qm-general-2  (General Services Machine)  -  uses 4% of the machine");
  EXPECT_TRUE(sharedHostLines(list, "general", {}).empty());  // no shared role
  // When every host is already among the category's own machines, the heading lines go as well and
  // the result is empty.
  EXPECT_TRUE(sharedHostLines(list, "sql", {list["machines"][0], list["machines"][1], list["machines"][2]}).empty());
  // The category key and the part's role can differ; this mapping is what lets sql find the
  // postgres parts above.
  EXPECT_EQ(sharedRole("sql"), "postgres");
}

TEST(storeTexts, CellsAndPrices) {
  EXPECT_EQ(storeCells({{"name", "Main"}, {"tier", "Standard"}, {"used_gb", 12.345}, {"alloc_gb", 50},
                        {"budget_gb", 200}, {"alloc_usd", 1.5}}),
            (std::vector<std::string>{"Main", "Standard", "12.3 GB", "50.0 of 200 GB", "$1.50/mo"}));
  // The allocated size keeps one decimal and the budget is shown whole, so 12.34 of 50 reads 12.3
  // of 50.
  EXPECT_EQ(storeCells({{"alloc_gb", 12.34}, {"budget_gb", 50}})[3], "12.3 of 50 GB");
  // Something that is not an object still yields a full row of cells, with zero for the numbers,
  // so a table can index it.
  EXPECT_EQ(storeCells("not a store")[4], "$0.00/mo");
  // Prices per GB need four decimals; with two, 0.0255 would show as 0.03.
  EXPECT_EQ(storagePriceText({{"price_per_gb", 0.0255}, {"price_per_gb_infrequent", 0.01}, {"free_gb", 20}}),
            "Standard $0.0255 per GB a month, Infrequent Access $0.0100 (the first 20 GB are free)");
  EXPECT_EQ(storagePriceText(json::object()),
            "Standard $0.0000 per GB a month, Infrequent Access $0.0000 (the first 0 GB are free)");
}

}  // namespace
}  // namespace qm::desk
