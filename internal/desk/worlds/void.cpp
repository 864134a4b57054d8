// The Vodu Zivaruruv card between the header and the worlds: one button, or
// for a super administrator with a persona one for each account.
#include <algorithm>

#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The 32 taken off is the text margin of 16 on both sides. voidH counts these lines and drawVoid
// prints them, so both must pass the same card width or the text leaves the card.
std::vector<std::string> voidBlurbLines(double w) {
  return wrap(lang::Of("Explore the Void on your account-wide adventure: one town for your whole account, fed by "
                       "every world you play."),
              14, w - 32);
}

}  // namespace

// An account with neither id nor name counts as signed out. An unverified one passes only when the
// server's settings allow it, and any open hold, legal step or pending deletion hides the card.
bool worldsScene::voidShown(const Game& g) const {
  const auth::Account& a = g.me;
  if (a.ID == 0 && a.Username.empty()) return false;
  if (!a.Verified && !g.cfg.Auto.AllowUnverified) return false;
  if (a.TwoFactorRequired || a.OnHold || a.LegalNeeded) return false;
  if (a.EmailHold && a.EmailHold->On) return false;
  if (a.Deletion && a.Deletion->Pending) return false;
  return true;
}

bool worldsScene::voidTwo(const Game& g) const { return persona && superAdmin(g) && g.testPlay.empty(); }
bool worldsScene::voidStacked(const Game& g) const { return voidTwo(g) && g.w < 700; }
double worldsScene::voidBtnH(const Game& g) const { return g.w >= 700 ? 36 : 44; }

double worldsScene::voidW(const Game& g) const {
  return twoPane(g) ? 2 * paneW(g) + 20 : std::min(640.0, g.w - 40.0);
}

// Zero tells worldsHeader that there is no card and nothing to shift. With two text lines on a
// wide window the sum is 36 + 36 + 10 + 36 + 12 = 130; stacked buttons add 52, one more button of
// 44 and a gap of 8.
double worldsScene::voidH(const Game& g) const {
  if (!voidShown(g)) return 0;
  double h = 36 + 18.0 * double(voidBlurbLines(voidW(g)).size()) + 10 + voidBtnH(g) + 12;
  return voidStacked(g) ? h + 52 : h;
}

rect worldsScene::voidRect(const Game& g) const {
  // These tops repeat void_ from worldsHeader, where the narrow layout adds the same 66 to its
  // button row. Change both together, or the card no longer fits the space kept for it.
  double w = voidW(g);
  // The header's void row without the card's own shift.
  double top = g.w >= 700 ? (g.testPlay.empty() ? 122 : 156) : (g.testPlay.empty() ? 92 : 154) + 66;
  return {(g.w - w) / 2, top, w, voidH(g)};
}

// The order is fixed: the first rectangle is the signed-in account's, the second the persona's.
// Row is the top of the lowest button row, 12 above the card's edge.
std::vector<rect> worldsScene::voidButtons(const Game& g) const {
  rect c = voidRect(g);
  double bh = voidBtnH(g), row = c.y + c.h - 12 - bh, x0 = c.x + 16, iw = c.w - 32;
  if (!voidTwo(g)) return {{x0, row, g.w >= 700 ? 200.0 : iw, bh}};
  if (g.w >= 1000) {
    double pw = paneW(g);
    return {{x0, row, pw - 32, bh}, {c.x + pw + 36, row, pw - 32, bh}};
  }
  if (g.w >= 700) {
    double bw = (iw - 8) / 2;
    return {{x0, row, bw, bh}, {x0 + bw + 8, row, bw, bh}};
  }
  return {{x0, row - bh - 8, iw, bh}, {x0, row, iw, bh}};
}

void worldsScene::drawVoid(Game& g, Image& dst) {
  if (!voidShown(g)) return;
  rect c = voidRect(g);
  fillRect(dst, c.x, c.y, c.w, c.h, colPanel);
  strokeRect(dst, c.x, c.y, c.w, c.h, 1, colLine);
  drawText(dst, lang::Of("Vodu Zivaruruv"), c.x + 16, c.y + 12, 20, colGold);
  double y = c.y + 36;
  for (const auto& l : voidBlurbLines(c.w)) {
    drawText(dst, l, c.x + 16, y, 14, colDim);
    y += 18;
  }
  auto b = voidButtons(g);
  bool ok = free();
  if (b.size() == 1) {
    if (button(dst, b[0], lang::Of("Open"), ok)) openVoid(g, "");
    return;
  }
  if (button(dst, b[0], lang::Of("Open as Admin"), ok)) return openVoid(g, "");
  // Two buttons exist only when voidTwo holds, so persona is set here. Its token arrives later,
  // and until then the button shows the loading text and stays disabled.
  std::string second = pToken.empty() ? lang::Of("Loading...") : lang::OfF("Open as %s", persona->Username);
  auto [label, size] = fitLabel(second, 16, 16, b[1].w - 4);
  if (button(dst, b[1], label, ok && !pToken.empty())) openVoid(g, pToken);
}

void worldsScene::openVoid(Game& g, const std::string& token) {
  if (!excursionSceneFor) return setStatus(lang::Of("The Vodu Zivaruruv comes in a later build."), true);
  auto back = [](Game& g) -> std::unique_ptr<scene> { return newWorldsScene(g); };
  // Address and token go together: an empty token also sends an empty address, which the scene
  // reads as the signed-in account.
  g.setScene(excursionSceneFor(g, back, token.empty() ? "" : g.sess.LoginURL, token));
}

}  // namespace qm::desk
