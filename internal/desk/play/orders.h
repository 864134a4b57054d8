// What the order path needs of work that lives elsewhere, as slots with inert
// defaults (the rooms that own it set them), and its replaceable parts.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"

namespace qm::game {
class Conn;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// The ops whose success changes nothing in the world: no quest refresh
// follows them.
extern const std::set<std::string, std::less<>> readOnlyOrders;

struct orderSlots {
  // Brings the next quest refresh forward (after an accepted order that may
  // change the world).
  std::function<void(playScene&)> questsSoon;
  // Fetches the anti-automation challenge with a note; sets botBusy while it runs.
  std::function<void(playScene&, std::string_view note)> botFetch;
  // Marks the cached building queue of an entity to be read again.
  std::function<void(playScene&, int64_t entity)> queueStale;
  // The phone layout's top bar height (logical pixels); default 0.
  std::function<double()> topBarH;
};
inline orderSlots playSlots;

// Sends one order on a connection (default: Command of Conn). Tests replace
// it to make a send fail.
using orderSender = std::function<std::expected<void, game::Failure>(
    game::Conn&, const game::Ctx&, int64_t id, std::string_view op, const nlohmann::json& fields)>;
extern orderSender sendOrder;
// How long an order may take to go out, and then to be answered; an order
// without an answer by then completes with "no_answer". Tests shorten both.
extern std::chrono::milliseconds orderSendWait;
extern std::chrono::milliseconds orderAnswerWait;

}  // namespace qm::desk
