/*
 * Lets a player shorten a running timer with an item: it draws the button, asks which item to use,
 * spells out the effect and sends the order. timerRow and buildSpeedup fill a speedupAsk when
 * their button is pressed. askSpeedup opens a chooser for several items or goes straight to
 * confirmSpeedup for one, and the confirmation's buttons call sendSpeedup. The inventory is read
 * through playHook each time it is needed, while dialog buttons keep their own copies of the item
 * and the request. Both dialogs live in s.dlg, so opening one replaces the other.
 */
#include "internal/desk/economy/speedup_use.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/economy/speedup_world.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Falls back to a shared empty object when the hook has no record, so callers can look up keys
// without a null check. The result refers to the hook's own data and is not a copy.
const nlohmann::json& record(playScene& s) {
  static const nlohmann::json none = nlohmann::json::object();
  const nlohmann::json* r = slot(playHook.invRecord, s);
  return r ? *r : none;
}

// Every entry of the held record's "items"; an entry that is no object counts as an empty one.
std::vector<nlohmann::json> heldItems(playScene& s) {
  // Entries are copied, so the list stays valid when a reply replaces the record, and callers may
  // move items out of it.
  std::vector<nlohmann::json> out;
  const nlohmann::json& items = inv::key(record(s), "items");
  if (!items.is_array()) return out;
  for (const auto& it : items) out.push_back(it.is_object() ? it : nlohmann::json::object());
  return out;
}

bool usable(const nlohmann::json& it) { return slot(playHook.orbUsable, &it); }

// A general speed-up counted against the period's minutes limit.
bool minutesLimited(const nlohmann::json& it) {
  // A negative left_minutes means that no minutes limit applies. Zero still counts as limited,
  // which is how a used-up allowance is recognised as such.
  return inv::num(it, "minutes") > 0 && inv::num(it, "left_minutes") >= 0 && !inv::str(it, "category").empty();
}

// In milliseconds, the same unit as a job's readyAt.
int64_t serverNow(const playScene& s) { return s.m ? s.m->ServerNow() : 0; }

// The player's own entity with time left, and no staff roles on the account.
bool offerable(playScene& s, const panel& p, const game::Entity& e, int64_t left) {
  return p.me && e.Owner == p.me->ID && !staffRoles(s) && left > 0;
}

// Sends the order and handles its reply. The amount to name and whether the job still runs are
// worked out now, from the request as the player confirmed it, because the queue may look
// different when the reply arrives.
void sendSpeedup(playScene& s, const nlohmann::json& it, const speedupAsk& a, bool spill) {
  const int64_t step = inv::speedupWorth(it);
  nlohmann::json f{{"item", inv::str(it, "id")}, {"on_spot", true}, {"entity", a.entity}, {"kind", a.kind},
                   {"n", a.place}};
  if (spill) f["spill"] = true;
  // What the notice names: the whole item, or for a training queue with
  // less time in it than the item holds, the time the queue had.
  int64_t named = step;
  if (a.kind == "train") {
    int64_t total = a.seconds;
    const int64_t now = serverNow(s);
    // The job that finishes last sets the length of the queue. Milliseconds are rounded up, so
    // 900001 ms count as 901 seconds, and a job already due adds nothing.
    for (const queueJob& j : a.queue)
      total = std::max<int64_t>(total, j.readyAt > now ? (j.readyAt - now + 999) / 1000 : 0);
    named = std::min(step, total);
  }
  // For a training queue the notice always names an amount. Otherwise the job is complete only
  // when the gain covers all its time: 1800 seconds with a floor of 1500 and a 600-second item
  // leave 1500, so it still runs.
  const bool stillRuns = a.kind == "train" || a.seconds - std::min(a.seconds - a.floor, step) > 0;
  playScene* sp = &s;
  const int64_t entity = a.entity;
  s.command("item_use", f, [sp, entity, named, stillRuns](const game::Result& r) {
    playScene& sc = *sp;
    if (r.OK) {
      // The reply carries the new inventory, so it is stored first and then marked as fresh. The
      // entity's queue is marked stale because its finish times have moved.
      slot(playHook.applyInventory, sc, r);
      slot(playHook.invMark, sc, true);
      slot(playHook.queueStale, sc, entity);
      sc.say(stillRuns ? lang::T("speedup_use.brought_forward_by_s", inv::speedupSeconds(named))
                       : lang::T("speedup_use.done_it_is_complete"));
      sc.refreshMe();
    } else {
      sc.sayBad(game::Sentence(r));
      // A refusal suggests that the held record no longer matches the server, so the inventory and
      // the queue are both marked for another read.
      slot(playHook.invMark, sc, false);
      slot(playHook.queueStale, sc, entity);
    }
  });
}

}  // namespace

