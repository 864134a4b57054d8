// Castle names: the editor in the selection panel's title line for one's
// own castles, the order "castle_name", and the name labels over named
// buildings on the map with the report mark on others'. UI thread only.
#pragma once

#include <string>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct Game;
struct playScene;

inline constexpr int castleNameMax = 20;
inline constexpr double castleLabelCell = 28;  // labels show from this cell size on

bool canNameCastle(playScene& s, const game::Entity& e);
void drawPanelTitle(playScene& s, Image& dst, const std::string& title, double x, double y, const game::Entity& e);
// The open editor's keys; true while it has the keyboard.
bool updateNameEdit(playScene& s);
void commitNameEdit(playScene& s);
void sendCastleName(playScene& s, const std::string& text, int64_t entity);
void drawPencil(Image& dst, RGBA c, double x, double y);
// The label of a named building over (cx, top); the report mark's rectangle, or an empty one.
rect drawCastleLabel(playScene& s, Game& g, Image& dst, const game::Entity& e, double cx, double top, double cell);
// Opens the editor for the entity with this text and the keyboard.
void openNameEdit(playScene& s, int64_t entity, const std::string& text);

}  // namespace qm::desk
