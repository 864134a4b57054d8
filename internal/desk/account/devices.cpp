#include "internal/desk/account/devices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>
#include <utility>

#include "core/auth/client.h"
#include "core/auth/saved.h"
#include "core/auth/statedir.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr double entryH = 94, cardH = 88;
constexpr int entriesShown = 6;
constexpr std::size_t statusMax = 110;

double panelWidth(const Game& g) { return std::min(760.0, double(g.w) - 32); }

double introLines(const Game& g) {
  return double(wrap(lang::T("scene_devices.devices_signed_in_to_your_account"), 14, panelWidth(g) - 60).size());
}

// Six cards at most, and never more than the window holds with the panel's
// top and bottom 16 px clear: the list scrolls instead, so Back stays on
// the screen of a 720 px window.
int shownCount(const devicesScene& s, const Game& g) {
  const double room = double(g.h) - 32 - (150 + 18 * (introLines(g) - 1) + 80);
  const int fits = std::max(1, int(std::floor(room / entryH)));
  return std::min({entriesShown, fits, int(s.list.size())});
}

void openDevicesScene(Game& g) {
  auto s = newDevicesScene(g);
  g.setScene(std::move(s));
}

// This program's own sign-in is gone on the server: nothing of it may stay
// here either, and a saved sign-in must not bring it back.
void signedOffHere(Game& g) {
  auth::ClearSaved(auth::StateDir(g.cfg.StateDir));
  g.sess.Token.clear();
  g.sess.Username.clear();
  g.me = {};
  g.note.clear();
  auto login = newLoginScene(g);
  if (auto* l = dynamic_cast<loginScene*>(login.get())) {
    l->status = lang::T("scene_devices.this_device_was_logged_off_your");
    l->statusBad = false;
  }
  g.setScene(std::move(login));
}

}  // namespace

std::unique_ptr<devicesScene> newDevicesScene(Game& g) {
  auto s = std::make_unique<devicesScene>();
  s->reload(g);
  return s;
}

void devicesScene::reload(Game& g) {
  loading = true;
  using answer = std::expected<std::vector<auth::DeviceSession>, auth::Error>;
  inBackground<devicesScene, answer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.Devices(auth::Ctx::withTimeout(std::chrono::seconds(30), stop),
                                                          token);
      },
      [](Game&, devicesScene& s, answer r) {
        s.loading = false;
        if (!r) {
          s.status = lang::T("scene_devices.could_not_load_your_devices_s", friendly(r.error()));
          s.statusBad = true;
          return;
        }
        s.list = std::move(*r);
        s.status.clear();
        s.statusBad = false;
      });
}

rect devicesScene::panel(const Game& g) const {
  const double V = panelWidth(g), n = introLines(g);
  const double E = 150 + 18 * (n - 1) + entryH * std::max(shownCount(*this, g), 1) + 80;
  return {std::floor((g.w - V) / 2), std::max(16.0, std::floor((g.h - E) / 2)), V, E};
}

double devicesScene::listTop(const Game& g) const { return panel(g).y + 100 + 18 * (introLines(g) - 1); }

rect devicesScene::forgetButton(const Game& g, int shown) const {
  const rect p = panel(g);
  return {p.x + p.w - 174, listTop(g) + entryH * shown + 27, 138, 34};
}

rect devicesScene::back(const Game& g) const {
  const rect p = panel(g);
  return {p.x + 30, p.y + p.h - 62, p.w - 60, 42};
}

void devicesScene::update(Game& g) {
  kit.update();
  if (keyJust(engine::Key::Escape)) return backToAccount(g);
  scroll -= rowScroll("devices", entryH);
}

