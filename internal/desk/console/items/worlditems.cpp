/*
 * Shows one world's item settings as a form, turns what was typed into one request, and handles
 * the switch and the button that tie the world to the global defaults. The world record is copied
 * into kit boxes and ticks once; drawing then leaves them to the user, and Save reads them back,
 * checks them and asks before sending. Filling must therefore come before drawing, and all three
 * must agree on which entries have boxes of their own. Answers arrive later through callbacks,
 * which first check that the scene still lives and then whether the same world is still selected.
 */
#include "internal/desk/console/items/worlditems.h"

#include "internal/desk/console/items/itemboxes.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kItemsTimeout{45};

// The world record's "items" (an empty record when it is none) and its catalogue.
json itemsOf(const json& world) { return jm(inv::key(world, "items")); }
// An element that is not an object becomes an empty object instead of being dropped, so the
// callers can look up keys in each entry without testing its type.
std::vector<json> catalogOf(const json& items) {
  std::vector<json> out;
  for (const json& e : ja(inv::key(items, "catalog"))) out.push_back(e.is_object() ? e : json::object());
  return out;
}
// An entry with a category shares its group's limit: it gets a members-only tick but no boxes for
// uses or days. Filling, drawing, reading and the summary each branch on this test, so a change
// here moves all four together.
bool grouped(const json& entry) { return !inv::str(entry, "category").empty(); }
// The world's standard days where the summary and the boxes need them.
std::int64_t periodOf(const json& items) {
  const std::int64_t p = inv::num(items, "period_days");
  return p > 0 ? p : 30;
}
// An entry's standard days: its own, else the world's, else 30.
std::int64_t standardDays(const json& entry, const json& items) {
  // A days_default of 0 counts as not given. With period_days 7, an entry whose days_default is 14
  // gives 14 and one with 0 gives 7; when both are 0 the result is 30.
  if (const std::int64_t d = inv::num(entry, "days_default"); d != 0) return d;
  if (const std::int64_t p = inv::num(items, "period_days"); p >= 1) return p;
  return 30;
}
// Looks the tick up with find because operator[] on the map would create an entry for an id that
// was merely asked about. A tick that does not exist reads as off.
bool ticked(const std::string& id) {
  auto it = kit.checks.find(id);
  return it != kit.checks.end() && it->second;
}
// Sets box id to text with its typing limit, made when missing.
void putBox(const std::string& id, const std::string& text, int max) { kit.field(id, "", max).value = text; }
// A negative count means no limit. It leaves the box empty, since the No limit tick beside it
// carries that meaning.
std::string limitText(std::int64_t n) { return n < 0 ? std::string() : std::to_string(n); }
std::string usesWord(std::int64_t n) { return n < 0 ? "no limit" : std::to_string(n); }

}  // namespace

// These ids hold the item's id but not the world's, so the same boxes serve whichever world is
// open and hold the last one's numbers until fillItemBoxes runs again. The follow tick below is
// the exception: it is kept per world.
std::string itemUsesBox(const std::string& id) { return "it.n." + id; }
std::string itemDaysBox(const std::string& id) { return "it.d." + id; }
std::string itemNoLimitTick(const std::string& id) { return "it.u." + id; }
std::string itemMemberUsesBox(const std::string& id) { return "it.p." + id; }
std::string itemMemberDaysBox(const std::string& id) { return "it.pd." + id; }
std::string itemMemberNoLimitTick(const std::string& id) { return "it.pu." + id; }
std::string itemMembersOnlyTick(const std::string& id) { return "it.mo." + id; }
std::string itemFollowTick(const std::string& world) { return "it.follow." + world; }

std::int64_t premiumOf(const json& entry) {
  // The key's presence decides, not its value, because 0 (cannot be used) and negative (no limit)
  // are both real settings. An entry with limit 3 and premium 0 gives 0 for members, not 3.
  return inv::has(entry, "premium") ? inv::num(entry, "premium") : inv::num(entry, "limit");
}

std::pair<std::int64_t, std::int64_t> itemDaysOf(const json& entry, std::int64_t fallback) {
  const std::int64_t d = inv::num(entry, "days"), pd = inv::num(entry, "premium_days");
  // With fallback 30, days 7 and premium_days 0 give {7, 7}; days 0 and premium_days 14 give {30,
  // 14}. The member value falls back to the regular result, not straight to the fallback.
  const std::int64_t reg = d > 0 ? d : fallback;
  return {reg, pd > 0 ? pd : reg};
}

