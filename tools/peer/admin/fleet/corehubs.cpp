// The core machines' tunnel hubs, "corepair/hubs": each machine's own hub
// ("hub_addr" of its node) and whether the worlds list both ("hubs"). The
// set-up, or a later check, runs as a pair job that moves a step per read
// of the record; at its end the standby's hub has 10.77.0.4 and "hubs" is
// true. Refused while the pair is not set up or a pair job goes on; a
// refusal changes nothing. Full staff rights and two-factor (the guard).
#include <string>
#include <vector>

#include "corepair.h"

namespace qm::peer {
namespace {

constexpr const char* kStandbyHub = "10.77.0.4";

// The steps of the job after its start, one per read of the record.
const std::vector<std::string>& hubSteps() {
  static const std::vector<std::string> steps = {
      "The standby's hub key was made and its tunnel address is 10.77.0.4.",
      "Every machine on the tunnel has the standby's hub as a second peer.",
      "The worlds list both hubs.",
  };
  return steps;
}

bool hubJob(const corePairState& st) {
  auto j = st.rec.find("job");
  return corePairJobActive(st) && j->value("kind", json()) == "hubs";
}

void stepHubs(Peer::Impl& p, corePairState& st) {
  if (!hubJob(st)) return;
  json& job = st.rec["job"];
  if (!job["trail"].is_array()) job["trail"] = json::array();
  // The trail holds the start and one entry per step taken.
  const std::size_t done = job["trail"].empty() ? 0 : job["trail"].size() - 1;
  if (done < hubSteps().size()) {
    job["trail"].push_back({{"at", p.now()}, {"text", hubSteps()[done]}});
    job["stage"] = done + 1 < hubSteps().size() ? "peers" : "worlds";
    return;
  }
  // The last read saw every step: the job ends and both hubs stand.
  if (st.rec["nodes"].is_array())
    for (json& n : st.rec["nodes"])
      if (n.is_object() && n.value("primary", json()) != true && (!n["hub_addr"].is_string() || n["hub_addr"] == ""))
        n["hub_addr"] = kStandbyHub;
  st.rec["hubs"] = true;
  job["active"] = false;
  job["stage"] = "done";
  job["trail"].push_back({{"at", p.now()}, {"text", "Done: both machines have a hub of their own."}});
}

}  // namespace

void corePairHubsRoutes(corePairState& st) {
  st.onRead.push_back(stepHubs);
  st.routes.push_back([](Peer::Impl& p, adminReq& r, corePairState& s) {
    if (r.method != "POST" || r.seg.size() != 2 || r.seg[1] != "hubs") return false;
    auto b = adminBody(r, {});
    if (!b) return true;
    if (s.rec.value("set_up", json()) != true)
      return refuse(r.res, 409, "not_set_up", "The pair is not set up yet: set up the replica first."), true;
    if (corePairJobActive(s))
      return refuse(r.res, 409, "job_running", "A pair job is going on: wait until it ends."), true;
    s.rec["job"] = {{"kind", "hubs"},
                    {"active", true},
                    {"stage", "hub key"},
                    {"error", ""},
                    {"trail", json::array({{{"at", p.now()},
                                            {"text", "Started by " + r.me.username +
                                                         ": giving each core machine a hub of its own."}}})}};
    return reply(r.res, {{"ok", true}}), true;
  });
}

}  // namespace qm::peer
