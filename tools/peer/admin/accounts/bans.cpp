// The administrative interface's Bans: every world's ban book in one list
// ("bans"), the decisions on a waiting ban under "worlds/<world>/bans/<id>/"
// ("undo" with a reason, by a server administrator of that world or full
// staff; "permanent", by a super administrator only) and the "ban_waiting"
// alerts that follow the books. The books are the world side's, the ones its
// profiles show; without a world side every world is unreachable.
#include <algorithm>

#include <fmt/core.h>

#include "admin/admin.h"
#include "world/server.h"

namespace qm::peer {
namespace {

constexpr int kServerAdmin = 2;  // the world role that decides bans

std::string trimmed(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

struct worldBook {
  std::string id, name;
  std::optional<json> bans;  // none: the world did not answer
};

// The ban books of the worlds me runs, asked with the peer's lock given back.
std::vector<worldBook> books(Peer::Impl& p, adminReq& r) {
  std::vector<worldBook> out;
  if (auto l = p.worlds.find("worlds"); l != p.worlds.end() && l->is_array())
    for (auto& w : *l)
      if (w.is_object() && !str(w, "id").empty() && mayRunWorld(r.me, str(w, "id")))
        out.push_back({str(w, "id"), str(w, "name"), std::nullopt});
  const std::set<std::string> silent = p.bansUnreachable;
  WorldServer* side = p.worldSide.load();
  if (r.lock) r.lock->unlock();
  for (auto& b : out)
    if (side && !silent.contains(b.id)) b.bans = side->bans(b.id);
  if (r.lock) r.lock->lock();
  return out;
}

int waitingOf(const json& bans) {
  int n = 0;
  for (auto& b : bans) n += b.is_object() && str(b, "state") == "waiting";
  return n;
}

bool bans(Peer::Impl& p, adminReq& r) {
  if (r.method != "GET" || r.seg.size() != 1) return false;
  json list = json::array(), unreachable = json::array();
  int waiting = 0;
  for (auto& w : books(p, r)) {
    if (!w.bans) {
      unreachable.push_back(w.name.empty() ? w.id : w.name);
      continue;
    }
    waiting += waitingOf(*w.bans);
    for (auto& b : *w.bans) {
      if (!b.is_object()) continue;
      json row = b;
      row["username"] = str(b, "handle");
      row["world"] = w.id;
      row["world_name"] = w.name;
      row.erase("handle");
      row.erase("player");
      list.push_back(std::move(row));
    }
  }
  reply(r.res, {{"bans", list}, {"waiting", waiting}, {"unreachable", unreachable}});
  return true;
}

}  // namespace

bool adminWorldBanDecision(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;  // worlds, <world>, bans, <id>, undo|permanent
  if (r.method != "POST" || s.size() != 5 || (s[4] != "undo" && s[4] != "permanent")) return false;
  std::uint64_t id = 0;
  if (!decimalId(s[3], id)) {
    refuse(r.res, 404, "no_ban", "There is no such ban.");
    return true;
  }
  const bool permanent = s[4] == "permanent";
  auto role = r.me.worldRoles.find(s[1]);
  const bool serverAdmin = role != r.me.worldRoles.end() && role->second >= kServerAdmin;
  if (permanent && !r.me.superAdmin) {
    refuse(r.res, 403, "forbidden", "Only a super administrator bans a player for good.");
    return true;
  }
  if (!permanent && !r.me.superAdmin && !serverAdmin) {
    refuse(r.res, 403, "forbidden", "Only a server administrator of that world undoes its bans.");
    return true;
  }
  auto body = adminBody(r, {{"reason", kText}});
  if (!body) return true;
  const std::string reason = trimmed(str(*body, "reason"));
  if (!permanent && reason.empty()) {
    refuse(r.res, 400, "reason_required", "Give the reason for undoing the ban.");
    return true;
  }
  WorldServer* side = p.worldSide.load();
  if (!side || p.bansUnreachable.contains(s[1])) {
    refuse(r.res, 503, "world_unreachable", "That world does not answer.");
    return true;
  }
  const std::string world = s[1], by = r.me.username;
  if (r.lock) r.lock->unlock();
  const std::string code = side->decideBan(world, id, permanent, by, reason);
  if (r.lock) r.lock->lock();
  if (code == "not_found") refuse(r.res, 404, "no_ban", "There is no such ban.");
  else if (code == "already_decided") refuse(r.res, 409, "already_decided", "That ban was decided already.");
  else if (!code.empty()) refuse(r.res, 400, code, "The world refused the decision.");
  else reply(r.res, {{"ok", true}});
  return true;
}

namespace {

// The world's staff actions, kept in its row's peer notes; null for a world
// the peer does not list.
json* staffActsOf(Peer::Impl& p, const std::string& world) {
  auto l = p.worlds.find("worlds");
  if (l == p.worlds.end() || !l->is_array()) return nullptr;
  for (auto& w : *l)
    if (w.is_object() && str(w, "id") == world) {
      json& notes = w["peer"];
      if (!notes.is_object()) notes = json::object();
      json& acts = notes["staff_actions"];
      if (!acts.is_array()) acts = json::array();
      return &acts;
    }
  return nullptr;
}

int unseenOf(const json& acts) {
  int n = 0;
  for (auto& a : acts) n += a.is_object() && a.value("notify", false) && !a.value("acked", false);
  return n;
}

}  // namespace

bool adminStaffActions(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;  // worlds, <world>, staff-actions[, ack]
  const bool list = s.size() == 3 && r.method == "GET", ack = s.size() == 4 && s[3] == "ack" && r.method == "POST";
  if (!list && !ack) return false;
  json* acts = staffActsOf(p, s[1]);
  if (!acts) {
    refuse(r.res, 404, "unknown_world", "There is no such world.");
    return true;
  }
  if (list) {
    reply(r.res, {{"actions", *acts}, {"unseen", unseenOf(*acts)}});
    return true;
  }
  if (!r.me.superAdmin) {
    refuse(r.res, 403, "forbidden", "Only a super administrator marks staff actions as seen.");
    return true;
  }
  if (!adminBody(r, {})) return true;  // an empty object
  int n = 0;
  for (auto& a : *acts)
    if (a.is_object() && a.value("notify", false) && !a.value("acked", false)) a["acked"] = true, ++n;
  reply(r.res, {{"ok", true}, {"acked", n}});
  return true;
}

void addWorldTags(Peer::Impl& p, adminReq& r, json& rows) {
  std::map<std::string, int> waiting;
  for (auto& w : books(p, r))
    if (w.bans) waiting[w.id] = waitingOf(*w.bans);
  for (auto& row : rows) {
    const std::string id = str(row, "id");
    row["bans_waiting"] = waiting[id];
    json* acts = staffActsOf(p, id);
    row["staff_alerts"] = acts ? unseenOf(*acts) : 0;
  }
}

std::optional<json> banWaitingAlerts(Peer::Impl& p, adminReq& r) {
  if (!p.worldSide.load()) return std::nullopt;
  json out = json::array();
  for (auto& w : books(p, r)) {
    const int n = w.bans ? waitingOf(*w.bans) : 0;
    if (n == 0) continue;
    out.push_back({{"kind", "ban_waiting"},
                   {"world", w.id},
                   {"world_name", w.name},
                   {"detail", n == 1 ? std::string("1 ban request waits for a decision")
                                     : fmt::format("{} ban requests wait for a decision", n)},
                   {"count", n}});
  }
  return out;
}

void adminBansArea(Peer::Impl& p) {
  p.adminAreas["bans"] = {nullptr, bans};
  // Tests make worlds stop answering the login side's ban questions:
  // {"worlds": [ids]} (an empty list: every world answers again).
  if (p.opts.control)
    p.svr.Post("/__peer/admin/bans-unreachable", [&p](const httplib::Request& req, httplib::Response& res) {
      auto b = json::parse(req.body, nullptr, false);
      if (!b.is_object() || !b["worlds"].is_array()) return refuse(res, 400, "bad_worlds", "Send {\"worlds\": [...]}.");
      std::lock_guard lock(p.mu);
      p.bansUnreachable.clear();
      for (auto& w : b["worlds"])
        if (w.is_string()) p.bansUnreachable.insert(w.get<std::string>());
      reply(res, {{"ok", true}});
    });
}

}  // namespace qm::peer
