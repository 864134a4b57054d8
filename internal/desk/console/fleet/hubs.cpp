// The pair's tunnel hubs: each core machine's own hub and public address,
// and the set-up (or later check) that gives the standby a hub of its own,
// run by the server as a pair job.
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

// Draws the hub section from the server's record: a line for each core machine, whether both hubs
// are in place, and a button that starts the set-up or repeats it as a check. The press only opens
// a question; after a yes, an empty JSON object is posted and the work goes on as a job on the
// server. The section reads the busy flag in core and leaves its message there, while everything
// else it shows comes from the record it is passed.
void scalingTab::drawTunnelHubs(adminScene& s, pane& p, const nlohmann::json& rec) {
  p.h3("Tunnel hubs");
  p.dim(
      "Each core machine has a tunnel hub of its own (its own key and tunnel address; no address is ever given, "
      "released or changed by this), and every world lists both hubs, so the gateway on either machine reaches "
      "every world and a takeover has no tunnel to move. Giving the standby its own hub adds it to each machine "
      "on the tunnel without restarting anything: the tunnel the worlds use now is not touched.");
  for (const json& n : ja(loose::at(rec, "nodes"))) {
    const std::string hub = loose::text(n, "hub_addr"), ip = loose::text(n, "public_ip");
    p.textBlock(fmt::format("{}: hub {}, public address {}", loose::text(n, "name"),
                            hub.empty() ? "no hub of its own yet" : hub, ip.empty() ? "no address of its own yet" : ip),
                14, colText);
  }
  // Only a JSON true counts: null or the number 1 compares unequal, and the section then offers
  // the first set-up instead of the check.
  const bool both = loose::at(rec, "hubs") == true;
  if (both)
    p.textBlock("Both machines have a hub of their own and the worlds list both.", 14, colGood);
  else
    p.dim("Not set up yet: the worlds still use the edge's hub only.");
  const bool active = loose::at(jm(loose::at(rec, "job")), "active") == true;
  // A pair that is not set up, or one with a job still active, gets a greyed button, so a second
  // job is not started from here over a running one.
  const bool can = !core.busy && loose::at(rec, "set_up") == true && !active;
  if (notedButton(p, both ? "Check the hubs again..." : "Give each machine its own hub...", "core.hubs.setup",
                  can && s.changeRefusal().empty(), "danger")) {
    adminScene* sc = &s;
    confirm(
        "Give each core machine a tunnel hub of its own?\n\nNo public address is given, released or changed. The "
        "standby is given its own hub key and tunnel address (10.77.0.4); every machine on the tunnel (the home "
        "server's world) then gets it as a second peer. Nothing is restarted on a machine that serves: the hub the "
        "worlds use now is left as it is. It may be run again.",
        "Do it", "danger", [sc, alive = std::weak_ptr<char>(s.life)] {
          // The question can outlive the console, so the weak pointer is tested before sc is
          // followed; the other way round would read a freed scene.
          if (!alive.lock() || !sc->scaling) return;  // the console is gone
          sc->scaling->corePost(*sc, "/api/admin/corepair/hubs", json::object(), [](scalingTab& t, const json&) {
            t.core.msg = "The hubs are being set up: watch the job below.";
          });
        });
  }
  p.nl();
}

}  // namespace qm::desk
