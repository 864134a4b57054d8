// The map overlays: the marks the map draws over the ground (shades, rings,
// borders, outlines, hover and selection squares, ranges), each with a fixed
// id. The player may switch each off or give it a colour of their own; the
// choices live in the settings file on this computer ("overlays") and in the
// package-wide cache ovl, which the drawing code reads on every use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {

struct pane;

// One row of the overlay table.
struct overlayDef {
  std::string ID;
  std::string Group;     // one of overlayGroups
  std::string Label;     // translation key, "ui.ov." + ID
  RGBA Colour{};         // the game's own colour
  bool Coloured = true;  // the page offers colours
  std::vector<RGBA> Auto;  // not empty: the colour depends on what it marks
};

// The overlay table in page order (19 rows).
const std::vector<overlayDef>& overlayDefs();
// The row of an id, or null.
const overlayDef* overlayDefOf(std::string_view id);
// The group ids in page order; a group's heading key is "ui.group." + id.
const std::vector<std::string>& overlayGroups();

// The default border colour of a relation ("ally", "enemy", "member"); any
// other relation has none (all zero).
RGBA relationDefault(std::string_view relation);

struct paletteColour {
  std::string Name;  // shown through "ui.colour." + lower-case name
  std::string Hex;   // "#rrggbb"
};
// The fourteen colours the page offers, in page order.
const std::vector<paletteColour>& overlayPalette();

// The palette entry whose hex equals text, case ignored, or null.
const paletteColour* paletteOf(std::string_view text);
// A palette colour's translated name.
std::string paletteName(const paletteColour& c);

// Six hex digits with or without a leading '#', as an opaque colour.
std::optional<RGBA> parseHexColour(std::string_view s);

// The choices in memory, read once per state directory.
struct overlayCache {
  std::string dir;
  bool loaded = false;
  overlayMap pref;
};
inline overlayCache ovl;

// Fills ovl from the settings file unless it already holds stateDir's.
void overlaysLoad(const std::string& stateDir);
// The player's colour for the overlay with def's alpha, or def itself.
RGBA overlayColour(const std::string& id, RGBA def);
// The player switched the overlay off.
bool overlayIsOff(const std::string& id);

// Changes of the choices; each writes the settings file at once.
void storeOverlay(const std::string& stateDir, const std::string& id, bool off, const std::string& colour);
void setOverlayOff(const std::string& stateDir, const std::string& id, bool off);
// Empty hex: back to the game's own colour.
void setOverlayColour(const std::string& stateDir, const std::string& id, const std::string& hex);
void setGroupOff(const std::string& stateDir, const std::string& group, bool off);
void resetOverlays(const std::string& stateDir);

// The name of a row's current colour as the page shows it.
std::string currentColourName(const overlayDef& row);
// One swatch in box: the colour, or the automatic colours side by side.
void drawSwatch(pane& p, RGBA c, const std::vector<RGBA>& autos, bool inUse, rect box, double size);

}  // namespace qm::desk
