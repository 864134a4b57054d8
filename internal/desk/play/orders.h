// The order path's replaceable parts and the ops that change nothing in the
// world. What it needs of work that lives elsewhere is in the scene's slots
// (hooks.h).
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


// Sends one order on a connection (default: Command of Conn). Tests replace
// it to make a send fail.
using orderSender = std::function<std::expected<void, game::Failure>(
    game::Conn&, const game::Ctx&, int64_t id, std::string_view op, const nlohmann::json& fields)>;
extern orderSender sendOrder;
// How long an order may take to go out (10 s), and then to be answered (the
// world link's 30 s); an order without an answer by then completes with
// "no_answer" and a message that the answer is late, and its answer is still
// taken when it comes. Tests shorten both.
extern std::chrono::milliseconds orderSendWait;
extern std::chrono::milliseconds orderAnswerWait;

}  // namespace qm::desk
