#include "internal/desk/console/ops/progress.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"

namespace qm::desk {

namespace {


}  // namespace

stepLook stepBar(const nlohmann::json& pr, std::int64_t nowMs) {
  const std::string label = loose::text(pr, "label");
  const auto step = loose::whole(pr, "step");
  const auto of = loose::whole(pr, "of");
  const double start = loose::number(pr, "start_ms");
  const double end = loose::number(pr, "end_ms");
  const double pct = loose::number(pr, "pct");
  const double now = static_cast<double>(nowMs);

  stepLook l;
  l.text = step > 0 ? fmt::format("Step {} of {}: {}", step, of, label) : label;
  if (step <= 0) {
    l.colour = colDim;
    return l;
  }
  l.bar = true;
  if (start > 0 && start < end) {
    // Whole seconds left, rounded up while the end is ahead.
    const std::int64_t left = end >= now ? wholeOf((end - now + 999) / 1000) : 0;
    l.text = fmt::format("{}  -  {} left", l.text, fmtDur(left));
    l.fraction = std::clamp((now - start) / (end - start), 0.0, 1.0);
    l.colour = colGold;
  } else if (pct >= 0 && loose::text(pr, "name") == "update") {
    const auto whole = std::min<std::int64_t>(wholeOf(pct), 100);
    l.text = fmt::format("{}  -  {}%", l.text, whole);
    l.fraction = static_cast<double>(whole) / 100;
    l.colour = colGood;
  } else {
    // Nothing measured: the bar sweeps once every two seconds while it works.
    const auto phase = ((nowMs % 2000) + 2000) % 2000;
    l.fraction = static_cast<double>(phase) / 2000;
    l.colour = colGold;
  }
  return l;
}

void drawStepProgress(pane& p, const nlohmann::json& progress) {
  if (!progress.is_object()) return;
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const stepLook l = stepBar(progress, now);
  if (!l.bar) {
    p.dim(l.text);
    return;
  }
  p.label(l.text, colGold);
  p.nl();
  p.meter(l.fraction, p.w - 10, l.colour);
  p.nl();
  const std::string detail = loose::text(progress, "detail");
  if (!detail.empty()) p.dim(detail);
}

}  // namespace qm::desk
