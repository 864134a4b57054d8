// The administrative interface's Worlds area: the worlds a staff member
// runs and one world's record. A world's page needs a role in that world.
#include "admin.h"

namespace qm::peer {
namespace {

bool worlds(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() > 2 && r.seg[2] == "bans") return adminWorldBanDecision(p, r);
  if (r.seg.size() > 2 && r.seg[2] == "staff-actions") return adminStaffActions(p, r);
  if (r.seg.size() > 2) return adminWorldSettings(p, r);
  if (r.method != "GET" || r.seg.size() > 2) return false;
  auto list = p.worlds.find("worlds");
  json all = list != p.worlds.end() && list->is_array() ? *list : json::array();
  if (r.seg.size() == 1) {
    json out = json::array();
    for (auto& w : all)
      if (mayRunWorld(r.me, str(w, "id"))) {
        json row = w;
        row.erase("peer");  // the peer's own notes on the world
        auto role = r.me.worldRoles.find(str(w, "id"));
        row["role"] = r.me.superAdmin ? 9 : role != r.me.worldRoles.end() ? role->second : 0;
        out.push_back(row);
      }
    addWorldTags(p, r, out);
    reply(r.res, {{"worlds", out}});
    return true;
  }
  for (auto& w : all)
    if (str(w, "id") == r.seg[1]) {
      json row = w;
      row.erase("peer");
      json detail = {{"world", row}};
      addWorldDetail(p, r.seg[1], detail);
      reply(r.res, detail);
      return true;
    }
  refuse(r.res, 404, "unknown_world", "There is no such world.");
  return true;
}

}  // namespace

json* adminWorld(Peer::Impl& p, const std::string& id) {
  auto list = p.worlds.find("worlds");
  if (list == p.worlds.end() || !list->is_array()) return nullptr;
  for (auto& w : *list)
    if (str(w, "id") == id) return &w;
  return nullptr;
}

void adminWorldsArea(Peer::Impl& p) { p.adminAreas["worlds"] = {worldRights, worlds}; }

}  // namespace qm::peer
