// Round buttons over the map near the coordinate box that lead straight to
// something waiting: the village bubble (desktop and phone) while the camera
// centre lies in one of the player's castle areas, and on the phone the
// waiting daily rewards, unread messages and empire invitations with a
// count. The list is made anew on every call. Logical pixels, UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

struct bubble {
  std::string kind;  // "daily", "mail", "empire" or "village"
  int n = 0;         // the badge's count; 0 for the village bubble
  std::function<void()> open;
};

std::vector<bubble> bubbles(playScene& s);
// The own castle under the camera centre (halves rounded away from zero).
std::optional<game::Entity> villageBubbleCastle(const playScene& s);
rect bubbleRect(playScene& s, int i);
bool bubbleCovers(playScene& s, int x, int y);
void drawBubbles(playScene& s, Game& g, Image& dst);
// The badge's text ("99+" from 100) and width.
std::string bubbleCountText(int n);
double bubbleBadgeW(int n);
// Sets the scene's slots these bubbles fill (the map's cover test).
void useBubbles();
void drawBubbleMail(Image& dst, RGBA c, rect r);
void drawBubbleEmpire(Image& dst, RGBA c, rect r);
void drawBubbleVillage(Image& dst, RGBA c, rect r);

}  // namespace qm::desk
