/*
 * Frame times are gathered here as they happen and turned into text on request. Each noted frame
 * goes into a coarse bucket, a fine count by tenths of a millisecond and the running totals, and
 * into the short list of slowest frames if it earns a place; the percentile is later read from the
 * fine counts, so no list of all frames is needed. Separately, the process's memory figures are
 * read from Linux's /proc files.
 */
#include "internal/desk/shell/framerecord.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qm::desk {

void frameRecord::note(double ms, std::string_view scene, const engine::WorkCounts& did, std::string_view picture) {
  if (!(ms >= 0)) ms = 0;  // a clock that stepped back, or NaN
  size_t b = 0;
  while (b < edges.size() && ms >= edges[b]) ++b;
  ++counts[b];
  if (ms >= hitchMs) ++hitches;
  if (ms > refreshMs) ++overRefresh;
  // Rounded up to a tenth: 16.71 ms goes to step 168, read back as 16.8. The small subtraction
  // stops floating-point error from pushing an exact 16.7 up a step, and the limit of 1000 keeps a
  // huge time within range for the conversion.
  ++byStep_[std::min(size_t(std::ceil(std::min(ms, 1000.0) * stepsPerMs - 1e-9)), steps - 1)];
  totalMs += ms;
  const int64_t index = frames++;
  // Only the previous frame's scene is compared, so coming back to an earlier screen counts as a
  // first frame again.
  const bool first = index == 0 || scene != lastScene_;
  if (first) lastScene_.assign(scene);
  if (!first) worstLaterMs = std::max(worstLaterMs, ms);
  // The totals above must be updated before this exit, which spares ordinary frames the strings
  // built below. With a full list, a tie keeps the older frame.
  if (slowest.size() == kept && ms <= slowest.back().ms) return;
  auto at = std::upper_bound(slowest.begin(), slowest.end(), ms, [](double v, const slowFrame& f) { return v > f.ms; });
  std::string on(scene);
  if (!picture.empty()) on += fmt::format(", picture {}", picture);
  slowest.insert(at, slowFrame{ms, index, std::move(on), first, engine::describeWork(did)});
  if (slowest.size() > kept) slowest.pop_back();
}

double frameRecord::percentileMs(double p) const {
  if (frames == 0) return 0;
  // The smallest step at or under which at least p per cent of the frames are.
  const double want = std::ceil(double(frames) * std::clamp(p, 0.0, 100.0) / 100 - 1e-9);
  int64_t seen = 0;
  for (size_t i = 0; i < steps; ++i) {
    seen += byStep_[i];
    // With four frames and p = 99, want is ceil(3.96) = 4, so the slowest frame's step is the
    // answer. Asking for seen > 0 makes p = 0 give the first step in use instead of step 0.
    if (double(seen) >= want && seen > 0) return double(i) / stepsPerMs;
  }
  return double(steps - 1) / stepsPerMs;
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
  if (frames > 0)
    out += fmt::format("frames: {} over {:.1f} ms, 99th percentile {:.1f} ms, worst but a screen's first {:.1f} ms\n",
                       overRefresh, refreshMs, percentileMs(99), worstLaterMs);
  for (const auto& f : slowest) {
    out += fmt::format("frames: slow: {:.1f} ms, frame {} on {}{}", f.ms, f.index, f.scene, f.first ? " (its first)" : "");
    out += f.did.empty() ? "\n" : ": " + f.did + "\n";
  }
  return out;
}

double peakMemoryMiB() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      // The kernel gives this figure in kB, hence the division by 1024 below.
      kib = std::strtod(line + 6, nullptr);
      break;
    }
  }
  std::fclose(f);
  return kib / 1024;
}

// A header line sets the current kind, and the Rss line that follows is added to that kind, so the
// order of lines matters.
residentKinds residentByKind(std::string_view smaps) {
  residentKinds k;
  enum class kind { files, heap, stack, anonymous };
  kind cur = kind::anonymous;
  uint64_t prevEnd = 0;
  bool prevGuard = false;  // the mapping before was one inaccessible anonymous page
  while (!smaps.empty()) {
    const size_t nl = smaps.find('\n');
    std::string_view line = smaps.substr(0, nl);
    smaps.remove_prefix(nl == std::string_view::npos ? smaps.size() : nl + 1);
    if (line.empty()) continue;
    // A mapping's header: "start-end perms offset dev inode [path]"; its
    // fields follow as "Name:  value kB".
    if (line.find(':') == std::string_view::npos || line.find('-') < line.find(':')) {
      // In a header the address range's '-' comes before the device's ':', while a field's name
      // reaches its ':' first.
      char* end = nullptr;
      const std::string head(line);
      const uint64_t lo = std::strtoull(head.c_str(), &end, 16);
      if (end == nullptr || *end != '-') continue;
      const uint64_t hi = std::strtoull(end + 1, &end, 16);
      char perms[5] = {};
      unsigned long long offset = 0, inode = 0;
      char dev[16] = {};
      int used = 0;
      // %n is not counted in sscanf's result, so 4 means that all the fields before the path were
      // read. The space before %n skips the padding, leaving used at the path's first character.
      if (std::sscanf(end, " %4s %llx %15s %llu %n", perms, &offset, dev, &inode, &used) < 4) continue;
      std::string_view path = used > 0 ? std::string_view(end + used) : std::string_view();
      const bool anon = path.empty() || path.starts_with("[anon");
      if (path == "[heap]")
        cur = kind::heap;
      else if (path == "[stack]" || (anon && prevGuard && prevEnd == lo && std::strcmp(perms, "rw-p") == 0))
        cur = kind::stack;
      else if (anon || path.starts_with('['))
        cur = kind::anonymous;  // also the kernel's [vdso] and [vvar], a page or two
      else
        cur = kind::files;
      if (cur == kind::stack) k.threadStacks++;
      // The guard is noted after the mapping has been classified, because that test needs the
      // mapping before. A "---p" page ending at 7f0000001000 makes a "rw-p" mapping starting there
      // a stack.
      prevGuard = anon && std::strcmp(perms, "---p") == 0 && hi - lo == 4096;
      prevEnd = hi;
      continue;
    }
    if (!line.starts_with("Rss:")) continue;
    const int64_t kib = std::strtoll(std::string(line.substr(4)).c_str(), nullptr, 10);
    // Each Rss goes to the total and to exactly one kind, so the kinds add up to the total.
    k.total += kib;
    switch (cur) {
      case kind::files: k.files += kib; break;
      case kind::heap: k.heap += kib; break;
      case kind::stack: k.stacks += kib; break;
      case kind::anonymous: k.anonymous += kib; break;
    }
  }
  return k;
}

residentKinds residentByKind() {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return {};
  std::string text;
  char buf[1 << 16];
  // The text is collected whole before parsing, as a read may end in the middle of a line.
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return residentByKind(text);
}

}  // namespace qm::desk
