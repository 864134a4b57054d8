#include "internal/desk/console/billing/numbers.h"

#include <limits>

namespace qm::desk::money {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Appends digit d to n (n * 10 + d), false when that leaves the 64-bit range
// on its side; negative numbers are built downwards so that the least
// value is reachable.
bool pushDigit(std::int64_t& n, int d, bool negative) {
  constexpr auto hi = std::numeric_limits<std::int64_t>::max(), lo = std::numeric_limits<std::int64_t>::min();
  if (negative) {
    if (n < (lo + d) / 10) return false;
    n = n * 10 - d;
  } else {
    if (n > (hi - d) / 10) return false;
    n = n * 10 + d;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view t) {
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  // Commas are thousands marks: each one is followed by exactly three
  // digits, and the first group has one to three digits. Removing them
  // blindly would read "2,5" as 25.
  const bool grouped = t.find(',') != std::string_view::npos;
  std::int64_t n = 0;
  int run = 0;  // digits since the start or the last comma
  bool first = true;
  for (char c : t) {
    if (c == ',') {
      if (run == 0 || (first ? run > 3 : run != 3)) return std::nullopt;
      first = false;
      run = 0;
      continue;
    }
    if (!isDigit(c) || !pushDigit(n, c - '0', negative)) return std::nullopt;
    ++run;
  }
  if (run == 0 || (grouped && run != 3)) return std::nullopt;
  return n;
}

namespace {

// A plain decimal number of dollars (digits with at most one ".") as whole
// cents, halves away from zero; none for anything else.
std::optional<std::int64_t> centsOf(std::string_view t) {
  const auto dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  for (char c : whole)
    if (!isDigit(c)) return std::nullopt;
  for (char c : frac)
    if (!isDigit(c)) return std::nullopt;
  // Exact decimal arithmetic: the third decimal decides, so a typed half
  // cent rounds up as a half should, which binary floating point cannot
  // promise ("0.285" * 100 is 28.499... in a double).
  std::int64_t cents = 0;
  for (char c : whole)
    if (!pushDigit(cents, c - '0', false)) return std::nullopt;
  for (std::size_t i = 0; i < 2; ++i)
    if (!pushDigit(cents, i < frac.size() ? frac[i] - '0' : 0, false)) return std::nullopt;
  if (frac.size() > 2 && frac[2] >= '5') {
    if (cents == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    ++cents;
  }
  return cents;
}

}  // namespace

std::optional<std::int64_t> dollarsToCents(std::string_view t) {
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  return centsOf(t);
}

std::optional<std::int64_t> blankOrCents(std::string_view t) {
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  if (t.empty()) return 0;
  return centsOf(t);
}

}  // namespace qm::desk::money
