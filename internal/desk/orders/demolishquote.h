// What tearing a building down would give back, as the world server quotes
// it ("demolish_info") and reports it ("demolish"), and the sentences that
// word it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/player.h"

namespace qm::desk {

struct demolishQuote {
  game::Resources Refund;  // "refund"
  int64_t Percent = 0;     // "percent"; 0 or less: nothing comes back
  std::string Reason;      // "reason": "old", "free", "used", "fresh", "upgraded"
  bool Busy = false;       // "busy": it cannot be destroyed now
  std::string BusyWhy;     // "busy_why"
  int64_t PopNow = 0;      // "pop_now"
  int64_t PopAfter = 0;    // "pop_after"
  int64_t StorageAfter = 0;  // "storage_after"
  game::Resources Lost;    // "lost"
};
// The quote, or none when the data is no object or a member has the wrong type.
std::optional<demolishQuote> parseDemolishQuote(std::string_view data);

// Why a busy building cannot go, by BusyWhy.
std::string busyText(const demolishQuote& q);
// The confirmation's lines: the question, the reason wrapped at 15 px to
// 380 px, and what comes back (refundWords, when Percent is above 0).
std::vector<std::string> demolishLines(const std::string& name, const demolishQuote& q, bool underConstruction,
                                       const std::string& refundWords);

}  // namespace qm::desk
