/*
 * Measures, wraps, places and draws short pop-up texts. Tooltip text goes through wrapTip or
 * wrapParts for its rows, tipWidth measures two-column lines, and clearOf finds the box a place
 * beside its anchor. Icon tips work in two steps through the shared iconTips: icons register with
 * iconTip while the scene is drawn, then drawIconTip paints one tip and clears the hover text.
 * Toasts are laid out once by toastLayout, and toastLineWidth and drawToastLine rely on the token
 * widths stored there, so all three need the same size.
 */
#include "internal/desk/kit/tip.h"

#include <utf8proc.h>

#include <algorithm>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA kTipFill{20, 16, 10, 244};
constexpr RGBA kTipText{255, 243, 207, 255};
constexpr RGBA kTabShadow{13, 10, 6, 255};
constexpr RGBA kTabLive{246, 220, 138, 255};

// The comparisons are strict, so rectangles that merely share an edge do not overlap; clearOf
// needs this to accept a gap of exactly 2 pixels.
bool overlaps(rect a, rect b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; }

bool inside(rect a, rect b) { return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h; }

// Clamps v into [lo, hi]; the lower limit wins when hi < lo.
double clampLow(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Lowers one code point at a time, so accented and non-Latin letters are covered too. The result
// can differ in byte length from the input.
std::string lowerUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // not UTF-8: keep the byte as it is
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

// The newline is left out because toastLayout has already split the text there.
bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimRight(std::string_view w, std::string_view chars) {
  while (!w.empty() && chars.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
  return w;
}

// Gives an empty Image without assets or for a name resIcons does not list; callers test for that
// and fall back to text.
Image resPicture(Assets* assets, const std::string& res) {
  if (!assets) return {};
  auto& table = resIcons();
  auto it = table.find(res);
  if (it == table.end()) return {};
  return assets->UI(it->second);
}

// Width of the picture once scaled to a height of size + 2: 20 × 10 pixels at size 15 gives 20 *
// 17 / 10 = 34. drawToastLine scales by the same factor, so layout and drawing agree.
double pictureWidth(const Image& img, double size) {
  if (!img || img.height() <= 0) return 0;
  return img.width() * (size + 2) / img.height();
}

}  // namespace

std::vector<tipLine> wrapTip(const std::vector<tipLine>& lines, double size, double maxW) {
  std::vector<tipLine> out;
  out.reserve(lines.size());
  for (const tipLine& ln : lines) {
    double wl = textWidth(ln.l, size);
    double wr = ln.r.empty() ? 0 : textWidth(ln.r, size);
    // A long right text cannot squeeze the left column below a third of maxW: with maxW 300 and a
    // right text of 250, 34 pixels would remain, so 100 are used.
    double room = ln.r.empty() ? maxW : std::max(maxW / 3, maxW - wr - 16);
    if (wl + (ln.r.empty() ? 0 : 16 + wr) <= maxW) {
      out.push_back(ln);
      continue;
    }
    std::vector<std::string> parts = wrap(ln.l, size, room);
    // An empty left text may wrap to no parts; one empty part keeps the line and its right text.
    if (parts.empty()) parts.emplace_back();
    for (size_t i = 0; i < parts.size(); ++i) out.push_back({std::move(parts[i]), i == 0 ? ln.r : "", ln.c});
  }
  return out;
}

double tipWidth(const std::vector<tipLine>& lines, double size) {
  double w = 0;
  for (const tipLine& ln : lines) {
    w = std::max(w, textWidth(ln.l, size) + (ln.r.empty() ? 0 : 16 + textWidth(ln.r, size)));
  }
  return w;
}

std::vector<std::vector<ttPart>> wrapParts(const std::vector<ttPart>& parts, double size, double maxW) {
  double total = 0;
  for (const ttPart& p : parts) total += textWidth(p.text, size);
  if (total <= maxW) return {parts};

  std::vector<std::vector<ttPart>> rows;
  std::vector<ttPart> row;
  double rowW = 0;
  // Adds one word, which carries its leading space, to the current row. The rowW > 0 test lets a
  // word wider than maxW stand alone instead of leaving an empty row before it.
  auto add = [&](std::string word, RGBA col) {
    double ww = textWidth(word, size);
    if (rowW > 0 && rowW + ww > maxW) {
      rows.push_back(std::move(row));
      row.clear();
      rowW = 0;
      // A new row must not start with the space that separated the words, so it is cut and the
      // width measured again. A word that was only spaces becomes empty and vanishes at the break.
      size_t k = word.find_first_not_of(' ');
      word.erase(0, k == std::string::npos ? word.size() : k);
      ww = textWidth(word, size);
    }
    if (word.empty()) return;
    if (!row.empty() && row.back().col == col) {
      row.back().text += word;
    } else {
      row.push_back({std::move(word), col});
    }
    rowW += ww;
  };
  for (const ttPart& p : parts) {
    std::string_view t = p.text;
    // Cuts before each space: "a b c" gives "a", " b" and " c". Without a space, sp is npos and
    // the first add takes the whole part.
    size_t sp = t.find(' ');
    add(std::string(t.substr(0, sp)), p.col);
    while (sp != std::string_view::npos) {
      size_t next = t.find(' ', sp + 1);
      add(std::string(t.substr(sp, next == std::string_view::npos ? std::string_view::npos : next - sp)), p.col);
      sp = next;
    }
  }
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

point clearOf(rect r, rect at, rect bounds) {
  // Growing the anchor by 2 on each side turns the required gap into a plain overlap test. A box
  // already clear of it is returned unchanged, without a look at bounds.
  rect grown{at.x - 2, at.y - 2, at.w + 4, at.h + 4};
  if (!overlaps(r, grown)) return {r.x, r.y};
  double cx = clampLow(r.x, bounds.x, bounds.x + bounds.w - r.w);
  double cy = clampLow(r.y, bounds.y, bounds.y + bounds.h - r.h);
  // Tried in order: above, below, left, right, each 6 pixels off the anchor. Only the coordinate
  // along the anchor's side is clamped; the other must pass inside() as it is.
  const point tries[] = {{cx, at.y - r.h - 6}, {cx, at.y + at.h + 6}, {at.x - r.w - 6, cy}, {at.x + at.w + 6, cy}};
  for (const point& p : tries) {
    rect c{p.x, p.y, r.w, r.h};
    if (inside(c, bounds) && !overlaps(c, grown)) return p;
  }
  double lo = bounds.y, hi = bounds.y + bounds.h - r.h;
  double ya = clampLow(at.y - r.h - 6, lo, hi);
  double yb = clampLow(at.y + at.h + 6, lo, hi);
  // Height of the anchor hidden by a box at y. For a box 560 high in bounds of 600 and an anchor
  // from 30 to 50, y = 0 hides 20 and y = 40 hides 10, so 40 wins; a tie goes above.
  auto cover = [&](double y) { return std::max(0.0, std::min(y + r.h, at.y + at.h) - std::max(y, at.y)); };
  return {cx, cover(ya) <= cover(yb) ? ya : yb};
}

void iconTip(rect r, std::string_view text) {
  if (text.empty() || r.w <= 0 || r.h <= 0 || kit.modalOn()) return;
  if (!touchMode) {
    // Where icons overlap under the pointer, the one registered last replaces the earlier tip.
    auto [mx, my] = pointer();
    if (r.has(mx, my)) {
      iconTips.hover = std::string(text);
      iconTips.hoverAt = r;
    }
    return;
  }
  // The click is only read, not cleared, so the icon's own click handling can still use it.
  if (pendingClick.ok && r.has(pendingClick.x, pendingClick.y)) {
    iconTips.tap = std::string(text);
    iconTips.tapAt = r;
    iconTips.until = tipClock::now() + std::chrono::seconds(3);
  }
}

void drawIconTip(Image& dst, double w, double h) {
  std::string text;
  rect at;
  if (!iconTips.hover.empty()) {
    text = std::move(iconTips.hover);
    at = iconTips.hoverAt;
  } else if (!iconTips.tap.empty() && tipClock::now() < iconTips.until) {
    // Copied, not moved like the hover text, because the tapped tip must be drawn again each frame
    // until its time runs out.
    text = iconTips.tap;
    at = iconTips.tapAt;
  }
  // Cleared before the early return, so a hover tip shows only if its icon registers again in the
  // next frame.
  iconTips.hover.clear();
  if (text.empty()) return;

  double bw = textWidth(text, 13) + 16, bh = 24;
  double x = at.x + at.w / 2 - bw / 2;
  // Centred on the icon, then held 4 pixels off the sides; the left margin wins when the tip is
  // wider than the canvas.
  x = std::max(4.0, std::min(x, w - bw - 4));
  double y = at.y - bh - 4;
  // Below the icon only when there is no room above: an icon at y 10 gives 10 - 24 - 4 = -18, so
  // the tip goes under it.
  if (y < 4) y = at.y + at.h + 4;
  y = std::min(y, h - bh - 4);
  rect box{x, y, bw, bh};
  RGBA tc = kTipText;
  if (skinBox(dst, box, "ui.tooltip", "normal")) {
    tc = skinColor(skinLook("ui.tooltip", "normal").first.Text, kTipText);
  } else {
    fillRect(dst, x, y, bw, bh, kTipFill);
    strokeRect(dst, x, y, bw, bh, 1, colGold);
  }
  drawText(dst, text, x + 8, y + 4, 13, tc);
}

void drawInfoTab(Image& dst, rect r, bool hover, bool live) {
  // The order matters: a tab that is not live ignores hover and press. A live tab at rest uses
  // texBronzeHover, and texBronzeSel marks the pointer over it.
  texKind t = !live                          ? texBronzeOff
              : hover && inMouseDown(0)      ? texBronzePress
              : hover                        ? texBronzeSel
                                             : texBronzeHover;
  if (t != texBronzePress) drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
  drawTex(dst, r, t);
  double qx = r.x + (r.w - textWidth("?", 20)) / 2;
  double qy = r.y + (r.h - 25) / 2;
  drawText(dst, "?", qx, qy + 1, 20, kTabShadow);
  drawText(dst, "?", qx, qy, 20, live ? kTabLive : colDim);
}

std::map<std::string, std::string> toastResWords() {
  std::map<std::string, std::string> m;
  for (const char* name : {"gold", "wood", "iron", "food"}) {
    m[name] = name;
    // Keys are lowered because toastLayout lowers each word before its lookup.
    std::string tr = lowerUTF8(lang::Text(std::string("res.") + name));
    if (!tr.empty()) m[tr] = name;
  }
  return m;
}

// Only the first character counts, so "3k" and "120," pass, while "-5" and a word of mere
// punctuation do not.
bool toastIsNumber(std::string_view w) {
  w = trimRight(w, ",.:;");
  return !w.empty() && w.front() >= '0' && w.front() <= '9';
}

std::vector<std::vector<toastTok>> toastLayout(Assets* assets, std::string_view text, double size, double maxW) {
  const double sp = textWidth(" ", size);
  const std::map<std::string, std::string> words = toastResWords();
  std::vector<std::vector<toastTok>> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view src = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::vector<toastTok> line;
    double lw = 0;
    // Starts empty on each source line, so a number before a newline does not turn the next line's
    // first word into an icon. A wrap at maxW keeps it.
    std::string_view prev;
    size_t i = 0;
    while (i < src.size()) {
      while (i < src.size() && isLineSpace(src[i])) ++i;
      size_t j = i;
      while (j < src.size() && !isLineSpace(src[j])) ++j;
      if (j == i) break;
      std::string_view word = src.substr(i, j - i);
      i = j;
      toastTok tok{std::string(word), "", textWidth(word, size)};
      // In "120 gold." the core "gold" is looked up and the "." stays as the token's text, drawn
      // after the icon.
      std::string_view core = trimRight(word, ",.:;!");
      if (!prev.empty() && toastIsNumber(prev)) {
        auto it = words.find(lowerUTF8(core));
        if (it != words.end()) {
          Image img = resPicture(assets, it->second);
          if (img) {
            std::string punct(word.substr(core.size()));
            tok.width = pictureWidth(img, size) + (punct.empty() ? 0 : textWidth(punct, size));
            tok.res = it->second;
            tok.text = std::move(punct);
          }
        }
      }
      prev = word;
      double need = tok.width + (line.empty() ? 0 : sp);
      if (!line.empty() && lw + need > maxW) {
        out.push_back(std::move(line));
        line.clear();
        lw = 0;
        // The first token of a row has no space before it, so the space counted in need is
        // dropped.
        need = tok.width;
      }
      line.push_back(std::move(tok));
      lw += need;
    }
    // Pushed even when empty, so a blank source line keeps its place in the toast.
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

double toastLineWidth(const std::vector<toastTok>& line, double size) {
  double w = 0;
  for (const toastTok& t : line) w += t.width;
  if (line.size() > 1) w += textWidth(" ", size) * static_cast<double>(line.size() - 1);
  return w;
}

void drawToastLine(Assets* assets, Image& dst, const std::vector<toastTok>& line, RGBA c, double x, double y,
                   double size) {
  const double sp = textWidth(" ", size);
  for (size_t i = 0; i < line.size(); ++i) {
    const toastTok& t = line[i];
    if (i > 0) x += sp;
    if (!t.res.empty()) {
      Image img = resPicture(assets, t.res);
      if (img && img.height() > 0) {
        double s = (size + 2) / img.height();
        engine::DrawImageOptions op;
        op.geoM.scale(s, s);
        op.geoM.translate(x, y + 1);
        op.filter = engine::Filter::linear;
        drawImg(dst, img, &op);
        if (!t.text.empty()) drawText(dst, t.text, x + pictureWidth(img, size), y, size, c);
      }
    } else {
      drawText(dst, t.text, x, y, size, c);
    }
    // Advances by the width from the layout, so later tokens keep their places even if the picture
    // is not found now.
    x += t.width;
  }
}

}  // namespace qm::desk
