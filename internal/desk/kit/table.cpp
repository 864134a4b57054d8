#include "internal/desk/kit/table.h"

#include "internal/desk/kit/coords.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/warn_mark.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/kit/marks.h"
#include "internal/lang/lang.h"
#include "engine/image_write.h"

namespace qm::desk {

namespace {

constexpr RGBA kBand{74, 61, 28, 255};
constexpr RGBA kAlt{45, 41, 35, 255};
constexpr RGBA kHot{64, 44, 30, 255};
constexpr RGBA kSelTint{39, 32, 14, 48};
constexpr RGBA kAltTint{0, 0, 0, 48};

constexpr double kNarrowBelow = 580;

double widestWord(std::string_view s, double size) {
  double w = 0;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !space(s[j])) ++j;
    if (j > i) w = std::max(w, textWidth(s.substr(i, j - i), size));
    i = j;
  }
  return w;
}

bool hasText(const cell& c) { return !c.btn && !c.link; }

// The lines of a text cell at its wrap width.
std::vector<std::string> cellLines(const cell& c, double width, bool narrow) {
  std::vector<std::string> lines = wrapCached(c.t, 13, width);
  if (narrow) lines = breakLong(lines, 13, width);
  return lines;
}

// The number of lines without keeping them (rows outside the pane).
size_t cellLineCount(const cell& c, double width, bool narrow) {
  if (!narrow) return wrapCached(c.t, 13, width).size();
  return cellLines(c, width, narrow).size();
}

}  // namespace

double leadWidth(const cell& c) {
  int badges = (c.badge.crown ? 1 : 0) + (c.badge.star ? 1 : 0);
  if (badges > 0) return 17.0 * badges;
  if (c.up) return 16;
  if (c.fold != 0) return 18;
  if (c.warn) return 20;
  return 0;
}

std::vector<double> tableWidths(const std::vector<std::string>& headings, const std::vector<double>& fractions,
                                const std::vector<trow>& rows, double width) {
  const size_t n = fractions.size();
  std::vector<double> need(n, 0);
  for (size_t i = 0; i < n; ++i) need[i] = (i < headings.size() ? widestWord(headings[i], 12) : 0) + 12;
  for (const trow& r : rows) {
    if (r.span) continue;
    for (size_t i = 0; i < n && i < r.cells.size(); ++i) {
      const cell& c = r.cells[i];
      double w = hasText(c) ? leadWidth(c) + 14 + widestWord(c.t, 13) : 18 + textWidth(c.t, 13);
      need[i] = std::max(need[i], w);
    }
  }
  double sum = 0, fsum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += need[i];
    fsum += fractions[i];
  }
  std::vector<double> out(n);
  if (width >= sum) {
    for (size_t i = 0; i < n; ++i) out[i] = need[i] + (width - sum) * fractions[i] / std::max(fsum, 1e-9);
    return out;
  }
  double lo = 0, hi = width;
  for (int step = 0; step < 30; ++step) {
    double cap = (lo + hi) / 2, s = 0;
    for (double v : need) s += std::min(v, cap);
    if (s > width) {
      hi = cap;
    } else {
      lo = cap;
    }
  }
  for (size_t i = 0; i < n; ++i) out[i] = std::min(need[i], lo);
  return out;
}

std::vector<std::string> breakLong(const std::vector<std::string>& lines, double size, double width) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) {
    std::string rest = line;
    while (true) {
      std::vector<size_t> at = utf8::starts(rest);
      size_t runes = at.size() - 1;
      if (runes <= 1 || textWidth(rest, size) <= width) break;
      // The longest prefix of at most runes − 1 characters that fits, at
      // least one; the width grows with the prefix, so bisect.
      size_t lo = 1, hi = runes - 1;
      while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (textWidth(std::string_view(rest).substr(0, at[mid]), size) <= width) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      out.push_back(rest.substr(0, at[lo]));
      rest.erase(0, at[lo]);
    }
    out.push_back(std::move(rest));
  }
  return out;
}

