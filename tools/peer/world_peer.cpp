// The peer's world side: a world server whose bearer tokens are the login
// side's sessions, checked on every request, as a real world server checks
// them with its login server.
#include "peer_impl.h"
#include "world.h"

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
    return WorldAccount{a->second.id, a->second.username, a->second.worldRoles};
  };
  std::vector<std::string> ids;
  if (auto w = m->worlds.find("worlds"); w != m->worlds.end() && w->is_array())
    for (auto& e : *w)
      if (auto id = str(e, "id"); !id.empty()) ids.push_back(id);
  if (!ids.empty()) o.worlds = std::move(ids);
  world_ = std::make_shared<WorldServer>(std::move(o));
  if (world_->start(m->opts.worldPort) == 0) {
    m->error = fmt::format("peer: the world side cannot listen on 127.0.0.1:{}", m->opts.worldPort);
    world_.reset();
    return false;
  }
  return true;
}

void Peer::stopWorld() {
  if (world_) world_->stop();
}

WorldServer* Peer::world() const { return world_.get(); }
int Peer::worldPort() const { return world_ ? world_->port() : 0; }

}  // namespace qm::peer
