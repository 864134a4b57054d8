// The chat overlay's tab strip: a tab per fixed channel, zone and open
// conversation in the order the player set by dragging (saved as
// "chat_tabs"), counts, sideways scrolling with arrows, and the close mark
// of a conversation's tab. UI thread only.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

inline constexpr double tabGap = 3, tabArrowStep = 110, tabCloseW = 18;

// One tab: its label, channel key, whether it can be chosen, and whether it
// is a conversation's (with a close mark).
struct chatTabEntry {
  std::string label, key;
  bool on = true, dm = false;
};
// The tabs in their natural order.
std::vector<chatTabEntry> chatTabs(playScene& s);
// The saved order, read from the settings once per scene.
const std::vector<std::string>& chatTabOrder(playScene& s);
void saveChatTabOrder(playScene& s, const std::vector<std::string>& keys);
// The indexes of the tabs (their keys in natural order) in display order:
// the saved keys first, each taking the first free tab with that key, then
// every other tab in natural order.
std::vector<int> tabOrderIndex(const std::vector<std::string>& keys, const std::vector<std::string>& saved);
// Where a dragged tab goes among the others (their widths) for the pointer's x.
int tabInsertIndex(const std::vector<double>& widths, double gap, double x0, double px);
// Whether a press held this long and moved this far becomes a drag.
bool chatTabDragStarts(std::chrono::steady_clock::duration held, double dist);
// The sub-image that clips the scrolled tabs of the visible area v.
Image tabClip(Image& dst, rect v);
// A touch press at the window point belongs to the strip.
bool chatTabGrab(playScene& s, Game& g, int x, int y);
// Draws and runs the strip in s (the head's room for it).
void drawChatTabs(playScene& s, Game& g, Image& dst, rect strip);

}  // namespace qm::desk