tableClick pane::table(const std::vector<std::string>& headings, const std::vector<double>& fractions,
                       const std::vector<trow>& rows) {
  nl();
  tableClick res;
  const size_t ncol = fractions.size();
  const bool narrow = w < kNarrowBelow && touchMode;
  std::vector<double> edges(ncol + 1, 0);
  if (narrow) {
    std::vector<double> widths = tableWidths(headings, fractions, rows, w);
    for (size_t i = 0; i < ncol; ++i) edges[i + 1] = edges[i] + widths[i];
  } else {
    for (size_t i = 0; i < ncol; ++i) edges[i + 1] = edges[i] + fractions[i] * w;
  }
  const double left = r.x + 14 + ind;
  auto [mx, my] = pointer();
  const bool live = !kit.modalOn() && r.has(mx, my);

  // The heading band.
  std::vector<std::vector<std::string>> heads(ncol);
  double bandH = 24;
  for (size_t i = 0; i < ncol && i < headings.size(); ++i) {
    if (headings[i].empty()) continue;
    double cw = edges[i + 1] - edges[i] - 8;
    if (narrow && textWidth(headings[i], 12) > cw) {
      heads[i] = wrapCached(headings[i], 12, cw);
      bandH = 40;
    } else {
      heads[i] = {headings[i]};
    }
  }
  rect band{left, r.y + cy - sc->y, w, bandH};
  if (vis(band)) {
    bool tinted = (!rows.empty() && rows[0].tint) || (rows.size() > 1 && rows[1].tint);
    if (tinted) {
      drawTex(dst, band, texIronBar);
    } else {
      fillRect(dst, band.x, band.y, band.w, band.h, colPanel2);
    }
    for (size_t i = 0; i < ncol; ++i) {
      for (size_t k = 0; k < heads[i].size() && k < 2; ++k) {
        drawText(dst, fit(heads[i][k], 12, edges[i + 1] - edges[i] - 8), left + edges[i] + 6,
                 band.y + 5 + 15 * static_cast<double>(k), 12, colDim);
      }
    }
  }
  cy += bandH + 2;

  const double spanEdges[2] = {0, w};
  std::vector<std::vector<std::string>> lines;
  for (size_t ri = 0; ri < rows.size(); ++ri) {
    const trow& row = rows[ri];
    const double* e = row.span ? spanEdges : edges.data();
    const size_t ncells = std::min(row.cells.size(), row.span ? size_t{1} : ncol);
    auto wrapW = [&](size_t j) { return e[j + 1] - e[j] - 12 - leadWidth(row.cells[j]); };

    const double top = r.y + cy - sc->y;
    // A row outside the pane is only measured (through the wrap cache).
    size_t nLines = 1;
    for (size_t j = 0; j < ncells; ++j) {
      if (hasText(row.cells[j])) nLines = std::max(nLines, cellLineCount(row.cells[j], wrapW(j), narrow));
    }
    double height = nLines == 1 ? 30 : 17 * static_cast<double>(nLines) + 10;
    double off = 0;
    if (row.h > 0 && nLines == 1) {
      height = row.h;
      off = (row.h - 30) / 2;
    }
    rect rowR{left, top, w, height};
    if (!vis(rowR) || row.gap) {
      cy += height;
      continue;
    }

    // Background, rows 1 px apart.
    const double bh = height - 1;
    if (!row.tint) {
      RGBA bg = row.band ? kBand : row.alt ? kAlt : row.sel ? colPanel2 : row.hot ? kHot : colPanel;
      fillRect(dst, left, top, w, bh, bg);
    } else if (!row.band) {
      if (row.sel) {
        fillRect(dst, left, top, w, bh, kSelTint);
      } else if (row.alt) {
        fillRect(dst, left, top, w, bh, kAltTint);
      }
    }
    if (row.band && row.tint) {
      drawTintPlate(dst, {left, top, w, bh}, *row.tint);
    } else if (row.band) {
      fillRect(dst, left, top, 4, bh, colGold);
    } else if (row.tint) {
      drawTintPlate(dst, {left, top, 6, bh}, *row.tint);
    }
    if (row.fresh) attnWashBar(dst, left, top, w, bh);

    lines.resize(ncells);
    for (size_t j = 0; j < ncells; ++j) {
      const cell& c = row.cells[j];
      const double x = left + e[j] + 6;
      const double room = e[j + 1] - e[j] - 10;
      const double y0 = top + off;
      if (c.btn) {
        rect b{x, y0 + 4, std::min(room, textWidth(c.t, 12) + 16), 22};
        RGBA fill = c.kind == "good" ? colGoodBg : c.kind == "danger" ? colDanger : colButton;
        if (live && b.has(mx, my)) fill = colButtonH;
        fillRect(dst, b.x, b.y, b.w, b.h, fill);
        strokeRect(dst, b.x, b.y, b.w, b.h, 1, colLine);
        drawText(dst, fit(c.t, 12, b.w - 10), x + 8, y0 + 8, 12, colText);
        if (hit(b)) res = {static_cast<int>(ri), static_cast<int>(j)};
        continue;
      }
      if (c.link) {
        double lw = std::min(room, textWidth(c.t, 13));
        rect lr{x, y0 + 5, lw + 2, 20};
        RGBA col = live && lr.has(mx, my) ? kLinkHover : colGold;
        drawText(dst, fit(c.t, 13, room), x, y0 + 7, 13, col);
        fillRect(dst, x, y0 + 22, lw, 1, col);
        if (hit(lr)) res = {static_cast<int>(ri), static_cast<int>(j)};
        continue;
      }
      RGBA col = c.c.value_or(colText);
      if (c.warn) drawWarnTriangle(dst, colBad, x, y0 + 7, 15);
      if (c.fold != 0) drawFoldMark(dst, c.fold == 2, x, y0 + 9);
      if (c.up) {
        drawUpArrow(dst, colGood, x, y0 + 8);
        iconTip({x, y0 + 6, 14, 17}, lang::Of("Can be upgraded"));
      }
      if (c.badge.crown || c.badge.star) drawBadges(dst, c.badge.col, c.badge.crown, c.badge.star, x, y0 + 7, 13);
      lines[j] = cellLines(c, wrapW(j), narrow);
      const double lead = leadWidth(c);
      // A word wider than its column (a long player name) is cut rather
      // than run into the next column's text.
      for (size_t i = 0; i < lines[j].size(); ++i) {
        drawText(dst, fit(lines[j][i], 13, wrapW(j)), x + lead, y0 + 7 + 17 * static_cast<double>(i), 13, col);
      }
      if (c.speed) {
        rect b{left + e[j + 1] - 34, top + (height - 22) / 2 - 0.5, 28, 22};
        fillRect(dst, b.x, b.y, b.w, b.h, live && b.has(mx, my) ? colButtonH : colButton);
        strokeRect(dst, b.x, b.y, b.w, b.h, 1, colGold);
        drawItemIcon(dst, "speedup_1h", false, b.x + 5, b.y + 1, 20);
        iconTip(b, lang::Of("Use a speed-up"));
        if (hit(b)) res = {static_cast<int>(ri), static_cast<int>(j)};
      }
    }
    if (res.row < 0 && hit(rowR)) res = {static_cast<int>(ri), -1};
    cy += height;
  }
  if (rows.empty()) cy += 2;
  return res;
}

