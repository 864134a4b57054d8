// The load balancer in front of the core pair (the front door): its report,
// read when staff ask for it and after every order (never polled), the
// health door's question, making and removing the balancer, draining a
// machine, the health check, and taking a failed machine out at once. One
// busy flag for the window: an order's answer starts the next read before
// the window can be used again, so it stays disabled until the report is in.
#include "internal/desk/console/fleet/lb.h"

#include <memory>
#include <string>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/frame/alertbook.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

constexpr const char* kLBPath = "/api/admin/lb";


// Asks question ("danger": Enter does not confirm it) and on ok sends the
// balancer order, while the console still lives.
void lbAsk(adminScene& s, std::string question, std::string ok, std::string path, json body, std::string done) {
  // The raw pointer is followed only after the weak life token below shows that the console still
  // exists, because the question can outlast it.
  adminScene* sc = &s;
  confirm(question, ok, "danger",
          [sc, path = std::move(path), body = std::move(body), done = std::move(done),
           alive = std::weak_ptr<char>(s.life)]() mutable {
            if (!alive.lock() || !sc->scaling) return;  // the console is gone
            sc->scaling->lbPost(*sc, std::move(path), std::move(body), std::move(done));
          });
}

}  // namespace

// Dim verdicts take the pane's own dim style; the others are wrapped to the pane's width in their
// colour.
void drawVerdict(pane& p, const verdict& v) {
  if (v.c == colDim)
    p.dim(v.text);
  else
    p.textBlockW(v.text, 14, v.c, p.w);
}

// Turns one probe into a coloured sentence. The code is tested before the primary flag, so a
// machine with code 0 is shown as not answering whatever else its record says. Any other code
// without the flag reads as the standby.
verdict lbProbeLine(const json& probe) {
  const json pr = jm(probe);
  const std::string name = loose::text(pr, "name"), ip = loose::text(pr, "ip");
  if (loose::number(pr, "code") == 0) return {fmt::format("{} ({}): no answer. {}", name, ip, loose::text(pr, "error")), colBad};
  if (loose::flag(pr, "primary"))
    return {fmt::format("{} ({}): YES, it is the primary ({} ms)", name, ip, loose::whole(pr, "ms")), colGood};
  return {fmt::format("{} ({}): no, it is the standby ({} ms)", name, ip, loose::whole(pr, "ms")), colDim};
}

// Gives at most one line for each of the roles a and b, in that order. With health a "OK" and b
// "CRITICAL", and a single probe that names role a "edge-1", the lines say that traffic goes to
// edge-1 and that none goes to b.
std::vector<verdict> lbHealthLines(const json& report) {
  std::vector<verdict> out;
  const json health = jm(loose::at(report, "health"));
  for (const char* role : {"a", "b"}) {
    const std::string v = loose::text(health, role);
    // A role the report has no health for is left out, not shown as down.
    if (v.empty()) continue;
    // The role letter stands in when no probe carries that role, so the line still says which
    // machine is meant.
    std::string name = role;
    for (const json& pr : ja(loose::at(report, "probes")))
      if (loose::text(jm(pr), "role") == role) name = loose::text(jm(pr), "name");
    // Only the exact text "OK" counts as receiving traffic; any other state falls to the dim line.
    if (v == "OK")
      out.push_back({fmt::format("The balancer sends traffic to {} (health {}).", name, v), colGood});
    else
      out.push_back({fmt::format("The balancer sends no traffic to {} (health {}).", name, v), colDim});
  }
  return out;
}

// Until the entry is marked applied, its time and its count are not shown. Afterwards, 2 oks in
// the entry and 5 checks in takeOut read as "has answered 2 of 5 checks". The needed number comes
// from the take_out section because it is the same for every machine.
std::string lbOutState(const json& entry, const json& takeOut) {
  const json e = jm(entry);
  if (!loose::flag(e, "applied")) return "waiting to be told to the balancer";
  return fmt::format("out since {}; its health door has answered {} of {} checks", alertWhen(loose::number(e, "at_ms")),
                     loose::whole(e, "oks"), loose::whole(jm(takeOut), "checks"));
}

// Returns the order's body, or nothing if any one box reads as 0: "2000", "1000" and "0" give
// nothing, and the caller then sends no request.
std::optional<json> lbTuneBody(std::string_view interval, std::string_view timeout, std::string_view retries) {
  const std::int64_t iv = atoiOr0(interval), to = atoiOr0(timeout), n = atoiOr0(retries);
  // Only 0 is refused here: what the health check allows is the server's to say.
  if (iv == 0 || to == 0 || n == 0) return std::nullopt;
  return json{{"interval_ms", iv}, {"timeout_ms", to}, {"retries", n}};
}

