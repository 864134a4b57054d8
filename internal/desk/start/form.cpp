#include "internal/desk/start/form.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// No form's request runs longer than this; the key derivation of a new
// password on this computer is part of it.
constexpr auto formTimeout = std::chrono::seconds(180);

// Which live form made each box. A form's successor may take the same id
// before the old form is destroyed; the old one then leaves the box alone.
std::unordered_map<std::string, const formScene*> formBoxOwner;

double formWidth(const Game& g) { return std::min(560.0, g.w - 32.0); }

field& kitBox(const formBox& b) {
  field& f = kit.field(b.id, b.label, b.max);
  f.masked = b.masked;
  return f;
}

}  // namespace

formScene::~formScene() {
  for (const formBox& b : fields) {
    auto it = formBoxOwner.find(b.id);
    if (it == formBoxOwner.end() || it->second != this) continue;
    formBoxOwner.erase(it);
    kit.forget(b.id);
  }
}

field& formScene::addBox(std::string id, std::string label, int max, bool masked) {
  kit.forget(id);
  formBoxOwner[id] = this;
  fields.push_back({std::move(id), std::move(label), max, masked});
  return kitBox(fields.back());
}

std::string formScene::value(size_t i) const {
  // The kit's own value() trims, and blanks are part of a password.
  if (i >= fields.size()) return {};
  auto it = kit.fields.find(fields[i].id);
  return it == kit.fields.end() ? std::string() : it->second.value;
}

void formScene::run(Game& g, std::string working, std::function<outcome(const auth::Ctx&)> work,
                    std::function<void(Game&, formScene&, const outcome&)> after) {
  if (busy) return;
  busy = true;
  status = std::move(working);
  bad = false;
  inBackground<formScene, outcome>(
      g, this, life, [work = std::move(work)](std::stop_token stop) { return work(auth::Ctx::withTimeout(formTimeout, stop)); },
      [after = std::move(after)](Game& g, formScene& f, outcome r) {
        f.busy = false;
        if (after) after(g, f, r);
      });
}

formLayout formScene::layout(const Game& g) const {
  const double W = g.w, H = g.h, fw = formWidth(g);
  formLayout l;
  l.intro = wrap(intro, 15, fw - 60);
  const double L = static_cast<double>(l.intro.size());
  const double n = static_cast<double>(lines.size());
  const double boxes = static_cast<double>(fields.size());
  const double picH = qr ? qr.height() : 0;
  const double linesH = lines.empty() ? 0 : 12 * (n + 1);
  double ph = 76 + 21 * L + 16;
  if (qr) ph += picH + 24;
  if (!secret.empty()) ph += 54;
  ph += linesH + 62 * boxes + 120 + statusGrow(status, 1, fw);
  const double left = std::floor((W - fw) / 2), top = std::max(16.0, std::floor((H - ph) / 2));
  l.panel = {left, top, fw, ph};

  double y = top + 92 + 21 * L;
  if (qr) {
    l.picture = {left + std::floor((fw - qr.width()) / 2), y, static_cast<double>(qr.width()), picH};
    y += picH + 24;
  }
  l.keyY = y;
  if (!secret.empty()) y += 54;
  l.linesY = y;
  y += linesH;

  const double first = y + 22;
  for (size_t i = 0; i < fields.size(); ++i) l.boxes.push_back({left + 30, first + 62.0 * static_cast<double>(i), fw - 60, 38});
  const double B = first + 62 * boxes;
  double secondW = 0;
  if (!cancel.empty()) {
    // In a form narrower than 330 the cap falls below the floor of 150: the
    // cap wins, so both buttons stay inside the panel.
    secondW = std::max(0.0, std::min(std::max(32 + textWidth(cancel, 16), 150.0), fw - 180));
    l.second = submit.empty() ? rect{left + 30, B, fw - 60, 42} : rect{left + fw - 30 - secondW, B, secondW, 42};
  }
  if (!submit.empty()) l.main = {left + 30, B, std::min(250.0, fw - 60 - secondW - 20), 42};
  l.statusY = B + 54;
  return l;
}

void formScene::update(Game& g) {
  formW = formWidth(g);
  if (kit.modalOn()) {
    kit.update();
    return;
  }
  // The kit moves the focus on Tab in the order the boxes were drawn; with
  // no box focused, Tab counts from the first box.
  if (kit.focus.empty() && !fields.empty() && keyJust(engine::Key::Tab)) {
    const size_t n = fields.size();
    kit.focusOn(fields[engine::shiftHeld() ? n - 1 : 1 % n].id);
    kit.skipTab = true;
  }
  kit.update();
  const bool enter = !kit.enterID.empty() || (kit.focus.empty() && enterPressed());
  if (enter && !submit.empty() && !busy && onSubmit) return onSubmit(g, *this);
  if (keyJust(engine::Key::Escape) && !busy && onCancel) onCancel(g);
}

