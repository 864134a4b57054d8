// A world's empire events and its final assault under "worlds/<id>/":
// "invasion" (the Ruined Relic), "hill" (King of the Hill) and "apoc" (the
// final assault). Each answers {"defaults", "run", "events", "history"}:
// the planned events, the one running now with its standings, and the
// finished ones, all moving on the peer's clock. The events of a world come
// from empire-events.json; a world it does not name has not had the update
// that brings these events, and refuses them.
//
// POST {"action": "save", "event"} makes an event (no "id") or changes a
// planned one, refused once it has begun (the final assault: once it has
// been announced); {"action": "cancel", "id"} cancels one, refused for the
// final assault once its assault began. Reads need a role in the world,
// changes its Server Admin (the guard asks for two-factor sign-in). Some
// kinds' change replies leave "defaults" out, as older servers do.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "admin/admin.h"
#include "admin/events/finalassault.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kHour = 3600000;

struct kindDef {
  const char* key;   // the route and the fixture's member
  const char* noun;  // in refusals
  const char* prefix;  // of new ids
};
const kindDef kInvasion{"invasion", "Ruined Relic", "relic-"};
const kindDef kHill{"hill", "King of the Hill", "hill-"};
const kindDef kApoc{"apoc", "final assault", "apoc-"};

std::int64_t whole(const json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  const double d = it->get<double>();
  return std::isfinite(d) ? static_cast<std::int64_t>(d) : 0;
}

// The world's state of one kind, made from the fixture at first use: the
// fixture's times "from now" ("start_from_now_ms", "ended_from_now_ms")
// become times on the peer's clock at its start. Null: the world does not
// know these events.
json* kindState(Peer::Impl& p, json& world, const kindDef& k) {
  json& peer = world["peer"];
  if (!peer.is_object()) peer = json::object();
  json& all = peer["empire_events"];
  if (!all.is_object()) {
    all = json::object();
    const json file = readJson(p.opts.fixtures + "/empire-events.json").value_or(json::object());
    const json mine = file.is_object() ? file.value(str(world, "id"), json::object()) : json::object();
    if (mine.is_object())
      for (auto& [key, v] : mine.items()) {
        if (!v.is_object()) continue;
        json st = v;
        for (const char* list : {"events", "history"}) {
          if (!st[list].is_array()) st[list] = json::array();
          for (auto& e : st[list]) {
            if (!e.is_object()) continue;
            if (auto f = e.find("start_from_now_ms"); f != e.end() && f->is_number_integer())
              e["start_ms"] = p.startedMs + f->get<std::int64_t>();
            if (auto f = e.find("ended_from_now_ms"); f != e.end() && f->is_number_integer())
              e["ended_ms"] = p.startedMs + f->get<std::int64_t>();
            e.erase("start_from_now_ms");
            e.erase("ended_from_now_ms");
          }
        }
        all[key] = st;
      }
  }
  auto it = all.find(k.key);
  return it != all.end() && it->is_object() ? &*it : nullptr;
}

// When an event of the kind has run its course; 0: it runs until something
// ends it (the final assault ends when the last castle falls).
std::int64_t endOf(const kindDef& k, const json& e) {
  const std::int64_t start = whole(e, "start_ms");
  if (&k == &kInvasion) {
    std::int64_t hours = 0;
    if (auto w = e.find("waves"); w != e.end() && w->is_array())
      for (auto& wave : *w)
        if (wave.is_object()) hours += whole(wave, "max_hours");
    return start + (whole(e, "setup_hours") + hours) * kHour;
  }
  if (&k == &kHill) return start + (whole(e, "warmup_hours") + whole(e, "hours")) * kHour;
  const std::int64_t backup = whole(e, "backup_hours");
  return backup > 0 ? start + (whole(e, "warmup_hours") + backup) * kHour : 0;
}

// An event as the console sees it: without the peer's own notes.
json shown(const json& e) {
  json out = e;
  out.erase("peer");
  return out;
}

