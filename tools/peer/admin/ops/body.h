// The body of an operations write that takes none: no body, the JSON value
// null or an empty object. Anything else is refused with 400 "bad_request"
// before the write changes anything.
#pragma once

#include "admin/admin.h"

namespace qm::peer {

inline bool opsNoBody(adminReq& r) {
  if (trim(r.req.body) == "null") return true;
  return adminBody(r, {}).has_value();
}

}  // namespace qm::peer
