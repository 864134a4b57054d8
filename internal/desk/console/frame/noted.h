// A pane button whose rectangle the kit notes under a name while it records
// (tests and the screenshot tour find the console's buttons by it).
#pragma once

#include <string_view>

#include "internal/desk/kit/state.h"

namespace qm::desk {

inline bool notedButton(pane& p, std::string_view label, std::string_view note, bool enabled = true,
                        std::string_view kind = "") {
  bool hit = p.button(label, enabled, kind);
  kit.note(note, p.lastBtn);
  return hit;
}

}  // namespace qm::desk
