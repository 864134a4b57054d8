// The machine window: what a machine is and its readings, its agent with a
// read-only diagnosis, updates of the agent and of single services, the
// monthly price, the removal of a machine a threshold started, and one
// entry per service.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/fleet/repair.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

constexpr auto kMachineTimeout = std::chrono::seconds(45);

// Whether an update order is under way or the machine is updating: no new
// update is offered then.
bool updateBlocked(const json& m) {
  return !loose::at(m, "order").is_null() || loose::text(jm(loose::at(m, "update")), "state") == "updating";
}

std::string quoted(const std::string& t) { return "\"" + t + "\""; }

// The machines' orders report in the overview's line; they keep no busy flag.
postLine machinesLine(provTab& t) { return {nullptr, &t.ov.msg, &t.ov.bad}; }

}  // namespace

void machinesView::takeList(const json& list) {
  data = jm(list);
  err.clear();
  loads.replaced();
  loads.p.at = poller::clock::now();
}

// ---- actions ----

void machinesView::orderUpdate(adminScene& s, const std::string& agent, const std::string& service,
                               const std::string& done) {
  auto seg = auth::pathSeg(agent);
  if (!seg) {
    msg = "This machine's agent id cannot be used.";
    bad = true;
    return;
  }
  s.callT(kMachineTimeout, "POST", "/api/admin/agents/" + *seg + "/update", json{{"service", service}},
          posted(s.prov, machinesLine, done, [&s](provTab& t, const json&) { t.ov.load(s); }));
}

void machinesView::postList(adminScene& s, const std::string& path, json body, std::string done,
                            std::function<void(machinesView&)> after) {
  s.callT(kMachineTimeout, "POST", path, std::move(body),
          posted(s.prov, machinesLine, std::move(done), [after = std::move(after)](provTab& t, const json& list) {
            t.ov.takeList(list);
            if (after) after(t.ov);
          }));
}

void machinesView::remove(adminScene& s, const std::string& key) {
  postList(s, "/api/admin/machines/remove", json{{"key", key}}, "The machine was removed.",
           [](machinesView& v) { v.sel.clear(); });
}

void machinesView::setPrice(adminScene& s, const std::string& key, const std::string& text, bool clear) {
  json body = {{"key", key}};
  if (clear) {
    body["clear"] = true;
  } else {
    std::string_view t = trimSpace(text);
    if (!t.empty() && t.front() == '$') t = trimSpace(t.substr(1));
    // An empty price is no price (readUSD would take it as 0), and one "$"
    // is all a price may start with.
    const auto v = t.empty() || t.front() == '$' ? std::nullopt : readUSD(t);
    if (!v) {
      msg = "Type the price as a number of dollars a month, for example 24.50.";
      bad = true;
      return;
    }
    body["usd"] = *v;
  }
  postList(s, "/api/admin/machines/price", std::move(body), "The price was saved.",
           [](machinesView&) { kit.setValue("pv.price", ""); });
}

// ---- drawing ----

void machinesView::drawDiagnose(adminScene& s, pane& p, const std::string& key, const std::string& agent,
                                const std::string& name) {
  p.nl();
  if (notedButton(p, "Diagnose " + name, "mw.diagnose", !diagBusy && s.changeRefusal().empty(), "good")) {
    diagFor = key;
    diagBusy = true;
    diagErr.clear();
    diagLines.clear();
    std::weak_ptr<provTab> me = s.prov;
    s.callT(kMachineTimeout, "POST", "/api/admin/machines/repair", json{{"agent", agent}, {"action", "diagnose"}},
            [me](adminReply r) {
              auto t = me.lock();
              if (!t) return;
              machinesView& v = t->ov;
              v.diagBusy = false;
              if (!r) {
                v.diagErr = adminError(r.error());
                return;
              }
              v.diagLines = repairResultLines(*r);
            });
  }
  p.nl();
  if (diagFor != key) return;
  if (diagBusy) {
    p.dim("Waiting for the machine's agent to answer (changes nothing)...");
  } else if (!diagErr.empty()) {
    p.status(diagErr, true);
  } else {
    // A gold line rather than a section: the window's later blocks are not
    // part of the diagnosis.
    p.nl();
    p.label("Diagnosis of " + name, colGold);
    p.nl();
    for (const std::string& l : diagLines) p.dim(l);
  }
}

