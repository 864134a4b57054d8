// The world list: loading it and the selected world, the one change call of
// every world page, the cards and the list-and-page layout.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/sched.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// World records stay raw JSON: the free functions turn one into texts, tags and colours, and
// worldsTab keeps the list, the selected id and the last details reply. tick reloads the list on a
// timer and open fetches one world. A change goes through act and then result, which refreshes
// both. Replies come later, so each callback first checks that the scene still lives, and those
// for one world also compare its id with the selection. draw places the list beside the page, and
// placeCard spares the drawing of cards outside the view by remembering their heights.
constexpr std::chrono::seconds kWorldsTimeout{45};
constexpr std::chrono::seconds kListEvery{30};

// Local "15:04:05" of a wall-clock moment.
std::string clockText(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void laterPage(Image& dst, rect r) {
  drawText(dst, "This page comes in a later build.", r.x + 16, r.y + 16, 15, colDim);
}

}  // namespace

worldsTab::worldsTab() = default;
worldsTab::~worldsTab() = default;

// ---- texts of a world record ----


bool present(const json& m, const char* key) { return !loose::at(m, key).is_null(); }

// A "closed" of false still counts as reported; only a missing or null one makes an online world
// unknown.
bool knownWorld(const json& m) { return loose::flag(m, "online") && present(m, "closed"); }

// With 12 registered, a cap of 500 gives "12 / 500"; a cap of 0 or none gives "12 (no cap
// reported)".
std::string capText(const json& m) {
  const std::int64_t reg = loose::whole(m, "registered"), cap = loose::whole(m, "cap");
  if (cap > 0) return fmt::format("{} / {}", reg, cap);
  return fmt::format("{} (no cap reported)", reg);
}

std::string speedText(const json& m) {
  const std::int64_t sp = loose::whole(m, "speed");
  // A missing speed reads as 0 and so counts as standard too.
  return sp <= 1 ? "1x (standard)" : fmt::format("{}x", sp);
}

// The second value tells a world with nobody online, {0, true}, from one that reports no number,
// {0, false}.
std::pair<std::int64_t, bool> onlineNow(const json& m) {
  if (!loose::flag(m, "online") || !present(m, "online_now")) return {0, false};
  return {loose::whole(m, "online_now"), true};
}

// Worlds without a number are left out of both sums: three worlds reporting 5, 0 and nothing give
// {5, 2}.
std::pair<std::int64_t, int> onlineTotal(const std::vector<json>& list) {
  std::int64_t players = 0;
  int worlds = 0;
  for (const json& m : list)
    if (auto [n, ok] = onlineNow(m); ok) {
      players += n;
      ++worlds;
    }
  return {players, worlds};
}

// Goes above 1 when more players are registered than the cap allows. Without a cap it is 0, which
// also keeps the percentage off the card.
double fillOf(const json& m) {
  const double cap = jn(inv::key(m, "cap"));
  return cap > 0 ? jn(inv::key(m, "registered")) / cap : 0;
}

RGBA fillColour(double fill) { return fill >= 1 ? colBad : fill >= 0.85 ? colGold : colGood; }

std::string utcMoment(std::int64_t ms) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Division truncates towards zero, so a moment before 1970 with a broken second needs one second
  // less: -1 ms becomes second -1, "Wed 31 Dec 23:59", and not second 0.
  std::time_t tt = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{} {} {} {:02}:{:02}", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon], tm.tm_hour, tm.tm_min);
}

std::string cardInfo(const json& m) {
  const std::string id = js(inv::key(m, "id"));
  std::string line;
  if (loose::flag(m, "scheduled"))
    line = id + "  -  opens " + utcMoment(loose::exactWhole(m, "opens_at_ms")) + " UTC  -  limit " +
           commas(jn(inv::key(m, "cap"))) + "  -  speed " + speedText(m);
  else
    line = id + "  -  players " + capText(m) + "  -  speed " + speedText(m);
  if (auto [n, ok] = onlineNow(m); ok) line += fmt::format("  -  {} online now", commas(double(n)));
  // 50 registered with a cap of 200 add " (25%)"; a fill of 0 adds nothing.
  if (const double fill = fillOf(m); fill > 0) line += fmt::format(" ({}%)", wholeOf(100 * fill));
  return line;
}

