// Potions: a potionist brews a health or energy potion for friendly troops,
// or drains the energy of a troop the player could attack. The order path
// hands over the potionist and the unit on the clicked cell; the dialog
// shows the cost and offers the potions that make sense for that target.
#pragma once

#include <string>
#include <string_view>

namespace qm::game {
class Catalog;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

// How far a potionist's potions reach on both axes: its reach less its
// rule's range, plus 1.
int potionReach(const game::Catalog* cat, const game::Entity& potionist);
// (friendly, possible foe) of a target's owner by the relation word.
std::pair<bool, bool> potionRelation(int64_t owner, int64_t me, std::string_view rel);
// Which potions may be brewed: health, energy, drain.
struct potionChoice {
  bool health = false, energy = false, drain = false;
  bool any() const { return health || energy || drain; }
};
potionChoice potionChoices(int64_t me, std::string_view rel, const game::Entity& potionist, const game::Entity& target,
                           int64_t serverNow);
void potionAsk(playScene& s, const game::Entity& potionist, const game::Entity& target);
void potionBrew(playScene& s, const std::string& kind, const game::Entity& potionist, const game::Entity& target);
void potionistNote(playScene& s, panel& p, const game::Entity& e);
// The rules with their fallbacks: cost (200 when 0) and range (60 to 150 when the top is 0).
struct potionRules {
  int64_t cost = 200, min = 60, max = 150;
};
potionRules potionRulesOf(const game::Catalog* cat);

}  // namespace qm::desk