std::array<std::string, 4> itemStandardLabels(const json& entry, std::int64_t p) {
  const std::int64_t def = inv::num(entry, "default");
  // Tested by presence like premiumOf, so a member standard of 0 is shown as 0. The member days
  // below are tested by value instead: there 0 means the same standard days as a regular player.
  const std::int64_t pdef = inv::has(entry, "premium_default") ? inv::num(entry, "premium_default") : def;
  const std::int64_t pdays = inv::num(entry, "premium_days_default");
  return {fmt::format("Regular player: uses (standard {})", usesWord(def)),
          fmt::format("... in days (1-366, standard {})", p),
          fmt::format("World member: uses (standard {})", usesWord(pdef)),
          fmt::format("... in days (1-366, standard {})", pdays != 0 ? pdays : p)};
}

void fillItemBoxes(const json& world) {
  const json items = itemsOf(world);
  const std::int64_t period = periodOf(items);
  for (const json& e : catalogOf(items)) {
    const std::string id = inv::str(e, "id");
    // Set before grouped entries are skipped, because they have this tick too and readWorldItems
    // reads it for them.
    kit.setCheck(itemMembersOnlyTick(id), inv::yes(e, "members_only"));
    if (grouped(e)) continue;
    const auto [reg, mem] = itemDaysOf(e, period);
    putBox(itemDaysBox(id), std::to_string(reg), itemDaysLen);
    putBox(itemMemberDaysBox(id), std::to_string(mem), itemDaysLen);
    const std::int64_t limit = inv::num(e, "limit"), prem = premiumOf(e);
    // The tick and the box are set as a pair: a limit of -1 ticks No limit and empties the box,
    // while a limit of 0 clears the tick and writes "0".
    kit.setCheck(itemNoLimitTick(id), limit < 0);
    putBox(itemUsesBox(id), limitText(limit), itemUsesLen);
    kit.setCheck(itemMemberNoLimitTick(id), prem < 0);
    putBox(itemMemberUsesBox(id), limitText(prem), itemUsesLen);
  }
  const std::int64_t orb = inv::num(items, "orb_radius"), hours = inv::num(items, "orb_hours");
  // Zero stands for the standard and is shown as an empty box, which readWorldItems turns back
  // into 0.
  putBox(itemOrbBox, orb > 0 ? std::to_string(orb) : "", itemOrbLen);
  putBox(itemOrbHoursBox, hours > 0 ? std::to_string(hours) : "", itemOrbHoursLen);
}