namespace {

// What a chart shows, worked out from its inputs each frame (cheap next to
// drawing it): the texts and the scale.
struct chartLook {
  std::string title, legend, maxLabel, shownLabel;
  bool lines = false;  // at least two times: the baseline and the lines
  double scaleTop = 0;
  double span = 0;
};

// The chart's pixels with its box's top-left at (left, top); the same calls
// whichever image they go to.
void paintChart(Image& dst, double left, double top, const chartLook& look, const std::vector<int64_t>& times,
                const std::vector<chartSeries>& series) {
  fillRect(dst, left, top, 300, 112, colBG);
  strokeRect(dst, left, top, 300, 112, 1, colLine);
  drawText(dst, look.legend, left + 6, top + 20, 13, colText);
  drawText(dst, look.title, left + 6, top + 4, 12, colDim);
  if (!look.lines) {
    drawText(dst, lang::T("kit.collecting"), left + 6, top + 60, 12, colDim);
    return;
  }
  const double scaleTop = look.scaleTop, span = look.span;
  const int64_t t0 = times.front();
  const double base = top + 104;
  fillRect(dst, left + 4, base, 292, 1, colLine);
  for (size_t k = 0; k < series.size(); ++k) {
    const chartSeries& s = series[k];
    RGBA c = s.c.value_or(k == 0 ? colGold : colBad);
    const size_t n = std::min(s.values.size(), times.size());
    float px = 0, py = 0;
    for (size_t j = 0; j < n; ++j) {
      float x = static_cast<float>(left + 4 + static_cast<double>(times[j] - t0) * 292 / span);
      float y = static_cast<float>(base - std::min(s.values[j], scaleTop) * 64 / scaleTop);
      if (j > 0) vecStrokeLine(dst, px, py, x, y, 1.5f, c, true);
      px = x;
      py = y;
    }
  }
  const double fy = top + 112 - 14;
  drawText(dst, look.maxLabel, left + 6, fy, 11, colDim);
  drawText(dst, look.shownLabel, left + 300 - 6 - textWidth(look.shownLabel, 11), fy, 11, colDim);
}

// A chart's pixels kept while it shows the same at the same place: stroking
// its thousands of segments is most of a frame where the renderer is the
// processor, and the charts change only when a sample arrives. Every kept
// chart is painted into one layer the size of the screen at the place it
// has on the screen, so that its pixels are the ones drawing it there gives,
// and copied from there. A chart is told by its inputs, never by its name
// alone: the name only says which entry to compare.
struct keptChart {
  std::string key;  // the pane's id and the chart's title
  double left = 0, top = 0, k = 0;
  chartLook look;
  std::vector<int64_t> times;
  std::vector<chartSeries> series;
  engine::IntRect area;   // its pixels in the layer, with a pixel round them
  engine::IntRect shown;  // the pixels it paints, copied as they are; empty: drawn anew
  int64_t used = 0;      // the frame it was last shown in
};

struct chartKeep {
  Image layer;
  std::vector<keptChart> charts;
  int64_t frame = 0;
  int64_t paints = 0;
  bool on = true;
};

chartKeep& keep() {
  static chartKeep k;
  return k;
}

// Frames a kept chart survives unshown; without any the layer goes too.
constexpr int64_t kChartIdleFrames = 120;

bool sameLook(const chartLook& a, const chartLook& b) {
  return a.lines == b.lines && a.scaleTop == b.scaleTop && a.span == b.span && a.title == b.title &&
         a.legend == b.legend && a.maxLabel == b.maxLabel && a.shownLabel == b.shownLabel;
}

bool sameSeries(const std::vector<chartSeries>& a, const std::vector<chartSeries>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].c != b[i].c || a[i].values != b[i].values) return false;
  return true;
}

