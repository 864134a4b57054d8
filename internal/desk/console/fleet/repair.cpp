// The repair orders of the fleet's machines: a diagnosis that changes
// nothing and four repairs, each an order to the machine's agent through
// the login server, which the agent checks against its own conditions and
// refuses with its reason. The machines are the core pair's first, then
// every other machine with an agent, listed once per console scene.
#include "internal/desk/console/fleet/repair.h"

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/billing/readers.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// Given to both calls of this file: the list of agents and an order, whose reply carries the
// agent's own results.
constexpr auto kRepairTimeout = std::chrono::seconds(45);

// One order of the window: its name in the answer's heading, its action,
// its confirmation's OK label (none for the diagnosis) and its button's note.
struct repairKind {
  const char* what;
  const char* action;
  // Tested by its first character in drawRepairTools, so a kind without a label needs "" and not a
  // null pointer. The empty label also gives the button its "good" style instead of "danger".
  const char* ok;
  const char* note;
};

// The action is both what the agent is sent and what repairBody and repairQuestion choose their
// case by. A kind added here needs a case in repairQuestion, and in repairBody too if it has
// boxes: without a question, its button sends the order at once.
constexpr repairKind kDiagnose{"Diagnosis", "diagnose", "", "rp.diagnose"};
constexpr repairKind kUnfence{"Lift the fence", "db_unfence", "Lift it", "rp.unfence"};
constexpr repairKind kPeer{"Change the tunnel peer", "wg_peer_set", "Change it", "rp.peer"};
constexpr repairKind kHosts{"Point the programs at their database", "sql_hosts_set", "Do it", "rp.point"};
constexpr repairKind kUpdater{"Install the independent updater", "updater_setup", "Install it", "rp.updater"};

}  // namespace

void repairView::add(const std::string& id, const std::string& label) {
  if (id.empty()) return;
  // The first label given to an agent wins. repairMachines adds the pair's nodes before the other
  // agents, so a machine found in both lists keeps its name from the pair.
  for (const opt& o : machines)
    if (o.v == id) return;
  machines.push_back({id, label.empty() ? id : label});
}

std::string repairView::labelOf(const std::string& id) const {
  for (const opt& o : machines)
    if (o.v == id) return o.t;
  return id;
}

std::string shortKey(std::string_view key) {
  // Counted and cut in characters, so a letter of several bytes is never split. Ten is the limit
  // because 8 characters and three dots make 11: a key of 10 would only grow, while "0123456789A"
  // becomes "01234567...".
  if (utf8::count(key) <= 10) return std::string(key);
  return utf8::encode(utf8::decode(key), 0, 8) + "...";
}

std::vector<std::string> repairResultLines(const json& reply) {
  // A map keeps the keys in byte order.
  std::map<std::string, std::string> byKey;
  // Held in a variable because items() only refers to the object it walks, which must outlive the
  // loop. Results that are not an object count as none.
  const json results = jm(loose::at(reply, "results"));
  for (const auto& [k, v] : results.items()) byKey[k] = js(v);
  std::vector<std::string> lines;
  for (const auto& [k, v] : byKey) lines.push_back(k + ": " + v);
  // drawRepairTools shows the heading only when there are lines, so without this one an order that
  // succeeded with no results would leave nothing on the screen.
  if (lines.empty()) lines.push_back("done");
  return lines;
}

// The boxes are read when this is called, so the body is a snapshot that later typing does not
// change. An action without a case here, such as the diagnosis, carries the agent and the action
// alone.
json repairBody(std::string_view action, const std::string& agent) {
  json b = {{"agent", agent}, {"action", action}};
  if (action == kPeer.action) {
    b["pubkey"] = boxText("rp.pub");
    b["endpoint"] = boxText("rp.endpoint");
    b["allowed"] = boxText("rp.allowed");
  } else if (action == kHosts.action) {
    b["hosts"] = boxText("rp.hosts");
    // Looked up with find, since operator[] would create an entry for a check box that has not
    // been drawn yet.
    const auto c = kit.checks.find("rp.restart");
    b["restart"] = c != kit.checks.end() && c->second;
  } else if (action == kUpdater.action) {
    b["ntfy_url"] = boxText("rp.ntfy");
    // Sent as the text typed, not as a number, so that an empty box stays different from 0.
    b["hold_minutes"] = boxText("rp.hold");
  }
  return b;
}

