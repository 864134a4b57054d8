// The Scaling tab's pages and its fleet overview table.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

// Each entry is a page's key, its label and the class its machines carry in the machine list. The
// login page has no class because machinesOf finds its machines by their membership of a spin type
// instead.
const std::vector<scalingPage> scalingPages = {
    {"login", "Login servers", ""},
    {"general", "General services", "General Services Machine"},
    {"sql", "SQL servers", "SQL Machine"},
    {"monitor", "Monitoring", "Monitoring Machine"},
    {"world", "World machines", "World Machine"},
    {"controller", "Controller", "Controller Machine"},
};

// These keys get no row in the overview table. The general page offers a button for each, which
// opens drawFolded in a pop-up.
const std::vector<std::string> foldedIntoGeneral = {"sql", "monitor"};

// Storage and the fleet tools have pages but no entry in scalingPages, so their labels are given
// here. An unknown key is its own label.
std::string pageLabel(const std::string& key) {
  if (key == "storage") return "Object storage";
  if (key == "tools") return "Fleet tools";
  for (const scalingPage& pg : scalingPages)
    if (key == pg.Key) return pg.Label;
  return key;
}

namespace {

bool folded(const std::string& key) {
  return std::find(foldedIntoGeneral.begin(), foldedIntoGeneral.end(), key) != foldedIntoGeneral.end();
}

std::string wholeText(const json& o, const char* k) { return std::to_string(loose::whole(o, k)); }

// Anything but the JSON value true under "enabled" reads as off, and then a firing trigger is not
// mentioned either. With percent 80, minutes 10 and firing true the cell says ">80% for 10 min
// (MET)".
std::string triggerCell(const json& cat) {
  const json cfg = jm(loose::at(cat, "config"));
  if (loose::at(cfg, "enabled") != true) return "off";
  std::string t = fmt::format(">{}% for {} min", loose::whole(cfg, "percent"), loose::whole(cfg, "minutes"));
  if (loose::at(cat, "firing") == true) t += " (MET)";
  return t;
}

// A budget of zero or less counts as none, the same test drawCategorySummary makes before it draws
// the meter.
std::string costCell(const json& cat) {
  const double b = loose::number(cat, "budget_usd");
  return usd(loose::number(cat, "category_cost_usd")) + (b > 0 ? " of " + usd(b) : std::string(" (no budget)"));
}

// An action that is neither deploy nor resize, an empty one included, is described as a
// notification.
std::string actionWords(const std::string& a) {
  if (a == "deploy") return "spin up a machine";
  if (a == "resize") return "make the machine bigger";
  return "notify the SuperAdmins";
}

}  // namespace

// The pointers lead into list itself, so they hold only while list lives and its machines are not
// changed; machinesIn gives copies for use beyond that. A list without an array of machines gives
// an empty result.
std::vector<const json*> machinesOf(const json& list, const std::string& key) {
  std::vector<const json*> out;
  const json& machines = inv::key(list, "machines");
  if (!machines.is_array()) return out;
  if (key == "login") {
    // Two passes: first the keys of all members of the login spin types, then the machines with
    // one of those keys. The result thus keeps the order of the machine list, and a machine named
    // by two spin types appears once.
    std::set<std::string> members;
    for (const json& st : ja(loose::at(list, "spin_types")))
      if (loose::text(st, "type") == "login")
        for (const json& m : ja(loose::at(st, "members"))) members.insert(loose::text(m, "key"));
    for (const json& m : machines)
      if (m.is_object() && members.contains(loose::text(m, "key"))) out.push_back(&m);
    return out;
  }
  std::string cls;
  for (const scalingPage& pg : scalingPages)
    if (key == pg.Key) cls = pg.Class;
  // The class must match exactly: for the key "sql" only machines of the class "SQL Machine" are
  // taken.
  for (const json& m : machines)
    if (m.is_object() && js(inv::key(m, "class")) == cls) out.push_back(&m);
  return out;
}

std::vector<json> machinesIn(const json& list, const std::string& key) {
  std::vector<json> out;
  for (const json* m : machinesOf(list, key)) out.push_back(*m);
  return out;
}

std::vector<json> scalingTab::machinesFor(adminScene& s, const std::string& key) const {
  return s.prov ? machinesIn(bkDoc(s.prov->ov.data), key) : std::vector<json>{};
}

