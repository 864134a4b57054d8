/*
 * Loads the player's referral data once, when the scene is made, and draws it as a centred panel.
 * The request's answer fills either view or status, and draw chooses between the waiting or error
 * text and the full page by whether view is set. panel works out the height from the same wrapped
 * texts and row count that draw lays out, so a spacing changed in one must be changed in the
 * other. update moves scroll without bounds, and draw brings it back into range before using it.
 */
#include "internal/desk/account/referral.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>

#include "core/auth/client.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr double referralRowH = 46;
constexpr int referralRows = 5;

std::string rules(const auth::ReferralView& v) {
  return lang::T("scene_referral.disclaimer", v.RewardQMC, v.Castles, v.ActiveDays, v.MemberDays);
}

// Rows visible at once: none before the view has arrived, otherwise the list's size capped at
// five. Three referrals give 3 and twelve give 5.
int rowsOf(const std::optional<auth::ReferralView>& v) {
  return v ? std::min<int>(referralRows, int(v->Referrals.size())) : 0;
}

}  // namespace

std::pair<std::string, RGBA> referralStatus(const auth::ReferralRow& r) {
  if (r.Paid) return {lang::T("scene_referral.targets_met_reward_paid"), colGood};
  if (r.Met) return {lang::T("scene_referral.targets_met_reward_on_its_way"), colGold};
  return {lang::T("scene_referral.not_there_yet"), colDim};
}

std::unique_ptr<referralScene> newReferralScene(Game& g) {
  auto s = std::make_unique<referralScene>();
  s->loading = true;
  using answer = std::expected<auth::ReferralView, auth::Error>;
  // The login address and token are copied into the request, so the worker does not read the
  // session while the main loop may be changing it.
  inBackground<referralScene, answer>(
      g, s.get(), s->life,
      [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.Referral(auth::Ctx::withTimeout(std::chrono::seconds(30), stop),
                                                           token);
      },
      [](Game&, referralScene& s, answer r) {
        s.loading = false;
        if (!r) {
          s.status = lang::T("scene_referral.could_not_load_your_referrals_s", friendly(r.error()));
          s.statusBad = true;
          return;
        }
        s.view = std::move(*r);
      });
  return s;
}

// The height grows with the wrapped rules, the rows and the status. An empty list still counts as
// one row, to leave space for its message. With two lines of rules, three rows and no status it is
// 96 + 36 + 150 + 138 + 70 = 490. The top edge stays at least 16 from the top of the window, even
// when the panel is taller than the window.
rect referralScene::panel(const Game& g) const {
  const double W = std::min(560.0, double(g.w)), C = W - 60;
  const double d = view ? double(wrap(rules(*view), 14, C).size()) : 0;
  const double m = status.empty() ? 0 : double(wrap(status, 14, C).size());
  const double H = 96 + 18 * d + 150 + referralRowH * std::max(rowsOf(view), 1) + 70 + 18 * m;
  return {std::floor((g.w - W) / 2), std::max(16.0, std::floor((g.h - H) / 2)), W, H};
}

rect referralScene::back(const Game& g) const {
  rect p = panel(g);
  return {p.x + 30, p.y + p.h - 60, p.w - 60, 42};
}

void referralScene::update(Game& g) {
  kit.update();
  // Leaves at once, so nothing here touches the scene after the change to another one.
  if (keyJust(engine::Key::Escape)) return backToAccount(g);
  scroll -= rowScroll("referral", referralRowH);
}