std::vector<std::pair<std::string, RGBA>> cardTags(adminScene& s, const json& m) {
  std::vector<std::pair<std::string, RGBA>> tags;
  const std::string id = js(inv::key(m, "id"));
  // A scheduled world is tagged neither online nor offline.
  if (loose::flag(m, "scheduled")) {
    tags.push_back({"scheduled", colGold});
    const std::string stage = js(inv::key(m, "build_stage"));
    // The stage "scheduled" would only repeat the tag before it, so just a later stage counts as
    // building.
    if (!stage.empty() && stage != "scheduled") tags.push_back({"machine being built", colGold});
    if (loose::flag(m, "overdue")) tags.push_back({"launch it now", colBad});
  } else if (loose::flag(m, "online")) {
    tags.push_back({"online", colGood});
  } else {
    tags.push_back({"offline", colBad});
  }
  if (!id.empty() && worldsLater.isCanary && worldsLater.isCanary(s, id)) tags.push_back({"canary", colGold});
  // The later areas' slots may be unset, so each one is tested before it is called. Update states
  // other than the two below get no tag.
  if (worldsLater.updateOf) {
    const json up = jm(inv::key(worldsLater.updateOf(s, id), "update"));
    const std::string st = js(inv::key(up, "state"));
    if (st == "warning")
      tags.push_back({"update planned", colGold});
    else if (st == "updating")
      tags.push_back({fmt::format("updating {}%", loose::whole(up, "pct")), colGold});
  }
  // A last_seen of 0, or none, means the planned world has never reported.
  if (loose::flag(m, "planned") && loose::whole(m, "last_seen") == 0) tags.push_back({"waiting to be launched", colGold});
  if (loose::flag(m, "paused")) tags.push_back({"paused", colGold});
  if (loose::flag(m, "closed")) tags.push_back({"closed", colGold});
  if (const std::int64_t lv = loose::whole(jm(inv::key(m, "access_now")), "level"); lv > 0)
    tags.push_back({fmt::format("premium {}+", lv), colDim});
  if (loose::flag(jm(inv::key(m, "rules")), "differs")) tags.push_back({"custom rules", colGold});
  return tags;
}

std::string dormantText(const json& days) {
  const std::int64_t d = wholeOf(jn(days));
  if (d > 0) return fmt::format("warned after {} days away; towns reclaimed 14 days after the warning", d);
  return "never (off)";
}

std::string castlesText(const json& n) {
  const std::int64_t c = wholeOf(jn(n));
  return c > 0 ? std::to_string(c) : "no limit";
}

// Gives nothing when the id cannot be made a path segment, and callers must then send no request.
// The rest is appended unchanged, so it brings its own slash or query: "w1" with "/hunger" ends in
// "/worlds/w1/hunger".
std::optional<std::string> worldCallPath(const std::string& id, std::string_view rest) {
  auto seg = auth::pathSeg(id);
  if (!seg) return std::nullopt;
  return "/api/admin/worlds/" + *seg + std::string(rest);
}

// ---- loading ----

void worldsTab::tick(adminScene& s) {
  // The new world's key lives only as long as its created page is shown.
  if (s.tab != tabNewWorld && s.newworld) s.newworld->forgetCreated();
  // Every 30 s from the start of the last load, whatever its outcome and
  // whether it has come back yet.
  if (std::chrono::system_clock::now() - at > kListEvery) loadList(s);
  if (worldsLater.tickUpdate) worldsLater.tickUpdate(s);
}

void worldsTab::load(adminScene& s) {
  loadList(s);
  // Not a fresh opening: coming back to the tab renews the details but keeps the pop-up, the
  // message and the scroll position.
  if (!sel.empty()) open(s, sel, false);
}

void worldsTab::loadList(adminScene& s) {
  at = std::chrono::system_clock::now();
  if (worldsLater.loadUpdateList) worldsLater.loadUpdateList(s);
  if (worldsLater.loadAutoUpdate) worldsLater.loadAutoUpdate(s);
  // A count and not a flag, because a load may take up to 45 s while the next starts after 30 s,
  // so two can be under way.
  ++listLoads;
  // Inside the callback, at is the place that asked, captured under the same name as the member
  // that holds the load time.
  s.callT(kWorldsTimeout, "GET", "/api/admin/worlds", std::nullopt,
          [this, &s, at = s.place(), alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            // Counted down before the error is looked at, and loaded is set on failure too: the
            // neighbouring tabs ask for the list only while nothing is loaded or under way, and
            // leave further attempts to the timer.
            --listLoads;
            loaded = true;
            if (!r) {
              // On the console's line while the page that asked is shown; a
              // page opened meanwhile is not told of it.
              s.say(adminError(r.error()), true, at);
              return;
            }
            // Reached only on success, so a failed load leaves the old cards standing.
            list.clear();
            for (const json& w : ja(inv::key(*r, "worlds"))) {
              // An entry that is no object becomes an empty one, so the card functions can rely on
              // an object.
              list.push_back(w.is_object() ? w : json::object());
              const std::string id = js(inv::key(list.back(), "id"));
              // Names are added or replaced here but not removed, so a message about a world that
              // left the list can still name it.
              if (!id.empty()) s.worldName[id] = js(inv::key(list.back(), "name"));
            }
          });
}