// A level above 0 in any world is enough, while an entry with level 0 is no role. Without s.g only
// the scene's own super admin flag can be consulted.
bool staffRoles(const playScene& s) {
  if (!s.g) return s.superAdmin;
  if (s.superAdmin || s.g->me.Roles.SuperAdmin) return true;
  for (const auto& [world, level] : s.g->me.Roles.Worlds)
    if (level > 0) return true;
  return false;
}

std::vector<nlohmann::json> speedupItems(playScene& s) {
  std::vector<nlohmann::json> out;
  for (nlohmann::json& it : heldItems(s))
    if (inv::itemMinutes(it) > 0 && usable(it)) out.push_back(std::move(it));
  // Sorted by the item's own minutes, not by its worth in this world. The stable sort keeps items
  // of equal size in the record's order, so the buttons do not change places between calls.
  std::stable_sort(out.begin(), out.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return inv::itemMinutes(a) < inv::itemMinutes(b);
  });
  return out;
}

std::vector<std::string> speedupNotOffered(playScene& s) {
  bool world = false, minutes = false, uses = false;
  for (const nlohmann::json& it : heldItems(s)) {
    // Items of which none are held are passed over, since there is nothing to explain about them.
    if (inv::itemMinutes(it) <= 0 || inv::num(it, "count") <= 0 || usable(it)) continue;
    // The first matching reason wins, so an item barred in this world is never reported as short
    // of minutes or uses.
    if (inv::num(it, "limit") == 0) world = true;
    // Short of minutes when what is left is less than what the item brings
    // a timer forward by in this world.
    else if (minutesLimited(it) && inv::num(it, "left_minutes") * 60 < inv::speedupWorth(it)) minutes = true;
    else uses = true;
  }
  std::vector<std::string> out;
  if (minutes) out.push_back(lang::T("speedup_use.not_offered_minutes"));
  if (uses) out.push_back(lang::T("speedup_use.not_offered_uses"));
  if (world) out.push_back(lang::T("speedup_use.not_offered_world"));
  return out;
}

// Returns exactly four lines: the question, the effect, the number left and the limit.
// confirmSpeedup replaces the second by its index, so keep this order.
std::vector<std::string> speedupWords(playScene& s, const nlohmann::json& it, int64_t left, int64_t floor,
                                      const std::string& what) {
  const int64_t step = inv::speedupWorth(it);
  // The timer cannot drop below floor, the time the job ahead still needs. With 1800 left, a floor
  // of 1500 and a step of 600, the gain is 300 and 1500 remain. Callers must pass a left that is
  // not below floor.
  const int64_t gain = std::min(left - floor, step), after = left - gain;
  std::vector<std::string> out;
  out.push_back(lang::T("speedup_use.bring_the_s_forward_by_s", what, inv::speedupSeconds(step)));
  // Two questions choose the sentence: does the job finish, and is part of the item wasted? 1200
  // left against 3600 finishes it with 2400 wasted; 3600 left against 600 does neither and simply
  // leaves 3000.
  if (after < 1 && gain < step)
    out.push_back(lang::T("speedup_use.it_will_be_completed_now_it", fmtDur(left), fmtDur(step - gain)));
  else if (after < 1)
    out.push_back(lang::T("speedup_use.it_will_be_completed_now"));
  else if (gain < step)
    out.push_back(lang::T("speedup_use.the_job_ahead_of_it_must", fmtDur(gain), fmtDur(step - gain), fmtDur(after)));
  else
    out.push_back(lang::T("speedup_use.it_will_have_s_left", fmtDur(after)));

  const int64_t count = inv::num(it, "count") - 1;
  // A scaled item is shown under its local size, so its normal size is added to let the player
  // match it to the one held.
  if (speedupAdjusted(it).second)
    out.push_back(lang::T("speedup_use.s_you_will_have_left_fast", itemShown(it) + "s", inv::c(count),
                          speedupSizeName(inv::itemMinutes(it) * 60)));
  else
    out.push_back(lang::T("speedup_use.s_you_will_have_left", inv::shown(it), inv::c(count)));

  const int days = inv::daysOf(it, record(s));
  const std::string period = lang::N("time.day", days, days);
  // Tested before the limit on uses, because an item can carry both. The allowance is charged the
  // item's own minutes and not its worth here: 450 - 60 = 390 even when the timer moves by 30.
  if (minutesLimited(it))
    out.push_back(lang::T("speedup_use.after_this_one_minutes",
                          inv::c(inv::num(it, "left_minutes") - inv::itemMinutes(it)), period));
  else if (inv::num(it, "limit") < 0)
    out.push_back(lang::T("speedup_use.there_is_no_limit_on_how"));
  else
    out.push_back(lang::T("speedup_use.after_this_one_you_can_use", inv::c(inv::num(it, "left") - 1), period));
  return out;
}

