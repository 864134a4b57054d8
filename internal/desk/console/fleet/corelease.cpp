// The writer lease (which machine of the pair may write, decided by three
// voters without any login server): each machine's view of it, its two
// times and the switches of its mode; and the "Pair record" section of the
// maintenance window, which starts the record's recovery.
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/corelines.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

// Puts the lease record into words, offers the switches of its mode and starts the record's
// repair. The functions that return verdicts only build text and colour from JSON; drawWriterLease
// prints them and enables its buttons from the same record. A press sends nothing by itself: it
// opens a question, and only the confirmed answer posts the new mode. The repair section likewise
// only prepares an input and hands over to coreRecoverAsk.
std::string msText(std::int64_t ms) {
  // Whole seconds go without a decimal: 5000 gives "5 s", 1500 gives "1.5 s".
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0);
}

// A record without a mode counts as off, so callers can compare with "off" and need no test for
// empty.
std::string leaseMode(const json& lease) {
  const std::string m = loose::text(lease, "mode");
  return m.empty() ? std::string("off") : m;
}

verdict leaseModeLine(const json& lease) {
  const std::string mode = leaseMode(lease);
  const std::string times = fmt::format("lease {}, renewed every {}.", msText(loose::whole(lease, "lease_ms")),
                                        msText(loose::whole(lease, "interval_ms")));
  if (mode == "on") return {"On: " + times, colGood};
  if (mode == "shadow") return {"Shadow: " + times + " Nothing is stopped or promoted.", colText};
  // The times are left out here, since they say nothing while no lease is renewed.
  return {"Off.", colDim};
}

// The first line sums up the machine; after it comes one line for each voter it cannot reach. A
// machine without a status gets a single dim line and nothing more.
std::vector<verdict> leaseMachineLines(const json& m0) {
  const json m = jm(m0);
  std::string name = loose::text(m, "name");
  if (name.empty()) name = "voter " + loose::text(m, "voter");
  const json st = jm(loose::at(m, "status"));
  if (st.empty()) return {{name + ": does not report the lease.", colDim}};
  const std::string role = loose::text(st, "role");
  std::string line = name + ": " + (role.empty() ? std::string("?") : role);
  // An epoch of 0 or less is left out together with its holder.
  if (const std::int64_t epoch = loose::whole(st, "epoch"); epoch > 0) {
    const std::string holder = loose::text(st, "holder");
    line += fmt::format(", epoch {} held by {}", epoch, holder.empty() ? std::string("nobody") : holder);
  }
  // Only the writer's hold on the lease is described. Fenced is tested first, so it is named even
  // if may_write is also true.
  if (role == "writer") {
    if (loose::at(st, "fenced") == true)
      line += ", FENCED (the database refuses writes)";
    else if (loose::at(st, "may_write") == true)
      line += ", holds the lease";
    else
      line += ", does NOT hold the lease";
  }
  const std::string would = loose::text(st, "would"), last = loose::text(st, "last");
  if (!would.empty()) line += ". Would: " + would;
  if (!last.empty()) line += ". Last: " + last;
  // The colour is found by searching the finished line, so the capitals in the writer's texts
  // above matter: with "NOT" in small letters the line would lose its alarm colour. A non-empty
  // "would" raises the alarm by itself.
  const bool alarm = line.find("NOT") != std::string::npos || line.find("FENCED") != std::string::npos || !would.empty();
  std::vector<verdict> out{{line, alarm ? colBad : colText}};
  const json reach = jm(loose::at(st, "reach"));
  // A voter with no entry is passed over just like one marked "ok"; only a stated reason makes a
  // line.
  for (const char* v : {"a", "b", "c"})
    if (const std::string why = loose::text(reach, v); !why.empty() && why != "ok")
      out.push_back({fmt::format("   cannot reach voter {}: {}", v, why), colBad});
  return out;
}

