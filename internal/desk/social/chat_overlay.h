// The chat overlay on the map: the translucent box above the map's status
// line with its tab strip, Alerts box and Hide button, the shown channel's
// lines with their copy, profile, report and delete marks, and the input row
// with Emoji and Send; folded, a one-line bar with the unread count. Also
// the status line under it and the rectangles other panels lay out around.
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/badges.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/timeshow.h"

namespace qm::desk {

struct Game;
struct playScene;
struct chatTab;
struct scrollState;

inline constexpr double chatPickerBand = 190;  // the emoji picker's band above the overlay
inline constexpr int chatTextLimit = 400;      // code points the input holds
inline constexpr const char* chatField = "chat.text";  // the input's kit field

// A channel's lines as the overlay last laid them out: what each line's
// block was made from and its height, so that a line out of view is passed
// by its height alone while nothing it is made from has changed (a line in
// view is always laid out and drawn as it stands).
struct chatLineKept {
  uint64_t id = 0;
  int64_t at = 0, fromID = 0;
  std::string from, text;
  nameStyle st;
  bool recent = false;  // its time was shown as the clock alone
  double h = 0;
};
struct chatLinesKept {
  // What every line's block depends on beside the line: the wording of a
  // line with marks for its parts, the wrap width, the font's measure of a
  // sample, the scale, the hidden-text mode, the name hooks and the clock.
  struct lookKey {
    std::string form;
    double width = 0, probe = 0, scale = 0;
    bool hide = false, styled = false, padded = false, stripped = false;
    timeChoice time;
    bool operator==(const lookKey&) const = default;
  } look;
  std::vector<chatLineKept> lines;
};
// Off: every line is laid out each frame (the tests compare the two).
inline bool chatKeepLines = true;

// The status line's text (link, world, objects, zoom, view, world id) and colour.
std::pair<std::string, RGBA> statusLine(playScene& s);
rect statusBarRect(playScene& s, Game& g, rect mapR);
rect chatRect(playScene& s, Game& g, rect mapR);
// The overlay with the picker's band while it is open (not when folded).
bool chatCovers(playScene& s, Game& g, int x, int y);
// A full-map screen is open: no overlay then.
bool chatHidden(playScene& s);
// The open channel takes lines from this player: the overlay is unfolded and
// the channel is not the notices, the system channel (super administrators
// only) or the empire channel of a player without an empire.
bool chatWritable(playScene& s);
void openChat(playScene& s);
// The input's keys this frame; true while the chat input has the keyboard.
bool updateChat(playScene& s);
void drawChatOverlay(playScene& s, Game& g, Image& dst, rect mapR);
// Keeps the list on its newest line unless the player scrolled up (y0: the
// position before this frame's input; viewH: the visible height).
void follow(chatTab& c, scrollState& sc, double y0, double viewH);

bool chatButton(Image& dst, rect r, std::string_view label, bool enabled, bool good);
bool chatCheckbox(Image& dst, rect r, std::string_view label, bool on, bool enabled);

}  // namespace qm::desk
