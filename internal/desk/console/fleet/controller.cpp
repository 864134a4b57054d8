// The controller page's loads, its row of the overview table and the page.
#include <ctime>
#include <memory>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

// Fetches the records of the controller and the standby, and turns the controller's into its
// overview row and its page. tick is the driver: on each call it decides which of the controller,
// standby and tunnel loads is due, and the drawing code reads whatever has arrived by then. Both
// the row and the page turn on whether the "controller" record is empty: if it is, they speak of
// the recommendation, otherwise of the machine.
constexpr const char* kControllerPath = "/api/admin/controller";
constexpr const char* kStandbyPath = "/api/admin/standby";

}  // namespace

// 999 gives "999 ms" and 1500 gives "1.5 s"; from 60000 on, fmtDur gets whole seconds and the rest
// is dropped.
std::string durMS(std::int64_t ms) {
  if (ms < 1000) return fmt::format("{} ms", ms);
  if (ms < 60000) return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0);
  return fmtDur(ms / 1000);
}

std::string clockMS(std::int64_t ms) {
  // Zero and negative times count as not set, so no date in 1970 is shown for them.
  if (ms <= 0) return "--";
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // Gives the machine's local time, written into this function's own tm and not into a buffer
  // shared between threads.
  localtime_r(&t, &tm);
  return fmt::format("{:02} {} {:02}:{:02}:{:02}", tm.tm_mday, months[tm.tm_mon % 12], tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

void controllerTab::load(adminScene& s) {
  controllerTab* c = this;
  fleetGet(s, s.scaling, kControllerPath, [c] { return fleetSlot{&c->loads, &c->data, &c->err}; });
}

void controllerTab::loadStandby(adminScene& s) {
  controllerTab* c = this;
  // The standby has its own timer, data and error, so a failed load here leaves the controller's
  // page as it was.
  fleetGet(s, s.scaling, kStandbyPath, [c] { return fleetSlot{&c->sbLoads, &c->sb, &c->sbErr}; });
}

void controllerTab::tick(adminScene& s, bool open, bool standbyOpen) {
  // Set on each tick, so opening the page shortens the wait from 15 to 4 seconds. Loading goes on
  // while it is closed, because the overview row reads the same data.
  loads.every(open ? std::chrono::seconds(4) : std::chrono::seconds(15));
  if (!busy && loads.due(kControllerPath)) load(s);
  // The standby is not held back by the page's actions.
  if (standbyOpen && sbLoads.due(kStandbyPath)) loadStandby(s);
  // The tunnel is asked for only once a loaded answer names a controller; data is tested before it
  // is dereferenced.
  if (open && data && !jm(loose::at(*data, "controller")).empty() && !busy && tunLoads.due("/api/admin/controller/tunnel"))
    loadTunnel(s);
}

scalingTab::overviewCells scalingTab::controllerOverviewCells() const {
  const json d = bkDoc(ctl.data);
  const json c = jm(loose::at(d, "controller"));
  if (!c.empty()) {
    overviewCells o{"1 machine", "--", "", colBad};
    const json status = jm(loose::at(d, "status"));
    const std::int64_t age = loose::whole(d, "status_age_secs");
    // The order decides the text: gone wins over an old status. An age of 60 seconds still counts
    // as reporting, 61 or a negative one does not.
    if (loose::at(c, "gone") == true)
      o.trigger = "gone at the provider";
    else if (status.empty() || age > 60 || age < 0)
      o.trigger = "not reporting";
    else if (const json open = ja(loose::at(status, "open")); open.empty()) {
      o.trigger = "watching, all reachable";
      o.colour = colGood;
    } else {
      o.trigger = fmt::format("{} unreachable now", open.size());
    }
    return o;
  }
  // ctl.data is tested first because without an answer "blocked" would be empty too, and the row
  // would suggest a machine before anything was known.
  if (ctl.data && loose::text(jm(loose::at(d, "recommendation")), "blocked").empty())
    return {"none yet", "--", "suggested: create one", colDim};
  return {"none yet", "--", "none: the tiebreaker", colDim};
}

void scalingTab::drawControllerPage(adminScene& s, pane& p) {
  ctl.msgAt.begin();
  p.dim("The controller is a small machine of its own that watches the edge and, later, its standby, from outside. It "
        "is the tiebreaker for a failover and keeps the record of every time a machine could not be reached, so the "
        "switch between synchronous and asynchronous database replication can be set from real numbers.");
  // Tested before the data, so an error takes the whole page even if an earlier answer is still
  // held.
  if (!ctl.err.empty()) {
    p.textBlock(ctl.err, 14, colBad);
    return;
  }
  if (!ctl.data) {
    p.dim("Loading...");
    return;
  }
  const json d = *ctl.data;
  if (const json edge = jm(loose::at(d, "edge")); !edge.empty()) {
    const std::string shape = loose::text(edge, "shape"), zone = loose::text(edge, "zone");
    p.kv("The edge", fmt::format("{}  -  {}  -  {} a month{}", loose::text(edge, "name"),
                                 shape.empty() ? std::string("size not known") : shape, usd(loose::number(edge, "cost_usd")),
                                 zone.empty() ? std::string() : "  -  zone " + zone));
  }
  if (const json c = jm(loose::at(d, "controller")); !c.empty()) {
    drawControllerMachine(s, p, d, c);
    drawControllerTunnel(s, p);
  } else {
    drawControllerSuggestion(s, p, jm(loose::at(d, "recommendation")));
  }
  ctl.msgAt.rest(p, ctl.msg, ctl.bad);
}

}  // namespace qm::desk