// Reads the report without blocking: the flag goes up, the request goes out, and the reply fills
// either lb or lbErr for the next frame to draw.
void coreTab::loadLB(adminScene& s) {
  // A read or an order is out: its answer, or the read that follows it,
  // brings the report.
  if (lbBusy) return;
  lbBusy = true;
  // Held weakly, so a reply that arrives after the tab went is dropped. Locking it also keeps core
  // alive, which is a part of the tab.
  std::weak_ptr<scalingTab> me = s.scaling;
  s.callT(std::chrono::seconds(45), "GET", kLBPath, std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    coreTab& c = t->core;
    // Lowered before the outcome is looked at, so that a failed read does not leave the window's
    // buttons disabled.
    c.lbBusy = false;
    if (!r) {
      // The old report goes too: after a failed read drawLB shows the error and the look button,
      // not orders based on stale data.
      c.lb.reset();
      c.lbErr = adminError(r.error());
      return;
    }
    c.lb = jm(*r);
    c.lbErr.clear();
    // Later reads stop here. Every successful order triggers one, and filling the boxes again
    // would wipe out what staff are typing.
    if (c.lbFill) return;
    // The health check's boxes once per console scene, never from the report.
    c.lbFill = true;
    kit.setValue("lb.interval", "10001");
    kit.setValue("lb.timeout", "3000");
    kit.setValue("lb.retries", "1");
  });
}

// Sends an order and, when it succeeds, reads the report again. The busy flag is not tested here:
// the buttons that lead to this call are drawn disabled while it is up.
void scalingTab::lbPost(adminScene& s, std::string path, json body, std::string done) {
  core.lbBusy = true;
  adminScene* sc = &s;  // a reply comes only while the console lives
  s.callT(std::chrono::seconds(45), "POST", std::move(path), std::move(body),
          posted(s.scaling, [](scalingTab& t) { return postLine{&t.core.lbBusy, &t.core.lbMsg, &t.core.lbBad}; },
                 std::move(done), [sc](scalingTab& t, const json&) { t.core.loadLB(*sc); }));
}

