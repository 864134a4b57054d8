// The standby pop-up ("core.standby"): what building a second copy of the
// edge would take, check by check, the machine that would be made and its
// creation; once it exists, the machine with its agent, console and removal.
#include <memory>
#include <string>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Words and draws the standby pop-up from one server record, ctl.sb. While the record names no
// machine, the checks, the plan and the create button are drawn; once it names one,
// drawStandbyMachine takes the pop-up over. Creation goes from the button to a question and then
// to a POST, whose reply becomes the new record, so the next frame follows it without further
// steps. The zones to avoid are joined here for both the question and the plan: AD-1 and AD-2 give
// "AD-1 or AD-2", and an empty result tells the callers that there is none to name.
std::string joinedZones(const json& zones) {
  std::string out;
  for (const json& z : ja(zones)) out += (out.empty() ? "" : " or ") + js(z);
  return out;
}

}  // namespace

// The capitals are for the screen only: the server's word is matched in lower case. Whatever is
// not one of the three words falls to the neutral tag, so a check with a new or missing status is
// still drawn.
verdict standbyTag(const json& status) {
  const std::string s = js(status);
  if (s == "ok") return {"ok", colGood};
  if (s == "warn") return {"check", colGold};
  if (s == "blocker") return {"BLOCKER", colBad};
  return {"info", colDim};
}

std::string createStandbyText(const json& sb) {
  const json plan = jm(loose::at(sb, "plan"));
  const std::string zones = joinedZones(loose::at(plan, "avoid_zones"));
  // The seven arguments fill the braces by position, so a sentence moved within the text needs its
  // argument moved as well. The Max is read from the record itself, the other figures from its
  // plan.
  return fmt::format(
      "Create the standby machine?\n\nSize: {}, {} core(s), {} GB memory, {} GB disk, the edge's size.\nPrice: {} a "
      "month, which the fleet's Max ({}) allows.\nIt is made in {}.\n\nIt installs PostgreSQL, Caddy and WireGuard, takes the edge's programs and files "
      "from the login server, and starts NOTHING of the edge: it is a cold copy until a promotion. Oracle charges for "
      "it until you remove it.",
      loose::text(plan, "shape"), loose::whole(plan, "ocpus"), loose::whole(plan, "ram_gb"), loose::whole(plan, "disk_gb"),
      usd(loose::number(plan, "estimate_usd")), usd(loose::number(sb, "max_usd")),
      zones.empty() ? std::string("another zone") : "a zone other than " + zones);
}

