/*
 * Draws the envelope button and lays at most one badge over its top right corner, chosen from the
 * unread and unclaimed counts in g.mail. The mail refresh is requested on each draw, so the counts
 * stay current only while some screen draws the button.
 */
#include "internal/desk/start/mailbutton.h"

#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {
constexpr RGBA kBadgeRed{216, 36, 28, 255};
constexpr RGBA kBadgeRim{255, 224, 216, 255};
constexpr RGBA kWhite{255, 255, 255, 255};
}  // namespace

std::string mailBadgeText(int unread) {
  if (unread <= 0) return {};
  return unread > 99 ? "99+" : std::to_string(unread);
}

bool mailButton(Game& g, Image& dst, bool enabled, double x, double y, double w, double h) {
  g.refreshMail(false);
  rect r{x, y, w, h};
  bool hit = buttonColored(dst, r, "", enabled, colButton, colButtonH);
  RGBA ink = enabled ? colGold : colDim;
  // The envelope is 28 by 18 around the button's centre; both flap lines meet 14 across and 11.16
  // down, just below its middle.
  double ex = x + w / 2 - 14, ey = y + h / 2 - 9;
  vecStrokeRect(dst, static_cast<float>(ex), static_cast<float>(ey), 28, 18, 2, ink, true);
  vecStrokeLine(dst, static_cast<float>(ex), static_cast<float>(ey), static_cast<float>(ex + 14),
                static_cast<float>(ey + 11.16), 2, ink, true);
  vecStrokeLine(dst, static_cast<float>(ex + 28), static_cast<float>(ey), static_cast<float>(ex + 14),
                static_cast<float>(ey + 11.16), 2, ink, true);
  kit.note("Mailbox", r);

  std::string text = mailBadgeText(g.mail.unread);
  // One digit fits the round badge. From 10 on, the box keeps its right edge at x + w + 8 and
  // grows leftwards with the text, so "99+" reaches no further right than "10". The plain gold
  // square for unclaimed mail shows only when nothing is unread.
  if (g.mail.unread > 0 && g.mail.unread <= 9) {
    float cx = static_cast<float>(x + w - 4), cy = static_cast<float>(y + 2);
    vecDrawFilledCircle(dst, cx, cy, 11, kBadgeRim, true);
    vecDrawFilledCircle(dst, cx, cy, 9.5f, kBadgeRed, true);
    drawText(dst, text, cx - textWidth(text, 12) / 2, cy - 8, 12, kWhite);
  } else if (g.mail.unread > 9) {
    double bw = 12 + textWidth(text, 12), bx = x + w + 8 - bw, by = y - 9;
    fillRect(dst, bx, by, bw, 20, kBadgeRed);
    strokeRect(dst, bx, by, bw, 20, 1, kBadgeRim);
    drawText(dst, text, bx + (bw - textWidth(text, 12)) / 2, by + 3, 12, kWhite);
  } else if (g.mail.unclaimed > 0) {
    fillRect(dst, x + w - 8, y - 4, 12, 12, colGold);
  }
  return hit;
}

}  // namespace qm::desk
