/*
 * Looks a box's text up with find, so asking for an unknown id adds no field, and prints loosely
 * read numbers without decimals.
 */
#include "internal/desk/console/billing/readers.h"

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

std::string boxText(const std::string& id) {
  auto it = kit.fields.find(id);
  return it == kit.fields.end() ? std::string() : std::string(trimSpace(it->second.value));
}

std::string looseWholeText(const json& v) { return std::to_string(wholeOf(jn(v))); }

}  // namespace qm::desk
