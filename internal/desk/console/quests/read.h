// What the quest editor's files share: the most of one item a reward may
// give, and whether a box of the kit is ticked. (Members of a reply are read
// with the kit's loose readers, kit/jsonx.h.)
#pragma once

#include <cstdint>
#include <string>

#include "internal/desk/kit/state.h"

namespace qm::desk {

// The most of one item that a quest's or a pack's reward may give.
inline constexpr std::int64_t kMostItemCount = 100000;

// Whether the kit's box id is ticked.
inline bool qTicked(const std::string& id) {
  auto it = kit.checks.find(id);
  return it != kit.checks.end() && it->second;
}

}  // namespace qm::desk
