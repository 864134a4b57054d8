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
#include <optional>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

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

// The side panel's drawing cursor, made by the side panel for each frame.
struct panel {
  playScene* s = nullptr;  // none: rows draw no icon and set no tip
  Image dst;
  rect clip;               // the visible part of the panel, logical pixels
  double x = 0, w = 0;     // the rows' left edge and width
  double y = 0;            // the next row's top; every row advances it

  // One picture row: the icon of key, the label in colour, the value
  // right-aligned in colour and the extra (when not empty) in the good colour
  // at the right end; tip (or else the row's own label) as its tooltip.
  // Nothing is drawn outside the clip, but y always advances by 20.
  void kvLabel(std::string_view key, std::string_view label, std::string_view value, std::string_view extra,
               RGBA colour, std::string_view tip);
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
// The style of kind; the "world" style for a kind without an entry.
const nodeStyle& nodeStyleOf(std::string_view kind);

// One run of a timeline bar: its share of the width (0 to 1), colour and label.
struct barPart {
  double frac = 0;
  RGBA c{};
  std::string label;
};

}  // namespace qm::desk
