// The Rankings tab of the social window: the players and empires lists of
// the world and the profile views shown in their place, with the viewer's
// empire mark on a player. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct pane;
struct playScene;

inline constexpr std::string_view rankPlayersPath = "/api/ranking?limit=100";
inline constexpr std::string_view rankEmpiresPath = "/api/ranking/empires?limit=100";

// Shows a view: "players" and "empires" reload their list; a profile view
// only becomes the view. A failed load keeps the last list and says why on
// the social window's status line.
void rankShow(playScene& s, const std::string& view);
// The whole tab inside the social window's body; every frame while it is open.
void drawRank(playScene& s, Game& g, Image& dst, rect body);
void drawRankPlayers(playScene& s, pane& p);
void drawRankEmpires(playScene& s, pane& p);
// A player's relation to the viewer's empire in words.
std::string relationWords(std::string_view relation);
// Sets the viewer's empire mark on a player ("none" removes it); on success
// the status line says so and the profile is read again.
void rankMark(playScene& s, int64_t id, const std::string& name, const std::string& mark);
// A list view ("players", "empires"), not a profile.
inline bool rankIsList(std::string_view v) { return v != "player" && v != "empire"; }
// The tab's view, which the social window's remembered one follows.
void rankSetView(playScene& s, const std::string& v);
// A ranking value as a whole number: truncated towards zero, no separators.
std::string wholeText(double v);

}  // namespace qm::desk
