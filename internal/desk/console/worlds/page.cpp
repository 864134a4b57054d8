// The selected world's page: what the world reports, its emergencies, and
// the buttons of every tool that acts on it.
#include <fmt/core.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/hunger.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/massmail.h"
#include "internal/desk/console/worlds/plan.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/sched.h"
#include "internal/desk/console/worlds/staff.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Draws the selected world's page in the detail pane, and the bodies of its popups, from the JSON
// the tab holds in detail. drawDetail picks one view for the tab's state; drawWorldPage then
// builds the main page from top to bottom, and its buttons switch page, toggle panel or set the
// console's popup. The answer to an action is a single message, kept in msg and msgBad, and
// msgLine settles which control it is drawn beside, so the order of the drawStatusAt calls and the
// closing drawStatus matters. Hooks in worldsLater may be empty, so they are tested or given a
// placeholder before a call.
constexpr const char* kNotReporting = "- (the world is not reporting)";
constexpr const char* kOfflineLine =
    "The world is offline (or has not reported yet), so its switches cannot be changed from here.";

// An object that holds at least one field.
bool reported(const json& m, const char* k) {
  return !loose::record(m, k).empty();
}

// Ends the node that a sub-heading opened, so that the next block does not
// nest inside the emergency above it.
void endHeadingNode(pane& p) {
  if (!p.autoBox) return;
  // The mark is copied out first because reset() destroys the one inside autoBox; endBox then runs
  // with no node recorded as open.
  boxMark m = *p.autoBox;
  p.autoBox.reset();
  p.endBox(m);
}

void later(adminScene&, pane& p, const json&) { p.dim("This page comes in a later build."); }
// Gives an empty hook the placeholder body, so the caller can invoke the result without testing
// it.
worldBody orLater(const worldBody& b) { return b ? b : worldBody(later); }

}  // namespace

// Belongs at the end of a page or popup: it is for the message that no drawStatusAt call before it
// has placed.
void worldsTab::drawStatus(pane& p) { msgLine.rest(p, msg, msgBad); }

void worldsTab::drawStatusAt(pane& p, std::string_view key) { msgLine.under(p, key, msg, msgBad); }

// Replaces text, colour and place together, so an old colour or place cannot cling to a new text.
// The at key has to equal the one a drawStatusAt call uses, such as "w.rulesstd", for the line to
// stand under that control. An empty text, as on a change of page, clears the line.
void worldsTab::tell(std::string text, bool bad, std::string at) {
  msg = std::move(text);
  msgBad = bad;
  msgLine.from(std::move(at));
}

// At most one panel is open, since panel holds a single name: the open one's name closes it,
// another name takes its place and starts scrolled to the top. Callers compare panel with the name
// afterwards to learn whether the press opened or closed it.
void worldsTab::togglePanel(const std::string& name) {
  if (panel == name) {
    panel.clear();
    return;
  }
  panel = name;
  kit.scroll("w.pop." + name).y = 0;
}

std::vector<zoneAlert> zoneAlertsOf(const adminScene& s, const std::string& world) {
  std::vector<zoneAlert> out;
  for (const json& a : s.alerts) {
    // Both the kind and the world have to match, so other alerts and other worlds' failures are
    // passed over; the matches keep the order of s.alerts, and no match gives an empty list.
    if (js(inv::key(a, "kind")) != "zone_failed" || js(inv::key(a, "world")) != world) continue;
    out.push_back({js(inv::key(a, "detail")),
                   fmt::format("{} join(s) refused since {}; the latest failure was at {}. This alert stays until a "
                               "zone is open to new players again (make one under Zones below).",
                               wholeOf(jn(inv::key(a, "attempts"))), fmtMs(jn(inv::key(a, "since"))),
                               fmtMs(jn(inv::key(a, "last"))))});
  }
  return out;
}

