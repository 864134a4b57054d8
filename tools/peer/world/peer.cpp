// The peer's world side: a world server whose bearer tokens are the login
// side's sessions, checked on every request, as a real world server checks
// them with its login server.
#include "peer_impl.h"
#include "world/server.h"

#include <httplib.h>

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

bool Peer::startWorld() {
  Impl* m = impl_.get();
  WorldOptions o;
  o.quiet = m->opts.quiet;
  o.onThread = m->opts.onThread;
  o.now = [m] { return m->now(); };
  o.verify = [m](const std::string& token) -> std::optional<WorldAccount> {
    std::lock_guard lock(m->mu);
    auto s = m->sessions.find(token);
    if (s == m->sessions.end() || s->second.expiresAt <= m->now()) return std::nullopt;
    auto a = m->accounts.find(s->second.account);
    if (a == m->accounts.end() || a->second.onHold || a->second.banned) return std::nullopt;
    return WorldAccount{a->second.id, a->second.username, a->second.worldRoles, a->second.superAdmin,
                        a->second.twoFactor, a->second.staffView};
  };
  o.heldItems = [m](std::uint64_t account) {
    std::lock_guard lock(m->mu);
    auto a = m->accounts.find(account);
    return a == m->accounts.end() ? std::map<std::string, std::int64_t>{} : m->storeOf(a->second).items;
  };
  o.grantItem = [m](std::uint64_t account, const std::string& item, std::int64_t n) {
    std::lock_guard lock(m->mu);
    if (auto a = m->accounts.find(account); a != m->accounts.end()) m->storeOf(a->second).items[item] += n;
  };
  o.grantQmc = [m](std::uint64_t account, std::int64_t n, const std::string& text) {
    std::lock_guard lock(m->mu);
    if (auto a = m->accounts.find(account); a != m->accounts.end()) m->addQmc(a->second, n, "reward", text);
  };
  o.worldMember = [m](std::uint64_t account, const std::string& world) {
    std::lock_guard lock(m->mu);
    auto a = m->accounts.find(account);
    return a != m->accounts.end() && m->worldMember(a->second, world);
  };
  o.accountMember = [m](std::uint64_t account) {
    std::lock_guard lock(m->mu);
    auto a = m->accounts.find(account);
    return a != m->accounts.end() && m->accountMember(a->second);
  };
  o.mapFile = m->opts.fixtures + "/world-map.json";
  if (!m->opts.fixtures.empty()) {
    o.imagesDir = m->opts.fixtures + "/images";
    o.catalogFile = m->opts.fixtures + "/catalog.json";
    o.rulesFile = m->opts.fixtures + "/rules.json";
    o.zonesFile = m->opts.fixtures + "/join-zones.json";
    o.seededFile = m->opts.fixtures + "/world-seeded.json";
    o.inventoryFile = m->opts.fixtures + "/inventory.json";
    o.rewardsFile = m->opts.fixtures + "/rewards.json";
    o.eventsFile = m->opts.fixtures + "/events.json";
    o.marketFile = m->opts.fixtures + "/market.json";
  }
  std::vector<std::string> ids;
  if (auto w = m->worlds.find("worlds"); w != m->worlds.end() && w->is_array())
    for (auto& e : *w)
      if (auto id = str(e, "id"); !id.empty()) ids.push_back(id);
  if (!ids.empty()) o.worlds = std::move(ids);
  world_ = std::make_shared<WorldServer>(std::move(o));
  if (world_->start(m->opts.worldPort) == 0) {
    m->error = world_->error().starts_with("world: cannot listen")
                   ? fmt::format("peer: the world side cannot listen on 127.0.0.1:{}", m->opts.worldPort)
                   : "peer: " + world_->error();
    world_.reset();
    return false;
  }
  m->worldSide = world_.get();
  return true;
}

void Peer::stopWorld() {
  impl_->worldSide = nullptr;
  if (world_) world_->stop();
}

// ---- the login side's world list ----------------------------------------------------

std::string withWorldPort(const std::string& url, int port) {
  constexpr std::string_view host = "://127.0.0.1:0";
  auto at = url.find(host);
  if (port <= 0 || at == std::string::npos) return url;
  std::size_t end = at + host.size();
  if (end < url.size() && url[end] != '/') return url;  // a port such as ":0123" is not port 0
  return url.substr(0, at) + "://127.0.0.1:" + std::to_string(port) + url.substr(end);
}

