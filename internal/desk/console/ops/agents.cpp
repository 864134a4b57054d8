/*
 * Loads the list of machine agents, draws each machine with its services and update, and posts the
 * changes staff confirm. A load fills data or err, tick starts the next one when the period worked
 * out from data has passed, and draw shows what is held. A button opens a question, and its OK
 * leads to a POST whose success loads the list again, so an order shows only once the server
 * reports it. Questions can outlive the view or the scene, so their answers test weak pointers to
 * both before touching either.
 */
#include "internal/desk/console/ops/agents.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kAgentsTimeout = std::chrono::seconds(45);
constexpr const char* kAgentsPath = "/api/admin/agents";
constexpr auto kCalm = std::chrono::milliseconds(20000);
constexpr auto kBusy = std::chrono::milliseconds(3000);
// Up to and including 90 seconds counts as online. The tag's words and its colour are worked out
// separately from this one value, so they agree.
constexpr std::int64_t kOnlineSecs = 90;

// A key holding null counts as absent, so a finished machine's "order": null means no order.
bool presentIn(const json& o, const char* k) { return !inv::key(o, k).is_null(); }


std::string inQuotes(std::string_view t) { return "\"" + std::string(t) + "\""; }

}  // namespace

bool agentHasOrder(const json& machine) { return presentIn(machine, "order"); }

std::chrono::milliseconds agentsPeriod(const json& reply) {
  // One machine with an order is enough for the short period; an empty list falls through to the
  // long one.
  for (const json& m : ja(inv::key(reply, "machines")))
    if (agentHasOrder(m)) return kBusy;
  return kCalm;
}

std::string agentSeenTag(std::int64_t seenSecs) {
  // This must be tested first: -1 stands for no report at all, and it would pass the online test
  // below as well.
  if (seenSecs < 0) return "never reported";
  if (seenSecs <= kOnlineSecs) return "online";
  return "silent for " + fmtDur(seenSecs);
}

std::string agentHeard(std::int64_t seenSecs) {
  return seenSecs < 0 ? "not heard from yet" : fmtDur(seenSecs) + " ago";
}

// Clamped while still 64 bits wide, so a huge number cannot wrap when it is narrowed to int. The
// meter relies on the range too, as it draws this divided by 100.
int agentPct(const json& update) { return static_cast<int>(std::clamp<std::int64_t>(loose::whole(update, "pct"), 0, 100)); }

std::string agentOrderWarning(const json& machine) {
  if (loose::flag(machine, "stalled")) return "This order has been waiting more than half an hour.";
  // Both conditions are needed: an order 61 seconds old at 3 % warns, while one at 4 %, or exactly
  // 60 seconds old, does not. A stalled order has already returned the stronger line above.
  if (loose::whole(machine, "order_age_secs") > 60 && agentPct(inv::key(machine, "update")) <= 3)
    return "The agent has not picked the order up yet (it last reported " + agentHeard(loose::whole(machine, "seen_secs")) +
           ").";
  return "";
}

// Both values are kept equal, here and in tick, so that a failed load is asked again after the
// usual period and not later.
agentsView::agentsView() { list.period = list.longest = kCalm; }

void agentsView::load(adminScene& s) {
  at = poller::clock::now();
  const std::uint64_t n = list.begin(at, kAgentsPath);
  s.callT(kAgentsTimeout, "GET", kAgentsPath, std::nullopt,
          [this, n, me = std::weak_ptr<char>(life)](adminReply r) {
            // The life test has to come first: list is part of the view, so asking it after the
            // view is gone would read freed memory. The number n lets the list drop a reply that a
            // newer load has replaced.
            if (me.expired() || !list.accept(n, r.has_value())) return;
            if (!r) {
              // Only the error is set; data keeps the last good list, from which tick goes on
              // taking its period.
              err = adminError(r.error());
              return;
            }
            data = jm(*r);
            err.clear();
          });
}

void agentsView::tick(adminScene& s) {
  // The period of the last data, after a failed load as well.
  list.period = list.longest = data ? agentsPeriod(*data) : kCalm;
  // Starting a load also records its time in the list, so a second tick in the same frame sends
  // nothing more.
  if (list.due(poller::clock::now(), kAgentsPath)) load(s);
}

