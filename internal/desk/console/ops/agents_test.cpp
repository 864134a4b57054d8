#include "internal/desk/console/ops/agents.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(agentsWords, OnlineUpToNinetySecondsSilentAfterNeverBelowZero) {
  const struct {
    std::int64_t secs;
    const char *tag, *heard;
  } rows[] = {
      {-1, "never reported", "not heard from yet"},
      {0, "online", "0s ago"},
      {90, "online", "1m 30s ago"},
      {91, "silent for 1m 31s", "1m 31s ago"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(agentSeenTag(r.secs), r.tag) << r.secs;
    EXPECT_EQ(agentHeard(r.secs), r.heard) << r.secs;
  }
}

TEST(agentsWords, TheOrderWarningByAgePercentAndStall) {
  auto m = [](std::int64_t age, json pct, bool stalled) {
    return json{{"seen_secs", 400}, {"order_age_secs", age}, {"stalled", stalled}, {"update", {{"pct", pct}}}};
  };
  const std::string notPicked = "The agent has not picked the order up yet (it last reported 6m 40s ago).";
  const std::string stalled = "This order has been waiting more than half an hour.";
  const struct {
    json machine;
    std::string want;
  } rows[] = {
      {m(61, 3, false), notPicked},
      {m(61, 4, false), ""},
      {m(60, 0, false), ""},          // not past a minute yet
      {m(61, -5, false), notPicked},  // a percent below 0 counts as 0
      {m(61, "2", false), notPicked},  // a number as text reads loosely
      {m(4000, 0, true), stalled},    // the stall line in its place
      {m(4000, 80, true), stalled},
  };
  for (const auto& r : rows) EXPECT_EQ(agentOrderWarning(r.machine), r.want) << r.machine.dump();
}

TEST(agentsWords, PercentIsClampedAndAnOrderSpeedsTheReload) {
  EXPECT_EQ(agentPct({{"pct", -5}}), 0);
  EXPECT_EQ(agentPct({{"pct", 150}}), 100);
  EXPECT_EQ(agentPct({{"pct", 45.9}}), 45);
  EXPECT_EQ(agentPct(json::object()), 0);

  using std::chrono::milliseconds;
  EXPECT_EQ(agentsPeriod(json::object()), milliseconds(20000));
  EXPECT_EQ(agentsPeriod({{"machines", {{{"id", "a"}, {"order", nullptr}}, {{"id", "b"}}}}}), milliseconds(20000));
  EXPECT_EQ(agentsPeriod({{"machines", {{{"id", "a"}}, {{"id", "b"}, {"order", {{"service", "x"}}}}}}}),
            milliseconds(3000));
  EXPECT_EQ(agentsPeriod({{"machines", {"not a machine", 7}}}), milliseconds(20000));
}

// A machine id from the reply that would leave the state directory names no file.
TEST(agentsWords, ATokenFileIsNamedOnlyByAPlainId) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ag-names" / "state";
  std::filesystem::remove_all(dir.parent_path());
  for (const char* id : {"../up", "a/b", "..", ""}) {
    auto saved = saveAgentToken(dir.string(), id, "qma_x");
    ASSERT_FALSE(saved) << id;
    EXPECT_EQ(saved.error(), "the machine id is not a plain file name");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path()));
  auto saved = saveAgentToken(dir.string(), "home_1", "qma_x");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (dir / "machine-home_1-agent.txt").string());
}

}  // namespace
}  // namespace qm::desk
