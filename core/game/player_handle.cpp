// The player-handle look-up: the one part of the player record that asks the
// world server (kept apart so that the record's decoding needs no network code).
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "core/game/request.h"

namespace qm::game {

using json = nlohmann::json;

std::expected<std::string, Failure> PlayerHandle(const Ctx& ctx, std::string_view token, int64_t id,
                                                 std::string_view world) {
  if (id == 0) return std::string("Nature");
  json out;
  auto r = Do(ctx, "GET", joinURL(world, fmt::format("/api/player/{}", id)), token, nullptr, &out);
  if (!r) return std::unexpected(r.error());
  std::string handle;
  if (out.is_object()) {
    auto it = out.find("handle");
    if (it != out.end() && it->is_string()) handle = it->get<std::string>();
  }
  if (handle.empty()) return fmt::format("player {}", id);
  return handle;
}

}  // namespace qm::game
