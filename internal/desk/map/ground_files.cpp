/*
 * Decodes ground pictures from the asset tree and hands them to the terrain library as shared,
 * read-only pixels. With Beta the season's strips go in beside empty tile maps; otherwise the
 * strips are empty and the ready tiles go in. Nothing is cached here, so each install of a look
 * reads its files again.
 */
#include "internal/desk/map/ground_files.h"

#include <cstdio>

#include <fmt/core.h>

#include "engine/pixels.h"
#include "internal/desk/kit/assets.h"

namespace qm::desk {

namespace {

// A file that does not open gives nullopt without a message either way; quiet silences only a
// decode failure.
std::optional<engine::Pixels> readPicture(const std::string& path, bool quiet) {
  // "assets/beta/a.png" is opened as "beta/a.png"; a path under seven characters would make substr
  // throw.
  auto bytes = assetFS().open(std::string_view(path).substr(7));  // below "assets/"
  if (!bytes) return std::nullopt;
  auto px = engine::decodePixels(*bytes);
  if (!px) {
    if (!quiet) fmt::print(stderr, "the ground picture {} cannot be read: {}\n", path, px.error());
    return std::nullopt;
  }
  return std::move(*px);
}

}  // namespace

std::optional<std::pair<terrain::tileMap, terrain::tileMap>> loadGroundTiles(bool beta) {
  if (beta) return std::nullopt;
  terrain::tileMap flat, iso;
  for (terrain::Kind k = 0; k < 4; k++)
    for (int v = 0; v < 4; v++)
      for (bool isIso : {false, true}) {
        std::string path = terrain::groundTileName(k, v, isIso);
        auto px = readPicture(path, false);
        if (!px) continue;
        int ww = isIso ? terrain::isoW : terrain::flatSize, wh = isIso ? terrain::isoH : terrain::flatSize;
        if (px->w != ww || px->h != wh) {
          fmt::print(stderr, "the ground picture {} is {} x {}, it must be {} x {}: it is not used\n", path, px->w, px->h,
                     ww, wh);
          continue;
        }
        (isIso ? iso : flat)[{k, v}] = std::make_shared<const engine::Pixels>(std::move(*px));
      }
  // Without Beta the pair is returned even if every file was skipped, with both maps empty, so
  // nullopt means Beta and not a failed read.
  return std::pair{std::move(flat), std::move(iso)};
}

std::map<terrain::Kind, terrain::Pic> loadGroundStrips(const std::string& season) {
  std::map<terrain::Kind, terrain::Pic> strips;
  for (terrain::Kind k = 0; k < 4; k++)
    if (auto px = readPicture("assets/beta/terrain/" + season + "/ground_" + terrain::kindWord(k) + ".png", true))
      strips[k] = std::make_shared<const engine::Pixels>(std::move(*px));
  return strips;
}

void installGround(bool beta, const std::string& season) {
  terrain::UseGround(beta ? loadGroundStrips(season) : std::map<terrain::Kind, terrain::Pic>{});
  installGroundTiles(beta);
}

void installGroundTiles(bool beta) {
  auto tiles = loadGroundTiles(beta);
  if (tiles)
    terrain::UseGroundTiles(std::move(tiles->first), std::move(tiles->second));
  else
    terrain::UseGroundTiles({}, {});
}

}  // namespace qm::desk
