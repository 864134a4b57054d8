// A player's streamer links: the YouTube and Twitch channel links on every
// profile that has them, opened only when they are the service's own
// channel addresses, and the editor on one's own profile ("streamer_links").
// UI thread only.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::desk {

struct pane;
struct playScene;

inline constexpr std::string_view youtubePrefix = "https://www.youtube.com/";
inline constexpr std::string_view twitchPrefix = "https://www.twitch.tv/";

// Whether an address may be opened as a channel of the service with this
// prefix: it starts with the prefix (case kept) and, read as an address, is
// https on exactly that host with a path, without user information, blanks,
// control characters, quotes or backslashes.
bool channelAddressOK(std::string_view address, std::string_view prefix);
void drawProfileStreamer(playScene& s, pane& p, const nlohmann::json& prof);
void drawStreamerSection(playScene& s, pane& p, const nlohmann::json& prof);

}  // namespace qm::desk