void devicesScene::draw(Game& g, Image& dst) {
  const rect p = panel(g);
  const double X = p.x, T = p.y, V = p.w, E = p.h, left = X + 30, textW = V - 222;
  fillRect(dst, X, T, V, E, colPanel);
  strokeRect(dst, X, T, V, E, 1, colLine);
  centred(dst, lang::T("scene_devices.your_devices"), p, T + 22, 30, colGold);
  double iy = T + 68;
  for (const auto& l : wrap(lang::T("scene_devices.devices_signed_in_to_your_account"), 14, V - 60)) {
    drawText(dst, l, left, iy, 14, colDim);
    iy += 18;
  }
  const double L = listTop(g);
  const int n = int(list.size()), R = shownCount(*this, g), last = std::max(0, n - R);
  if (n == 0)
    drawText(dst, lang::T(loading ? "scene_devices.loading" : "scene_devices.no_devices_are_signed_in"), left, L, 15,
             colDim);
  scroll = std::clamp(scroll, 0, last);
  const rect strip{X, L, V, entryH * R};
  scroll = std::clamp(int(std::lround(scrollBarInput("devices", strip, scroll, n, R, true))), 0, last);
  for (int k = 0; k < R; ++k) {
    const auto& e = list[size_t(scroll + k)];
    const double Y = L + entryH * k;
    fillRect(dst, X + 24, Y, V - 48, cardH, colBG);
    strokeRect(dst, X + 24, Y, V - 48, cardH, 1, colLine);
    std::string name = e.Name();
    if (e.Current) name += lang::T("scene_devices.this_device");
    const auto [shownName, size] = fitLabel(name, 16, 12, textW);
    drawText(dst, shownName, X + 36, Y + 8 + (16 - size) / 2, size, colText);
    std::string state;
    RGBA stateColour = colDim;
    if (e.Remembered) {
      state = lang::T("scene_devices.remembered_until_s", showDate(e.Expires));
      if (e.TwoFactorKept) state += lang::T("scene_devices.no_authenticator_code_needed_until_the");
      stateColour = colGood;
    } else {
      state = lang::T("scene_devices.not_remembered_signs_out_when_the");
    }
    auto lines = wrap(state, 12, textW);
    for (size_t i = 0; i < lines.size() && i < 2; ++i)
      drawText(dst, lines[i], X + 36, Y + 29 + 15 * double(i), 12, stateColour);
    const auto [since, sinceSize] =
        fitLabel(lang::T("scene_devices.signed_in_s", showDateClock(e.Created)), 12, 10, textW);
    drawText(dst, since, X + 36, Y + cardH - 12 - sinceSize, sinceSize, colDim);
    if (button(dst, forgetButton(g, k), lang::T("scene_devices.forget_device"), !loading)) {
      kit.endFrame();
      g.setScene(forgetDeviceForm(g, e));
      return;
    }
  }
  drawScrollBar(dst, strip, scroll, n, R);
  if (n > R)
    drawText(dst, lang::T("scene_devices.d_d_of_d_scroll_with", scroll + 1, std::min(n, scroll + R), n), left,
             L + entryH * R - 2, 12, colDim);
  if (!status.empty()) {
    // Cut by characters, never inside one.
    std::string s = status;
    if (s.size() > statusMax) {
      std::size_t cut = statusMax - 1;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      s.resize(cut);
    }
    drawText(dst, s, left, T + E - 92, 14, statusBad ? colBad : colDim);
  }
  if (button(dst, back(g), lang::T("scene_devices.back"), true)) {
    kit.endFrame();
    return backToAccount(g);
  }
  kit.endFrame();
}

std::unique_ptr<formScene> forgetDeviceForm(Game&, const auth::DeviceSession& entry) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_devices.forget_this_device");
  f->intro = lang::Of(
      "This will completely log this device off of your account. If you do not recognize this device login, it is "
      "strongly recommended you enable 2FA");
  f->lines = {entry.Name()};
  f->submit = lang::T("scene_devices.log_this_device_off");
  f->cancel = lang::T("scene_devices.cancel");
  f->onCancel = openDevicesScene;
  f->onSubmit = [entry](Game& g, formScene& f) {
    f.run(
        g, lang::T("scene_devices.working"),
        [login = g.sess.LoginURL, token = g.sess.Token, id = entry.ID](const auth::Ctx& ctx) -> formScene::outcome {
          return auth::Client{login, clientVersion}.ForgetDevice(ctx, token, id);
        },
        [current = entry.Current](Game& g, formScene& f, const formScene::outcome& r) {
          if (!r) {
            f.status = accountError(r.error());
            f.bad = true;
            return;
          }
          if (current) return signedOffHere(g);
          openDevicesScene(g);
        });
  };
  return f;
}

}  // namespace qm::desk