// The running event of the kind at now, with its standings.
json runOf(const kindDef& k, const json& e, std::int64_t now) {
  const json notes = e.value("peer", json::object());
  const std::int64_t start = whole(e, "start_ms"), end = endOf(k, e);
  json run = {{"id", e.value("id", "")}, {"name", e.value("name", "")}, {"start_ms", start}};
  if (&k == &kInvasion) {
    const std::int64_t combat = start + whole(e, "setup_hours") * kHour;
    const json waves = e.value("waves", json::array());
    std::int64_t wave = 0, at = combat;
    if (now >= combat)
      for (auto& w : waves) {
        ++wave;
        at += whole(w, "max_hours") * kHour;
        if (now < at) break;
      }
    run["combat_ms"] = combat;
    run["end_ms"] = end;
    run["wave"] = wave;
    run["waves"] = waves.size();
    run["phase"] = now < combat ? std::string("Setup: the empires are building their relics.")
                                : fmt::format("Wave {} of {} is attacking the relics.", wave, waves.size());
    run["table"] = notes.value("table", json::array());
  } else if (&k == &kHill) {
    const std::int64_t clock = start + whole(e, "warmup_hours") * kHour;
    const std::int64_t counts = now < clock ? 0 : std::min<std::int64_t>((now - clock) / kHour, whole(e, "hours"));
    run["clock_ms"] = clock;
    run["end_ms"] = end;
    run["counts"] = counts;
    run["hours"] = whole(e, "hours");
    run["phase"] = now < clock ? std::string("Warm-up: the players have been warned.")
                               : std::string("The clock runs: every hour the castles are counted.");
    run["table"] = notes.value("table", json::array());
    run["castles"] = notes.value("castles", json::array());
  } else {
    const std::int64_t assault = start + whole(e, "warmup_hours") * kHour;
    run["phase"] = now < assault ? std::string("Warm-up: the assault has been announced.")
                                 : std::string("The assault is on: the Ruined come every wave.");
    run["castles_left"] = notes.value("castles_left", 0);
    run["table"] = notes.value("table", json::array());
  }
  return run;
}

// Finished events leave the planned list for the history, with their final
// standings ranked.
void settle(const kindDef& k, json& st, std::int64_t now) {
  json keep = json::array();
  for (auto& e : st["events"]) {
    const std::int64_t end = endOf(k, e);
    if (e.value("cancelled", false) == true || end == 0 || now < end) {
      keep.push_back(e);
      continue;
    }
    const json notes = e.value("peer", json::object());
    json table = notes.value("table", json::array());
    for (std::size_t i = 0; i < table.size(); ++i) table[i]["rank"] = i + 1;
    json done = {{"id", e.value("id", "")}, {"name", e.value("name", "")}, {"table", table}};
    if (&k == &kApoc) {
      done["ended_ms"] = end;
      done["note"] = "ended by force at the backup time";
      done["players"] = table.size();
    }
    st["history"].push_back(done);
  }
  st["events"] = keep;
}

json view(Peer::Impl& p, const kindDef& k, json& st, bool withDefaults) {
  const std::int64_t now = p.now();
  settle(k, st, now);
  json out = {{"events", json::array()}, {"history", st["history"]}, {"run", json::object()}};
  for (auto& e : st["events"]) {
    out["events"].push_back(shown(e));
    if (e.value("cancelled", false) != true && whole(e, "start_ms") <= now) out["run"] = runOf(k, e, now);
  }
  if (withDefaults && st.contains("defaults")) out["defaults"] = st["defaults"];
  return out;
}

json* eventOf(json& st, const std::string& id) {
  for (auto& e : st["events"])
    if (e.value("id", "") == id) return &e;
  return nullptr;
}

