#include "internal/desk/worlds/oldworlds.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

namespace qm::desk {
namespace {

TEST(oldWorldsTexts, RuleValuesPrintAsGenericJsonValues) {
  struct {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", "<nil>"},
      {"true", "true"},
      {"false", "false"},
      {R"("Schnell, très")", "Schnell, très"},
      {"0", "0"},
      {"-0.0", "-0"},
      {"2.5", "2.5"},
      {"-0.5", "-0.5"},
      {"123456", "123456"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000015", "1.5e-05"},
      {"1e100", "1e+100"},
      {"0.1", "0.1"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {"[]", "[]"},
      {R"([1, "a", [true, null]])", "[1 a [true <nil>]]"},
      {R"({"b": 2, "a": {"y": [1000000], "x": "v"}, "B": 0})", "map[B:0 a:map[x:v y:[1e+06]] b:2]"},
      {"{}", "map[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonValueText(nlohmann::json::parse(c.json)), c.want) << c.json;
}

// The date is the local one: in a zone east of UTC the last evening of a
// year is already the next year.
TEST(oldWorldsTexts, DateAndTags) {
  const char* saved = getenv("TZ");
  const std::string before = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(oldWorldDate(0), "-");
  EXPECT_EQ(oldWorldDate(-5), "-");
  EXPECT_EQ(oldWorldDate(1772668800000), "5 Mar 2026");
  EXPECT_EQ(oldWorldDate(1767221999000), "31 Dec 2025");  // 22:59:59 UTC
  setenv("TZ", "XST-2", 1);  // two hours east of UTC, as a POSIX rule: no zone files needed
  tzset();
  EXPECT_EQ(oldWorldDate(1767221999000), "1 Jan 2026");
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  auth::OldWorld w;
  EXPECT_EQ(oldWorldTags(w), "1x speed");
  w.Speed = 4;
  EXPECT_EQ(oldWorldTags(w), "4x speed");
  w.PremiumOnly = true;
  EXPECT_EQ(oldWorldTags(w), "4x speed  -  Premium only");
}

}  // namespace
}  // namespace qm::desk