void scalingTab::drawWriterLease(adminScene& s, pane& p, const json& rec) {
  const json lease = jm(loose::at(rec, "lease"));
  p.h3("Writer lease");
  p.dim("The writer lease decides, without any login server, which machine of the pair may write to the database. "
        "Three voters (the edge's agent, the standby's agent and the controller) each keep one grant: who may write, "
        "and for how long. The machine whose database is the writer renews it every second and stops writing by "
        "itself when it cannot get 2 of the 3 voters; the other machine takes over when the grant has run out and 2 "
        "of the 3 agree. Off; shadow, in which everything runs except the stop and the takeover and each machine "
        "says what it would do; and on, in which it acts. With the lease on, the automatic failover's watchdog "
        "stays as the second way.");
  const verdict mode = leaseModeLine(lease);
  p.textBlock(mode.text, 14, mode.c);
  for (const json& m : ja(loose::at(lease, "machines")))
    for (const verdict& line : leaseMachineLines(m)) p.textBlock(line.text, 14, line.c);
  p.input("sc.lease_ms", "Lease (milliseconds, 1000 to 60000)", 330, 7);
  p.input("sc.lease_iv", "Renewed every (milliseconds, at most a third of the lease)", 330, 7);
  p.nl();

  const bool jobOn = loose::at(jm(loose::at(rec, "job")), "active") == true;
  // Shared by all three buttons: no request under way, a pair that is set up and no pair job
  // running.
  const bool mayAct = !core.busy && loose::at(rec, "set_up") == true && !jobOn;
  // From off, the only open step is to shadow: the On and Off buttons both need a mode other than
  // off.
  const bool notOff = leaseMode(lease) != "off";
  auto ask = [&s](std::string question, std::string to) {
    // The answer comes after this frame, when the locals here are gone, so the mode is moved into
    // the callback and the scene goes in as a plain pointer. The weak pointer must be locked
    // before sc is touched, since that is what tells whether the scene still exists. The two boxes
    // are read at the moment of confirming, not when the button is pressed.
    adminScene* sc = &s;
    confirm(question, "Do it", "danger", [sc, to = std::move(to), alive = std::weak_ptr<char>(s.life)] {
      if (!alive.lock() || !sc->scaling) return;  // the console is gone
      // The ranges are the server's to check: the boxes' labels state them.
      json body = {{"mode", to},
                   {"lease_ms", atoiOr0(trimSpace(kit.value("sc.lease_ms")))},
                   {"interval_ms", atoiOr0(trimSpace(kit.value("sc.lease_iv")))}};
      // The reply's callback is given the tab and captures only the mode's name, so it holds no
      // pointer that could outlive the tab.
      sc->scaling->corePost(*sc, "/api/admin/corepair/lease", std::move(body), [to](scalingTab& t, const json&) {
        t.core.msg = "The writer lease is set to " + to + ".";
      });
    });
  };
  if (notedButton(p, "Shadow: watch, change nothing...", "sc.leaseshadow", mayAct && s.changeRefusal().empty(), "good"))
    ask("Switch the writer lease to shadow?\n\nThe three machines start voting and each says what it would do; "
        "nothing is stopped or promoted. The first time, the voters are given their first grant: the machine whose "
        "database is the writer holds it.",
        "shadow");
  if (notedButton(p, "On: act on it...", "sc.leaseon", mayAct && notOff && s.changeRefusal().empty(), "danger"))
    ask("Switch the writer lease ON?\n\nA writer that cannot get 2 of the 3 voters stops writing by itself, and the "
        "other machine promotes its database when the grant runs out. It is refused unless the machines show a "
        "healthy pair in shadow mode. The old watchdog stays as the second way.",
        "on");
  if (notedButton(p, "Off...", "sc.leaseoff", mayAct && notOff && s.changeRefusal().empty(), "danger"))
    ask("Switch the writer lease off?\n\nThe voters stop voting. A writer that was fenced is not un-fenced by this: "
        "look at the pair afterwards.",
        "off");
  p.nl();
}

void scalingTab::drawRecordRepair(adminScene& s, pane& p, bool jobActive) {
  p.h3("Pair record");
  p.dim("If a takeover stopped halfway, the record can still name the machine that failed as the primary, and a "
        "deploy is then refused. This rebuilds the record from the facts (which machine's database is the writable "
        "one) and starts the lost machine again as a replica. It first shows what it would do and changes nothing. "
        "A pair job that is going on must be given up first (the button in the job block above).");
  p.input("sc.edgeagent2", "The lost machine's agent id (only if the repair asks for it)", 330, 40);
  p.nl();
  // Disabled while a pair job is active, which is why the text above says to give the job up
  // first.
  if (notedButton(p, "Repair the pair's record...", "sc.recordrepair",
                  !core.busy && !jobActive && s.changeRefusal().empty(), "danger")) {
    // Must come before coreRecoverAsk, which is passed no id: what was typed here is trimmed and
    // put in the sc.edgeagent box. An empty box here also overwrites what that one held.
    kit.setValue("sc.edgeagent", trimSpace(kit.value("sc.edgeagent2")));
    coreRecoverAsk(s);
  }
  p.nl();
}

}  // namespace qm::desk
