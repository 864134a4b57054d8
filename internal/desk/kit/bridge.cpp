/*
 * Carries text between the focused input and either the host's text box or an input method
 * session. Each pump of an input stamps the current input tick; the tick functions compare that
 * stamp with the new tick and end an edit whose input has stopped pumping. Both bridges remember
 * the address of the text and the value last exchanged, which is how they notice another input or
 * a change by the program. tickMobileKeyboard advances the shared tick counter, so it has to run
 * before tickNativeEdit. Focus is dropped here when the host or the user ends the edit.
 */
#include "internal/desk/kit/bridge.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

using runes = std::vector<char32_t>;

// Code points above 0xFFFF take a surrogate pair in UTF-16.
int unitsOf(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// UTF-16 length of the first k runes (k clamped to the text).
int unitsBefore(const runes& rs, int k) {
  k = std::clamp(k, 0, static_cast<int>(rs.size()));
  int u = 0;
  for (int i = 0; i < k; ++i) u += unitsOf(rs[i]);
  return u;
}

// The first rune whose UTF-16 offset reaches off; the rune count when none does.
int runeAtUnits(const runes& rs, int off) {
  // In "a😀b" the runes start at offsets 0, 1 and 3, so offset 2, inside the emoji, gives index 2,
  // the rune after it.
  int u = 0;
  for (int i = 0; i < static_cast<int>(rs.size()); ++i) {
    if (u >= off) return i;
    u += unitsOf(rs[i]);
  }
  return static_cast<int>(rs.size());
}

std::string firstRunes(std::string_view s, int n) {
  std::vector<size_t> at = utf8::starts(s);
  // The list of starts also holds the end of the text, hence one less than its size.
  int count = static_cast<int>(at.size()) - 1;
  if (n >= count) return std::string(s);
  return std::string(s.substr(0, at[std::max(n, 0)]));
}

void dropKitFocus() {
  // The field is looked up through the focus name, so its flag must be cleared before the name is.
  if (auto f = kit.fields.find(kit.focus); f != kit.fields.end()) f->second.focused = false;
  kit.focus.clear();
}


// The engine's own composer: the input method's composition and commits as
// the engine reports them each tick. The engine's text input knows no
// surrounding text, so commits never replace any.
struct sdlComposer : textComposer {
  composerHooks h;
  bool started = false;
  composeSession s;
  std::string comp;

  explicit sdlComposer(composerHooks hooks) : h(std::move(hooks)) {}

  std::expected<bool, std::string> update() override {
    // The session is requested once, on the first update; without one the error makes the keyboard
    // bridge discard this composer.
    if (!started) {
      std::optional<composeSession> got = h.newSession ? h.newSession() : std::nullopt;
      if (!got) return std::unexpected("desk: no input to compose for");
      s = std::move(*got);
      started = true;
    }
    engine::startTextInput(s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
    bool took = false;
    const std::string& typed = engine::typedText();
    if (!typed.empty()) {
      // Committed text takes the place of the composition, so comp is forgotten first; a
      // composition the engine still reports then counts as new below.
      comp.clear();
      if (h.onCommit) h.onCommit(composeCommit{typed});
      took = true;
    }
    const std::string& now = engine::compositionText();
    if (now != comp) {
      comp = now;
      if (h.onComposition) h.onComposition(comp);
      took = true;
    } else if (!comp.empty()) {
      took = true;  // keys belong to the input method while it composes
    }
    return took;
  }

  void finish() override {
    if (comp.empty()) return;
    // Cleared before the hook runs, so a second finish commits nothing.
    std::string c = std::move(comp);
    comp.clear();
    if (h.onCommit) h.onCommit(composeCommit{c});
  }
};

}  // namespace

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned, the bytes of multi-byte UTF-8 characters are above 0x7F and pass through
  // unchanged; a control byte such as 0x1B becomes \x1b.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::unique_ptr<textComposer> engineComposer(composerHooks h) { return std::make_unique<sdlComposer>(std::move(h)); }

// ---- the native text box ----

bool nativeEditor::pump(std::string& text, editor& ed, editOpts o) {
  // One frame runs in order: open the box if needed, take what the host sent, apply it or reopen
  // the box after a change by the program, then count down to the close. Hooks are called with mu
  // released, because the mutex is not recursive and a host that locks it inside a hook would
  // deadlock.
  bool isOpen;
  {
    std::lock_guard lock(mu);
    if (open && target != &text) open = false;  // another input: reopened below, the host is not told
    isOpen = open;
  }
  runes rs = utf8::decode(text);
  // A password's text never goes to the host's box: it starts empty and what
  // the user types there replaces the password.
  auto openHost = [&] {
    int lo = std::min(ed.caret, ed.anchor), hi = std::max(ed.caret, ed.anchor);
    if (!nativeEditOpen) return;
    if (o.masked) nativeEditOpen(std::string(), 0, 0, true, o.multi, o.max);
    else nativeEditOpen(text, unitsBefore(rs, lo), unitsBefore(rs, hi), false, o.multi, o.max);
  };
  if (!isOpen) {
    openHost();
    std::lock_guard lock(mu);
    open = true;
    target = &text;
    applied = text;
    // Whatever was left from an earlier edit must not land in this input.
    pending.reset();
    done = false;
    enter = false;
    closeAt = 0;
  }

  std::optional<nativeTyped> p;
  bool finished;
  std::string was;
  {
    std::lock_guard lock(mu);
    seen = inputFrame;
    p = std::move(pending);
    // A moved-from optional still holds a value; without the reset the next pump would apply an
    // emptied text.
    pending.reset();
    finished = done;
    was = applied;
  }

  if (p) {
    runes hr = utf8::decode(p->text);
    // The limit counts runes, and the selection is mapped after the cut: "a😀b" with a limit of 2
    // and the caret at unit 4 becomes "a😀" with the caret at 2.
    if (o.max > 0 && static_cast<int>(hr.size()) > o.max) hr.resize(o.max);
    text = utf8::encode(hr);
    int n = static_cast<int>(hr.size());
    ed.caret = std::clamp(runeAtUnits(hr, p->selEnd), 0, n);
    ed.anchor = std::clamp(runeAtUnits(hr, p->selStart), 0, n);
    ed.seen = text;
    ed.seenOK = true;
    std::lock_guard lock(mu);
    // Records the text after the cut, so that the next pump does not mistake it for a change by
    // the program and reopen the box.
    applied = text;
  } else if (text != was && !finished) {
    openHost();  // the program changed the text under the open box
    std::lock_guard lock(mu);
    applied = text;
  }

  if (finished) {
    bool closeNow = false;
    {
      std::lock_guard lock(mu);
      // Set only once: done seen at tick 10 gives 12, and the pump at tick 12 closes the edit.
      // Until then the input keeps its focus and still takes text from the host.
      if (closeAt == 0) closeAt = inputFrame + 2;
      if (inputFrame >= closeAt) {
        open = false;
        target = nullptr;
        pending.reset();
        done = enter = false;
        closeAt = 0;
        blur = true;
        closeNow = true;
      }
    }
    if (closeNow) dropKitFocus();
  }
  return true;
}

void nativeEditor::close(bool tell) {
  {
    std::lock_guard lock(mu);
    open = false;
    target = nullptr;
    pending.reset();
    done = enter = false;
    closeAt = 0;
  }
  if (tell && nativeEditClose) nativeEditClose();
}

void tickNativeEdit() {
  bool tell = false;
  {
    std::lock_guard lock(nedit.mu);
    nedit.blur = false;
    // A pump in the previous tick gives seen + 1 == inputFrame. If the last pump was at tick 7,
    // tick 8 passes and tick 9 closes. With closeAt set the host ended the edit itself and is not
    // told.
    tell = nedit.open && nedit.closeAt == 0 && nedit.seen + 1 != inputFrame;
  }
  if (tell) nedit.close(true);
}

bool nativeBlurTaken() {
  if (!touchMode) return false;
  std::lock_guard lock(nedit.mu);
  // Reading clears the flag, so a close is reported to one caller only.
  return std::exchange(nedit.blur, false);
}

// ---- the phone keyboard ----

bool mobileKeyboard::pump(std::string& text, editor& e, editOpts o) {
  // Dismissing the keyboard clears the focus, so a focus present here was set afterwards and
  // brings the keyboard back.
  if (kbHidden && !kit.focus.empty()) kbHidden = false;
  if (kbHidden) return false;
  // When the focus moved, close still commits a composition into the old input, whose text must
  // therefore still exist.
  if (c && (target != &text || text != applied)) close();
  if (!c) {
    target = &text;
    applied = text;
    comp.clear();
    // Counted down by maybeShow, starting in this same pump: 3, 2, 1, 0 asks for the keyboard on
    // the third pump.
    showIn = 3;
    dropC = false;
    composerHooks h{
        [this] { return newSession(); },
        [this](const std::string& s) { onComposition(s); },
        [this](const composeCommit& cm) { onCommit(cm); },
        [this] { onEndByUser(); },
    };
    c = newComposer ? newComposer(std::move(h)) : nullptr;
  }
  // Set before update, because the hooks it calls read ed and opts.
  ed = &e;
  opts = o;
  opts.nav = nullptr;
  seen = inputFrame;
  bool handled = false;
  if (c) {
    auto r = c->update();
    if (!r) {
      c.reset();  // the editor reads the keys itself this frame
      target = nullptr;
      ed = nullptr;
      comp.clear();
    } else {
      handled = *r;
    }
  }
  if (dropC) {
    c.reset();
    dropC = false;
  }
  maybeShow();
  return handled;
}

void mobileKeyboard::close() {
  // A composition in progress is committed into the text it was made in; when
  // the program has replaced that text meanwhile (cleared after sending), the
  // composition is dropped, so the old text does not come back around it.
  if (c && target && *target == applied) c->finish();
  // Comes after finish, whose commit is written through target and ed.
  c.reset();
  target = nullptr;
  ed = nullptr;
  comp.clear();
  dropC = false;
}

std::optional<composeSession> mobileKeyboard::newSession() {
  if (!target || !ed) return std::nullopt;
  runes rs = utf8::decode(*target);
  int n = static_cast<int>(rs.size());
  // The caret may lie beyond a text that has become shorter. With "hello", caret 1 and anchor 3,
  // before is "h" and after is "lo".
  int lo = std::clamp(std::min(ed->caret, ed->anchor), 0, n);
  int hi = std::clamp(std::max(ed->caret, ed->anchor), 0, n);
  // The selection is left out, so that typing replaces it.
  before = utf8::encode(rs, 0, lo);
  after = utf8::encode(rs, hi);
  comp.clear();
  applied = *target;

  const rect& f = kit.lastFocusRect;
  int x = static_cast<int>(std::lround(f.x * uk + uInset * uk));
  int y = static_cast<int>(std::lround(f.y * uk + uInset * uk));
  int w = static_cast<int>(std::lround(f.w * uk));
  int h = static_cast<int>(std::lround(f.h * uk));
  if (w <= 0 || h <= 0) {
    x = y = 0;
    w = h = 1;
  }
  // The caret bounds are a strip two pixels wide at the input's right edge: x 20 and w 200 give
  // 218 to 220.
  composeSession s{x + w - 2, y, x + w, y + h, {}, {}};
  // The members before and after keep a password's text, since show rebuilds the whole value from
  // them; only the session goes without.
  if (!opts.masked) {
    s.before = before;
    s.after = after;
  }
  return s;
}

void mobileKeyboard::onComposition(const std::string& composition) {
  if (composition != comp) show(composition);
}

void mobileKeyboard::onCommit(const composeCommit& cm) {
  // A password's input method never saw the surrounding text, so it cannot replace any.
  if (!opts.masked && (cm.replaceFrom != 0 || cm.replaceTo != 0)) {
    before = cm.before;
    after = cm.after;
  }
  // The commit joins before, so the next composition starts behind it. If before was "ab" and the
  // commit replaces "b" with "Z", before becomes "aZ".
  before += cm.text;
  show(std::string());
}

void mobileKeyboard::onEndByUser() {
  dropC = true;  // the composer is inside its own update: it goes when that returns
  target = nullptr;
  ed = nullptr;
  kbHidden = true;
  dropKitFocus();
}

void mobileKeyboard::show(const std::string& composition) {
  std::string cut = composition;
  // The composition gets the room that is left: with max 5 and "abc" before it, "XYZ" is cut to
  // "XY"; with "abcde" nothing of it shows.
  if (opts.max > 0) cut = firstRunes(composition, std::max(0, opts.max - utf8::count(before) - utf8::count(after)));
  comp = cut;
  if (!target) return;
  *target = before + comp + after;
  // Marks the new text as the bridge's own; otherwise the next pump would take it for a change by
  // the program and restart the composer.
  applied = *target;
  if (ed) {
    ed->caret = ed->anchor = utf8::count(before) + utf8::count(comp);
    ed->seen = *target;
    ed->seenOK = true;
  }
}

void mobileKeyboard::maybeShow() {
  if (!showKeyboardFn) return;
  bool ask = false;
  if (showIn > 0) {
    --showIn;
    ask = showIn == 0;
  }
  // A tap inside the focused input asks again, for a keyboard that has gone away meanwhile; at
  // most one request is made per pump.
  if (!ask && touch.just) {
    auto [x, y] = pointer();
    ask = kit.lastFocusRect.has(x, y);
  }
  if (ask) {
    kbAsks.fetch_add(1);
    showKeyboardFn();
  }
}

void tickMobileKeyboard() {
  ++inputFrame;
  // The exchange clears the host's flag even when no composer is running, so an old dismissal
  // cannot hit a later session.
  if (kbPhoneHidden.exchange(0) != 0 && mkb.c) {
    // Closed while the target is still set, so a composition in progress is kept in the text.
    mkb.close();
    kbHidden = true;
    dropKitFocus();
  }
  if (mkb.c && mkb.seen + 1 != inputFrame) mkb.close();
}

void drawKeyboardDiag(Image& target, int w, int h) {
  int asks = kbAsks.load();
  if (asks < 1) return;
  // The local pointer keeps the string alive if the host stores another one while the line is
  // built.
  std::shared_ptr<const std::string> diag = kbDiag.load();
  std::string line = fmt::format("kb asks={} hidden={} focus={} {}", asks, kbHidden ? "true" : "false",
                                 quoteText(kit.focus), diag ? *diag : std::string());
  drawText(target, fit(line, 10, w - 12), 6, h - 62, 10, colDim);
}

void publishBoxesNow() {
  if (!publishBoxes) {
    // Emptied without a host too, or the list would grow with every frame.
    boxRects.clear();
    return;
  }
  double o = std::round(uk * uInset);  // halves away from zero
  double d = std::clamp(std::max(1.0, engine::deviceScaleFactor()), 1.0, 3.0);
  std::vector<rect> out;
  out.reserve(boxRects.size());
  // Logical pixels are scaled, shifted by the inset and divided by the device scale: x 10 with uk
  // 2, o 4 and d 2 gives 12.
  for (const rect& r : boxRects) out.push_back({(r.x * uk + o) / d, (r.y * uk + o) / d, r.w * uk / d, r.h * uk / d});
  boxRects.clear();
  auto same = [](const rect& a, const rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; };
  // The host hears only of a change in number, order or position.
  if (out.size() == boxesNow.size() && std::equal(out.begin(), out.end(), boxesNow.begin(), same)) return;
  boxesNow = out;
  publishBoxes(boxesNow);
}

void resetBridges() {
  {
    // The mutex makes nedit unassignable, so its fields are reset one by one.
    std::lock_guard lock(nedit.mu);
    nedit.pending.reset();
    nedit.done = nedit.enter = nedit.open = nedit.blur = false;
    nedit.target = nullptr;
    nedit.applied.clear();
    nedit.seen = nedit.closeAt = 0;
  }
  // Dropped without finish, so nothing is committed.
  mkb.c.reset();
  mkb = mobileKeyboard();
  inputFrame = 0;
  kbHidden = false;
  kbAsks = 0;
  kbPhoneHidden = 0;
  kbDiag.store(nullptr);
}

}  // namespace qm::desk
