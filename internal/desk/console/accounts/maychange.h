// The account pages' one check before a change is asked for: the server
// refuses every change of a staff member signed in without two-factor, so
// the pages say so in its words before they ask or send anything, and what
// was typed stays where it was typed.
#pragma once

#include <string>

#include "internal/desk/console/frame/console.h"

namespace qm::desk {

// Whether s may ask for a change now; when not, the refusal goes to the
// message line (msg, in red through bad) that would have shown the answer.
inline bool mayChange(const adminScene& s, std::string& msg, bool& bad) {
  std::string refused = s.changeRefusal();
  if (refused.empty()) return true;
  msg = std::move(refused);
  bad = true;
  return false;
}

}  // namespace qm::desk
