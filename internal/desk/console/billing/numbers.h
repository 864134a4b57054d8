// The number readers of the money pages' boxes: whole numbers typed with
// commas, and dollar amounts read as cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::desk::money {

// In a namespace of their own: the accounts room's wholeNumber reads a
// plainer form (trimmed, no commas).

// A box's text as a signed base-10 64-bit whole number after every "," is
// removed: an optional "+" or "-", then digits ("1,000" 1000, "1,5" 15);
// none for anything else ("1 000", "12.5", ""), or past the 64-bit range.
// Nothing is trimmed: callers pass trimmed texts.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// A dollar box as whole cents: one leading "$" dropped; empty is 0; else a
// decimal floating-point number of dollars, not negative, times 100 rounded
// to the nearest cent with halves away from zero ("$4.5" 450, "1e3"
// 100000). None for a text that is not such a number ("-3", "abc", "inf").
std::optional<std::int64_t> blankOrCents(std::string_view text);

// A price that must be given: one leading "$" dropped, then a decimal
// floating-point number of dollars (a sign allowed: the server judges the
// value) as whole cents, halves away from zero; none when empty or not a
// number.
std::optional<std::int64_t> dollarsToCents(std::string_view text);

}  // namespace qm::desk::money
