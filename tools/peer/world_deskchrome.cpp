// The world server's order behind the selection card: "profile" {to_id}
// answers the empire of a player of this world (empty when none), as the
// world's public profile does. Empire ids and unknown players are refused.
#include "world_impl.h"

namespace qm::peer {

using json = nlohmann::json;

WorldServer::Impl::PanelAnswer WorldServer::Impl::deskChromeOpL(const Sock& s, const std::string& op,
                                                                 const json& order) {
  PanelAnswer a;
  if (op != "profile") return a;
  a.handled = true;
  auto to = intOf(order, "to_id");
  if (!to || *to <= 0) {
    a.code = "bad_profile";
    a.message = "world: a profile needs a player id";
    return a;
  }
  auto p = players.find({s.world, static_cast<std::uint64_t>(*to)});
  if (p == players.end()) {
    a.code = "not_found";
    a.message = "world: there is no such player in this world";
    return a;
  }
  a.data = {{"empire", p->second.value("empire", "")}, {"id", *to}, {"handle", p->second.value("handle", "")}};
  // Staff with the full right see what the player holds.
  if (s.who.superAdmin && s.who.twoFactor) a.data["items"] = profileItemsL(s, static_cast<std::uint64_t>(*to));
  return a;
}

}  // namespace qm::peer
