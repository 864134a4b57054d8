// The world's welcome message: asked for once a play scene is connected,
// shown over the map until the player closes it ("Do not show again" keeps
// this version of the message away for this world and player), and the
// staff's button that opens its editor.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/rich.h"

namespace qm::desk {

struct Game;
struct playScene;

// The message window's text parsed and laid out; parsed again only when the
// text changes, laid out again when the width or the picture version does.
struct welcomeLayout {
  std::vector<richLine> rich;
  std::string richText;
  bool parsed = false;
  std::vector<richBlock> richBlocks;
  double richW = -1;
  int richVer = -1;
  double richTotal = 0;
  bool laid = false;
};

// Sends "welcome" once per scene, on the first call that finds a connection.
void askWelcome(playScene& s);
// The keys of the message window and the editor; true while one is open
// (the scene then skips the rest of its update).
bool updateWelcome(playScene& s);
// The message window when shown, else the editor when open.
void drawWelcome(playScene& s, Game& g, Image& dst);
rect welcomeRect(const Game& g);
rect editorRect(const Game& g);
void drawWelcomePopup(playScene& s, Game& g, Image& dst);
void drawWelcomeEditor(playScene& s, Game& g, Image& dst);
// Sends "welcome_set" with the box's text as typed; none while one is under way.
void saveWelcome(playScene& s);
// The text box's width in the editor for its inner width.
double editorTextW(double inner);
// The counter's figures: code points, and line breaks + 1.
std::pair<int, int> welcomeCount(std::string_view text);
// The key of "welcome_seen": the world's id, "|" and the user name in lower case.
std::string welcomeKey(const playScene& s);
// "Edit welcome message" at (x + 18, y) for the staff who may edit it.
void welcomeButton(playScene& s, Game& g, Image& dst, double x, double y);
// The message window is shown or the editor is open.
bool welcomeModal(playScene& s);

}  // namespace qm::desk
