// Building queues: the cached queue records, their status line and section.
#include "internal/desk/orders/queues.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/markers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using qclock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system time neither delays nor hastens the next
// read.
constexpr auto queueEvery = std::chrono::seconds(4);

// Wall time since the epoch, the same scale as the server's Now, so that the two can be subtracted
// to give the skew.
int64_t localMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ownBuilding(const playScene& s, const game::Entity& b) {
  const std::shared_ptr<game::Player> me = s.player();
  return me && b.Class == "building" && b.Owner == me->ID;
}

// ReadyAt values are in server time, so time left must be taken from this clock and not from the
// local one, except when there is no model.
int64_t queueClock(const playScene& s) { return s.m ? s.m->ServerNow() : localMs(); }

}  // namespace

bool finishesAtOnce(const playScene& s) { return staffSuperAdmin(s); }

queueState& loadQueue(playScene& s, const game::Entity& b) {
  ordersState& st = ordersOf(s);
  auto it = st.queues.find(b.ID);
  const qclock::time_point now = qclock::now();
  // A busy record is returned even when stale, so two reads never overlap. A mark set during a
  // read survives its answer and causes another read at the next call.
  if (it != st.queues.end() && (it->second.busy || (!it->second.stale && now - it->second.at <= queueEvery)))
    return it->second;
  queueState& q = st.queues[b.ID];
  // Set before sending. Since the time is also taken here, a refused read is tried again 4 s after
  // it was sent rather than at every frame.
  q.busy = true;
  q.stale = false;
  q.at = now;
  const int64_t id = b.ID;
  // The answer may come after the orders state is gone. The weak pointer lets the callback notice
  // this and return before it uses the scene pointer.
  std::weak_ptr<ordersState> keep = s.orders;
  playScene* sp = &s;
  s.command("queue", {{"entity", id}}, [keep, sp, id](const game::Result& r) {
    auto held = keep.lock();
    if (!held) return;
    auto rec = held->queues.find(id);
    if (rec == held->queues.end()) return;  // dropped meanwhile: a newer record asks again
    queueState& q = rec->second;
    // Cleared before the checks below, otherwise a refused or unreadable answer would block later
    // reads of this building.
    q.busy = false;
    if (!r.OK) return;
    // Parsed into a separate object, so a failed parse cannot leave the cached queue half filled.
    game::Queue got;
    if (r.Data.empty() || !game::ParseQueue(r.Data, got)) return;  // nothing readable: the old queue stays
    q.q = std::move(got);
    q.answered = true;
    q.at = qclock::now();
    // No correction for the answer's travel time. An answer without the
    // server's time leaves the clock as it was rather than set it to 1970.
    if (q.q.Now <= 0) return;
    // A server time of 11,500 against a local 10,000 gives a skew of 1500 ms.
    q.skew = q.q.Now - localMs();
    if (sp->m) sp->m->SetSkew(q.skew);
  });
  return q;
}

void queueStale(playScene& s, int64_t entity) {
  if (!s.orders) return;
  auto it = s.orders->queues.find(entity);
  if (it != s.orders->queues.end()) it->second.stale = true;
}

// Only looks into the cache: it sends no read and creates no record. A count of 0 leaves the
// choice to the book.
int queueSlots(playScene& s, std::string_view role, const game::Entity& b) {
  int cached = 0;
  if (s.orders)
    if (auto it = s.orders->queues.find(b.ID); it != s.orders->queues.end()) cached = it->second.q.Slots;
  return queueSlotsOf(s.cat.get(), role, b.Level, cached);
}

std::string queueStatusText(playScene& s, const game::Entity& b) {
  if (!ownBuilding(s, b) || !s.cat) return {};
  const game::CatObject* o = s.cat->Object(b.Type);
  if (!o) return {};
  const bool researching = o->Role == "armory";
  // Tested before loadQueue, so an idle building sends no read for its status line.
  if (b.Queue <= 0 && !(researching && (b.Research != 0 || !b.ResearchQ.empty()))) return {};
  const queueState& q = loadQueue(s, b);
  int jobs = static_cast<int>(q.q.Items.size());
  int64_t end = 0;
  // Jobs run in sequence, so the latest ReadyAt is the end of the whole queue.
  for (const game::QueueItem& it : q.q.Items) end = std::max(end, it.ReadyAt);
  // With no items in the record, the armory falls back on the map entity: the running research
  // plus those waiting. The time is then the running one's alone.
  if (jobs == 0 && researching && b.Research != 0) {
    jobs = static_cast<int>(b.ResearchQ.size()) + 1;
    end = b.ResearchAt;
  }
  return queueStatusOf(researching, jobs, secondsUntil(end, queueClock(s)));
}

