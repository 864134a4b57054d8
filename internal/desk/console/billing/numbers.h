// The number readers of the money pages' boxes: whole numbers typed with
// thousands commas, and dollar amounts read as cents.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::desk::money {

// In a namespace of their own: the accounts room's wholeNumber reads a
// plainer form (trimmed, no commas).

// A box's text as a signed base-10 64-bit whole number: an optional "+" or
// "-", then digits, where a "," may stand only between groups of three
// digits ("12,345", "-1,000,000"); none for anything else ("2,5", "1,,000",
// ",100", "1 000", ""), or past the 64-bit range. Nothing is trimmed:
// callers pass trimmed texts.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// A dollar box as whole cents: one leading "$" dropped; empty is 0; else a
// plain decimal number of dollars, not negative, times 100 rounded to the
// nearest cent with halves away from zero ("$4.5" 450, "0.005" 1). None for
// a text that is not such a number ("-3", "abc", "1e3", "inf").
std::optional<std::int64_t> blankOrCents(std::string_view text);

// Like blankOrCents, but an empty amount is no amount (a price that must be
// given).
std::optional<std::int64_t> dollarsToCents(std::string_view text);

}  // namespace qm::desk::money
