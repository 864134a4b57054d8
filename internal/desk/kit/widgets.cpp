/*
 * Lays out, draws and runs the widgets of a pane in one call each: a widget reserves its cell with
 * place, leaves early when vis rejects it, then draws and reads the click. Reserving comes before
 * the visibility test, so a widget that isn't drawn still takes its room and the layout stays put.
 * What must outlast the call, such as fields, focus and ticks, lives in kit under the caller's id.
 * beginBox and endBox work as a pair around other widgets.
 */
#include <algorithm>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/kit/mask.h"

namespace qm::desk {

namespace {

constexpr RGBA kWash{112, 16, 12, 120};
constexpr RGBA kLabelShadow{13, 10, 6, 255};
constexpr RGBA kGoodLabel{255, 243, 207, 255};

void playClick() {
  if (soundHook) soundHook(1);
}

}  // namespace

bool pane::button(std::string_view lbl, bool enabled, std::string_view k) { return buttonWith(lbl, enabled, k, nullptr); }

bool pane::buttonWith(std::string_view lbl, bool enabled, std::string_view k, const Image* icon) {
  double iconRoom = icon ? 26 : 0;
  // Half the margin stands left of the content. A tight button outside phoneStyle with an icon and
  // a label 60 wide is 60 + 16 + 26 = 102 wide, and its label starts 8 + 26 = 34 in.
  double margins = tight ? (phoneStyle ? 22 : 16) : 26;
  rect b = place(textWidth(lbl, 14) + margins + iconRoom, paneBtnH);
  lastBtn = b;
  if (!vis(b)) return false;
  auto [mx, my] = pointer();
  // The pointer must be inside r as well as the button, so a part reaching outside r doesn't light
  // up. An open modal turns hovering off.
  bool hover = enabled && b.has(mx, my) && r.has(mx, my) && !kit.modalOn();
  double lx = b.x + margins / 2 + iconRoom;
  double ly = b.y + b.h / 2 - 10;
  double iconTop = b.y + (b.h - 20) / 2;
  bool danger = k == "danger", goodKind = k == "good";
  std::string_view element = goodKind ? "ui.button.main" : danger ? "ui.button.warning" : "ui.button";
  std::string_view state = !enabled ? "disabled" : hover && inMouseDown(0) ? "pressed" : hover ? "hover" : "normal";
  // A skin for the element wins. Without one phoneStyle gives bronze, and the rest gets flat
  // fills, including danger buttons in phoneStyle while deskFrames is off.
  if (auto [look, skinned] = skinLook(element, state); skinned) {
    drawSkinState(dst, b, look);
    drawIconAt(dst, icon, b.x + 12, iconTop);
    drawText(dst, lbl, lx, ly, 14, skinColor(look.Text, enabled ? colText : colDim));
  } else if (phoneStyle && (!danger || deskFrames)) {
    // goodKind is tested before hover, so a good button keeps its hover texture while held down
    // and never takes the pressed one.
    texKind t = !enabled  ? texBronzeOff
                : goodKind ? (hover ? texBronzeMainHover : texBronzeMain)
                : hover    ? (inMouseDown(0) ? texBronzePress : texBronzeHover)
                           : texBronze;
    if (t != texBronzePress) drawTex(dst, {b.x, b.y + 2, b.w, b.h}, texShadow);
    drawTex(dst, b, t);
    // Translucent and inset by 3, so the bronze shows through and its rim stays bare.
    if (enabled && danger) fillRect(dst, b.x + 3, b.y + 3, b.w - 6, b.h - 6, kWash);
    drawIconAt(dst, icon, b.x + 12, iconTop);
    RGBA c = !enabled ? colDim : goodKind ? kGoodLabel : colText;
    drawText(dst, lbl, lx, ly + 1, 14, kLabelShadow);
    drawText(dst, lbl, lx, ly, 14, c);
  } else {
    RGBA fill = goodKind ? colGoodBg : danger ? colDanger : colButton;
    if (hover) fill = colButtonH;
    if (!enabled) fill = colPanel2;
    fillRect(dst, b.x, b.y, b.w, b.h, fill);
    strokeRect(dst, b.x, b.y, b.w, b.h, 1, colLine);
    drawIconAt(dst, icon, b.x + 9, iconTop);
    drawText(dst, lbl, lx, ly, 14, enabled ? colText : colDim);
  }
  if (enabled && hit(b)) {
    playClick();
    return true;
  }
  return false;
}

bool pane::link(std::string_view lbl) {
  double lw = textWidth(lbl, 14);
  rect b = place(lw + 4, paneLinkH);
  if (!vis(b)) return false;
  drawText(dst, lbl, b.x, b.y + 3, 14, colGold);
  fillRect(dst, b.x, b.y + 22, lw, 1, colGold);
  return hit(b);
}

desk::field& pane::input(const std::string& id, std::string_view lbl, double width, int max, std::string_view hint) {
  desk::field& f = kit.field(id, lbl, max);
  // An empty hint leaves the one already stored in the field.
  if (!hint.empty()) f.hint = std::string(hint);
  f.focused = kit.focus == id;
  // The label goes to the left when cx is above 0, rowBox is unset and label and box both fit in
  // w. Otherwise it goes above the box, in the taller cell further down.
  if (cx > 0 && !rowBox) {
    double labelRoom = textWidth(lbl, 13) + 8;
    if (cx + labelRoom + width <= w) {
      rect b = place(labelRoom + width, inputBoxH);
      rect box{b.x + labelRoom, b.y, width, inputBoxH};
      if (!vis(b)) return f;
      if (hit(box)) kit.focusOn(id);
      // Read again because the click just handled may have moved the focus here, and draw should
      // show that at once.
      f.focused = kit.focus == id;
      kit.order.push_back(id);
      drawText(dst, lbl, b.x, b.y + 8, 13, colDim);
      // The label stands on the left here, so the box is drawn without its own.
      std::string keep = std::move(f.label);
      // A moved-from string has unspecified content, so it is emptied explicitly before drawing.
      f.label.clear();
      f.draw(dst, box, blinkOn());
      f.label = std::move(keep);
      return f;
    }
  }
  rect b = place(width, inputCellH);
  // Makes a later input that still finds this set put its label above the box too.
  rowBox = true;
  rect box{b.x, b.y + inputLabelH, width, inputBoxH};
  if (!vis(b)) return f;
  if (hit(box)) kit.focusOn(id);
  f.focused = kit.focus == id;
  kit.order.push_back(id);
  f.draw(dst, box, blinkOn());
  return f;
}

bool pane::checkboxNoted(const std::string& id, std::string_view lbl, std::string_view note, bool def,
                         const Image* icon) {
  (void)note;
  // def counts on the first call for an id; after that the stored tick wins, whatever def says.
  bool& state = kit.checks.try_emplace(id, def).first->second;
  double iconRoom = icon ? 26 : 0;
  double h = paneCheckH;
  double bw = textWidth(lbl, 14) + 34 + iconRoom;
  std::vector<std::string> lines;
  if (touchMode && bw > w) {
    lines = wrapCached(lbl, 14, w - 34 - iconRoom);
    bw = w;
    // Each wrapped line after the first adds 19, so three lines add 38. The max keeps the unsigned
    // subtraction from wrapping round when there are no lines.
    h += 19 * static_cast<double>(std::max<size_t>(1, lines.size()) - 1);
  } else {
    lines.emplace_back(lbl);
  }
  rect b = place(bw, h);
  if (!vis(b)) return state;
  if (!skinBox(dst, {b.x, b.y + 3, 20, 20}, "ui.checkbox", state ? "selected" : "normal")) {
    fillRect(dst, b.x, b.y + 3, 20, 20, colBG);
    strokeRect(dst, b.x, b.y + 3, 20, 20, 1, colLine);
    if (state) fillRect(dst, b.x + 4, b.y + 7, 12, 12, colGold);
  }
  drawIconAt(dst, icon, b.x + 28, b.y + 3);
  for (size_t i = 0; i < lines.size(); ++i) {
    drawText(dst, lines[i], b.x + 28 + iconRoom, b.y + 4 + 19 * static_cast<double>(i), 14, colText);
  }
  // The tick was drawn before this toggle, so the caller gets the new state now and the picture
  // follows on the next draw.
  if (hit(b)) state = !state;
  return state;
}

bool pane::checkbox(const std::string& id, std::string_view lbl, bool def) {
  return checkboxNoted(id, lbl, lbl, def, nullptr);
}

bool pane::checkboxWith(const std::string& id, std::string_view lbl, bool def, const Image* icon) {
  return checkboxNoted(id, lbl, lbl, def, icon);
}

void pane::meter(double fraction, double width, RGBA c) {
  rect b = place(width, 12);
  if (!vis(b)) return;
  double f = std::clamp(fraction, 0.0, 1.0);
  fillRect(dst, b.x, b.y + 2, width, 8, colBG);
  fillRect(dst, b.x, b.y + 2, width * f, 8, c);
  strokeRect(dst, b.x, b.y + 2, width, 8, 1, colLine);
}

void pane::spark(const std::vector<double>& values, double width) {
  rect b = place(width, 22);
  // Fewer than two values make no line, and n below would be 0. The room stays reserved, so the
  // layout doesn't jump when values arrive.
  if (!vis(b) || values.size() < 2) return;
  // The largest value reaches the top, and the floor of 0.01 avoids dividing by zero when all are
  // 0. Values 0, 5 and 10 land 21, 11 and 1 below b.y.
  double scale = std::max(0.01, *std::max_element(values.begin(), values.end()));
  double n = static_cast<double>(values.size() - 1);
  auto px = [&](size_t i) { return b.x + static_cast<double>(i) * width / n; };
  auto py = [&](size_t i) { return b.y + 21 - values[i] * 20 / scale; };
  for (size_t i = 1; i < values.size(); ++i) {
    vecStrokeLine(dst, static_cast<float>(px(i - 1)), static_cast<float>(py(i - 1)), static_cast<float>(px(i)),
                  static_cast<float>(py(i)), 1.2f, colGold, true);
  }
}

boxMark pane::beginBox(std::string_view title) {
  nl();
  // Keeps the start, indent and width from before the inset. endBox needs this same mark to
  // restore them, so nested boxes must close in reverse order.
  boxMark m{cy, ind, w, {}};
  cy += 8;
  ind += 12;
  w -= 24;
  ++boxDepth;
  if (!title.empty()) {
    textBlockW(title, 16, colGold, w);
    gap(2);
  }
  return m;
}

void pane::endBox(const boxMark& m) {
  nl();
  cy += 8;
  ind = m.ind;
  w = m.w;
  --boxDepth;
  // The height is known only now that the content has run, so the frame is drawn last, over the
  // content.
  rect box{r.x + 14 + ind, r.y + m.y0 - sc->y, w, cy - m.y0};
  if (vis(box)) {
    strokeRect(dst, box.x, box.y, box.w, box.h, 1, colLine);
    // An edge colour with zero alpha counts as unset and gives gold.
    fillRect(dst, box.x, box.y, 3, box.h, m.edge.a == 0 ? colGold : m.edge);
  }
  cy += 10;
}

// Returns the masked text whole if it fits, else the longest prefix that fits, cut back to a whole
// word where possible and with no ellipsis. At least one character remains, even if it is too
// wide.
std::string fitWords(std::string_view t, double size, double width) {
  std::string s = mask(t);
  if (textWidth(s, size) <= width) return s;
  // Holds byte offsets of characters, with the end of the text last, so the cuts below never split
  // a multi-byte character.
  std::vector<size_t> at = utf8::starts(s);
  size_t n = at.size() - 1;
  while (n > 1) {
    --n;
    if (textWidth(std::string_view(s).substr(0, at[n]), size) <= width) break;
  }
  std::string_view prefix = std::string_view(s).substr(0, at[n]);
  // Cut at a word boundary only when the prefix has one after its first character.
  size_t space = prefix.find(' ', at[1]);
  bool wholeText = at[n] == s.size();
  bool beforeSpace = at[n] < s.size() && s[at[n]] == ' ';
  // For "Iron gate", the prefix "Iron ga" is cut back to "Iron", while the prefix "Iron" stays
  // because a space follows it.
  if (space == std::string_view::npos || wholeText || beforeSpace) return std::string(prefix);
  std::string_view cut = prefix.substr(0, prefix.rfind(' '));
  while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
  return std::string(cut);
}

}  // namespace qm::desk
