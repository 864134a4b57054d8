// One request to the world server over HTTP with the session token, on a
// background task, its decoded answer handed back on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"

namespace qm::desk {

struct playScene;

using restDone = std::function<void(const std::expected<nlohmann::json, game::Failure>&)>;
// method and path (under the world's address), body (null: none); 20 s
// time-out; done runs on the UI thread unless the scene is gone. A failure
// without an answer from the server also has the link probed.
void rest(playScene& s, std::string_view method, std::string_view path, const nlohmann::json* body, restDone done);

// The sentence a panel shows for a failed request: a refusal's message less
// a leading "world: " (translated or English), else its code in words, else
// "the world answered <status>", first letter upper-cased and no full stop
// added; any other failure is "The world could not be reached: <why>".
std::string restMsg(const game::Failure& e);

// The display name of an owner id: nature, the Ruined, "an empire" for the
// empires' ids, a known player's name, or "player <id>" while the name is
// being looked up (once per id).
std::string nameOf(playScene& s, int64_t owner);
// The owner ids of the empires (F0000001 to FFFFFFFD) and of the Ruined.
inline constexpr int64_t firstEmpireOwner = 0xF0000001, lastEmpireOwner = 0xFFFFFFFD, ruinedOwner = 0xFFFFFFFE;
inline bool isEmpireOwner(int64_t id) { return id >= firstEmpireOwner && id <= lastEmpireOwner; }
// The tag an empire object's name carries in front, "[TAG] name" giving
// "TAG" (bytes up to the first "]"; "[]x" gives ""); a name of 2 bytes or
// fewer, without a leading "[" or without "]" gives the translated "an
// empire". Tags compare byte for byte.
std::string empireTagOf(std::string_view name);

}  // namespace qm::desk
