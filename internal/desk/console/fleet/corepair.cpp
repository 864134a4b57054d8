// The core pair's record: its loads and polling, the first filling of the
// pair windows' boxes, the confirmed pair actions, and the pair block of
// the General services page with the block of the pair's job.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {

// Draws the core pair's block on the page and sends its orders, all from one loaded record held in
// core.data. load() fetches that record and tick() repeats it, faster while a job is active. A
// confirmed action goes from coreAsk to corePost, which marks the tab busy, shows the outcome in
// core.msg and loads the record again. The drawing code keeps no state of its own, so a job's
// progress appears only as newer records arrive.
constexpr const char* kCorePath = "/api/admin/corepair";

// The pair windows' boxes from the first good record of the scene; later
// records never overwrite what staff typed.
void fillCoreBoxes(const json& d) {
  // Gives a box the number as whole digits. A missing key reads as 0, so the box then shows "0",
  // not an empty text.
  auto whole = [](const json& o, const char* k) { return std::to_string(loose::whole(o, k)); };
  kit.setValue("sc.dropsecs", whole(d, "drop_secs"));
  // Without a lease in the record both lease boxes are left untouched.
  if (const json lease = jm(loose::at(d, "lease")); !lease.empty()) {
    kit.setValue("sc.lease_ms", whole(lease, "lease_ms"));
    kit.setValue("sc.lease_iv", whole(lease, "interval_ms"));
  }
  // A fixed starting size in GB, not taken from the record.
  kit.setValue("sc.growgb", "150");
  if (const json fo = jm(loose::at(d, "failover")); !fo.empty()) {
    const json set = jm(loose::at(fo, "settings"));
    const std::string mode = loose::text(set, "mode");
    // With no mode in the settings the drop-down starts at "alert", while the three numbers below
    // would start at 0.
    kit.setChoice("sc.fomode", mode.empty() ? std::string("alert") : mode);  // a drop-down's choice
    kit.setValue("sc.fomin", whole(set, "min_outage_secs"));
    kit.setValue("sc.focool", whole(set, "cooldown_mins"));
    kit.setValue("sc.fomax", whole(set, "max_per_day"));
  }
}

constexpr std::size_t kTrailShown = 14;

}  // namespace

// The match is exact and case-sensitive: "Replica", an empty kind or a kind not listed here is
// headed "Job".
std::string coreJobHeading(std::string_view kind) {
  if (kind == "replica") return "Setting up the replica";
  if (kind == "switch") return "Switching the traffic";
  if (kind == "grow") return "Growing the disks";
  if (kind == "grow-standby") return "Growing the standby's disk";
  if (kind == "deploy") return "Deploying programs";
  return "Job";
}

// Formats the end of the job's trail, oldest entry first. With 20 entries, from is 6 and steps 7
// to 20 are shown. A trail that is missing or not a list gives no lines.
std::vector<std::string> coreTrailLines(const json& job) {
  const json trail = ja(loose::at(job, "trail"));
  std::vector<std::string> out;
  // The sizes are unsigned, so the comparison must come before the subtraction: 3 - 14 would wrap
  // to a huge index and a short trail would show nothing.
  const std::size_t from = trail.size() > kTrailShown ? trail.size() - kTrailShown : 0;
  for (std::size_t i = from; i < trail.size(); ++i)
    out.push_back(clockMS(loose::whole(trail[i], "at")) + "  " + loose::text(trail[i], "text"));
  return out;
}

// Returns the role first and the agent second; drawCorePair unpacks them in that order. Only a
// JSON true counts for either key: a node whose "primary" is "yes" or missing is tagged standby.
std::pair<verdict, verdict> coreNodeTags(const json& node) {
  verdict role = loose::at(node, "primary") == true ? verdict{"PRIMARY (serves)", colGold} : verdict{"standby", colDim};
  // Fractions are cut off, so 4.9 is shown as 4 s, and a missing key reads as 0.
  const std::int64_t seen = loose::whole(node, "seen_secs");
  verdict agent = loose::at(node, "reporting") == true
                      ? verdict{fmt::format("reporting ({} s ago)", seen), colGood}
                      : verdict{"NOT reporting (last heard " + fmtDur(seen) + " ago)", colBad};
  return {role, agent};
}