void machinesView::drawUpdateBar(pane& p, const json& m) {
  const json u = jm(loose::at(m, "update"));
  const std::string st = loose::text(u, "state");
  const std::string stamp = stampOf(loose::at(u, "ended")), note = loose::text(u, "note");
  if (st == "done") {
    p.dim("Last update finished " + stamp + ": " + note);
  } else if (st == "failed") {
    p.textBlock("The last update FAILED " + stamp + ": " + note, 14, colBad);
  } else if (st == "rolled_back") {
    p.textBlock("The last update was ROLLED BACK " + stamp + ": " + note, 14, colBad);
  } else if (st == "updating") {
    std::string svc = loose::text(u, "service"), phase = loose::text(u, "phase");
    if (svc.empty()) svc = "the programs";
    if (phase.empty()) phase = "working";
    const std::int64_t pct = std::clamp<std::int64_t>(loose::whole(u, "pct"), 0, 100);
    p.textBlock(fmt::format("Updating {}: {}%  -  {}", svc, pct, phase), 14, colGood);
    p.meter(static_cast<double>(pct) / 100.0, p.w - 10, colGood);
    p.nl();
  }
}

void machinesView::drawPrice(adminScene& s, pane& p, const json& m) {
  const std::string key = loose::text(m, "key"), source = loose::text(m, "cost_source");
  std::string price = "not priced yet: Oracle's prices do not cover this machine; set it by hand";
  if (loose::at(m, "cost_known") == true) {
    const std::string from = source == "manual"           ? "set by hand"
                             : source == "free allowance" ? "inside Oracle's Always Free allowance"
                             : source == "oracle estimate" ? "Oracle's published prices"
                                                           : source;
    price = usd(loose::number(m, "cost_usd")) + " a month  (" + from + ")";
  }
  p.kv("Monthly price", price);
  // A price typed for one machine never carries over to another.
  if (key != priceFor) {
    priceFor = key;
    kit.setValue("pv.price", "");
  }
  p.nl();
  p.input("pv.price", "Set the monthly price by hand (dollars)", 300, 10);
  if (notedButton(p, "Set price", "mw.setprice", s.changeRefusal().empty(), "good")) {
    msgAt.from("mw.price");
    setPrice(s, key, std::string(trimSpace(kit.value("pv.price"))), false);
  }
  if (notedButton(p, "Use Oracle's price", "mw.clearprice", source == "manual" && s.changeRefusal().empty())) {
    msgAt.from("mw.price");
    setPrice(s, key, "", true);
  }
  p.nl();
  msgAt.under(p, "mw.price", msg, bad);
}

