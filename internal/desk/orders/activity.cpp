// The activity log section of an object.
#include "internal/desk/orders/activity.h"

#include <chrono>
#include <cmath>

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/orders/queuerules.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/tip.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {
// Draws the log of one object and keeps it fresh by polling. Each draw checks the right to read,
// resets the shared state when the object changes, starts a read if one is due, then shows
// whatever the state holds. Answers arrive later through a callback that only fills that state, so
// drawing never waits for the server.
constexpr auto activityEvery = std::chrono::seconds(10);
}  // namespace

bool canReadActivity(const playScene& s, const game::Entity& e) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || (e.Class != "unit" && e.Class != "building")) return false;
  return e.Owner == me->ID || staffReader(s);
}

void readActivity(playScene& s, int64_t entity) {
  activityState& a = ordersOf(s).act;
  a.busy = true;
  // Taken when the request goes out, so the interval counts from sending, and a failed read is
  // also retried only after it.
  a.at = std::chrono::steady_clock::now();
  a.for_ = entity;
  // The callback may outlive the scene's order state; a weak pointer lets a late answer find it
  // gone and do nothing.
  std::weak_ptr<ordersState> keep = s.orders;
  s.command("activity", {{"entity", entity}}, [keep, entity](const game::Result& r) {
    auto st = keep.lock();
    if (!st) return;
    activityState& a = st->act;
    a.busy = false;
    if (a.for_ != entity) return;  // another object is shown now
    if (!r.OK) {
      a.err = game::Sentence(r);
      a.view.reset();
      return;
    }
    auto log = game::ParseActivity(r.Data.empty() ? "{}" : r.Data);
    if (!log) {
      a.err = lang::T("activity.the_world_s_answer_could_not");
      return;
    }
    a.err.clear();
    a.view = std::move(*log);
  });
}

void activitySection(playScene& s, panel& p, const game::Entity& e) {
  if (!canReadActivity(s, e)) return;
  activityState& a = ordersOf(s).act;
  // Resetting the whole state also clears busy and the time, so the new object is read at once and
  // never shows the old one's lines.
  if (a.for_ != e.ID) {
    a = activityState{};
    a.for_ = e.ID;
  }
  // A zero time means never read.
  if (!a.busy && (a.at == std::chrono::steady_clock::time_point{} ||
                  std::chrono::steady_clock::now() - a.at > activityEvery))
    readActivity(s, e.ID);
  p.y += 6;
  p.heading(lang::T("activity.recent_activity"));
  noticeIcon(s, p, activityNotice(a.view ? &*a.view : nullptr), p.y - 27);
  if (!a.err.empty()) {
    p.note(a.err, qBad);
  } else if (!a.view) {
    p.note(lang::T("activity.reading_the_log"), qDim);
  } else if (a.view->Enabled) {
    for (const game::ActivityLine& l : a.view->Lines) {
      p.note(fmt::format("{}  {}", showTime(l.At), game::StripPicMarks(l.Text)), qText);
      p.y += 3;
    }
    if (a.view->Lines.empty()) p.note(lang::T("activity.nothing_yet"), qDim);
  } else {
    p.note(lang::T("activity.activity_is_not_being_kept_in"), qDim);
  }
  p.y += 10;
}

}  // namespace qm::desk
