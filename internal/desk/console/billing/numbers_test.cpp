// The money pages' number readers and the time-ago text, case by case.
#include <gtest/gtest.h>

#include <optional>

#include "internal/desk/console/billing/numbers.h"
#include "internal/desk/console/billing/signin.h"

namespace qm::desk {
namespace {

using money::blankOrCents;
using money::dollarsToCents;
using money::wholeNumber;

// A text is refused for a space, a second sign, a point, a letter or a value past the range, and
// also when no digit is left once the commas are gone, as with "," and "-".
TEST(WholeNumber, ReadsDigitsAfterEveryCommaIsRemoved) {
  struct tc {
    const char* in;
    std::optional<std::int64_t> want;
  };
  const tc cases[] = {
      {"1000", 1000},
      {"1,000", 1000},
      {"1,5", 15},  // commas are dropped wherever they stand
      {"12,34", 1234},
      {",100,", 100},
      {"-1,000,000", -1000000},
      {"+7", 7},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9,223,372,036,854,775,808", INT64_MIN},
      {"9223372036854775808", std::nullopt},  // past the range
      {"1 000", std::nullopt},
      {" 5", std::nullopt},  // callers trim
      {"", std::nullopt},
      {",", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"12.5", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The input is printed in quotes on a mismatch, so that the empty text and a leading space can
  // be seen.
  for (const tc& c : cases) EXPECT_EQ(wholeNumber(c.in), c.want) << '"' << c.in << '"';
}

// One table serves both readers because they part in two places: an empty amount is 0 for
// blankOrCents and none for dollarsToCents, and an amount below zero is none for the first and
// negative cents for the second.
TEST(BlankOrCents, ReadsDollarsAsCentsHalvesAwayFromZero) {
  struct tc {
    const char* in;
    std::optional<std::int64_t> blank;  // blankOrCents
    std::optional<std::int64_t> given;  // dollarsToCents
  };
  // "0.005" is 0.5 cents and becomes 1, while "0.0049" is 0.49 cents and becomes 0. "-0" passes
  // blankOrCents because it is not below zero.
  const tc cases[] = {
      {"", 0, std::nullopt},
      {"$", 0, std::nullopt},
      {"$4.5", 450, 450},
      {"4.50", 450, 450},
      {"+4.5", 450, 450},
      {"12", 1200, 1200},
      {"1e3", 100000, 100000},
      {"2.5E-1", 25, 25},
      {"0", 0, 0},
      {"-0", 0, 0},
      {"0.005", 1, 1},  // a half cent goes away from zero
      {"0.0049", 0, 0},
      {".5", 50, 50},
      {"3.", 300, 300},
      {"-3", std::nullopt, -300},  // a price the server judges
      {"-0.005", std::nullopt, -1},
      {"$$5", std::nullopt, std::nullopt},  // one "$" only
      {"abc", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"1.2.3", std::nullopt, std::nullopt},
      {"1e", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},  // past the cents' range
  };
  for (const tc& c : cases) {
    EXPECT_EQ(blankOrCents(c.in), c.blank) << '"' << c.in << '"';
    EXPECT_EQ(dollarsToCents(c.in), c.given) << '"' << c.in << '"';
  }
}

TEST(AgoMs, TellsMinutesHoursAndDaysWithTheFractionCut) {
  // A fixed now is handed to agoMsAt, so the results do not depend on the real clock.
  constexpr std::int64_t now = 1'800'000'000'000, s = 1000, m = 60 * s, h = 60 * m;
  struct tc {
    std::int64_t at;
    const char* want;
  };
  // The times stand around the changes of unit: minutes begin at 120 s, hours at 7200 s, days at
  // 48 h. 7199 s is 119.98 minutes and reads 119.
  const tc cases[] = {
      {0, "never"},
      {-5, "never"},
      {now - 119 * s, "just now"},
      {now - 120 * s, "2 minutes ago"},
      {now - 7199 * s, "119 minutes ago"},
      {now - 7200 * s, "2 hours ago"},
      {now - (47 * h + 59 * m), "47 hours ago"},
      {now - 48 * h, "2 days ago"},
      {now - 71 * h, "2 days ago"},
      {now - 72 * h, "3 days ago"},
      {now + 5 * m, "just now"},  // a clock ahead of ours
  };
  for (const tc& c : cases) EXPECT_EQ(agoMsAt(c.at, now), c.want) << now - c.at;
}

}  // namespace
}  // namespace qm::desk