// Draws the whole section from the last report and starts requests from the buttons pressed. What
// is shown depends on how far the report goes: no report leaves only the look button, a report
// without a balancer adds the probes, the door and the making, and a full one adds the rest. lbAt
// remembers which button the last message answers, and each way out calls rest so that a message
// with no matching row is still seen.
void scalingTab::drawLB(adminScene& s, pane& p) {
  coreTab& c = core;
  c.lbAt.begin();
  p.h3("Load balancer (the front door)");
  p.dim("A network load balancer in front of both core machines is the front door: the names login., play. and "
        "rules. point at it. Every machine that can serve players is in its rotation (see the door setting below), "
        "and a machine that stops answering is dropped by the balancer's own health check, which takes about 10 to "
        "20 seconds (Oracle allows no faster check). Nothing is moved at a takeover. Making one costs nothing "
        "(Oracle's network load balancer is free). The balancer has a reserved address that is kept when it is "
        "removed and made again; there is no trial balancer any more: the production one is proven.");
  if (notedButton(p, c.lbBusy ? "Looking..." : "Look at the balancer", "lb.look", !c.lbBusy, "good")) {
    // Noted before the order starts, as for the other buttons, so that the message is drawn beside
    // the button that caused it.
    c.lbAt.from("lb.look");
    c.loadLB(s);
  }
  c.lbAt.under(p, "lb.look", c.lbMsg, c.lbBad);
  if (!c.lbErr.empty()) p.bad(c.lbErr);
  if (!c.lb) {
    c.lbAt.rest(p, c.lbMsg, c.lbBad);
    return;
  }
  const json r = *c.lb;  // a copy: an order's answer may replace the report
  const bool free = !c.lbBusy;
  const bool supported = loose::flag(r, "supported");
  // Missing support disables only the button that makes a balancer; the orders for an existing one
  // do not look at this flag.
  if (!supported) p.dim("This login server cannot make balancers: " + loose::text(r, "unsupported"));

  p.dim("This server's own look at each machine's health door (port 8089; yes = it leads and gets the traffic):");
  const json probes = ja(loose::at(r, "probes"));
  for (const json& pr : probes) drawVerdict(p, lbProbeLine(pr));

  const bool door = loose::flag(r, "serve_door");
  if (door)
    p.good("The health door answers \"can you serve?\": every machine that can serve players is in rotation (the "
           "control plane is passed on to the leader).");
  else
    p.dim("The health door answers \"do you lead?\": only the primary is in rotation.");
  // The label and the order both turn the present state round: with the door on, the button offers
  // the primary only and sends on = false. An empty changeRefusal means that this person may make
  // changes.
  if (notedButton(p, door ? "Back to the primary only..." : "Put every machine in rotation...", "lb.door",
                  free && s.changeRefusal().empty(), "danger")) {
    c.lbAt.from("lb.door");
    lbAsk(s,
          "Change what the balancer's health door answers?\n\nOn: both machines are in rotation and a request for the "
          "control plane (admin, the agents, a deploy) is passed on to the leader by whichever machine gets it. Off: "
          "only the primary gets traffic, as in the trial. It takes effect within a few seconds on both machines.",
          "Change", "/api/admin/lb/serve", json{{"on", !door}}, "The health door was changed.");
  }
  c.lbAt.under(p, "lb.door", c.lbMsg, c.lbBad);

  // An empty id means that there is no balancer yet, so draining, tuning and removing have nothing
  // to act on and are not drawn.
  if (loose::text(r, "id").empty()) {
    if (notedButton(p, "Make the production balancer...", "lb.create", free && supported && s.changeRefusal().empty(),
                    "danger")) {
      c.lbAt.from("lb.create");
      lbAsk(s,
            "Make the production network load balancer (the front door)?\n\nIt gets a reserved public address of its "
            "own (it stays the same if the balancer is removed and made again), listens on ports 443 and 80, and has "
            "both core machines behind it. At first only the primary answers yes at the health door; put every "
            "machine in rotation afterwards. The names are not touched: you point them at its address when you are "
            "ready. It costs nothing.",
            "Make it", "/api/admin/lb/create", json{{"production", true}},
            "The production balancer is being made. Look at it again in a minute.");
    }
    c.lbAt.rest(p, c.lbMsg, c.lbBad);
    return;
  }

  p.body(fmt::format("Balancer {}: {}.", loose::text(r, "name"), loose::text(r, "state")));
  if (const std::string ip = loose::text(r, "reserved_ip"); !ip.empty())
    p.body("Its reserved address (point login., play. and rules. here): " + ip);
  const json ips = ja(loose::at(r, "public_ips"));
  // The check also protects all.front() below, which needs at least one element.
  if (!ips.empty()) {
    std::vector<std::string> all;
    for (const json& ip : ips) all.push_back(js(ip));
    p.body("Its public address: " + joinTexts(all, ", ") + " (https://" + all.front() +
           "/ answers as the live site would).");
  }
  // Neither error ends the drawing: the orders below stay usable when the provider complains or
  // its health view cannot be read.
  if (const std::string e = loose::text(r, "error"); !e.empty()) p.bad("The provider says: " + e);
  if (const std::string e = loose::text(r, "health_error"); !e.empty())
    p.dim("Its view of the machines could not be read: " + e);
  for (const verdict& v : lbHealthLines(r)) drawVerdict(p, v);

  for (const json& pr0 : probes) {
    const json pr = jm(pr0);
    const std::string name = loose::text(pr, "name"), role = loose::text(pr, "role");
    // Both buttons of a machine share this key, so the answer to "Stop draining" appears under the
    // same row as the answer to "Drain".
    const std::string rowAt = "lb.drain." + name;
    if (notedButton(p, "Drain " + name, "lb.drain." + name, free && s.changeRefusal().empty())) {
      c.lbAt.from(rowAt);
      // The server is told the role; the name serves only the button and the message. Draining
      // goes out without a question, and the button beside it undoes it.
      lbPost(s, "/api/admin/lb/drain", json{{"role", role}, {"drain", true}}, name + " takes no new connections.");
    }
    if (notedButton(p, "Stop draining " + name, "lb.undrain." + name, free && s.changeRefusal().empty())) {
      c.lbAt.from(rowAt);
      lbPost(s, "/api/admin/lb/drain", json{{"role", role}, {"drain", false}}, name + " takes connections again.");
    }
    p.nl();
    c.lbAt.under(p, rowAt, c.lbMsg, c.lbBad);
  }

  // Gets the copy made above, so its references stay valid even if c.lb changes meanwhile.
  drawLBTakeOut(s, p, r);

  p.input("lb.interval", "Ask each machine every (ms, 500 to 60000)", 360, 6);
  p.input("lb.timeout", "Wait for an answer at most (ms)", 300, 6);
  p.input("lb.retries", "Failed answers before a machine is dropped", 360, 3);
  if (notedButton(p, "Save the health check", "lb.tune", free && s.changeRefusal().empty(), "good")) {
    // An empty key belongs to no row, which leaves the answer to the closing rest call at the
    // bottom, close to these buttons.
    c.lbAt.from("");
    if (auto body = lbTuneBody(kit.value("lb.interval"), kit.value("lb.timeout"), kit.value("lb.retries"))) {
      // Built before the call below, because moving the body into lbPost takes the three numbers
      // away.
      const std::string done = fmt::format("Saved: {} ms, {} ms, {} tries.", (*body)["interval_ms"].get<std::int64_t>(),
                                           (*body)["timeout_ms"].get<std::int64_t>(),
                                           (*body)["retries"].get<std::int64_t>());
      lbPost(s, "/api/admin/lb/tune", std::move(*body), done);
    } else {
      // Nothing is sent in this case, so the message is set by hand and the busy flag stays down.
      c.lbMsg = "Every box is a whole number.";
      c.lbBad = true;
    }
  }
  if (notedButton(p, "Remove the balancer...", "lb.remove", free && s.changeRefusal().empty(), "danger")) {
    c.lbAt.from("");
    lbAsk(s,
          "Remove the balancer?\n\nIf the names login., play. and rules. point at this balancer, players cannot reach "
          "the game through it any more: point the three names at a machine's own address first. Its reserved "
          "address is kept for the next one.",
          "Remove", "/api/admin/lb/delete", json::object(), "The balancer was removed.");
  }
  p.nl();
  // The health check's and the removal's answers, and what no row above shows.
  c.lbAt.rest(p, c.lbMsg, c.lbBad);
}

