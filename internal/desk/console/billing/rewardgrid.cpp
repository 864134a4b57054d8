#include "internal/desk/console/billing/rewardgrid.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qm::desk {

namespace {

constexpr double kCellW = 126, kCellStep = 138, kCellLeft = 16, kCellTop = 46;

bool unitIs(std::string_view word, std::string_view unit) {
  if (word.size() != unit.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != unit[i]) return false;
  return true;
}

}  // namespace

std::pair<long long, bool> speedUpMinutes(std::string_view name) {
  std::size_t i = 0;
  long long n = 0;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
    // A number past any real length is held, so it still sorts last among speed-ups.
    n = std::min<long long>(n * 10 + (name[i] - '0'), 1'000'000'000'000LL);
    ++i;
  }
  if (i == 0 || n <= 0 || i >= name.size() || name[i] != ' ') return {0, false};
  std::size_t j = ++i;
  while (j < name.size() && std::isalpha(static_cast<unsigned char>(name[j]))) ++j;
  const std::string_view unit = name.substr(i, j - i);
  if (unitIs(unit, "hour") || unitIs(unit, "hours")) return {n * 60, true};
  if (unitIs(unit, "minute") || unitIs(unit, "minutes")) return {n, true};
  return {0, false};
}

bool itemOrderLess(std::string_view a, std::string_view b) {
  const auto [ma, sa] = speedUpMinutes(a);
  const auto [mb, sb] = speedUpMinutes(b);
  if (sa && sb) return ma < mb;
  if (sa != sb) return sa;
  return a < b;
}

gridShape gridLayout(double w, int n) {
  gridShape g;
  g.cols = std::max(1, static_cast<int>(std::floor((w - 20) / kCellStep)));
  if (n <= 0) return g;
  g.rows = (n + g.cols - 1) / g.cols;
  g.perRow = (n + g.rows - 1) / g.rows;
  return g;
}

double gridCardHeight(int rows) { return 80 + rows * (inputBoxH + 44); }

field& gridInputAt(pane& p, const std::string& id, std::string_view caption, int limit, double x, double y,
                   double w, double h) {
  field& f = kit.field(id, "", limit);
  f.label.clear();
  f.id = id;
  const rect box{x, y + 32, w, inputBoxH};
  if (p.hit(box)) kit.focusOn(id);
  f.focused = kit.focus == id;
  if (!paneShowAll && !p.vis({x, y, w, h})) return f;
  kit.order.push_back(id);
  const auto& lines = wrapCached(caption, 12, w);
  const std::size_t n = std::min<std::size_t>(lines.size(), 2);
  for (std::size_t k = 0; k < n; ++k)
    drawText(p.dst, fit(lines[k], 12, w), x, y + 15.0 * (2 - static_cast<double>(n)) + 15.0 * static_cast<double>(k),
             12, colDim);
  f.draw(p.dst, box, blinkOn());
  if (f.value.empty() && !f.focused) drawText(p.dst, "0", box.x + 10, box.y + 7, 14, colLine);
  kit.note(id, box);
  return f;
}

}  // namespace qm::desk