// Fetches the record into data, or the failure into err. The callbacks hold a bare pointer into
// the scaling tab, so they may run only while that tab lives; s.scaling is passed along with them.
void coreTab::load(adminScene& s) {
  coreTab* c = this;
  fleetGet(s, s.scaling, kCorePath, [c] { return fleetSlot{&c->loads, &c->data, &c->err}; }, [c](bool ok) {
    // A failed load leaves fill unset, so the boxes are filled by the first load that succeeds,
    // even if it is not the first one sent.
    if (!ok || c->fill) return;
    c->fill = true;
    fillCoreBoxes(*c->data);
  });
}

json coreTab::job() const { return jm(loose::at(bkDoc(data), "job")); }

// A missing "active", or one that is not a JSON true, means no job is running.
bool coreTab::jobActive() const { return loose::at(job(), "active") == true; }

// The period is set before due() is asked, so a job that has just started or ended changes the
// pace in the same tick. Nothing is polled while an order is in flight, since corePost loads the
// record itself after a good reply.
void coreTab::tick(adminScene& s) {
  loads.every(jobActive() ? std::chrono::seconds(3) : std::chrono::seconds(15));
  if (!busy && loads.due(kCorePath)) load(s);
}

// Sends one order and lets posted() handle the busy flag, the message and the error mark. If the
// server refuses, its words go to core.msg and done does not run. Callers hold back while
// core.busy is set, as the buttons here do.
void scalingTab::corePost(adminScene& s, std::string path, json body,
                          std::function<void(scalingTab& t, const json& reply)> done) {
  core.busy = true;
  adminScene* sc = &s;  // a reply comes only while the console lives
  s.callT(std::chrono::seconds(45), "POST", std::move(path), std::move(body),
          posted(s.scaling, [](scalingTab& t) { return postLine{&t.core.busy, &t.core.msg, &t.core.bad}; },
                 std::nullopt, [sc, done = std::move(done)](scalingTab& t, const json& reply) {
                   // The caller's message is set first; the reload then shows the order's effect
                   // without waiting up to 15 s for the next poll.
                   done(t, reply);
                   t.core.load(*sc);  // replaces a load in flight: its older record is dropped
                 }));
}

// Nothing is sent unless staff agree. The path and body are moved out of the callback when it
// runs, so one question can send one order at most.
void scalingTab::coreAsk(adminScene& s, std::string question, std::string ok, std::string path, json body) {
  adminScene* sc = &s;
  confirm(question, ok, "danger",
          [sc, path = std::move(path), body = std::move(body), alive = std::weak_ptr<char>(s.life)]() mutable {
            // The life check must come first, because sc is a bare pointer and may be read only
            // once the console is known to be there. The tab is looked up afresh, as it may have
            // gone while the question was open.
            if (!alive.lock() || !sc->scaling) return;  // the console is gone
            sc->scaling->corePost(*sc, std::move(path), std::move(body), [](scalingTab& t, const json&) {
              t.core.msg = "The order was taken: the job starts now. Its trail is below.";
            });
          });
}