// Worded from the body and not from the boxes, so the addresses and the restart that are confirmed
// are those that will be sent. The key alone is shortened for reading; the body keeps it whole.
std::string repairQuestion(const json& body, const std::string& name) {
  const std::string action = loose::text(body, "action");
  if (action == kUnfence.action)
    return "Lift the read-only fence of " + name +
           "'s database?\n\nThe machine's agent checks first that no other machine can be writing (the other "
           "database is a replica or silent, no one else holds the writer lease) and refuses if it cannot prove "
           "it. Nothing else is changed.";
  if (action == kPeer.action)
    return fmt::format(
        "Change the tunnel peer {} on {}?\n\nIts address becomes {} and it may carry {}. The old settings are "
        "kept in a file beside the new ones.",
        shortKey(loose::text(body, "pubkey")), name, loose::text(body, "endpoint"), loose::text(body, "allowed"));
  if (action == kHosts.action)
    return fmt::format(
        "Point {}'s programs at {}?\n\nOnly if a writable database is reachable through those addresses; "
        "otherwise nothing is written.{}",
        name, loose::text(body, "hosts"),
        loose::at(body, "restart") == true ? " The world, chat, forum and mail on that machine are restarted." : "");
  if (action == kUpdater.action)
    return "Put the independent updater on " + name +
           "?\n\nIts program, its settings (with the public keys a list must be signed by) and a timer that runs "
           "it every five minutes are installed. It does nothing while a login server answers the machine.";
  // Not just a blank text: the caller takes an empty question as leave to send the order without
  // asking.
  return "";
}

// Called at each drawing of the tools; the loaded flag lets the first call alone do the work.
void scalingTab::repairMachines(adminScene& s, const json& nodes) {
  repairView& v = core.repair;
  if (v.loaded) return;
  // Set before the request goes out, not when it is answered, or each frame drawn while waiting
  // would send another one.
  v.loaded = true;
  // The pair goes in first because the first option is the drop-down's default.
  for (const json& n : ja(nodes)) v.add(loose::text(n, "agent_id"), loose::text(n, "name"));
  // A weak pointer, so that a request still open neither keeps a closed tab alive nor writes into
  // one that is gone.
  std::weak_ptr<scalingTab> me = s.scaling;
  // A failed list leaves the pair's machines only, and is not asked again.
  s.callT(kRepairTimeout, "GET", "/api/admin/agents", std::nullopt, [me](adminReply r) {
    auto t = me.lock();
    if (!t || !r) return;
    for (const json& m : ja(loose::at(*r, "machines"))) t->core.repair.add(loose::text(m, "id"), loose::text(m, "name"));
  });
}

// Starts an order and stores its outcome in the repair view, which drawRepairTools shows. The old
// error and lines are emptied at once, so they cannot be taken for the outcome of the new order.
// While busy is set the buttons are off.
void scalingTab::repairOrder(adminScene& s, std::string what, json body) {
  repairView& v = core.repair;
  v.busy = true;
  v.err.clear();
  v.lines.clear();
  // Copied here, before the callback below takes the string by move.
  v.title = what;
  std::weak_ptr<scalingTab> me = s.scaling;
  s.callT(kRepairTimeout, "POST", "/api/admin/machines/repair", std::move(body),
          [me, what = std::move(what)](adminReply r) {
            auto t = me.lock();
            if (!t) return;
            // Fetched again through the locked pointer; the reference of the outer function may
            // not outlive the tab.
            repairView& v = t->core.repair;
            // Cleared before the reply is judged, so that a failed order frees the buttons too.
            v.busy = false;
            if (!r) {
              v.err = adminError(r.error());
              return;
            }
            v.lines = repairResultLines(*r);
            // The machine is named from the answer, because another one may have been chosen in
            // the drop-down during the wait. A diagnosis of core-a is headed "Diagnosis on
            // core-a".
            v.title = what + " on " + loose::text(*r, "machine");
          });
}

