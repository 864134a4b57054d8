/*
 * Runs the drop-down lists: where they open, how they scroll, what a click picks and how head and
 * list are painted. flatSelectClick settles geometry and input first, then the callers paint the
 * head and test it for a toggle. The list is painted later, through an overlay the caller runs or
 * one queued for runDropOverlays, so that it covers widgets painted in between. Open flags and
 * scroll positions are kept by id between frames.
 */
#include "internal/desk/kit/select.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

bool isOpen(const std::string& id) {
  auto it = kit.open.find(id);
  return it != kit.open.end() && it->second;
}

void closeList(const std::string& id) { kit.open.erase(id); }

void toggle(const std::string& id) {
  if (isOpen(id)) {
    closeList(id);
  } else {
    kit.open[id] = true;
  }
}

// The first match wins when values repeat; -1 means the value is not among the options.
int indexOf(const std::vector<opt>& opts, const std::string& v) {
  for (size_t i = 0; i < opts.size(); ++i) {
    if (opts[i].v == v) return static_cast<int>(i);
  }
  return -1;
}

bool inRange(int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; }

}  // namespace

// Tells whether a list was really open; an id stored with a false flag does not count.
bool closeDropDowns() {
  bool any = false;
  for (const auto& [id, open] : kit.open) any = any || open;
  kit.open.clear();
  dropID.clear();
  return any;
}

selectResult flatSelectClick(const std::string& id, rect head, const std::vector<std::string>& labels,
                             double iconW, int cur) {
  selectResult res;
  res.value = cur;
  const int n = static_cast<int>(labels.size());
  const double rowH = std::max(head.h - 2, 24.0);
  double listW = head.w;
  // The list may grow wider than its head to hold the longest label, but is never narrower.
  for (const std::string& l : labels) listW = std::max(listW, 24 + textWidth(l, 14) + iconW);

  int shown = n;
  double top = head.y + head.h;
  const double screenH = dropScreen.h;
  // The list opens upwards only if it does not fit below and there is more room above. With a
  // screen 300 high, a head at y 200 and 28 high, and ten rows of 26, 68 is left below, so 7 rows
  // go above, from y 18. A screen height of 0 skips the fitting.
  if (screenH > 0 && head.y + head.h + n * rowH > screenH - 4) {
    double below = screenH - 4 - (head.y + head.h);
    // At least three rows, even when part of the list leaves the screen.
    if (head.y > below) {
      shown = std::min(n, std::max(3, static_cast<int>(std::floor(head.y / rowH))));
      top = head.y - shown * rowH;
    } else {
      shown = std::min(n, std::max(3, static_cast<int>(std::floor(below / rowH))));
    }
  }

  flatList& fl = res.fl;
  fl.r = {head.x, top, listW, shown * rowH};
  fl.rowH = rowH;
  fl.n = shown;
  fl.total = n;
  // The position outlives closing, so it is clamped again in case the options became fewer. shown
  // never exceeds n, which keeps the bounds in order even for an empty list.
  int& first = dropScrollN[id];
  first = std::clamp(first, 0, n - shown);

  // Comes before the click handling, so a list closed by a modal takes no click.
  if (isOpen(id) && kit.modalOn()) closeList(id);

  if (isOpen(id) && shown < n) {
    // Read every frame so that notches over another place do not pile up.
    int rows = rowScroll("drop:" + id, rowH);
    auto [mx, my] = pointer();
    if (rows != 0 && fl.r.has(mx, my)) first = std::clamp(first - rows, 0, n - shown);
  }
  fl.first = first;

  if (isOpen(id) && pendingClick.ok) {
    int cx = pendingClick.x, cy = pendingClick.y;
    if (head.has(cx, cy)) {
      // The head's own click test toggles the list.
    } else if (fl.r.has(cx, cy)) {
      // With the list's top at 240, rows of 26 and first at 5, a click at y 300 gives 5 + floor(60
      // / 26) = 7.
      int row = first + static_cast<int>(std::floor((cy - fl.r.y) / rowH));
      if (row < first + shown && row < n) {
        res.value = row;
        // Picking the current row closes the list without reporting a change.
        res.changed = row != cur;
      }
      closeList(id);
      // Used up here, so that no widget under the list takes it too. A click outside closes the
      // list but stays pending.
      pendingClick.ok = false;
    } else {
      closeList(id);
    }
  }

  // Tested again because the click may just have closed the list. One toggled open after this call
  // is registered on the next.
  if (isOpen(id)) {
    dropList = fl.r;
    dropID = id;
    dropSeen = true;
    shield(fl.r);
  }
  return res;
}

