/*
 * Checks the wording, colours and choices that the fleet pages make from JSON records, by calling
 * the functions directly with no peer and no drawn frame. Many cases are table rows placed on both
 * sides of a limit, because texts are rounded for display while colours and verdicts are decided
 * on finer values. Records also come with missing fields and with entries that are not objects,
 * which must be passed over or read as defaults. Two tests fill only the data of a scalingTab by
 * hand, which is enough for its summary methods. The clock test changes the time zone of the whole
 * process and has to put it back.
 */
#include "internal/desk/console/fleet/scaling.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "internal/desk/shell/duration.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(fleetMoneyTest, DollarTextsReadAndBoxesRefuseWhatIsNotDollars) {
  // One input goes through both readers, which differ on bad text: parseUSD falls back to 0, while
  // readUSD returns none so that a typing mistake is not taken for a budget of zero.
  struct c {
    const char* text;
    double parsed;                  // parseUSD: 0 for what does not read
    std::optional<double> box;      // readUSD: none is refused
  };
  // Blank text and a lone "$" count as a real 0, not as a mistake. The refused rows include forms
  // that a general number parser such as strtod would take, whole or in part: "inf", "nan", "1e3"
  // and the 12 of "12abc".
  for (const c& t : {c{"150", 150, 150}, c{"$150", 150, 150}, c{"  $ 150  ", 150, 150}, c{"$ 150", 150, 150},
                     c{"56.5", 56.5, 56.5}, c{"", 0, 0}, c{"  ", 0, 0}, c{"$", 0, 0}, c{"0", 0, 0},
                     c{"-5", 0, std::nullopt}, c{"abc", 0, std::nullopt}, c{"12abc", 0, std::nullopt},
                     c{"$$5", 0, std::nullopt}, c{"inf", 0, std::nullopt}, c{"nan", 0, std::nullopt},
                     c{"1e3", 0, std::nullopt}}) {
    EXPECT_DOUBLE_EQ(parseUSD(t.text), t.parsed) << t.text;
    EXPECT_EQ(readUSD(t.text), t.box) << t.text;
  }
  EXPECT_EQ(maxText(150), "150");
  EXPECT_EQ(maxText(56.5), "56.5");
  // The two formatters treat zero differently: maxText leaves the box empty for zero or less,
  // while moneyText is empty only for a null value and writes a stored 0 as "0".
  EXPECT_EQ(maxText(0), "");
  EXPECT_EQ(maxText(-3), "");
  EXPECT_EQ(moneyText(json()), "");
  EXPECT_EQ(moneyText(json(0)), "0");
  EXPECT_EQ(moneyText(json(12.25)), "12.25");
}

TEST(fleetMoneyTest, BudgetLinesAndTotals) {
  EXPECT_EQ(budgetText({{"budget_usd", 50}, {"category_cost_usd", 40}, {"category_room_usd", 10}}),
            "$40.00 a month of a $50.00 budget ($10.00 left)");
  // Without a budget the ending depends on the kind of category. A negative budget reads the same
  // as none, and a missing cost is shown as $0.00.
  EXPECT_EQ(budgetText({{"kind", "storage"}, {"category_cost_usd", 1.28}}),
            "$1.28 a month at the allocations; no budget set (each store keeps its own)");
  EXPECT_EQ(budgetText({{"kind", "machines"}, {"budget_usd", -1}}),
            "$0.00 a month; no budget set, so nothing is started by itself");
  scalingTab t;
  // The second category has no budget, so it adds its 2.50 to the cost but is not counted as
  // having one; the string entry adds nothing. Budgets: 50 + 0.50 = 50.50 from 2 categories.
  // Costs: 40 + 2.50 + 0 = 42.50.
  t.data = json{{"categories",
                 {{{"budget_usd", 50}, {"category_cost_usd", 40}}, {{"category_cost_usd", 2.5}}, "not an object",
                  {{"budget_usd", 0.5}, {"category_cost_usd", 0}}}}};
  EXPECT_EQ(t.budgetTotalText(),
            "Total of the category budgets: $50.50 a month (2 categories have one); the categories cost $42.50 a month "
            "now.");
}