void machinesView::drawDetailBody(adminScene& s, pane& p) {
  msgAt.begin();
  const json m = machine(sel);
  if (m.is_null()) {
    p.dim("This machine is not in the list any more.");
    return;
  }
  const std::string name = loose::text(m, "name"), agent = loose::text(m, "agent_id");
  p.label(loose::text(m, "class"), colGold);
  if (loose::at(m, "online") == true)
    p.tag("reporting", colGood);
  else
    p.tag("not reporting", colBad);
  if (const std::string st = loose::text(m, "state"); !st.empty()) p.tag("provider: " + st, st == "running" ? colGood : colGold);
  if (loose::at(m, "gone") == true)
    p.tag("gone at the provider: the provider no longer lists it; the record is removed after ten minutes", colBad);
  p.nl();
  std::vector<std::string> facts;
  for (const char* k : {"provider", "ip", "shape"})
    if (const std::string t = loose::text(m, k); !t.empty()) facts.push_back(t);
  if (loose::number(m, "cores") > 0) facts.push_back(fmt::format("{:.0f} cores", loose::number(m, "cores")));
  if (loose::number(m, "ram_gb") > 0) facts.push_back(fmt::format("{:.0f} GB memory", loose::number(m, "ram_gb")));
  if (loose::number(m, "disk_gb") > 0) facts.push_back(fmt::format("{:.0f} GB disk", loose::number(m, "disk_gb")));
  if (!facts.empty()) p.dim(joinTexts(facts, "   |   "));
  p.gap(4);
  p.kv("Capacity", capPct(loose::number(m, "capacity_pct")) + "  (the highest of processor, memory and disk)");
  p.kv("Processor", capPct(loose::number(m, "cpu_pct")));
  p.kv("Memory", capPct(loose::number(m, "mem_pct")));
  p.kv("Disk", capPct(diskPct(m)));
  if (const double l = loose::number(m, "load1"); l > 0) p.kv("Load average", fmt::format("{:.2f}", l));
  if (const std::int64_t up = loose::whole(m, "uptime_s"); up > 0) p.kv("Up for", fmtDur(up));
  if (!agent.empty()) {
    const std::int64_t seen = loose::whole(m, "seen_secs");
    p.kv("Machine agent", fmt::format("v{}, last heard {}", loose::whole(m, "agent_ver"),
                                      seen < 0 ? std::string("not heard from yet") : fmtDur(seen) + " ago"));
  } else {
    p.kv("Machine agent", "none (its load comes from the monitoring service)");
  }
  if (!agent.empty()) drawDiagnose(s, p, loose::text(m, "key"), agent, name);
  const bool mayUpdate = !agent.empty() && !updateBlocked(m);
  if (const std::string svc = loose::text(m, "agent_service");
      mayUpdate && loose::at(m, "agent_update_available") == true && !svc.empty()) {
    p.dim(fmt::format("The machine agent is on build {}; the master copy has {}.", loose::text(m, "agent_build"),
                      loose::text(m, "agent_available")));
    if (notedButton(p, "Update the machine agent...", "mw.agent", s.changeRefusal().empty(), "good")) {
      msgAt.from("mw.agent");
      std::weak_ptr<provTab> me = s.prov;
      confirm("Update the machine agent of " + quoted(name) +
                  "?\n\nThe agent downloads the new program, checks it, keeps the old one and restarts itself; the "
                  "machine's services are not touched. If it does not come back, the old program is put back.",
              "Update", "good", [&s, me, agent, svc] {
                if (auto t = me.lock()) t->ov.orderUpdate(s, agent, svc, "The update of the machine agent was ordered.");
              });
    }
    p.nl();
    msgAt.under(p, "mw.agent", msg, bad);
  }
  drawPrice(s, p, m);
  if (loose::at(m, "auto") == true) {
    p.nl();
    if (notedButton(p, "Remove this machine...", "mw.remove", s.changeRefusal().empty(), "danger")) {
      msgAt.from("mw.remove");
      std::weak_ptr<provTab> me = s.prov;
      confirm("Remove " + quoted(name) +
                  "?\n\nThe machine is terminated at Oracle: it stops costing money and everything on it is gone. "
                  "This cannot be undone.",
              "Remove it", "danger", [&s, me, key = loose::text(m, "key")] {
                if (auto t = me.lock()) t->ov.remove(s, key);
              });
    }
    p.nl();
    msgAt.under(p, "mw.remove", msg, bad);
  }
  if (const std::string t = loose::text(m, "role_text"); !t.empty()) p.kv("For", t);
  if (const std::string t = loose::text(m, "notes"); !t.empty()) p.kv("Notes", t);
  for (const json& a : ja(loose::at(m, "alerts"))) p.textBlock("URGENT: " + js(a), 14, colBad);
  drawUpdateBar(p, m);
  p.h3("Components");
  const json comps = ja(loose::at(m, "components"));
  if (comps.empty()) p.dim("Nothing is reporting from this machine yet.");
  for (const json& e : comps) {
    const json c = jm(e);
    p.nl();
    p.label(componentLabel(c), colText);
    const std::string st = loose::text(c, "status");
    if (st == "down")
      p.tag("down", colBad);
    else if (st == "stale" || st == "unknown")
      p.tag(st, colGold);
    else
      p.tag("running", colGood);
    const bool avail = loose::at(c, "update_available") == true;
    if (avail) p.tag("update available", colGold);
    p.nl();
    std::string line = "no load reading";
    if (const double cap = loose::number(c, "capacity_pct"); cap >= 0)
      line = fmt::format("capacity {}  -  processor {}  -  memory {} ({:.0f} MB)", capPct(cap),
                         capPct(loose::number(c, "cpu_pct")), capPct(loose::number(c, "mem_pct")), loose::number(c, "mem_mb"));
    if (const std::string b = loose::text(c, "build"); !b.empty()) {
      line += "  -  build " + b;
      if (const std::string a = loose::text(c, "available"); !a.empty() && a != b) line += ", available " + a;
    }
    if (const std::string as = loose::text(c, "agent_state"); !as.empty()) line += "  -  agent sees: " + as;
    p.dim(line);
    if (const std::string n = loose::text(c, "note"); !n.empty()) p.dim(n);
    const std::string svc = loose::text(c, "agent_service");
    if (avail && mayUpdate && !svc.empty()) {
      const std::string cname = loose::text(c, "name");
      if (notedButton(p, "Update " + cname + "...", "mw.update." + cname, s.changeRefusal().empty(), "good")) {
        msgAt.from("mw.update." + cname);
        std::weak_ptr<provTab> me = s.prov;
        confirm("Update " + quoted(svc) + " on " + quoted(name) +
                    "?\n\nThe machine's agent downloads the new program, checks it, keeps the old one, restarts the "
                    "service and waits for it to answer. If it does not come up, the old program is put back. The "
                    "service is down for a short while.",
                "Update", "good", [&s, me, agent, svc] {
                  if (auto t = me.lock()) t->ov.orderUpdate(s, agent, svc, "The update of " + svc + " was ordered.");
                });
      }
      p.nl();
      msgAt.under(p, "mw.update." + cname, msg, bad);
    }
  }
  if (const json wu = jm(loose::at(m, "world_update")); !wu.empty() && loose::at(wu, "managed") == true) {
    p.nl();
    p.gap(6);
    p.dim("The world's server program is updated from the Worlds page (warnings to the players, rollback if it does "
          "not come up).");
  }
  msgAt.rest(p, msg, bad);
}

}  // namespace qm::desk