bool overlap(const engine::IntRect& a, const engine::IntRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The bounding rectangle of what has been drawn into img over its
// transparent ground; with whole, empty unless every pixel inside it is
// opaque.
engine::IntRect paintedBox(const Image& img, bool whole) {
  const std::vector<uint8_t> px = img.readPixels();
  const int w = img.width(), h = img.height();
  if (px.size() != static_cast<size_t>(w) * h * 4) return {};
  auto alpha = [&](int x, int y) { return px[(static_cast<size_t>(y) * w + x) * 4 + 3]; };
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (alpha(x, y) != 0) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  if (x0 >= x1 || y0 >= y1) return {};
  if (whole)
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (alpha(x, y) != 255) return {};
  const engine::IntRect b = img.bounds();
  return {b.x0 + x0, b.y0 + y0, b.x0 + x1, b.y0 + y1};
}

// Draws the chart from the layer, painting it there first unless it is
// kept as it is; false when it is not (drawn directly then).
bool drawKept(Image& dst, const std::string& key, double left, double top, const chartLook& look,
              const std::vector<int64_t>& times, const std::vector<chartSeries>& series) {
  chartKeep& kp = keep();
  if (!kp.on) return false;
  // Its device pixels with a pixel of room round them, as far as the screen
  // reaches (a chart the screen's edge cuts is kept cut).
  const engine::IntRect root = engine::rootBounds(dst);
  const engine::IntRect area{std::max(root.x0, static_cast<int>(std::floor(left * uk)) - 1),
                             std::max(root.y0, static_cast<int>(std::floor(top * uk)) - 1),
                             std::min(root.x1, static_cast<int>(std::ceil((left + 300) * uk)) + 1),
                             std::min(root.y1, static_cast<int>(std::ceil((top + 112) * uk)) + 1)};
  if (area.empty()) return false;
  if (!kp.layer || engine::rootBounds(kp.layer) != root) {
    kp.layer = Image::create(root.width(), root.height());
    kp.charts.clear();
    if (!kp.layer) return false;
  }
  auto it = std::find_if(kp.charts.begin(), kp.charts.end(), [&](const keptChart& c) { return c.key == key; });
  const bool same = it != kp.charts.end() && it->left == left && it->top == top && it->k == uk &&
                    it->times == times && sameLook(it->look, look) && sameSeries(it->series, series);
  if (!same) {
    if (it == kp.charts.end()) it = kp.charts.insert(kp.charts.end(), keptChart{.key = key});
    // Another chart kept where this one goes is painted over: forget it.
    std::erase_if(kp.charts, [&](const keptChart& c) { return c.key != key && overlap(c.area, area); });
    it = std::find_if(kp.charts.begin(), kp.charts.end(), [&](const keptChart& c) { return c.key == key; });
    // The chart's ground first: the pixels it covers whole are the ones
    // copied as they are, which then hold what drawing the chart there
    // gives (the rest of it is drawn over that ground; a blended copy would
    // round them by a few levels). Kept only when it covers whole pixels
    // and nothing is drawn beside it.
    Image into = kp.layer.subImage(area);
    into.clear();
    fillRect(into, left, top, 300, 112, colBG);
    const engine::IntRect ground = paintedBox(into, true);
    paintChart(into, left, top, look, times, series);
    ++kp.paints;
    it->shown = !ground.empty() && paintedBox(into, false) == ground ? ground : engine::IntRect{};
    it->left = left, it->top = top, it->k = uk;
    it->look = look;
    it->times = times;
    it->series = series;
    it->area = area;
  }
  it->used = kp.frame;
  if (it->shown.empty()) return false;
  engine::copyOpaque(dst, kp.layer.subImage(it->shown), it->shown.x0, it->shown.y0);
  return true;
}

}  // namespace

