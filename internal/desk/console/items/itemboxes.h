// How an item limit is told in words and how the item forms' boxes are
// read: the Items tab's defaults and a world's item settings share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm::desk {

// A limit of n uses over d days in words: "no limit" below 0, "cannot be
// used" for 0, else "3 per 30 days" (both cut to whole numbers).
std::string limitWords(double n, double d);

// A uses box with its no-limit tick: -1 when the tick is on, else the box's
// text without blanks around it as a base-10 whole number (a sign allowed)
// from 0 to 100,000; none otherwise, and for a box that does not exist.
std::optional<std::int64_t> itemLimitFrom(const std::string& box, const std::string& noLimitTick);
// A days box read the same way, from 1 to 366.
std::optional<std::int64_t> itemDaysFrom(const std::string& box);

}  // namespace qm::desk
