// The automatic failover section of the "Failover settings" window: the
// watchdog's view of the primary, the controller as second witness, the
// record of past failovers and the form of the mode and its three limits,
// saved without a question (the ranges stand in the labels; the server
// checks them).
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/events/select.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Turns the server's failover record into sentences and offers the form that changes its settings.
// failoverStateLine picks the one verdict at the top, asking failoverWatching on the way; below it
// drawCoreFailover puts the watchdog's note, the second witness, the form and the log. The form's
// values live in kit under the sc.fo ids and not in the record, and a save posts all four
// together. The modes are built on the first call and handed out by reference; the first word of a
// pair is the value that is sent, the second is what the user reads.
const std::vector<opt>& failoverModes() {
  static const std::vector<opt> modes = {
      {"off", "Off: nothing is done"},
      {"alert", "Alert: watch and mail, do nothing else"},
      {"auto", "Automatic: take over by itself"},
  };
  return modes;
}

// Whether the key is there and true; a missing key is not known.
bool ociReached(const json& fo) { return loose::at(fo, "oci") == true; }

}  // namespace

// A busy watchdog is not watching, whatever else the record says. Beyond that only a key that is
// there and not true counts against it: {"oci": false} gives false, while a record without the key
// gives true, because nothing is known to be wrong.
bool failoverWatching(const json& fo) {
  if (loose::text(fo, "watch") == "busy") return false;
  return !(fo.is_object() && fo.contains("oci")) || ociReached(fo);
}

// The first match wins, from the gravest down. A running takeover hides a lost machine, a lost
// machine hides a blind watchdog, and the suspected seconds are read last, because a 0 from a
// watchdog that does not look would wrongly read as a healthy primary.
verdict failoverStateLine(const json& fo) {
  if (loose::at(fo, "running") == true) return {"A takeover is going on now.", colBad};
  // The lost field decides; lost_name only words the sentence, and "A machine" stands in when it
  // is empty.
  if (!loose::text(fo, "lost").empty()) {
    const std::string name = loose::text(fo, "lost_name");
    return {(name.empty() ? std::string("A machine") : name) +
                " was lost in a failover and is being replaced: planned switches and grows wait until it is a "
                "replica again.",
            colBad};
  }
  if (!failoverWatching(fo)) return {"The watchdog is NOT watching the primary: see below.", colBad};
  const std::int64_t secs = loose::whole(fo, "suspected_secs");
  // With 0 or less nothing is suspected; 45 gives "has not answered for 45 s".
  if (secs <= 0) return {"The standby sees the primary.", colGood};
  return {fmt::format("The primary has not answered for {} s (the standby sees this: the page is reached through "
                      "the same address).",
                      secs),
          colBad};
}

void scalingTab::drawCoreFailover(adminScene& s, pane& p, const json& fo) {
  // Without a record the whole section is left out, the form included, so nothing can be saved
  // before the state is known.
  if (!fo.is_object() || fo.empty()) return;
  p.nl();
  p.h3("Automatic failover");
  p.dim(
      "A takeover needs the primary's database not to answer and the public service not to answer from outside, "
      "both for the set time; the provider must be reachable; and the controller, when there is one, must see the "
      "primary's database down too. Then the old primary is stopped at the provider so that there are never two "
      "primaries, the standby's database is promoted, its login server takes the lead and the pair's record "
      "follows; no address is moved; the lost machine is started again and made a replica. With the writer lease "
      "on, the standby's database is already the writer within seconds and this watchdog is the second way, for "
      "when the lease cannot act. Off does nothing; Alert only mails the SuperAdmins; Automatic does it all. No "
      "mode asks first: the console's pages are reached through the load balancer, which sends them to whichever "
      "machine serves.");
  const verdict state = failoverStateLine(fo);
  p.textBlock(state.text, 14, state.c);

  if (const std::string note = loose::text(fo, "watch_note"); !note.empty()) {
    const std::int64_t age = loose::whole(fo, "watch_age_secs");
    // A negative age means there is no look to date, so the bracket is dropped; an age of 0 is
    // still shown, as 0 s ago.
    const std::string line =
        "Watchdog: " + note + (age >= 0 ? fmt::format(" (last look {} s ago)", age) : std::string());
    // Only a watchdog that looks and reaches the provider is no worry.
    if (loose::text(fo, "watch") != "busy" && ociReached(fo))
      p.dim(line);
    else
      p.textBlock(line, 14, colBad);
  }
  // An empty vote and "none" both draw nothing. "agrees" gets a fixed sentence in red, since it is
  // one of the conditions for a takeover; another vote is explained by the server's own note.
  if (const std::string vote = loose::text(fo, "vote"); !vote.empty() && vote != "none") {
    if (vote == "agrees")
      p.textBlock("The controller (the second witness) also sees the primary down.", 14, colBad);
    else
      p.dim("The controller (the second witness): " + loose::text(fo, "vote_note"));
  }

  p.nl();
  // The fallback "alert" is named again in the save below. The two must stay the same, or an
  // untouched form would send another mode than it shows.
  drawSelect(p, "sc.fomode", "Mode", failoverModes(), "alert");
  p.nl();
  p.input("sc.fomin", "The evidence must hold for (seconds, 30 to 3600)", 330, 5);
  p.nl();
  p.input("sc.focool", "No second failover within (minutes, 5 to 1440)", 330, 5);
  p.nl();
  p.input("sc.fomax", "At most this many failovers a day (1 to 10)", 330, 3);
  p.nl();
  if (notedButton(p, "Save the failover settings", "core.fosave", !core.busy && s.changeRefusal().empty(), "good")) {
    const std::string mode = kit.choice("sc.fomode");
    // The numbers go out in the units of their labels, seconds and minutes, without conversion. A
    // field without a number is sent as 0, which lies below all three ranges (they begin at 30, 5
    // and 1), so it cannot pass for a valid limit.
    corePost(s, "/api/admin/corepair/failover",
             json{{"mode", mode.empty() ? std::string("alert") : mode},
                  {"min_outage_secs", atoiOr0(kit.value("sc.fomin"))},
                  {"cooldown_mins", atoiOr0(kit.value("sc.focool"))},
                  {"max_per_day", atoiOr0(kit.value("sc.fomax"))}},
             [](scalingTab& t, const json&) { t.core.msg = "Saved."; });
  }
  p.nl();
  // The entries are drawn in the order the server sent them.
  for (const json& e : ja(loose::at(fo, "log")))
    p.dim(clockMS(loose::whole(e, "at")) + "  " + loose::text(e, "kind") + ": " + loose::text(e, "text"));
}

}  // namespace qm::desk
