// The core pair's summary lines and its row of tool buttons, each opening
// one of the console's pop-up windows, and the two windows of the pair's
// own upkeep: "Maintenance" (rebuild the standby, switch the traffic, grow
// the disks) and "Failover settings" (how long the replica may be gone,
// then the hot standby and the automatic failover).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/console/fleet/machinelogs.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Turns the recorded settings into one phrase for coreSummaryLines. A mode of "auto" or "alert" is
// put into words, and another mode is shown as it stands. For example, "alert" with
// min_outage_secs 30 gives "alert only (mail), evidence 30 s".
std::string failoverSettingsText(const json& fo) {
  const json set = jm(loose::at(fo, "settings"));
  if (set.empty()) return "not known";
  const std::string mode = loose::text(set, "mode");
  std::string t = mode == "auto" ? "automatic" : mode == "alert" ? "alert only (mail)" : mode;
  // Evidence seconds mean nothing while the failover is off, so mode "off" gives just "off".
  if (mode != "off") t += fmt::format(", evidence {} s", loose::whole(set, "min_outage_secs"));
  return t;
}

// The grow button stays grey below this, which also covers a size field whose text is read as 0.
constexpr int kGrowFrom = 50;  // GB: the smallest size the grow offers

}  // namespace

// Builds the lines without drawing them. A line with an empty key is a whole sentence that
// drawCoreSummary draws as a block in its own colour. A line with a key is drawn as a key and
// value pair, and there its colour is not used.
std::vector<coreLine> coreSummaryLines(const json& rec, const std::optional<json>& ready) {
  std::vector<coreLine> out;
  const json fo = jm(loose::at(rec, "failover"));
  const std::string settings = failoverSettingsText(fo);
  // The branches go from most to least urgent and just one line comes out. A running takeover
  // therefore hides the lost machine's line, and a lost machine hides the one about the watchdog.
  if (loose::at(fo, "running") == true) {
    out.push_back({"", "Failover: a takeover is going on now.", colBad});
  } else if (!loose::text(fo, "lost").empty()) {
    // The "lost" field decides the branch and the name is extra, so the sentence falls back to "a
    // machine" when the name is empty.
    const std::string name = loose::text(fo, "lost_name");
    out.push_back({"",
                   "Failover: " + (name.empty() ? std::string("a machine") : name) + " was lost and is being replaced.",
                   colBad});
  } else if (!failoverWatching(fo)) {
    // The settings stay in the sentence, so the reader sees what is configured as well as that
    // nobody acts on it at the moment.
    out.push_back({"", "Failover: " + settings + ". The watchdog is NOT watching the primary.", colBad});
  } else {
    out.push_back({"Failover", settings, colText});
  }
  const json lease = jm(loose::at(rec, "lease"));
  const std::string mode = loose::text(lease, "mode");
  // A mode other than "on" or "shadow", an empty one included, reads as off. The two durations are
  // shown for "on" alone.
  out.push_back({"Writer lease",
                 mode == "on"       ? fmt::format("on ({}, renewed every {})", msText(loose::whole(lease, "lease_ms")),
                                                  msText(loose::whole(lease, "interval_ms")))
                 : mode == "shadow" ? std::string("shadow: watching, changing nothing")
                                    : std::string("off"),
                 colText});
  // Readiness comes apart from the record. Without a value there is no readiness line at all,
  // rather than one saying that the pair is not ready.
  if (ready) {
    const json r = jm(*ready);
    const std::size_t checks = ja(loose::at(r, "checks")).size();
    const std::int64_t warns = loose::whole(r, "warns");
    // With "ready" true and no warnings the list length serves as both numbers, so 12 checks read
    // "12 of 12". Ready with warnings gives the count to look at. Anything but a JSON true in
    // "ready" falls through to NOT READY with the number of failures.
    if (loose::at(r, "ready") == true && warns == 0)
      out.push_back({"Failover readiness", fmt::format("READY ({} of {} checks pass)", checks, checks), colText});
    else if (loose::at(r, "ready") == true)
      out.push_back({"Failover readiness", fmt::format("ready, with {} thing(s) to look at", warns), colText});
    else
      out.push_back({"", fmt::format("Failover readiness: NOT READY ({} check(s) fail)", loose::whole(r, "fails")), colBad});
  }
  return out;
}

