// The "Experience" section of an own unit's side panel: the progress bar
// while experience is gathered, then the promotion (a new tier, or a new
// level for a laboratory unit) once it is full.
#pragma once

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct panel;
struct playScene;

void unitXP(playScene& s, panel& p, const game::Entity& e);
void labXP(playScene& s, panel& p, const game::Entity& e);

}  // namespace qm::desk
