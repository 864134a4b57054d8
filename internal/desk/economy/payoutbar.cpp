/*
 * Draws the payout bar and its hover text in two steps within a frame. drawPayoutBar checks for a
 * running payout and for room beside the buttons, paints the bar, and when the pointer is on it
 * leaves a text and position in the scene's econState. drawPayoutTip later takes that text and
 * paints it, so it must run after the bar.
 */
#include "internal/desk/economy/payoutbar.h"

#include <algorithm>
#include <limits>

#include "core/game/player.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/restartbanner.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA payoutFill{90, 72, 28, 255};

// The smallest left edge of the top bar's buttons.
double buttonsLeft(const playScene& s) {
  const std::vector<int> kinds = topKinds(s);
  double limit = std::numeric_limits<double>::infinity();
  if (!kinds.empty()) {
    // A rectangle of zero width is passed over, and with nothing left to measure the limit stays
    // infinite, so the bar then has room at any x.
    const rect first = topRect(s, kinds.front());
    if (first.w > 0) limit = std::min(limit, first.x);
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    const rect b = topButton(s, int(i));
    if (b.w > 0) limit = std::min(limit, b.x);
  }
  return limit;
}

}  // namespace

std::string payoutTip(int64_t everyS) {
  const int64_t minutes = everyS / 60;
  return lang::T("payoutbar.your_next_resource_payment_every_d", lang::N("time.minute", minutes, minutes));
}

void drawPayoutBar(playScene& s, Game&, Image& dst, const game::Player& me, double x) {
  const auto pay = me.PayoutLeft(payoutNow());
  if (!pay) return;
  if (x + payoutBarW > buttonsLeft(s) - 12) return;
  const double left = double(pay->Left.count()), every = double(pay->Period.count());

  const std::string caption = lang::T("payoutbar.resource_collection");
  drawText(dst, caption, x + (payoutBarW - textWidth(caption, 11)) / 2, 4, 11, colDim);

  const double y = topBarH - payoutBarH - 6;
  fillRect(dst, x, y, payoutBarW, payoutBarH, colBG);
  // With 30 s left of 3600 s this is 1 - 30/3600, about 0.99, or 115 of the 116 px inside the
  // border. The clamp keeps the fill within the bar.
  const double done = std::clamp(1 - left / every, 0.0, 1.0);
  if (done > 0) fillRect(dst, x + 1, y + 1, done * (payoutBarW - 2), payoutBarH - 2, payoutFill);
  strokeRect(dst, x, y, payoutBarW, payoutBarH, 1, colLine);
  const std::string count = payoutText(pay->Left);
  drawText(dst, count, x + (payoutBarW - textWidth(count, 13)) / 2, y + 3, 13, colText);

  const auto [px, py] = pointer();
  if (px >= x && px <= x + payoutBarW && py >= y && py <= y + payoutBarH) {
    econState& st = econOf(s);
    st.payoutTip = payoutTip(me.PayoutEveryS);
    st.payoutTipX = x;
    // y is topBarH - 28, so the tip starts exactly at the lower edge of the top bar.
    st.payoutTipY = y + 28;
  }
}

void drawPayoutTip(playScene& s, Image& dst) {
  econState& st = econOf(s);
  if (st.payoutTip.empty()) return;
  // A moved-from string has no guaranteed content, so the clear is what makes the tip last a
  // single frame.
  const std::string tip = std::move(st.payoutTip);
  st.payoutTip.clear();
  const double x = st.payoutTipX, y = st.payoutTipY, tw = textWidth(tip, 13) + 16;
  fillRect(dst, x, y, tw, 24, colPanel);
  strokeRect(dst, x, y, tw, 24, 1, colLine);
  drawText(dst, tip, x + 8, y + 3, 13, colText);
}

}  // namespace qm::desk
