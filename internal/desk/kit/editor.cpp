/*
 * Applies one frame of input to a UTF-8 string the caller owns. keys() syncs through follow(),
 * then lets the touch keyboards act in touch mode, or else sends typed characters and Enter
 * through insert() and the editing keys through edit(). insert() and edit() work on decoded runes,
 * write the text back and store it in seen; a text that differs from seen at the next follow()
 * counts as replaced from outside. mouse() changes only the selection and click state, and the
 * functions after it supply word bounds, paste filtering and line geometry.
 */
#include "internal/desk/kit/editor.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using runes = std::vector<char32_t>;
using engine::Key;

bool keyOnce(Key k) { return keyJust(k); }

// Unicode's White_Space property.
bool isSpaceRune(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// The three classes a double click tells apart: words, white space, the rest.
int runeClass(char32_t r) { return isWordRune(r) ? 0 : isSpaceRune(r) ? 1 : 2; }

// Format characters are mostly invisible, such as the zero-width joiner and the byte-order mark,
// and would give the caret stops with nothing to see.
bool isFormatRune(char32_t r) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

int runeCount(const runes& rs) { return static_cast<int>(rs.size()); }

}  // namespace

void editor::follow(std::string_view text) {
  int count = utf8::count(text);
  // seenOK tells a fresh editor from one that last left an empty text.
  if (!seenOK || seen != text) {
    // Someone else replaced the text (cleared after sending, preset by a screen).
    caret = anchor = count;
    seen = std::string(text);
    seenOK = true;
    wantX = -1;
  } else {
    // The text is the same, but caret and anchor are public and may have been set out of range.
    caret = std::clamp(caret, 0, count);
    anchor = std::clamp(anchor, 0, count);
  }
}

bool editor::keys(std::string& text, editOpts o) {
  follow(text);
  bool ctrl = ctrlDown();
  bool shift = shiftDown();

  if (touchMode) {
    // On the phone layout the host's text box or the on-screen keyboard does the typing.
    std::string was = text;
    // An open native box takes the whole frame; the on-screen keyboard does so only when its pump
    // returns true, and otherwise the key handling below still runs.
    if (nativeEditOpen) {
      nedit.pump(text, *this, o);
      return text != was;
    }
    if (mkb.pump(text, *this, o)) return text != was;
  }

  bool changed = false;
  runes typed;
  for (char32_t c : utf8::decode(engine::typedText())) {
    // Control characters and DEL are dropped because Enter, Backspace and the like are handled as
    // keys.
    if (c >= 32 && c != 127) typed.push_back(c);
  }
  if (!typed.empty()) {
    changed |= insert(text, typed, o.max);
    wantX = -1;
  }
  if (o.multi && (keyOnce(Key::Enter) || keyOnce(Key::KPEnter))) {
    static constexpr char32_t nl[] = {U'\n'};
    changed |= insert(text, nl, o.max);
    wantX = -1;
  }
  // The |= still calls edit() when typing has already changed the text, so an arrow or shortcut in
  // the same frame is not lost.
  changed |= edit(text, o, ctrl, shift, keyRepeat, keyOnce);
  return changed;
}

namespace {

// Where an insertion cut to n runes may end: never between a named emoji's
// U+E000 and its U+E001, so a cut leaves no half token behind.
int emojiSafeCut(std::span<const char32_t> s, int n) {
  if (n >= static_cast<int>(s.size())) return n;
  // The nearest marker before the cut decides: an end marker means the cut is outside a token, a
  // start marker that it may be inside one. With a, U+E000, x, y, U+E001 and n = 3, the scan stops
  // at index 1 and only the a is kept.
  for (int i = n - 1; i >= 0; --i) {
    if (s[i] == 0xE001) return n;
    if (s[i] == 0xE000) {
      for (size_t j = static_cast<size_t>(n); j < s.size(); ++j)
        if (s[j] == 0xE001) return i;
      // A start marker that is never closed is no token, so the cut stays where it was.
      return n;
    }
  }
  return n;
}

}  // namespace

