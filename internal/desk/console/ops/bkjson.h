// The document a backups or fleet page holds, read as an object (members of
// it are read with the kit's loose readers, kit/jsonx.h).
#pragma once

#include <optional>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

// The document held, as an object (empty when none).
inline json bkDoc(const std::optional<json>& d) { return d ? jm(*d) : json::object(); }

}  // namespace qm::desk
