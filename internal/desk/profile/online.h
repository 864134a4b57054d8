// The staff's Online tab: who is connected now, 50 to a page, a search by
// name, each row opening the profile; reloaded every 10 s while on show.
// UI thread only.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

inline constexpr int onlinePage = 50;

// One "online" order for the search text and page; while one runs the ask
// is noted and the list loaded once more after it.
void onlineLoad(playScene& s);
// "%d online", or "%d of %d online match" for a search.
std::string onlineCounts(const nlohmann::json& reply, std::string_view q);
void drawOnline(playScene& s, Game& g, Image& dst, rect body);

}  // namespace qm::desk
