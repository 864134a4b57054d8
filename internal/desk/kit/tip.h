// Short texts that pop up over the game: two-column and coloured tooltips
// (measured, wrapped and kept off what they explain), one-line icon tips
// drawn once per frame above everything, the "?" tab of the selection
// panel, and toast lines that draw resource amounts with the resources'
// icons. The callers own the boxes' colours and places. UI thread only.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Assets;

// One line of a two-column tooltip; the right text stands 16 pixels or
// more right of the left one.
struct tipLine {
  std::string l;
  std::string r;  // empty: none
  RGBA c{};       // for the caller, who draws the line
};

// One coloured piece of a tooltip row.
struct ttPart {
  std::string text;
  RGBA col{};
};

using tipClock = std::chrono::steady_clock;

struct iconTipState {
  std::string hover;  // the tip of the icon under the pointer this frame
  rect hoverAt;
  std::string tap;    // the tip of the icon tapped last (touch mode)
  rect tapAt;
  tipClock::time_point until{};  // the tapped tip shows until then
};
inline iconTipState iconTips;

// The lines with every one that does not fit maxW word-wrapped; the right
// text stays on the first wrapped line only.
std::vector<tipLine> wrapTip(const std::vector<tipLine>& lines, double size, double maxW);
// The widest line: left text plus 16 and the right text when there is one.
double tipWidth(const std::vector<tipLine>& lines, double size);
// Rows of parts within maxW: unchanged when all fit; otherwise wrapped at
// spaces, neighbouring words of one colour joined into one part.
std::vector<std::vector<ttPart>> wrapParts(const std::vector<ttPart>& parts, double size, double maxW);

struct point {
  double x = 0, y = 0;
};
// A place for the box r (its own x, y first) that keeps it 2 pixels or more
// off the anchor at and inside bounds; when nothing fits, above or below
// the anchor, whichever covers it less.
point clearOf(rect r, rect at, rect bounds);

// Registers the tip text for the icon drawn at r this frame; ignored for an
// empty text, an empty rectangle or while a modal dialog or hold is up.
void iconTip(rect r, std::string_view text);
// Draws the current icon tip on a canvas of w × h logical pixels; the
// frame loop calls it once per frame after the scene.
void drawIconTip(Image& dst, double w, double h);

// The "?" tab beside an item; its caller tests the click.
void drawInfoTab(Image& dst, rect r, bool hover, bool live);

// ---- toasts ----

// One token of a toast line: a word, or a resource icon with the
// punctuation that followed the resource word.
struct toastTok {
  std::string text;
  std::string res;   // "gold", "wood", "iron", "food" for an icon; empty for a word
  double width = 0;  // logical pixels at the layout's size
};

// Words naming a resource (English and the current language) → resource.
std::map<std::string, std::string> toastResWords();
// Whether the word, less trailing ",.:;", starts with a digit.
bool toastIsNumber(std::string_view w);
// The toast text in lines within maxW; a resource word right after a number
// becomes that resource's icon when assets has its picture (null: words only).
std::vector<std::vector<toastTok>> toastLayout(Assets* assets, std::string_view text, double size, double maxW);
double toastLineWidth(const std::vector<toastTok>& line, double size);
// Draws one laid-out line from (x, y) in c.
void drawToastLine(Assets* assets, Image& dst, const std::vector<toastTok>& line, RGBA c, double x, double y,
                   double size);

}  // namespace qm::desk
