// Restart announcements of the world side: the player record "me" carries
// the planned moment, its kind and the server's clock when it was sent, so
// a client counts down on the server's clock.
#include "world/impl.h"

namespace qm::peer {

using json = nlohmann::json;

json WorldServer::Impl::meRecordL(const std::string& world, std::uint64_t account) const {
  auto p = players.find({world, account});
  if (p == players.end()) return nullptr;
  json rec = p->second;
  rec.erase("tutorial");  // the world keeps it; it reaches the client by "tutorial" only
  rec["payout_now_ms"] = opts.now();
  if (opts.worldMember) {
    const auto fixed = rec.find("world_member");
    const bool given = fixed != rec.end() && fixed->is_boolean() && fixed->get<bool>();
    rec["world_member"] = given || opts.worldMember(account, world);
  }
  economyFieldsL(rec);
  rec["unread_messages"] = mailUnreadL(world, account);
  // The price of the next scout tower, as "build" will charge it: the rule
  // book's base until the player has built one.
  if (!rec.contains("next_scout_tower_cost")) {
    const json book = bookOfL(world);
    if (auto t = book.find("scout_tower"); t != book.end() && t->is_object() && t->contains("base"))
      rec["next_scout_tower_cost"] = (*t)["base"];
  }
  researchFieldsL(world, account, rec);
  if (auto r = restarts.find(world); r != restarts.end()) {
    rec["restart_at_ms"] = r->second.atMs;
    rec["restart_kind"] = r->second.kind;
  } else {
    rec.erase("restart_at_ms");
    rec.erase("restart_kind");
  }
  return rec;
}

void WorldServer::restartAt(const std::string& world, std::int64_t atMs, const std::string& kind) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    if (atMs == 0) impl_->restarts.erase(world);
    else impl_->restarts[world] = {atMs, kind};
    for (auto& [sid, s] : impl_->socks)
      if (!s.replaced && s.world == world)
        out.push_back({sid, json{{"type", "me"}, {"player", impl_->meRecordL(world, s.account)}}.dump()});
  }
  impl_->post(std::move(out));
}

}  // namespace qm::peer
