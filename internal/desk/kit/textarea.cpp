/*
 * Edits and draws a text box over softly wrapped lines. update hands the frame's keys to the
 * editor along with a lineNav built on the wrapped lines; draw then records the box, takes the
 * mouse, scrolls to the caret and paints. update works with the box and wrap width that the last
 * draw stored. Carets and line bounds are code point indexes into the decoded text, not byte
 * offsets.
 */
#include "internal/desk/kit/textarea.h"

#include <algorithm>
#include <cmath>

#include "engine/input.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// One size serves for wrapping, measuring and drawing; if they differed, the caret and the
// selection would drift off the letters.
constexpr double areaSize = 14, rowH = 18;

// The last visual line whose start is not after the caret; 0 when none.
int lineAt(const std::vector<vline>& lines, int caret) {
  int k = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].start <= caret) k = i;
  return k;
}

std::string runesText(const std::vector<char32_t>& rs, int from, int to) {
  return utf8::encode(rs, static_cast<size_t>(std::max(from, 0)), static_cast<size_t>(std::max(to, 0)));
}

// One string for each code point, so that an index found by indexAtX can be added straight to the
// line's start.
std::vector<std::string> runeList(const std::vector<char32_t>& rs, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(utf8::encode(&rs[i], 1));
  return out;
}

}  // namespace

int softEnd(const std::vector<char32_t>& rs, const std::vector<vline>& lines, int k) {
  const vline& l = lines[k];
  const bool soft = k + 1 < static_cast<int>(lines.size()) && lines[k + 1].start == l.end;
  if (soft && l.end > l.start && rs[l.end - 1] == U' ') return l.end - 1;
  return l.end;
}

const std::vector<vline>& textArea::layout(double w) {
  // The reference returned is to the cached lines, so a later call with another text or width
  // changes what it shows.
  if (layW != w || layText != text || lay.empty()) {
    const std::vector<char32_t> rs = utf8::decode(text);
    lay = layoutText(rs, areaSize, w);
    if (lay.empty()) lay.push_back({0, 0});
    layText = text;
    layW = w;
  }
  return lay;
}

// The functions hold this and read the text when called, so they see edits made earlier in the
// same ed.keys call. They must not outlive the text area.
lineNav textArea::navFor(double w) {
  lineNav n;
  n.lineStart = [this, w](int i) {
    const auto& ls = layout(w);
    return ls[lineAt(ls, i)].start;
  };
  n.lineEnd = [this, w](int i) {
    const auto& ls = layout(w);
    return softEnd(utf8::decode(text), ls, lineAt(ls, i));
  };
  n.vertical = [this, w](int i, int dir, double* wantX) {
    const auto& ls = layout(w);
    const std::vector<char32_t> rs = utf8::decode(text);
    const int k = lineAt(ls, i), t = k + dir;
    if (t < 0) return 0;
    if (t >= static_cast<int>(ls.size())) return static_cast<int>(rs.size());
    // A negative wantX means that no column is remembered yet. Once set it is kept, so going from
    // column 30 through a line of 5 characters comes back to column 30.
    if (*wantX < 0) *wantX = textWidth(runesText(rs, ls[k].start, std::min(i, ls[k].end)), areaSize);
    const int at = ls[t].start + indexAtX(runeList(rs, ls[t].start, ls[t].end), areaSize, *wantX);
    return std::min(at, softEnd(rs, ls, t));
  };
  return n;
}

void textArea::update() {
  if (!focused) return;
  // Typed text reaches the program only while text input runs, with the
  // input method's window by the box.
  engine::startTextInput(static_cast<int>(std::lround(box.x * uk)), static_cast<int>(std::lround(box.y * uk)),
                         static_cast<int>(std::lround(box.w * uk)), static_cast<int>(std::lround(box.h * uk)));
  // Before the first drawing there is no wrap width, and 400 stands in for it.
  const lineNav nav = navFor(lineW > 0 ? lineW : 400);
  ed.keys(text, editOpts{max, true, false, &nav});
  // The phone's own editor closed itself: the box lets the keyboard go.
  if (nativeBlurTaken()) focused = false;
}

void textArea::draw(Image& dst, bool blink, rect r) {
  // The web page lays its own box over this one for typing.
  if (webBuild) boxRects.push_back(r);
  fillRect(dst, r.x, r.y, r.w, r.h, colBG);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, focused ? colGold : colLine);
  box = r;
  lineW = r.w - 20;
  // Comes before the scrolling below, because a text set from outside moves the caret to its end.
  ed.follow(text);
  const std::vector<vline> lines = layout(lineW);
  const std::vector<char32_t> rs = utf8::decode(text);
  const int n = static_cast<int>(lines.size());
  if (focused) {
    std::vector<std::string> all = runeList(rs, 0, static_cast<int>(rs.size()));
    ed.mouse(r, all, [&](double x, double y) {
      const int row = std::clamp(static_cast<int>(std::floor((y - (r.y + 6)) / rowH)) + ed.scrollLine, 0, n - 1);
      const int at = lines[row].start + indexAtX(runeList(rs, lines[row].start, lines[row].end), areaSize, x - (r.x + 8));
      return std::min(at, softEnd(rs, lines, row));
    });
  }
  // A box 120 high shows (120 - 12) / 18 = 6 rows, and a very low one still counts as 1.
  const int rows = std::max(1, static_cast<int>((r.h - 12) / rowH));
  const int ck = lineAt(lines, ed.caret);
  if (ck < ed.scrollLine) ed.scrollLine = ck;
  if (ck >= ed.scrollLine + rows) ed.scrollLine = ck - rows + 1;
  ed.scrollLine = std::clamp(ed.scrollLine, 0, std::max(0, n - rows));

  // One pixel inside the box, so that long lines do not paint over the outline.
  Image clip = subImg(dst, {static_cast<int>(r.x + 1), static_cast<int>(r.y + 1), static_cast<int>(r.x + r.w - 1),
                            static_cast<int>(r.y + r.h - 1)});
  const int lo = std::min(ed.caret, ed.anchor), hi = std::max(ed.caret, ed.anchor);
  for (int i = 0; i < rows && ed.scrollLine + i < n; ++i) {
    const vline& l = lines[ed.scrollLine + i];
    const double y = r.y + 6 + rowH * i;
    // The part of the selection on this line: 2 to 9 over {0, 4} gives 2 to 4. Lines outside the
    // selection get a >= b and no wash.
    const int a = std::max(lo, l.start), b = std::min(hi, l.end);
    if (focused && a < b) {
      const double x0 = r.x + 8 + textWidth(runesText(rs, l.start, a), areaSize);
      fillRect(clip, x0, y, textWidth(runesText(rs, a, b), areaSize), 17, colSelect);
    }
    drawText(clip, runesText(rs, l.start, l.end), r.x + 8, y, areaSize, colText);
  }
  if (focused && blink && ck >= ed.scrollLine && ck < ed.scrollLine + rows) {
    const int c = std::clamp(ed.caret, lines[ck].start, static_cast<int>(rs.size()));
    const double x = r.x + 8 + textWidth(runesText(rs, lines[ck].start, c), areaSize);
    fillRect(clip, x, r.y + 6 + rowH * (ck - ed.scrollLine), 1, 16, colGold);
  }
}

}  // namespace qm::desk
