// The kit's pane workload of the benchmarks: 500 wrapped text rows with a row
// of three buttons after every tenth, scrolled a little every frame so that
// the visible rows change as they would on a console page.
#pragma once

#include <string>
#include <vector>

#include "engine/image.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"

namespace qm::bench {

// The rows' texts, made once before any timing: building them is the
// workload's, not the kit's.
inline const std::vector<std::string>& paneRows() {
  static const std::vector<std::string> made = [] {
    std::vector<std::string> r;
    r.reserve(500);
    for (int i = 0; i < 500; ++i)
      r.push_back("Row " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog near the river bank");
    return r;
  }();
  return made;
}

// One frame of the pane on screen (not cleared here), ended.
inline void drawPane(engine::Image& screen, const std::vector<std::string>& rows, int frame) {
  desk::pane p = desk::beginPane(screen, "bench", {20, 20, 640, 680});
  for (size_t i = 0; i < rows.size(); ++i) {
    p.body(rows[i]);
    if (i % 10 == 9) {
      p.button("Open");
      p.button("Details", true, "good");
      p.button("Remove", i % 20 == 19, "danger");
      p.nl();
    }
  }
  p.end();
  desk::kit.endFrame();
  desk::endFrame();
  desk::kit.scroll("bench").y = (frame * 7) % 8000;
}

}  // namespace qm::bench