// Sorts the nodes by their "primary" flag. Nodes "a" (primary) and "b" give primary "a", standby
// "b" and target "b". If several nodes share a role, the last one in the list wins.
coreNames coreNamesOf(const json& nodes) {
  // The first two defaults are worded as nouns because the names are set into the middle of
  // sentences. The target starts empty and is set together with the standby, from a node that is
  // not primary.
  coreNames n{"the standby", "the primary", ""};
  for (const json& m : ja(nodes)) {
    if (loose::at(m, "primary") == true) {
      n.primary = loose::text(m, "name");
    } else {
      n.standby = loose::text(m, "name");
      n.target = n.standby;
    }
  }
  return n;
}

void scalingTab::drawCoreSummary(pane& p, const json& rec) {
  p.nl();
  for (const coreLine& l : coreSummaryLines(rec, core.ready)) {
    if (l.key.empty())
      p.textBlock(l.text, 14, l.c);
    else
      p.kv(l.key, l.text);
  }
  p.nl();
}

// A click puts a window into s.gpop, which holds one at a time, so opening another replaces it.
// The hardware keys and the logs go through their own openers, with state kept in core.hw and
// core.logs.
void scalingTab::drawCoreToolButtons(adminScene& s, pane& p) {
  // The windows are stored in the console, not in the tab, so they hold the tab weakly. If the tab
  // is gone, the body draws nothing instead of touching a dead object.
  std::weak_ptr<scalingTab> me = s.scaling;
  // A window whose body is drawn from the tab while it lives.
  auto open = [&s, me](std::string key, std::string title, void (*body)(scalingTab&, adminScene&, pane&)) {
    // The body is a plain function pointer, so the lambdas passed in cannot capture anything. What
    // they need has to come through the tab, the scene and the pane they are given.
    s.gpop = adminPop{std::move(key), std::move(title), [me, body](adminScene& sc, pane& bp) {
                        if (auto t = me.lock()) {
                          saidWhyGreyed(sc, bp);
                          body(*t, sc, bp);
                        }
                      }};
  };
  if (notedButton(p, "Maintenance...", "core.tool.maint"))
    open("core.maint", "Maintenance: switch, grow, rebuild, repair the record",
         [](scalingTab& t, adminScene& sc, pane& bp) { t.drawCoreMaintenance(sc, bp); });
  if (notedButton(p, "Failover settings...", "core.tool.failover"))
    open("core.failover", "Failover settings",
         [](scalingTab& t, adminScene& sc, pane& bp) { t.drawCoreFailoverTools(sc, bp); });
  if (notedButton(p, "Failover readiness...", "core.tool.ready"))
    open("core.ready", "Failover readiness",
         [](scalingTab& t, adminScene& sc, pane& bp) { t.drawCoreReadiness(sc, bp); });
  if (notedButton(p, "Writer lease...", "core.tool.lease"))
    open("core.lease", "Writer lease", [](scalingTab& t, adminScene& sc, pane& bp) {
      // The data is looked up when the body is drawn, not when the button is clicked. A window
      // opened too early shows "Loading..." and fills in once the record is there.
      if (!t.core.data) return bp.dim("Loading...");
      t.drawWriterLease(sc, bp, jm(*t.core.data));
      // core.msg and core.bad are shared with the hubs, maintenance and failover windows, so the
      // same outcome is shown in whichever of them is open.
      bp.status(t.core.msg, t.core.bad);
    });
  if (notedButton(p, "Tunnel hubs...", "core.tool.hubs"))
    open("core.hubs", "Tunnel hubs", [](scalingTab& t, adminScene& sc, pane& bp) {
      if (!t.core.data) return bp.dim("Loading...");
      t.drawTunnelHubs(sc, bp, jm(*t.core.data));
      bp.status(t.core.msg, t.core.bad);
    });
  if (notedButton(p, "Load balancer...", "core.tool.lb")) {
    // Loading is started by the click and not by the body, which is drawn again and again and
    // would ask each time.
    core.loadLB(s);
    open("core.lb", "Load balancer (the front door)",
         [](scalingTab& t, adminScene& sc, pane& bp) { t.drawLB(sc, bp); });
  }
  if (notedButton(p, "Repair tools...", "core.tool.repair"))
    open("core.repair", "Diagnose and repair a machine", [](scalingTab& t, adminScene& sc, pane& bp) {
      if (!t.core.data) return bp.dim("Loading...");
      t.drawRepairTools(sc, bp, ja(loose::at(jm(*t.core.data), "nodes")));
    });
  if (notedButton(p, "Hardware keys...", "core.tool.hwkeys")) openHWKeys(s, core.hw);
  if (notedButton(p, "Logs...", "core.tool.logs"))
    openMachineLogs(s, core.logs, [me]() -> std::optional<json> {
      // No value means that the tab is gone or its record has not arrived. That differs from an
      // empty list, which says that the record names no nodes.
      auto t = me.lock();
      if (!t || !t->core.data) return std::nullopt;
      return ja(loose::at(jm(*t->core.data), "nodes"));
    });
  p.nl();
}

