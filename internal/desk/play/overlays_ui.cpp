// The "UI" page of the options pop-up: every map overlay with its switch and
// its colour swatches, grouped, with a switch for each whole group.
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/overlays.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

RGBA opaque(RGBA c) { return {c.r, c.g, c.b, 255}; }

// The raw stored text, empty when there is no choice. It may be text that is no colour, so callers
// parse it before drawing.
std::string chosenColour(const std::string& id) {
  auto it = ovl.pref.find(id);
  return it == ovl.pref.end() ? std::string() : it->second.Colour;
}

// Returns a reference, so the case without a game needs a string that outlives the call.
const std::string& stateDirOf(const playScene& s) {
  static const std::string none;
  return s.g ? s.g->cfg.StateDir : none;
}

}  // namespace

// A non-empty autos wins over c. The square sits 3 in from the box's edge, which leaves room for
// the gold frame.
void drawSwatch(pane& p, RGBA c, const std::vector<RGBA>& autos, bool inUse, rect box, double size) {
  if (!paneShowAll && !p.vis(box)) return;
  const double x = box.x + 3, y = box.y + 3;
  if (!autos.empty()) {
    const double n = double(autos.size()), sw = size / n;
    // Three colours at size 26 give stripes about 8.67 wide; the extra 0.5 overlaps the next
    // stripe so that no seam shows between them.
    for (size_t i = 0; i < autos.size(); ++i) fillRect(p.dst, x + double(i) * sw, y, sw + 0.5, size, opaque(autos[i]));
  } else {
    fillRect(p.dst, x, y, size, size, c);
  }
  if (inUse) strokeRect(p.dst, box.x + 1, box.y + 1, size + 4, size + 4, 2, colGold);
  else strokeRect(p.dst, x, y, size, size, 1, colLine);
}

void playScene::drawWorldUI(pane& p) {
  const std::string& dir = stateDirOf(*this);
  overlaysLoad(dir);
  p.dim(lang::T("ui.help"));
  p.gap(6);
  for (const std::string& group : overlayGroups()) {
    // Cleared first, so that a heading which sets no square cannot leave the previous group's
    // switch in place.
    p.port = {};
    p.h3(lang::T("ui.group." + group));
    drawGroupPort(p, group);
    for (const overlayDef& row : overlayDefs()) {
      if (row.Group != group) continue;
      const std::string id = "ui.ov." + row.ID;
      const bool wasOn = !overlayIsOff(row.ID);
      kit.setCheck(id, wasOn);
      const std::string label = lang::T(row.Label);
      const bool on = p.checkboxNoted(id, label, label, wasOn, nullptr);
      // Stored only on a change, since each store writes the settings file.
      if (on != wasOn) setOverlayOff(dir, row.ID, !on);
      p.nl();
      // Tests the new state, so the swatches go or come in the same pass as the click.
      if (row.Coloured && on) drawSwatches(p, row);
    }
    p.gap(6);
  }
  if (p.button(lang::T("ui.reset"))) resetOverlays(dir);
  p.nl();
}

void playScene::drawGroupPort(pane& p, const std::string& group) {
  const rect sq = p.port;
  if (sq.w <= 0 || sq.h <= 0) return;
  int rows = 0, on = 0;
  for (const overlayDef& row : overlayDefs()) {
    if (row.Group != group) continue;
    ++rows;
    on += !overlayIsOff(row.ID);
  }
  if (paneShowAll || p.vis(sq)) {
    fillRect(p.dst, sq.x + 1, sq.y + 1, sq.w - 2, sq.h - 2, {42, 35, 24, 255});
    strokeRect(p.dst, sq.x + 3, sq.y + 3, 17, 17, 1, colGold);
    if (on == rows) fillRect(p.dst, sq.x + 6, sq.y + 6, 11, 11, colGold);
    else if (on > 0) fillRect(p.dst, sq.x + 6, sq.y + 6, 5, 11, colGold);
  }
  kit.note(lang::T("ui.group_toggle"), sq);
  // The count doubles as the new "off" value: with 2 of 3 rows on it is false and all go on, with
  // 3 of 3 it is true and all go off. The mark above was drawn from the old count and follows on
  // the next draw.
  if (p.hit(sq)) setGroupOff(stateDirOf(*this), group, on == rows);
}

void playScene::drawSwatches(pane& p, const overlayDef& row) {
  const std::string& dir = stateDirOf(*this);
  const double size = touchMode ? 38 : 26, boxW = size + 6;
  const std::string chosen = chosenColour(row.ID);
  // Text that does not parse leaves this empty: the preview then falls back to the row's own
  // colour, while the label still names the stored text.
  const auto parsed = chosen.empty() ? std::nullopt : parseHexColour(chosen);
  const std::string ownName = lang::T(row.Auto.empty() ? "ui.default" : "ui.automatic");

  p.nl();
  p.label(lang::T("ui.current_colour"), colDim);
  const bool showAuto = chosen.empty() && !row.Auto.empty();
  drawSwatch(p, parsed ? *parsed : opaque(row.Colour), showAuto ? row.Auto : std::vector<RGBA>{}, false,
             p.place(boxW, boxW), size);
  p.label(currentColourName(row), colText);

  p.nl();
  const rect own = p.place(boxW, boxW);
  drawSwatch(p, opaque(row.Colour), row.Auto, chosen.empty(), own, size);
  kit.note(ownName, own);
  if (p.hit(own)) setOverlayColour(dir, row.ID, "");
  // Points into the palette table itself, so comparing addresses below finds the entry. It is null
  // for a colour outside the palette, and then no swatch has the gold frame.
  const paletteColour* inUse = paletteOf(chosen);
  for (const paletteColour& c : overlayPalette()) {
    const rect b = p.place(boxW, boxW);
    drawSwatch(p, parseHexColour(c.Hex).value_or(RGBA{}), {}, inUse == &c, b, size);
    kit.note(paletteName(c), b);
    if (p.hit(b)) setOverlayColour(dir, row.ID, c.Hex);
  }
  p.nl();
}

}  // namespace qm::desk
