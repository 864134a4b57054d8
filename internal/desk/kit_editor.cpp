/*
 * Edits a line or block of text from the keyboard and mouse. keys decodes the value into runes,
 * applies typing, Enter, movement, deletion and select-all in that order, and encodes it back if
 * something changed. mouse moves the same caret and anchor, with the selection lying between the
 * two in either direction; indexAtX turns a pixel position into such a caret index.
 */
#include <algorithm>

#include "engine/input.h"
#include "internal/desk/input.h"
#include "internal/desk/kit_state.h"
#include "internal/desk/kit_utf8.h"

namespace qm::desk {

namespace {

using runes = std::vector<char32_t>;

// True in the tick the key went down, then from 27 ticks held every third
// tick: a held key repeats at 20 a second after 450 ms.
bool keyRepeat(engine::Key k) {
  int d = engine::keyPressDuration(k);
  return d == 1 || (d > 24 && d % 3 == 0);
}

// Unlike keyRepeat, a held key fires once here.
bool keyOnce(engine::Key k) { return engine::isKeyJustPressed(k); }

// Replaces the selection with s, keeping the rune limit; returns whether the text changed.
bool insertRunes(editor& ed, runes& text, const runes& s, int max) {
  int lo = std::min(ed.caret, ed.anchor), hi = std::max(ed.caret, ed.anchor);
  int n = static_cast<int>(s.size());
  if (max > 0) {
    // The selection's runes count as free, since they are about to go. With max 10, 9 runes and 2
    // of them selected, room is 10 - 7 = 3, so 5 typed runes are cut to 3. Text already over the
    // limit gives a negative room, which the clamp turns into 0.
    int room = max - (static_cast<int>(text.size()) - (hi - lo));
    n = std::clamp(room, 0, n);
  }
  // With no room but a selection, the edit still goes on and deletes the selection.
  if (n == 0 && lo == hi) return false;
  text.erase(text.begin() + lo, text.begin() + hi);
  text.insert(text.begin() + lo, s.begin(), s.begin() + n);
  ed.caret = ed.anchor = lo + n;
  return true;
}

bool removeRange(editor& ed, runes& text, int lo, int hi) {
  if (lo >= hi) return false;
  text.erase(text.begin() + lo, text.begin() + hi);
  ed.caret = ed.anchor = lo;
  return true;
}

}  // namespace

bool editor::keys(std::string& value, int maxRunes, bool multiline, bool masked) {
  (void)masked;  // masking only bars copying out, and these keys copy nothing
  runes text = utf8::decode(value);
  int count = static_cast<int>(text.size());
  // A value that differs from the last one seen was set from outside, so the old caret means
  // nothing and goes to the end.
  if (!seenOK || seen != value) {
    caret = anchor = count;
    seen = value;
    seenOK = true;
    wantX = -1;
  } else {
    caret = std::clamp(caret, 0, count);
    anchor = std::clamp(anchor, 0, count);
  }
  bool ctrl = engine::ctrlHeld();
  bool shift = engine::shiftHeld();
  bool changed = false;

  runes typed;
  for (char32_t c : utf8::decode(engine::typedText())) {
    // Drops control characters; line breaks come in through the Enter branch instead.
    if (c >= 32 && c != 127) typed.push_back(c);
  }
  if (!typed.empty()) {
    changed |= insertRunes(*this, text, typed, maxRunes);
    wantX = -1;
  }
  if (multiline && (keyOnce(engine::Key::Enter) || keyOnce(engine::Key::KPEnter))) {
    changed |= insertRunes(*this, text, {U'\n'}, maxRunes);
    wantX = -1;
  }

  // Movement: the first key that fires acts; Shift keeps the anchor.
  int lo = std::min(caret, anchor), hi = std::max(caret, anchor);
  int n = static_cast<int>(text.size());
  bool moved = true;
  if (keyRepeat(engine::Key::Left)) {
    // Without Shift, a selection collapses to its near edge rather than moving the caret one rune.
    if (lo == hi || shift) caret = std::max(0, caret - 1);
    else caret = lo;
  } else if (keyRepeat(engine::Key::Right)) {
    if (lo == hi || shift) caret = std::min(n, caret + 1);
    else caret = hi;
  } else if (keyRepeat(engine::Key::Home)) {
    caret = 0;
  } else if (keyRepeat(engine::Key::End)) {
    caret = n;
  } else {
    moved = false;
  }
  if (moved && !shift) anchor = caret;
  wantX = -1;

  // Taken again, because the movement above may have changed or collapsed the selection.
  lo = std::min(caret, anchor);
  hi = std::max(caret, anchor);
  if (keyRepeat(engine::Key::Backspace)) {
    changed |= lo != hi ? removeRange(*this, text, lo, hi) : removeRange(*this, text, std::max(0, caret - 1), caret);
  } else if (keyRepeat(engine::Key::Delete)) {
    changed |= lo != hi ? removeRange(*this, text, lo, hi)
                        : removeRange(*this, text, caret, std::min(static_cast<int>(text.size()), caret + 1));
  }

  if (ctrl && keyOnce(engine::Key::A)) {
    anchor = 0;
    caret = static_cast<int>(text.size());
  }

  if (changed) value = utf8::encode(text);
  // Remembers this edit as our own, or the next call would throw the caret to the end.
  seen = value;
  return changed;
}

void editor::mouse(const std::vector<std::string>& shownRunes, rect box, const std::function<int(double)>& hitIndex) {
  int n = static_cast<int>(shownRunes.size());
  if (clicked(box)) {
    int i = std::clamp(hitIndex(pendingClick.x), 0, n);
    caret = i;
    // With Shift the anchor stays, so the click extends the selection.
    if (!engine::shiftHeld()) anchor = i;
    dragging = true;
    clickCount = 1;
    wantX = -1;
    return;
  }
  if (!dragging) return;
  if (!inMouseDown(0)) {
    dragging = false;
    return;
  }
  // The box isn't tested during a drag, so selecting goes on when the pointer leaves it.
  caret = std::clamp(hitIndex(pointer().first), 0, n);
}

// Finds the caret position nearest to x by binary search, which relies on prefixes not getting
// narrower as runes are added. With edges at 0, 10, 20 and 30, x = 14 finds 20 first and then
// picks 10, as 6 is more than 4; a tie at 15 goes to the right.
int indexAtX(const std::vector<std::string>& runes, double size, double x) {
  int n = static_cast<int>(runes.size());
  if (x <= 0 || n == 0) return 0;
  std::string prefix;
  auto widthOf = [&](int k) {
    prefix.clear();
    for (int i = 0; i < k; ++i) prefix += runes[i];
    return textWidth(prefix, size);
  };
  int lo = 0, hi = n + 1;  // smallest k in [0, n] whose prefix is at least x wide; n + 1 for none
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (mid <= n && widthOf(mid) >= x) hi = mid;
    else lo = mid + 1;
  }
  int k = lo;
  if (k == 0) return 0;
  if (k > n) return n;
  double wk = widthOf(k), wp = widthOf(k - 1);
  return (wk - x > x - wp) ? k - 1 : k;
}

}  // namespace qm::desk
