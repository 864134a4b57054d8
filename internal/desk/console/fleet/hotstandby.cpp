// The hot standby: the standby keeps its services running, in step with the
// primary by the server's periodic sync, so a takeover has nothing to start.
// The section shows the last sync and switches it on; it is meant to stay
// on, so it offers no way off.
#include <string>

#include <fmt/core.h>

#include "internal/desk/console/billing/signin.h"
#include "internal/desk/console/fleet/lb.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

verdict hotStandbyLine(const json& hot) {
  const json h = jm(hot);
  if (loose::at(h, "on") != true)
    return {"OFF: a replica's services are stopped, and a takeover has to start them. The standby is meant to be always "
            "hot: switch it on.",
            colBad};
  if (const std::string e = loose::text(h, "error"); !e.empty()) return {"ON, but the last sync failed: " + e, colBad};
  if (loose::number(h, "last_ok_ms") <= 0)
    return {"ON. No sync has been made yet (the first one comes within a few minutes).", colDim};
  std::string line = fmt::format("ON. {}: Caddy {}, {} certificate files, last sync {}.", loose::text(h, "node"),
                                 loose::text(h, "caddy"), loose::text(h, "files"), agoMs(loose::whole(h, "last_ok_ms")));
  if (const std::string units = loose::text(h, "units"); !units.empty()) {
    std::string spaced;
    for (char ch : units) spaced += ch == ',' ? std::string(", ") : std::string(1, ch);
    line += " Tunnel hub up; " + spaced + ".";
  }
  return {line, colGood};
}

void scalingTab::drawHotStandby(adminScene& s, pane& p, const json& hot) {
  p.h3("Hot standby (always on)");
  p.dim("The standby is never idle: it keeps its web server (Caddy) running with the same certificates as the primary, "
        "and its tunnel hub, monitor, gateway, director and login node too, and the traffic is simply not sent to it "
        "until it is the primary, so a takeover has nothing to start. Off is the old behaviour: every service of a "
        "replica is stopped.");
  drawVerdict(p, hotStandbyLine(hot));
  if (loose::at(jm(hot), "on") != true &&
      notedButton(p, "Switch the hot standby on", "hot.on", !core.busy && s.changeRefusal().empty(), "good"))
    hotPost(s, true);
  p.nl();
}

void scalingTab::hotPost(adminScene& s, bool on) {
  corePost(s, "/api/admin/corepair/hot", json{{"on", on}}, [on](scalingTab& t, const json&) {
    t.core.msg = on ? "The hot standby is on." : "The hot standby is off.";
  });
}

}  // namespace qm::desk