bool editor::insert(std::string& text, std::span<const char32_t> s, int max) {
  runes rs = utf8::decode(text);
  int count = runeCount(rs);
  caret = std::clamp(caret, 0, count);
  anchor = std::clamp(anchor, 0, count);
  int lo = std::min(caret, anchor), hi = std::max(caret, anchor);
  int n = static_cast<int>(s.size());
  // The selection is about to go, so its runes count as free room: 4 runes with 2 selected and max
  // 4 leave 4 - (4 - 2) = 2. A text already over the limit gives a negative number, clamped to 0.
  if (max > 0) n = std::clamp(max - (count - (hi - lo)), 0, n);
  n = emojiSafeCut(s, n);
  // With a selection the call goes on even when n is 0: the selected text is removed and the text
  // counts as changed.
  if (n == 0 && lo == hi) return false;
  rs.erase(rs.begin() + lo, rs.begin() + hi);
  rs.insert(rs.begin() + lo, s.begin(), s.begin() + n);
  text = utf8::encode(rs);
  caret = anchor = lo + n;
  // Recording the editor's own change keeps follow() from taking it for an outside one and moving
  // the caret to the end.
  seen = text;
  seenOK = true;
  return true;
}

bool editor::edit(std::string& text, editOpts o, bool ctrl, bool shift, const keyTest& rep, const keyTest& once) {
  runes rs = utf8::decode(text);
  int n = runeCount(rs);
  caret = std::clamp(caret, 0, n);
  anchor = std::clamp(anchor, 0, n);
  bool changed = false;

  // Movement: the first key that fires acts; Shift keeps the anchor.
  int lo = std::min(caret, anchor), hi = std::max(caret, anchor);
  bool sel = lo != hi;
  bool moved = true, vertical = false;
  if (rep(Key::Left)) {
    // Without Shift or Ctrl, an arrow on a selection collapses it to the end on that side instead
    // of moving one rune further.
    caret = ctrl ? wordLeft(rs, caret) : (sel && !shift) ? lo : std::max(0, caret - 1);
  } else if (rep(Key::Right)) {
    caret = ctrl ? wordRight(rs, caret) : (sel && !shift) ? hi : std::min(n, caret + 1);
  } else if (rep(Key::Home)) {
    caret = (o.nav && o.nav->lineStart && !ctrl) ? o.nav->lineStart(caret) : 0;
  } else if (rep(Key::End)) {
    caret = (o.nav && o.nav->lineEnd && !ctrl) ? o.nav->lineEnd(caret) : n;
  } else if (o.nav && o.nav->vertical && rep(Key::Up)) {
    caret = o.nav->vertical(caret, -1, &wantX);
    vertical = true;
  } else if (o.nav && o.nav->vertical && rep(Key::Down)) {
    caret = o.nav->vertical(caret, +1, &wantX);
    vertical = true;
  } else {
    moved = false;
  }
  // The navigation callbacks come from the caller, so their result is brought into range before it
  // is used as an index.
  caret = std::clamp(caret, 0, n);
  if (moved && !shift) anchor = caret;
  if (!vertical) wantX = -1;

  // Keeps rs, n, caret, text and seen in step, since the clipboard part below reads them after a
  // deletion.
  auto remove = [&](int from, int to) {
    if (from >= to) return;
    rs.erase(rs.begin() + from, rs.begin() + to);
    n = runeCount(rs);
    caret = anchor = from;
    text = utf8::encode(rs);
    seen = text;
    changed = true;
  };

  // Deletion, Backspace first.
  lo = std::min(caret, anchor);
  hi = std::max(caret, anchor);
  if (rep(Key::Backspace)) {
    // A selection is removed as a whole; Ctrl matters only when nothing is selected.
    if (lo != hi) remove(lo, hi);
    else if (caret > 0) remove(ctrl ? wordLeft(rs, caret) : caret - 1, caret);
  } else if (rep(Key::Delete)) {
    if (lo != hi) remove(lo, hi);
    else if (caret < n) remove(caret, ctrl ? wordRight(rs, caret) : caret + 1);
  }

  // Clipboard and select-all. A password never leaves the field by copy or cut.
  lo = std::min(caret, anchor);
  hi = std::max(caret, anchor);
  bool cut = ctrl && once(Key::X);
  bool copy = ctrl && (once(Key::C) || once(Key::Insert) || cut);
  if (ctrl && once(Key::A)) {
    anchor = 0;
    caret = n;
  } else if (copy && lo != hi && !o.masked) {
    // The copy has to come first, because remove() erases these runes from rs.
    if (clipSet) clipSet(utf8::encode(rs, lo, hi));
    if (cut) remove(lo, hi);
  } else if ((ctrl && once(Key::V)) || (shift && once(Key::Insert))) {
    runes pasted = cleanPaste(clipGet ? clipGet() : std::string(), o.multi);
    // An empty paste must not reach insert(), which would delete the selection. insert() rewrites
    // text but not this rs, so nothing after it may read rs.
    if (!pasted.empty()) changed |= insert(text, pasted, o.max);
  }

  seen = text;
  seenOK = true;
  return changed;
}

