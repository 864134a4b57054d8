/*
 * Turns ban replies into records: the members common to both kinds go through one helper, and the
 * console's reader adds its own afterwards.
 */
#include "internal/desk/profile/banrecord.h"

#include <nlohmann/json.hpp>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

namespace {

// Takes the base by reference, so that a worldBan can be passed and has its base part filled in
// place.
void read(const nlohmann::json& j, banRecord& b) {
  jsonx::field(j, "id", b.id);
  jsonx::field(j, "at", b.at);
  jsonx::field(j, "by_name", b.byName);
  jsonx::field(j, "state", b.state);
  jsonx::field(j, "public", b.publicText);
  jsonx::field(j, "private", b.privateText);
  jsonx::field(j, "decided_by_name", b.decidedByName);
  jsonx::field(j, "reason", b.reason);
}

}  // namespace

banRecord readBan(const nlohmann::json& j) {
  banRecord b;
  read(j, b);
  return b;
}

worldBan readWorldBan(const nlohmann::json& j) {
  worldBan b;
  read(j, b);
  jsonx::field(j, "account", b.account);
  jsonx::field(j, "username", b.username);
  jsonx::field(j, "world", b.world);
  jsonx::field(j, "world_name", b.worldName);
  jsonx::field(j, "towns", b.towns);
  jsonx::field(j, "units", b.units);
  return b;
}

}  // namespace qm::desk
