// Speed-ups: inventory items that bring a running timer forward (a
// construction or upgrade, a research, a building's training queue). Offered
// where a timer is shown, chosen in a dialog when several are held, explained
// exactly before the order "item_use" goes out. Never offered to accounts
// with staff roles (they finish timers at once). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/hooks.h"

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// Whether the account holds any staff role (super admin, or a role level in
// some world): such accounts are never offered speed-ups.
bool staffRoles(const playScene& s);
// The held speed-ups usable now (minutes above 0 and usable by the store's
// test), smallest first.
std::vector<nlohmann::json> speedupItems(playScene& s);
// Why held speed-ups are missing from the offer: one line for each of "short
// of minutes", "no uses left" and "not in this world" that applies.
std::vector<std::string> speedupNotOffered(playScene& s);
// The confirmation's lines for item it on a timer with left seconds, of
// which floor cannot be taken off.
std::vector<std::string> speedupWords(playScene& s, const nlohmann::json& it, int64_t left, int64_t floor,
                                      const std::string& what);
// Whether every job of the queue trains workers (and then the longest time
// left among them, never below 0); (false, 0) otherwise or when empty.
std::pair<bool, int64_t> workerQueueLeft(playScene& s, const std::vector<queueJob>& queue);

// The small speed-up button at r: hover look within clip, the clock icon,
// its tip, and its rectangle noted under "Speed up".
void drawSpeedupButton(Image& dst, rect r, rect clip);
// A 28 px text line with the speed-up button at its right end; whether the
// button was pressed this frame.
bool noteIconBtn(panel& p, const std::string& text, RGBA c);
// A timer line of the player's own entity: with the speed-up button while
// a usable speed-up is held, else a plain note.
void timerRow(playScene& s, panel& p, const game::Entity& e, const std::string& text, RGBA c, const std::string& kind,
              int n, int64_t left, int64_t floor, const std::string& what);
// "Bring it forward with a speed-up" under a construction; nothing when no
// speed-up can be offered.
void buildSpeedup(playScene& s, panel& p, const game::Entity& e, const std::string& name, int64_t left);
// The choice of speed-up for a timer (straight to the confirmation with one
// item; nothing with none or no time that can be taken off).
void askSpeedup(playScene& s, const speedupAsk& a);
// The confirmation of item it for the timer, with the leftover offer where
// the rest can go to other timers.
void confirmSpeedup(playScene& s, const nlohmann::json& it, const speedupAsk& a);

}  // namespace qm::desk