void editor::mouse(rect r, const std::vector<std::string>& rs, const std::function<int(double, double)>& at) {
  int n = static_cast<int>(rs.size());
  if (clicked(r)) {
    editClock::time_point now = editNow ? editNow() : editClock::now();
    int x = pendingClick.x, y = pendingClick.y;
    // Time and distance are measured from the previous click, not the first of the run, and both
    // limits are strict: 449 ms continues the run, 450 ms starts a new one.
    bool run = clickN > 0 && now - lastClick < std::chrono::milliseconds(450) && std::abs(x - clickX) < 5 &&
               std::abs(y - clickY) < 5;
    clickN = run ? clickN + 1 : 1;
    lastClick = now;
    clickX = x;
    clickY = y;
    int i = std::clamp(at(x, y), 0, n);
    if (clickN == 1) {
      caret = i;
      // With Shift the old anchor stays, so the click extends the selection.
      if (!shiftDown()) anchor = i;
      dragging = true;
    } else if (clickN == 2) {
      // The displayed runes decide, so a masked text (all mask characters) is one run.
      runes shown;
      shown.reserve(rs.size());
      for (const std::string& s : rs) {
        size_t at0 = 0;
        // An empty entry becomes a space so that indexes in shown still match those in rs.
        shown.push_back(s.empty() ? U' ' : utf8::next(s, at0));
      }
      auto [wlo, whi] = wordAt(shown, i);
      anchor = wlo;
      caret = whi;
    } else {
      anchor = 0;
      caret = n;
    }
    wantX = -1;
    return;
  }
  if (!dragging) return;
  // A drag ends when the button is up, not when the pointer leaves r, so a selection can be pulled
  // past the edge of the box.
  if (!inMouseDown(0)) {
    dragging = false;
    return;
  }
  auto [px, py] = pointer();
  caret = std::clamp(at(px, py), 0, n);
}

// ---- word rules ----

bool isWordRune(char32_t r) {
  // Unicode files the underscore under punctuation, so the category test below would refuse it.
  if (r == U'_') return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    // Decimal digits of any script count, but not other numbers such as ½. Combining marks are not
    // listed either, so a separate accent ends a word.
    case UTF8PROC_CATEGORY_ND: return true;
    default: return false;
  }
}

// Skips what lies between words first, then the word itself: in "hello world" followed by two
// spaces, 13 goes back to 11 and then to 6.
int wordLeft(std::span<const char32_t> rs, int i) {
  i = std::clamp(i, 0, static_cast<int>(rs.size()));
  while (i > 0 && !isWordRune(rs[i - 1])) --i;
  while (i > 0 && isWordRune(rs[i - 1])) --i;
  return i;
}

// Takes the word first and the gap after it, so it lands on the next word's start: in "hello,
// world", 0 goes to 5 and then to 7.
int wordRight(std::span<const char32_t> rs, int i) {
  int n = static_cast<int>(rs.size());
  if (i >= n) return i;
  i = std::max(i, 0);
  while (i < n && isWordRune(rs[i])) ++i;
  while (i < n && !isWordRune(rs[i])) ++i;
  return i;
}

std::pair<int, int> wordAt(std::span<const char32_t> rs, int i) {
  int n = static_cast<int>(rs.size());
  if (n == 0) return {0, 0};
  // A position at the very end has no rune of its own, so the last rune's run is taken.
  i = std::clamp(i, 0, n - 1);
  int c = runeClass(rs[i]);
  int lo = i, hi = i + 1;
  while (lo > 0 && runeClass(rs[lo - 1]) == c) --lo;
  while (hi < n && runeClass(rs[hi]) == c) ++hi;
  return {lo, hi};
}

