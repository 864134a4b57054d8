// The phone layout of the play scene: the 48-px top bar, the map between it
// and the 72-px dock, the floating selection card with its order modes, the
// raised sheet with the side panel's body, the dock with the more sheet, the
// chat ticker and the quest strip, the rule that decides which touches the
// map takes, and the platform's back press. Only a configuration with Mobile
// set reaches any of it; everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct Game;
struct playScene;

// The phone's own state in the scene (held by playScene::phone).
struct phoneState {
  std::string pmode;     // the armed order mode: "move", "attack", "potion" or empty
  int64_t pmodeFor = 0;  // the unit it was armed for
  bool moreOpen = false; // the more sheet is raised
};
phoneState& phoneOf(playScene& s);

// The height of the dock at the foot of the screen.
inline constexpr double phoneDockH = 72;

// Text with its dark shadow one pixel right and down.
void shadowText(Image& dst, std::string_view t, double x, double y, double size, RGBA c);

// ---- layout, top bar, sheet and card ----
// Whether something is selected (an entity or an empty cell).
bool hasSelection(const playScene& s);
// The map between the top bar and the dock, or the raised sheet; at least 100 high.
rect phoneMapRect(playScene& s, const Game& g);
void drawPhoneTopBar(playScene& s, Game& g, Image& dst);
// The raised sheet with the side panel's body, then the card.
void drawPhoneSheet(playScene& s, Game& g, Image& dst);
void drawPhoneSelectCard(playScene& s, Game& g, Image& dst);
// min(300, 0.7 W) wide, 153 high with a queue status line else 136, under the alerts.
rect phoneCardRect(playScene& s, Game& g);

struct phoneCardBtn {
  std::string label;
  std::string mode;  // empty: the details button
  rect r;
};
// Details, Attack (Potion for a potionist) and Move along the card's foot.
std::vector<phoneCardBtn> phoneCardButtons(playScene& s, rect card, const game::Entity& unit);
// The card button of a mode while the unit card shows; found false otherwise.
std::pair<bool, rect> phoneModeButton(playScene& s, Game& g, std::string_view mode);
void centreOnSelection(playScene& s);
bool cardCovers(playScene& s, Game& g, int x, int y);
// The dock, the raised sheet, the shown card or the open more sheet hold the logical point.
bool sheetCovers(playScene& s, Game& g, int x, int y);
// Whether a touch starting at the device point belongs to the map.
bool phoneMapGrab(playScene& s, Game& g, int x, int y);

// ---- dock, more sheet, ticker, quest strip ----
// Closes every menu and window and folds the chat to the ticker.
void phoneToMap(playScene& s);
void drawPhoneDock(playScene& s, Game& g, Image& dst);

struct moreItem {
  std::string label;  // English: "Messages", ..., "Daily", "Activity", ..., "Exit"
  std::string shown;  // its translation, with the waiting count of the daily and activity entries
  std::function<void()> run;
  bool dot = false;
};
std::vector<moreItem> moreItems(playScene& s);
rect moreSheetRect(playScene& s, Game& g);
bool moreCovers(playScene& s, Game& g, int x, int y);
void drawMoreSheet(playScene& s, Game& g, Image& dst);

// 1 with a selection or a shown, unfolded build menu; else 3.
int phoneTickerLines(playScene& s);
rect phoneTickerRect(playScene& s, Game& g, rect mapR);
void drawPhoneTicker(playScene& s, Game& g, Image& dst, rect mapR);
// The display word of a chat channel key.
std::string channelWord(std::string_view key);
// The build button 12 px from the right edge, 8 px above the ticker.
rect phoneBuildRect(playScene& s, Game& g, rect mapR);
void drawPhoneBuildButton(playScene& s, Image& dst, rect r);
void drawPhoneQuest(playScene& s, Game& g, Image& dst);

void drawChatIcon(Image& dst, RGBA c, rect r);
void drawMoreIcon(Image& dst, RGBA c, rect r);

// ---- order modes and back ----
// The selection is a unit the player may order on the phone (own, or a
// commanded empire hero); the entity when it is.
std::pair<bool, game::Entity> phoneUnit(playScene& s);
// Drops a mode that no longer fits the selection.
void phoneModeKeep(playScene& s);
std::string phoneModeWords(std::string_view mode);
// The first unit or building on the cell that the player does not own.
std::pair<bool, game::Entity> phoneForeignAt(playScene& s, int x, int y);
// The armed mode's tap on the map (device point of the map rectangle);
// true when the mode took it.
bool phoneModeTap(playScene& s, int x, int y, rect mapN);
void drawPhoneModeBanner(playScene& s, Image& dst, rect card);
// The platform's back press: closes the topmost thing, else asks to leave.
void worldBack(playScene& s);

// Points the phone slots of hooks.h at this code, each only while unset.
void installPhoneHooks();

}  // namespace qm::desk