void formScene::draw(Game& g, Image& dst) {
  formW = formWidth(g);
  const formLayout l = layout(g);
  const rect& p = l.panel;
  const double left = p.x;
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);

  auto [shownTitle, s] = fitLabel(title, 26, 18, p.w - 12);
  centred(dst, shownTitle, p, p.y + 24 + (26 - s) / 2, s, colGold);
  double y = p.y + 76;
  for (const auto& line : l.intro) {
    drawText(dst, line, left + 30, y, 15, colText);
    y += 21;
  }
  if (qr) {
    engine::DrawImageOptions op;
    op.geoM.translate(l.picture.x, l.picture.y);
    drawImg(dst, qr, &op);
  }
  if (!secret.empty()) {
    drawText(dst, lang::T("scene_form.or_type_this_key_into_the"), left + 30, l.keyY + 2, 13, colDim);
    drawText(dst, secret, left + 30, l.keyY + 22, 20, colGold);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const double x = i % 2 == 0 ? left + 60 : left + p.w / 2 + 10;
    drawText(dst, lines[i], x, l.linesY + 24.0 * static_cast<double>(i / 2), 18, colGold);
  }

  const bool blink = (g.frame / 30) % 2 == 0;
  for (size_t i = 0; i < fields.size(); ++i) boxAt(dst, kitBox(fields[i]), l.boxes[i], blink);

  // The buttons' callbacks run last, once this form's frame is drawn.
  const bool hasMain = !submit.empty();
  bool submitHit = false, cancelHit = false;
  if (hasMain) {
    const std::string label = busy ? lang::T("scene_form.please_wait") : submit;
    submitHit = danger ? redButton(dst, l.main, label, !busy) : button(dst, l.main, label, !busy);
  }
  if (!cancel.empty()) cancelHit = button(dst, l.second, cancel, !busy);

  if (!status.empty()) {
    // A form without a main button that shows a result shows it as good news.
    const RGBA c = bad ? colBad : (busy || hasMain) ? colDim : colGood;
    double sy = l.statusY;
    for (const auto& line : wrap(status, 14, p.w - 60)) {
      drawText(dst, line, left + 30, sy, 14, c);
      sy += 18;
    }
  }
  kit.endFrame();
  drawModal(dst, g.w, g.h);
  // A screen the click opens keeps the focus it gives a box.
  if (submitHit && onSubmit) {
    kit.keepFocus = true;
    onSubmit(g, *this);
  } else if (cancelHit && onCancel) {
    kit.keepFocus = true;
    onCancel(g);
  }
}

Image qrImage(const std::vector<std::vector<bool>>& modules, int scale) {
  const int n = static_cast<int>(modules.size());
  const int side = scale * (n + 8);
  if (side <= 0) return {};
  std::vector<uint8_t> px(static_cast<size_t>(side) * side * 4, 255);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < static_cast<int>(modules[y].size()) && x < n; ++x) {
      if (!modules[y][x]) continue;
      for (int dy = 0; dy < scale; ++dy) {
        uint8_t* row = px.data() + (static_cast<size_t>((y + 4) * scale + dy) * side + (x + 4) * scale) * 4;
        for (int dx = 0; dx < scale; ++dx) {
          row[dx * 4] = row[dx * 4 + 1] = row[dx * 4 + 2] = 0;
        }
      }
    }
  }
  return Image::fromRGBA(side, side, px);
}

std::string accountError(const auth::Error& err) {
  // Only the refusal itself is worded here: the auth errors carry a refusal
  // as it came, and any other failure is friendly's to word.
  if (const auth::APIError* a = err.api()) {
    if (a->Code == "invalid_code") return lang::T("scene_form.that_authenticator_code_is_not_valid");
    if (a->Code == "rate_limited") return lang::T("scene_form.too_many_tries_wait_a_few");
    if (a->Code == "account_on_hold") return lang::T("scene_form.your_account_is_on_hold_please");
    if (a->Code == "invalid_credentials") return lang::T("scene_form.that_password_is_not_right");
    if (a->Code == "two_factor_required") return lang::T("scene_form.enter_the_code_from_your_authenticator");
  }
  return friendly(err);
}

}  // namespace qm::desk