TEST(fleetMoneyTest, TheVerdictsOfTheMaxAndTheBudget) {
  struct maxCase {
    double max, projected;
    const char* text;
    bool good;
  };
  // The overall verdict has no slack: a projection equal to the Max is good, and 100.004 against
  // 100 is already over, although the two-decimal text then says "$0.00 over". A Max of 0 means
  // that none is set, and is shown as bad.
  for (const maxCase& m : {
           maxCase{100, 100, "The fleet is projected at $100.00 a month: $0.00 of room under the Max of $100.00.", true},
           maxCase{100, 100.004, "The fleet is $0.00 over the Max of $100.00: a spin-up would be refused.", false},
           maxCase{0, 12, "No Max is set: nothing is started by itself, and a trigger set to spin up only notifies (the "
                          "fleet is projected at $12.00 a month).",
                   false}}) {
    const verdict v = maxVerdict(m.max, m.projected);
    EXPECT_EQ(v.text, m.text);
    EXPECT_EQ(v.c, m.good ? colGood : colBad) << m.text;
  }

  // Three costs around one limit: with a next price of 10 and a budget of 50 they come to 50,
  // 50.01 and 50.004. Only 50.01 is over, so this check forgives a fraction of a cent, unlike the
  // verdict on the overall Max above.
  const json cat = {{"kind", "machines"}, {"category_cost_usd", 40}};
  const json dearer = {{"kind", "machines"}, {"category_cost_usd", 40.01}};
  const json nearly = {{"kind", "machines"}, {"category_cost_usd", 40.004}};
  // B is the budget, P the next machine's price, M the overall Max and R the projected cost of the
  // fleet; known tells whether P may be relied on. An empty texts list expects exactly one verdict
  // with its wording unchecked, and an empty string inside the list skips the wording of that
  // verdict alone.
  struct budgetCase {
    json cat;
    double B;
    bool known;
    double P, M, R;
    std::vector<std::string> texts;
    bool firstGood;
  };
  // The first verdict is on the category's budget; a second follows only when the overall Max is
  // unset or would refuse. With R 100 and P 10 the fleet comes to 110, which is over a Max of 105.
  // In the row with 110.004 the sum is 110.008, just 0.004 over, so the slack applies here too and
  // no second verdict comes.
  for (const budgetCase& b : std::vector<budgetCase>{
           {cat, 50, true, 10, 200, 100,
            {"The next spin-up would cost $10.00: $40.00 now plus $10.00 is inside the $50.00 budget ($0.00 would be "
             "left)."},
            true},
           // Inside the slack is inside the budget; past it is over.
           {nearly, 50, true, 10, 200, 100, {}, true},
           {dearer, 50, true, 10, 200, 100,
            {"The next spin-up would cost $10.00: $40.01 now plus $10.00 is over the $50.00 budget, so it would be "
             "DENIED and the SuperAdmins told."},
            false},
           {cat, 0, true, 10, 200, 100,
            {"With no budget the next spin-up ($10.00) would be DENIED: the system starts nothing by itself for this "
             "category."},
            false},
           // Not known whatever the budget; the Max is still checked with the price given.
           {cat, 500, false, 10, 105, 100,
            {"The next machine's price is not known, so it could not be checked against the budget: choose a machine "
             "type below or enter the price.",
             "The overall Max ($105.00) would also refuse it: the fleet is projected at $100.00."},
            false},
           {cat, 50, true, 10, 110.004, 100.008, {}, true},
           {cat, 50, true, 10, 0, 100,
            {"", "The overall Max (Scaling tab) is not set, so nothing is started by itself whatever the budget says."},
            true},
       }) {
    const auto got = budgetVerdicts(b.cat, b.B, b.known, b.P, b.M, b.R);
    // Stops the test here when there is no verdict, since the next line reads the first one. The
    // size check further down guards the indexed loop in the same way.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].c, b.firstGood ? colGood : colBad) << got[0].text;
    if (b.texts.empty()) {
      EXPECT_EQ(got.size(), 1u) << got.back().text;
      continue;
    }
    ASSERT_EQ(got.size(), b.texts.size()) << got[0].text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (!b.texts[i].empty()) {
        EXPECT_EQ(got[i].text, b.texts[i]);
      }
    }
  }
}

