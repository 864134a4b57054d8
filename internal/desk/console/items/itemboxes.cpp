/*
 * Reads a use limit and its span of days from typed boxes and puts such a pair into words;
 * unusable text gives nullopt, and a negative count means no limit.
 */
#include "internal/desk/console/items/itemboxes.h"

#include <charconv>
#include <cctype>
#include <string_view>

#include <fmt/core.h>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// The box's text as a whole number from lo to hi; a missing box reads as
// empty and fails.
std::optional<std::int64_t> wholeIn(const std::string& box, std::int64_t lo, std::int64_t hi) {
  const auto it = kit.fields.find(box);
  if (it == kit.fields.end()) return std::nullopt;
  std::string_view t = it->second.value;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  // from_chars takes no plus sign, so one is dropped here: "+5" reads as 5, while "++5" fails.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Parsing must reach the end, so "12x" is refused rather than read as 12; a number too big for
  // 64 bits sets ec.
  if (ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace

std::string limitWords(double n, double d) {
  const std::int64_t uses = wholeOf(n), days = wholeOf(d);
  if (uses < 0) return "no limit";
  if (uses == 0) return "cannot be used";
  return fmt::format("{} per {} days", uses, days);
}

std::optional<std::int64_t> itemLimitFrom(const std::string& box, const std::string& noLimitTick) {
  // The tick wins over whatever the box holds, even text that would not parse.
  if (const auto it = kit.checks.find(noLimitTick); it != kit.checks.end() && it->second) return -1;
  return wholeIn(box, 0, 100000);
}

std::optional<std::int64_t> itemDaysFrom(const std::string& box) { return wholeIn(box, 1, 366); }

}  // namespace qm::desk
