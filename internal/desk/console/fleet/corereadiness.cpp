// Failover readiness (what an automatic takeover would need, checked now
// without stopping anything) and the recovery of the pair's record after a
// takeover that stopped halfway: a dry run first, then the repair once staff
// agree to what it would do.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "core/auth/path.h"
#include "internal/desk/console/fleet/corelines.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// Runs two request flows whose replies may come long after the button was pressed, so each reply
// first checks that the tab still exists. The readiness check keeps its answer in core.ready,
// which later frames draw through readinessVerdict and readinessLines. The repair asks for a dry
// run, turns the answer into a refusal or a question, and only on agreement posts the order
// through corePost. The two use different flags, readyBusy and busy.
constexpr auto kCoreTimeout = std::chrono::seconds(45);
// One path for both steps: a GET is the dry run, a POST orders the repair.
constexpr const char* kRecoverPath = "/api/admin/corepair/recover";

}  // namespace

// Sums up the answer in one line. Only a JSON true in "ready" counts; with ready true and 2
// warnings the verdict is the dim "Ready, with 2 thing(s)", not the green one. The counts of
// warnings and failures are the server's own and are not recounted from the checks.
verdict readinessVerdict(const json& a) {
  const auto checks = ja(loose::at(a, "checks")).size();
  if (loose::at(a, "ready") == true) {
    if (loose::whole(a, "warns") == 0) return {fmt::format("READY: all {} checks pass.", checks), colGood};
    return {fmt::format("Ready, with {} thing(s) to look at (below).", loose::whole(a, "warns")), colDim};
  }
  return {fmt::format("NOT READY: {} check(s) fail. A takeover would not work as it should.", loose::whole(a, "fails")),
          colBad};
}

// Gives one line for a check, or two when there is a fix to offer. The prefixes are padded by hand
// to keep the texts roughly in line.
std::vector<verdict> readinessLines(const json& c0) {
  const json c = jm(c0);
  const std::string status = loose::text(c, "status");
  const std::string text = loose::text(c, "label") + ": " + loose::text(c, "detail");
  std::vector<verdict> out;
  if (status == "fail")
    out.push_back({"FAIL  " + text, colBad});
  else if (status == "warn")
    out.push_back({"check " + text, colDim});
  else if (status == "unknown")
    out.push_back({"?     " + text, colDim});
  else  // the server names only what it could not pass
    out.push_back({"ok   " + text, colGood});
  // A fix is left out only when the status is exactly "ok".
  if (const std::string fix = loose::text(c, "fix"); !fix.empty() && status != "ok")
    out.push_back({"      To fix: " + fix, colDim});
  return out;
}

// An empty id leaves the parameter out altogether instead of sending an empty one.
std::string recoverPath(std::string_view edgeAgent) {
  if (edgeAgent.empty()) return kRecoverPath;
  return kRecoverPath + auth::query({{"edge_agent", edgeAgent}});
}

// The full stop after the summary is added here, so the server's text should come without one.
std::string recoverQuestion(const json& a) {
  return "Repair the pair's record?\n\n" + loose::text(a, "summary") +
         ".\n\nNothing is stopped. The old edge is started again at the provider, its programs and database are "
         "brought up to date from the primary, and until it has caught up there is no second copy of the database. "
         "It takes about ten minutes.";
}

// Candidates are listed with their agent ids so that staff can copy one into the box and ask
// again; without candidates only the reason is shown.
std::string recoverRefusal(const json& a) {
  std::string reason = loose::text(a, "reason");
  const json& cands = ja(loose::at(a, "candidates"));
  if (!cands.empty()) {
    reason += "\n\nThe machines it could be (type the agent id above and ask again):";
    for (const json& c : cands)
      reason += fmt::format("\n  {}  -  agent id {}  -  {}", loose::text(c, "name"), loose::text(c, "agent_id"),
                            loose::text(c, "state"));
  }
  return "The repair cannot go on: " + reason;
}

