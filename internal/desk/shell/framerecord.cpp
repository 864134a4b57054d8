#include "internal/desk/shell/framerecord.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm::desk {

void frameRecord::note(double ms, std::string_view scene) {
  if (!(ms >= 0)) ms = 0;  // a clock that stepped back, or NaN
  size_t b = 0;
  while (b < edges.size() && ms >= edges[b]) ++b;
  ++counts[b];
  if (ms >= hitchMs) ++hitches;
  totalMs += ms;
  const int64_t index = frames++;
  if (slowest.size() == kept && ms <= slowest.back().ms) return;
  auto at = std::upper_bound(slowest.begin(), slowest.end(), ms, [](double v, const slowFrame& f) { return v > f.ms; });
  slowest.insert(at, slowFrame{ms, index, std::string(scene)});
  if (slowest.size() > kept) slowest.pop_back();
}

std::string frameRecord::text() const {
  std::string out = fmt::format("frames: {} timed, mean {:.2f} ms, worst {:.1f} ms, {} at or over {:.0f} ms\n", frames,
                                frames > 0 ? totalMs / double(frames) : 0.0, worstMs(), hitches, hitchMs);
  for (size_t b = 0; b < counts.size(); ++b) {
    if (counts[b] == 0) continue;
    const std::string range = b == 0                ? fmt::format("under {:.0f} ms", edges[0])
                              : b == edges.size() ? fmt::format("{:.0f} ms and over", edges[b - 1])
                                                  : fmt::format("{:.0f} to {:.0f} ms", edges[b - 1], edges[b]);
    out += fmt::format("frames: {:>18}: {}\n", range, counts[b]);
  }
  for (const auto& f : slowest) out += fmt::format("frames: slow: {:.1f} ms, frame {} on {}\n", f.ms, f.index, f.scene);
  return out;
}

double peakMemoryMiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      kib = std::strtod(line + 6, nullptr);
      break;
    }
  }
  std::fclose(f);
  return kib / 1024;
}

}  // namespace qm::desk
