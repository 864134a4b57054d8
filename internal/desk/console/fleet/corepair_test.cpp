// The core pair's texts: the job's heading and the part of its trail that
// is shown, a node's tags with and without its keys, the names of the
// maintenance window, the summary lines and the failover state line.
#include <gtest/gtest.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Checks the functions that turn the pair's JSON into words and colours, with no console and no
// server. Most tests are tables: each row holds an input and the exact text expected, and the
// row's JSON is printed on failure. Many inputs are incomplete or of the wrong type on purpose,
// since these functions must give a usable line for any record. trailOf numbers its steps from 1,
// so the first line returned tells how many entries were dropped.
json trailOf(int n) {
  json t = json::array();
  for (int i = 1; i <= n; ++i) t.push_back({{"at", 0}, {"text", "step " + std::to_string(i)}});
  return {{"trail", t}};
}

// Covers both sides of the limit of 14: 20 entries lose the first six, exactly 14 lose none, and 3
// are all kept.
TEST(CorePairTexts, TheTrailShowsItsLast14EntriesOldestFirst) {
  const std::vector<std::string> twenty = coreTrailLines(trailOf(20));
  ASSERT_EQ(twenty.size(), 14u);
  EXPECT_EQ(twenty.front(), "--  step 7");  // no time: the clock's "--"
  EXPECT_EQ(twenty.back(), "--  step 20");
  EXPECT_EQ(coreTrailLines(trailOf(14)).size(), 14u);
  EXPECT_EQ(coreTrailLines(trailOf(14)).front(), "--  step 1");
  EXPECT_EQ(coreTrailLines(trailOf(3)).size(), 3u);
  EXPECT_TRUE(coreTrailLines(json::object()).empty());
  // A trail of the wrong type is read as an empty list and must not throw.
  EXPECT_TRUE(coreTrailLines({{"trail", "not a list"}}).empty());
}

// The last rows hold the fallback: an unknown kind, an empty one and one that differs only in its
// capital letter all give "Job".
TEST(CorePairTexts, AJobIsHeadedByItsKind) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"replica", "Setting up the replica"}, {"switch", "Switching the traffic"},
      {"grow", "Growing the disks"},         {"grow-standby", "Growing the standby's disk"},
      {"deploy", "Deploying programs"},      {"defrag", "Job"},
      {"", "Job"},                           {"Replica", "Job"},
  };
  for (const auto& [kind, heading] : rows) EXPECT_EQ(coreJobHeading(kind), heading) << kind;
}

// The rows fix three rules: missing keys fall back to standby and not reporting, 4.9 s is cut to 4
// and not rounded to 5, and the text "yes" does not count as true. 185 s is written as 3m 05s.
TEST(CorePairTexts, ANodesTagsFallBackWhenItsKeysAreMissing) {
  struct row {
    json node;
    std::string role;
    RGBA roleC;
    std::string agent;
    RGBA agentC;
  };
  const std::vector<row> rows = {
      {json::object(), "standby", colDim, "NOT reporting (last heard 0s ago)", colBad},
      {{{"primary", true}, {"reporting", true}, {"seen_secs", 4.9}}, "PRIMARY (serves)", colGold, "reporting (4 s ago)",
       colGood},
      {{{"primary", "yes"}, {"reporting", false}, {"seen_secs", 185}}, "standby", colDim,
       "NOT reporting (last heard 3m 05s ago)", colBad},
  };
  for (const row& r : rows) {
    const auto [role, agent] = coreNodeTags(r.node);
    EXPECT_EQ(role.text, r.role) << r.node;
    EXPECT_EQ(role.c, r.roleC) << r.node;
    EXPECT_EQ(agent.text, r.agent) << r.node;
    EXPECT_EQ(agent.c, r.agentC) << r.node;
  }
}

// Without nodes the two names fall back to general words, but target stays empty, so the lack of a
// real machine can be told from it. With two standbys, b and c, the later one wins.
TEST(CorePairTexts, TheMaintenanceWindowNamesTheLastMatchingNodes) {
  const coreNames none = coreNamesOf(json());
  EXPECT_EQ(none.standby, "the standby");
  EXPECT_EQ(none.primary, "the primary");
  EXPECT_EQ(none.target, "");
  const coreNames two = coreNamesOf(json::array({{{"name", "a"}, {"primary", true}}, {{"name", "b"}}, {{"name", "c"}}}));
  EXPECT_EQ(two.primary, "a");
  EXPECT_EQ(two.standby, "c");
  EXPECT_EQ(two.target, "c");
}

