// Sending a finished settler out to found a castle: the settler block of an
// own castle's card, the zone map on which the player picks a zone (the
// castle relocation opens the same map in its own mode), the far-away
// question, the castle-area step of worlds whose placement is "chosen", and
// the orders "settler_zones", "settler_areas" and "send_settler".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game/areas.h"
#include "core/game/map.h"
#include "core/game/replies.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct areaScreen;
struct panel;
struct playScene;

// The open zone map.
struct settlerMap {
  game::Entity castle;       // the castle the settler leaves from, or the castle being moved
  game::SettlerZones list;
  int sel = -1;              // index into list.Zones; -1: none chosen
  bool reloc = false;        // opened by the castle relocation
};
// One line of a zone's details.
struct settlerNote {
  RGBA col;
  std::string text;
};

// The zone chosen when the map opens: the last eligible recommended zone,
// else the first eligible default zone, else none (-1).
int initialZone(const game::SettlerZones& zones);

// ---- the castle card ----
// "Settlers ready (%d)" with its note and "Send a settler out"; nothing
// without a ready settler.
void sendSettlerActions(playScene& s, panel& p, int ready, const game::Entity& castle);
void chooseSettlerZone(playScene& s, const game::Entity& castle);
void askSettlerZone(playScene& s, const game::Entity& castle, game::SettlerZones zones);

// ---- the zone map ----
// The map takes the frame's input while it is open and no dialog is; Escape closes it.
bool updateSettlerMap(playScene& s);
rect settlerMapRect(playScene& s, Game& g);
// A small square with clipped corners centred on (cx, cy).
void drawDot(Image& dst, RGBA c, double cx, double cy, double side);
std::vector<settlerNote> settlerNotes(const std::string& empire, const game::SettlerZone& z);
// The notes as the map shows them: in relocation mode the English words of a
// settler that cannot go speak of the castle instead.
std::vector<settlerNote> mapNotes(const settlerMap& m, const game::SettlerZone& z);

// Where the zone map's tiles lie in its rectangle r (logical pixels). The
// grid's columns and rows come from the largest GX and GY, counted in 64
// bits so a zone far out of the layout gives tiny tiles instead of a wrapped
// count; tiles under one pixel are not drawn (drawn false).
struct settlerLayout {
  bool wide = false;
  int64_t cols = 1, rows = 1;
  double pitch = 0, gridX = 0, gridY = 0;  // the tile grid's top-left
  double detailH = 190;
  bool drawn = true;
  // The square of the zone at (gx, gy) without its 2-pixel inset.
  rect tile(int64_t gx, int64_t gy) const;
};
settlerLayout layoutSettlerMap(rect r, const game::SettlerZones& zones);
void drawSettlerMap(playScene& s, Game& g, Image& dst);

// ---- after a zone is chosen ----
void confirmSettlerZone(playScene& s, const settlerMap& m, const game::SettlerZone& z);
void sendSettler(playScene& s, int zone, bool far, const game::Entity& castle);
void openSettlerAreas(playScene& s, int zone, bool far, const game::Entity& castle);
std::shared_ptr<areaScreen> newSettlerAreaScreen(playScene& s, int zone, bool far, const game::Entity& castle,
                                                 game::ZoneAreas first);

}  // namespace qm::desk
