// The overlay table, the stored choices and the colour rule that every
// drawing pass applies to its own default shade.
#include "internal/desk/play/overlays.h"

#include <algorithm>
#include <cctype>

#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The minimap key's castle colours of "enemy" and "ally".
constexpr RGBA ovlKeyEnemy{240, 72, 60, 255};
constexpr RGBA ovlKeyAlly{61, 224, 74, 255};

RGBA withAlpha(RGBA c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// The id ties a row to its stored choice in ovl.pref and to its label, so renaming one loses what
// the player had set for it. The list at the end of some rows holds the shades used when the
// colour depends on the case; currentColourName then says "automatic" rather than "default".
std::vector<overlayDef> buildOverlayTable() {
  const RGBA member = relationDefault("member"), enemy = relationDefault("enemy"), ally = relationDefault("ally");
  auto row = [](std::string id, std::string group, RGBA c, std::vector<RGBA> autos = {}) {
    // Built before the return, because id is moved from there.
    std::string label = "ui.ov." + id;
    return overlayDef{std::move(id), std::move(group), std::move(label), c, true, std::move(autos)};
  };
  return {
      row("reach_shade", "move", {0, 0, 0, 70}),
      row("teleport_reach", "move", {127, 216, 255, 52}),
      row("attack_range", "move", {242, 160, 58, 216}),
      row("move_ring", "move", colRing),
      row("marker_ring", "move", colOrange, {colGreen, colOrange}),
      row("own_area", "borders", {124, 194, 106, 160}),
      row("empire_areas", "borders", {0, 0, 0, 0}, {member, enemy, ally}),
      row("ruined_areas", "borders", withAlpha(colRuined, 224)),
      row("enemy_castles", "borders", enemy),
      row("empire_castles", "borders", member),
      row("allied_castles", "borders", ally),
      row("ruined_guard", "ruined", colRuinedGuard),
      row("hostile_troop", "ruined", colHostileTroop),
      row("place_shade", "build", {0, 0, 0, 70}),
      row("bunker_range", "build", {194, 42, 42, 128}),
      row("build_glow", "build", {57, 230, 86, 180}),
      row("hover", "selection", colHoverFree, {colMine, colHoverFree}),
      row("selection", "selection", colGold),
      row("item_range", "items", colOrb),
  };
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lets parseHexColour tell a bad character from the valid digit 0.
  return -1;
}

std::string lowerText(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

void writeOverlays(const std::string& stateDir) {
  // The stored preferences are read again first, so that saving replaces only the overlay part and
  // keeps the other settings.
  prefs p = loadPrefs(stateDir);
  p.Overlays = ovl.pref;
  p.save(stateDir);
}

void putPref(const std::string& id, overlayPref v) {
  // A choice equal to the default is erased rather than stored, so the map holds only what the
  // player changed and a missing entry means "on, default colour".
  if (v == overlayPref{}) ovl.pref.erase(id);
  else ovl.pref[id] = std::move(v);
}

}  // namespace

const std::vector<overlayDef>& overlayDefs() {
  // Built on first use and never changed afterwards, so the pointers that overlayDefOf returns
  // stay valid.
  static const std::vector<overlayDef> table = buildOverlayTable();
  return table;
}

const overlayDef* overlayDefOf(std::string_view id) {
  for (const auto& d : overlayDefs())
    if (d.ID == id) return &d;
  return nullptr;
}

const std::vector<std::string>& overlayGroups() {
  // These names must match the group given in the rows of buildOverlayTable, since setGroupOff
  // compares them as text.
  static const std::vector<std::string> groups{"move", "borders", "ruined", "build", "selection", "items"};
  return groups;
}

RGBA relationDefault(std::string_view rel) {
  if (rel == "ally") return {74, 138, 232, 224};
  if (rel == "enemy") return withAlpha(ovlKeyEnemy, 224);
  if (rel == "member") return withAlpha(ovlKeyAlly, 224);
  // An unknown relation gives a fully transparent colour.
  return {0, 0, 0, 0};
}

const std::vector<paletteColour>& overlayPalette() {
  // The hex values must stay in lower case with their "#", because paletteOf lowers only its input
  // and then compares exactly.
  static const std::vector<paletteColour> pal{
      {"Red", "#e04a4a"},  {"Orange", "#f2a03a"}, {"Yellow", "#f2d24a"}, {"Lime", "#9ad04a"},
      {"Green", "#4caf50"}, {"Teal", "#2ab3a0"},  {"Cyan", "#3cc3d3"},   {"Blue", "#4a8ae8"},
      {"Indigo", "#6a5ae0"}, {"Purple", "#a05ad8"}, {"Pink", "#e86ab0"}, {"White", "#ffffff"},
      {"Grey", "#9aa0a6"},  {"Black", "#000000"}};
  return pal;
}

const paletteColour* paletteOf(std::string_view text) {
  // "#E04A4A" finds Red, while "e04a4a" without the "#" finds nothing.
  const std::string low = lowerText(std::string(text));
  for (const auto& p : overlayPalette())
    if (p.Hex == low) return &p;
  return nullptr;
}

// The name doubles as the translation key: "Red" looks up "ui.colour.red".
std::string paletteName(const paletteColour& c) { return lang::T(lowerText("ui.colour." + c.Name)); }

std::optional<RGBA> parseHexColour(std::string_view s) {
  // Blanks around the colour are not part of it (a name style read from a reply).
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  // Exactly six digits are taken; short forms and forms with an alpha part give no colour.
  if (s.size() != 6) return std::nullopt;
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hexDigit(s[2 * i]), lo = hexDigit(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one channel: "f2" is 15 * 16 + 2 = 242, so "#f2a03a" gives 242, 160, 58.
    ch[i] = uint8_t(hi * 16 + lo);
  }
  return RGBA{ch[0], ch[1], ch[2], 255};
}

void overlaysLoad(const std::string& stateDir) {
  // Repeated calls for the same directory cost nothing, so each setter can call this first;
  // another directory replaces the choices held in memory.
  if (ovl.loaded && ovl.dir == stateDir) return;
  ovl.pref = loadPrefs(stateDir).Overlays;
  ovl.dir = stateDir;
  ovl.loaded = true;
}

RGBA overlayColour(const std::string& id, RGBA def) {
  auto it = ovl.pref.find(id);
  if (it == ovl.pref.end() || it->second.Colour.empty()) return def;
  auto c = parseHexColour(it->second.Colour);
  // The player chooses only the hue, and the opacity stays that of the drawing pass: a default of
  // {242, 160, 58, 216} with "#4a8ae8" chosen gives {74, 138, 232, 216}. Text that does not parse
  // falls back to the default.
  return c ? withAlpha(*c, def.a) : def;
}

bool overlayIsOff(const std::string& id) {
  auto it = ovl.pref.find(id);
  return it != ovl.pref.end() && it->second.Off;
}

void storeOverlay(const std::string& stateDir, const std::string& id, bool off, const std::string& colour) {
  overlaysLoad(stateDir);
  // Replaces both parts of the entry, which is why the two setters below read the part they do not
  // change and pass it along.
  putPref(id, overlayPref{off, colour});
  writeOverlays(stateDir);
}

void setOverlayOff(const std::string& stateDir, const std::string& id, bool off) {
  overlaysLoad(stateDir);
  auto it = ovl.pref.find(id);
  // The chosen colour is kept while an overlay is off, so it returns when the overlay is switched
  // on again.
  storeOverlay(stateDir, id, off, it == ovl.pref.end() ? std::string() : it->second.Colour);
}

void setOverlayColour(const std::string& stateDir, const std::string& id, const std::string& hex) {
  overlaysLoad(stateDir);
  storeOverlay(stateDir, id, overlayIsOff(id), hex);
}

// Changes the rows through putPref and writes once after the loop, where storeOverlay would save
// the preferences for every row. Each row keeps its own colour.
void setGroupOff(const std::string& stateDir, const std::string& group, bool off) {
  overlaysLoad(stateDir);
  for (const auto& d : overlayDefs()) {
    if (d.Group != group) continue;
    auto it = ovl.pref.find(d.ID);
    putPref(d.ID, overlayPref{off, it == ovl.pref.end() ? std::string() : it->second.Colour});
  }
  writeOverlays(stateDir);
}

void resetOverlays(const std::string& stateDir) {
  overlaysLoad(stateDir);
  // With no entries left, every overlay is on again in its default shade.
  ovl.pref.clear();
  writeOverlays(stateDir);
}

std::string currentColourName(const overlayDef& row) {
  auto it = ovl.pref.find(row.ID);
  const std::string chosen = it == ovl.pref.end() ? std::string() : it->second.Colour;
  // An empty colour means no choice was made, even if the entry exists because the overlay is off.
  if (chosen.empty()) return lang::T(row.Auto.empty() ? "ui.default" : "ui.automatic");
  if (const paletteColour* p = paletteOf(chosen)) return paletteName(*p);
  // A colour outside the palette has no name, so its own text is shown in lower case.
  return lowerText(chosen);
}

}  // namespace qm::desk
