// The chat overlay on the map: the translucent box above the map's status
// line with its tab strip, Alerts box and Hide button, the shown channel's
// lines with their copy, profile, report and delete marks, and the input row
// with Emoji and Send; folded, a one-line bar with the unread count. Also
// the status line under it and the rectangles other panels lay out around.
// UI thread only.
#pragma once

#include <string>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;
struct chatTab;
struct scrollState;

inline constexpr double chatPickerBand = 190;  // the emoji picker's band above the overlay
inline constexpr int chatTextLimit = 400;      // code points the input holds
inline constexpr const char* chatField = "chat.text";  // the input's kit field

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
