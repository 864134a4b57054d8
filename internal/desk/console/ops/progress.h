// The progress of a long server job (a world's update, a new machine): one
// labelled bar that says which step runs and how long it should still take,
// how far the job is in percent, or only that it works.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

// What a progress object looks like at nowMs (milliseconds since 1970).
struct stepLook {
  std::string text;
  double fraction = 0;  // 0 to 1
  RGBA colour{};
  bool bar = false;  // false: the text alone, dim
};

// The look of a progress object ("label", "step", "of", "start_ms",
// "end_ms", "pct", "name", "detail"; any may be missing) at nowMs.
stepLook stepBar(const nlohmann::json& progress, std::int64_t nowMs);

// Draws a progress object in the pane's rows at the current time: the text
// over a meter (with its "detail" under it), or the dim text alone. A null
// or non-object progress draws nothing.
void drawStepProgress(pane& p, const nlohmann::json& progress);

}  // namespace qm::desk
