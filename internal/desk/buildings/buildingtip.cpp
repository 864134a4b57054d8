/*
 * Turns map state into two per-frame aids: a text box for the building under the pointer and a
 * glow over the player's buildings of one kind. For the box, the pointer becomes a cell, the cell
 * a building entity, and the entity lines of text, which are wrapped and measured before the box
 * picks a side of the pointer. The glow starts from the kind held in the build state and walks the
 * map's entities. That held kind also keeps the two apart: while it is set the tip is withheld,
 * and without it the glow is.
 */
#include "internal/desk/buildings/buildingtip.h"

#include <algorithm>

#include "core/game/catalog.h"
#include "core/game/player.h"
#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA tipBack{24, 20, 14, 238};

// Both ends of the range count, so 316 matches and 317 does not.
bool ruinedType(int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

// Anything over the map that hides the buildings' tips and glow.
bool mapCovered(playScene& s) {
  return s.dlg || slot(playHook.sareasOpen, s) || slot(playHook.bigWindowOpen, s);
}

// The owner's display name, never carrying a picture into the tip.
std::string ownerName(playScene& s, int64_t owner) {
  // Owner 0 never reaches learnOwner. An owner with no entry yet is handed to it and shown by
  // number until the owners map holds a name.
  if (owner == 0) return lang::T("buildingtip.nature");
  if (auto it = s.owners.find(owner); it != s.owners.end()) return plainText(it->second);
  s.learnOwner(owner);
  return lang::T("scene_play.player_d", owner);
}

}  // namespace

std::string itoa2(int64_t x, int64_t y) { return commas(double(x)) + ", " + commas(double(y)); }

std::optional<game::Entity> buildingAtMouse(playScene& s, Game& g) {
  // A touch screen has no hovering pointer, so there a tip needs a finger held down.
  if (touchMode && !engine::isMouseButtonPressed(engine::MouseButton::left)) return std::nullopt;
  // The map test comes first because everything below dereferences s.m.
  if (!s.m || (s.bld && s.bld->buildSel) || slot(playHook.empirePlacing, s) || s.pop || mapCovered(s) ||
      slot(playHook.welcomeShown, s) || s.linkIsDown().first)
    return std::nullopt;
  const rect mapN = mapRectN(g);
  const auto [cx, cy] = pointer();
  // pointer() is in logical units while the map works in scaled pixels: at a scale of 2, pointer
  // (100, 50) is tested as (200, 100). The social window's rectangle below is compared with the
  // unscaled pair.
  const double k = std::max(1.0, g.k);
  const int rx = int(cx * k), ry = int(cy * k);
  if (!s.mouseOnMap(g, rx, ry, mapN)) return std::nullopt;
  if (slot(playHook.socialOpen, s)) {
    const rect sr = slot(playHook.socialRect, s);
    if (cx >= sr.x && cy >= sr.y && cx < sr.x + sr.w && cy < sr.y + sr.h) return std::nullopt;
  }
  if (s.cell < 8) return std::nullopt;
  const auto [x, y] = s.cellAt(rx, ry, mapN);
  // A cell that is not visible now gives no tip, even if the map still holds a building there.
  if (!s.m->Visible(x, y)) return std::nullopt;
  for (game::Entity& e : s.m->At(x, y))
    if (e.Class == "building") return std::move(e);
  return std::nullopt;
}

std::vector<std::string> buildingTipLines(playScene& s, int64_t now, const game::Entity& e) {
  std::string kind;
  if (s.g && s.g->assets)
    if (auto [o, found] = s.g->assets->Object(e.Type); found) kind = o.Name;
  if (kind.empty()) kind = lang::T("buildingtip.building");
  std::string owner = lang::T("buildingtip.player_s", ownerName(s, e.Owner));
  // Later tests override earlier ones: a Ruined type hides the player's name, and an empire owner
  // replaces either.
  if (ruinedType(e.Type) || e.Owner == ruinedOwner) owner = lang::Of("The Ruined");
  if (isEmpireOwner(e.Owner))
    owner = lang::T("buildingtip.empire_s", plainText(empireTagOf(e.Name)));
  std::vector<std::string> out{owner, lang::T("buildingtip.building_s", plainText(kind)),
                               lang::T("buildingtip.coordinates") + itoa2(e.X, e.Y)};
  // The comparison is strict, so at the exact moment of ReadyAt the building already counts as
  // finished.
  if (now < e.ReadyAt) out.push_back(lang::T("buildingtip.under_construction"));
  return out;
}

