// A world's end under "worlds/<id>/endworld": GET tells the defaults of the
// end form and, once the world was ended, the snapshot of what was set; POST
// {"action": "end"} ends it once (the final assault scheduled, or the world
// closing, with the winners setup saved and its declaration dated) and
// {"action": "pay"} pays the prizes once. Ending and paying need a
// SuperAdmin; reading a role in the world. The replies of the POSTs carry
// no "items", as the real server's do not. Also "feedback": POST
// {"enabled"} switches the players' Feedback button of the world (its
// Server Admin), which GET "/api/feedback/config" then serves.
//
// endworld.json holds the form's "defaults" and each world's kept
// "empires" leaderboard.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "admin/admin.h"
#include "admin/events/finalassault.h"

namespace qm::peer {
namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;

// The world's end in its fixture record ("peer"."endworld"), made when missing.
json& endNotes(json& world) {
  if (!world["peer"].is_object()) world["peer"] = json::object();
  json& n = world["peer"]["endworld"];
  if (!n.is_object()) n = json::object();
  return n;
}

// Checks the end options as a real server would; the refusal's message and
// field, or an empty message.
std::pair<std::string, std::string> badEvent(const json& e) {
  if (!e.is_object()) return {"Send \"event\" with the end options.", "event"};
  if (!wholeIn(e.value("days_to_final", json()), 0, 365))
    return {"\"days_to_final\" is a whole number from 0 to 365.", "days_to_final"};
  const std::int64_t days = e["days_to_final"].get<std::int64_t>();
  if (!wholeIn(e.value("declare_days", json()), 0, days))
    return {"The winners are declared on or before the day the final event begins.", "declare_days"};
  if (!e.value("no_final", json()).is_boolean()) return {"\"no_final\" is true or false.", "no_final"};
  const json& rem = e.value("reminder_hours", json());
  if (!rem.is_null()) {
    if (!rem.is_array() || rem.empty() || rem.size() > 20)
      return {"\"reminder_hours\" is null or a list of 1 to 20 hours.", "reminder_hours"};
    for (const json& h : rem)
      if (!wholeIn(h, 1, days * 24 > 0 ? days * 24 : 1))
        return {"A reminder is a whole number of hours before the end, within the days given.", "reminder_hours"};
  }
  const json& a = e.value("apoc", json());
  if (!a.is_object()) return {"Send \"apoc\" with the final event.", "apoc"};
  if (e["no_final"] == true) return {};
  const std::string name = str(a, "name");
  if (name.empty() || name.size() > 240) return {"Give the final event a name.", "name"};
  return badAssaultSettings(a);
}

// The prize records of a winners setup: each board's places, runs of the
// same reward joined into one record of places from-to.
json prizesOf(const json& setup, bool noFinal) {
  static const std::pair<const char*, const char*> kBoards[] = {
      {"rank", "world_score"}, {"development", "development"}, {"event", "event_score"},
      {"power", "power"},      {"apoc_kills", "apoc_kills"},   {"apoc_survival", "apoc_survival"}};
  json out = json::array();
  for (auto [id, board] : kBoards) {
    const json b = setup["boards"].value(id, json::object());
    if (b.value("on", false) != true) continue;
    if (noFinal && (std::string_view(id) == "apoc_kills" || std::string_view(id) == "apoc_survival")) continue;
    const json places = b.value("places", json::array());
    if (!places.is_array()) continue;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const json reward = places[i].value("reward", json::object());
      if (reward.empty()) continue;
      const std::int64_t from = static_cast<std::int64_t>(i) + 1;
      while (i + 1 < places.size() && places[i + 1].value("reward", json::object()) == reward) ++i;
      json items = json::array();
      const json given = reward.value("items", json::object());
      for (auto& [item, n] : given.items()) items.push_back({{"id", item}, {"n", n}});
      out.push_back({{"board", board},
                     {"from", from},
                     {"to", static_cast<std::int64_t>(i) + 1},
                     {"qmc", reward.value("qmc", 0)},
                     {"items", items},
                     {"account_months", reward.value("account_months", 0)},
                     {"awards", json::array()}});
    }
  }
  return out;
}