// Switches to a page, drops the window state of the one before and starts the reads this page
// needs beyond the tab's own data. Pages not named in the branches start none here.
void scalingTab::openPage(adminScene& s, const std::string& key) {
  page = key;
  pop.clear();
  open.clear();
  if (key == "tools") {
    if (s.prov) s.prov->load(s);
  } else if (key == "controller") {
    ctl.load(s);
    ctl.loadTunnel(s);
  } else if (key == "general") {
    ctl.loadStandby(s);
    core.load(s);
  }
}

void scalingTab::drawCategorySummary(pane& p, const json& cat) {
  p.kv("Cost against budget", budgetText(cat));
  if (const double b = loose::number(cat, "budget_usd"); b > 0) {
    // The test for a positive budget also guards this division. The share is capped at 1, so a
    // cost of 150 against a budget of 100 draws a full meter in the colour for 100, while the text
    // above it comes from the uncapped numbers.
    const double f = std::min(loose::number(cat, "category_cost_usd") / b, 1.0);
    p.meter(f, p.w - 10, capColor(f * 100));
    p.nl();
  }
  if (loose::text(cat, "kind") == "machines") {
    const double load = loose::number(cat, "measure_pct");
    // A negative load stands for no reading and must not be shown as a percentage.
    const std::string loadText = load < 0 ? "no reading (no machine of its own yet)" : capPct(load);
    const json cfg = jm(loose::at(cat, "config"));
    const std::string trig =
        loose::at(cfg, "enabled") != true
            ? std::string("trigger off")
            : fmt::format("above {}% for {} min, then {}", loose::whole(cfg, "percent"), loose::whole(cfg, "minutes"),
                          actionWords(loose::text(cfg, "action")));
    p.kv("Machines and load",
         fmt::format("{} machine(s), combined load {}", loose::whole(jm(loose::at(cat, "summary")), "machines"), loadText));
    p.kv("Trigger", trig);
    // Depends on scale_in alone, so the line also appears while the trigger itself is off.
    if (loose::at(cfg, "scale_in") == true)
      p.kv("Taking back", fmt::format("under {}% for {} min, keep {}", loose::whole(cfg, "in_percent"),
                                      loose::whole(cfg, "in_minutes"), loose::whole(cfg, "keep_machines")));
  } else {
    // Every kind other than "machines" is drawn as stores. The overview table splits the other
    // way: there only "storage" gets the store cells.
    p.kv("Stores", fmt::format("{} store(s), {:.1f} GB allocated, {:.1f} GB used", ja(loose::at(cat, "stores")).size(),
                               loose::number(cat, "alloc_gb"), loose::number(cat, "used_gb")));
  }
  if (loose::at(cat, "firing") == true) p.textBlock("The trigger is MET NOW.", 14, colBad);
  if (const std::string held = loose::text(cat, "held"); !held.empty()) p.dim("Held back: " + held + ".");
}

std::string noMachinesText(const std::string& key) {
  if (key == "sql") return "No machine of its own: the database runs on the general services machines.";
  if (key == "login") return "No machine runs a login server that is known to the system yet.";
  if (key == "monitor") return "No machine of its own: the monitor runs on the general services machines.";
  return "None.";
}

std::string machinesUpdatedText(std::chrono::system_clock::time_point at) {
  return "Updated " + logStamp(std::chrono::system_clock::to_time_t(at), "%H:%M:%S") +
         "  -  click a machine for its details";
}

void scalingTab::drawMachineRows(adminScene& s, pane& p, const std::string& key) {
  if (!s.prov) return;
  machinesView& ov = s.prov->ov;
  // A failed read shows its error in place of the rows, even if an earlier list is still held.
  if (!ov.err.empty()) {
    p.textBlock(ov.err, 14, colBad);
    return;
  }
  if (!ov.data) {
    p.dim("Reading the machines...");
    return;
  }
  // Drawn every frame for every card: the list is read in place, not copied.
  const json& list = *ov.data;
  // This failure concerns only the loads, so the machines are still listed below it.
  if (const std::string me = js(inv::key(list, "monitor_error")); !me.empty())
    p.textBlock("The monitoring service: " + me + " (the load of a machine without an agent is not known).", 14,
                colBad);
  const std::vector<const json*> ms = machinesOf(list, key);
  p.h3(fmt::format("Machines ({})", ms.size()));
  if (key == "login")
    for (const json& st : ja(loose::at(list, "spin_types")))
      if (loose::text(st, "type") == "login")
        for (const std::string& line : loginMemberLines(st)) p.dim(line);
  if (ms.empty()) {
    p.dim(noMachinesText(key));
  } else {
    p.dim(machinesUpdatedText(ov.at));
    for (const json* m : ms)
      if (ov.drawCard(p, *m, false)) {
        // A click only records which machine and which window to show. The loop goes on, because
        // the cards after this one still have to be drawn in this frame.
        ov.sel = loose::text(*m, "key");
        pop = "machine";
        // Another machine's window: what the last one was told is not its.
        ov.msg.clear();
        ov.bad = false;
        ov.msgAt.from("");
      }
  }
  if (sharedRole(key).empty()) return;  // no shared hosts to list
  // The copies are made only for a page with a shared role; the others return above and keep the
  // frame free of them.
  std::vector<json> own;
  for (const json* m : ms) own.push_back(*m);
  drawSharedHosts(s, p, key, own);
}

