/*
 * Asks a world for its start zones and for the castle areas of one zone, and posts the player's
 * choice. Both queries fetch JSON through Do, pass its failure on unchanged and turn a decoding
 * problem into ErrDecode.
 */
#include "core/game/areas.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/request.h"

namespace qm::game {

using json = nlohmann::json;
using jsonread::fields;

namespace {

// Hands back the problem as text, not as a Failure, so that undecodable wraps it just once for the
// whole reply.
std::string readZoneChoice(const json& j, ZoneChoice& c, const std::string& where) {
  fields f(j, where);
  f.integer("number", c.Number);
  f.text("name", c.Name);
  f.integer("players", c.Players);
  f.real("percent", c.Percent);
  f.flag("recommended", c.Recommended);
  return f.err;
}

Failure undecodable(std::string_view what, const std::string& problem) {
  return Failure(ErrDecode, fmt::format("game: the {} could not be read: {}", what, problem));
}

}  // namespace

std::expected<JoinZoneList, Failure> JoinZonesInfo(const Ctx& ctx, std::string_view token, const World& world) {
  json j;
  if (auto ok = Do(ctx, "GET", joinURL(world.URL, "/api/join-zones"), token, nullptr, &j); !ok)
    return std::unexpected(ok.error());
  JoinZoneList l;
  fields f(j, "join zones");
  // fail only records the problem; the reads below still run, and f.ok() decides afterwards.
  if (!j.is_object()) f.fail("the start zones are not an object");
  f.list("zones", l.Zones, readZoneChoice);
  f.text("placement", l.Placement);
  if (!f.ok()) return std::unexpected(undecodable("start zones", f.err));
  // Callers therefore never receive an empty Placement.
  if (l.Placement.empty()) l.Placement = "original";
  return l;
}

std::expected<ZoneAreas, Failure> JoinAreas(const Ctx& ctx, std::string_view token, int64_t zone, const World& world) {
  json j;
  if (auto ok = Do(ctx, "GET", joinURL(world.URL, fmt::format("/api/join-areas?zone={}", zone)), token, nullptr, &j);
      !ok)
    return std::unexpected(ok.error());
  auto z = DecodeZoneAreas(j);
  if (!z) return std::unexpected(undecodable("castle areas", z.error()));
  return std::move(*z);
}

// True means this call joined, false that the player had joined before. Race 1, zone 2, column 3,
// row 4 is sent as {"race":1,"zone":2,"area":{"col":3,"row":4}}.
std::expected<bool, Failure> JoinAt(const Ctx& ctx, std::string_view token, int64_t race, int64_t zone, Area area,
                                    const World& world) {
  json body = {{"race", race}, {"zone", zone}, {"area", {{"col", area.Col}, {"row", area.Row}}}};
  auto ok = Do(ctx, "POST", joinURL(world.URL, "/api/join"), token, &body, nullptr);
  if (ok) return true;
  // Must precede the general return, or an earlier join would surface as a failure.
  if (JoinedBefore(ok.error())) return false;
  return std::unexpected(ok.error());
}

}  // namespace qm::game