// The player leaderboards of the world's standings, by key.
json boardOf(json& world, const char* key) {
  json standings = world["peer"].value("standings", json::array());
  std::stable_sort(standings.begin(), standings.end(), [key](const json& a, const json& b) {
    return a.value(key, std::int64_t{0}) > b.value(key, std::int64_t{0});
  });
  json rows = json::array();
  for (std::size_t i = 0; i < standings.size(); ++i) {
    const json& s = standings[i];
    rows.push_back({{"rank", i + 1},
                    {"handle", str(s, "name")},
                    {"score", s.value("rank", 0)},
                    {"power", s.value("power", 0)},
                    {"event", s.value("event", 0)}});
  }
  return rows;
}

void keepBoards(json& world, json& snap) {
  snap["players"] = boardOf(world, "rank");
  snap["power_board"] = boardOf(world, "power");
  snap["event_board"] = boardOf(world, "event");
}

// The snapshot as it stands at now: a closing world takes its leaderboards
// and closes when its end comes; the reminders behind are counted.
json snapshotAt(Peer::Impl& p, json& world) {
  json& n = endNotes(world);
  if (!n.contains("snapshot")) return json::object();
  json& snap = n["snapshot"];
  const std::int64_t now = p.now(), end = snap.value("final_ms", std::int64_t{0});
  if (snap.value("mode", "") == "close" && now >= end && snap.value("closed", false) != true) {
    keepBoards(world, snap);
    snap["closed"] = true;
  }
  json reminded = json::array();
  for (const json& h : snap.value("reminders", json::array()))
    if (now >= end - h.get<std::int64_t>() * kHourMs) reminded.push_back(h);
  snap["reminded"] = reminded;
  return snap;
}

void end(Peer::Impl& p, adminReq& r, json& world, const json& defaults, const json& empires, const json& b) {
  json& n = endNotes(world);
  if (n.contains("snapshot")) return refuse(r.res, 409, "already_ended", "This world has been ended already.");
  const json& e = b.value("event", json());
  if (auto [bad, field] = badEvent(e); !bad.empty()) return refuse(r.res, 400, "bad_value", bad, field);
  const json& setup = b.value("winners", json());
  if (const std::string bad = adminBadWinnersSetup(setup); !bad.empty())
    return refuse(r.res, 400, "bad_setup", bad, "winners");
  const bool noFinal = e["no_final"] == true;
  bool declared = false;
  for (const char* id : {"rank", "development", "event", "power"})
    declared = declared || setup["boards"].value(id, json::object()).value("on", false) == true;
  if (!declared)
    return refuse(r.res, 400, "bad_setup", "Switch on at least one of the leaderboards that are declared.", "winners");
  json& doc = adminWinnersDoc(world);
  if (doc.value("declared", false))
    return refuse(r.res, 409, "already_declared", "The winners of this world are already declared.");

  const std::int64_t now = p.now();
  json snap = {{"mode", noFinal ? "close" : "final"},
               {"at_ms", now},
               {"final_ms", now + e["days_to_final"].get<std::int64_t>() * kDayMs},
               {"declare_ms", now + e["declare_days"].get<std::int64_t>() * kDayMs},
               {"closed", false},
               {"apoc_name", noFinal ? "" : str(e["apoc"], "name")},
               {"reminders", e["reminder_hours"].is_array() ? e["reminder_hours"] : json::array()},
               {"rewards", prizesOf(setup, noFinal)},
               {"paid", false},
               {"players", json::array()},
               {"power_board", json::array()},
               {"event_board", json::array()},
               {"empires", empires.value(str(world, "id"), json::array())}};
  // With a final event the boards are kept as they stand now; a closing
  // world takes them when it ends.
  if (!noFinal) keepBoards(world, snap);
  n["snapshot"] = snap;
  n["event"] = e;
  n["payouts"] = 0;
  doc["setup"] = setup;
  doc["declare_at_ms"] = snap["declare_ms"];
  if (!noFinal) doc["apoc_waiting"] = true;
  (void)defaults;
}

