// The worlds' server programs (ops-updates.json): per world what its machine
// runs, whether it can take an update or a restart now, its agent's report
// and log, and the last or current order, which moves on the peer's clock:
// "warning" until its start, then "updating" (waiting for the machine's
// agent, which picks it up a few seconds later unless the fixture says it
// never asks), then "done" (or "failed" when given up). The run that updates
// all worlds takes them one after another and stops at the first that does
// not come up.
//
// Under "worlds/": "update" (every record), "update-all"; under
// "worlds/<id>/": "update" (the record, an order, "cancel", "abandon"),
// "restart" and "agent-log". Reads need staff rights in the world; its
// orders its write role (a Server Moderator only reads), the run over all
// worlds full staff rights. An order without its backup ("skip_backup")
// needs the ticket of the world's two-factor check for "update_no_backup",
// spent when the order is taken.
#include <algorithm>
#include <memory>

#include <fmt/core.h>

#include "admin/admin.h"
#include "admin/ops/body.h"

namespace qm::peer {
// A namespace of its own: the room's files meet in one unity batch.
namespace opsupd {
namespace {

// A ticket carries the action it was handed out for, and order() accepts it only when that text
// equals this one.
constexpr const char* kNoBackupAction = "update_no_backup";

// One world's state. An empty update object means that no order is known. Whether the agent still
// has to fetch an order is kept apart in waiting, because an order can wait while the last update
// already reads "done".
struct worldUpd {
  json base = json::object();  // the fixture's record of the world
  json update = json::object();
  // Blocks new orders whatever the state of update is. settle() clears it only for an order that
  // is "updating"; an order that waits beside a finished update stays until abandon() takes it
  // back.
  bool waiting = false;       // an order waits for the agent
  // The planned pickup time, start_at plus pickupMs, not the time at which somebody looked. The
  // progress and the end of the order are counted from it.
  std::int64_t pickedAt = 0;  // when the agent picked the current order up
  // Chooses the list of phases in phaseAt(); the length of an update stays updateMs with or
  // without the backup.
  bool skipBackup = false;
  json log;  // the agent's own log; null: none sent
};

// The state shared by the handlers that adminOpsUpdatesRoutes() installs. No timer runs over it:
// whoever reads or changes it calls settle() or settleAll() first to bring it up to the clock.
struct opsUpd {
  bool loaded = false;
  std::string available;
  // Defaults in milliseconds, which load() replaces only with values above zero. settle() divides
  // by the last two, so neither may become zero.
  std::int64_t pickupMs = 5000, updateMs = 60000, restartMs = 30000;
  std::map<std::string, worldUpd> worlds;
  // Sent to the client as it stands. "done" is also the index into queue of the world whose turn
  // it is, so the two must be changed together.
  json all = {{"running", false}, {"done", 0}, {"total", 0}, {"step", ""}, {"note", ""}};
  std::vector<std::string> queue;  // the update-all run's worlds in order
};

// A missing member or one that is not a number gives 0, which load() reads as "keep the default"
// for the three durations.
std::int64_t updMs(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

// Runs on the first request that needs the records, so the fixture's "ago" times count back from
// the clock at that moment. The flag is set before the file is read: without a readable file the
// map stays empty, every world counts as not managed, and the file is not tried again.
void load(Peer::Impl& p, opsUpd& o) {
  if (o.loaded) return;
  o.loaded = true;
  const json f = readJson(p.opts.fixtures + "/ops-updates.json").value_or(json::object());
  const std::int64_t now = p.now();
  o.available = str(f, "available");
  if (updMs(f, "pickup_ms") > 0) o.pickupMs = updMs(f, "pickup_ms");
  if (updMs(f, "update_ms") > 0) o.updateMs = updMs(f, "update_ms");
  if (updMs(f, "restart_ms") > 0) o.restartMs = updMs(f, "restart_ms");
  const json worlds = f.value("worlds", json::object());
  for (auto& [id, w] : worlds.items()) {
    worldUpd u;
    u.base = w;
    u.waiting = w.value("order_waiting", false) == true;
    if (w.contains("update") && w["update"].is_object()) {
      json up = w["update"];
      // Ages become points in time. With now at 1000000, an "ended_ago_ms" of 60000 gives an
      // "ended" of 940000.
      if (up.contains("ended_ago_ms")) up["ended"] = now - updMs(up, "ended_ago_ms");
      json trail = json::array();
      for (const json& t : up.value("trail", json::array()))
        trail.push_back({{"at", now - updMs(t, "ago_ms")}, {"text", str(t, "text")}});
      up["trail"] = trail;
      up.erase("ended_ago_ms");
      u.update = up;
    }
    // Without this member log stays null, which recordOf() reports as time 0 and the "agent-log"
    // route answers with 404.
    if (w.contains("agent_log")) {
      const json& l = w["agent_log"];
      u.log = {{"at", now - updMs(l, "at_ago_ms")}, {"why", str(l, "why")}, {"text", str(l, "text")}};
    }
    // Both parts now live in their own fields in converted form. Dropping them from base leaves
    // one copy of each that can change.
    u.base.erase("update");
    u.base.erase("agent_log");
    o.worlds[id] = std::move(u);
  }
}

// Creates the trail when it is missing. That happens when a waiting order is taken back in a world
// whose record has no update at all.
void note(worldUpd& u, std::int64_t at, std::string text) {
  if (!u.update.contains("trail") || !u.update["trail"].is_array()) u.update["trail"] = json::array();
  u.update["trail"].push_back({{"at", at}, {"text", std::move(text)}});
}

std::string state(const worldUpd& u) { return str(u.update, "state"); }
// Says nothing about an order that waits beside a finished update, so callers that must keep a
// second order out test waiting as well.
bool busy(const worldUpd& u) { return state(u) == "warning" || state(u) == "updating"; }

// The phases of an order and which one runs at share f of its time.
std::pair<int, std::vector<std::string>> phaseAt(const worldUpd& u, double f) {
  std::vector<std::string> steps;
  if (str(u.update, "kind") == "restart")
    steps = {"Stopping the world (it saves)", "Starting the world"};
  else if (u.skipBackup)
    steps = {"Stopping the world", "Installing the new program", "Starting the world"};
  else
    steps = {"Backing up the world", "Stopping the world", "Installing the new program", "Starting the world"};
  // With f at 0.5, four phases give index 2, "Installing the new program", and the three phases
  // without a backup give index 1, the same step. The limit keeps an f of 1 on the last phase
  // instead of one past the end.
  const int i = std::min<int>(int(f * double(steps.size())), int(steps.size()) - 1);
  return {i, steps};
}

// Brings a world's order up to now.
void settle(opsUpd& o, worldUpd& u, std::int64_t now) {
  // One call can carry an order through several stages. The notes take the planned times, not now:
  // with start_at 60000, a pickup of 5000 and an update of 60000, a first look at 300000 still
  // records the pickup at 65000 and the end at 125000.
  if (state(u) == "warning" && now >= updMs(u.update, "start_at")) {
    const std::int64_t at = updMs(u.update, "start_at");
    u.update["state"] = "updating";
    u.update["pct"] = 0;
    u.update["phase"] = "Waiting for the machine's agent";
    // From here until the pickup the order counts as waiting, so recordOf() sends no progress for
    // it.
    u.waiting = true;
    note(u, at, "The warning is over: the order waits for the machine's agent.");
  }
  if (state(u) != "updating") return;
  const std::int64_t pickAt = updMs(u.update, "start_at") + o.pickupMs;
  if (u.waiting) {
    // With "agent_stuck" the order stays "updating" however far the clock moves; only abandon()
    // ends it.
    if (u.base.value("agent_stuck", false) == true || now < pickAt) return;
    u.waiting = false;
    u.pickedAt = pickAt;
    note(u, pickAt, "The machine's agent picked the order up.");
  }
  const bool restart = str(u.update, "kind") == "restart";
  const std::int64_t len = restart ? o.restartMs : o.updateMs;
  // In the example above, a look at 95000 gives (95000 - 65000) / 60000, which is 0.5.
  const double f = double(now - u.pickedAt) / double(len);
  if (f >= 1) {
    u.update["state"] = "done";
    u.update["pct"] = 100;
    u.update["ended"] = u.pickedAt + len;
    // This makes "update_available" false in the next record. A restart leaves the program as it
    // was.
    if (!restart) u.base["running"] = o.available;
    u.update["note"] = restart ? std::string("The world is back.") : "Now running " + o.available + ".";
    note(u, u.pickedAt + len, str(u.update, "note"));
    return;
  }
  const auto [i, steps] = phaseAt(u, f);
  // The fraction is cut off, so 0.999 shows as 99 and 100 appears only together with "done".
  u.update["pct"] = int(f * 100);
  u.update["phase"] = steps[std::size_t(i)];
}

// Declared ahead because recordOf() needs it and its definition comes later.
void settleAll(Peer::Impl& p, opsUpd& o);

// Builds the record a client sees and settles the state on the way, so even a GET can move an
// order on. A world without a program record, or one that is still scheduled, gets just its id,
// its name and "managed" false; callers must test "managed" before they rely on the other members.
json recordOf(Peer::Impl& p, opsUpd& o, const std::string& id, json& world) {
  const json rec = adminWorldRecord(p, world);
  json out = {{"world", id}, {"name", str(world, "name")}, {"managed", false}};
  auto it = o.worlds.find(id);
  if (it == o.worlds.end() || rec.value("scheduled", false) == true) return out;
  // The run goes first, since it may give this very world its order. The iterator stays valid even
  // if the run adds an entry, because inserting into a std::map does not move the others.
  settleAll(p, o);
  worldUpd& u = it->second;
  settle(o, u, p.now());
  const json& b = u.base;
  const std::string running = str(b, "running");
  const bool busyNow = busy(u);
  // "supported" and "can_restart" turn false while an order is busy or waiting, on the same
  // conditions on which order() refuses. The update-all run picks its worlds by "supported", so it
  // passes over those too. The reason of an order under way goes before the fixture's own reason.
  out.update({{"managed", true},
              {"running", running},
              {"available", o.available},
              {"online", rec.value("online", false) == true},
              {"update_available", !o.available.empty() && running != o.available},
              {"supported", b.value("supported", false) == true && !busyNow && !u.waiting},
              {"reason", busyNow    ? "An order is planned or under way."
                         : u.waiting ? "An order waits for the machine's agent."
                                     : str(b, "reason")},
              {"can_restart", b.value("can_restart", false) == true && !busyNow && !u.waiting},
              {"restart_reason", str(b, "restart_reason")},
              {"order_waiting", u.waiting},
              {"agent_seen_secs", b.value("agent_seen_secs", json(-1))},
              {"agent_version", b.value("agent_version", json(0))},
              {"agent_info", b.value("agent_info", json::object())},
              {"agent_log_at", u.log.is_object() ? u.log["at"] : json(0)},
              {"update", u.update}});
  // Only an order that was picked up has progress. A "pct" of 50 with four phases gives index 2,
  // sent as step 3 of 4.
  if (state(u) == "updating" && !u.waiting) {
    const auto [i, steps] = phaseAt(u, double(updMs(u.update, "pct")) / 100.0);
    out["progress"] = {{"name", "update"},
                       {"label", steps[std::size_t(i)]},
                       {"step", i + 1},
                       {"of", steps.size()},
                       {"pct", u.update["pct"]}};
  }
  return out;
}

// The next world of the update-all run once the one before is back.
void settleAll(Peer::Impl& p, opsUpd& o) {
  json& all = o.all;
  // Each pass looks at the world whose turn it is. A finished one lets the loop go on to the next,
  // whose order starts at the time of this call and then waits for its pickup. So one call
  // completes at most one world, even after a long gap between requests.
  while (all["running"] == true) {
    const std::size_t done = std::size_t(updMs(all, "done"));
    if (done >= o.queue.size()) {
      all["running"] = false;
      all["step"] = "";
      all["note"] = fmt::format("All {} worlds were updated.", o.queue.size());
      return;
    }
    worldUpd& u = o.worlds[o.queue[done]];
    settle(o, u, p.now());
    const std::string st = state(u);
    if (st == "warning" || st == "updating") {
      all["step"] = fmt::format("Now: {} ({})", p.worldName(o.queue[done]), str(u.update, "phase").empty() ? "warning the players" : str(u.update, "phase"));
      return;
    }
    // "failed" and "cancelled" both end up here: abandoning or cancelling the current world's
    // order ends the whole run.
    if (st != "done") {
      all["running"] = false;
      all["step"] = "";
      all["note"] = fmt::format("Stopped: {} did not come up; the worlds after it were left as they were.",
                                p.worldName(o.queue[done]));
      return;
    }
    all["done"] = done + 1;
    if (done + 1 < o.queue.size()) {
      // Only the first world gets the ordered warning time. The others start at once with 0
      // minutes, so the next pass already moves this one to "updating".
      worldUpd& next = o.worlds[o.queue[done + 1]];
      const std::int64_t now = p.now();
      next.update = {{"state", "warning"}, {"kind", "update"}, {"minutes", 0}, {"start_at", now},
                     {"began", now},      {"pct", 0},          {"trail", json::array()}};
      note(next, now, "Next in the run that updates all worlds.");
    }
  }
}

// Sends the refusal itself, so a caller only has to return when it gets false.
bool mayOrder(adminReq& r, const std::string& id) {
  if (mayChangeWorld(r.me, id)) return true;
  refuse(r.res, 403, "forbidden", "A Server Moderator only reads: ask a Server Admin of this world.");
  return false;
}

// An update or restart order of world id.
void order(Peer::Impl& p, opsUpd& o, adminReq& r, json& world, const std::string& kind) {
  // The checks run from the right to order, through the body and the ticket, to the state of the
  // world, and the first that fails decides the answer. Nothing of a refused order is stored and
  // its ticket is kept.
  const std::string id = r.seg[1];
  if (!mayOrder(r, id)) return;
  auto b = adminBody(r, {{"minutes", kWhole}, {"skip_backup", kFlag}, {"ticket", kText}, {"reason", kText}});
  if (!b) return;
  // adminBody() has already refused another kind of value; this catches a number out of range,
  // such as 1441, and a missing one, which arrives here as null.
  if (!wholeIn(b->value("minutes", json()), 0, 1440))
    return refuse(r.res, 400, "bad_value", "\"minutes\" is a whole number from 0 to 1440.", "minutes");
  const json skip = b->value("skip_backup", json(false));
  if (!skip.is_boolean()) return refuse(r.res, 400, "bad_value", "\"skip_backup\" is true or false.", "skip_backup");
  auto it = o.worlds.find(id);
  if (it == o.worlds.end()) return refuse(r.res, 409, "not_managed", "This world's program is not managed here.");
  worldUpd& u = it->second;
  // Settled before the checks below, so that an order whose time has run out no longer counts as
  // busy.
  settle(o, u, p.now());
  auto ticket = p.endTickets.end();
  if (skip == true) {
    ticket = p.endTickets.find(str(*b, "ticket"));
    // The ticket must belong to this account, this world and this action and must not have run
    // out. One made for w1 does not work for w2.
    const bool good = ticket != p.endTickets.end() && ticket->second.account == r.me.id &&
                      ticket->second.world == id && ticket->second.action == kNoBackupAction &&
                      ticket->second.expiresAt > p.now();
    if (!good)
      return refuse(r.res, 403, "bad_ticket",
                    "Skipping the backup needs a fresh two-factor check: the ticket is missing, was used already, has "
                    "run out or was for something else.",
                    "ticket");
    // Counted after trimming: " abcd " has four characters and is refused, "abcde" has five and
    // passes.
    if (runes(trim(str(*b, "reason"))) <= 4)
      return refuse(r.res, 400, "reason_needed", "Give a reason of a few words for the audit log.", "reason");
  }
  if (busy(u)) return refuse(r.res, 409, "busy", "An update or restart of this world is planned or under way.");
  if (u.waiting) return refuse(r.res, 409, "order_waiting", "An order already waits for the machine's agent.");
  // The two kinds depend on separate flags: a world that cannot take an update may still be
  // restarted, and the other way round.
  if (kind == "update" && u.base.value("supported", false) != true)
    return refuse(r.res, 409, "not_supported", str(u.base, "reason").empty() ? "The machine cannot take an update now." : str(u.base, "reason"));
  if (kind == "restart" && u.base.value("can_restart", false) != true)
    return refuse(r.res, 409, "cannot_restart", str(u.base, "restart_reason").empty() ? "The world cannot be restarted now." : str(u.base, "restart_reason"));
  // Must come after the last refusal, or an order turned down as busy would cost the user a new
  // two-factor check.
  if (skip == true) p.endTickets.erase(ticket);  // spent with the order it allowed

  const std::int64_t now = p.now();
  const std::int64_t minutes = (*b)["minutes"].get<std::int64_t>();
  // Written for false too, so that an earlier order without a backup does not decide the phases of
  // this one.
  u.skipBackup = skip == true;
  // One minute puts start_at 60000 ms ahead. With 0 minutes the settling in recordOf() moves the
  // order on at once, and the reply already says "updating".
  u.update = {{"state", "warning"}, {"kind", kind},          {"minutes", minutes}, {"start_at", now + minutes * 60000},
              {"began", now},       {"pct", 0},             {"phase", ""},         {"note", ""},
              {"trail", json::array()}};
  note(u, now,
       fmt::format("{} ordered by {} with {} minute(s) of warning{}.", kind == "restart" ? "Restart" : "Update",
                   r.me.username, minutes, u.skipBackup ? ", without a backup: " + trim(str(*b, "reason")) : ""));
  reply(r.res, recordOf(p, o, id, world));
}

// Works only during the warning. Settling first means that an order whose warning has just ended
// is refused here and is left to abandon().
void cancel(Peer::Impl& p, opsUpd& o, adminReq& r, json& world) {
  const std::string id = r.seg[1];
  if (!mayOrder(r, id) || !opsNoBody(r)) return;
  auto it = o.worlds.find(id);
  if (it != o.worlds.end()) settle(o, it->second, p.now());
  if (it == o.worlds.end() || state(it->second) != "warning")
    return refuse(r.res, 409, "not_planned", "No update of this world is planned: there is nothing to cancel.");
  worldUpd& u = it->second;
  u.update["state"] = "cancelled";
  u.update["ended"] = p.now();
  note(u, p.now(), "Cancelled by " + r.me.username + ": the players were told that the world stays up.");
  reply(r.res, recordOf(p, o, id, world));
}

// Covers what cancel() does not: an order that is "updating", picked up or not, becomes "failed",
// while one that waits beside a finished update is just removed and that update keeps its state.
// The running program stays the same in both cases.
void abandon(Peer::Impl& p, opsUpd& o, adminReq& r, json& world) {
  const std::string id = r.seg[1];
  if (!mayOrder(r, id) || !opsNoBody(r)) return;
  auto it = o.worlds.find(id);
  if (it != o.worlds.end()) settle(o, it->second, p.now());
  if (it == o.worlds.end() || (!it->second.waiting && state(it->second) != "updating"))
    return refuse(r.res, 409, "nothing_waiting", "No order of this world waits or runs: there is nothing to take back.");
  worldUpd& u = it->second;
  const std::int64_t now = p.now();
  if (state(u) == "updating") {
    u.update["state"] = "failed";
    u.update["ended"] = now;
    u.update["note"] = "Given up by " + r.me.username + ": the order was taken back.";
    note(u, now, str(u.update, "note"));
  } else {
    note(u, now, "The waiting order was taken back by " + r.me.username + ".");
  }
  u.waiting = false;
  reply(r.res, recordOf(p, o, id, world));
}

// Settles the run even when the caller may see none of the worlds, because the route sends the
// state of the run next to this list.
json listOf(Peer::Impl& p, opsUpd& o, adminReq& r) {
  settleAll(p, o);
  json out = json::array();
  for (json& w : p.worlds["worlds"])
    if (mayRunWorld(r.me, str(w, "id"))) out.push_back(recordOf(p, o, str(w, "id"), w));
  return out;
}

// A reported setting: an object with at least one member.
bool reported(const json& v) { return v.is_object() && !v.empty(); }

// The worlds of a behind the newest programs: those whose program record
// has a newer program, and the reporting ones whose program is too old to
// report its settings. A world without an agent record cannot be updated by
// the automatic updates, and says why.
json behindOf(Peer::Impl& p, opsUpd& o, const Account& a) {
  settleAll(p, o);
  json out = json::array();
  for (json& w : p.worlds["worlds"]) {
    const std::string id = str(w, "id");
    if (!w.is_object() || !mayRunWorld(a, id)) continue;
    const json rec = adminWorldRecord(p, w);
    if (rec.value("scheduled", false) == true) continue;
    const json u = recordOf(p, o, id, w);
    const bool managed = u.value("managed", false) == true;
    // A world without a program record cannot count as newer here, so it gets onto the list only
    // through the test for old programs below.
    const bool newer = managed && u.value("update_available", false) == true;
    const auto castles = rec.find("max_castles");
    // An online world counts as old as soon as one of the three settings is missing. An offline
    // one is not judged by this, since it reports nothing now.
    const bool old = rec.value("online", false) == true &&
                     (castles == rec.end() || castles->is_null() || !reported(rec.value("queue_slots", json())) ||
                      !reported(rec.value("hunger", json())));
    if (!newer && !old) continue;
    out.push_back({{"name", str(w, "name")},
                   {"supported", managed && u.value("supported", false) == true},
                   {"reason", managed ? str(u, "reason") : std::string("its machine has no agent")}});
  }
  return out;
}

void updateAllStart(Peer::Impl& p, opsUpd& o, adminReq& r) {
  auto b = adminBody(r, {{"minutes", kWhole}});
  if (!b) return;
  if (!wholeIn(b->value("minutes", json()), 0, 1440))
    return refuse(r.res, 400, "bad_value", "\"minutes\" is a whole number from 0 to 1440.", "minutes");
  // Lets a run that has finished by now close itself, so that it does not block the new one.
  settleAll(p, o);
  if (o.all["running"] == true) return refuse(r.res, 409, "busy", "A run that updates all worlds is under way.");
  // The run takes the worlds that report in and can take the update now.
  std::vector<std::string> take;
  // The worlds are taken in the order of the peer's own list, which becomes the order of the run.
  for (json& w : p.worlds["worlds"]) {
    const json rec = recordOf(p, o, str(w, "id"), w);
    if (rec["managed"] == true && rec["online"] == true && rec["supported"] == true && rec["update_available"] == true)
      take.push_back(str(w, "id"));
  }
  // Also guarantees that take[0] exists below.
  if (take.empty()) return refuse(r.res, 409, "nothing_to_update", "No world that reports in can take an update now.");
  const std::int64_t now = p.now(), minutes = (*b)["minutes"].get<std::int64_t>();
  o.queue = take;
  o.all = {{"running", true}, {"done", 0}, {"total", take.size()}, {"step", ""}, {"note", ""}};
  worldUpd& first = o.worlds[take[0]];
  first.skipBackup = false;
  first.update = {{"state", "warning"}, {"kind", "update"}, {"minutes", minutes}, {"start_at", now + minutes * 60000},
                  {"began", now},       {"pct", 0},         {"trail", json::array()}};
  note(first, now, fmt::format("First of the run that updates all worlds, ordered by {} with {} minute(s) of warning.",
                               r.me.username, minutes));
  json worlds = json::array();
  for (const std::string& id : take) worlds.push_back({{"world", id}, {"name", p.worldName(id)}});
  // With 0 minutes this moves the first world on at once; in either case it fills the run's "step"
  // text for the next reader.
  settleAll(p, o);
  reply(r.res, {{"worlds", worlds}, {"minutes", minutes}});
}

}  // namespace
}  // namespace opsupd

void adminOpsUpdatesRoutes(Peer::Impl& p) {
  using namespace opsupd;
  // The handlers below hold shared copies of this pointer, so the state lives as long as they do.
  // Each one calls load() before it touches the state, because any of them may be the first to be
  // used.
  auto o = std::make_shared<opsUpd>();
  p.opsBehind = [o](Peer::Impl& pi, const Account& a) {
    load(pi, *o);
    return behindOf(pi, *o, a);
  };
  // The segments count from "worlds", so the id is the second, and "cancel" or "abandon" the
  // fourth. True means that the request was answered, with a refusal too; false leaves it to the
  // caller.
  p.adminWorldRoutes["update"] = [o](Peer::Impl& pi, adminReq& r, json& w) {
    load(pi, *o);
    if (r.seg.size() == 3 && r.method == "GET") return reply(r.res, recordOf(pi, *o, r.seg[1], w)), true;
    if (r.method != "POST") return false;
    if (r.seg.size() == 3) return order(pi, *o, r, w, "update"), true;
    if (r.seg.size() != 4) return false;
    if (r.seg[3] == "cancel") return cancel(pi, *o, r, w), true;
    if (r.seg[3] == "abandon") return abandon(pi, *o, r, w), true;
    return false;
  };
  p.adminWorldRoutes["restart"] = [o](Peer::Impl& pi, adminReq& r, json& w) {
    if (r.seg.size() != 3 || r.method != "POST") return false;
    load(pi, *o);
    order(pi, *o, r, w, "restart");
    return true;
  };
  p.adminWorldRoutes["agent-log"] = [o](Peer::Impl& pi, adminReq& r, json&) {
    if (r.seg.size() != 3 || r.method != "GET") return false;
    load(pi, *o);
    auto it = o->worlds.find(r.seg[1]);
    if (it == o->worlds.end() || !it->second.log.is_object())
      return refuse(r.res, 404, "no_log", "The machine's agent has not sent its log."), true;
    reply(r.res, it->second.log);
    return true;
  };
  // "worlds/update" and "worlds/update-all" sit beside the worlds' ids: any
  // staff member reads the records of their worlds, the run needs full rights.
  auto& area = p.adminAreas["worlds"];
  // The earlier check is captured before it is replaced and still decides every other path. Any
  // staff member passes for "update" because listOf() leaves out the worlds they may not run.
  area.allowed = [o, before = area.allowed](Peer::Impl& pi, adminReq& r) {
    if (r.seg.size() == 2 && r.seg[1] == "update") return true;
    if (r.seg.size() == 2 && r.seg[1] == "update-all") return fullRights(pi, r);
    return !before || before(pi, r);
  };
  // The captured handler is the one the area has at this moment, so it must be set before this
  // function runs. The two fixed names do not reach it, even with a method they do not take.
  area.handle = [o, before = area.handle](Peer::Impl& pi, adminReq& r) {
    if (r.seg.size() == 2 && (r.seg[1] == "update" || r.seg[1] == "update-all")) {
      load(pi, *o);
      // Members of a braced list are evaluated from left to right, so listOf() has settled the run
      // before its state is copied.
      if (r.seg[1] == "update" && r.method == "GET")
        return reply(r.res, {{"worlds", listOf(pi, *o, r)}, {"all", o->all}}), true;
      if (r.seg[1] == "update-all" && r.method == "POST") return updateAllStart(pi, *o, r), true;
      return false;
    }
    return before(pi, r);
  };
}

}  // namespace qm::peer
