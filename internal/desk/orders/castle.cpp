// The castle's own sections and the work sites' workers.
#include <algorithm>
#include <cctype>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/queues.h"
#include "internal/desk/orders/relocate.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Lowercases byte by byte, for names placed in the middle of a sentence. The unsigned char
// parameter matters: std::tolower is undefined for negative values, which a plain char can hold in
// UTF-8 text.
std::string lower(std::string t) {
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return t;
}

}  // namespace

// Runs on every draw of the column. Each section draws itself at the panel's cursor, so the order
// of calls is the order on screen, and an item returns true only when its row is pressed and may
// act.
void castleActions(playScene& s, panel& p, const game::CatObject&, const game::Entity& castle) {
  relocateButton(s, p, castle);
  queueActions(s, p, castle, true, castle);
  const game::Player* me = p.me.get();
  const int slots = queueSlots(s, "castle", castle);
  // Both the worker rows and the settler row below depend on this one test: with 2 slots and 2
  // orders queued there is no room.
  const bool room = castle.Queue < slots;

  p.heading(lang::T("actions.train_workers"));
  for (int kind = 1; kind <= 4; ++kind) {
    // Price and time follow the player's whole stock of the kind, idle plus working, while the
    // label counts come from the village lookups at this castle's position. The two totals can
    // therefore differ.
    const game::IdleWorking held = game::WorkersOfKind(me, kind);
    const int64_t have = held.Idle + held.Working;
    const game::Resources cost = s.cat ? s.cat->WorkerCostFor(kind, have) : game::Resources{};
    const int64_t secs = s.cat ? s.cat->WorkerSeconds(have) : 0;
    const std::string name = game::WorkerName(kind);
    const int32_t idle = villageIdle(s, me, castle.X, castle.Y, kind);
    const int32_t working = villageWorking(s, me, castle.X, castle.Y, kind);
    // item takes popNeed and info and clears them, so both must be set again before each row.
    p.popNeed = 1;
    p.info = [&s, kind] { slot(playHook.openInfo, s, infoState{.kind = "worker", .id = kind}); };
    if (item(p, lang::T("actions.s_d_d_idle", name, int64_t{idle} + working, idle), cost, fmtDur(secs), room,
             lang::T("actions.the_queue_is_full")))
      s.command("train_worker", {{"entity", castle.ID}, {"type", kind}},
                s.afterOrder(lang::T("actions.training_a_s", lower(name)), castle.ID));
  }

  slot(playHook.donateButton, s, p, castle);

  // The settler section comes last because this return ends the column for a player who should not
  // see it.
  if (settlerRowHidden(s.cat.get(), me)) return;
  const int64_t limit = castleLimit(s.cat.get(), me);
  p.heading(limit <= 0 ? lang::T("actions.settler")
                       : lang::T("actions.settler_used_d_of_d", int64_t{me ? me->SettlersUsed : 0}, limit));
  // One reason is shown at a time and a missing technology wins over a full queue. An empty string
  // means the row is enabled. Technology id 0 means nothing is required.
  std::string why;
  const int64_t tech = s.cat ? s.cat->Book.Training.SettlerTech : 0;
  if (tech != 0 && std::find(castle.Techs.begin(), castle.Techs.end(), tech) == castle.Techs.end())
    why = lang::T("actions.needs_s", techName(s, tech));
  else if (!room)
    why = lang::T("actions.the_queue_is_full");
  p.popNeed = 1;
  p.info = [&s] { slot(playHook.openInfo, s, infoState{.kind = "settler"}); };
  const game::Resources cost = s.cat ? s.cat->Book.Settlers.Cost : game::Resources{};
  if (item(p, lang::T("actions.settler_founds_a_new_castle"), cost, fmtDur(s.cat ? s.cat->Book.Settlers.Seconds : 0),
           why.empty(), why))
    s.command("train_settler", {{"entity", castle.ID}}, s.afterOrder(lang::T("actions.a_settler_is_on_its_way"), castle.ID));
}

// A role that employs no workers gives kind 0: the idle count stays 0, the note is skipped and all
// step buttons are disabled, so neither the table lookup nor the order runs with kind 0.
void workplaceActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& site) {
  const int kind = game::WorkerKindAt(o.Role);
  const int slots = s.cat ? static_cast<int>(s.cat->WorkSlots(site.Level)) : 0;
  const int idle = kind ? workplaceIdle(s, p.me.get(), kind, site) : 0;
  p.heading(lang::T("actions.workers_d_of_d", int64_t{site.Workers}, int64_t{slots}));
  if (kind)
    p.note(lang::N("actions.idle." + std::string(game::Workers[static_cast<std::size_t>(kind - 1)].Key), idle, idle), qDim);
  // These are resulting totals, one per step, not differences. A step that would leave the count
  // as it is gets a disabled button.
  const std::array<int, 4> to = workerTargets(site.Workers, slots, idle);
  std::vector<std::string> labels;
  std::vector<bool> enabled;
  for (std::size_t i = 0; i < 4; ++i) {
    labels.push_back(fmt::format("{:+d}", workerSteps[i]));
    enabled.push_back(kind != 0 && to[i] != site.Workers);
  }
  // A negative index means no button was pressed. The order carries the new total, so a site with
  // 3 workers whose chosen target is 5 sends n = 5, not 2.
  if (int i = p.buttons(labels, enabled); i >= 0) {
    const int n = to[static_cast<std::size_t>(i)];
    // Entity 0: putting workers to work touches no queue.
    s.command("workers", {{"entity", site.ID}, {"n", n}},
              s.afterOrder(lang::T("actions.d_ss_at_work", int64_t{n}, lower(game::WorkerName(kind))), 0));
  }
  slot(playHook.productionActions, s, p, o.Role, site);
}

}  // namespace qm::desk