std::vector<char32_t> cleanPaste(std::string_view s, bool multi) {
  runes in = utf8::decode(s);
  runes out;
  out.reserve(in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    char32_t c = in[k];
    if (c == U'\r') {
      if (k + 1 < in.size() && in[k + 1] == U'\n') continue;  // the LF that follows stands for the pair
      c = U'\n';
    }
    // Newline and tab are tested before the control check, which would otherwise drop them as
    // values below 32.
    if (c == U'\n') {
      out.push_back(multi ? U'\n' : U' ');
    } else if (c == U'\t') {
      out.push_back(U' ');
    } else if (c < 32 || c == 127 || isFormatRune(c)) {
      continue;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool keyRepeat(Key k) {
  int d = engine::keyPressDuration(k);
  return d == 1 || (d > 24 && d % 3 == 0);
}

bool ctrlDown() { return engine::ctrlHeld(); }
bool shiftDown() { return engine::shiftHeld(); }

// ---- geometry ----

int indexAtX(const std::vector<std::string>& runes, double size, double x) {
  int n = static_cast<int>(runes.size());
  if (x <= 0 || n == 0) return 0;
  std::string prefix;
  // Measures the joined prefix instead of adding up single runes, since kerning can make the two
  // differ.
  auto widthOf = [&](int k) {
    prefix.clear();
    for (int i = 0; i < k; ++i) prefix += runes[i];
    return textWidth(prefix, size);
  };
  // The search relies on widths that never shrink as the prefix grows.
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
  // Picks the nearer edge of the rune under x, a tie going right: with edges at 10 and 20, x = 14
  // gives k - 1 and x = 15 gives k.
  return (wk - x > x - wp) ? k - 1 : k;
}

std::vector<vline> layoutText(std::span<const char32_t> rs, double size, double w) {
  std::vector<vline> out;
  int n = static_cast<int>(rs.size());
  std::string buf;
  int i = 0;
  while (true) {
    int j = i;
    while (j < n && rs[j] != U'\n') ++j;
    // Gives an empty text, a blank line and the place after a final newline a line of their own:
    // "ab\n" yields {0, 2} and {3, 3}.
    if (i == j) out.push_back({i, i});
    for (int s = i; s < j;) {
      // The longest prefix from s that fits, at least one rune. A prefix's
      // width grows with its length, so the end is found by doubling the
      // step and then halving it: a few measurements per line instead of one
      // per rune, which made long messages take seconds to lay out.
      auto fits = [&](int end) {
        // One rune is accepted whatever its width; otherwise a very narrow w would never let s
        // advance.
        if (end <= s + 1) return true;
        buf.clear();
        for (int m = s; m < end; ++m) utf8::append(buf, rs[m]);
        return textWidth(buf, size) <= w;
      };
      int good = s + 1, step = 8;
      int bad = j + 1;  // the first end known not to fit; j + 1 for none
      while (good < j) {
        int probe = std::min(j, good + step);
        if (!fits(probe)) {
          bad = probe;
          break;
        }
        good = probe;
        step *= 2;
      }
      // Here good fits and bad does not, and the gap is halved until they touch. From s = 0 with
      // room for 30 of 100 runes, the probes 9 and 25 fit and 57 fails; then 41, 33, 29, 31 and 30
      // are tried, leaving good at 30.
      while (bad - good > 1 && good < j) {
        int mid = good + (bad - good) / 2;
        if (fits(mid)) good = mid;
        else bad = mid;
      }
      int k = good;
      // The place after the last space of what fits.
      int afterSpace = -1;
      for (int m = k - 1; m >= s; --m) {
        if (rs[m] == U' ') {
          afterSpace = m + 1;
          break;
        }
      }
      // When the rest of the hard line fits it is taken whole, before its last space can cause a
      // needless break.
      if (k == j) {
        out.push_back({s, j});
        break;
      }
      // The space stays at the end of its line, so soft-broken lines join without a missing index;
      // with no space the word is cut at k.
      int e = afterSpace > s ? afterSpace : k;
      out.push_back({s, e});
      s = e;
    }
    if (j >= n) break;
    i = j + 1;
  }
  return out;
}

int lineOf(const std::vector<vline>& lines, int caret) {
  // Scanning from the end finds the last line that starts at or before the caret. An empty list
  // gives 0 as well, so a caller must not index with the result unchecked.
  for (int k = static_cast<int>(lines.size()) - 1; k >= 1; --k) {
    if (lines[k].start <= caret) return k;
  }
  return 0;
}

}  // namespace qm::desk