void drawBuildingTip(playScene& s, Game& g, Image& dst) {
  const auto e = buildingAtMouse(s, g);
  if (!e) return;
  // The server's clock, not the device's: a construction ends on the server.
  std::vector<tipLine> lines;
  for (std::string& t : buildingTipLines(s, s.m->ServerNow(), *e)) lines.push_back({std::move(t), "", colText});
  const double W = g.w, H = g.h;
  // Wrapping must come before measuring, since it changes both the widest line and the number of
  // lines; three lines make a box 14 + 60 = 74 high.
  lines = wrapTip(lines, 14, std::min(360.0, W - 40));
  const double w = tipWidth(lines, 14) + 24, h = 14 + 20.0 * double(lines.size());
  const auto [cx, cy] = pointer();
  double x = cx + 18, y = cy + 20;
  // Near the right edge the box flips to the pointer's other side: with W 1280, w 200 and cx 1100,
  // 1318 passes 1274, so x becomes 888.
  if (x + w > W - 6) x = cx - w - 12;
  if (y + h > H - 6) y = cy - h - 12;
  fillRect(dst, x, y, w, h, tipBack);
  strokeRect(dst, x, y, w, h, 1, colGold);
  // The gold line is recognised by its text, so this key must stay the one buildingTipLines
  // pushes.
  const std::string building = lang::T("buildingtip.under_construction");
  for (size_t i = 0; i < lines.size(); ++i)
    drawText(dst, lines[i].l, x + 12, y + 7 + 20.0 * double(i), 14, lines[i].l == building ? colGold : colText);
}

std::vector<game::Entity> ownOfKind(playScene& s, const game::Player& me, const game::CatObject& o) {
  std::vector<game::Entity> out;
  if (!s.m) return out;
  s.m->Each([&](const game::Entity& e) {
    if (e.Class == "building" && e.Owner == me.ID && e.Type == o.ID) out.push_back(std::move(e));
  });
  return out;
}

void drawBuildGlow(playScene& s, Game&, Image& dst, rect mapN) {
  if (!s.bld || !s.bld->buildSel || slot(playHook.empirePlacing, s) || s.dlg || researchOpen(s) ||
      slot(playHook.bigWindowOpen, s) || slot(playHook.sareasOpen, s) || slot(playHook.overlayOff, "build_glow"))
    return;
  const auto me = s.player();
  if (!me) return;
  glowSameBuildings(s, dst, *me, *s.bld->buildSel, mapN);
}

void glowSameBuildings(playScene& s, Image& dst, const game::Player& me, const game::CatObject& o, rect mapN) {
  if (s.cell < 8) return;
  // The pulse only dims: at 1 the fill's alpha is 34, at 0 it is 34 * 0.85, cut to 28.
  const double k = 0.85 + 0.15 * pulse(1.6);
  const RGBA line = slot(playHook.overlayColour, "build_glow", RGBA{57, 230, 86, uint8_t(180 * k)});
  const RGBA fill = slot(playHook.overlayColour, "build_glow", RGBA{64, 255, 96, uint8_t(34 * k)});
  for (const game::Entity& e : ownOfKind(s, me, o)) {
    const pt p = s.screenOf(e.X, e.Y, mapN);
    // The margin of one cell keeps buildings that are partly inside the map's edge.
    if (p.x < mapN.x - s.cell || p.x > mapN.x + mapN.w + s.cell || p.y < mapN.y - s.cell ||
        p.y > mapN.y + mapN.h + s.cell)
      continue;
    outlineAt(s, dst, p, 3, line);
    // The square fill fits only the flat view's cells; the isometric view gets the outline alone.
    if (!s.iso)
      vecDrawFilledRect(dst, float(p.x - s.cell / 2), float(p.y - s.cell / 2), float(s.cell), float(s.cell), fill, true);
  }
}

}  // namespace qm::desk