// A value the world has not sent keeps its row and says so, which tells a silent world apart from
// a real setting. For an offline world the player count is marked "(last known)".
std::vector<std::pair<std::string, std::string>> overviewRows(const json& m) {
  std::vector<std::pair<std::string, std::string>> rows;
  const bool online = loose::flag(m, "online");
  rows.push_back({"World id", js(inv::key(m, "id"))});
  rows.push_back({"Open date", fmtMs(jn(inv::key(m, "opened")))});
  rows.push_back({"Players / limit", capText(m) + (online ? "" : "  (last known)")});
  rows.push_back({"Speed", speedText(m)});
  // The one row that can be absent: it is added only when onlineNow says its number is valid.
  if (auto [n, ok] = onlineNow(m); ok) rows.push_back({"Online now", commas(double(n))});
  rows.push_back({"Who may join", present(m, "access") ? accessWords(m) : kNotReporting});
  rows.push_back({"Inactive players", present(m, "dormant_days") ? dormantText(inv::key(m, "dormant_days")) : kNotReporting});
  rows.push_back(
      {"Settlers per player", present(m, "max_castles") ? castlesText(inv::key(m, "max_castles")) : kNotReporting});
  // Objects go through reported() rather than present(), so an empty hunger or queue object also
  // reads as not reporting.
  rows.push_back({"Hunger", reported(m, "hunger") ? hungerWords(inv::key(m, "hunger")) : kNotReporting});
  rows.push_back({"Waiting line", reported(m, "queue") ? queueWords(inv::key(m, "queue")) : kNotReporting});
  rows.push_back({"Logged in, last 7 days", present(m, "active_7d") ? js(inv::key(m, "active_7d")) : kNotReporting});
  const double started = jn(inv::key(m, "started"));
  // A start time of 0 or less becomes a dash and is not formatted as a date.
  rows.push_back({"Running since", started > 0 ? fmtMs(started) : "-"});
  rows.push_back({"Last heard from", fmtMs(jn(inv::key(m, "last_seen")))});
  rows.push_back({"Address", js(inv::key(m, "url"))});
  return rows;
}

// The list is built anew on each call, so the counts in the Staff and Flagged labels follow the
// current detail. The bodies capture nothing from t and get the scene and world when drawn, so a
// copied body stays usable after this list is gone.
std::vector<worldTool> worldTools(const worldsTab& t) {
  // The two branches yield a temporary json, a copy when detail is set; binding it to the const
  // reference keeps it alive until the function returns.
  const json& d = t.detail ? *t.detail : json::object();
  return {
      {"Zones...", "zones", "Zones", [](adminScene& s, pane& p, const json& m) { s.worlds->drawZones(s, p, m); }},
      {"Events...", "events", "Events", orLater(worldsLater.drawEvents)},
      {"End the world...", "endworld", "End the world", orLater(worldsLater.drawEndWorld)},
      {"Quests...", "quests", "Quests", orLater(worldsLater.drawQuests)},
      {"Daily rewards...", "daily", "Daily rewards", orLater(worldsLater.drawDaily)},
      {"Activity packs...", "packs", "Activity packs", orLater(worldsLater.drawPacks)},
      {"Milestone averages...", "miles", "Milestone averages",
       [](adminScene& s, pane& p, const json& m) { s.worlds->drawMilestoneAverages(s, p, m); }},
      {"Active and inactive players...", "players", "Active and inactive players",
       [](adminScene& s, pane& p, const json& m) { s.worlds->drawInactive(s, p, m); }},
      {fmt::format("Staff ({})...", loose::list(d, "staff").size()), "staff", "Staff",
       [](adminScene& s, pane& p, const json&) { s.worlds->drawStaff(s, p); }},
      {fmt::format("Flagged actions ({})...", loose::list(d, "flagged").size()), "flagged",
       "Flagged actions and what staff did to staff",
       [](adminScene& s, pane& p, const json& m) { s.worlds->drawFlagged(s, p, js(inv::key(m, "id"))); }},
  };
}

// The first matching state wins: an open schedule form covers even a selected world, and an error
// is shown in place of a detail that is still held. Every branch falls through to p.end(), which
// closes the pane.
void worldsTab::drawDetail(adminScene& s, Image& dst, rect r) {
  pane p = beginPane(dst, "w.det", r);
  if (sch && !sch->form.empty()) {
    drawSchedForm(s, p);
  } else if (sel.empty()) {
    p.dim("Choose a world in the list.");
    // What ended a world is told here, once the world has gone.
    drawStatus(p);
  } else if (!err.empty()) {
    p.textBlock(err, 14, colBad);
  } else if (!detail) {
    p.dim("Loading...");
  } else {
    const json& m = world();
    // Tested before page, so a scheduled world gets its own view even if page still says
    // "settings".
    if (loose::flag(m, "scheduled"))
      drawScheduled(s, p, m);
    else if (page == "actions")
      drawActionsPage(s, p, m);
    else if (page == "settings")
      drawSettingsPage(s, p, m);
    else if (page == "massmail")
      drawMassMail(s, *this, p, m);
    else
      drawWorldPage(s, p, m);
  }
  p.end();
}