// An id that is not in the list, for instance before the first load, counts as not scheduled.
bool worldsTab::isScheduled(const std::string& id) const {
  for (const json& m : list)
    if (js(inv::key(m, "id")) == id) return loose::flag(m, "scheduled");
  return false;
}

void worldsTab::open(adminScene& s, const std::string& id, bool fresh) {
  // Another world, or a new click on the same one, starts with a clean page. A plain refresh skips
  // this, which is how the message set by result survives its call to open.
  if (fresh || id != sel) {
    kit.scroll("w.det").y = 0;
    panel.clear();
    page.clear();
    msg.clear();
    msgLine.from("");
    logs.reset();
    plan.reset();
    // A missing state is what makes the details reply ask for the player counts, so a refresh does
    // not count again.
    inact.reset();
  }
  // Set before the requests go out, because the callbacks drop a reply whose id is not the
  // selected one.
  sel = id;
  // Opening a world closes the planned-world form, whatever world it was for.
  if (sch) sch->form.clear();
  // A scheduled world gets none of these four loads, only its details.
  if (!isScheduled(id)) {
    if (worldsLater.loadFeedbackSwitch) worldsLater.loadFeedbackSwitch(s, id);
    if (worldsLater.loadUpdate) worldsLater.loadUpdate(s, id);
    loadStaffActions(s, staffActs, id, [this] { return sel; });
    loadZones(s, id);
  }
  auto path = worldCallPath(id, "");
  if (!path) {
    detail.reset();
    err = "This world's id cannot be asked for.";
    return;
  }
  s.callT(kWorldsTimeout, "GET", *path, std::nullopt,
          [this, &s, id, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // A reply for a world that is no longer selected goes nowhere.
            if (alive.expired() || sel != id) return;
            if (!r) {
              detail.reset();
              err = adminError(r.error());
              return;
            }
            detail = jm(*r);
            err.clear();
            // The player counts are taken once per opening of the world.
            if (!inact && !loose::flag(world(), "scheduled")) loadInactive(s, id, 0, false);
          });
}

// Returns a reference into detail, valid only until detail is next set or reset. Without details,
// or when "world" is no object, it is a shared empty object, so callers need no check.
const json& worldsTab::world() const {
  static const json empty = json::object();
  if (!detail) return empty;
  auto it = detail->find("world");
  return it != detail->end() && it->is_object() ? *it : empty;
}

// Changes the world selected at the moment of the call; the path is the part after its id. Without
// a doneText a success reads "Done.".
void worldsTab::act(adminScene& s, std::string path, json body, std::function<std::string(const json&)> doneText,
                    std::string at) {
  // Signed in without two-factor the server refuses every change: nothing is
  // sent, and the reason stands under the control that asked.
  if (std::string no = s.changeRefusal(); !no.empty()) return tell(std::move(no), true, std::move(at));
  // Clears the answer to the previous change, so it is not taken for the answer to this one.
  tell("", false, at);
  // A copy, because the selection can change before the reply comes; comparing the two decides
  // where the answer is shown.
  const std::string of = sel;
  auto full = worldCallPath(of, path);
  if (!full) {
    tell("This world's id cannot be asked for.", true, std::move(at));
    return;
  }
  s.callT(kWorldsTimeout, "POST", *full, std::move(body),
          [this, &s, of, doneText = std::move(doneText), alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            if (!r) {
              if (sel == of) {
                msg = adminError(r.error());
                msgBad = true;
              } else {
                // The world that asked is no longer shown: its page's line
                // would speak for another world.
                auto name = s.worldName.find(of);
                // The message starts with the world's name, or its id when no name is known, since
                // it appears away from that world's page.
                s.say((name != s.worldName.end() && !name->second.empty() ? name->second : of) + ": " +
                          adminError(r.error()),
                      true);
              }
              return;
            }
            result(s, of, doneText ? doneText(*r) : std::string("Done."));
          });
}

