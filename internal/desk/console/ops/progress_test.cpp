#include "internal/desk/console/ops/progress.h"

#include <gtest/gtest.h>


namespace qm::desk {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1'800'000'000'000;

TEST(stepBarTest, ReadsEachKindOfProgress) {
  struct row {
    const char* what;
    json pr;
    std::string text;
    double fraction;
    RGBA colour;
    bool bar;
  };
  const row rows[] = {
      {"no step: dim text alone", {{"label", "Waiting"}}, "Waiting", 0, colDim, false},
      {"timed step",
       {{"label", "Copying"}, {"step", 2}, {"of", 5}, {"start_ms", kNow - 10000}, {"end_ms", kNow + 30000}},
       "Step 2 of 5: Copying  -  30s left", 0.25, colGold, true},
      {"end past: nothing left, full",
       {{"label", "Copying"}, {"step", 1}, {"of", 2}, {"start_ms", kNow - 10000}, {"end_ms", kNow - 1}},
       "Step 1 of 2: Copying  -  0s left", 1, colGold, true},
      {"start ahead: empty",
       {{"label", "Copying"}, {"step", 1}, {"of", 2}, {"start_ms", kNow + 1000}, {"end_ms", kNow + 61000}},
       "Step 1 of 2: Copying  -  1m 01s left", 0, colGold, true},
      {"update percent held at 100",
       {{"label", "Updating"}, {"step", 1}, {"of", 3}, {"pct", 140}, {"name", "update"}},
       "Step 1 of 3: Updating  -  100%", 1, colGood, true},
      {"update percent cut", {{"label", "U"}, {"step", 1}, {"of", 1}, {"pct", 42.9}, {"name", "update"}},
       "Step 1 of 1: U  -  42%", 0.42, colGood, true},
      {"negative percent sweeps", {{"label", "U"}, {"step", 1}, {"of", 1}, {"pct", -1}, {"name", "update"}},
       "Step 1 of 1: U", 0, colGold, true},
      {"percent of another job sweeps", {{"label", "B"}, {"step", 1}, {"of", 1}, {"pct", 50}, {"name", "build"}},
       "Step 1 of 1: B", 0, colGold, true},
      {"start 0 is not timed", {{"label", "B"}, {"step", 3}, {"of", 4}, {"start_ms", 0}, {"end_ms", kNow + 5000}},
       "Step 3 of 4: B", 0, colGold, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const stepLook l = stepBar(r.pr, kNow);
    EXPECT_EQ(l.text, r.text);
    EXPECT_NEAR(l.fraction, r.fraction, 1e-9);
    EXPECT_EQ(l.colour.r, r.colour.r);
    EXPECT_EQ(l.colour.g, r.colour.g);
    EXPECT_EQ(l.bar, r.bar);
  }
}

TEST(stepBarTest, AnUnmeasuredStepSweepsEveryTwoSeconds) {
  const json pr = {{"label", "Working"}, {"step", 1}, {"of", 1}};
  EXPECT_NEAR(stepBar(pr, 1'000'000'000'500).fraction, 0.25, 1e-9);
  EXPECT_NEAR(stepBar(pr, 1'000'000'001'999).fraction, 0.9995, 1e-9);
  EXPECT_NEAR(stepBar(pr, 1'000'000'002'000).fraction, 0, 1e-9);
  // Not an object at all: the text is empty and no bar is drawn.
  EXPECT_FALSE(stepBar(json("junk"), kNow).bar);
}

}  // namespace
}  // namespace qm::desk