void worldsTab::drawWorldPage(adminScene& s, pane& p, const json& m) {
  const std::string id = js(inv::key(m, "id"));
  const std::string name = js(inv::key(m, "name"));
  const bool known = knownWorld(m);
  const bool online = loose::flag(m, "online");
  // A Server Moderator reads the page; the buttons that change the world
  // are greyed for him, with the reason under them (and for anybody signed
  // in without two-factor, whom the server refuses every change).
  const std::string refused = worldRefusal(s, id);
  // An empty refusal means changes are allowed. Buttons that only show something, such as the
  // logs, ignore this flag; those that act on the world combine it with known where they also need
  // a known world.
  const bool admin = refused.empty();

  // 1. Heading and state tags.
  p.h2(name);
  p.tag(online ? "online" : "offline", online ? colGood : colBad);
  if (worldsLater.isCanary && worldsLater.isCanary(s, id)) p.tag("canary", colGold);
  if (loose::flag(m, "paused")) p.tag("PAUSED", colGold);
  if (loose::flag(m, "closed")) p.tag("closed to new players", colGold);
  // 2. The rule book.
  if (const json& rules = inv::key(m, "rules"); rules.is_object() && !rules.empty()) {
    // A book named "std" at version 3, revision 12 reads "rules: std v3 r12"; the gold tag adds
    // the warning that it differs.
    std::string t = fmt::format("rules: {} v{} r{}", js(inv::key(rules, "name")), wholeOf(jn(inv::key(rules, "version"))),
                                wholeOf(jn(inv::key(rules, "revision"))));
    if (loose::flag(rules, "differs"))
      p.tag(t + "  DIFFERS FROM THE STANDARD", colGold);
    else
      p.tag(t, colDim);
    rulesDateTag(p, rules);
  }
  // 3. What waits for an update.
  const json update = worldsLater.updateOf ? jm(worldsLater.updateOf(s, id)) : json::object();
  // With no updateOf hook, update is an empty object, and this tag and the list below still work
  // from the world's own fields.
  waitingTag(p, m, update);
  p.nl();
  if (const auto lines = waitingForUpdate(m, update); !lines.empty()) {
    p.dim("Waiting for an update before it takes effect:");
    for (const std::string& l : lines) p.dim("  - " + l);
  }
  // Why the world's changes below are greyed, said once where the page
  // opens, in view whatever the window's height.
  if (!admin) p.dim(refused);
  // 4. The canary box.
  if (worldsLater.drawCanaryBox) worldsLater.drawCanaryBox(s, p, id);
  drawStatusAt(p, "w.canary");
  // 5. Emergencies.
  for (const zoneAlert& a : zoneAlertsOf(s, id)) {
    p.h3("EMERGENCY: no zone is open to new players");
    if (!a.detail.empty()) p.textBlock(a.detail, 14, colBad);
    p.textBlock(a.line, 14, colBad);
  }
  // 6. Overview.
  endHeadingNode(p);
  boxMark ov = p.beginNode("world", "Overview", "");
  for (const auto& [k, v] : overviewRows(m)) p.kv(k, v);
  p.nl();
  p.endBox(ov);

  // 7. Tools.
  boxMark tools = p.beginNode("world", "Tools", "");
  // Needs both a known world and the right to change it.
  if (notedButton(p, "Premium access...", "w.tool.access", known && admin)) openAccess(m);
  // Readers may open every tool but "endworld", which is greyed without admin. The key names two
  // things: "zones" gives the button "w.tool.zones" and the popup "w.zones".
  for (worldTool& t : worldTools(*this))
    if (notedButton(p, t.label, "w.tool." + t.key, admin || t.key != "endworld")) {
      // The popup is drawn in later frames, after this list and m are gone, so the closure owns a
      // copy of the body and finds the tab through the scene passed in. It places messages in a
      // round of its own, from msgLine.begin() to drawStatus, and shows "Loading..." if detail has
      // been dropped meanwhile.
      s.gpop = adminPop{"w." + t.key, t.title, [body = t.body](adminScene& sc, pane& q) {
                          worldsTab& wt = *sc.worlds;
                          wt.msgLine.begin();
                          if (!wt.detail) return q.dim("Loading...");
                          body(sc, q, wt.world());
                          wt.drawStatus(q);
                        }};
    }
  p.h3("Rules");
  p.dim(
      "The world's rule book: every number the game uses. Bring it to the newest standard, or look at it and change "
      "one rule at a time. A change applies at the world's next start.");
  if (const json& rules = inv::key(m, "rules"); rules.is_object() && !rules.empty())
    p.dim("Now: " + js(inv::key(rules, "name")));
  if (notedButton(p, "Bring rules to standard...", "w.rulesstd", known && admin)) {
    // Set before the call, so that the answer is filed under the key the drawStatusAt below asks
    // for.
    msgLine.from("w.rulesstd");
    upgradeRulesFresh(s, id, name);
  }
  rulesButton(p, s, id, known);
  p.nl();
  drawStatusAt(p, "w.rulesstd");
  p.endBox(tools);

  // 8. Actions.
  p.h3("Actions");
  if (notedButton(p, "View this world's logs", "w.logs")) {
    togglePanel("logs");
    // The log panel is made at the first opening only; while logs stays set, closing and reopening
    // uses the same one.
    if (panel == "logs" && !logs) {
      logs = std::make_unique<logPanel>();
      logs->id = "w.log";
      logs->params = {{"world", {id}}};
    }
  }
  // Another page in the world page's place: the line spoke of this one.
  if (notedButton(p, "World actions...", "w.actions")) {
    // drawDetail reads page at its next call and draws in the same "w.det" pane, so without the
    // reset the new page would open at this one's scroll offset.
    page = "actions";
    kit.scroll("w.det").y = 0;
    tell("", false);
  }
  if (notedButton(p, "World settings...", "w.settings")) {
    page = "settings";
    kit.scroll("w.det").y = 0;
    tell("", false);
  }
  if (notedButton(p, "Send Mass Mail...", "w.mass", admin)) openMassMail(s, *this, id);
  if (worldsLater.feedbackSwitchButton) worldsLater.feedbackSwitchButton(s, p, m, known && admin);
  if (loose::flag(m, "planned") && notedButton(p, "Launch plan", "w.plan")) {
    togglePanel("plan");
    // The toggle has already run, so this holds only when the press opened the panel; closing it
    // sends no request. No request goes out either when worldCallPath yields no path.
    if (panel == "plan")
      if (auto path = worldCallPath(id, "/plan"))
        s.act("GET", *path, std::nullopt, [this, id](const json& r) {
          if (sel == id) plan = jm(inv::key(r, "plan"));  // a plan of another world goes nowhere
        });
  }
  p.nl();
  // The answers of the Actions buttons (the feedback switch among them)
  // stand under their row: the page's end lies far below it.
  drawStatusAt(p, "");
  // 9. The server program, its answers under its box.
  if (worldsLater.drawUpdate) worldsLater.drawUpdate(s, p, id, name);
  drawStatusAt(p, "w.update");
  // 10, 11: what no control drawn here answers.
  if (!online) p.dim(kOfflineLine);
  // Has to stay the last status call: placed earlier, it would come before controls whose own
  // drawStatusAt should get the message.
  drawStatus(p);
}