TEST(fleetCardsTest, PercentagesSizesAndCardHeights) {
  struct pc {
    double v;
    const char* text;
    RGBA c;
  };
  // The text is rounded but the colour comes from the exact value: 59.6 shows "60%" and is still
  // good, and 79.99 shows "80%" and is still gold. The colour changes at exactly 60 and 80, and a
  // value below zero means no reading.
  for (const pc& p : {pc{-1, "--", colDim}, pc{-0.01, "--", colDim}, pc{0, "0%", colGood}, pc{59.6, "60%", colGood},
                      pc{60, "60%", colGold}, pc{79.99, "80%", colGold}, pc{80, "80%", colBad},
                      pc{130, "130%", colBad}}) {
    EXPECT_EQ(capPct(p.v), p.text) << p.v;
    EXPECT_EQ(capColor(p.v), p.c) << p.v;
  }
  struct bc {
    double b;
    const char* text;
  };
  // The unit is chosen before rounding, so 1048575 bytes, one short of a megabyte, shows as "1024
  // kB" and not as "1 MB". Only the gigabyte texts carry a decimal.
  for (const bc& b : {bc{1073741824, "1.0 GB"}, bc{1048575, "1024 kB"}, bc{1048576, "1 MB"}, bc{1023, "1023 B"},
                      bc{1024, "1 kB"}, bc{0, "0 B"}, bc{3758096384, "3.5 GB"}})
    EXPECT_EQ(humanBytesJ(b.b), b.text) << b.b;

  const json bare = json::object();
  const json three = {{"components", {{{"role", "login"}, {"name", "Login"}, {"status", "running"}, {"capacity_pct", 59.6}},
                                      {{"role", "chat"}, {"name", "chat-2"}, {"status", "down"}, {"capacity_pct", -1}}}},
                      {"cold_services", {"forum"}}};
  // A record with no fields still has a height of 76; the two components and one cold service
  // together add 17.
  EXPECT_EQ(cardHeight(bare), 76);
  EXPECT_EQ(cardHeight(three), 93);
  const auto rows = cardRows(three);
  // Components come first in their given order, and the cold services follow. The size is asserted
  // first because the rows are then read by index.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].label, "login");  // named like its role in another case
  EXPECT_EQ(rows[0].value, "60%");
  EXPECT_EQ(rows[0].vc, colGood);
  EXPECT_EQ(rows[1].label, "chat chat-2");
  EXPECT_EQ(rows[1].dot, colBad);
  EXPECT_EQ(rows[1].value, "--");
  EXPECT_EQ(rows[2].label, "forum");
  EXPECT_EQ(rows[2].value, "cold");

  // The database row: its size and growth, its disk; or that it could not be asked.
  const auto sql = cardRows({{"sql", {{"known", true}, {"disk_used_pct", 81}, {"db_bytes", 3758096384},
                                      {"growth_known", true}, {"growth_bytes_a_day", 52428800}}}});
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_EQ(sql[0].label, "PostgreSQL  3.5 GB, +50 MB/day");
  EXPECT_EQ(sql[0].value, "disk 81%");
  EXPECT_EQ(sql[0].vc, colBad);
  // With known false the row ignores the size that is present (10 bytes here) and leaves the value
  // empty, so an old figure is not shown as a current one.
  const auto unasked = cardRows({{"sql", {{"known", false}, {"db_bytes", 10}}}});
  EXPECT_EQ(unasked[0].label, "PostgreSQL  (could not be asked)");
  EXPECT_EQ(unasked[0].dot, colGold);
  EXPECT_EQ(unasked[0].value, "");

  // A disk reading counts only with an agent.
  EXPECT_EQ(diskPct({{"disk_pct", 40}}), -1);
  EXPECT_EQ(diskPct({{"disk_pct", 40}, {"agent_id", ""}}), -1);
  EXPECT_EQ(diskPct({{"disk_pct", 40}, {"agent_id", "ag-1"}}), 40);
}

