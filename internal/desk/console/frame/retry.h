// Whether a page offers "Try again" after a failed read: only where asking
// again may mend it. No answer (the network, a time-out) and a server that
// failed (5xx, 408, 429) can pass; a refusal (no rights, no such thing, a
// wrong request) comes back the same however often it is asked, so its
// words stand alone.
#pragma once

#include "core/auth/errors.h"

namespace qm::desk {

inline bool retryMends(const auth::Error& err) {
  const auth::APIError* a = err.api();
  if (!a) return true;
  return a->Status >= 500 || a->Status == 408 || a->Status == 429 || a->Status < 400;
}

}  // namespace qm::desk