TEST(CorePairTexts, TheSummaryLines) {
  const json watching = {{"watch", "watching"}, {"oci", true}};
  // Lays extra keys over a record whose watchdog is working. update() replaces top-level keys
  // whole, so a row that gives "settings" must give all the settings it needs.
  auto fo = [&](json extra) {
    json f = watching;
    f.update(extra);
    return f;
  };
  struct row {
    json rec;
    // Empty means there is no readiness answer, and then no readiness line is expected.
    std::optional<json> ready;
    std::vector<coreLine> want;
  };
  // The line expected whenever the record has no lease.
  const coreLine leaseOff{"Writer lease", "off", colText};
  // An ordinary state gives a key and a value; an alarming one gives an empty key and a whole
  // sentence in red. The numbers show the conversions: 90.7 becomes 90 s, a lease of 5000 ms
  // becomes 5 s and 1500 ms becomes 1.5 s. A takeover that is going on replaces the mode and
  // evidence text.
  const std::vector<row> rows = {
      {json::object(), std::nullopt, {{"Failover", "not known", colText}, leaseOff}},
      {{{"failover", fo({{"settings", {{"mode", "auto"}, {"min_outage_secs", 90.7}}}})},
        {"lease", {{"mode", "on"}, {"lease_ms", 5000}, {"interval_ms", 1500}}}},
       std::nullopt,
       {{"Failover", "automatic, evidence 90 s", colText}, {"Writer lease", "on (5 s, renewed every 1.5 s)", colText}}},
      {{{"failover", fo({{"settings", {{"mode", "off"}, {"min_outage_secs", 90}}}})}, {"lease", {{"mode", "shadow"}}}},
       json{{"ready", true}, {"warns", 0}, {"checks", json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
       {{"Failover", "off", colText},
        {"Writer lease", "shadow: watching, changing nothing", colText},
        {"Failover readiness", "READY (12 of 12 checks pass)", colText}}},
      {{{"failover", fo({{"settings", {{"mode", "alert"}, {"min_outage_secs", 30}}}, {"running", true}})}},
       json{{"ready", true}, {"warns", 2}, {"checks", json::array({1})}},
       {{"", "Failover: a takeover is going on now.", colBad},
        leaseOff,
        {"Failover readiness", "ready, with 2 thing(s) to look at", colText}}},
      {{{"failover", fo({{"settings", {{"mode", "alert"}}}, {"lost", "x"}})}},
       json{{"ready", false}, {"fails", 3}},
       {{"", "Failover: a machine was lost and is being replaced.", colBad},
        leaseOff,
        {"", "Failover readiness: NOT READY (3 check(s) fail)", colBad}}},
      {{{"failover", {{"settings", {{"mode", "alert"}, {"min_outage_secs", 60}}}, {"oci", false}}}},
       std::nullopt,
       {{"", "Failover: alert only (mail), evidence 60 s. The watchdog is NOT watching the primary.", colBad},
        leaseOff}},
      {{{"failover", {{"settings", {{"mode", "sometimes"}}}, {"watch", "busy"}, {"oci", true}}}},
       std::nullopt,
       {{"", "Failover: sometimes, evidence 0 s. The watchdog is NOT watching the primary.", colBad}, leaseOff}},
  };
  for (const row& r : rows) {
    const std::vector<coreLine> got = coreSummaryLines(r.rec, r.ready);
    // This must stop the test on a mismatch, because the loop below indexes both lists by the
    // length of one.
    ASSERT_EQ(got.size(), r.want.size()) << r.rec;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, r.want[i].key) << r.rec;
      EXPECT_EQ(got[i].text, r.want[i].text) << r.rec;
      // Colour is compared only for lines without a key, where it marks the alarm.
      if (got[i].key.empty()) {
        EXPECT_EQ(got[i].c, r.want[i].c) << r.rec;
      }
    }
  }
}

// The rows pin the order of precedence: a running takeover wins over a lost machine and over a
// busy watchdog, and a watchdog that is not watching wins over the suspicion. Suspected seconds of
// -3 raise no alarm, 40.8 is shown as 40, and a lost machine without a name is called "A machine".
TEST(CorePairTexts, TheFailoverStateLine) {
  struct row {
    json fo;
    std::string text;
    RGBA c;
  };
  const std::vector<row> rows = {
      // Not watching wins over the seconds of suspicion.
      {{{"watch", "busy"}, {"oci", true}, {"suspected_secs", 40}}, "The watchdog is NOT watching the primary: see below.",
       colBad},
      // A missing "oci" is no complaint; one that is not true is.
      {{{"watch", "watching"}}, "The standby sees the primary.", colGood},
      {{{"watch", "watching"}, {"oci", "yes"}}, "The watchdog is NOT watching the primary: see below.", colBad},
      {{{"oci", true}, {"suspected_secs", 40.8}},
       "The primary has not answered for 40 s (the standby sees this: the page is reached through the same address).",
       colBad},
      {{{"oci", true}, {"suspected_secs", -3}}, "The standby sees the primary.", colGood},
      {{{"running", true}, {"lost", "x"}, {"watch", "busy"}}, "A takeover is going on now.", colBad},
      {{{"lost", "x"}, {"lost_name", "core-a"}},
       "core-a was lost in a failover and is being replaced: planned switches and grows wait until it is a replica "
       "again.",
       colBad},
      {{{"lost", "x"}}, "A machine was lost in a failover and is being replaced: planned switches and grows wait until "
                        "it is a replica again.",
       colBad},
  };
  for (const row& r : rows) {
    const verdict v = failoverStateLine(r.fo);
    EXPECT_EQ(v.text, r.text) << r.fo;
    EXPECT_EQ(v.c, r.c) << r.fo;
  }
  // A null record counts as watching, in line with the rule that a missing key is no complaint.
  EXPECT_TRUE(failoverWatching(json()));
}

}  // namespace
}  // namespace qm::desk