// Draws the switch for automatic removal and the machines that are out now. It uses the report it
// is given for the state, and core only for the busy flag and the messages.
void scalingTab::drawLBTakeOut(adminScene& s, pane& p, const json& report) {
  const json to = jm(loose::at(report, "take_out"));
  const bool free = !core.lbBusy;
  p.h3("Taking a failed machine out at once");
  p.dim(fmt::format("When the database's writer moves because a machine failed, the balancer is told at once to stop "
                    "sending that machine new connections (otherwise it takes Oracle 10 to 20 seconds). The machine "
                    "is put back by itself after at least {} minutes out, once its health door has answered {} checks "
                    "in a row. A planned switch never does this.",
                    loose::whole(to, "min_minutes"), loose::whole(to, "checks")));
  if (loose::flag(to, "enabled")) {
    p.good("ON: a failed machine is taken out at once.");
    // Off leaves failed machines in the balancer for a while: asked first.
    if (notedButton(p, "Turn it off...", "lb.takeout.off", free && s.changeRefusal().empty(), "danger")) {
      // Turning it on and turning it off share a key that is neither button's name. The reload
      // after the order swaps one button for the other, and the message still finds its place.
      core.lbAt.from("lb.takeout");
      lbAsk(s,
            "Turn off taking a failed machine out of the balancer at once?\n\nThe balancer will keep sending some new "
            "connections to a failed machine for 10 to 20 seconds. It is recorded under your name.",
            "Turn it off", "/api/admin/lb/takeout", json{{"enabled", false}},
            "Taking a failed machine out at once is off.");
    }
  } else {
    p.bad("OFF: a failed machine stays in the balancer until its own health checks fail.");
    // Unlike turning it off, this is sent at once, without a question.
    if (notedButton(p, "Turn it on", "lb.takeout.on", free && s.changeRefusal().empty(), "good")) {
      core.lbAt.from("lb.takeout");
      lbPost(s, "/api/admin/lb/takeout", json{{"enabled", true}}, "Taking a failed machine out at once is on.");
    }
  }
  p.nl();
  core.lbAt.under(p, "lb.takeout", core.lbMsg, core.lbBad);
  const json out = ja(loose::at(to, "out"));
  if (out.empty()) p.dim("No machine is out of the balancer.");
  for (const json& e0 : out) {
    const json e = jm(e0);
    const std::string name = loose::text(e, "name");
    // The whole take_out object goes along with the entry, since lbOutState needs its number of
    // checks.
    p.bad(fmt::format("{} is out of the balancer: {} ({}).", name, lbOutState(e, to), loose::text(e, "why")));
    if (notedButton(p, "Put " + name + " back now", "lb.putback." + name, free && s.changeRefusal().empty())) {
      core.lbAt.from("lb.putback." + name);
      // After a success the reloaded report may no longer list this machine. Its row is then gone,
      // and the message is drawn by the rest call at the end of drawLB.
      lbPost(s, "/api/admin/lb/putback", json{{"role", loose::text(e, "role")}}, name + " is back in the balancer.");
    }
    p.nl();
    core.lbAt.under(p, "lb.putback." + name, core.lbMsg, core.lbBad);
  }
}

}  // namespace qm::desk
