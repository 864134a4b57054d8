// A world's zones under "worlds/<id>/zones", from the world side: GET the
// zones record (with "?map=<zone>" one zone's castle areas), POST a change
// ("flag", "create", "place", "delete_castle", "fill_nature") that the world
// carries out and checks. Reading needs a role in the world; a change needs
// a super administrator or a Server Admin of that world, and the world to be
// online.
#include <fmt/core.h>

#include "admin/admin.h"
#include "world/server.h"

namespace qm::peer {
namespace {

bool zones(Peer::Impl& p, adminReq& r, json& w) {
  if (r.seg.size() != 3) return false;
  WorldServer* side = p.worldSide.load();
  if (!side) {
    refuse(r.res, 503, "world_unreachable", "That world does not answer.");
    return true;
  }
  const std::string world = r.seg[1];
  if (r.method == "GET") {
    const std::string mapQ = r.req.has_param("map") ? r.req.get_param_value("map") : "";
    std::uint64_t zone = 0;
    if (!mapQ.empty() && (!decimalId(mapQ, zone) || zone > 1000000)) {
      refuse(r.res, 400, "bad_value", "Name the zone by its number.", "map");
      return true;
    }
    if (r.lock) r.lock->unlock();
    std::optional<json> out = mapQ.empty() ? std::optional<json>(side->adminZones(world))
                                           : side->adminZoneMap(world, int(zone));
    if (r.lock) r.lock->lock();
    if (!out)
      refuse(r.res, 404, "unknown_zone", "There is no such zone in this world.");
    else
      reply(r.res, *out);
    return true;
  }
  if (r.method != "POST") return false;
  if (!mayChangeWorld(r.me, world)) {
    refuse(r.res, 403, "forbidden", "Only a Server Admin of this world may change its zones.");
    return true;
  }
  // The fields of every zone action; the world side reads those of the one asked for.
  auto b = adminBody(r, {{"action", kText},
                         {"zone", kWhole},
                         {"col", kWhole},
                         {"row", kWhole},
                         {"kind", kText},
                         {"race", kWhole},
                         {"count", kWhole},
                         {"nature_min", kWhole},
                         {"nature_max", kWhole},
                         {"full_percent", kWhole},
                         {"new_players", kFlag}});
  if (!b) return true;
  if (!adminWorldRecord(p, w).value("online", false)) {
    refuse(r.res, 503, "world_offline", "The world does not answer now.");
    return true;
  }
  if (r.lock) r.lock->unlock();
  auto [status, out] = side->adminZoneChange(world, *b);
  if (r.lock) r.lock->lock();
  if (status >= 300)
    refuse(r.res, status, str(out, "error"), str(out, "message"), str(out, "field"));
  else
    reply(r.res, out);
  return true;
}

}  // namespace

void adminZonesRoutes(Peer::Impl& p) { p.adminWorldRoutes["zones"] = zones; }

}  // namespace qm::peer
