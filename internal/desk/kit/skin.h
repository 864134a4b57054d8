// The drawing side of skins. A skin-aware widget names an element
// ("ui.button") and a state ("hover"); the look comes from the active skin
// store, cached, and is drawn into the widget's rectangle: drop shadow, slot
// pictures or a picture or a gradient fill, engraved lines, border. A widget
// draws its own built-in look (metal.h, or the flat shapes) only when no
// skin look is found, which is the normal case: no store is installed unless
// installSkins is called. Everything runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/skin/skin.h"

namespace qm::engine {
class Path;
class FontSource;
}

namespace qm::desk {

// The active skin store; none unless installSkins sets one.
inline std::shared_ptr<skin::Store> activeSkin;

// Loads the profiles below dir (skin::Load), logs each profile that could not
// be read, and makes the result the active store with activeName active.
void installSkins(const std::string& dir, const std::string& activeName);

// The active skin's look of name in state for skinMobileView, cached
// (negative answers too); the caches are emptied when the store's revision changes.
std::pair<skin::State, bool> skinLook(std::string_view name, std::string_view state);
// The built-in "normal" look of a map element with the skin's laid over it.
skin::State skinMarkLook(std::string_view name, rect r);
// A skin picture (cached by path and modification time); null when missing
// or not decodable.
Image skinImage(std::string_view file);
// A skin font (cached by path, failures too); null when it does not load.
std::shared_ptr<engine::FontSource> skinFont(std::string_view file);
// The font of the "ui.text" look, or null.
std::shared_ptr<engine::FontSource> skinGlobalFont();
// Runs f with skinLabelFont set to the font of file when it loads.
void withLabelFont(std::string_view file, const std::function<void()>& f);
// The skin colour text s, or fallback when s is empty or does not parse.
RGBA skinColor(std::string_view s, RGBA fallback);

// Draws the skin's look of name in state over r; false (nothing drawn) when
// the skin has no such look.
bool skinBox(Image& dst, rect r, std::string_view name, std::string_view state);
void drawSkinState(Image& dst, rect r, const skin::State& st);
void drawSkinFill(Image& dst, rect r, const skin::State& st);
void drawSkinPicture(Image& dst, rect r, const Image& img, const skin::State& st);
void drawSkinSlots(Image& dst, rect r, const skin::State& st);
void drawSkinEngraving(Image& dst, rect r, const skin::State& st);

// The outline of r with quadratic corners of radius rad, in device pixels.
engine::Path roundedPath(rect r, double rad);
void fillRounded(Image& dst, rect r, double rad, RGBA c);
void strokeRounded(Image& dst, rect r, double rad, double w, RGBA c);

// "disabled", "pressed", "selected", "hover" or "normal" for a button at r.
std::string_view skinButtonState(rect r, bool enabled, bool selected);
// A skinned button of element name: drawn is false (and nothing drawn) when
// the skin has no look for it; hit is true on the frame it is clicked.
struct skinHit {
  bool drawn = false, hit = false;
};
skinHit skinButton(Image& dst, rect r, std::string_view label, bool enabled, std::string_view name, bool selected);
// The skin's "ui.plate" in the state of enabled and over; whether it drew.
bool skinPlate(Image& dst, rect r, bool enabled, bool over);
// Where a label of size is centred vertically in a box at y of height h.
double capMid(double size);

// The built-in skin: every element's look in skin terms.
std::string hexOf(rgb c);
std::string colHex(RGBA c);
rgb washed(rgb c);
skin::State bronzeState(texKind kind, RGBA textc);
std::pair<skin::State, bool> skinBuiltin(std::string_view name, std::string_view state);

}  // namespace qm::desk
