/*
 * Loads an account's excursion record through inBackground and shows it as lines of text in a
 * centred panel. The factory starts the request before it returns the scene, and the result
 * callback fills in either record or status. Drawing chooses its lines from loading, record and
 * status, so it needs no other signal that the answer has come. Escape and the Back button both
 * leave through goBack.
 */
#include "internal/desk/map/excursion.h"

#include <algorithm>
#include <chrono>

#include "core/auth/client.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::unique_ptr<excursionStandIn> newExcursionSceneAs(Game& g, std::function<std::unique_ptr<scene>(Game&)> back,
                                                      const std::string& login, const std::string& token) {
  auto s = std::make_unique<excursionStandIn>();
  s->back = std::move(back);
  s->login = login;
  s->token = token;
  // The address and the token fall back to the session's separately, each when its own argument is
  // empty.
  std::string url = login.empty() ? g.sess.LoginURL : login;
  std::string tok = token.empty() ? g.sess.Token : token;
  using result = std::expected<auth::Excursion, auth::Error>;
  inBackground<excursionStandIn, result>(
      g, s.get(), s->life,
      [url, tok] {
        // Works on its own copies of the address and token, without touching the scene; the
        // request is given 30 seconds.
        auth::Client c{url, clientVersion};
        return c.Excursion(auth::Ctx::withTimeout(std::chrono::seconds(30)), tok);
      },
      [](Game&, excursionStandIn& s, result r) {
        // Cleared before the result is looked at, so a failure also ends the loading text.
        s.loading = false;
        if (!r) {
          s.status = friendly(r.error());
          return;
        }
        s.record = std::move(*r);
      });
  return s;
}

std::unique_ptr<excursionStandIn> newExcursionScene(Game& g, std::function<std::unique_ptr<scene>(Game&)> back) {
  return newExcursionSceneAs(g, std::move(back), "", "");
}

void excursionStandIn::goBack(Game& g) {
  if (back) g.setScene(back(g));
}

void excursionStandIn::update(Game& g) {
  kit.update();
  if (keyJust(engine::Key::Escape)) goBack(g);
}

void excursionStandIn::draw(Game& g, Image& dst) {
  std::vector<std::pair<std::string, RGBA>> lines;
  // Tested first because record is empty while loading too, and status is not set yet.
  if (loading) {
    lines.emplace_back(lang::Of("Loading..."), colDim);
  } else if (!record) {
    lines.emplace_back(status, colBad);
  } else {
    const auto& t = record->Total;
    lines.emplace_back(lang::OfF("Villages: %d   Kings: %d   Settlers: %d", t.Villages, t.Kings, t.Settlers), colText);
    lines.emplace_back(lang::OfF("Worlds that fed the town: %d", int64_t(record->Worlds.size())), colText);
    for (const auto& w : record->Worlds) lines.emplace_back("  " + w.Name, colDim);
  }
  lines.emplace_back(lang::Of("The town itself comes in a later build."), colGold);
  // The height follows the lines: with four it is 230, the last line starts at 130 and the button
  // at 178.
  double w = std::min(560.0, g.w - 32.0), h = 150 + 20.0 * double(lines.size());
  double x = (g.w - w) / 2, y = std::max(8.0, (g.h - h) / 2);
  fillRect(dst, x, y, w, h, colPanel);
  strokeRect(dst, x, y, w, h, 1, colLine);
  std::string title = lang::Of("Vodu Zivaruruv");
  drawText(dst, title, x + (w - textWidth(title, 26)) / 2, y + 20, 26, colGold);
  double ly = y + 70;
  for (const auto& [text, c] : lines) {
    auto [t, size] = fitLabel(text, 15, 12, w - 48);
    drawText(dst, t, x + 30, ly, size, c);
    ly += 20;
  }
  if (button(dst, {x + w - 130, y + h - 52, 100, 34}, lang::Of("Back"), true)) {
    goBack(g);
    return kit.endFrame();
  }
  kit.endFrame();
}

}  // namespace qm::desk
