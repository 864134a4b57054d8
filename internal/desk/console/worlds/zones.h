// A world's zones: the small map of coloured squares with the zones'
// figures, switching a zone's opening to brand-new players, making a new
// zone, and one zone's grid of castle areas with the castles made, deleted
// or filled in by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

// The Zones page's state (worldsTab::zones).
struct zonesState {
  std::string world;    // the world whose zones record is held
  nlohmann::json data;  // its last zones record; null until one arrived
  std::string err;      // the last load's failure
  std::string filled;   // the world the "Spawn a new zone" form was last filled for
};

// The zone map's state (worldsTab::zmap).
struct zoneMapState {
  std::string world;
  int zone = 0;
  nlohmann::json data;  // the zone's castle-area record; null until it arrived
  std::string err;
  int col = 0;  // the selected area: column from the left (1 ..), 0 for none
  int row = 0;  // row from the bottom (1 ..)
};

// The colour of a zone's state.
RGBA zoneColour(std::string_view state);
// "12.3%": rounded to one decimal, shortest form.
std::string pctText(double v);
// The figures line of a zone under the pointer.
std::string zoneDetail(const nlohmann::json& zone);
// The side of a zone's square in a pane width wide for zones up to column
// maxX: at most 46, and never below 8 however many columns there are.
double zoneSide(double width, std::int64_t maxX);
// Where the square of the zone at (x, y) lies in a map of rows up to maxY,
// from the map's top left (y 0 is the bottom row).
std::pair<double, double> zoneCellAt(std::int64_t x, std::int64_t y, std::int64_t maxY, double side);

// The New players cell of a zone: "never" for zone 1, "full" for a closed
// zone at or past the threshold, else its switch (plain text offline).
cell zoneSwitchCell(const nlohmann::json& zone, std::int64_t threshold, bool online);

// The most areas per side a zone's grid is shown with. Its size × size
// letters come in one reply, which the console reads up to 1 MiB: 1024 is
// the largest side whose letters can arrive at all, so a larger size is no
// zone the world has.
inline constexpr std::int64_t kZoneMapSideMax = 1024;
// Why a castle-area record is not shown (its size past kZoneMapSideMax), or
// "" when it can be.
std::string zoneMapRefusal(const nlohmann::json& rec);
// The castle-area grid's pitch in a pane width wide: held between 8 and 24.
int zoneMapPitch(double width, std::int64_t size);
// The letter of the area at (col, row), both from 1 with row 1 the bottom
// row; '?' outside the grid, for a size past kZoneMapSideMax, or when cells
// does not hold size × size letters.
char zoneMapAt(const nlohmann::json& rec, std::int64_t col, std::int64_t row);
RGBA zoneMapColour(char letter);
// The words for what stands on an area of that letter.
std::string zoneMapWords(char letter);

}  // namespace qm::desk
