// The side panel: what the selection is (an entity, an empty cell or
// nothing) above the action panel, in the plain column or inside the
// framed look's card; the status line box over the map; and the small
// services other panels use: folded sections kept on the player's record,
// wiki links and the gate note.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::game {
class Catalog;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// The side panel of this frame: the phone sheet, the framed side or the plain column.
void drawSide(playScene& s, Game& g, Image& dst);
// The panel's content from the left x.
void drawSideBody(playScene& s, Game& g, Image& dst, double x);
// The plain footer's free span between its buttons: (left x, width).
std::pair<double, double> footerTextSpan(playScene& s, Game& g);
// The "more" / "less" switch of a description.
void descToggle(playScene& s, Image& dst, std::string_view word, rect r);
// The status line box over the map.
void drawStatus(playScene& s, Game& g, Image& dst, rect mapR);

// The note added to gate descriptions; empty for anything else.
std::string gateNote(playScene& s, const game::Entity& e);
std::string speedWords(int64_t n);

// The wiki: page titles by race, the site (a setting), page titles of object
// types, addresses, and the button and icon.
inline const std::map<int64_t, std::string> wikiRaceTitles = {
    {1, "Elf"}, {2, "Goblin"}, {3, "Human"}, {4, "Ogre"}, {5, "Night Elf"}};
inline std::string wikiSite = "https://wiki.quellmarch.example/";
std::string wikiTitle(const game::Catalog* cat, int64_t type);
std::string wikiURL(std::string_view title);
void openWiki(std::string_view title);
void drawWikiIcon(Image& dst, RGBA c, double x, double y, double size);
void wikiItemButton(playScene& s, Image& dst, int64_t type, rect r);

// Folded sections on the player's record.
bool folded(playScene& s, const std::string& key);
// Changes the local list and sends "set_fold"; nothing when already so.
void setFolded(playScene& s, const std::string& key, bool on);

}  // namespace qm::desk
