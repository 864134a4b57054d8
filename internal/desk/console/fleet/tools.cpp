// The Fleet tools page and the tool windows over the Scaling tab: the
// machine agents, Oracle's limits, the machines added by hand and the
// window of one machine.
#include <algorithm>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

void scalingTab::drawToolsPage(adminScene& s, pane& p) {
  p.dim("What belongs to no single section: the machine agents (the programs that update a machine's services), "
        "Oracle's limits for this account, and the machines added to the list by hand. Each opens in a window.");
  if (!s.prov) return;
  provTab& pv = *s.prov;
  if (!pv.err.empty()) {
    p.textBlock(pv.err, 14, colBad);
    return;
  }
  if (!pv.data) {
    p.dim("Loading...");
    return;
  }
  const json d = bkDoc(pv.data);
  const std::string provider = loose::text(d, "provider");
  p.kv("Provider", provider.empty() ? std::string("none") : provider);
  if (const std::string ce = loose::text(d, "cloud_error"); !ce.empty()) p.textBlock(ce, 14, colBad);
  pv.drawAlerts(p);
  p.nl();
  // Its own heading, so the buttons are not drawn inside the alerts.
  p.h3("Windows");
  if (notedButton(p, "Machine agents...", "sc.tool.agents")) pop = "agents";
  if (notedButton(p, "Oracle's limits...", "sc.tool.limits", !ja(loose::at(d, "limits")).empty())) pop = "limits";
  if (notedButton(p, "Machines added by hand...", "sc.tool.manual")) pop = "manual";
  if (notedButton(p, "Refresh from the provider", "sc.tool.refresh", !pv.busy)) {
    pv.msgAt.from("");
    pv.refresh(s);
  }
  p.nl();
  pv.msgAt.begin();
  pv.msgAt.rest(p, pv.msg, pv.bad);
}

std::string scalingTab::popupTitleOf(adminScene& s) const {
  if (pop == "agents") return "Machine agents";
  if (pop == "limits") return "Oracle's limits for this account";
  if (pop == "manual") return "Machines added by hand";
  if (pop == "machine") {
    const json m = s.prov ? s.prov->ov.machine(s.prov->ov.sel) : json();
    return m.is_null() ? std::string("Machine") : loose::text(m, "name");
  }
  return "";
}

void scalingTab::drawToolPopup(adminScene& s, Image& dst, double fw, double fh) {
  auto content = popupFrame(dst, fw, fh, popupTitleOf(s));
  if (!content) {
    pop.clear();
    return;
  }
  const std::string key = pop;
  pane p = beginPane(dst, "sc.pop." + key, *content);
  // (The agents' window says it itself; Oracle's limits are only read.)
  if (key != "agents" && key != "limits") saidWhyGreyed(s, p);
  if (s.prov) {
    provTab& pv = *s.prov;
    if (key == "agents") {
      pv.ag.draw(s, p);
    } else if (key == "limits") {
      pv.drawLimits(p);
    } else if (key == "manual") {
      pv.msgAt.begin();
      pv.drawMachines(s, p);
      if (pv.toForm) {
        // The form shows 60 px below the top of the window's body, once.
        kit.scroll("sc.pop.manual").y = std::max(0.0, pv.formY - 60);
        pv.toForm = false;
      }
      pv.msgAt.rest(p, pv.msg, pv.bad);
    } else if (key == "machine") {
      pv.ov.drawDetailBody(s, p);
    }
  }
  p.end();
}

}  // namespace qm::desk
