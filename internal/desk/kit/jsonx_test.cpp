/*
 * Pins the readers and formatters to exact results, mostly through tables of inputs and the text
 * or number expected. The loose tests cover values of different kinds, wrong kinds and the limits
 * of the integer types; the formatter tests cover rounding and the points where a unit changes.
 * The date test runs in a fixture that sets the time zone, because the formatters print local
 * time. WholeOfAMember takes part of its cases from the shared table behind numbers_testing.h.
 */
#include "internal/desk/kit/jsonx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "internal/desk/kit/numbers_testing.h"

namespace qm::desk {
namespace {

// 1e6 would print as "1000000" on its own, but inside a list it takes the exponent form. -0.0 goes
// through the whole-number branch, which drops its sign; 9.3e18 and 1e20 are too big for that
// branch.
TEST(Loose, TextOfEveryKindOfValue) {
  struct Case {
    json v;
    const char* want;
  } cases[] = {
      {json(), ""},
      {json("abc"), "abc"},
      {json(true), "true"},
      {json(7.0), "7"},
      {json(-12.0), "-12"},
      {json(-0.0), "0"},
      {json(7.25), "7.25"},
      {json(1e-7), "0.0000001"},
      {json(1e20), "100000000000000000000"},
      {json(0.1 + 0.2), "0.30000000000000004"},
      {json(9223372036854775807LL), "9223372036854775807"},
      {json(18446744073709551615ULL), "18446744073709551615"},
      {json(9.3e18), "9300000000000000000"},  // beyond int64: shortest fixed form
      {json::parse(R"([1, "a", null, 2.5, 1e6, 0.00001, [true]])"), "[1 a <nil> 2.5 1e+06 1e-05 [true]]"},
      {json::parse(R"({"b": 1.5, "a": {"c": []}})"), "map[a:map[c:[]] b:1.5]"},
  };
  for (const auto& c : cases) EXPECT_EQ(js(c.v), c.want) << c.v.dump();
}

TEST(Loose, NumberOfEveryKindOfValue) {
  EXPECT_EQ(jn(json()), 0);
  EXPECT_EQ(jn(json(3)), 3);
  EXPECT_EQ(jn(json(2.5)), 2.5);
  EXPECT_EQ(jn(json("12.5")), 12.5);
  EXPECT_EQ(jn(json("-1e3")), -1000);
  EXPECT_EQ(jn(json("+4")), 4);
  EXPECT_EQ(jn(json("abc")), 0);
  EXPECT_EQ(jn(json(" 5")), 0);
  EXPECT_EQ(jn(json("5 ")), 0);
  EXPECT_EQ(jn(json("")), 0);
  EXPECT_EQ(jn(json("--5")), 0);
  EXPECT_EQ(jn(json(true)), 0);
  EXPECT_EQ(jn(json::array({1})), 0);
  EXPECT_EQ(jn(json("-INF")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(jn(json("Infinity")), std::numeric_limits<double>::infinity());
  // NaN equals nothing, itself included, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(jn(json("nAn"))));
  // from_chars reports out of range for a number too big and for one too small; strtod then gives
  // infinity here and 0 for "1e-400".
  EXPECT_EQ(jn(json("1e400")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(jn(json("-1e400")), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(jn(json("1e-400")), 0);
}

// Whole numbers of doubles from outside: cut toward zero, NaN to 0, anything
// past the type held at its limit on that side.
TEST(Loose, WholeNumbersHeldWithinTheirType) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Both are powers of two and so exact as doubles. 2^63 is the first value past int64_t but fits
  // uint64_t, so in its row only the signed results are held at a limit.
  constexpr double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
  constexpr int64_t i64max = std::numeric_limits<int64_t>::max(), i64min = std::numeric_limits<int64_t>::min();
  constexpr int i32max = std::numeric_limits<int>::max(), i32min = std::numeric_limits<int>::min();
  struct Case {
    double d;
    int64_t i64;
    int i32;
    uint64_t u64;
  } cases[] = {
      {nan, 0, 0, 0},
      {-nan, 0, 0, 0},
      {inf, i64max, i32max, UINT64_MAX},
      {-inf, i64min, i32min, 0},
      {two63, i64max, i32max, 9223372036854775808ULL},
      {-two63, i64min, i32min, 0},
      {-two63 - 2048, i64min, i32min, 0},  // the next double below -2^63 (-2^63-1 rounds to -2^63)
      {two63 - 1024, 9223372036854774784LL, i32max, 9223372036854774784ULL},  // the last double below 2^63
      {two64, i64max, i32max, UINT64_MAX},
      {1e300, i64max, i32max, UINT64_MAX},
      {-1e300, i64min, i32min, 0},
      {2147483647.9, 2147483647, i32max, 2147483647},
      {2147483648.0, 2147483648LL, i32max, 2147483648ULL},
      {-2147483648.7, -2147483648LL, i32min, 0},
      {-2147483649.0, -2147483649LL, i32min, 0},
      {2.75, 2, 2, 2},
      {-2.75, -2, -2, 0},
      {-0.5, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {0, 0, 0, 0},
      {4e-300, 0, 0, 0},
      {9007199254740993.0, 9007199254740992LL, i32max, 9007199254740992ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeOf(c.d), c.i64) << c.d;
    EXPECT_EQ(wholeOf<int>(c.d), c.i32) << c.d;
    EXPECT_EQ(wholeOf<uint64_t>(c.d), c.u64) << c.d;
  }
  // The texts jn reads as specials, straight through.
  EXPECT_EQ(wholeOf(jn(json("NaN"))), 0);
  EXPECT_EQ(wholeOf(jn(json("-Inf"))), i64min);
  // uint8_t has 8 value bits, so the first value past it is 256 and 300 is held at 255.
  EXPECT_EQ(wholeOf<uint8_t>(300.0), 255);
  // Evaluated while compiling, where an out-of-range cast would be an error, so it also proves
  // that the limit is applied before the cast.
  static_assert(wholeOf<int16_t>(-1e9) == -32768);
}

TEST(Loose, WholeOfAMember) {
  for (const testing::serverNumber& c : testing::serverNumbers()) EXPECT_EQ(wholeOf(c.v), c.whole) << c.v.dump();
  // Numeric text as jn reads it; anything else 0.
  EXPECT_EQ(wholeOf(json("12.9")), 12);
  EXPECT_EQ(wholeOf(json("-Inf")), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(wholeOf(json("NaN")), 0);
  EXPECT_EQ(wholeOf(json("12a")), 0);
  EXPECT_EQ(wholeOf(json()), 0);
  EXPECT_EQ(wholeOf(json::array({5})), 0);
}

// A wrong kind gives the empty value of the kind asked for, not of the kind given: a list through
// jm is {} and not [].
TEST(Loose, ObjectsAndListsOrEmptyOnes) {
  EXPECT_EQ(jm(json::array({1})), json::object());
  EXPECT_EQ(ja(json::object({{"a", 1}})), json::array());
  EXPECT_EQ(jm(json::object({{"a", 1}}))["a"], 1);
  EXPECT_EQ(ja(json::array({1, 2})).size(), 2u);
  EXPECT_EQ(ja(json()), json::array());
}

TEST(Loose, MembersByKeyReadAsTheirKindOrEmpty) {
  // big is 2^53 + 1, the first whole number a double cannot hold. none is present but null, which
  // tells has apart from at.
  const json rec = json::parse(R"({"name":"Ann","gold":12.9,"digits":"7","big":9007199254740993,
                                  "on":true,"off":false,"one":1,"rows":[1,2],"box":{"a":1},"none":null})");
  // Read in place: the member itself, not a copy.
  EXPECT_EQ(&loose::at(rec, "rows"), &rec["rows"]);
  EXPECT_EQ(&loose::list(rec, "rows"), &rec["rows"]);
  EXPECT_EQ(&loose::record(rec, "box"), &rec["box"]);
  EXPECT_EQ(&loose::record(rec["box"]), &rec["box"]);
  EXPECT_EQ(loose::text(rec, "name"), "Ann");
  EXPECT_EQ(loose::text(rec, "gold"), "12.9");
  EXPECT_EQ(loose::number(rec, "digits"), 7);
  EXPECT_EQ(loose::whole(rec, "gold"), 12);
  EXPECT_EQ(loose::whole<uint8_t>(json{{"n", 300}}, "n"), 255);
  // Through a double the integer rounds; exactly it does not.
  EXPECT_EQ(loose::whole(rec, "big"), 9007199254740992);
  EXPECT_EQ(loose::exactWhole(rec, "big"), 9007199254740993);
  EXPECT_TRUE(loose::flag(rec, "on"));
  EXPECT_TRUE(loose::has(rec, "none"));
  // Not an object, a missing member, or one of another kind: the empty value.
  for (const json& j : {json(), json::array({1}), json("x"), rec}) {
    for (const char* k : {"nothing", "none", "off", "one", "name"}) {
      // Leaves rec with nothing, none and off: a missing member, a null and a false.
      if (j.is_object() && (std::string_view(k) == "name" || std::string_view(k) == "one")) continue;
      // Names the value and the key in a failure message, since the checks below are the same in
      // every round.
      SCOPED_TRACE(j.dump() + " " + k);
      EXPECT_FALSE(loose::flag(j, k));
      EXPECT_EQ(loose::list(j, k), json::array());
      EXPECT_EQ(loose::record(j, k), json::object());
      // Not asked of rec, whose off is a real member: at gives false there and text gives "false".
      if (!j.is_object()) {
        EXPECT_TRUE(loose::at(j, k).is_null());
        EXPECT_FALSE(loose::has(j, k));
        EXPECT_EQ(loose::text(j, k), "");
        EXPECT_EQ(loose::number(j, k), 0);
        EXPECT_EQ(loose::exactWhole(j, k), 0);
      }
    }
  }
  // The stricter readers take only their own kind.
  EXPECT_EQ(loose::stringOnly(rec, "name"), "Ann");
  EXPECT_EQ(loose::stringOnly(rec, "gold"), "");
  EXPECT_EQ(loose::numberOnly(rec, "gold"), 12.9);
  EXPECT_EQ(loose::numberOnly(rec, "digits"), 0);
  EXPECT_EQ(loose::integer(rec, "big"), 9007199254740993);
  EXPECT_EQ(loose::integer(rec, "gold"), 12);
  EXPECT_EQ(loose::integer(rec, "digits"), 0);
  EXPECT_EQ(loose::integer(rec["big"]), 9007199254740993);
  // huge is 2^64 - 1, which the parser stores as unsigned, so integer's unsigned branch handles
  // it; neg and low take the signed branch and real the double one.
  const json held = json::parse(R"({"neg":-5,"huge":18446744073709551615,"low":-3000000000,"real":-1e300})");
  EXPECT_EQ(loose::integer(held, "huge"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(loose::integer<uint64_t>(held, "huge"), std::numeric_limits<uint64_t>::max());
  // A plain cast would wrap -5 to 4294967291.
  EXPECT_EQ(loose::integer<uint32_t>(held, "neg"), 0u);
  EXPECT_EQ(loose::integer<int32_t>(held, "low"), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(loose::integer<int32_t>(held, "huge"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(loose::integer<int32_t>(held, "real"), std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(loose::flag(rec, "one")) << "only a JSON true is true";
  EXPECT_EQ(loose::number(rec, "name"), 0);
  EXPECT_EQ(loose::list(rec, "box"), json::array());
  EXPECT_EQ(loose::record(rec, "rows"), json::object());
}

// got is worked out while the table is built, and the loop only compares. Rows with size or time
// units also depend on the texts lang::T gives for their keys.
TEST(Formatters, NumbersSizesRatesAndDurations) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {commas(0), "0"},
      {commas(999), "999"},
      {commas(1000), "1,000"},
      {commas(1234567), "1,234,567"},
      {commas(-999), "-999"},
      {commas(-1234.9), "-1,234"},
      {commas(12345.99), "12,345"},
      {commas(1e30), "9,223,372,036,854,775,807"},
      {plural(1, "castle", "castles"), "1 castle"},
      {plural(0, "castle", "castles"), "0 castles"},
      {plural(-1, "castle", "castles"), "-1 castles"},
      {bytesFmt(0), "0"},
      {bytesFmt(-5), "0"},
      {bytesFmt(0.4), "0 B"},
      {bytesFmt(1023), "1023 B"},
      {bytesFmt(1024), "1.0 KiB"},
      {bytesFmt(1536), "1.5 KiB"},
      {bytesFmt(102400), "100 KiB"},
      {bytesFmt(1048576), "1.0 MiB"},
      {bytesFmt(1024.0 * 1024 * 1024 * 1024 * 2048), "2048 TiB"},
      {num1(150), "150"},
      {num1(12.34), "12.3"},
      {num1(-3), "-3.00"},
      {num1(2.675), "2.67"},  // 2.675 is a little below in binary: correctly rounded down
      {rateFmt(0.005), "<0.01"},
      {rateFmt(0), "0"},
      {rateFmt(-1), "0"},
      {rateFmt(std::nan("")), "0"},
      {rateFmt(0.5), "0.50"},
      {rateFmt(55.55), "55.5"},
      {rateFmt(123.5), "124"},
      {msFmt(999.99), "1000 ms"},
      {msFmt(1000), "1.00 s"},
      {msFmt(12.34), "12.3 ms"},
      {msFmt(0.5), "0.50 ms"},
      {msFmt(0), "-"},
      {msFmt(std::nan("")), "-"},
      {durFmt(59.4), "59s"},
      {durFmt(59.5), "1m 0s"},
      {durFmt(3600), "1h 0m"},
      {durFmt(86399.6), "1d 0h"},
      {durFmt(-3), "0s"},
      {durFmt(std::nan("")), "0s"},
      {durFmt(3 * 86400 + 5 * 3600 + 59), "3d 5h"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Characters that would split the path or start a query must come out encoded, and so must '%'
// itself, or the server would decode it as the start of an escape.
TEST(Formatters, PathSegmentsKeepTheirPlace) {
  EXPECT_EQ(esc("Ada Lovelace"), "Ada%20Lovelace");
  EXPECT_EQ(esc("a/b;c,d?e%f"), "a%2Fb%3Bc%2Cd%3Fe%25f");
  EXPECT_EQ(esc("keep-_.~$&+:=@"), "keep-_.~$&+:=@");
  EXPECT_EQ(esc("é"), "%C3%A9");
  // A dot among other characters stays; the rows of nothing but dots below are emptied.
  EXPECT_EQ(esc("a.b"), "a.b");
  EXPECT_EQ(esc(""), "");
  EXPECT_EQ(esc("."), "");
  EXPECT_EQ(esc(".."), "");
  EXPECT_EQ(esc("..."), "");
}

// Runs each test with the time zone set to UTC and puts the former one back afterwards, so the
// expected dates hold on a machine in any zone.
class LocalDates : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // localtime_r need not look at TZ itself; tzset makes the C library take up the change.
    tzset();
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      // A variable that was not there is removed again; setting it to saved_ would leave TZ
      // defined for later tests.
      unsetenv("TZ");
    }
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(LocalDates, DatesToTheMinuteAndNoneForZero) {
  EXPECT_EQ(fmtMs(0), "-");
  EXPECT_EQ(fmtMs(-5), "-");
  EXPECT_EQ(dayMs(0), "-");
  // Cut to 1 ms and then to second 0, the epoch itself: localTime tests ms for zero before the
  // cut, so this is a date and not a dash.
  EXPECT_EQ(fmtMs(1.9), "1970-01-01 00:00");
  // This is 59 seconds and 999 ms past midnight: the seconds are dropped, not rounded up to 00:01.
  EXPECT_EQ(fmtMs(1764547259999.0), "2025-12-01 00:00");
  EXPECT_EQ(dayMs(1764547200000.0), "2025-12-01");
  EXPECT_EQ(fmtMs(1e300), "-");  // beyond any calendar: no crash, no garbage
}

}  // namespace
// A member is set only from a value of its own kind; anything else keeps it.
TEST(jsonxField, TypedMembersKeepTheirValueOnAMismatch) {
  json j = json::parse(R"({"n": 7, "big": 1e30, "neg": -1, "s": "x", "b": true, "l": [1, "a", 3], "f": 2.5})");
  // Starting from -5, and from 9 and "old" below, shows that a mismatch leaves the member alone
  // and does not reset it to 0 or to an empty text.
  int n = -5, big = -5, missing = -5, frac = -5;
  uint64_t neg = 9;
  std::string s = "old", notText = "old";
  bool b = false;
  std::vector<int> l;
  jsonx::field(j, "n", n);
  jsonx::field(j, "big", big);
  jsonx::field(j, "nope", missing);
  jsonx::field(j, "f", frac);
  jsonx::field(j, "neg", neg);
  jsonx::field(j, "s", s);
  jsonx::field(j, "n", notText);
  jsonx::field(j, "b", b);
  jsonx::field(j, "l", l);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(big, -5);
  EXPECT_EQ(missing, -5);
  // 2.5 is not cut to 2 as wholeOf would do: a typed whole number takes no fraction.
  EXPECT_EQ(frac, -5);
  EXPECT_EQ(neg, 9u);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(notText, "old");
  EXPECT_TRUE(b);
  // A list with a wrong element is still taken; that element keeps its place and holds 0.
  EXPECT_EQ(l, (std::vector<int>{1, 0, 3}));
  int kept = 3;
  // Neither a list nor a null is an object, so field returns before it looks up the key.
  jsonx::field(json::array({1}), "n", kept);
  jsonx::field(json(), "n", kept);
  EXPECT_EQ(kept, 3);
}

}  // namespace qm::desk