// Gives whether the queue trains workers only and, if so, the seconds until its last job ends. An
// empty queue or a single job of another kind gives false and 0, so the number means something
// only when the flag is true.
std::pair<bool, int64_t> workerQueueLeft(playScene& s, const std::vector<queueJob>& queue) {
  if (queue.empty()) return {false, 0};
  const int64_t now = serverNow(s);
  int64_t total = 0;
  for (const queueJob& j : queue) {
    if (j.kind != "worker") return {false, 0};
    const int64_t ms = j.readyAt - now;
    total = std::max<int64_t>(total, ms > 0 ? (ms + 999) / 1000 : 0);
  }
  return {true, total};
}

// The icon is the same whichever items are held, because the choice comes later. In a button of 30
// by 24 the 20-pixel icon is centred with margins of 5 and 2.
void drawSpeedupButton(Image& dst, rect r, rect clip) {
  const bool hov = hoverIn(r, clip);
  fillRect(dst, r.x, r.y, r.w, r.h, hov ? colButtonH : colButton);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  drawItemIcon(dst, "speedup_1h", false, r.x + (r.w - 20) / 2, r.y + (r.h - 20) / 2, 20);
  iconTip(r, lang::Of("Use a speed-up"));
  kit.note(lang::T("speedup_use.speed_up"), r);
}

bool noteIconBtn(panel& p, const std::string& text, RGBA c) {
  const double y = p.y;
  // The row takes its height even when it is scrolled out of view, so the rows below keep their
  // places.
  p.y += 28;
  if (!p.shows(y, 28)) return false;
  // Cuts the text to keep it clear of the button, reckoning 7.5 pixels per character: a panel 280
  // wide leaves 250, which is 33 characters. The lower bound of 0 covers panels narrower than the
  // button.
  const std::string shownText = cutChars(text, int64_t(std::floor(std::max(p.w - 30, 0.0) / 7.5)));
  drawText(p.dst, shownText, p.x, y + 4, 13, c);
  const rect btn{p.x + p.w - 30, y, 30, 24};
  drawSpeedupButton(p.dst, btn, p.clip);
  return clickedIn(btn, p.clip);
}

// Draws exactly one row in every case: the text with a button when an item can be used, or else
// the same text as a plain note.
void timerRow(playScene& s, panel& p, const game::Entity& e, const std::string& text, RGBA c, const std::string& kind,
              int n, int64_t left, int64_t floor, const std::string& what) {
  if (offerable(s, p, e, left)) {
    // Asked on each drawn frame and before the check for items, since an inventory not yet loaded
    // looks just like an empty one.
    slot(playHook.tickInventory, s);
    if (!speedupItems(s).empty()) {
      if (noteIconBtn(p, text, c)) {
        speedupAsk a;
        a.kind = kind, a.place = n, a.seconds = left, a.floor = floor, a.text = what, a.entity = e.ID;
        askSpeedup(s, a);
      }
      return;
    }
  }
  p.note(text, c);
}

void buildSpeedup(playScene& s, panel& p, const game::Entity& e, const std::string& name, int64_t left) {
  // Unlike timerRow, this row exists only for the button, so without an offer nothing is drawn and
  // no height is taken.
  if (!offerable(s, p, e, left)) return;
  slot(playHook.tickInventory, s);
  if (speedupItems(s).empty()) return;
  if (noteIconBtn(p, lang::T("speedup_use.bring_it_forward_by_1_hour"), colDim)) {
    speedupAsk a;
    a.kind = "build", a.seconds = left, a.entity = e.ID;
    a.text = lang::T("speedup_use.construction_of_the_s", name);
    askSpeedup(s, a);
  }
}