// Rebuild, switch and grow each need an idle tab, no running job and no reason to refuse changes.
// The switch and the grow also need a record without problems.
void scalingTab::drawCoreMaintenance(adminScene& s, pane& p) {
  if (!core.data) return p.dim("Loading...");
  const json rec = jm(*core.data);
  const coreNames n = coreNamesOf(loose::at(rec, "nodes"));
  const bool active = core.jobActive();
  const bool problems = !ja(loose::at(rec, "problems")).empty();

  p.dim(n.standby +
        " can be rebuilt at any time (after a failed switch, or when its database has fallen out of step): its "
        "leftover services are stopped, its agent and programs brought up to date, and its database copied again "
        "from " +
        n.primary + ", which keeps serving and is not switched.");
  // Listed problems do not grey this button, because a standby that is out of step is just what a
  // rebuild is for. The names serve the wording alone: the request body is an empty object and
  // names no machine.
  if (notedButton(p, "Rebuild " + n.standby + "...", "core.rebuild", !core.busy && !active && s.changeRefusal().empty(),
                  "danger"))
    coreAsk(s,
            "Rebuild " + n.standby +
                "?\n\nIts agent and programs are brought up to date, any services of the pair it still runs are "
                "stopped, and its database is copied again from " +
                n.primary + ". " + n.primary +
                " keeps serving the whole time and nothing is switched. It takes about 5 to 10 minutes.",
            "Rebuild it", "/api/admin/corepair/setup", json::object());
  p.nl();

  p.h3("Switch the traffic");
  p.dim("Hands the part of primary to " + n.target +
        ": its database becomes the one that is written to, its login server takes the control plane, and the old "
        "primary becomes a replica. No address is moved: both machines keep their own, and the load balancer sends "
        "players to the machine that serves. Players are disconnected for a moment and reconnect by themselves. The "
        "same switch is part of growing the disks.");
  // Unlike the rebuild, this moves the players, so it is held back while the record lists
  // problems.
  if (notedButton(p, "Switch the traffic to " + n.target + "...", "core.switch",
                  !core.busy && !active && !problems && s.changeRefusal().empty(), "danger"))
    coreAsk(s,
            "Switch the traffic to " + n.target +
                "?\n\nThe players are told in the System chat and disconnected for a moment (usually under a "
                "minute); they reconnect by themselves. The old primary stops its services and becomes a replica. If "
                "anything goes wrong before " +
                n.target + " has taken over, the old primary takes its part up again by itself.",
            "Switch", "/api/admin/corepair/switch", json::object());
  p.nl();

  p.h3("Grow the disks");
  p.dim(
      "Makes the disks of both machines this size without taking both down: the traffic is switched to the "
      "standby, the edge's disk is grown and the edge restarted, it becomes a replica, the traffic is switched "
      "back, and the standby's disk is grown and it is restarted. Checked against the SQL budget and the overall "
      "Max. A disk only grows.");
  p.input("sc.growgb", "New size of each disk (GB)", 260, 5);
  constexpr std::string_view kOnlyStandby = "Only the standby (no switch: the first, safest try)";
  p.checkboxNoted("sc.growstandby", kOnlyStandby, kOnlyStandby, false, nullptr);
  p.nl();
  // The keys here must match those of the input and the checkbox above, since the values are read
  // back by key.
  const std::int64_t gb = atoiOr0(kit.value("sc.growgb"));
  const bool only = kit.checks["sc.growstandby"];
  // A size of 49 leaves the button grey and 50 enables it. No upper limit is tested here; the text
  // above names the budget checks that a larger size has to pass.
  if (notedButton(p, "Grow the disks...", "core.grow",
                  !core.busy && !active && !problems && gb >= kGrowFrom && s.changeRefusal().empty(), "danger")) {
    // There are two questions because the effects differ: the standby alone means one restart and
    // no switch, while both machines mean two switches and two short disconnections.
    const std::string q =
        only ? fmt::format(
                   "Grow the standby's disk to {} GB?\n\nThe standby restarts once and is down for a few "
                   "minutes. No traffic is switched and the players notice nothing: the edge keeps serving.",
                   gb)
             : fmt::format(
                   "Grow both disks to {} GB?\n\nThe edge is grown while the standby serves, then the "
                   "standby while the edge serves. The players are disconnected twice for a moment. Each "
                   "machine restarts once, and is down for a few minutes while the other one serves.",
                   gb);
    // The size and the choice are copied into the request body at the click, so editing the fields
    // while the question is open does not change what is asked for.
    coreAsk(s, q, "Grow", "/api/admin/corepair/grow", json{{"gb", gb}, {"standby_only", only}});
  }
  p.nl();
  drawRecordRepair(s, p, active);
  p.nl();
  p.status(core.msg, core.bad);
}