// A world of the fixture as an account sees it, or null when it is not
// listed to that account. The fixture's "peer" member holds what only the
// peer reads: "listed" ("staff": only staff of the world and its players see
// it), "out" (the accounts that lost all their castles there) and "from_now"
// (members whose time is the peer's clock at its start, startedMs, plus the
// given ms; "stages.start_ms" reaches into the stages).
json worldFor(const json& e, const Account* a, bool joined, std::int64_t startedMs) {
  json row = e;
  json peer = json::object();
  if (auto p = row.find("peer"); p != row.end()) {
    if (p->is_object()) peer = *p;
    row.erase(p);
  }
  if (a) {
    auto r = a->worldRoles.find(str(e, "id"));
    bool staff = a->superAdmin || (r != a->worldRoles.end() && r->second >= 1);
    if (str(peer, "listed") == "staff" && !staff && !joined) return nullptr;
    bool out = false;
    if (auto o = peer.find("out"); o != peer.end() && o->is_array())
      for (auto& id : *o) out |= id.is_number_unsigned() && id.get<std::uint64_t>() == a->id;
    row["out"] = out;
    row["joined"] = joined && !out;
  }
  if (auto f = peer.find("from_now"); f != peer.end() && f->is_object())
    for (auto& [k, v] : f->items()) {
      if (!v.is_number_integer()) continue;
      auto dot = k.find('.');
      if (dot == std::string::npos) {
        row[k] = startedMs + v.get<std::int64_t>();
      } else if (auto in = row.find(k.substr(0, dot)); in != row.end() && in->is_object()) {
        (*in)[k.substr(dot + 1)] = startedMs + v.get<std::int64_t>();
      }
    }
  return row;
}

void Peer::Impl::worldListRoutes() {
  get("/api/worlds", [this](const httplib::Request& req, httplib::Response& res) {
    json list = json::array();
    Account who;
    {
      std::lock_guard lock(mu);
      Account* a = bearer(req, res);
      if (!a) return;
      who = *a;
      if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array()) list = *l;
    }
    // The world server keeps its own lock: asked after this side's is given back.
    WorldServer* w = worldSide.load();
    json out = json::array();
    for (auto& e : list) {
      if (!e.is_object()) continue;
      json row = worldFor(e, &who, w && w->joined(str(e, "id"), who.id), startedMs);
      if (row.is_null()) continue;
      // The card counts the players the world side knows, as its zone list does.
      if (auto n = w ? w->players(str(e, "id")) : std::nullopt) row["players"] = *n;
      if (auto u = row.find("url"); u != row.end() && u->is_string())
        *u = withWorldPort(u->get<std::string>(), w ? w->port() : 0);
      out.push_back(std::move(row));
    }
    reply(res, {{"worlds", out}, {"now_ms", now()}});
  });

  // The rules in which a world differs from the standard: public, no token.
  // A world listed to staff only is unknown here, as to anyone outside.
  get(R"(/api/worlds/([^/]+)/rule-changes)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.matches[1];
    std::lock_guard lock(mu);
    if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array())
      for (auto& e : *l) {
        if (!e.is_object() || str(e, "id") != id) continue;
        if (auto p = e.find("peer"); p != e.end() && p->is_object() && str(*p, "listed") == "staff") break;
        json changes = json::array();
        int speed = std::max(1, e.value("speed", 1));
        if (auto rc = worlds.find("rule_changes"); rc != worlds.end() && rc->is_object())
          if (auto c = rc->find(id); c != rc->end() && c->is_object()) {
            speed = c->value("speed", speed);
            changes = c->value("changes", json::array());
          }
        return reply(res, {{"speed", speed}, {"changes", changes}});
      }
    refuse(res, 404, "unknown_world", "There is no such world.");
  });
}

// A super administrator's persona: a player account of their own, with its
// own sessions. Nobody else may ask for one.
void Peer::Impl::personaRoutes() {
  auto staff = [this](const httplib::Request& req, httplib::Response& res) -> Account* {
    Account* a = bearer(req, res);
    if (!a) return nullptr;
    if (!a->superAdmin) {
      refuse(res, 403, "forbidden", "Only super administrators have a persona.");
      return nullptr;
    }
    return a;
  };
  auto personaJson = [](const Account& p) { return json{{"id", p.id}, {"username", p.username}}; };
  get("/api/persona", [this, staff, personaJson](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    Account* a = staff(req, res);
    if (!a) return;
    auto p = accounts.find(a->persona);
    reply(res, {{"persona", p == accounts.end() ? json(nullptr) : personaJson(p->second)}});
  });
  post("/api/persona", [this, staff, personaJson](const httplib::Request& req, httplib::Response& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = staff(req, res);
    if (!a) return;
    if (accounts.contains(a->persona))
      return refuse(res, 409, "persona_exists", "You have a persona already.");
    std::string name = trim(str(*b, "username"));
    if (name.size() < 3 || name.size() > 24 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
      return refuse(res, 400, "bad_username", "Use 3 to 24 letters, digits or _.", "username");
    if (byLogin(name)) return refuse(res, 409, "username_taken", "That username is taken.", "username");
    Account p;
    p.id = nextId++;
    p.username = name;
    p.hasPassword = false;
    a->persona = p.id;
    json out = personaJson(p);
    accounts[p.id] = std::move(p);
    reply(res, {{"persona", out}});
  });
  post("/api/persona/session", [this, staff](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    Account* a = staff(req, res);
    if (!a) return;
    auto p = accounts.find(a->persona);
    if (p == accounts.end()) return refuse(res, 404, "no_persona", "You have no persona yet.");
    reply(res, {{"token", newSession(p->second, "")}});
  });
}

WorldServer* Peer::world() const { return world_.get(); }
int Peer::worldPort() const { return world_ ? world_->port() : 0; }

}  // namespace qm::peer
