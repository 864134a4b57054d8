/*
 * Pins the limits of the four typed automatic-update numbers and the exact wording of the sentence
 * that describes saved settings. Both tests run a table of rows and print the failing row's input,
 * so a new case needs only a new row.
 */
#include "internal/desk/console/ops/autoupdate.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

// The first two rows hold the highest and lowest accepted values: warning 0 to 1440, start 0 to
// 23, hours 1 to 24, soak 0 to 60. Each refused row spoils a single field, so a failure points to
// that field's check.
TEST(autoUpdateNumbers, EachRangeIsCheckedEvenWithTheWindowOff) {
  const struct {
    const char *warning, *start, *hours, *soak;
    bool ok;
  } rows[] = {
      {"1440", "23", "24", "60", true}, {" 0 ", "0", "1", "0", true},  // blanks around are trimmed
      {"1441", "3", "4", "10", false},  {"-1", "3", "4", "10", false},  {"5", "24", "4", "10", false},
      {"5", "-1", "4", "10", false},    {"5", "3", "0", "10", false},   {"5", "3", "25", "10", false},
      {"5", "3", "4", "61", false},     {"5", "3", "4", "-1", false},   {"5", "", "4", "10", false},
      {"5", "3", "", "10", false},      {"", "3", "4", "10", false},    {"5", "3", "4", "1.5", false},
      {"5x", "3", "4", "10", false},
  };
  for (const auto& r : rows) {
    auto n = autoNumbersOf(r.warning, r.start, r.hours, r.soak);
    EXPECT_EQ(n.has_value(), r.ok) << r.warning << "|" << r.start << "|" << r.hours << "|" << r.soak;
  }
  // Blanks before or after a number are dropped, and each value must land in its own field.
  auto n = autoNumbersOf(" 15", "3 ", "4", "10");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->warning, 15);
  EXPECT_EQ(n->start, 3);
  EXPECT_EQ(n->hours, 4);
  EXPECT_EQ(n->soak, 10);
}

// A missing "enabled" reads as off, and a window is mentioned only when "window" is true.
TEST(autoUpdateNumbers, TheStateLine) {
  const struct {
    json settings;
    const char* want;
  } rows[] = {
      {json::object(), "Automatic updates: OFF."},
      {{{"enabled", false}, {"window", true}, {"warning_minutes", 5}}, "Automatic updates: OFF."},
      {{{"enabled", true}, {"warning_minutes", 1}}, "Automatic updates: ON (the players get 1 minute(s) of warning)."},
      {{{"enabled", true}, {"warning_minutes", 5}, {"window", true}, {"start_hour", 3}, {"hours", 1}},
       "Automatic updates: ON (the players get 5 minute(s) of warning), only from 03:00 for 1 hour(s) UTC."},
      {{{"enabled", true}, {"warning_minutes", 0}, {"window", true}, {"start_hour", 22}, {"hours", 4}},
       "Automatic updates: ON (the players get 0 minute(s) of warning), only from 22:00 for 4 hour(s) UTC."},
      {{{"enabled", "yes"}}, "Automatic updates: OFF."},  // only true switches it on
  };
  for (const auto& r : rows) EXPECT_EQ(autoStateLine(r.settings), r.want) << r.settings.dump();
}

}  // namespace
}  // namespace qm::desk