// The keys of a kind's event: whole numbers, numbers with fractions, and
// the checks of its own members. False (and a refusal written) when the
// event is not one to keep.
bool checkEvent(const kindDef& k, const json& e, adminReq& r) {
  if (!e.is_object()) return refuse(r.res, 400, "bad_event", "Send the event as an object.", "event"), false;
  if (!e.contains("name") || !e["name"].is_string() || trim(e["name"].get<std::string>()).empty())
    return refuse(r.res, 400, "bad_name", "The event needs a name.", "name"), false;
  if (!e.contains("start_ms") || !e["start_ms"].is_number_integer() || e["start_ms"].get<std::int64_t>() <= 0)
    return refuse(r.res, 400, "bad_start", "The start is a time in milliseconds.", "start_ms"), false;
  for (const char* key : {"headline", "text"})
    if (e.contains(key) && !e[key].is_string())
      return refuse(r.res, 400, "bad_field", fmt::format("\"{}\" is a text.", key), key), false;
  std::vector<const char*> whole, frac;
  if (&k == &kInvasion) {
    whole = {"setup_hours", "relic_hp", "relic_damage_pct", "start_power_pct"};
    frac = {"survive_points", "survive_boss_points"};
  } else if (&k == &kHill) {
    whole = {"warmup_hours", "hours"};
    frac = {"hour_points", "end_bonus"};
  } else {
    whole = {"warmup_hours", "units_per_hour", "boss_hours", "act_seconds", "tier_ramp_hours", "bonus_pct_per_hour",
             "backup_hours", "quake_pct", "quake_castle_pct"};
    frac = {"move_factor"};
  }
  // The event keeps only what its kind has.
  for (auto& [key, v] : e.items()) {
    auto is = [&](const std::vector<const char*>& keys) {
      return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
    };
    const bool own = (&k == &kInvasion && key == "waves") || (&k == &kHill && (key == "zones" || key == "core"));
    if (!own && !is(whole) && !is(frac) && !is({"id", "name", "headline", "text", "start_ms"}))
      return refuse(r.res, 400, "bad_request", fmt::format("A {} event has no {:?}.", k.noun, key), key), false;
  }
  for (const char* key : whole)
    if (!e.contains(key) || !e[key].is_number_integer() || e[key].get<std::int64_t>() < 0)
      return refuse(r.res, 400, "bad_field", fmt::format("\"{}\" is a whole number of 0 or more.", key), key), false;
  for (const char* key : frac)
    if (!e.contains(key) || !e[key].is_number() || e[key].get<double>() < 0)
      return refuse(r.res, 400, "bad_field", fmt::format("\"{}\" is a number of 0 or more.", key), key), false;
  // The final assault's settings have the bounds an end of the world gives them.
  if (&k == &kApoc)
    if (auto [bad, field] = badAssaultSettings(e); !bad.empty())
      return refuse(r.res, 400, "bad_field", bad, field), false;
  if (&k == &kInvasion) {
    const json& waves = e.contains("waves") ? e["waves"] : json();
    if (!waves.is_array() || waves.empty())
      return refuse(r.res, 400, "no_waves", "A Ruined Relic needs at least one wave.", "waves"), false;
    for (auto& w : waves) {
      bool ok = w.is_object();
      for (const char* key : {"units", "t1", "t2", "t3", "t4", "boss", "power_pct", "max_hours"})
        ok = ok && w.contains(key) && w[key].is_number_integer() && w[key].get<std::int64_t>() >= 0;
      for (const char* key : {"score_all", "first_bonus"})
        ok = ok && w.contains(key) && w[key].is_number() && w[key].get<double>() >= 0;
      if (!ok) return refuse(r.res, 400, "bad_wave", "Each wave is ten numbers of 0 or more.", "waves"), false;
    }
  }
  if (&k == &kHill) {
    const json& zones = e.contains("zones") ? e["zones"] : json();
    if (!zones.is_null() && !zones.is_array())
      return refuse(r.res, 400, "bad_zones", "The zones are a list of zone numbers.", "zones"), false;
    if (zones.is_array())
      for (auto& z : zones)
        if (!z.is_number_integer() || z.get<std::int64_t>() < 1)
          return refuse(r.res, 400, "bad_zones", "The zones are a list of zone numbers.", "zones"), false;
    if (!e.contains("core") || !e["core"].is_boolean())
      return refuse(r.res, 400, "bad_field", "\"core\" is true or false.", "core"), false;
  }
  return true;
}