// Draws one of four states: load error, still loading, pair set up, or pair not set up.
void scalingTab::drawCorePair(adminScene& s, pane& p) {
  p.nl();
  p.h3("Core pair: the edge and its standby");
  p.dim("Two machines carry the login server and its database, each with an address of its own, and both answer "
        "players behind the load balancer. The primary's database is the one written to, and it runs the control "
        "plane; the other holds a live copy (the replica) and takes over by itself when the primary fails. A switch "
        "hands the part of primary to the other machine without moving any address; growing the disks switches, "
        "grows the machine that is not the primary, switches back and grows the other, so that one always serves.");
  // An error hides the pair's data and buttons even when an earlier record is still held.
  if (!core.err.empty()) {
    p.textBlock(core.err, 14, colBad);
    return;
  }
  if (!core.data) {
    p.dim("Loading...");
    return;
  }
  const json rec = jm(*core.data);
  const json job = core.job();
  const bool active = core.jobActive();
  if (loose::at(rec, "set_up") == true) {
    for (const json& n : ja(loose::at(rec, "nodes"))) {
      p.nl();
      p.label(loose::text(n, "name"), colText);
      const auto [role, agent] = coreNodeTags(n);
      p.tag(role.text, role.c);
      p.tag(agent.text, agent.c);
      p.nl();
      p.dim(fmt::format("   address {}, disk {:.0f} GB", loose::text(n, "private_ip"), loose::number(n, "disk_gb")));
    }
    p.kv("Public address", loose::text(rec, "public_ip") +
                               " (reserved: the address of the first machine: no takeover moves it. The names point "
                               "at the balancer)");
    const json replica = jm(loose::at(rec, "replica"));
    // An error from the database replaces the whole replica part; an empty replica object draws
    // nothing.
    if (const std::string e = loose::text(replica, "error"); !e.empty()) {
      p.textBlock("The database could not be asked: " + e, 14, colBad);
    } else if (!replica.empty()) {
      p.nl();
      p.label("Replica", colText);
      const std::string mode = loose::text(replica, "mode");
      p.tag(mode, mode == "synchronous" ? colGood : colGold);
      p.nl();
      for (const json& r : ja(loose::at(replica, "replicas")))
        p.dim("   " + fmt::format("{} {} ({}), {} behind", loose::text(r, "name"), loose::text(r, "state"),
                                  loose::text(r, "sync_state"), humanBytesJ(loose::number(r, "lag_bytes"))));
    }
    for (const json& pr : ja(loose::at(rec, "problems"))) p.textBlock("Not ready: " + js(pr), 14, colBad);
    // Only the newest entry is shown. The emptiness check is needed because back() on an empty
    // list is undefined.
    if (const json guard = ja(loose::at(rec, "guard")); !guard.empty()) {
      const json& last = guard.back();
      p.dim(fmt::format("Guard: {}  ({})", loose::text(last, "text"), clockMS(loose::whole(last, "at"))));
    }
    drawCoreSummary(p, rec);
    drawCoreToolButtons(s, p);
    p.status(core.msg, core.bad);
  } else {
    p.dim("The pair is not set up yet. Setting it up makes the standby's database a live copy of the edge's, "
          "updates the machine agents if they are old, and turns on synchronous replication (a commit returns only "
          "when the standby has the data).");
    // Three separate holds: busy is a request still waiting for its reply, active is a job running
    // on the server long after that reply, and changeRefusal gives a reason why this user may not
    // change anything now.
    if (notedButton(p, "Set up the replica...", "core.setup", !core.busy && !active && s.changeRefusal().empty(),
                    "danger"))
      coreAsk(s,
              "Set up the replica?\n\nThe standby's database is made a live copy of the edge's (the edge's database "
              "keeps running; its settings get a replication role and an access line, applied with a reload, not a "
              "restart). Old machine agents are updated first. Then commits wait for the replica. It takes a few "
              "minutes and nothing is switched.",
              "Set it up", "/api/admin/corepair/setup", json::object());
    p.nl();
    p.dim("If a takeover was interrupted (the standby is serving but the record of the pair was lost), the repair "
          "rebuilds the record from the facts and starts the old edge again as a replica. It first shows what it "
          "would do and changes nothing until you agree.");
    // coreRecoverAsk reads this box when the repair button is pressed; blank means no id is sent.
    p.input("sc.edgeagent", "The edge's agent id (only if the repair asks for it)", 330, 40);
    p.nl();
    if (notedButton(p, "Repair the pair's record...", "core.recover",
                    !core.busy && !active && s.changeRefusal().empty(), "danger"))
      coreRecoverAsk(s);
    p.nl();
    p.status(core.msg, core.bad);
  }
  // Drawn outside both branches, because the set-up job runs while the record still says the pair
  // is not set up.
  drawCoreJob(s, p, job);
}

// Draws nothing when there is no job. A finished job stays visible with its outcome: one that was
// given up reads "Stopped: given up by" and the name.
void scalingTab::drawCoreJob(adminScene& s, pane& p, const json& job) {
  if (!job.is_object() || job.empty()) return;
  p.nl();
  p.h3(coreJobHeading(loose::text(job, "kind")));
  const bool active = loose::at(job, "active") == true;
  if (active) {
    p.nl();
    p.tag("going on", colGold);
    p.label("at stage " + loose::text(job, "stage"), colDim);
    p.nl();
  } else if (const std::string e = loose::text(job, "error"); !e.empty()) {
    p.textBlock("Stopped: " + e, 14, colBad);
  } else {
    p.textBlock("Done.", 14, colGood);
  }
  for (const std::string& line : coreTrailLines(job)) p.dim(line);
  // Unlike the set-up button, which is drawn disabled when held back, this one is not drawn at all
  // without an active job.
  if (active &&
      notedButton(p, "Give up on this job...", "core.abandon", !core.busy && s.changeRefusal().empty(), "danger"))
    coreAsk(s,
            "Give up on this job?\n\nNothing is undone: the machines stay as they are. Look at the machines and the "
            "trail before you start again.",
            "Give up", "/api/admin/corepair/abandon", json::object());
  p.nl();
}

}  // namespace qm::desk