void worldsTab::result(adminScene& s, const std::string& of, const std::string& text) {
  if (of == sel) {
    msg = text;
    msgBad = false;
    // Must not be a fresh opening, which would clear the message just set and close the pop-up.
    open(s, sel, false);
  } else {
    auto name = s.worldName.find(of);
    s.say((name != s.worldName.end() && !name->second.empty() ? name->second : of) + ": " + text, false);
  }
  // The change may show on the card as well, so the list is reloaded whichever world is selected.
  loadList(s);
}

// ---- drawing ----

void worldsTab::draw(adminScene& s, Image& dst, rect area) {
  msgLine.begin();
  // The New world and World history pages need no selected world, so their tabs alone count as a
  // choice.
  const bool chosen = !sel.empty() || s.tab == tabNewWorld || s.tab == tabHistory;
  // The list takes 40% of the width up to 520: 400 of 1000, but 520 of 1600.
  const double lw = std::min(area.w * 0.4, 520.0);
  auto split = splitView(
      s, dst, chosen, "Worlds",
      [this, &s] {
        // Going back to the list empties the selection, which also makes a details reply still
        // under way go nowhere.
        sel.clear();
        detail.reset();
        if (s.tab != tabWorlds) s.openTab(tabWorlds);
      },
      area, lw);
  if (split.showList) drawList(s, dst, split.list);
  if (!split.showPage) return;
  // These two tabs come before the details, so a world that is still selected does not cover their
  // pages.
  if (s.tab == tabNewWorld) {
    if (s.newworld) s.newworld->draw(s, dst, split.page);
    return;
  }
  if (s.tab == tabHistory) {
    if (worldsLater.drawHistory) return worldsLater.drawHistory(s, dst, split.page);
    return laterPage(dst, split.page);
  }
  drawDetail(s, dst, split.page);
}

void worldsTab::drawList(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "w.list", r);
  // Making or planning a world, and updating every world, need full staff
  // rights: without them the buttons are greyed and say so, before anything
  // is asked.
  const std::string refused = fullRefusal(s);
  const bool full = refused.empty();
  if (notedButton(p, "New world", "w.new", s.tab != tabNewWorld && full, "good")) s.openTab(tabNewWorld);
  if (notedButton(p, "Schedule a world", "w.schedule", full)) {
    // Sets the tab directly, as the form belongs to the Worlds tab whichever tab the button was
    // pressed on.
    s.tab = tabWorlds;
    s.menuOn = false;
    openSchedForm(s, nullptr);
  }
  if (notedButton(p, "World history", "w.history", s.tab != tabHistory)) s.openTab(tabHistory);
  p.nl();
  p.dim("Updated " + clockText(at) + "  -  click a world");
  if (auto [players, worlds] = onlineTotal(list); worlds > 0)
    p.textBlock(fmt::format("Players online now: {} (in {} of {} worlds)", commas(double(players)), worlds,
                            list.size()),
                15, colGold);
  if (worldsLater.updateAll) {
    const json all = jm(worldsLater.updateAll(s));
    if (loose::flag(all, "running")) {
      const std::int64_t done = loose::whole(all, "done"), total = loose::whole(all, "total");
      p.textBlock(fmt::format("Updating all worlds (the canary first, then the others together): {} of {} done.",
                              done, total),
                  14, colGood);
      // No meter without a total, which would be a division by zero.
      if (total > 0) {
        p.meter(double(done) / double(total), p.w - 10, colGood);
        p.nl();
      }
      for (const char* k : {"step", "note"})
        if (std::string t = js(inv::key(all, k)); !t.empty()) p.dim(t);
    }
  }
  if (notedButton(p, "Update all worlds...", "w.updateall", full)) {
    if (worldsLater.startUpdateAll)
      worldsLater.startUpdateAll(s);
    else
      openLaterBuild(s, "w.updateall", "Update all worlds");
  }
  // Staff without full rights may still upgrade rules if they may change at least one world that
  // is not merely scheduled.
  const bool anyOwn = std::any_of(list.begin(), list.end(), [&](const json& m) {
    return !loose::flag(m, "scheduled") && worldRefusal(s, js(inv::key(m, "id"))).empty();
  });
  if (notedButton(p, "Upgrade the rules of all worlds...", "w.rulesall",
                  !list.empty() && !(rules && rules->allBusy) && (full || anyOwn)))
    upgradeAllRulesAsk(s);
  p.nl();
  if (!full) p.dim(refused);
  // What updating or upgrading every world answered stands under its buttons.
  drawStatusAt(p, "w.updateall");
  drawStatusAt(p, "w.rulesall");
  if (worldsLater.drawAutoUpdate) worldsLater.drawAutoUpdate(s, p);
  if (list.empty() && loaded) p.dim("No world is registered yet.");
  const cardMeasures now{p.w, p.ind, uk, p.tight, touchMode, hideOn,
                         skinLabelFont ? skinLabelFont : skinGlobalFontNow};
  // The remembered heights hold only for the measures they were laid out with. When one of these
  // changes, each card has to be drawn once more before it can be skipped.
  if (!(now == cardsAt)) {
    cardsAt = now;
    for (cardPlace& c : cardPlaces) c.known = false;
  }
  // Places go by position, not by world. If the order changes, the record comparison in placeCard
  // fails and the card is laid out anew.
  cardPlaces.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) placeCard(s, p, i);
  p.end();
}

