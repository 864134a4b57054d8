#include <algorithm>
#include <cstdlib>

#include <utf8proc.h>

#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr const char* kInputID = "modal.input";
constexpr int kInputMax = 200;


std::string caseFold(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                        &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (n < 0) return std::string(s);
  std::string r(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  std::free(out);
  return r;
}

}  // namespace

void ask(std::string_view text, std::string_view okLabel, std::string_view kind, bool withInput,
         std::string_view hint, std::function<void(bool, const std::string&)> done) {
  auto m = std::make_unique<modalState>();
  m->text = std::string(text);
  m->ok = std::string(okLabel);
  m->kind = std::string(kind);
  m->input = withInput;
  m->hint = std::string(hint);
  m->done = std::move(done);
  m->owner = kit.scope;
  std::unique_ptr<modalState> replaced = std::move(kit.modal);
  if (replaced && replaced->secret) kit.forget(kInputID);
  kit.modal = std::move(m);
  if (withInput) {
    kit.field(kInputID, hint, kInputMax).value.clear();
    kit.focusOn(kInputID);
  } else {
    kit.focus.clear();
  }
  // The dialog that was open is told it was cancelled, so a caller waiting
  // on its answer is never left hanging; it may open yet another dialog.
  if (replaced && replaced->done) {
    auto cb = std::move(replaced->done);
    replaced.reset();
    cb(false, "");
  }
}

void askSecret(std::string_view text, std::string_view okLabel, std::string_view kind, std::string_view hint,
               std::function<void(bool, const std::string&)> done) {
  ask(text, okLabel, kind, true, hint, std::move(done));
  // The new dialog is the kit's unless the one it replaced opened another
  // when told of its cancel.
  if (kit.modal && kit.modal->input && kit.modal->text == text) kit.modal->secret = true;
}

void confirm(std::string_view text, std::string_view okLabel, std::string_view kind, std::function<void()> yes) {
  ask(text, okLabel, kind, false, "", [yes = std::move(yes)](bool ok, const std::string&) {
    if (ok && yes) yes();
  });
}

void modalState::update() {
  if (input) {
    desk::field& f = kit.field(kInputID, hint, kInputMax);
    f.focused = true;
    kit.focus = kInputID;
    f.update();
  }
  // The dialog is the top-most thing: its keys reach nothing below it, in
  // this tick too, even once it has closed.
  const bool escape = keyJust(engine::Key::Escape), enter = enterPressed();
  if (escape) kit.takeKey(engine::Key::Escape);
  if (enter) {
    kit.takeKey(engine::Key::Enter);
    kit.takeKey(engine::Key::KPEnter);
  }
  if (escape) {
    finish(false);
  } else if (enter) {
    if (kind != "danger") finish(true);
  }
}

void modalState::finish(bool ok) {
  std::string text = kit.value(kInputID);
  if (secret) kit.forget(kInputID);
  auto cb = std::move(done);
  // *this is the kit's dialog: closing it ends this object, so nothing of it
  // is touched after the reset.
  if (kit.modal.get() == this) kit.modal.reset();
  kit.focus.clear();
  if (cb) cb(ok, text);
}

void cancelDialog() {
  // An answer that asks again is answered again; one that keeps asking
  // cannot hold the screen it belongs to past its end.
  for (int round = 0; kit.modal && round < 4; ++round) kit.modal->finish(false);
  kit.modal.reset();
}

modalBox modalLayout(double W, double H) {
  modalBox b;
  if (!kit.modal) return b;
  double bw = std::min(560.0, W - 24);
  b.lines = wrap(kit.modal->text, 15, bw - 48);
  double n = static_cast<double>(b.lines.size());
  double bh = 40 + 20 * n + 70 + (kit.modal->input ? 56 : 0);
  b.box = {(W - bw) / 2, (H - bh) / 2, bw, bh};
  return b;
}

void drawModal(Image& dst, double W, double H) {
  if (!kit.modal) return;
  modalState& m = *kit.modal;
  fillRect(dst, 0, 0, W, H, {0, 0, 0, 170});
  modalBox lay = modalLayout(W, H);
  const rect& b = lay.box;
  fillRect(dst, b.x, b.y, b.w, b.h, colPanel);
  strokeRect(dst, b.x, b.y, b.w, b.h, 1, colGold);
  for (size_t i = 0; i < lay.lines.size(); ++i) {
    drawText(dst, lay.lines[i], b.x + 24, b.y + 24 + 20 * static_cast<double>(i), 15, colText);
  }
  if (m.input) {
    desk::field& f = kit.field(kInputID, m.hint, kInputMax);
    // Kept in the field, so that its keyboard handling (and any input
    // method) treats it as a password until the next draw.
    f.masked = m.secret && hideOn;
    f.draw(dst, {b.x + 24, b.y + 48 + 20 * static_cast<double>(lay.lines.size()), b.w - 48, 32}, blinkOn());
  }
  double by = b.y + b.h - 56;
  // The action's button grows with a long label ("REMOVE THE SERVER"), the
  // cancel button keeping its place to its left.
  const double aw = std::clamp(textWidth(m.ok, 15) + 24, 150.0, std::max(150.0, b.w - 48 - 118));
  bool cancel = modalButton(dst, {b.x + b.w - 24 - aw - 118, by, 110, 36}, lang::T("kit_modal.cancel"), "");
  bool action = modalButton(dst, {b.x + b.w - 24 - aw, by, aw, 36}, m.ok, m.kind);
  // The click that opened the dialog must not press one of its buttons.
  if (!m.armed) {
    m.armed = true;
    return;
  }
  if (cancel) {
    m.finish(false);
  } else if (action) {
    m.finish(true);
  }
}

bool modalButton(Image& dst, rect r, std::string_view label, std::string_view kind) {
  RGBA fill = kind == "good" ? colGoodBg : kind == "danger" ? colDanger : colButton;
  auto [mx, my] = pointer();
  if (r.has(mx, my)) fill = colButtonH;
  fillRect(dst, r.x, r.y, r.w, r.h, fill);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawText(dst, label, r.x + (r.w - textWidth(label, 15)) / 2, r.y + 9, 15, colText);
  return clicked(r);
}

bool enterPressed() { return keyJust(engine::Key::Enter) || keyJust(engine::Key::KPEnter); }

bool isCancelLabel(std::string_view label) {
  std::string l = caseFold(label);
  for (const std::string& w : cancelWords) {
    if (l == caseFold(w) || l == caseFold(lang::Of(w))) return true;
  }
  return false;
}

int dialog::enterButton() const {
  if (buttons.size() != 2 || input || !quick.empty() || !rows.empty() || !cols.empty() || botCheck) return -1;
  bool c0 = isCancelLabel(buttons[0].label), c1 = isCancelLabel(buttons[1].label);
  if (c0 && !c1) return 1;
  if (c1 && !c0) return 0;
  return -1;
}

int enterButton(const dialog* d) { return d ? d->enterButton() : -1; }

std::vector<dlgRow> dialog::wrapped(double maxW) const {
  std::vector<dlgRow> out;
  for (int i = 0; i < int(lines.size()); ++i)
    for (std::string& l : wrap(lines[i], 15, maxW)) out.push_back({std::move(l), i});
  return out;
}

}  // namespace qm::desk