TEST(fleetPagesTest, APageTakesItsMachinesByMembershipOrClass) {
  // Machine "b" is of the general class but a member of the login type, and "c" is of the world
  // class but missing from the world members. These two tell selection by membership from
  // selection by class.
  const json list = {
      {"machines",
       {{{"key", "a"}, {"class", "World Machine"}},
        {{"key", "b"}, {"class", "General Services Machine"}},
        {{"key", "c"}, {"class", "World Machine"}},
        "not an object",
        {{"key", "d"}, {"class", "Login Machine"}}}},
      {"spin_types",
       {{{"type", "login"}, {"members", {{{"key", "d"}}, {{"key", "b"}}}}},
        {{"type", "world"}, {"members", {{{"key", "a"}}}}}}}};
  auto keys = [&](const std::string& page) {
    std::vector<std::string> out;
    for (const json& m : machinesIn(list, page)) out.push_back(m["key"]);
    return out;
  };
  // The login type names its members as d, b, but the result follows the machine list, so b comes
  // first. The world page goes by class and therefore includes "c". Machine "b" appears on both
  // the login and the general page.
  EXPECT_EQ(keys("login"), (std::vector<std::string>{"b", "d"}));  // members, whatever their class, in list order
  EXPECT_EQ(keys("world"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(keys("general"), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(keys("sql").empty());
  EXPECT_TRUE(machinesIn(json::object(), "world").empty());
  EXPECT_EQ(pageLabel("storage"), "Object storage");
  EXPECT_EQ(pageLabel("tools"), "Fleet tools");
  EXPECT_EQ(pageLabel("monitor"), "Monitoring");
  // A key without a label of its own is returned unchanged.
  EXPECT_EQ(pageLabel("elsewhere"), "elsewhere");
}

TEST(fleetPagesTest, TheLinesOfAPagesMachineList) {
  // A share of -1 means no reading. One such share shows as "--" beside the other figure, and only
  // when both are -1 does the line say that there is no reading yet. A dedicated machine's shares
  // are left out of its line.
  const json login = {
      {"type", "login"},
      {"members",
       {{{"name", "qm-login-1"}, {"dedicated", true}, {"share_cpu", 20}, {"share_mem", 20}},  // the whole machine
        {{"name", "qm-general-1"}, {"share_cpu", -1}, {"share_mem", 40}},
        {{"name", "qm-general-2"}, {"share_cpu", 12.4}, {"share_mem", 0}},
        {{"name", "qm-general-3"}, {"share_cpu", -1}, {"share_mem", -1}},
        {{"name", "qm-general-4"}},  // missing shares read as 0: a reading
        "not a member"}}};
  EXPECT_EQ(loginMemberLines(login),
            (std::vector<std::string>{
                "Login server on qm-login-1 (a dedicated login machine; the whole machine counts).",
                "Login server on qm-general-1, shared with other services: it uses -- of the processor and 40% of the "
                "memory, and that share counts.",
                "Login server on qm-general-2, shared with other services: it uses 12% of the processor and 0% of the "
                "memory, and that share counts.",
                "Login server on qm-general-3, shared with other services (no reading yet).",
                "Login server on qm-general-4, shared with other services: it uses 0% of the processor and 0% of the "
                "memory, and that share counts.",
                "Login server on , shared with other services: it uses 0% of the processor and 0% of the memory, and "
                "that share counts."}));  // not an object: an empty member
  EXPECT_TRUE(loginMemberLines(json::object()).empty());

  struct nc {
    const char* page;
    const char* text;
  };
  // Only pages with a special reason have their own sentence; the others, and an empty key, get
  // the plain "None."
  for (const nc& c : {nc{"sql", "No machine of its own: the database runs on the general services machines."},
                      nc{"login", "No machine runs a login server that is known to the system yet."},
                      nc{"monitor", "No machine of its own: the monitor runs on the general services machines."},
                      nc{"world", "None."}, nc{"general", "None."}, nc{"", "None."}})
    EXPECT_EQ(noMachinesText(c.page), c.text) << c.page;
}

TEST(fleetControllerTest, LengthsAndClockTimes) {
  EXPECT_EQ(durMS(0), "0 ms");
  EXPECT_EQ(durMS(999), "999 ms");
  EXPECT_EQ(durMS(1000), "1.0 s");
  // The unit is picked from the raw milliseconds, so 59999 stays in seconds and rounds up to "60.0
  // s". From 60000 on, fmtDur gets whole seconds with the rest cut off: 125999 becomes 125.
  EXPECT_EQ(durMS(59999), "60.0 s");
  EXPECT_EQ(durMS(60000), fmtDur(60));
  EXPECT_EQ(durMS(125999), fmtDur(125));

  // The value is copied before setenv, which may overwrite or free the string that getenv points
  // to. Afterwards the old pointer is only compared with null.
  const char* tz = std::getenv("TZ");
  const std::string before = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // These are EXPECT and not ASSERT checks, so a failure still reaches the code that restores the
  // time zone. The milliseconds are cut off, not rounded: 999 more stay in the same second.
  EXPECT_EQ(clockMS(1772719629000), "05 Mar 14:07:09");
  EXPECT_EQ(clockMS(1772719629999), "05 Mar 14:07:09");
  EXPECT_EQ(clockMS(0), "--");
  EXPECT_EQ(clockMS(-5), "--");
  // The time of the machine list's load, 24-hour, two spaces on each side of the dash.
  EXPECT_EQ(machinesUpdatedText(std::chrono::system_clock::from_time_t(1772719629)),
            "Updated 14:07:09  -  click a machine for its details");
  // A variable that was not set has to be removed again, since an empty TZ is not the same as
  // none. The last tzset makes the C library take up the restored zone.
  if (tz)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(fleetControllerTest, TheControllerRowOfTheOverview) {
  struct rc {
    std::optional<json> data;
    const char* machines;
    const char* trigger;
    RGBA c;
  };
  const json watching = {{"controller", {{"name", "qm-ctl"}}}, {"status", {{"open", json::array()}}}};
  // Copies the healthy record and replaces one top-level key, so each case differs from it in a
  // single place. The healthy record has no status_age_secs.
  auto with = [&](const char* k, json v) {
    json d = watching;
    d[k] = std::move(v);
    return d;
  };
  // The report is only 5 seconds old, which shows that a controller gone at the provider is named
  // as gone even while its status looks fresh.
  json gone = watching;
  gone["controller"]["gone"] = true;
  gone["status_age_secs"] = 5;
  // Without a controller, creation is suggested unless the recommendation carries a blocking
  // reason; a missing recommendation blocks nothing, but a record not yet loaded suggests nothing.
  // With one, a status 60 seconds old still counts and 61 does not; a negative age or an empty
  // status is also not reporting. The case with two unreachable targets has no age at all, and
  // that is not taken as stale.
  for (const rc& r : std::vector<rc>{
           {std::nullopt, "none yet", "none: the tiebreaker", colDim},
           {json{{"recommendation", {{"blocked", ""}}}}, "none yet", "suggested: create one", colDim},
           {json::object(), "none yet", "suggested: create one", colDim},
           {json{{"recommendation", {{"blocked", "the provider's limit is reached"}}}}, "none yet",
            "none: the tiebreaker", colDim},
           {with("status_age_secs", 60), "1 machine", "watching, all reachable", colGood},
           {with("status_age_secs", 61), "1 machine", "not reporting", colBad},
           {with("status_age_secs", -1), "1 machine", "not reporting", colBad},
           {with("status", json::object()), "1 machine", "not reporting", colBad},
           {with("status", {{"open", {"edge", "standby"}}}), "1 machine", "2 unreachable now", colBad},
           {gone, "1 machine", "gone at the provider", colBad},
       }) {
    scalingTab t;
    t.ctl.data = r.data;
    const auto cells = t.controllerOverviewCells();
    EXPECT_EQ(cells.machines, r.machines) << r.trigger;
    // The load column stays "--" in each of these cases, with or without a controller.
    EXPECT_EQ(cells.load, "--");
    EXPECT_EQ(cells.trigger, r.trigger);
    EXPECT_EQ(cells.colour, r.c) << r.trigger;
  }
}

}  // namespace
}  // namespace qm::desk