void agentsView::post(adminScene& s, std::string sub, json body, std::string done) {
  // Success loads the list at once instead of waiting out the period, so the new order, and with
  // it the 3 second reload, shows without delay.
  s.callT(kAgentsTimeout, "POST", kAgentsPath + sub, std::move(body),
          posted(std::weak_ptr<char>(life), [this](char&) { return postLine{nullptr, &msg, &bad}; }, std::move(done),
                 [this, &s](char&, const json&) { load(s); }));
}

void agentsView::enroll(adminScene& s, const std::string& id, const std::string& name) {
  // An empty name falls back to the id: spare-box with no name is sent as spare-box for both.
  json body = {{"id", id}, {"name", name.empty() ? id : name}};
  s.callT(kAgentsTimeout, "POST", std::string(kAgentsPath) + "/enroll", std::move(body),
          posted(std::weak_ptr<char>(life), [this](char&) { return postLine{nullptr, &msg, &bad}; },
                 "The token was made.", [this, &s](char&, const json& r) {
                   // This must run before the new value is assigned, because the text cache entry
                   // is found by the old token's text.
                   forgetToken();  // a token it replaces leaves no copy behind
                   token = js(inv::key(r, "token"));
                   tokenID = js(inv::key(r, "id"));
                   load(s);
                 }));
}

void agentsView::enrollAsk(adminScene& s, const std::string& id, const std::string& name) {
  // Shared by both questions below. It holds this and the scene as bare references, which are used
  // only after both weak pointers prove to be alive.
  auto send = [this, &s, me = std::weak_ptr<char>(life), alive = std::weak_ptr<char>(s.life)](
                  const std::string& i, const std::string& n) {
    if (me.expired() || alive.expired()) return;
    enroll(s, i, n);
  };
  if (!id.empty()) {
    confirm("Make a new token for " + inQuotes(name) +
                "?\n\nThe old token stops working at once: the agent on the machine needs the new one.",
            "Make it", "danger", [send, id, name] { send(id, name); });
    return;
  }
  ask("The machine's id: 1 to 32 lower-case letters, digits, - or _  (for example home-server or oracle-edge).\n\n"
      "A token is made for it; you put it on the machine.",
      "Make the token", "good", true, "Machine id", [send](bool ok, const std::string& text) {
        if (!ok) return;
        // The typed id serves as the name too, so "  lab-box " sends lab-box twice. An empty id is
        // not stopped here; the server refuses it and its sentence becomes the status line.
        const std::string typed = trimmed(text);
        send(typed, typed);
      });
}

void agentsView::forgetToken() {
  // The block's drawing kept the token's line in the kit's text cache.
  kit.forgetWrapped(token);
  // Overwritten before it is let go, so no copy of it lingers in the buffer.
  std::fill(token.begin(), token.end(), '\0');
  // Clearing only sets the length to 0, so it comes after the overwriting, which needs the full
  // length to reach every character.
  token.clear();
  token.shrink_to_fit();
  tokenID.clear();
}