void askSpeedup(playScene& s, const speedupAsk& a) {
  const std::vector<nlohmann::json> items = speedupItems(s);
  // The floor is the part that cannot be shortened, so a job whose time left does not exceed it
  // opens no dialog.
  if (items.empty() || a.seconds - a.floor <= 0) return;
  // With a single usable item there is nothing to choose; the sentences on items not offered still
  // appear, as the confirmation adds them itself.
  if (items.size() == 1) return confirmSpeedup(s, items.front(), a);
  dialog d;
  d.title = lang::T("speedup_use.which_one");
  d.lines.push_back(a.text);
  for (std::string& l : speedupNotOffered(s)) d.lines.push_back(std::move(l));
  playScene* sp = &s;
  // Each button copies the item and the request, because the local list is gone by the time it is
  // pressed.
  for (const nlohmann::json& it : items)
    d.buttons.push_back({lang::T("speedup_use.s_left_n", itemShown(it), inv::c(inv::num(it, "count"))),
                         [sp, it, a] { confirmSpeedup(*sp, it, a); }});
  d.buttons.push_back({lang::T("speedup_use.cancel"), nullptr});
  d.openedAt = std::chrono::steady_clock::now();
  s.dlg = std::make_shared<dialog>(std::move(d));
}

// Builds the final dialog and decides whether the leftover may be passed on. It does not check
// again that the item is usable or that time is left, so callers must have done so.
void confirmSpeedup(playScene& s, const nlohmann::json& it, const speedupAsk& a) {
  const int64_t step = inv::speedupWorth(it);
  std::vector<std::string> words = speedupWords(s, it, a.seconds, a.floor, a.text);
  for (std::string& l : speedupNotOffered(s)) words.push_back(std::move(l));
  const auto [workers, queueLeft] = workerQueueLeft(s, a.queue);
  // The effect line was worked out from a.seconds alone, but a training queue is shortened job
  // after job, so the line is replaced by one that describes the whole queue.
  if (a.kind == "train")
    words[1] = workers ? lang::Of("The time comes off the front of the queue, job after job.")
                       : lang::Of("The time comes off the front of the queue, job after job; what is left over is "
                                  "lost, troops stay in their building.");
  // A construction of 1200 seconds and an item worth 3600 give 2400 over. For a queue with troops
  // queueLeft is 0, which makes rest too large, but the workers test below rules that case out.
  const int64_t rest = step - (a.kind == "train" ? queueLeft : a.seconds);
  // A floor above 0 means that a job ahead holds this one back, so the surplus is lost and not
  // offered elsewhere.
  const bool offer =
      (a.kind == "build" || a.kind == "research" || (a.kind == "train" && workers)) && a.floor == 0 && rest > 0;

  dialog d;
  d.title = lang::T("speedup_use.use_a_s", itemShown(it));
  d.lines = std::move(words);
  playScene* sp = &s;
  if (!offer) {
    d.buttons.push_back({lang::T("speedup_use.speed_up_2"), [sp, it, a] { sendSpeedup(*sp, it, a, false); }});
  } else {
    const char* target =
        a.kind == "build"
            ? "other buildings of yours that are being built or upgraded, in any village, the one that finishes "
              "soonest first"
        : a.kind == "research" ? "other researches of yours, in any village, the one that finishes soonest first"
                               : "other worker training of yours, in any village, the queue that finishes soonest "
                                 "first";
    d.lines.push_back("");
    d.lines.push_back(lang::OfF("%s are left over. Use them on the %s?", fmtDur(rest), lang::Of(target)));
    d.buttons.push_back({lang::Of("Yes, use the rest"), [sp, it, a] { sendSpeedup(*sp, it, a, true); }});
    d.buttons.push_back({lang::Of("No, lose the rest"), [sp, it, a] { sendSpeedup(*sp, it, a, false); }});
  }
  d.buttons.push_back({lang::T("speedup_use.cancel"), nullptr});
  d.openedAt = std::chrono::steady_clock::now();
  // Replaces whichever dialog is open, such as the chooser whose button led here.
  s.dlg = std::make_shared<dialog>(std::move(d));
}

}  // namespace qm::desk