// Whether an event may still be changed at now: until it begins (the
// final assault: until its announcement, both are its start).
bool changeable(const json& e, std::int64_t now) { return now < whole(e, "start_ms"); }
// Whether it may still be cancelled: the final assault until its assault
// begins, the others while they have not finished.
bool cancellable(const kindDef& k, const json& e, std::int64_t now) {
  if (&k == &kApoc) return now < whole(e, "start_ms") + whole(e, "warmup_hours") * kHour;
  return true;
}

bool save(Peer::Impl& p, const kindDef& k, json& st, adminReq& r, const json& body) {
  const json e = body.value("event", json());
  if (!checkEvent(k, e, r)) return true;
  const std::int64_t now = p.now();
  settle(k, st, now);
  json kept = e;
  kept.erase("peer");
  if (e.contains("id")) {
    if (!e["id"].is_string()) return refuse(r.res, 400, "bad_id", "The id is a text.", "id"), true;
    json* old = eventOf(st, e["id"].get<std::string>());
    if (!old) return refuse(r.res, 404, "no_event", fmt::format("There is no such {} event.", k.noun)), true;
    if (old->value("cancelled", false) == true)
      return refuse(r.res, 409, "cancelled", "A cancelled event cannot be changed."), true;
    if (!changeable(*old, now))
      return refuse(r.res, 409, "begun", "An event that has begun can only be cancelled."), true;
    kept["cancelled"] = false;
    if (old->contains("peer")) kept["peer"] = (*old)["peer"];
    *old = kept;
  } else {
    if (&k == &kApoc)
      for (auto& other : st["events"])
        if (other.value("cancelled", false) != true)
          return refuse(r.res, 409, "apoc_planned", "This world already has its final assault."), true;
    std::int64_t n = st.value("next_id", 1);
    st["next_id"] = n + 1;
    kept["id"] = fmt::format("{}{}", k.prefix, n);
    kept["cancelled"] = false;
    st["events"].push_back(kept);
  }
  reply(r.res, view(p, k, st, st.value("post_omits_defaults", false) != true));
  return true;
}

bool cancel(Peer::Impl& p, const kindDef& k, json& st, adminReq& r, const json& body) {
  if (!body.contains("id") || !body["id"].is_string())
    return refuse(r.res, 400, "bad_id", "Name the event to cancel by its id.", "id"), true;
  const std::int64_t now = p.now();
  settle(k, st, now);
  json* e = eventOf(st, body["id"].get<std::string>());
  if (!e) return refuse(r.res, 404, "no_event", fmt::format("There is no such {} event.", k.noun)), true;
  if (e->value("cancelled", false) == true)
    return refuse(r.res, 409, "cancelled", "This event was already cancelled."), true;
  if (!cancellable(k, *e, now))
    return refuse(r.res, 409, "assault_begun", "Once the assault has begun it can no longer be cancelled."), true;
  (*e)["cancelled"] = true;
  reply(r.res, view(p, k, st, st.value("post_omits_defaults", false) != true));
  return true;
}

void route(Peer::Impl& p, const kindDef& k) {
  p.adminWorldRoutes[k.key] = [&k](Peer::Impl& pi, adminReq& r, json& world) {
    if (r.seg.size() != 3 || (r.method != "GET" && r.method != "POST")) return false;
    json* st = kindState(pi, world, k);
    if (!st)
      return refuse(r.res, 409, "not_supported",
                    fmt::format("This world does not run the {} yet: it needs the current update.", k.noun)),
             true;
    if (r.method == "GET") {
      reply(r.res, view(pi, k, *st, true));
      return true;
    }
    if (!mayChangeWorld(r.me, r.seg[1]))
      return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its events."), true;
    auto body = adminBody(r, {{"action", kText}, {"event", kObject}, {"id", kText}});
    if (!body) return true;
    const std::string action = str(*body, "action");
    if (action == "save") return save(pi, k, *st, r, *body);
    if (action == "cancel") return cancel(pi, k, *st, r, *body);
    refuse(r.res, 400, "bad_action", "Send \"action\": \"save\" or \"cancel\".", "action");
    return true;
  };
}

}  // namespace

void adminEmpireEventsRoutes(Peer::Impl& p) {
  route(p, kInvasion);
  route(p, kHill);
  route(p, kApoc);
}

}  // namespace qm::peer
