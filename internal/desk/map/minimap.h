// The overview-map painter shared by the area minimap and the world map
// window: the tile bytes of a "minimap" answer, the table of castle kinds,
// the painting of one viewport, the kind key with its show/hide switches and
// the tip of the castle under the cursor. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/replies.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

// ---- tile bytes ----
// Bits 0-2: the ground code; 3-5: the occupant kind index; 6 and 7: full strength.
inline constexpr std::array<RGBA, 5> tileGround{
    {{0, 0, 0, 0}, {60, 72, 44, 255}, {28, 74, 36, 255}, {42, 88, 146, 255}, {184, 144, 48, 255}}};
// Occupant kinds by index; 0 is nobody, 5 a second "neutral", no index is "ruined".
inline constexpr std::array<const char*, 8> tileKinds{"", "self", "ally", "neutral", "enemy", "neutral", "nature",
                                                      "empire"};
// The ground colour of a tile byte (codes 5 to 7 wrap to 0 to 2).
inline RGBA groundOf(uint8_t b) { return tileGround[(b & 7) % 5]; }

// ---- castle kinds ----
struct mmKind {
  const char* key;
  const char* label;  // English, shown through Of
  RGBA col;
};
// In key order.
inline constexpr std::array<mmKind, 7> mmKinds{{
    {"self", "Yours", {255, 255, 255, 255}},
    {"empire", "Your empire", {74, 158, 255, 255}},
    {"ally", "Allies", {61, 224, 74, 255}},
    {"enemy", "Enemies", {240, 72, 60, 255}},
    {"neutral", "Others", {255, 216, 31, 255}},
    {"nature", "Nature", {154, 122, 88, 255}},
    {"ruined", "Ruined", colRuined},
}};
// The kind key of a relation word: "admin" is "nature", "member" is
// "empire", the table's own words stay, anything else is "neutral".
std::string mmKindOf(std::string_view rel);
// The kind's colour; a kind outside the table has the colour of "neutral".
RGBA mmColour(std::string_view kind);
// The kind's label, translated; "Others" for a kind outside the table.
std::string mmLabel(std::string_view kind);

// Kind keys switched off (flag true); a missing key is shown.
using mmHidden = std::map<std::string, bool>;

// The decoded tiles of one answer, kept by each user of the painter.
struct tileState {
  // The answer the pictures were made from, held so that its identity stays
  // its own while compared.
  std::shared_ptr<const game::Minimap> ref;
  std::string raw;  // the W·H tile bytes
  Image terr;       // the ground picture
  Image occ;        // the occupant picture
  std::string sig;  // what occ was made for
  bool usable = false;
  std::vector<uint8_t> px;  // the occupant picture's pixels, reused

  // Makes the ground picture of m's tiles unless m is the answer already
  // held; true when the grid is usable (1..4096 a side, standard base64 of
  // exactly W·H bytes). A rejected answer stays held and is not read again.
  bool decode(const std::shared_ptr<const game::Minimap>& m);
  // The occupant picture for the hidden set and the hover kind (empty: none),
  // remade only when either changed; call after decode returned true.
  const Image& occupants(const mmHidden& hide, std::string_view hover);
};

// The play scene's overview state: the hidden kinds shared by both maps and
// the world map window's tiles.
struct minimapState {
  mmHidden hide;
  tileState tiles;
};

// One paint request. Cell (x, y) covers screen x from x·scale + ox and
// screen y up to oy − y·scale (y grows upward on the map).
struct mmView {
  std::shared_ptr<const game::Minimap> m;
  rect sq;  // the viewport on the target
  double scale = 1, ox = 0, oy = 0;
  const mmHidden* hide = nullptr;
  std::string hover;  // kind under the mouse in the key
  bool noFog = false, noTiles = false;
  tileState* tiles = nullptr;
  bool noLabels = false, noBorder = false, noCamera = false;
};

// The main view whose frame the painter draws: the camera centre in cells
// and the cell size of the main map.
struct mmCamera {
  double cx = 0, cy = 0, cell = 32;
};

// Draws a W × H picture of t's grid into v's viewport at alpha.
void drawTilePicture(Image& dst, const Image& img, const game::MinimapTiles& t, const mmView& v, double alpha);
// Paints v: zones, ground, fog, outlines and numbers, occupants, castles, the
// frame of the main view (mr, the main map's rectangle) and the border, all
// clipped to v.sq. Returns the castle under the cursor, if any.
std::optional<game::MinimapCastle> mmPaint(Image& dst, const mmView& v, rect mr, const mmCamera& cam);
// The castle whose shown dot lies nearest the cursor within 8 px, inside v.sq; null when none.
const game::MinimapCastle* mmCastleAt(const mmView& v);
// The frame of the main view and the border of v.sq, as mmPaint ends.
void mmPaintFrame(Image& dst, const mmView& v, rect mr, const mmCamera& cam);
// Castles by kind whose dot lies in sq; hidden kinds are counted too.
std::map<std::string, int> mmCounts(const game::Minimap& m, rect sq, double scale, double ox, double oy);
// The key of kinds in the band of window r below sq, with counts when given;
// a click on a row flips its kind in hide (none: a switch lasts one frame).
// Returns the kind under the mouse, empty when none or a dialog is open.
std::string drawMinimapKey(Image& dst, rect r, rect sq, const std::map<std::string, int>* counts, mmHidden* hide,
                           bool dialogOpen);
// The tip's two lines for castle c before they are cut to width: who holds
// it, then its kind, cell and zone.
std::pair<std::string, std::string> minimapTipText(const game::Minimap& m, const game::MinimapCastle& c);
// The tip of castle c near the cursor (mx, my), kept inside mr.
void drawMinimapTip(Image& dst, rect mr, const game::Minimap& m, const game::MinimapCastle& c, int mx, int my);

}  // namespace qm::desk
