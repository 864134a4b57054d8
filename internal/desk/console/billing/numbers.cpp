#include "internal/desk/console/billing/numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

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
  std::string plain;
  plain.reserve(t.size());
  for (char c : t)
    if (c != ',') plain += c;
  std::string_view r = plain;
  bool negative = false;
  if (!r.empty() && (r[0] == '+' || r[0] == '-')) {
    negative = r[0] == '-';
    r.remove_prefix(1);
  }
  if (r.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : r)
    if (!isDigit(c) || !pushDigit(n, c - '0', negative)) return std::nullopt;
  return n;
}

namespace {

// A decimal floating-point number (an optional sign, digits with at most
// one ".", an optional exponent); none for anything else or an infinite one.
std::optional<double> decimalOf(std::string_view t) {
  std::string_view r = t;
  if (!r.empty() && (r[0] == '+' || r[0] == '-')) r.remove_prefix(1);
  std::size_t i = 0, digits = 0;
  while (i < r.size() && isDigit(r[i])) ++i, ++digits;
  if (i < r.size() && r[i] == '.') {
    ++i;
    while (i < r.size() && isDigit(r[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < r.size() && (r[i] == 'e' || r[i] == 'E')) {
    ++i;
    if (i < r.size() && (r[i] == '+' || r[i] == '-')) ++i;
    const std::size_t from = i;
    while (i < r.size() && isDigit(r[i])) ++i;
    if (i == from) return std::nullopt;
  }
  if (i != r.size()) return std::nullopt;
  const std::string whole(t);
  char* end = nullptr;
  const double dollars = std::strtod(whole.c_str(), &end);
  if (end != whole.c_str() + whole.size() || !std::isfinite(dollars)) return std::nullopt;
  return dollars;
}

// Dollars as whole cents, halves away from zero; none past the range.
std::optional<std::int64_t> centsOf(double dollars) {
  const double cents = std::round(dollars * 100);
  // 2^63 is exact in a double; anything from there on does not fit.
  if (!(cents < 9223372036854775808.0 && cents >= -9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(cents);
}

}  // namespace

std::optional<std::int64_t> dollarsToCents(std::string_view t) {
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  const auto d = decimalOf(t);
  if (!d) return std::nullopt;
  return centsOf(*d);
}

std::optional<std::int64_t> blankOrCents(std::string_view t) {
  if (!t.empty() && t[0] == '$') t.remove_prefix(1);
  if (t.empty()) return 0;
  const auto d = decimalOf(t);
  if (!d || *d < 0) return std::nullopt;
  return centsOf(*d);
}

}  // namespace qm::desk::money
