// The sections of the action column drawn by the orders room's other
// features: castles and work sites, queues, training and research, the
// activity log, demolishing and the keeper ritual. The entity dispatch calls
// them in its fixed order; each draws into the same column cursor.
#pragma once

#include <string>

#include "internal/desk/kit/pics.h"

namespace qm::game {
struct CatObject;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// ---- castles and work sites ----
// The castle's own sections (workers, settlers, the castle limit).
void castleActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& castle);
// A work site's workers and production.
void workplaceActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& site);

// ---- queues ----
// The one-line queue status of an own building ("Training: 2m 05s
// remaining"), from the building's queue record; empty for none.
std::string queueStatusText(playScene& s, const game::Entity& b);
// The one-line state of an own building's queue, under its card.
void queueStatusLine(playScene& s, panel& p, const game::Entity& b);
// The queue section of a building; castle: the castle of its area, when found.
void queueActions(playScene& s, panel& p, const game::Entity& b, bool castleFound, const game::Entity& castle);

// ---- training and research ----
void trainActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b, bool castleFound,
                  const game::Entity& castle);
void researchActions(playScene& s, panel& p, const game::Entity& armory, bool castleFound,
                     const game::Entity& castle);

// ---- the activity log ----
void activitySection(playScene& s, panel& p, const game::Entity& e);

// ---- demolishing and the keeper ritual ----
void moveDemolishRow(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b);
void keeperPanel(playScene& s, panel& p, const game::Entity& keeper);
void gateRitualNote(playScene& s, panel& p, const game::Entity& gate);

}  // namespace qm::desk
