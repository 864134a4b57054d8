#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"

#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {


}  // namespace

size_t wrapHash(std::string_view s, double size, int w, bool hide) {
  size_t h = std::hash<std::string_view>()(s);
  h = h * 1000003u ^ std::hash<double>()(size);
  h = h * 1000003u ^ std::hash<int>()(w);
  return h * 2u + (hide ? 1u : 0u);
}

std::string kitState::value(const std::string& id) const {
  auto it = fields.find(id);
  if (it == fields.end()) return {};
  return std::string(trimSpace(it->second.value));
}

void kitState::setValue(const std::string& id, std::string_view text) {
  desk::field& f = fields[id];
  f.id = id;
  f.value = std::string(text);
}

desk::field& kitState::field(const std::string& id, std::string_view label, int max) {
  auto [it, fresh] = fields.try_emplace(id);
  desk::field& f = it->second;
  // A field that setValue made before its first draw has no limit yet: the
  // drawing code's limit holds from then on, however the field was made. A
  // caller that names no limit keeps the one the field has.
  if (fresh || max > 0) f.max = max;
  // A box belongs to the screen that draws it; one only filled in before it
  // is drawn (a new screen prefilling its form) belongs to none yet.
  if (scope) f.owner = scope;
  f.id = id;
  f.label = std::string(label);
  return f;
}

void kitState::forget(const std::string& id) {
  fields.erase(id);
  focusRects.erase(id);
  if (focus == id) focus.clear();
}

void kitState::forgetBoxesOf(const void* owner) {
  std::vector<std::string> ids;
  for (const auto& [id, f] : fields)
    if (f.owner == owner) ids.push_back(id);
  for (const std::string& id : ids) forget(id);
}

void kitState::forgetAllBoxes() {
  std::vector<std::string> ids;
  ids.reserve(fields.size());
  for (const auto& [id, f] : fields) ids.push_back(id);
  for (const std::string& id : ids) forget(id);
}

void kitState::forgetWrapped(std::string_view secret) {
  if (secret.empty()) return;
  std::erase_if(wrap, [secret](const auto& e) { return e.first.s.find(secret) != std::string::npos; });
}

void kitState::insertAtCaret(const std::string& id, std::string_view s) {
  auto it = fields.find(id);
  if (it == fields.end()) return;
  desk::field& f = it->second;
  f.ed.follow(f.value);
  f.ed.seen = f.value;
  f.ed.seenOK = true;
  const std::vector<char32_t> add = utf8::decode(s);
  const int selLo = std::min(f.ed.caret, f.ed.anchor), selHi = std::max(f.ed.caret, f.ed.anchor);
  const size_t after = utf8::decode(f.value).size() - static_cast<size_t>(selHi - selLo) + add.size();
  // An emoji code cut to the room left would be another text: all or nothing.
  if (f.max < 1 || after <= static_cast<size_t>(f.max)) f.ed.insert(f.value, add, f.max);
  f.ed.seen = f.value;
  focus = id;
  keepFocus = true;  // the click that inserted lies outside the field
}

void kitState::focusOn(const std::string& id) {
  focus = id;
  auto it = fields.find(id);
  if (it == fields.end()) return;
  editor& ed = it->second.ed;
  ed.seen = it->second.value;
  ed.seenOK = true;
  ed.anchor = 0;
  ed.caret = utf8::count(it->second.value);
  ed.wantX = -1;
}

bool kitState::submitted(const std::string& id) const { return !enterID.empty() && enterID == id; }

std::string kitState::choice(const std::string& id) const {
  auto it = sel.find(id);
  return it == sel.end() ? std::string() : it->second;
}

void kitState::setChoice(const std::string& id, std::string_view v) { sel[id] = std::string(v); }

void kitState::setCheck(const std::string& id, bool v) { checks[id] = v; }

scrollState& kitState::scroll(const std::string& id) { return scrolls[id]; }

void kitState::resetScroll(const std::string& id) { scrolls[id].y = 0; }

void kitState::noteFocus(const std::string& id, rect r) { focusRects[id] = r; }

void kitState::releaseFocusAfterClick(int x, int y) {
  if (focus.empty() || keepFocus || modal) return;
  auto it = focusRects.find(focus);
  if (it != focusRects.end() && it->second.has(x, y)) return;
  if (auto f = fields.find(focus); f != fields.end()) f->second.focused = false;
  focus.clear();
}

bool kitState::modalOn() const { return modal != nullptr || hold; }

void kitState::takeKey(engine::Key k) {
  if (std::find(taken.begin(), taken.end(), k) == taken.end()) taken.push_back(k);
}

void kitState::update() {
  struct clearSkipTab {
    bool& v;
    ~clearSkipTab() { v = false; }
  } guard{skipTab};
  enterID.clear();
  // An open list lies over everything but a dialog (a dialog closes lists).
  if (!modal && keyJust(engine::Key::Escape) && closeDropDowns()) takeKey(engine::Key::Escape);
  // Typing reaches the program only while a text box has the focus, so that
  // an input method opens where the text is and keys stay plain keys elsewhere.
  if ((modal && modal->input) || (!modal && fields.count(focus))) {
    const rect& r = lastFocusRect;
    engine::startTextInput(static_cast<int>(std::lround(r.x * uk)), static_cast<int>(std::lround(r.y * uk)),
                           static_cast<int>(std::lround(r.w * uk)), static_cast<int>(std::lround(r.h * uk)));
  } else {
    engine::stopTextInput();
  }
  if (modal) {
    // The dialog may close itself (and run its done) inside update.
    modal->update();
    return;
  }
  auto it = fields.find(focus);
  if (it == fields.end()) return;
  std::string id = focus;
  it->second.focused = true;
  it->second.update();
  // Tab order is the order the inputs were drawn in the last frame.
  if (!skipTab && keyJust(engine::Key::Tab) && lastOrder.size() >= 2) {
    auto at = std::find(lastOrder.rbegin(), lastOrder.rend(), focus);
    if (at != lastOrder.rend()) {
      int n = static_cast<int>(lastOrder.size());
      int i = static_cast<int>(lastOrder.rend() - at) - 1;
      int next = engine::shiftHeld() ? (i - 1 + n) % n : (i + 1) % n;
      focusOn(lastOrder[next]);
    }
  }
  if (enterPressed()) enterID = id;
}

void kitState::note(std::string_view label, rect r) {
  if (recording) noted[std::string(label)] = r;
}

void kitState::endFrame() {
  if (pendingClick.ok && !consumed && !modal && !keepFocus) {
    if (auto f = fields.find(focus); f != fields.end()) f->second.focused = false;
    focus.clear();
  }
  consumed = false;
  // The tick's keys were answered before its frame was drawn.
  taken.clear();
  lastOrder = std::move(order);
  order.clear();
  if (wrap.size() > 4000) wrap.clear();
}

}  // namespace qm::desk
