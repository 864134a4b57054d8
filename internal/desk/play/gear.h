// The gear button, its menu (premium, profile, options, combat simulator,
// exit), the in-world options window with its five pages, the question
// before leaving the world and what Escape does when nothing else takes it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// The menu's rows, English texts shown through their translation.
inline const std::vector<std::string> gearRows = {"Premium", "Profile", "Options", "Combat simulator", "Exit"};

rect gearMenuRect(const playScene& s);
rect gearRowRect(const playScene& s, int i);
void drawGearButton(playScene& s, Game& g, Image& dst);
void drawGearIcon(Image& dst, RGBA c, double cx, double cy, double r);
void drawGearMenu(playScene& s, Game& g, Image& dst);
void askLeaveWorld(playScene& s);
// The options window on a page: "graphics", "ui", "audio", "notifications", "standards".
void openGearOptionsOn(playScene& s, std::string_view page);
// Escape that no window took: closes the go-to pane, else asks to leave.
void worldEscape(playScene& s);

}  // namespace qm::desk

namespace qm::desk {
// What "Exit" of the leave question does after the scene closed: a new
// world chooser becomes the current scene (tests replace it).
extern std::function<void(Game&)> leaveToWorlds;
// The options window's pages (id, translated name), in order.
std::vector<std::pair<std::string, std::string>> gearPages();
}  // namespace qm::desk