void referralScene::draw(Game& g, Image& dst) {
  const rect p = panel(g);
  const double x = p.x, y = p.y, W = p.w, C = W - 60;
  fillRect(dst, x, y, W, p.h, colPanel);
  strokeRect(dst, x, y, W, p.h, 1, colLine);
  centred(dst, lang::T("scene_referral.referral_rewards"), p, y + 22, 30, colGold);
  // Ends the kit's frame before changing scene and returns true, so that the caller skips its own
  // endFrame. Each draw thus ends the frame once, and reads no member after leaving.
  auto backButton = [&] {
    if (!button(dst, back(g), lang::T("scene_referral.back"), true)) return false;
    kit.endFrame();
    backToAccount(g);
    return true;
  };
  // Without a view, an empty status means the answer is still awaited; otherwise status holds the
  // reason the load failed.
  if (!view) {
    double ly = y + 72;
    for (const auto& l : wrap(status.empty() ? lang::T("scene_referral.loading") : status, 15, C)) {
      drawText(dst, l, x + 30, ly, 15, colDim);
      ly += 20;
    }
    if (!backButton()) kit.endFrame();
    return;
  }
  double Y = y + 72;
  for (const auto& l : wrap(rules(*view), 14, C)) {
    drawText(dst, l, x + 30, Y, 14, colText);
    Y += 18;
  }
  drawText(dst, lang::T("scene_referral.your_referral_link_click_to_copy"), x + 30, Y + 14, 13, colDim);
  linkBox = {x + 30, Y + 34, C, 38};
  const auto [mx, my] = cursorPos();
  fillRect(dst, linkBox.x, linkBox.y, linkBox.w, linkBox.h, colBG);
  strokeRect(dst, linkBox.x, linkBox.y, linkBox.w, linkBox.h, 1, linkBox.has(mx, my) ? colGold : colLine);
  drawText(dst, fit(view->Link, 15, C - 24), linkBox.x + 12, linkBox.y + 10, 15, colGold);
  if (clicked(linkBox)) {
    // The whole link, however much of it the box shows.
    if (clipSet) clipSet(view->Link);
    status = lang::T("scene_referral.link_copied");
    statusBad = false;
  }
  const double codeY = linkBox.y + 46;
  drawText(dst, lang::T("scene_referral.your_code_s", view->Code), x + 30, codeY, 14, colDim);
  const double headY = codeY + 30;
  drawText(dst, lang::T("scene_referral.players_who_used_your_link"), x + 30, headY, 16, colText);
  const double L = headY + 26;
  const int n = int(view->Referrals.size()), R = rowsOf(view);
  if (n == 0) drawText(dst, lang::T("scene_referral.nobody_has_used_your_link_yet"), x + 30, L, 14, colDim);
  // The largest first row that still fills the list: with 12 referrals and 5 rows it is 7, and
  // with 5 or fewer it is 0.
  const int last = std::max(0, n - R);
  // Clamped before the scroll bar sees it, because update may have moved it past either end, and
  // again after the bar's result is rounded to a whole row.
  scroll = std::clamp(scroll, 0, last);
  const rect list{x, L, W, referralRowH * R};
  scroll = std::clamp(int(std::lround(scrollBarInput("referrals", list, scroll, n, R, true))), 0, last);
  for (int i = 0; i < R && scroll + i < n; ++i) {
    const auto& r = view->Referrals[size_t(scroll + i)];
    const double top = L + referralRowH * i, bw = W - 48;
    fillRect(dst, x + 24, top, bw, 40, colBG);
    strokeRect(dst, x + 24, top, bw, 40, 1, colLine);
    // The name gives up 170 so that it does not run under the joined date, which is set against
    // the right edge. In a panel 560 wide the box is 512 and the name gets at most 342.
    drawText(dst, fit(r.Username, 15, bw - 170), x + 36, top + 5, 15, colText);
    const std::string joined = lang::T("scene_referral.joined_s", showDate(r.JoinedMS));
    drawText(dst, joined, x + 24 + bw - 12 - textWidth(joined, 12), top + 8, 12, colDim);
    const auto [text, colour] = referralStatus(r);
    drawText(dst, fit(text, 13, bw - 24), x + 36, top + 24, 13, colour);
  }
  drawScrollBar(dst, list, scroll, n, R);
  // Starts below at least one row's height, matching panel, so the status does not cover the
  // empty-list message.
  double sy = L + referralRowH * std::max(R, 1) + 8;
  for (const auto& l : wrap(status, 14, C)) {
    drawText(dst, l, x + 30, sy, 14, statusBad ? colBad : colGood);
    sy += 18;
  }
  if (!backButton()) kit.endFrame();
}

}  // namespace qm::desk
