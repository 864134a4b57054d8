// The ground pictures that stand in for the painted tiles: the Beta pack's
// strips of a season and the ready tile files, read from the art tree and
// installed into the terrain library when the look changes.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "internal/desk/terrain/terrain.h"

namespace qm::desk {

// Every ready tile file ("assets/terrain/ground/<flat|iso>/<kind>_v<n>.png")
// of the right size, flat and isometric; none at all with the Beta pack. A
// file that does not decode or has the wrong size is reported on the
// standard error stream and skipped.
std::optional<std::pair<terrain::tileMap, terrain::tileMap>> loadGroundTiles(bool beta);
// The Beta strips of the season by kind; missing or unreadable ones are skipped.
std::map<terrain::Kind, terrain::Pic> loadGroundStrips(const std::string& season);
// Installs a look's ground: the season's strips (Beta only; none otherwise)
// and the ready tiles.
void installGround(bool beta, const std::string& season);
// Installs the ready tiles of the look (none with the Beta pack).
void installGroundTiles(bool beta);

}  // namespace qm::desk
