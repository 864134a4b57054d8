// The technology tree: the research window's body for one castle and its
// selected armory. One tab per tech category, the techs as square tiles in
// rows and columns with lines from each tech to the techs that need it,
// every tile showing its glyph and its state for this castle; a hovered
// tile shows the tech tooltip, a ready tile asks and then researches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"

namespace qm::desk {

struct playScene;

// The state of one tile: 0 ready, 1 researched here, 2 being researched,
// 3 not available yet, 4 short of resources, 5 the armory's queue full,
// 6 reserved for world members; with the text the tile shows.
struct techTile {
  int kind = 0;
  std::string text;
  bool operator==(const techTile&) const = default;
};

// Where the tiles of one tab go (unscrolled logical pixels).
struct techLayout {
  double tile = 0;
  std::map<int64_t, rect> rects;  // by tech id
  int rows = 1;
  double contentH = 0;
  double left = 0, pitch = 0, rowH = 0;
};

// The category tint of a key.
RGBA techTileColor(const std::string& key);
// The catalog's categories, or the one fallback "All research".
std::vector<game::TechCategory> techCategories(const playScene& s);
// The techs of a category (catalog order); the fallback category takes all,
// six to a row.
std::vector<game::Tech> techsOf(const playScene& s, const game::TechCategory& c);
techLayout layoutTechs(const std::vector<game::Tech>& techs, bool rowLabels, rect canvas);
// (prerequisite, tech) pairs worth a line: a tech with several
// prerequisites loses the lines of shared ones and of those more than a row up.
std::vector<std::pair<int64_t, int64_t>> treeEdges(const std::vector<game::Tech>& techs);
// Research places of an armory: its cached queue's, else 1; and whether it
// researches with every place taken.
int researchSlots(playScene& s, const game::Entity& armory);
bool armoryBusy(playScene& s, const game::Entity& armory);
techTile techTileOf(playScene& s, const game::Player& me, const game::Entity* armory, const game::CastleTech& ct,
                    const game::Tech& t);
void drawTechTile(playScene& s, Image& dst, const techTile& st, rect r, const game::Tech& t);
void techTileClicked(playScene& s, const game::Player& me, const techTile& st, const game::Entity* armory,
                     const game::Tech& t);
// The tech's name shortened for labels ("Mil. Science 2", "Adv. Constr.").
std::string techShort(const playScene& s, int64_t id);
// One category tab; whether it was clicked.
bool drawTechTab(Image& dst, const std::string& label, RGBA tint, bool active, rect r);
// The whole tree for one frame in area.
void drawTechTree(playScene& s, Image& dst, const game::Player& me, const game::Entity* armory, rect area,
                  const game::CastleTech& ct);

// ---- the tooltip of a hovered tile ----
struct ttLine {
  std::vector<ttPart> parts;
  double size = 13;
};
std::vector<ttLine> techTipLines(playScene& s, const game::Player& me, const techTile& st,
                                 const game::CastleTech& ct, const game::Tech& t);
std::vector<ttLine> techAffectLines(playScene& s, const game::Player& me, const game::CastleTech& ct,
                                    const game::Tech& t);
// The names of the tier-th unit of each training role for the race, without repeats.
std::vector<std::string> tierUnitNames(const playScene& s, int64_t race, int64_t tier);
// The building object of a role, of the race first.
const game::CatObject* buildingOfRole(const playScene& s, const std::string& role, int64_t race);
// The player's buildings of a type within the castle radius of (x, y).
int countOwn(const playScene& s, const game::Player& me, int64_t type, int32_t x, int32_t y);
void drawTechTip(playScene& s, Image& dst, const game::Player& me, const techTile& st, rect area, rect tile,
                 double scroll, const game::CastleTech& ct, const game::Tech& t);

}  // namespace qm::desk
