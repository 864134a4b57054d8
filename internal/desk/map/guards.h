// The Ruined on the map: the breathing spawn marker and the ghost of the
// coming monster on a Ruined reservation, and the guards: Ruined units in the
// padding ring around the player's castle areas, outlined cell by cell.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
struct Player;
struct XY;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// How far the ghost has come: 0 three hours or more before readyAt, 1 at it.
double ghostDone(int64_t readyAtMs, int64_t serverNowMs);
// The ghost's colour scale: 0.12 + 0.38 · done.
double ghostAlpha(int64_t readyAtMs, int64_t serverNowMs);
// The marker's width and colour scale at Unix ms for ring radius rx.
double spawnMarkerSize(double rx, int64_t unixMs);
double spawnMarkerAlpha(int64_t unixMs);

// The guard rule for a unit of type at (x, y): beyond R on one axis and
// within R + P on both of some castle; a Kobold (345) anywhere within R + P.
bool guardAt(std::string_view cls, int64_t type, int32_t x, int32_t y, const std::vector<game::XY>& castles,
             int64_t R, int64_t P);
bool ruinedGuardOf(playScene& s, const game::Player* me, const game::Entity& e);
std::vector<game::Entity> ruinedGuards(playScene& s, const game::Player* me);

void drawSpawnSpot(playScene& s, Game& g, Image& dst, double sx, double sy, double rx, double ry,
                   const game::Entity& r);
void drawRuinedGuards(playScene& s, Game& g, Image& dst, rect mapN);

}  // namespace qm::desk
