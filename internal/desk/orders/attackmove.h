// Right-click orders of a selected unit: what a pointed cell means (a
// potion, a bunker, a hero's strike, an attack, a refusal or a move), the
// attack and move orders with their confirmations, and the sentences that
// report their outcome. Every flow carries its own copies of the unit and the
// target in its completions and buttons; nothing is kept in the scene.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
struct AttackCheck;
struct AttackReport;
struct Entity;
struct MoveQuote;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// The order of the selected unit at the device point (x, y) of the map
// rectangle mapN (the scene's orderAt slot).
void orderAt(playScene& s, int x, int y, rect mapN);

// Sends "attack_check" and opens "Attack?" with its cost and warnings.
void confirmAttack(playScene& s, const game::Entity& unit, const game::Entity& target);
// Sends "attack" with the two confirmations.
void attack(playScene& s, bool confirm, bool confirmMarked, const game::Entity& unit, const game::Entity& target);
// Asks "move_options" for the cell and opens the move confirmation.
void moveTo(playScene& s, int x, int y, const game::Entity& unit);
// The move confirmation of a quote: "Move?" with Move / Teleport / Cancel,
// or "It cannot go there" with Close.
void confirmMove(playScene& s, int x, int y, const game::Entity& unit, const game::MoveQuote& q);
// Sends "move"; each flag travels only when set.
void sendMove(playScene& s, int x, int y, bool teleport, bool confirmBunker, bool confirmExposure,
              const game::Entity& unit);

// The catalog name of a type, or the text of fallbackKey when the catalog
// has no name for it.
std::string catalogName(const playScene& s, int64_t type, std::string_view fallbackKey);
// An empire mark in words: "do_not_attack" is "do not attack".
std::string markWords(std::string mark);

// The confirmation dialog: body lines wrapped at 15 px to 400 px, then each
// warning wrapped to 380 px with "! " before its first line and two blanks
// before the others, all warning lines in orange.
void askOrder(playScene& s, const std::string& title, const std::vector<std::string>& lines,
              const std::vector<std::string>& warnings, std::vector<dialogButton> buttons);
// The lines askOrder shows and the 1-based line from which they are warnings
// (0: none).
std::pair<std::vector<std::string>, int> orderLines(const std::vector<std::string>& lines,
                                                    const std::vector<std::string>& warnings);

// "This leaves it with %d of %d energy: under a third.", or empty when the
// maximum is 0 or less or at least a third is left.
std::string energyWarning(int64_t after, int64_t max);
std::string koboldWarning(int64_t pct, const std::string& owner, int64_t taken, int64_t food, int64_t iron,
                          int64_t gold, int64_t wood);
// The body lines and warnings of "Attack?" for a check.
std::pair<std::vector<std::string>, std::vector<std::string>> attackCheckText(const std::string& targetName,
                                                                              const std::string& unitName,
                                                                              const game::AttackCheck& c);
// The outcome of an attack in one sentence, by the first rule that applies.
std::string attackSentenceBase(const std::string& attacker, const std::string& target, const game::AttackReport& r);
// The same with the loot sentence after it (army's gainedText) when there is one.
std::string attackSentence(playScene& s, const std::string& attacker, const std::string& target,
                           const game::AttackReport& r);
// "Arriving instantly (%d energy)." or "On its way: %d cells, %s, %d energy."
// with the seconds rounded up.
std::string moveSentence(int64_t distance, double seconds, int64_t energy, bool instant);

}  // namespace qm::desk
