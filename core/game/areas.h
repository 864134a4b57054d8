// Start zones and castle areas: a world is divided into numbered zones and a
// zone into a square grid of castle areas, each of which can hold one castle.
// The joining flow asks which start zones the world offers, reads a zone's
// grid and joins at one area; inside a world the same grid comes back as the
// data of the "settler_areas" command. All requests are synchronous: run
// them on a background task.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"
#include "core/game/world.h"

namespace qm::game {

// One castle area of a zone, counted from 0; row 0 is the bottom row as every
// screen draws it, columns grow to the right.
struct Area {
  int64_t Col = 0;  // "col"
  int64_t Row = 0;  // "row"
};

// The letters of a castle-area grid.
inline constexpr char AreaFree = '.';    // a castle can be founded here
inline constexpr char AreaEmpire = 'e';  // a castle of the player's empire
inline constexpr char AreaOwn = 'o';     // one of the player's own castles
inline constexpr char AreaRuined = 'r';  // a castle of the Ruined
inline constexpr char AreaTaken = 'x';   // any other castle or village; also off the grid

// The castle-area grid of one zone.
struct ZoneAreas {
  int64_t Zone = 0;       // "zone"
  std::string Name;       // "name"
  int64_t Size = 0;       // "size": the grid is Size × Size areas
  std::string Cells;      // "cells": one letter per area, row by row from row 0
  int64_t Free = 0;       // "free"
  int64_t Total = 0;      // "total"
  std::string Placement;  // "placement": the world's placement rule

  // The letter of an area: 'x' off the grid (or for any Size of 0 or less)
  // and past the end of Cells, so a short grid reads as taken.
  char At(Area a) const;
};

// A start zone offered to a joining player.
struct ZoneChoice {
  int64_t Number = 0;        // "number"
  std::string Name;          // "name"
  int64_t Players = 0;       // "players"
  double Percent = 0;        // "percent": how full, 0 to 100
  bool Recommended = false;  // "recommended"
};

struct JoinZoneList {
  std::vector<ZoneChoice> Zones;  // "zones"
  std::string Placement;          // "placement"
};

// The placement rule under which the player picks the castle area.
inline constexpr std::string_view PlacementChosen = "chosen";

// Decodes the data of a "settler_areas" result. On failure the text names
// the member; what was read so far is not returned.
std::expected<ZoneAreas, std::string> ParseZoneAreas(std::string_view raw);
std::expected<ZoneAreas, std::string> DecodeZoneAreas(const nlohmann::json& j);

// GET <world>/api/join-zones. An empty or missing placement reads "original".
std::expected<JoinZoneList, Failure> JoinZonesInfo(const Ctx& ctx, std::string_view token, const World& world);

// GET <world>/api/join-areas?zone=<zone in plain decimal>.
std::expected<ZoneAreas, Failure> JoinAreas(const Ctx& ctx, std::string_view token, int64_t zone, const World& world);

// POST <world>/api/join {"race", "zone", "area": {"col", "row"}}, all three
// always sent. True when joined; false with no error when the account had
// joined already (a 409 whose code holds "already"); any other failure as it
// came, "area_taken" when the area was taken after the grid was read.
std::expected<bool, Failure> JoinAt(const Ctx& ctx, std::string_view token, int64_t race, int64_t zone, Area area,
                                    const World& world);

}  // namespace qm::game
