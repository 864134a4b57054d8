// The peer's world side: a world server whose bearer tokens are the login
// side's sessions, checked on every request, as a real world server checks
// them with its login server.
#include "peer_impl.h"
#include "world.h"

#include <httplib.h>

#include <fmt/core.h>

namespace qm::peer {

bool Peer::startWorld() {
  Impl* m = impl_.get();
  WorldOptions o;
  o.quiet = m->opts.quiet;
  o.now = [m] { return m->now(); };
  o.verify = [m](const std::string& token) -> std::optional<WorldAccount> {
    std::lock_guard lock(m->mu);
    auto s = m->sessions.find(token);
    if (s == m->sessions.end() || s->second.expiresAt <= m->now()) return std::nullopt;
    auto a = m->accounts.find(s->second.account);
    if (a == m->accounts.end() || a->second.onHold) return std::nullopt;
    return WorldAccount{a->second.id, a->second.username, a->second.worldRoles, a->second.superAdmin};
  };
  o.mapFile = m->opts.fixtures + "/world-map.json";
  if (!m->opts.fixtures.empty()) {
    o.imagesDir = m->opts.fixtures + "/images";
    o.catalogFile = m->opts.fixtures + "/catalog.json";
    o.rulesFile = m->opts.fixtures + "/rules.json";
    o.zonesFile = m->opts.fixtures + "/join-zones.json";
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

namespace {

// A loopback address of port 0 ("http://127.0.0.1:0/w1") points at the world
// server that runs beside the login side: its real port is filled in.
std::string withWorldPort(const std::string& url, int port) {
  constexpr std::string_view host = "://127.0.0.1:0";
  auto at = url.find(host);
  if (port <= 0 || at == std::string::npos) return url;
  std::size_t end = at + host.size();
  if (end < url.size() && url[end] != '/') return url;  // a port such as ":0123" is not port 0
  return url.substr(0, at) + "://127.0.0.1:" + std::to_string(port) + url.substr(end);
}

}  // namespace

void Peer::Impl::worldListRoutes() {
  get("/api/worlds", [this](const httplib::Request& req, httplib::Response& res) {
    json list = json::array();
    std::uint64_t account = 0;
    {
      std::lock_guard lock(mu);
      Account* a = bearer(req, res);
      if (!a) return;
      account = a->id;
      if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array()) list = *l;
    }
    // The world server keeps its own lock: asked after this side's is given back.
    WorldServer* w = worldSide.load();
    json out = json::array();
    for (auto& e : list) {
      if (!e.is_object()) continue;
      json row = e;
      if (auto u = row.find("url"); u != row.end() && u->is_string())
        *u = withWorldPort(u->get<std::string>(), w ? w->port() : 0);
      row["joined"] = w && w->joined(str(e, "id"), account);
      out.push_back(std::move(row));
    }
    reply(res, {{"worlds", out}, {"now_ms", now()}});
  });
}

WorldServer* Peer::world() const { return world_.get(); }
int Peer::worldPort() const { return world_ ? world_->port() : 0; }

}  // namespace qm::peer
