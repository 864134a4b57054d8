// The chat channels of a world: filing pushed, echoed, polled and paged
// lines into the play scene's chat model (s.nav.chat) once each, their
// counts and alerts, the history pages, the zone list, sending a line, and
// the direct conversations with their closed marks. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/play/nav.h"

namespace qm::desk {

struct playScene;

inline constexpr int chatPage = 60;                           // lines per history page
inline constexpr std::chrono::seconds chatZonesEvery{30};     // the zone list at most this often
// A pushed text is cut past this many code points: far above what a player
// may send (400), so that no real line is cut, but a server's megabyte line
// costs the chat nothing.
inline constexpr size_t chatTextMax = 4000;

// The clock of the chat's timers (tests replace it).
inline std::function<std::chrono::steady_clock::time_point()> chatNow = [] { return std::chrono::steady_clock::now(); };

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

// A pushed "chat" or "chat_batch" message (the whole raw text).
void onChat(playScene& s, const std::string& type, const std::string& raw);
// The first opening of the chat in this scene: the zones, the conversations, the shown tab.
void chatOpened(playScene& s);
void chatShow(playScene& s, const std::string& key);
// A page of the key's history: the newest (before 0) or the one older than before.
void chatLoad(playScene& s, const std::string& key, uint64_t before);
// The newest page of a zone channel, filed without counts (staff watching a zone).
void chatPoll(playScene& s, const std::string& key);
// Asks for the zone list when it is 30 s old or was never asked.
void chatZones(playScene& s);
// Sends the input line "chat.text" on the shown channel.
void chatSend(playScene& s);
void chatConversations(playScene& s);

// The direct conversations' closed marks ("dm_closed"): per world and account.
std::string dmClosedKey(playScene& s, std::string_view partner);
uint64_t dmLastID(playScene& s, std::string_view partner);
bool dmIsClosed(playScene& s, std::string_view partner, uint64_t newest);
void dmReopen(playScene& s, std::string_view partner);
// Closes a conversation's tab until a newer line comes.
void chatCloseDM(playScene& s, std::string_view partner);

}  // namespace qm::desk