// Draws the body that belongs to key and returns true; for an unknown key it draws nothing and
// returns false, so the caller can tell that the popup is not one of these.
bool worldsTab::drawPopup(adminScene& s, const std::string& key, pane& p) {
  const json& m = world();
  msgLine.begin();
  if (key == "logs") {
    if (logs) logs->draw(s, p);
  } else if (key == "plan") {
    // plan stays unset until the request sent by the "Launch plan" button is answered. The empty
    // key argument makes drawPlan leave out the key and its notice.
    if (!plan)
      p.dim("Loading...");
    else
      drawPlan(s, p, *plan, "", js(inv::key(m, "id")));
  } else if (key == "access") {
    drawAccess(s, p, m);
  } else if (key == "items") {
    orLater(worldsLater.drawItems)(s, p, m);
  } else if (key == "staff") {
    // The picker is made on first use and kept in the tab, so its state lasts from one frame to
    // the next.
    if (!picker) picker = std::make_shared<staffPicker>();
    picker->draw(s, *this, p, m);
  } else if (key == "queues") {
    drawQueues(s, p, m);
  } else if (key == "trains") {
    drawTrains(s, p, m);
  } else if (key == "hunger") {
    drawHunger(s, p, m);
  } else if (key == "rules") {
    drawRules(s, p, m);
  } else {
    return false;
  }
  drawStatus(p);
  return true;
}

}  // namespace qm::desk
