// Picture rows and node blocks. A picture row is one line of the play
// scene's side panel showing a value of a building or unit as a small icon,
// a label, a right-aligned value and an optional extra, with a tooltip that
// names the value; the same keys name inline resource pictures in text.
// Node blocks are the coloured header bands that group a pane into
// sections (`beginNode`, `autoNode` and `timeline` are members of `pane`,
// state.h). UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Assets;
struct playScene;

// ---- what the kit needs of the play scene ----
// The play scene installs these when it is made; while one is empty its part
// does nothing (no tooltip, no icon), so the kit works without a scene.
using tapClock = std::chrono::steady_clock;
// Sets the scene's hover tip of this frame (noticeTip) at the pointer (noticeAt).
inline std::function<void(playScene& s, std::string_view tip, int x, int y)> sceneNoticeTip;
// Opens the scene's tap tip (tap): its text, where it was tapped and until when.
inline std::function<void(playScene& s, std::string_view tip, int x, int y, tapClock::time_point until)>
    sceneTapTip;
// The art store of the scene's Game.
inline std::function<Assets*(playScene& s)> sceneAssets;
// Files a rectangle in the tutorial's mark table for the next frame under
// mark, while the tutorial runs (the tutorial points at the button there).
inline std::function<void(playScene& s, std::string_view mark, rect r)> sceneTutMark;

// ---- picture rows ----
// One row kind: a picture of "assets/ui" and the translation key of its label.
struct panelPic {
  std::string file;
  std::string name;
};
// The picture-row table by key ("hp", "goldprod", ...); it never changes.
const std::map<std::string, panelPic, std::less<>>& panelPics();
// Adds every key of panelPics that resIcons lacks, so that "res:" pictures in
// text show the same icons. Runs at start; calling it again changes nothing.
void addPanelPicIcons();

// The side panel's drawing cursor, made by the side panel (and by the
// action column under it) for each frame. Every element advances y; an
// element whose band lies wholly outside the clip is not drawn but still
// advances y, so the content's height is known after one pass.
struct panel {
  playScene* s = nullptr;  // none: rows draw no icon and set no tip
  Image dst;
  rect clip;               // the visible part of the panel, logical pixels
  double x = 0, w = 0;     // the rows' left edge and width
  double y = 0;            // the next row's top; every row advances it
  std::shared_ptr<game::Player> me;  // the player record of the frame; none before the first
  // What the next priced row needs besides its cost: population room (0:
  // none) and a "Details" action; the row takes and clears both.
  int popNeed = 0;
  std::function<void()> info;

  // A section heading: 8 px of space, the text at 15 in gold over a 1 px
  // rule across the width; 36 px in all.
  void heading(std::string_view text);
  // The text wrapped at 13 px to the width, 17 px a line.
  void note(std::string_view text, RGBA colour);
  // An 18 px bar filled to frac (clamped to 0..1) with the label centred on
  // it; 24 px in all.
  void barTint(std::string_view label, RGBA fill, double frac);
  // A row of equal buttons (46 px high in the game look, 30 in the console
  // look); the index of the enabled button clicked this frame, else -1.
  int buttons(const std::vector<std::string>& labels, const std::vector<bool>& enabled);
  // Whether the band [top, top + h) overlaps the clip vertically.
  bool shows(double top, double h) const { return clip.y < top + h && top < clip.y + clip.h; }

  // One picture row: the icon of key, the label in colour, the value
  // right-aligned in colour and the extra (when not empty) in the good colour
  // at the right end; tip (or else the row's own label) as its tooltip.
  // Nothing is drawn outside the clip, but y always advances by 20.
  void kvLabel(std::string_view key, std::string_view label, std::string_view value, std::string_view extra,
               RGBA colour, std::string_view tip);
  // A key/value row, 20 px: the icon scaled to 16 px high (a null image:
  // none), else a 13 px swatch of tint, then the left text; the right text
  // right-aligned to the row's end; both at 13 in c. Drawn only where it
  // meets the clip; y always advances by 20.
  void kv(const Image& icon, std::optional<RGBA> tint, std::string_view left, std::string_view right, RGBA c);
  // A 1 px separating line across the width; y advances by 5.
  void rule();
  // The hover tip of a row over r, and on a touch screen the tap tip.
  void picTip(std::string_view tip, rect r);
};

// The key of a text that is wholly the picture token of a panelPics key
// (U+E000 "res:" key U+E001); none otherwise.
std::optional<std::string> picOfToken(std::string_view text);
// The end time of a tap tip opened now: 2.5 s from now.
tapClock::time_point timeNowPlus();

// ---- node blocks ----
// The look of one node kind: header band, title and accent colours, and
// the small tag at the right (empty: none).
struct nodeStyle {
  RGBA hdr{};
  RGBA title{};
  RGBA accent{};
  std::string tag;
};
// The node kinds ("boon", "world", "config", ...).
const std::map<std::string, nodeStyle, std::less<>>& nodeStyles();
// Adds (or replaces) a kind; rooms add their own at start-up, on the UI thread.
void addNodeStyle(const std::string& kind, const nodeStyle& style);
// The style of kind; the "world" style for a kind without an entry.
const nodeStyle& nodeStyleOf(std::string_view kind);

// One run of a timeline bar: its share of the width (0 to 1), colour and label.
struct barPart {
  double frac = 0;
  RGBA c{};
  std::string label;
};

}  // namespace qm::desk