void pay(Peer::Impl& p, adminReq& r, json& world) {
  json& n = endNotes(world);
  if (!n.contains("snapshot")) return refuse(r.res, 409, "not_ended", "This world has not been ended.");
  json& snap = n["snapshot"];
  // A prize already paid is not paid again.
  if (snap.value("paid", false) != true) {
    n["payouts"] = n.value("payouts", 0) + static_cast<std::int64_t>(snap.value("rewards", json::array()).size());
    snap["paid"] = true;
    snap["paid_ms"] = p.now();
  }
  (void)r;
}

json view(Peer::Impl& p, json& world, const json& defaults, bool withItems) {
  json out = {{"defaults", defaults}, {"snapshot", snapshotAt(p, world)}};
  if (withItems) out["items"] = adminItemOverview(p);
  return out;
}

}  // namespace

std::pair<std::string, std::string> badAssaultSettings(const json& a) {
  struct range {
    const char* key;
    std::int64_t lo, hi;
  };
  for (const range& r : {range{"units_per_hour", 1, 9999}, range{"boss_hours", 0, 9999}, range{"act_seconds", 60, 864000},
                         range{"tier_ramp_hours", 0, 99999}, range{"bonus_pct_per_hour", 0, 9999},
                         range{"backup_hours", 0, 99999}, range{"quake_pct", 0, 100}, range{"quake_castle_pct", 0, 100}})
    if (!wholeIn(a.value(r.key, json()), r.lo, r.hi))
      return {fmt::format("\"{}\" is a whole number from {} to {}.", r.key, r.lo, r.hi), r.key};
  const json& move = a.value("move_factor", json());
  if (!move.is_number() || !(move.get<double>() > 0) || move.get<double>() > 100)
    return {"\"move_factor\" is above 0 and at most 100.", "move_factor"};
  return {};
}

void adminEndWorldRoutes(Peer::Impl& p) {
  const json cfg = readJson(p.opts.fixtures + "/endworld.json").value_or(json::object());
  const json defaults = cfg.value("defaults", json::object()), empires = cfg.value("empires", json::object());
  p.adminWorldRoutes["endworld"] = [defaults, empires](Peer::Impl& pi, adminReq& r, json& w) {
    if (r.seg.size() != 3) return false;
    if (r.method == "GET") return reply(r.res, view(pi, w, defaults, true)), true;
    if (r.method != "POST") return false;
    if (!r.me.superAdmin) return refuse(r.res, 403, "forbidden", "Ending a world needs a SuperAdmin."), true;
    auto b = adminBody(r, {{"action", kText}, {"event", kObject}, {"winners", kObject}});
    if (!b) return true;
    const std::string action = str(*b, "action");
    if (action != "end" && action != "pay")
      return refuse(r.res, 400, "bad_value", "\"action\" is \"end\" or \"pay\".", "action"), true;
    const int before = r.res.status;
    if (action == "end")
      end(pi, r, w, defaults, empires, *b);
    else
      pay(pi, r, w);
    if (r.res.status == before) reply(r.res, view(pi, w, defaults, false));
    return true;
  };
  p.adminWorldRoutes["feedback"] = [](Peer::Impl& pi, adminReq& r, json&) {
    if (r.seg.size() != 3 || r.method != "POST") return false;
    if (!mayChangeWorld(r.me, r.seg[1]))
      return refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change it."), true;
    auto b = adminBody(r, {{"enabled", kFlag}});
    if (!b) return true;
    if (!b->value("enabled", json()).is_boolean())
      return refuse(r.res, 400, "bad_value", "\"enabled\" is true or false.", "enabled"), true;
    if (!pi.feedbackCfg["enabled"].is_object()) pi.feedbackCfg["enabled"] = json::object();
    pi.feedbackCfg["enabled"][r.seg[1]] = (*b)["enabled"];
    reply(r.res, {{"enabled", (*b)["enabled"]}});
    return true;
  };
  // Tests read what a world's end paid: {"payouts"} of ?world=.
  if (p.opts.control)
    p.svr.Get("/__peer/admin/endworld", [&p](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(p.mu);
      json* w = adminFixtureWorld(p, req.get_param_value("world"));
      if (!w) return refuse(res, 404, "unknown_world", "There is no such world.");
      reply(res, {{"payouts", endNotes(*w).value("payouts", 0)}});
    });
}

}  // namespace qm::peer
