// Building queues: the cached answers of "queue" per building, read again
// about every 4 s while a queue is drawn and at once after a stale mark;
// every answer also sets the world model's server clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/queuerules.h"
#include "internal/desk/orders/state.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct playScene;

// The building's record, asking the world when there is none, or when none
// is in flight and it is stale or 4 s old. Never blocks.
queueState& loadQueue(playScene& s, const game::Entity& b);
// Marks the building's record stale, when there is one.
void queueStale(playScene& s, int64_t entity);
// The places of the building's queue (the cached answer's, else the book's).
int queueSlots(playScene& s, std::string_view role, const game::Entity& b);
// One job row for an account without the finish power.
void queueTimerRow(playScene& s, panel& p, const queueRow& row, const game::Entity& b, const game::Queue& q);
// Whether the account finishes jobs at once instead of speeding them up.
bool finishesAtOnce(const playScene& s);

}  // namespace qm::desk