namespace {

// A machine's actions: POST to its path with the done text after the
// question was answered OK; a machine id that is no path segment is refused.
void machineAct(agentsView& v, adminScene& s, const std::string& id, const char* action, json body,
                std::string done) {
  // The answer stands under the machine's block.
  v.msgAt.from("ag.m." + id);
  auto seg = auth::pathSeg(id);
  if (!seg) {
    v.msg = "This machine's id cannot be asked for.";
    // Set by hand because no request goes out whose answer would set it.
    v.bad = true;
    return;
  }
  // For the machine oracle-edge and the action update, the path added is "/oracle-edge/update".
  v.post(s, "/" + *seg + "/" + action, std::move(body), std::move(done));
}

void drawAgentUpdate(agentsView& v, adminScene& s, pane& p, const json& m, const std::string& id,
                const std::string& name) {
  const json& u = inv::key(m, "update");
  // A machine without an update, or with an empty one, gets no block.
  if (!u.is_object() || u.empty()) return;
  const std::string state = js(inv::key(u, "state"));
  const std::string svc = js(inv::key(u, "service"));
  const std::string when = stampOf(inv::key(u, "ended"));
  const std::string note = js(inv::key(u, "note"));
  if (state == "done") return p.dim("Last update (" + svc + ") finished " + when + ": " + note);
  if (state == "failed") {
    p.textBlock("Last update (" + svc + ") FAILED " + when + ": " + note, 14, colBad);
    return;
  }
  if (state == "rolled_back") {
    p.textBlock("Last update (" + svc + ") was ROLLED BACK " + when + ": " + note, 14, colBad);
    return;
  }
  // An unknown or empty state draws nothing; from here on an update is running.
  if (state != "updating") return;
  const int pct = agentPct(u);
  std::string phase = js(inv::key(u, "phase"));
  if (phase.empty()) phase = "working";
  p.textBlock(fmt::format("Updating {}: {}%  -  {}", svc, pct, phase), 14, colGood);
  p.meter(pct / 100.0, p.w - 10, colGood);
  p.nl();
  if (const std::string warn = agentOrderWarning(m); !warn.empty()) p.textBlock(warn, 14, colBad);
  // This button stays usable while an order runs, when the machine's other actions are locked;
  // only a refusal of changes greys it.
  if (notedButton(p, "Give up on this update...", "ag.abandon." + id, s.changeRefusal().empty(), "danger"))
    confirm("Give up on the update on " + inQuotes(name) +
                "?\n\nThe order is taken back and shown as failed. If the agent is already in the middle of it, it "
                "carries on to the end by itself.",
            "Give up", "danger", [&v, &s, id, me = std::weak_ptr<char>(v.life), alive = std::weak_ptr<char>(s.life)] {
              if (me.expired() || alive.expired()) return;
              // The id was copied into the question, since a reload may replace the list it was
              // read from before staff answer. This action sends a null body.
              machineAct(v, s, id, "abandon", nullptr, "The update was given up on.");
            });
  p.nl();
}

void drawMachine(agentsView& v, adminScene& s, pane& p, const json& m) {
  const std::string id = js(inv::key(m, "id"));
  const std::string name = js(inv::key(m, "name"));
  const std::int64_t seen = loose::whole(m, "seen_secs");
  const bool busy = agentHasOrder(m);
  // Called as a question opens, so the weak pointers are taken then and tested only when it is
  // answered: first is the view, second the scene.
  auto alive = [&v, &s] { return std::pair{std::weak_ptr<char>(v.life), std::weak_ptr<char>(s.life)}; };

  p.nl();
  p.label(name, colGold);
  // The lower bound matters: a machine that never reported has -1, which is below 90 but must not
  // be coloured as online.
  p.tag(agentSeenTag(seen), seen >= 0 && seen <= kOnlineSecs ? colGood : colBad);
  p.nl();
  const std::string heard = agentHeard(seen);
  const json& services = inv::key(m, "services");
  // Null services mean no report to take figures from. An empty list still counts as a report and
  // shows them.
  if (!services.is_null()) {
    p.dim(fmt::format("{}  -  last heard {}  -  processor {}  -  agent v{}  -  cpu {:.0f}%, memory {:.0f}%, disk "
                      "{:.0f}%, up {}",
                      js(inv::key(m, "host")), heard, js(inv::key(m, "arch")), loose::whole(m, "agent_ver"), jn(inv::key(m, "cpu_pct")),
                      jn(inv::key(m, "mem_pct")), jn(inv::key(m, "disk_pct")), fmtDur(loose::whole(m, "uptime_s"))));
  } else {
    p.dim("Last heard " + heard + ". Its agent has not reported since this server started.");
  }
  for (const json& sv : ja(services)) {
    const std::string svc = js(inv::key(sv, "name"));
    const std::string active = js(inv::key(sv, "active"));
    const bool newer = loose::flag(sv, "update_available");
    p.label("   " + svc, colDim);
    if (active == "active")
      p.tag("running", colGood);
    else
      p.tag(active, colBad);
    if (newer) p.tag("update available", colGold);
    std::string build = js(inv::key(sv, "build"));
    if (build.empty()) build = "unknown";
    std::string line = "   build " + build;
    const bool avail = presentIn(sv, "available");
    if (avail) line += ", available " + js(inv::key(sv, "available"));
    p.dim(line);
    // The button depends on a build being available; the update_available flag only adds the gold
    // tag and the button's "good" look.
    if (avail) {
      // The note carries both machine and service, as in ag.update.home-server.login, so the same
      // service on two machines keeps separate buttons.
      if (notedButton(p, "Update " + svc + "...", "ag.update." + id + "." + svc, !busy && s.changeRefusal().empty(),
                      newer ? "good" : ""))
        confirm("Update " + inQuotes(svc) + " on " + inQuotes(name) +
                    "?\n\nThe machine's agent downloads the new program, checks it, keeps the old one, restarts the "
                    "service and waits for it to answer. If it does not come up, the old program is put back. The "
                    "service is down for a short while.",
                "Update", "good", [&v, &s, id, svc, a = alive()] {
                  if (a.first.expired() || a.second.expired()) return;
                  machineAct(v, s, id, "update", {{"service", svc}}, "The update of " + svc + " was ordered.");
                });
      p.nl();
    }
  }
  drawAgentUpdate(v, s, p, m, id, name);
  if (notedButton(p, "New token...", "ag.token." + id, !busy && s.changeRefusal().empty())) {
    // The token and its answer show at the window's end.
    v.msgAt.from("");
    v.enrollAsk(s, id, name);
  }
  if (notedButton(p, "Forget this machine", "ag.forget." + id, !busy && s.changeRefusal().empty(), "danger"))
    confirm("Forget " + inQuotes(name) +
                "?\n\nIts token stops working. Nothing on the machine is touched: the agent, the world and the "
                "gateways keep running until you stop them or switch the machine off.",
            "Forget", "danger", [&v, &s, id, a = alive()] {
              if (a.first.expired() || a.second.expired()) return;
              machineAct(v, s, id, "remove", nullptr, "The machine was forgotten.");
            });
  p.nl();
  // Shows the status line here only if it answers this machine, which machineAct recorded under
  // the same "ag.m." key.
  v.msgAt.under(p, "ag.m." + id, v.msg, v.bad);
}

}  // namespace