void worldsTab::placeCard(adminScene& s, pane& p, std::size_t i) {
  const json& m = list[i];
  cardPlace& c = cardPlaces[i];
  const json& idv = inv::key(m, "id");
  // A string id is read by reference first, so a number or another kind goes through js instead of
  // failing in get_ref.
  const std::string id = idv.is_string() ? idv.get_ref<const std::string&>() : js(idv);
  auto hooks = [&] {
    return std::pair{worldsLater.updateOf ? worldsLater.updateOf(s, id) : json(),
                     !id.empty() && worldsLater.isCanary && worldsLater.isCanary(s, id)};
  };
  p.nl();
  const double top = p.cy;
  // A card wholly outside the view draws nothing and is hit by no click: its
  // height is enough, as long as it is laid out from the same inputs (the
  // record, the later areas' word on it, the list's measures) as last time.
  if (!paneShowAll && !kit.recording && c.known && p.dy == 0) {
    const double y = p.r.y + top - p.sc->y;
    // With the view at 100 and 400 high, scrolled by 300, a card at 50 has y = -150; if it is 90
    // high, -150 + 90 + 8 is not past 100, so it is skipped. The 8 leaves room for the outline of
    // the selected card. The record is compared last, as that costs the most.
    if ((y + c.h + 8 <= p.r.y || y - 8 >= p.r.y + p.r.h) && c.rec == m) {
      if (auto [update, canary] = hooks(); canary == c.canary && update == c.update) {
        // Moves on as if the card had been drawn, so the cards below and the length of the list
        // stay the same.
        p.cy = top + c.h;
        return;
      }
    }
  }
  drawCard(s, p, m);
  auto [update, canary] = hooks();
  // Copies the record only when it changed, not on each draw.
  if (!c.known || c.rec != m) c.rec = m;
  c.update = std::move(update);
  c.canary = canary;
  c.known = true;
  // Includes the gap that drawCard leaves at its end, so a skipped card takes up exactly as much
  // room.
  c.h = p.cy - top;
}

void worldsTab::drawCard(adminScene& s, pane& p, const json& m) {
  const std::string id = js(inv::key(m, "id"));
  p.nl();
  const double top = p.cy;
  p.label(js(inv::key(m, "name")), colGold);
  for (const auto& [t, c] : cardTags(s, m)) p.tag(t, c);
  rulesDateTag(p, jm(inv::key(m, "rules")));
  waitingTag(p, m, worldsLater.updateOf ? jm(worldsLater.updateOf(s, id)) : json::object());
  banMark(p, m);
  p.nl();
  p.dim(cardInfo(m));
  const double fill = fillOf(m);
  p.meter(fill, p.w - 10, fillColour(fill));
  if (worldsLater.drawStepProgress && worldsLater.updateOf) {
    const json up = worldsLater.updateOf(s, id);
    // find on a json that is no object returns end(), so calling it ahead of the is_object test
    // does no harm.
    if (auto it = up.find("progress"); up.is_object() && it != up.end() && it->is_object())
      worldsLater.drawStepProgress(p, *it);
  }
  p.nl();
  // The height is known only after the content is drawn, so the rectangle reaches back up from the
  // cursor to top, and outline and click follow last.
  const rect card = p.abs(-p.ind, top - p.cy, p.w, p.cy - top);
  // Without the test for an empty id, a record with no id would be outlined whenever nothing is
  // selected.
  if (id == sel && !id.empty() && p.vis(card))
    strokeRect(p.dst, card.x - 4, card.y - 2, card.w + 8, card.h + 2, 1, colGold);
  if (kit.recording) kit.note("w.card." + id, card);
  if (p.hit(card)) {
    s.tab = tabWorlds;
    s.menuOn = false;
    // A fresh opening even for the world already shown, so clicking its card resets the page.
    open(s, id, true);
  }
  p.gap(6);
}

}  // namespace qm::desk