void endChartFrame() {
  chartKeep& kp = keep();
  ++kp.frame;
  std::erase_if(kp.charts, [&](const keptChart& c) { return kp.frame - c.used > kChartIdleFrames; });
  if (kp.charts.empty()) kp.layer = Image();
}

void setKeptCharts(bool on) { keep().on = on; }

int64_t keptChartPaints() { return keep().paints; }

void dropKeptCharts() {
  chartKeep& kp = keep();
  kp.charts.clear();
  kp.layer = Image();
}

void pane::chart(std::string_view title, const std::vector<int64_t>& times, const std::vector<chartSeries>& series,
                 const std::function<std::string(double)>& format, double floorV) {
  rect b = place(300, 112);
  if (!vis(b)) return;
  auto show = [&](double v) { return format ? format(v) : lang::Format("%.0f", v); };

  chartLook look;
  for (size_t k = 0; k < series.size(); ++k) {
    const chartSeries& s = series[k];
    if (k > 0) look.legend += "   ";
    if (series.size() >= 2) look.legend += s.name + " ";
    look.legend += show(s.values.empty() ? 0 : s.values.back());
  }
  look.legend = fit(look.legend, 13, 288);
  look.title = fit(title, 12, 292);
  look.lines = times.size() >= 2;
  if (look.lines) {
    double mx = floorV;
    for (const chartSeries& s : series) {
      for (double v : s.values) mx = std::max(mx, v);
    }
    look.scaleTop = mx > 0 ? 1.1 * mx : 1.1;
    look.span = std::max<double>(1, static_cast<double>(times.back() - times.front()));
    look.maxLabel = lang::T("kit.max_s", show(look.scaleTop / 1.1));
    look.shownLabel = lang::T("kit.s_shown", durFmt(std::floor(look.span / 1000)));
  }
  if (!drawKept(dst, id + '\n' + std::string(title), b.x, b.y, look, times, series))
    paintChart(dst, b.x, b.y, look, times, series);
}

}  // namespace qm::desk