// Five one-pixel rows, 9, 7, 5, 3 and 1 wide; up puts the widest at the bottom.
void caret(Image& dst, double x, double y, bool up) {
  for (int i = 0; i < 5; ++i) {
    double ry = up ? y + 4 - i : y + i;
    fillRect(dst, x + i, ry, 9 - 2 * i, 1, colGold);
  }
}

void paintFlatHead(Image& dst, rect r, std::string_view label, const Image* icon, bool open) {
  auto [mx, my] = pointer();
  fillRect(dst, r.x, r.y, r.w, r.h, open || r.has(mx, my) ? colPanel : colBG);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  double tx = r.x + 8;
  if (icon && *icon) {
    drawIconAt(dst, icon, tx, r.y + (r.h - 20) / 2);
    tx += 26;
  }
  // Keeps 22 free on the right for the caret: a head 150 wide leaves the label 120, or 94 beside
  // an icon.
  drawText(dst, fit(label, 14, r.w - (tx - r.x) - 22), tx, r.y + r.h / 2 - 10, 14, colText);
  caret(dst, r.x + r.w - 16, r.y + r.h / 2 - 2, open);
}

void paintFlatList(Image& dst, const flatList& fl, const std::vector<std::string>& labels,
                   const std::vector<Image>& icons, int cur) {
  rect grown{fl.r.x - 1, fl.r.y - 1, fl.r.w + 2, fl.r.h + 2};
  if (!skinBox(dst, grown, "ui.select.list", "normal")) {
    fillRect(dst, grown.x, grown.y, grown.w, grown.h, colLine);
    // Leaves a one-pixel frame of the line colour showing around the list.
    fillRect(dst, fl.r.x, fl.r.y, fl.r.w, fl.r.h, colBG);
  }
  auto [mx, my] = pointer();
  for (int i = 0; i < fl.n; ++i) {
    int idx = fl.first + i;
    if (!inRange(idx, labels.size())) break;
    rect row{fl.r.x, fl.r.y + i * fl.rowH, fl.r.w, fl.rowH};
    if (row.has(mx, my)) fillRect(dst, row.x, row.y, row.w, row.h, colButtonH);
    double tx = row.x + 10;
    // icons may be shorter than labels or empty, as selectBox passes it; such rows start at the
    // text.
    if (inRange(idx, icons.size()) && icons[idx]) {
      drawIconAt(dst, &icons[idx], tx, row.y + (row.h - 20) / 2);
      tx += 26;
    }
    drawText(dst, labels[idx], tx, row.y + row.h / 2 - 10, 14, idx == cur ? colGold : colText);
  }
  // Counted in rows, not pixels: first is the offset and n the visible amount.
  if (fl.n < fl.total) drawScrollBar(dst, fl.r, fl.first, fl.total, fl.n);
}

selectBoxResult selectBox(Image& dst, const std::string& id, rect r, const std::vector<std::string>& labels,
                          int cur) {
  // Runs before the head is painted, so a new choice shows in the same frame.
  selectResult s = flatSelectClick(id, r, labels, 0, cur);
  std::string_view head = inRange(s.value, labels.size()) ? std::string_view(labels[s.value]) : "";
  paintFlatHead(dst, r, head, nullptr, isOpen(id));
  if (!kit.modalOn() && clicked(r)) toggle(id);
  selectBoxResult out{s.value, s.changed, {}};
  // Labels and geometry are captured by value, as the caller's vector may be gone when the overlay
  // runs. Whether the list is open is asked only then, so a toggle just above already counts.
  out.overlay = [dst, id, fl = s.fl, labels, value = s.value]() mutable {
    if (isOpen(id)) paintFlatList(dst, fl, labels, {}, value);
  };
  return out;
}