void scalingTab::drawCoreReadiness(adminScene& s, pane& p) {
  p.h3("Failover readiness");
  p.dim("Looks at everything an automatic takeover needs, now, without stopping anything: the standby's watchdog "
        "and its copy of the pair's state, the provider's permission to stop and start the machines (a harmless "
        "test order is sent to each running machine), the controller reaching both login servers, the standby "
        "agent's fallback, the replica, the address and the mail. It takes up to half a minute.");
  // A check cannot start while an order waits for its reply, but a job running on the server does
  // not hold it back.
  if (notedButton(p, core.readyBusy ? "Checking..." : "Check failover readiness", "sc.readycheck",
                  !core.readyBusy && !core.busy, "good")) {
    core.readyBusy = true;
    core.readyErr.clear();
    std::weak_ptr<scalingTab> me = s.scaling;
    // Its own flag: a check may run while a pair action is under way.
    s.callT(kCoreTimeout, "GET", "/api/admin/corepair/readiness", std::nullopt, [me](adminReply r) {
      // The tab may have been closed during the wait; its reply is then dropped.
      auto t = me.lock();
      if (!t) return;
      // Cleared before the reply is examined, so that a failure frees the button as well.
      t->core.readyBusy = false;
      if (!r) {
        t->core.readyErr = adminError(r.error());  // the last answer stays below it
        return;
      }
      t->core.ready = jm(*r);
    });
  }
  p.nl();
  if (!core.readyErr.empty()) p.textBlock(core.readyErr, 14, colBad);
  // Empty until the first good answer; after that the last one stays on the page, even during a
  // new check.
  if (!core.ready) return;
  const json& a = *core.ready;
  const verdict v = readinessVerdict(a);
  p.textBlock(v.text, 14, v.c);
  for (const json& c : ja(loose::at(a, "checks")))
    for (const verdict& line : readinessLines(c)) {
      // The colour chooses the way of drawing: warnings, unknown results and fixes are dim, passes
      // and failures are coloured blocks.
      if (line.c == colDim)
        p.dim(line.text);
      else
        p.textBlock(line.text, 14, line.c);
    }
  if (const std::string expect = loose::text(a, "expect"); !expect.empty()) p.dim(expect);
}

// Starts the dry run and returns at once; the question opens from the reply. A failed request and
// a refusal by the server both end in core.msg, with nothing changed.
void scalingTab::coreRecoverAsk(adminScene& s) {
  const std::string id(trimSpace(kit.value("sc.edgeagent")));
  // Covers the dry run only. It is dropped when the reply comes, before the question opens, and
  // corePost sets it again if staff agree.
  core.busy = true;
  std::weak_ptr<scalingTab> me = s.scaling;
  adminScene* sc = &s;  // a reply comes only while the console lives
  s.callT(kCoreTimeout, "GET", recoverPath(id), std::nullopt, [me, sc, id](adminReply r) {
    auto t = me.lock();
    if (!t) return;
    t->core.busy = false;
    if (!r) {
      t->core.msg = adminError(r.error());
      t->core.bad = true;
      return;
    }
    const json a = jm(*r);
    // Anything but a JSON true is a refusal, so a reply without "ok" never leads to the question.
    if (loose::at(a, "ok") != true) {
      t->core.msg = recoverRefusal(a);
      t->core.bad = true;
      return;
    }
    // The repair is sent for the id its dry run was asked about.
    confirm(recoverQuestion(a), "Repair it", "danger", [sc, id, alive = std::weak_ptr<char>(sc->life)] {
      if (!alive.lock() || !sc->scaling) return;  // the console is gone
      json body = json::object();
      // Left out when empty, just as recoverPath leaves it out of the dry run.
      if (!id.empty()) body["edge_agent"] = id;
      sc->scaling->corePost(*sc, kRecoverPath, std::move(body), [](scalingTab& tt, const json& reply) {
        // Shows the server's own words for the order; corePost then loads the record again.
        tt.core.msg = loose::text(jm(reply), "message");
      });
    });
  });
}

}  // namespace qm::desk