// The body of the pop-up for a key folded into general services. It leaves out the machine cards:
// machines of its own are named in one line each, followed by the shared hosts. A key without a
// category draws nothing.
void scalingTab::drawFolded(adminScene& s, pane& p, const std::string& key) {
  const json cat = category(key);
  if (cat.is_null()) return;
  const std::string label = loose::text(cat, "label");
  p.nl();
  p.h3(label + " (part of general services)");
  p.dim(loose::text(cat, "blurb"));
  drawCategorySummary(p, cat);
  if (key == "sql") drawSQLFacts(s, p);
  if (notedButton(p, "Settings: " + label + "...", "sc.settings." + key, true, "good")) openCategory(s, key);
  p.nl();
  const std::vector<json> own = machinesFor(s, key);
  for (const json& m : own) p.dim("Runs on its own machine: " + loose::text(m, "name"));
  drawSharedHosts(s, p, key, own);
}

// Draws the open page from the top: the way back, the heading, then an error or "Loading..." in
// place of the content, then what belongs to the page. Each way out ends the pane, so a new early
// return has to call p.end() too.
void scalingTab::drawPage(adminScene& s, Image& dst, rect area) {
  pane p = beginPane(dst, "sc.page." + page, area);
  if (notedButton(p, "< Back to Scaling", "sc.back")) {
    // An empty page means that none is open. The rest would be drawn for a key that is no longer
    // there, so this frame stops here.
    page.clear();
    return p.end();
  }
  p.nl();
  p.h2(pageLabel(page));
  saidWhyGreyed(s, p);
  // Tested before loaded, so that a first read that fails shows its error instead of "Loading..."
  // for good.
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    return p.end();
  }
  if (!loaded) {
    p.dim("Loading...");
    return p.end();
  }
  if (page == "tools") {
    drawToolsPage(s, p);
    return p.end();
  }
  if (page == "storage") {
    const json cat = category("storage");
    if (cat.is_null()) {
      p.dim("Not known.");
      return p.end();
    }
    p.dim(loose::text(cat, "blurb"));
    drawCategorySummary(p, cat);
    if (notedButton(p, "Budget and prices...", "sc.settings.storage", true, "good")) openCategory(s, "storage");
    p.nl();
    drawStoreRows(p, cat);
    return p.end();
  }
  if (page == "controller") {
    drawControllerPage(s, p);
    return p.end();
  }
  // The world page is the one the text in the else branch is written for; the overview table
  // likewise adds its row apart from the categories.
  if (const json cat = category(page); !cat.is_null()) {
    p.dim(loose::text(cat, "blurb"));
    drawCategorySummary(p, cat);
    if (notedButton(p, "Settings...", "sc.settings", true, "good")) openCategory(s, page);
    p.nl();
  } else {
    p.dim("The game servers. Each runs one world with its gateway and its chat, forum, mail and ranking services. "
          "Nothing here starts or removes them by itself: a world machine is made on the New world page, and its "
          "program is updated from the Worlds page.");
  }
  drawMachineRows(s, p, page);
  if (page == "general") {
    drawCorePair(s, p);
    if (notedButton(p, "Standby machine...", "sc.standby")) {
      // The pop-up is kept in the scene, which also holds the tab. A weak pointer lets the tab go
      // while the pop-up is still there; the body then draws nothing.
      std::weak_ptr<scalingTab> me = s.scaling;
      s.gpop = adminPop{"core.standby", "Standby (a second copy of the edge)", [me](adminScene& sc, pane& body) {
                          if (auto t = me.lock()) {
                            saidWhyGreyed(sc, body);
                            t->drawStandbyReadiness(sc, body);
                          }
                        }};
    }
    for (const std::string& k : foldedIntoGeneral) {
      const std::string lbl = k == "sql" ? "SQL servers..." : k == "monitor" ? "Monitoring..." : k + "...";
      if (notedButton(p, lbl, "sc.folded." + k)) {
        std::weak_ptr<scalingTab> me = s.scaling;
        // The title is the button's label without its three dots: "SQL servers..." becomes "SQL
        // servers". The key is captured by value because the body is drawn in later frames, after
        // this loop has ended.
        s.gpop = adminPop{"core." + k, lbl.substr(0, lbl.size() - 3), [me, k](adminScene& sc, pane& body) {
                            if (auto t = me.lock()) {
                              saidWhyGreyed(sc, body);
                              t->drawFolded(sc, body, k);
                            }
                          }};
      }
    }
    p.nl();
    ctl.msgAt.begin();
    ctl.msgAt.rest(p, ctl.msg, ctl.bad);
  }
  p.end();
}