dropBarResult dropBar(Image& dst, const std::string& id, rect r, const std::vector<opt>& opts,
                      const std::string& cur) {
  std::vector<std::string> labels;
  labels.reserve(opts.size());
  for (const opt& o : opts) labels.push_back(o.t);
  selectBoxResult s = selectBox(dst, id, r, labels, indexOf(opts, cur));
  dropBarResult out{cur, false, std::move(s.overlay)};
  if (s.changed && inRange(s.value, opts.size())) {
    out.value = opts[s.value].v;
    // Another option carrying the same value is not a change.
    out.changed = out.value != cur;
  }
  return out;
}

dropResult pane::dropdownIcons(const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                               const std::string& def, const std::function<Image(const std::string&)>& iconOf) {
  // def counts only on the first use of an id. value refers to the stored entry, so assigning to
  // it below saves the choice.
  std::string& value = kit.sel.try_emplace(id, def).first->second;
  std::vector<std::string> labels;
  labels.reserve(opts.size());
  for (const opt& o : opts) labels.push_back(o.t);
  int cur = indexOf(opts, value);

  std::vector<Image> icons;
  double iconW = 0;
  if (iconOf) {
    icons.reserve(opts.size());
    for (const opt& o : opts) {
      icons.push_back(iconOf(o.v));
      // One icon is enough to reserve the width for every row.
      if (icons.back()) iconW = 26;
    }
  }

  double headW = 110;
  for (const std::string& l : labels) headW = std::max(headW, 34 + textWidth(l, 14) + iconW);
  if (!caption.empty()) {
    std::string c = std::string(caption) + ":";
    const double capW = textWidth(c, 14) + 4;
    // A caption starts a new row rather than end one without its box.
    if (cx > 0 && cx + capW + (tight ? 5 : 8) + std::min(w, headW) > w) nl();
    rect b = place(capW, paneBtnH);
    if (vis(b)) drawText(dst, c, b.x, b.y + b.h / 2 - 10, 14, colDim);
  }

  rect head = place(std::min(w, headW), paneBtnH);
  lastBtn = head;
  // A head out of sight cannot keep its list open; the stored value is returned untouched.
  if (!vis(head)) {
    closeList(id);
    return {value, false};
  }

  selectResult s = flatSelectClick(id, head, labels, iconW, cur);
  if (s.changed && inRange(s.value, opts.size())) {
    cur = s.value;
    value = opts[cur].v;
  }
  const Image* icon = inRange(cur, icons.size()) && icons[cur] ? &icons[cur] : nullptr;
  // A stored value that matches no option is shown as it is.
  std::string_view shown = cur >= 0 ? std::string_view(opts[cur].t) : std::string_view(value);
  paintFlatHead(dst, head, shown, icon, isOpen(id));
  if (hit(head)) {
    if (soundHook) soundHook(1);
    toggle(id);
  }
  if (isOpen(id)) {
    // Queued after the toggle, so a list opened by this click is painted in the same frame. Moving
    // icons is fine here because the head, which pointed into it, is already painted.
    dropOverlays.push_back([fl = s.fl, labels = std::move(labels), icons = std::move(icons), cur](Image& t) {
      paintFlatList(t, fl, labels, icons, cur);
    });
  }
  return {value, s.changed};
}

dropResult pane::dropdown(const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                          const std::string& def) {
  return dropdownIcons(id, caption, opts, def, nullptr);
}

dropResult syncDrop(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                    const std::string& cur) {
  // The caller's value overwrites the stored one on each call, so a pick lasts only if the caller
  // takes it over from the result.
  kit.sel[id] = cur;
  dropResult r = p.dropdown(id, caption, opts, cur);
  r.changed = r.changed && r.value != cur;
  return r;
}

void runDropOverlays(Image& target) {
  // Taken out first, so that a painter that queues again cannot grow the
  // list being walked.
  std::vector<std::function<void(Image&)>> painters;
  painters.swap(dropOverlays);
  for (auto& f : painters) f(target);
  painters.clear();
  if (dropOverlays.empty()) dropOverlays.swap(painters);  // keep the storage
  // flatSelectClick sets dropSeen for each open list it handles. If none did since the last run,
  // the remembered list is gone and its id is dropped.
  if (!dropSeen) dropID.clear();
  dropSeen = false;
}

}  // namespace qm::desk