std::string itemsWords(const json& world) {
  const json items = itemsOf(world);
  const std::int64_t period = periodOf(items);
  std::string out;
  for (const json& e : catalogOf(items)) {
    if (grouped(e)) continue;
    const std::int64_t reg = inv::num(e, "limit"), prem = premiumOf(e);
    const auto [r, m] = itemDaysOf(e, period);
    const std::string name = inv::str(e, "name");
    // Members are named when either their uses or their days differ. Limit 3 and premium 5, both
    // over 7 days, read "3 per 7 days (members 5 per 7 days)"; with premium 3 the bracket is left
    // out.
    const std::string part = prem == reg && r == m
                                 ? name + ": " + limitWords(reg, r)
                                 : fmt::format("{}: {} (members {})", name, limitWords(reg, r),
                                               limitWords(prem, m));
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

worldItemsForm readWorldItems(const json& world) {
  const json items = itemsOf(world);
  json limits = json::object(), premium = json::object(), days = json::object(), pdays = json::object(),
       only = json::object();
  std::string summary;
  // The null body and empty question go with a problem, so a caller has to test problem before
  // using the other two.
  auto fail = [](std::string why) { return worldItemsForm{nullptr, "", std::move(why)}; };
  for (const json& e : catalogOf(items)) {
    const std::string id = inv::str(e, "id"), name = inv::str(e, "name");
    const bool mo = ticked(itemMembersOnlyTick(id));
    // Just the ticked ids are sent. Unticking an item leaves its key out of members_only rather
    // than sending false.
    if (mo) only[id] = true;
    if (grouped(e)) {
      // A grouped item's limit is its group's: what the world holds goes back unchanged.
      const std::int64_t period = inv::num(items, "period_days") >= 1 ? inv::num(items, "period_days") : 30;
      // There are no boxes to read here, so the days are worked out from the record: its own days,
      // then days_default, then the world's period. With 0, 0 and period_days 7, both days and
      // premium_days go out as 7.
      std::int64_t d = inv::num(e, "days");
      if (d == 0) d = inv::num(e, "days_default");
      if (d == 0) d = period;
      std::int64_t pd = inv::num(e, "premium_days");
      if (pd == 0) pd = d;
      limits[id] = inv::num(e, "limit");
      premium[id] = premiumOf(e);
      days[id] = d;
      pdays[id] = pd;
      continue;
    }
    // The result is an optional whose emptiness means unusable input. A limit of 0 is a valid
    // value and passes the test below. A ticked No limit comes back as a negative number.
    const auto reg = itemLimitFrom(itemUsesBox(id), itemNoLimitTick(id));
    if (!reg) return fail(name + ": the regular player's limit is a whole number from 0 to 100,000, or tick No limit.");
    const auto prem = itemLimitFrom(itemMemberUsesBox(id), itemMemberNoLimitTick(id));
    if (!prem)
      return fail(name + ": the limit for a player with world membership is a whole number from 0 to 100,000, or tick "
                         "No limit.");
    const auto r = itemDaysFrom(itemDaysBox(id)), m = itemDaysFrom(itemMemberDaysBox(id));
    if (!r || !m) return fail(name + ": the days are a whole number from 1 to 366.");
    limits[id] = *reg;
    premium[id] = *prem;
    days[id] = *r;
    pdays[id] = *m;
    if (!summary.empty()) summary += "; ";
    // Unlike itemsWords, the question names the members' limit even when it equals the regular
    // one, so whoever confirms sees both numbers that will be sent.
    summary += fmt::format("{}: {} (members {})", name, limitWords(*reg, *r), limitWords(*prem, *m));
    if (mo) summary += ", members only";
  }
  // Empty: the standard (0); else a whole number in range.
  auto orbValue = [](const char* box, std::int64_t hi) -> std::optional<std::int64_t> {
    const std::string t = kit.value(box);
    // A blank box is accepted as 0, but a typed "0" is refused by the range test below. With hi at
    // 60, "15" gives 15, while "0", "61" and text that is no number give nullopt.
    if (t.find_first_not_of(" \t") == std::string::npos) return 0;
    const auto n = atoiTrim(t);
    if (!n || *n < 1 || *n > hi) return std::nullopt;
    return n;
  };
  const auto orb = orbValue(itemOrbBox, 60);
  // This tests whether the optional is empty, not whether its value is 0, so a blank box passes as
  // the standard.
  if (!orb) return fail("The Vision Orb's reach is a whole number of tiles from 1 to 60, or empty for the standard.");
  const auto hours = orbValue(itemOrbHoursBox, 720);
  if (!hours) return fail("The Vision Orb lasts a whole number of hours from 1 to 720, or empty for the standard.");
  auto orbWord = [](std::int64_t n) { return n > 0 ? std::to_string(n) : std::string("the standard number of"); };
  const std::string id = inv::str(world, "id");
  const std::string orbWords = fmt::format("the Vision Orb sees {} tiles for {} hours", orbWord(*orb), orbWord(*hours));
  worldItemsForm out;
  out.body = {{"limits", std::move(limits)},       {"premium_limits", std::move(premium)},
              {"days", std::move(days)},           {"premium_days", std::move(pdays)},
              {"members_only", std::move(only)},   {"orb_radius", *orb},
              {"orb_hours", *hours}};
  // A world with only grouped items has no summary before the orb's words.
  out.question = "Change the items in " + id + "?\n\n" + summary + (summary.empty() ? "" : "; ") + orbWords +
                 ".\n\nIt applies at once.";
  return out;
}

namespace {

// at: the place shown when the change was asked; an answer that comes once
// the window is gone is not kept for its next opening.
void followLine(adminScene& s, const std::string& world, std::string text, bool bad,
                const std::optional<std::string>& at = std::nullopt) {
  // Without at, the line is set whenever the items state exists, which suits answers given during
  // the click itself. With at, a reply is dropped if the user has moved to another place since
  // sending.
  if (!s.items || (at && s.place() != *at)) return;
  s.items->followOf = world;
  s.items->followMsg = std::move(text);
  s.items->followBad = bad;
}

// A follow or bring-current change of world went through: the world and the
// list are read again as after every change of a world, and the answer goes
// under the controls that asked for it, not to the window's foot.
void resultUnderFollow(adminScene& s, worldsTab& t, const std::string& world, const std::string& text,
                       const std::string& at) {
  t.result(s, world, text);
  if (t.sel != world) return;  // result named the world on the console's line
  t.msg.clear();
  followLine(s, world, text, false, at);
}

void syncWithGlobal(adminScene& s, worldsTab& t, const std::string& world) {
  auto path = worldCallPath(world, "/items/sync-global");
  if (!path) return followLine(s, world, "This world's id cannot be asked for.", true);
  // Both old answers are emptied before the call, so an earlier success or failure is not taken
  // for this one's while it runs.
  if (s.items) s.items->followMsg.clear();
  t.msg.clear();
  worldsTab* tp = &t;
  s.callT(kItemsTimeout, "POST", *path, json::object(),
          [tp, &s, world, at = s.place(), alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            if (!r) {
              if (tp->sel == world) return followLine(s, world, adminError(r.error()), true, at);
              // Another world is selected by now, so the failure goes to the console's status line
              // with the world's name in front.
              s.status = world + ": " + adminError(r.error());
              s.statusBad = true;
              return;
            }
            resultUnderFollow(s, *tp, world,
                              "The item settings of " + world + " are now current with the global defaults.", at);
          });
}

}  // namespace

bool drawItemsFollow(worldsTab& t, adminScene& s, pane& p, const json& world) {
  const std::string id = inv::str(world, "id");
  const bool truth = inv::yes(world, "items_follow");
  const std::string key = itemFollowTick(id);
  // The tick shows the server's value whenever that changes, and what was
  // clicked in between.
  if (auto seen = t.canarySeen.find(key); seen == t.canarySeen.end() || seen->second != truth) {
    // Set just when the server's value differs from the last one seen. Setting it on each frame
    // would undo a click before it could be compared below.
    kit.setCheck(key, truth);
    t.canarySeen[key] = truth;
  }
  p.dim("The global defaults are set in Config > Items. Bring this world current once, or keep it current: then every "
        "change of the defaults is given to this world and its own numbers below cannot be changed.");
  const bool noted = p.checkbox(key, "Keep item settings current with global", truth);
  // A tick that differs from the server's value is itself the request. It keeps differing on each
  // frame until the answer comes, so itemsBusy is what holds this to one POST per click.
  if (noted != truth && !t.itemsBusy) {
    if (auto path = worldCallPath(id, "/items/follow")) {
      t.itemsBusy = true;
      worldsTab* tp = &t;
      s.callT(kItemsTimeout, "POST", *path, json{{"follow", noted}},
              [tp, &s, id, key, truth, noted, at = s.place(), alive = std::weak_ptr<char>(s.life)](adminReply r) {
                if (alive.expired()) return;
                tp->itemsBusy = false;
                if (!r) {
                  // The server's value did not change, so the canarySeen test above will not
                  // restore the tick. Left as clicked, it would differ again on the next frame and
                  // send the refused request once more.
                  kit.setCheck(key, truth);
                  const std::string why = adminError(r.error());
                  if (tp->sel == id) {
                    followLine(s, id, why, true, at);
                  } else {
                    s.status = id + ": " + why;
                    s.statusBad = true;
                  }
                  return;
                }
                // The server took the change: the record held shows it at
                // once, so that the frames before the reload lands do not
                // ask again.
                if (tp->sel == id && tp->detail && tp->detail->is_object()) {
                  auto w = tp->detail->find("world");
                  if (w != tp->detail->end() && w->is_object()) (*w)["items_follow"] = noted;
                }
                resultUnderFollow(s, *tp, id,
                                  noted ? "This world now keeps its item settings current with the global defaults."
                                        : "This world's item settings are its own again.",
                                  at);
              });
    } else {
      // Put back here too, or this branch would run again on the next frame.
      kit.setCheck(key, truth);
      followLine(s, id, "This world's id cannot be asked for.", true);
    }
  }
  p.nl();
  if (notedButton(p, "Bring item settings current with global", "it.sync", !truth && !t.itemsBusy)) {
    worldsTab* tp = &t;
    confirm("Bring the item settings of " + id +
                " current with the global defaults?\n\nEvery item's limits, days and members-only setting in this "
                "world are replaced by the global defaults now.",
            "Bring current", "good", [tp, &s, id, alive = std::weak_ptr<char>(s.life)] {
              // A question about a world no longer shown sends nothing.
              if (alive.expired() || tp->sel != id) return;
              syncWithGlobal(s, *tp, id);
            });
  }
  p.nl();
  // The message is kept with its world's id, so one world's answer is not drawn under another's
  // switch.
  if (s.items && s.items->followOf == id) p.status(s.items->followMsg, s.items->followBad);
  // The server's value is returned, not the tick's, so Save below follows what is in force and not
  // a click still waiting for its answer.
  return truth;
}

void drawWorldItems(worldsTab& t, adminScene& s, pane& p, const json& world) {
  const std::string id = inv::str(world, "id");
  const bool follows = drawItemsFollow(t, s, p, world);
  p.h3("Items");
  p.dim("How many uses of each item one player may have in how many days, for this world: for example 1 in 30 days, "
        "or 10 in 7 days. The days are rolling: each use stops counting that many days after it was made, so a use "
        "comes back one at a time. Every item has its own numbers for a regular player and for a player who holds "
        "world membership in this world. 0 uses means the item cannot be used in this world; tick No limit for no "
        "limit. The standard is what a world is given when it is made (set in Config > Items). Items a player "
        "already carries are kept when you change a number.");
  const json items = itemsOf(world);
  constexpr const char* kMembersOnly =
      "Members only: only players with world membership here see and can use this item";
  for (const json& e : catalogOf(items)) {
    const std::string item = inv::str(e, "id");
    p.label(inv::str(e, "name"), colText);
    p.nl();
    if (const std::string text = inv::str(e, "text"); !text.empty()) p.dim(text);
    if (grouped(e)) {
      p.dim("Its limit is the group's minutes in all (the row \"minutes in all\").");
    } else {
      const auto labels = itemStandardLabels(e, standardDays(e, items));
      // The labels come in the fixed order of itemStandardLabels: regular uses, regular days,
      // member uses, member days.
      p.input(itemUsesBox(item), labels[0], 300, itemUsesLen);
      p.input(itemDaysBox(item), labels[1], 300, itemDaysLen);
      p.checkbox(itemNoLimitTick(item), "No limit", inv::num(e, "limit") < 0);
      p.nl();
      p.input(itemMemberUsesBox(item), labels[2], 300, itemUsesLen);
      p.input(itemMemberDaysBox(item), labels[3], 300, itemDaysLen);
      p.checkbox(itemMemberNoLimitTick(item), "No limit", premiumOf(e) < 0);
      p.nl();
    }
    p.checkbox(itemMembersOnlyTick(item), kMembersOnly, inv::yes(e, "members_only"));
    p.nl();
  }
  p.h3("Vision Orb");
  p.dim(fmt::format("How far a Vision Orb sees from the spot it is used on, and how long it lasts (real hours). Leave "
                    "a box empty for the standard ({} tiles, {} hours).",
                    inv::num(items, "orb_radius_default"), inv::num(items, "orb_hours_default")));
  p.input(itemOrbBox, "Reach in tiles (1 to 60)", 560, itemOrbLen);
  p.nl();
  p.input(itemOrbHoursBox, "Lasts, in hours (1 to 720)", 560, itemOrbHoursLen);
  p.nl();
  if (notedButton(p, "Save the item settings", "it.save", !follows, "good")) {
    // The form is read once, at the click. The question and the body come from that same reading,
    // so the request matches what was confirmed.
    worldItemsForm f = readWorldItems(world);
    if (!f.problem.empty()) {
      t.msg = f.problem;
      t.msgBad = true;
      return;
    }
    worldsTab* tp = &t;
    confirm(f.question, "Change", "good",
            [tp, &s, id, body = std::move(f.body), alive = std::weak_ptr<char>(s.life)] {
              // act is given a path but no world id, so the selection must still be the world the
              // question named. If another one was chosen meanwhile, the confirmed change is
              // dropped.
              if (alive.expired() || tp->sel != id) return;
              tp->act(s, "/items", body,
                      [id](const json&) { return fmt::format("The item settings of {} were saved.", id); });
            });
  }
}

void installWorldItems() {
  worldsLater.drawItems = [](adminScene& s, pane& p, const json& world) {
    if (s.worlds) drawWorldItems(*s.worlds, s, p, world);
  };
  worldsLater.fillItemBoxes = fillItemBoxes;
  // Clears the answer under the switch when its place is left. Together with the place check in
  // followLine, this keeps an old answer from showing when the window is opened again.
  onPlaceLeft([](adminScene& s, const std::string&) {
    if (s.items) s.items->followMsg.clear();
  });
  worldsLater.itemsWords = itemsWords;
}

}  // namespace qm::desk
