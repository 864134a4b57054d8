/*
 * Flattens the map into pairs for auth::query to write and escape; the map's order puts the names
 * in order, and a name with an empty list adds nothing.
 */
#include "internal/desk/console/frame/query.h"

#include "core/auth/path.h"

namespace qm::desk {

std::string formQuery(const formValues& v) {
  auth::QueryPairs pairs;
  for (const auto& [k, list] : v)
    for (const auto& x : list) pairs.emplace_back(k, x);
  return auth::query(pairs);
}

}  // namespace qm::desk