void queueStatusLine(playScene& s, panel& p, const game::Entity& b) {
  const std::string t = queueStatusText(s, b);
  if (!t.empty()) return p.note(t, qGold);
  // An empty line keeps its room, so that the actions below do not jump
  // when a job starts or ends.
  if (ownBuilding(s, b) && s.cat && statusReservedFor(s.cat.get(), s.cat->Role(b.Type))) p.y += 17;
}

// Chooses between the job row hook, the timer hook for an armory's first row, and plain text when
// neither applies.
void queueTimerRow(playScene& s, panel& p, const queueRow& row, const game::Entity& b, const game::Queue& q) {
  const bool armory = s.cat && s.cat->Role(b.Type) == "armory";
  if (row.index < 0 || row.index >= static_cast<int>(q.Items.size())) return p.note(row.text, row.color);
  const game::QueueItem& job = q.Items[static_cast<std::size_t>(row.index)];
  const int64_t left = secondsUntil(job.ReadyAt, queueClock(s));
  const std::string research = armory ? lang::T("actions.research_of_s", techName(s, b.Research ? b.Research : job.Type)) : "";
  if (ownBuilding(s, b) && !finishesAtOnce(s) && left > 0 && playHook.jobRow) {
    // Stays empty unless this is the first row and there are items to use, so waiting jobs get no
    // speed-up.
    std::function<void()> speedup;
    if (row.index == 0) {
      slot(playHook.tickInventory, s);
      if (slot(playHook.speedupItems, s) > 0) {
        speedupAsk a;
        a.place = 0;
        a.seconds = left;
        a.entity = b.ID;
        if (armory) {
          a.kind = "research";
          a.text = research;
        } else {
          a.kind = "train";
          a.text = lang::Of("Training queue of the building");
          for (const game::QueueItem& it : q.Items) a.queue.push_back({it.Kind, it.Type, it.ReadyAt});
        }
        // The request is captured by value because the click comes after this draw has returned.
        speedup = [&s, a] { slot(playHook.askSpeedup, s, a); };
      }
    }
    return playHook.jobRow(s, p, job.Kind, job.Type, job.ReadyAt, row.text, row.color, speedup, b, row.index);
  }
  if (armory && row.index == 0 && playHook.timerRow)
    return playHook.timerRow(s, p, row.text, row.color, "research", 0, b, left, research);
  p.note(row.text, row.color);
}

void queueActions(playScene& s, panel& p, const game::Entity& b, bool, const game::Entity&) {
  queueState& q = loadQueue(s, b);
  const bool own = ownBuilding(s, b);
  if (own) {
    slot(playHook.sendSettlerActions, s, p, q.q.ReadySettlers, b);
    slot(playHook.storedTroopActions, s, p, q.q.Stored, b);
  }
  // Shown only when the map says that jobs exist; otherwise the section goes on and draws free
  // places.
  if (!q.answered && q.q.Items.empty() && b.Queue > 0) return p.note(lang::T("actions.reading_the_queue"), qDim);
  const std::string role = s.cat ? s.cat->Role(b.Type) : "";
  const bool armory = role == "armory";
  const queueList list =
      queueRowsOf(s.cat.get(), armory, q.q.Items, queueSlotsOf(s.cat.get(), role, b.Level, q.q.Slots), queueClock(s));
  if (list.title.empty()) return;
  if (q.q.Slots < q.q.MemberSlots && playHook.headingCrown)
    playHook.headingCrown(s, p, list.title, lang::T("memberoffer.queue_tip", q.q.MemberSlots));
  else
    p.heading(list.title);
  const bool finisher = finishesAtOnce(s);
  // A free place adds what is left after 17 for its text: 11 of 28, or 21 of 38 on touch screens.
  const double rowH = (s.g && s.g->cfg.Mobile) || touchMode ? 38 : 28;
  for (const queueRow& r : list.rows) {
    if (r.empty) {
      p.note(r.text, r.color);
      // A free place is as tall as a job row.
      if (own && !finisher && !(armory && r.index > 0)) p.y += std::max(0.0, rowH - 17);
      continue;
    }
    if (finisher) {
      // Waiting research has no finish button, so the armory's order below always names place 0.
      if (armory && r.index > 0) {
        p.note(r.text, r.color);
      } else if (noteBtn(p, r.text, r.color, lang::T("actions.finish_now"))) {
        finishTimer(s, armory ? "research" : "train", armory ? 0 : r.index, b);
      }
      continue;
    }
    queueTimerRow(s, p, r, b, q.q);
  }
}

}  // namespace qm::desk