void scalingTab::drawStandbyReadiness(adminScene& s, pane& p) {
  p.h3("Standby (a second copy of the edge)");
  p.dim("Before a second machine is made, this is what it would take, as far as the login server can tell from the "
        "edge it runs on. A BLOCKER has to be fixed first; nothing is changed from here.");
  // The record is dereferenced on the next line, so this return has to cover the time before the
  // first one has come.
  if (ctlWaiting(p, ctl.sbErr, ctl.sb.has_value(), "Checking...")) return;
  // A copy, so that the whole frame is drawn from one record even if something called below
  // replaces ctl.sb.
  const json sb = *ctl.sb;
  // An absent machine and an empty object are the same here: none exists yet.
  if (const json m = jm(loose::at(sb, "machine")); !m.empty()) {
    drawStandbyMachine(s, p, m);
    return;
  }
  // Compared with true and not converted, so a missing key or a value of another type counts as
  // not ready and keeps the create button off.
  const bool ready = loose::at(sb, "ready") == true;
  if (ready)
    p.textBlock("Nothing blocks building the standby.", 14, colGood);
  else
    p.textBlock(fmt::format("{} thing(s) block building the standby:", loose::whole(sb, "blockers")), 14, colBad);
  for (const json& c0 : ja(loose::at(sb, "checks"))) {
    const json c = jm(c0);
    const verdict tag = standbyTag(loose::at(c, "status"));
    p.tag(tag.text, tag.c);
    p.label(loose::text(c, "label"), colText);
    p.nl();
    p.dim(loose::text(c, "detail"));
    if (const std::string fix = loose::text(c, "fix"); !fix.empty()) p.dim("To fix: " + fix);
  }
  const json plan = jm(loose::at(sb, "plan"));
  // The shape tells whether there is a plan to show; without it the heading and the rows are left
  // out together.
  if (!loose::text(plan, "shape").empty()) {
    p.nl();
    p.h3("The machine that would be made");
    p.kv("Size", fmt::format("{}, {} core(s), {} GB memory, {} GB disk", loose::text(plan, "shape"), loose::whole(plan, "ocpus"),
                             loose::whole(plan, "ram_gb"), loose::whole(plan, "disk_gb")));
    // The row appears only with a known estimate, so a plan without one shows no amount in this
    // list.
    if (loose::at(plan, "estimate_known") == true) p.kv("Price", usd(loose::number(plan, "estimate_usd")) + " a month");
    if (const std::string z = joinedZones(loose::at(plan, "avoid_zones")); !z.empty()) p.kv("Zone", "not " + z);
    for (const json& w : ja(loose::at(plan, "why"))) p.dim("- " + js(w));
  }
  p.nl();
  // Three things must hold at once: no check blocks, no other controller action is running, and
  // the console does not refuse changes for this user or moment.
  if (notedButton(p, "Create the standby machine...", "sb.create", ready && !ctl.busy && s.changeRefusal().empty(),
                  "danger"))
    createStandbyAsk(s);
}

void scalingTab::createStandbyAsk(adminScene& s) {
  adminScene* sc = &s;
  // The answer comes in a later frame, when the scene may have been closed. The closure therefore
  // carries a weak hold on s.life next to the plain pointer, and sc may be used only after that
  // hold has been tested.
  confirm(createStandbyText(bkDoc(ctl.sb)), "Create it", "danger", [sc, alive = std::weak_ptr<char>(s.life)] {
    if (!alive.lock()) return;  // the console is gone
    // The body is empty: the size and price shown in the question are not sent along, so what gets
    // made is settled by the server.
    ctlAction(*sc, "POST", "/api/admin/standby/create", json::object(), [](adminScene&, scalingTab& t, const json& r) {
      // The reply is itself the new record, so the pop-up changes at once and does not wait for a
      // reload.
      t.ctl.sb = jm(r);
      t.ctl.sbLoads.replaced();
      t.ctl.sbLoads.p.at = poller::clock::now();  // the next reload counts from this record
      t.ctl.msg = "The standby machine is being made. It appears here when it is up and begins to report.";
    });
  });
}

void scalingTab::drawStandbyMachine(adminScene& s, pane& p, const json& m) {
  p.kv("Machine", ctlMachineLine(m));
  p.kv("Cost", loose::at(m, "cost_known") == true ? usd(loose::number(m, "cost_usd")) + " a month" : std::string("price not known"));
  p.kv("Machine agent",
       agentLine(m, "has not reported yet (a new machine takes several minutes: it installs PostgreSQL, Caddy and "
                    "WireGuard)"));
  if (loose::at(m, "online") == true)
    p.textBlock("The standby is built as a cold copy: nothing of the edge runs on it. The database replica and the "
                "promotion are the next steps.",
                14, colGood);
  const std::string key = loose::text(m, "key"), name = loose::text(m, "name");
  // Both buttons name the machine by its key, so a record without one leaves them off. Reading the
  // log changes nothing and so does not ask changeRefusal(), as the removal does.
  if (notedButton(p, "Read the machine's console log", "sb.console", !ctl.busy && !key.empty())) readConsole(s, key);
  if (notedButton(p, "Remove the standby machine...", "sb.remove",
                  !ctl.busy && !key.empty() && s.changeRefusal().empty(), "danger"))
    removeControllerAsk(s, key, name);
  p.nl();
  drawConsoleTail(p, "Console of the machine (the end of what it wrote):");
}

}  // namespace qm::desk
