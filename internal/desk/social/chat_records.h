// The chat's records without a scene: a line's key, its JSON reading and a
// key's parts, and the loose exact readers of the chat's replies. Nothing
// here draws or asks: the fuzz run compiles it alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/play/nav.h"

namespace qm::desk {

// A pushed text is cut past this many code points: far above what a player
// may send (400), so that no real line is cut, but a server's megabyte line
// costs the chat nothing.
inline constexpr size_t chatTextMax = 4000;

// The key of a line: its channel for "help", "empire", "global" and
// "system", else "dm:" and the other party in lower case (to when from is
// the player's own handle, any case, else from).
std::string chatKey(std::string_view channel, std::string_view own, std::string_view from, std::string_view to);
// As chatKey, with "zone:<n>" for the channel "zone".
std::string chatKeyOf(std::string_view channel, const chatMsg& m, std::string_view own);
// A line from its JSON object, read loosely (missing or mistyped members are
// empty or 0, ids exact), and its channel; the text cut to chatTextMax code
// points, never inside an emoji.
std::pair<chatMsg, std::string> chatMsgOf(const nlohmann::json& j);
// "zone:3" -> ("zone", "3"), "dm:ada" -> ("dm", "ada"), any other key -> (key, "").
std::pair<std::string, std::string> chatParts(std::string_view key);

// A text (empty for anything else); an id read exactly (a whole number or
// its digits; negative as 0, past the type at its limit); a signed whole
// number.
std::string chatString(const nlohmann::json& v);
uint64_t chatId(const nlohmann::json& v);
int64_t chatInt(const nlohmann::json& v);

}  // namespace qm::desk