// Without the provisioning state the count is 0, and the cell shows the same dim text as with no
// open alerts.
cell scalingTab::toolsTriggerCell(const adminScene& s) {
  const std::size_t open = s.prov ? loose::list(bkDoc(s.prov->data), "alerts").size() : 0;
  if (open > 0) return {.t = fmt::format("{} alert(s) open", open), .c = colBad};
  return {.t = "Agents, limits, hand-made", .c = colDim};
}

// One row for each category that is not folded, then the fixed rows for the world machines, the
// controller and the fleet tools. The last column of every row is the button that opens its page.
void scalingTab::drawOverviewTable(adminScene& s, pane& p) {
  std::vector<trow> rows;
  std::vector<std::string> keys;
  // The only place that adds to keys and rows. It keeps them the same length and in the same
  // order, which the click at the end relies on to turn a row number into a page key.
  auto add = [&](std::string key, std::vector<cell> cells) {
    keys.push_back(std::move(key));
    rows.push_back(trow{.cells = std::move(cells)});
  };
  for (const json& c : ja(loose::at(bkDoc(data), "categories"))) {
    const json cat = jm(c);
    const std::string key = loose::text(cat, "key"), label = loose::text(cat, "label");
    if (folded(key)) continue;
    const cell open{.t = "Open " + label, .btn = true};
    if (loose::text(cat, "kind") == "storage") {
      add(key, {{.t = label},
                {.t = fmt::format("{} store(s)", ja(loose::at(cat, "stores")).size())},
                {.t = fmt::format("{:.0f} GB used", loose::number(cat, "used_gb"))},
                {.t = costCell(cat)},
                {.t = "grows by itself"},
                open});
    } else {
      const double load = loose::number(cat, "measure_pct");
      add(key, {{.t = label},
                {.t = wholeText(jm(loose::at(cat, "summary")), "machines") + " machine(s)"},
                {.t = capPct(load), .c = capColor(load)},
                {.t = costCell(cat)},
                {.t = triggerCell(cat)},
                open});
    }
  }
  const std::vector<json> world = machinesFor(s, "world");
  // The row shows the busiest world machine, not an average: loads of 40 and 75 give 75. Without
  // machines the value stays at -1, the negative that means no reading.
  double highest = -1;
  for (const json& m : world) highest = std::max(highest, loose::number(m, "capacity_pct"));
  add("world", {{.t = "World machines"},
                {.t = fmt::format("{} machine(s)", world.size())},
                {.t = capPct(highest), .c = capColor(highest)},
                {.t = "--"},
                {.t = "none: game servers"},
                {.t = "Open World machines", .btn = true}});
  const overviewCells ctlCells = controllerOverviewCells();
  add("controller", {{.t = "Controller"},
                     {.t = ctlCells.machines},
                     {.t = ctlCells.load},
                     {.t = "--"},
                     {.t = ctlCells.trigger, .c = ctlCells.colour},
                     {.t = "Open Controller", .btn = true}});
  // The empty cells keep the trigger text in the fifth column and the button in the sixth.
  add("tools", {{.t = "Fleet tools"}, {}, {}, {}, toolsTriggerCell(s), {.t = "Open Fleet tools", .btn = true}});
  // The six widths are shares of the table and add up to 1, so a change to one has to be taken
  // from another.
  const tableClick hit =
      p.table({"Section", "Machines", "Load", "Cost against budget", "Trigger", ""}, {0.17, 0.12, 0.08, 0.22, 0.20, 0.21},
              rows);
  // Only the button column opens a page. The test for a negative row comes before the cast, which
  // would otherwise turn it into a huge index.
  if (hit.row >= 0 && hit.col == 5) openPage(s, keys[static_cast<std::size_t>(hit.row)]);
}

}  // namespace qm::desk
