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
#include "internal/desk/social/chat_records.h"

namespace qm::desk {

struct playScene;

inline constexpr int chatPage = 60;                           // lines per history page
inline constexpr std::chrono::seconds chatZonesEvery{30};     // the zone list at most this often
// The clock of the chat's timers (tests replace it).
inline std::function<std::chrono::steady_clock::time_point()> chatNow = [] { return std::chrono::steady_clock::now(); };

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
