// The tutorial's veil over the play scene, with holes over the places a step
// points at (map tiles as diamonds, what stands on an occupied tile drawn
// again above it), and the small movable window with the step's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// The veil's fills go through this: a rectangle in logical pixels.
using veilFill = std::function<void(double x, double y, double w, double h)>;

// Fills full except the holes, in horizontal bands so no pixel is filled twice.
void dimBands(const std::vector<rect>& holes, rect full, const veilFill& fill);
void dimAround(Image& dst, const std::vector<rect>& holes, RGBA c, rect full);
// Fills the parts of box outside its inscribed diamond, one pixel row at a
// time, sparing what lies inside the diamonds of the other boxes.
void diamondCorners(rect box, const std::vector<rect>& others, const veilFill& fill);
void veilOutsideDiamond(Image& dst, rect box, RGBA c, const std::vector<rect>& others);

// The window's place: r when it overlaps no target (grown by 10 px), else the
// nearest free candidate (nine screen places, then round each target).
rect tutPlace(rect r, const std::vector<rect>& avoid, rect screen);

// A target grown by 3 px and snapped outwards to whole pixels.
rect tutHole(rect r);

// The step text in the phone's words, in one pass from left to right.
std::string tutPhoneText(std::string_view text);

// The tile-sized rectangles among lit then show, each once.
std::vector<rect> tutVeilTiles(playScene& s, const std::vector<rect>& show, const std::vector<rect>& lit);
// The map objects on the tile r (no reservations), units last.
std::vector<game::Entity> tutHere(playScene& s, rect r);
void tutLift(playScene& s, Game& g, Image& dst, rect mapN, rect r);

// The window's figures for a layout.
struct tutMetrics {
  double w, barH, rh, iconW, titleSize, countSize, lh, foot, A;
};
tutMetrics tutMetricsFor(const Game& g);
// The window's text lines and hint for the current step.
struct tutWinText {
  std::vector<std::string> lines;
  std::string hint;
  double w = 0, h = 0;
};
tutWinText tutWindowText(playScene& s, const Game& g);

// The veil and the window of the entered current step; the frame's click as
// it was before the tutorial threw any away is the kit's pending click.
void tutDraw(playScene& s, Game& g, Image& dst);
// The same condition as tutDraw's: the build tip waits for tutDraw then.
bool tutDrawsTip(playScene& s);
bool tutSkipIcon(playScene& s, Image& dst, rect r);
void drawSkipTutorialIcon(Image& dst, RGBA c, rect r);

}  // namespace qm::desk