void scalingTab::drawRepairTools(adminScene& s, pane& p, const json& nodes) {
  repairMachines(s, nodes);
  repairView& v = core.repair;
  p.h3("Diagnose and repair a machine");
  p.dim(
      "Each tool is an order to the machine's agent, through the standard channel (no shell, no SSH). The agent "
      "checks its own conditions and refuses, with the reason, when they are not met: nothing is changed then. "
      "Diagnose first.");
  // Must stay ahead of the drop-down, whose default is front(), which is undefined on an empty
  // list.
  if (v.machines.empty()) {
    p.dim("There is no machine to ask.");
    return;
  }
  const std::string agent = p.dropdown("rp.machine", "Machine", v.machines, v.machines.front().v).value;
  const std::string name = v.labelOf(agent);
  p.nl();
  const bool free = !v.busy;
  // The confirmation's answer comes after this function has returned, so it keeps a pointer to the
  // scene, together with a weak hold on the scene's life that tells whether the pointer may still
  // be used.
  adminScene* sc = &s;
  // Sends the order at once (the diagnosis) or after its question; the
  // body and the machine are those of the click.
  auto order = [&](const repairKind& k, const std::string& label) {
    // The right to make changes is asked for the diagnosis as well, though it changes nothing:
    // without it, all five buttons are off.
    if (!notedButton(p, label, k.note, free && s.changeRefusal().empty(), *k.ok ? "danger" : "good")) return;
    json body = repairBody(k.action, agent);
    const std::string question = repairQuestion(body, name);
    if (question.empty()) {
      repairOrder(s, k.what, std::move(body));
      return;
    }
    // Everything is captured by value, as the locals are gone when OK is pressed. The lambda is
    // mutable because it moves the name and the body out, so it is good for one run.
    confirm(question, k.ok, "danger",
            [sc, what = std::string(k.what), body = std::move(body), alive = std::weak_ptr<char>(s.life)]() mutable {
              // The order of the two tests matters: the scene pointer may be followed only once
              // its life is known to last.
              if (!alive.lock() || !sc->scaling) return;  // the console is gone
              sc->scaling->repairOrder(*sc, std::move(what), std::move(body));
            });
  };

  p.h3("Diagnose (changes nothing)");
  p.dim(
      "One report: the machine, its services and restarts, the programs it runs, the database's role and fence, "
      "the writer lease, the tunnel and its routes, what it listens on, and the last error lines. Nothing secret "
      "is in it.");
  order(kDiagnose, "Diagnose " + name);
  p.nl();

  p.h3("Lift the database's read-only fence");
  p.dim(
      "Only for a machine of the pair whose database is the primary and is fenced. The agent first proves that the "
      "other machine's database is a replica or does not answer and that no other machine holds the writer "
      "lease; if two machines could be writing it refuses. (A planned switch no longer leaves a primary fenced: "
      "this is the break-glass.)");
  order(kUnfence, "Lift the fence on " + name + "...");
  p.nl();

  p.h3("Change a tunnel peer");
  p.dim(
      "A peer that is already in the machine's tunnel file: its address on the internet and the private addresses "
      "it may carry, in the file (a copy of the old one is kept) and in the running tunnel, with the routes. No "
      "tunnel is restarted.");
  // The boxes are drawn whichever machine is chosen and are not checked here; what is typed goes
  // to the agent, trimmed, when the button below is pressed.
  p.input("rp.pub", "The peer's public key", 520, 60);
  p.nl();
  p.input("rp.endpoint", "Its address and port (203.0.113.7:51820)", 380, 24);
  p.nl();
  p.input("rp.allowed", "Allowed addresses, separated by commas (10.77.0.4/32,10.0.0.69/32)", 520, 80);
  p.nl();
  order(kPeer, "Change the peer on " + name + "...");
  p.nl();

  p.h3("Point a machine's programs at their database");
  p.dim(
      "The machines a world's programs may find their database on (they take the writable one). Written only when "
      "a writable database is reachable through them; the old file is kept.");
  p.input("rp.hosts", "Addresses, separated by commas (10.0.0.69)", 380, 60);
  p.nl();
  // Off by default, which agrees with repairBody taking a missing check as false.
  p.checkbox("rp.restart", "Restart the world's programs so they read it (the world is disconnected for a moment)",
             false);
  p.nl();
  order(kHosts, "Point " + name + "...");
  p.nl();

  p.h3("Put the independent updater on a machine");
  p.dim(
      "The independent updater: a small program, kept apart from the machine agent, that looks at a signed list of "
      "programs in the public object storage and acts ONLY when no login server has answered the machine for a "
      "long while. A list counts only if it is signed by the deploy key AND by your hardware security key "
      "(touched), it is newer than the last, and it has waited out the hold time (an alert goes out when one is "
      "first seen). It is ordered here like any update: the machine downloads it from the login server and checks "
      "its checksum. Needs the hardware key to be enrolled on the login server first.");
  p.input("rp.ntfy", "Alert address (an ntfy topic; optional)", 380, 120);
  p.input("rp.hold", "Hold time in minutes (empty: 15)", 120, 5);
  p.nl();
  order(kUpdater, "Install the updater on " + name + "...");
  p.nl();

  // An order under way shows the waiting line, a failed one its reason and an answered one its
  // heading and lines; repairOrder has emptied the error and the lines at the start.
  if (v.busy) p.dim("Waiting for the machine's agent to answer...");
  if (!v.err.empty()) p.textBlockW(v.err, 14, colBad, p.w);
  if (!v.lines.empty()) {
    p.h3(v.title);
    for (const std::string& l : v.lines) p.dim(l);
  }
}

}  // namespace qm::desk