void agentsView::draw(adminScene& s, pane& p) {
  // This comes before the machines' blocks and rest comes after them, so a message that no block
  // has shown ends up at the foot of the window.
  msgAt.begin();
  p.h3("Machine agents (update handlers)");
  p.dim(
      "Every machine runs a small program that keeps reporting how the machine and its services are doing, and "
      "carries out updates: it downloads the program, checks it, keeps the old one, restarts the service, and puts "
      "the old one back if the new one does not come up.");
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
    // After a failed load only the error is drawn, though the last list is still held.
    return;
  }
  // The machines' changes below are greyed while the server would refuse
  // them; why is said once, here, before the list.
  if (const std::string no = s.changeRefusal(); !no.empty()) p.dim(no);
  const json machines = data ? ja(inv::key(*data, "machines")) : json::array();
  if (machines.empty()) p.dim("No machine has an agent yet.");
  for (const json& m : machines) drawMachine(*this, s, p, jm(m));
  p.nl();
  if (notedButton(p, "Add a machine's agent...", "ag.add", s.changeRefusal().empty(), "good")) {
    msgAt.from("");
    enrollAsk(s, "", "");
  }
  p.nl();
  if (!token.empty()) {
    p.textBlock("The token of the agent " + inQuotes(tokenID) +
                    ". It is shown ONCE: save it now, and put it on the machine in the agent's token file (one line, "
                    "nothing else). If it is lost, make a new one.",
                14, colBad);
    p.textBlock(hideOn ? std::string("[hidden]") : token, 14, colText);
    // Pressed after the token's line was laid out in this same frame, so forgetToken also has to
    // remove the cache entry just made.
    if (notedButton(p, "I have saved it", "ag.saved")) forgetToken();
    p.nl();
  }
  msgAt.rest(p, msg, bad);
}

}  // namespace qm::desk
