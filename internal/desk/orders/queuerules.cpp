/*
 * Works out, without drawing, the numbers and texts that the building panels and the activity log
 * show. The functions keep no state: results follow from the catalog, player record and answers
 * passed in, and a missing catalog or log leads to a fallback. Times pass through secondsUntil
 * before queueRowsOf splits them into durations per job, and technology names come from techLabel
 * in the queue and in the training reasons alike.
 */
#include "internal/desk/orders/queuerules.h"

#include <algorithm>

#include <fmt/core.h>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::string techLabel(const game::Catalog* cat, int64_t id) {
  if (cat)
    if (const game::Tech* t = cat->TechByID(id)) return t->Name;
  return lang::T("actions.tech_d", id);
}

int queueSlotsOf(const game::Catalog* cat, std::string_view role, int level, int cachedSlots) {
  // A positive cached count wins even for the armory and without a catalog.
  if (cachedSlots > 0) return cachedSlots;
  if (role == "armory") return 1;
  if (role.empty() || !cat) return 0;
  // The clamp to 0 to 1,048,576 comes before the cast, so a huge catalog value cannot overflow the
  // int.
  return static_cast<int>(std::clamp<int64_t>(cat->QueueLimitAt(role, level), 0, 1 << 20));
}

int64_t secondsUntil(int64_t readyAtMs, int64_t serverNowMs) {
  const int64_t d = readyAtMs - serverNowMs;
  // Adding 999 rounds up: 1 ms left shows as 1 second and 1,001 ms as 2.
  return d <= 0 ? 0 : (d + 999) / 1000;
}

std::string queueJobName(const game::Catalog* cat, const game::QueueItem& job) {
  // A unit the catalog does not know falls through to the settler name at the end, as does a
  // worker type outside 1 to 4.
  if (job.Kind == "unit" && cat)
    if (const game::CatObject* o = cat->Object(job.Type)) return game::StripPicMarks(o->Name);
  if (job.Kind == "worker" && job.Type >= 1 && job.Type <= 4) return game::WorkerName(static_cast<int>(job.Type));
  if (job.Kind == "research") return techLabel(cat, job.Type);
  return lang::T("actions.settler_2");
}

queueList queueRowsOf(const game::Catalog* cat, bool armory, const std::vector<game::QueueItem>& jobs, int slots,
                      int64_t serverNowMs) {
  queueList out;
  const int n = static_cast<int>(jobs.size());
  const int places = std::max(slots, n);
  if (places <= 0) return out;
  int64_t before = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t left = secondsUntil(jobs[static_cast<std::size_t>(i)].ReadyAt, serverNowMs);
    // Jobs run one after another: a later job takes the time after the one before it.
    const int64_t own = std::max<int64_t>(i == 0 ? left : left - before, 0);
    before = left;
    out.rows.push_back({fmt::format("{}. {}  {}", i + 1, queueJobName(cat, jobs[static_cast<std::size_t>(i)]), fmtDur(own)),
                        i == 0 ? qText : qDim, i, false});
  }
  for (int j = n; j < places; ++j) out.rows.push_back({lang::T("actions.d_empty", j + 1), qDim, j, true});
  out.title = fmt::format("{} ({} / {})", lang::T(armory ? "actions.research_queue" : "actions.training_queue"), n, places);
  return out;
}

std::string queueStatusOf(bool researching, int jobs, int64_t secondsLeft) {
  if (jobs < 1 || secondsLeft <= 0) return {};
  std::string s = lang::T(researching ? "actions.researching_s_remaining" : "actions.training_s_remaining",
                          fmtDur(secondsLeft));
  if (jobs >= 2) s += " " + lang::T("actions.d_jobs", jobs);
  return s;
}

bool statusReservedFor(const game::Catalog* cat, std::string_view role) {
  if (role == "armory" || role == "castle") return true;
  return cat && !role.empty() && cat->Book.Training.TrainableAt.contains(std::string(role));
}

std::array<int, 4> workerTargets(int workers, int slots, int idle) {
  std::array<int, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const int d = workerSteps[i];
    // Removal stops at 0; adding stops at the slots and at the workers there plus the idle ones.
    // With 5 workers, 12 slots and 4 idle the targets are 0, 4, 6 and 9.
    out[i] = d < 1 ? std::max(0, workers + d) : std::min({workers + d, slots, idle + workers});
  }
  return out;
}

int64_t castleLimit(const game::Catalog* cat, const game::Player* p) {
  // A limit present in the record is used even when it is 0; the rule book counts only when there
  // is none.
  if (p && p->MaxCastles) return *p->MaxCastles;
  return cat ? cat->Book.Settlers.MaxCastles : 0;
}

bool settlerRowHidden(const game::Catalog* cat, const game::Player* p) {
  const int64_t limit = castleLimit(cat, p);
  if (limit <= 0 || !p) return false;
  // With a limit of 3, all used, 1 settler and 3 castles make 4 and hide the row, while 1 settler
  // and 2 castles keep it.
  return p->SettlersUsed >= limit && int64_t{p->Settlers} + static_cast<int64_t>(p->Castles.size()) > limit;
}

std::string trainReason(const game::Catalog& cat, const game::CatObject& unit, const trainInput& in) {
  auto lacks = [&](int64_t tech) {
    // Without a castle or its technology list, a needed technology counts as missing.
    if (!in.castleFound || !in.castleTechs) return true;
    return std::find(in.castleTechs->begin(), in.castleTechs->end(), tech) == in.castleTechs->end();
  };
  if (in.role == "castle") {
    if (int64_t t = cat.CastleUnitTech(unit.ID); t != 0 && lacks(t)) return lang::T("actions.needs_s", techLabel(&cat, t));
  } else {
    const int64_t tier = cat.UnitTier(unit.ID);
    if (int64_t t = cat.TierTech(tier); t != 0 && lacks(t)) return lang::T("actions.needs_s", techLabel(&cat, t));
    if (tier > 0) {
      const int64_t most = cat.MaxTierAt(in.level);
      // A highest tier of 0 or less sets no limit here.
      if (most > 0 && most < tier) return lang::T("actions.needs_a_level_d_building", cat.LevelForTier(tier));
    }
  }
  // This comes last, so a lasting obstacle is named before a full queue. With 0 slots the queue
  // counts as full even when empty.
  if (in.queued >= in.slots) return lang::T("actions.the_queue_is_full");
  return {};
}

bool researchQueueFull(const game::Entity& armory, int cachedSlots) {
  if (armory.Research == 0) return false;
  const int places = cachedSlots > 0 ? cachedSlots : 1;
  // The running research is not in ResearchQ, hence the added 1: two waiting fill three places.
  return static_cast<int64_t>(armory.ResearchQ.size()) + 1 >= places;
}

std::string activityNotice(const game::Activity* log) {
  int kept = 10, days = 3;
  if (log) {
    // Both numbers are taken together, so a log without a positive Kept leaves the defaults of 10
    // events and 3 days.
    if (log->Kept > 0) {
      kept = log->Kept;
      days = log->Days;
    }
  }
  if (days <= 0) return lang::N("activity.showing_last_d_events", kept, kept);
  return lang::T("activity.showing_last_d_events_lasts_for", kept, lang::N("time.day", days, days));
}

}  // namespace qm::desk
