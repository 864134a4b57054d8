/*
 * Chooses the season, applies a changed look to the picture store and the ground, lists sprites
 * worth decoding early, and computes where a sprite lands on its cell. The last look is kept in
 * Game, and applyLook compares against it, so repeated calls with the same look return at once.
 * The two list builders only collect asks; decodePicturesAside passes such a list to the store.
 * The placement functions are pure arithmetic.
 */
#include "internal/desk/play/look.h"

#include <ctime>
#include <map>
#include <unordered_set>

#include "core/game/catalog.h"
#include "core/game/map.h"

#include "internal/desk/kit/assets.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

std::string seasonOfMonth(int month, bool seasons) {
  if (!seasons) return "summer";
  if (month >= 4 && month <= 8) return "summer";
  if (month >= 9 && month <= 11) return "fall";
  return "winter";
}

std::string seasonOf(std::chrono::system_clock::time_point t, bool seasons) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return seasonOfMonth(tm.tm_mon + 1, seasons);
}

void applyLook(Game& g, bool beta, const std::string& season, bool iso) {
  if (beta == g.lookBeta && season == g.lookSeason && iso == g.lookIso) return;
  // Must be worked out before the new values overwrite the old ones.
  const bool ground = beta != g.lookBeta || season != g.lookSeason;
  g.lookBeta = beta;
  g.lookSeason = season;
  g.lookIso = iso;
  if (g.assets) g.assets->look = {beta, season, iso};
  if (!ground) return;
  std::map<std::string, Image> strips;
  if (beta) {
    for (const char* kind : {"grass", "lush", "iron", "gold"})
      if (Image img = loadIcon("assets/beta/terrain/" + season + "/ground_" + kind + ".png")) strips[kind] = img;
  }
  // For the classic pack the strips are empty, and for Beta a picture that failed to load is left
  // out. The terrain is reloaded last, after both ground settings are in place.
  slot(mapDraw.useGround, strips);
  slot(mapDraw.useGroundTiles, beta);
  slot(mapDraw.reloadTerrain);
}

std::vector<spriteAsk> modelPictureAsks(const game::Map& m) {
  // The store's picture of a type depends on the cell only through the
  // cell's hash modulo 3 (the original trees) and modulo 8 (the Beta
  // pack's): one ask per type and hash modulo 24 covers every picture.
  std::unordered_set<uint64_t> seen;
  std::vector<spriteAsk> out;
  m.Each([&](const game::Entity& e) {
    // The hash part is below 24, so it fits under the type shifted by 8 bits and keys can't
    // collide.
    const uint64_t key = uint64_t(uint32_t(e.Type)) << 8 | cellHash(e.X, e.Y) % 24;
    if (seen.insert(key).second) out.push_back({e.Type, e.X, e.Y, true});
  });
  return out;
}

std::vector<spriteAsk> buildPictureAsks(const game::Catalog& cat, int64_t race) {
  std::vector<spriteAsk> out;
  for (const game::CatObject* o : cat.Buildable(race))
    if (o->Kind == "building") out.push_back({o->ID, 0, 0, false});
  return out;
}

void decodePicturesAside(playScene& s, const std::vector<spriteAsk>& asks) {
  if (!s.g || !s.g->assets) return;
  s.g->assets->decodeAside(asks, {s.pack == "beta", s.frameSeason(std::chrono::system_clock::now()), s.iso});
}

engine::Image openTerrain(bool beta, const std::string& season, const std::string& name) {
  if (beta) {
    if (Image img = loadIcon("assets/beta/terrain/" + season + "/" + name)) return img;
  }
  return loadIcon("assets/terrain/" + name);
}

// With c = 66, a 150 pixel picture is drawn 75 wide at scale 0.5, its top 48.7 above the centre. A
// width of 0 takes the small branch, so nothing divides by it.
placed placeFlat(int picW, double sx, double sy, double c) {
  if (picW < 76) return {sx - c / 2, sy - c / 2, c / 75};
  const double d = c * 75 / 66;
  return {sx - d / 2, sy - 48.7 * d / 75, d / picW};
}

placed placeIso(int picW, double sx, double sy, double tw, double th, double c) {
  // A small picture stands with its bottom on the tile's lower corner, th / 2 below the centre.
  if (picW < 76) return {sx - c / 2, sy + th / 2 - c, c / 75};
  const double d = tw * 75 / 72;
  return {sx - d / 2, sy - 55.5 * d / 75, d / picW};
}

}  // namespace qm::desk
