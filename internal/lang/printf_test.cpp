/*
 * Checks Sprintf against exact expected texts and, for reals with a precision, against snprintf.
 * The table tests hand rows of format, arguments and wanted text to runTable, which compares them
 * byte for byte. Two further tests look at limits instead: one at the budget that widths share
 * within a call, one at random formats and arguments, where just the size of the result is
 * compared. The tests share no mutable state, so their order does not matter.
 */
#include "internal/lang/printf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qm::lang {
namespace {

struct Case {
  std::string_view format;
  // Arg keeps a view of a text, not a copy, so the texts must outlive the row. Literals do, and a
  // temporary such as std::string("abc") lives until the runTable call that holds the table has
  // returned.
  std::vector<Arg> args;
  std::string_view want;
};

// EXPECT_EQ lets the remaining rows run after a mismatch. The format is printed because a failure
// would otherwise point to the same source line for every row.
void runTable(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf(c.format, Args(c.args)), c.want) << "format: " << c.format;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// A sign counts towards a zero-padded width, the 0x prefix does not: "%05d" of -42 gives the five
// characters "-0042", while "%#08x" of 255 gives eight digits after "0x", ten characters in all.
// Numbers that are no valid code point, such as -1 and the surrogate 0xD800, come out of %c as
// U+FFFD.
TEST(Sprintf, IntegersWithFlagsWidthsAndPrecision) {
  runTable({
      {"%d", {5}, "5"},
      {"%d", {-5}, "-5"},
      {"%v", {int64_t{-7}}, "-7"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {-42}, "-0042"},
      {"%-05d|", {42}, "42   |"},
      {"%+d", {5}, "+5"},
      {"% d", {5}, " 5"},
      {"%+05d", {5}, "+0005"},
      {"%.3d", {7}, "007"},
      {"%08.3d", {7}, "     007"},  // a precision turns the zero padding off
      {"%.0d", {0}, ""},
      {"%3.0d|", {0}, "   |"},
      {"%x", {255}, "ff"},
      {"%X", {255}, "FF"},
      {"%#x", {255}, "0xff"},
      {"%#X", {255}, "0XFF"},
      {"%x", {-255}, "-ff"},
      {"%#08x", {255}, "0x000000ff"},
      {"%c", {65}, "A"},
      {"%c", {0x4E16}, "\xE4\xB8\x96"},
      {"%c", {-1}, "\xEF\xBF\xBD"},
      {"%c", {0xD800}, "\xEF\xBF\xBD"},
      {"%3c|", {65}, "  A|"},
      {"%q", {65}, "'A'"},
      {"%q", {39}, "'\\''"},
      {"%q", {10}, "'\\n'"},
      {"%+q", {0xE9}, "'\\u00e9'"},
  });
}

// For %s a precision counts code points, for %x it counts bytes of the input: "%.1x" of "hi" gives
// "68", two digits for one byte. %#q uses backquotes unless the text itself contains one, and then
// falls back to double quotes.
TEST(Sprintf, TextsAndQuoting) {
  runTable({
      {"%s", {"abc"}, "abc"},
      {"%v", {std::string("abc")}, "abc"},
      {"%5s|", {"abc"}, "  abc|"},
      {"%-5s|", {"abc"}, "abc  |"},
      {"%.2s", {"abc"}, "ab"},
      {"%5s|", {"\xC3\xA9"}, "    \xC3\xA9|"},  // the width counts code points, not bytes
      {"%.1s", {"\xC3\xA9z"}, "\xC3\xA9"},
      {"%*s|", {4, "\xE4\xB8\x96"}, "   \xE4\xB8\x96|"},
      {"%x", {"hi"}, "6869"},
      {"%X", {"hi"}, "6869"},
      {"% x", {"hi"}, "68 69"},
      {"%# x", {"hi"}, "0x68 0x69"},
      {"%#X", {"\xff"}, "0XFF"},
      {"%.1x", {"hi"}, "68"},
      {"%6x|", {"hi"}, "  6869|"},
      {"%4x|", {""}, "    |"},
      {"%q", {"a\"b\n"}, "\"a\\\"b\\n\""},
      {"%q", {"\x01\x7f\\"}, "\"\\x01\\x7f\\\\\""},
      {"%q", {"\xC3\xA9"}, "\"\xC3\xA9\""},
      {"%+q", {"\xC3\xA9"}, "\"\\u00e9\""},
      {"%+q", {"\xF0\x9F\x98\x80"}, "\"\\U0001f600\""},
      {"%q", {"\xC2\xA0"}, "\"\\u00a0\""},  // a no-break space is not shown as it is
      {"%q", {"a\xffz"}, "\"a\\xffz\""},
      {"%#q", {"ab"}, "`ab`"},
      {"%#q", {"a`b"}, "\"a`b\""},
      {"%t", {true}, "true"},
      {"%v", {false}, "false"},
      {"%6t|", {true}, "  true|"},
  });
}

// %v changes to an exponent from 1e6 upwards and below 0.0001, so 123456 stays plain and 1234567
// becomes "1.234567e+06". Rounding works on the stored binary value: 2.675 is held slightly below
// that number and gives "2.67", while 0.125 and 2.5 are exact ties and go to the even digit,
// "0.12" and "2".
TEST(Sprintf, Reals) {
  runTable({
      {"%v", {1.5}, "1.5"},
      {"%v", {0.1f}, "0.1"},  // a float keeps its own shortest form
      {"%v", {100.0}, "100"},
      {"%v", {123456.0}, "123456"},
      {"%v", {1e6}, "1e+06"},
      {"%v", {1234567.0}, "1.234567e+06"},
      {"%v", {0.0001}, "0.0001"},
      {"%v", {0.00001}, "1e-05"},
      {"%v", {0.0}, "0"},
      {"%v", {-0.0}, "-0"},
      {"%g", {1e100}, "1e+100"},
      {"%v", {kInf}, "+Inf"},
      {"%v", {-kInf}, "-Inf"},
      {"%v", {std::nan("")}, "NaN"},
      {"%+v", {std::nan("")}, "+NaN"},
      {"%06v|", {kInf}, "  +Inf|"},  // no zeros before a non-number
      {"%.2f", {2.675}, "2.67"},
      {"%.2f", {0.125}, "0.12"},
      {"%.0f", {2.5}, "2"},
      {"%f", {1.5}, "1.500000"},
      {"%e", {1234.5678}, "1.234568e+03"},
      {"%.3g", {1234.5678}, "1.23e+03"},
      {"%8.2f|", {3.14159}, "    3.14|"},
      {"%-8.2f|", {3.14159}, "3.14    |"},
      {"%08.2f", {-3.14159}, "-0003.14"},
      {"%+.1f", {2.0}, "+2.0"},
      {"% .1f", {2.0}, " 2.0"},
      {"%#.0f", {2.0}, "2."},
      {"%#g", {1.0}, "1.00000"},
      {"%#.3g", {0.0}, "0.00"},
      {"%.*f", {2, 3.14159}, "3.14"},
  });
}

// Explicit precisions must round exactly as the C library does, whatever the
// flags and widths; huge precisions included.
TEST(Sprintf, RealsWithPrecisionMatchPrintf) {
  // 0.125 is an exact tie at two decimals, 1e300 has 301 digits before the point, and -5e-324 is
  // the denormal closest to zero.
  const double values[] = {0.125, 2.675, 1.005, -1.5, 123456.789, 1e300, -5e-324, 0.1, 0.0, 9.995};
  const char* formats[] = {"%.0f", "%.2f", "%.17f", "%+.3f", "% 12.4f", "%-12.1f|", "%012.3f", "%#.0f",
                         "%.0e", "%.3e", "%.20e", "%+014.2e", "%#.0e", "%.1g", "%.3g", "%.17g",
                         "%#.4g", "%012.5g", "%.1200f", "%.900e", "%.900g"};
  for (const double v : values) {
    for (const char* format : formats) {
      // The longest text here is 1e300 with "%.1200f": 301 digits, the point and 1200 decimals,
      // 1502 characters, well within the buffer.
      std::vector<char> buf(4096);
      const int n = std::snprintf(buf.data(), buf.size(), format, v);
      // snprintf returns a negative number on failure and the full length when it had to cut the
      // text. Both must end the test here, because n is used below as the number of characters to
      // take from buf.
      ASSERT_GT(n, 0);
      ASSERT_LT(static_cast<size_t>(n), buf.size());
      EXPECT_EQ(Format(format, v), std::string(buf.data(), static_cast<size_t>(n))) << format << " of " << v;
    }
  }
}

// A bad * argument is still used up: with "x" and 42, "%*d" marks the width and then prints 42
// unpadded. A width with too many digits ends the verb itself, so "%99999999d" leaves its argument
// over as EXTRA, whereas "%3000000d" is read, refused as a width, and still prints its value.
TEST(Sprintf, MarksForFaultyFormatsAndArguments) {
  runTable({
      {"%d", {}, "%!d(MISSING)"},
      {"%d %s", {1}, "1 %!s(MISSING)"},
      {"%d", {"abc"}, "%!d(string=abc)"},
      {"%s", {5}, "%!s(int=5)"},
      {"%s", {5u}, "%!s(uint=5)"},
      {"%d", {1.5}, "%!d(float64=1.5)"},
      {"%d", {1.5f}, "%!d(float32=1.5)"},
      {"%f", {3}, "%!f(int=3)"},
      {"%e", {3}, "%!e(int=3)"},
      {"%g", {3u}, "%!g(uint=3)"},
      {"%x", {1.5}, "%!x(float64=1.5)"},
      {"%t", {1}, "%!t(int=1)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%c", {"a"}, "%!c(string=a)"},
      {"%5s", {5}, "%!s(int=    5)"},  // the flags still shape the value shown
      {"%z", {1}, "%!z(int=1)"},
      {"%\xC3\xA9", {1}, "%!\xC3\xA9(int=1)"},
      {"%z", {}, "%!z(MISSING)"},
      {"%d", {1, 3, "x"}, "1%!(EXTRA int=3, string=x)"},
      {"plain", {2.5, true}, "plain%!(EXTRA float64=2.5, bool=true)"},
      {"100%", {}, "100%!(NOVERB)"},
      {"%-+ #0", {}, "%!(NOVERB)"},
      {"%5.", {}, "%!(NOVERB)"},
      {"%%", {}, "%"},
      {"%5%|", {}, "%|"},
      {"%*d", {"x", 42}, "%!(BADWIDTH)42"},
      {"%*d", {}, "%!(BADWIDTH)%!d(MISSING)"},
      {"%*d|", {-4, 42}, "42  |"},  // a negative width pads on the right
      {"%*d", {2000000000, 1}, "%!(BADWIDTH)1"},
      {"%.*d", {-1, 42}, "%!(BADPREC)42"},
      {"%.*d", {"x", 42}, "%!(BADPREC)42"},
      {"%99999999d", {1}, "%!(NOVERB)%!(EXTRA int=1)"},
      {"%3000000d", {1}, "%!(BADWIDTH)1"},
  });
}

// Widths and precisions draw on one budget per call, so a format from outside
// cannot make the result grow without bound.
TEST(Sprintf, HugeWidthsAreBoundedPerCall) {
  // The first two widths take 1000000 characters each and use up the budget. The third is refused,
  // which adds the 13 characters of "%!(BADWIDTH)3", so the result has 2000013.
  const std::string f = "%1000000d%1000000d%1000000d";
  const std::string out = Format(f, 1, 2, 3);
  EXPECT_EQ(out.size(), 2000000 + std::string("%!(BADWIDTH)3").size());
  EXPECT_TRUE(out.ends_with(" 2%!(BADWIDTH)3"));
}

// Random formats (biased towards verbs and flags) and random arguments: no
// crash, no read past the arguments (the sanitizer build checks), bounded output.
TEST(Sprintf, SurvivesRandomInput) {
  // A fixed seed gives the same sequence on each run, so a failing format can be reproduced.
  std::mt19937_64 rng(20240611);
  const std::string_view alphabet = "%%%%#0+- *.123456789dsqvgfexXct%z\xC3\xA9\xff";
  const std::string_view texts[] = {"", "a", "\xC3\xA9\xff", "long text with spaces"};
  for (int iter = 0; iter < 20000; ++iter) {
    std::string format;
    const size_t len = rng() % 24;
    for (size_t k = 0; k < len; ++k) {
      // About a quarter of the bytes are arbitrary, NUL included; the rest are single bytes of the
      // alphabet, so the two bytes of \xC3\xA9 can also appear apart.
      format += (rng() % 4 == 0) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
    }
    std::vector<Arg> args;
    const size_t nargs = rng() % 5;
    args.reserve(nargs);
    for (size_t k = 0; k < nargs; ++k) {
      switch (rng() % 5) {
        case 0: args.emplace_back(static_cast<int64_t>(rng())); break;
        case 1: args.emplace_back(static_cast<uint64_t>(rng())); break;
        case 2: args.emplace_back(std::bit_cast<double>(rng())); break;  // NaNs and denormals too
        case 3: args.emplace_back(texts[rng() % 4]); break;
        default: args.emplace_back(rng() % 2 == 0); break;
      }
    }
    const std::string out = Sprintf(format, Args(args.data(), args.size()));
    // The limit of 4 MiB leaves room for the padding budget plus the literal text and the
    // arguments.
    ASSERT_LT(out.size(), 4u << 20) << format;
  }
}

}  // namespace
}  // namespace qm::lang