// Draws from one copy of the record: first the wait for the replica, then the hot standby, then
// the automatic failover.
void scalingTab::drawCoreFailoverTools(adminScene& s, pane& p) {
  if (!core.data) return p.dim("Loading...");
  const json rec = jm(*core.data);
  p.h3("When the replica is gone");
  p.dim(
      "A primary whose commits wait for a replica that is gone stops answering altogether, so after this many "
      "seconds without the replica the guard makes commits stop waiting; when the replica is back and has caught "
      "up, they wait again.");
  p.input("sc.dropsecs", "Seconds the replica may be gone (5 to 3600)", 330, 5);
  // Saving posts at once without a question. It waits for a request in progress but, unlike the
  // maintenance actions, not for a running job.
  if (notedButton(p, "Save", "core.dropsave", !core.busy && s.changeRefusal().empty(), "good"))
    corePost(s, "/api/admin/corepair/settings", json{{"drop_secs", atoiOr0(kit.value("sc.dropsecs"))}},
             [](scalingTab& t, const json&) { t.core.msg = "Saved."; });
  p.nl();
  drawHotStandby(s, p, jm(loose::at(rec, "hot_standby")));
  drawCoreFailover(s, p, jm(loose::at(rec, "failover")));
  p.nl();
  p.status(core.msg, core.bad);
}

}  // namespace qm::desk
