// The Premium scene's buy window: items for the account, paid in QMC, bought
// without a world.
#include <algorithm>
#include <cmath>

#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/store/shop.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Key under which the kit keeps the count field; filling, focusing, drawing and reading it must
// all use this one name.
constexpr const char* kCountField = "prem.buy.n";

using inv::c;

}  // namespace

// Stores only the id, never the tile, so drawBuy looks the item up anew at each drawing. The count
// starts at 1 with the focus in its field, and an old note is cleared so that it isn't taken for
// this item's result.
void membershipScene::openBuy(std::string_view id) {
  buyFor = std::string(id);
  note.clear();
  kit.field(kCountField, lang::T("scene_membership.how_many"), 4);
  kit.setValue(kCountField, "1");
  kit.focusOn(kCountField);
}

void membershipScene::drawBuy(Game& g, Image& dst) {
  // A reload may replace the tiles while the window is open. Price, count held and permission
  // follow it at once, and the window closes itself if the item is gone or no longer for sale.
  const auto found = tileOf(buyFor);
  if (!found || !found->forSale) {
    buyFor.clear();
    return;
  }
  const premiumTile t = *found;
  const int64_t balance = sum ? sum->QMC : 0;
  const double bw = std::min(480.0, static_cast<double>(g.w));
  const std::string intro = lang::T("scene_membership.buy_intro_s", lang::Of(kLimitSentence));
  const auto& L = wrapCached(intro, 13, bw - 40);
  double reasonH = 0;
  const std::vector<std::string> why = t.allowed ? std::vector<std::string>{} : wrap(t.why, 13, bw - 40);
  if (!t.allowed) reasonH = 8 + 18.0 * why.size();
  // Offset of the count field from the window's top; it must grow by the same 17 px a line as the
  // height below. Three intro lines give a field at 257 and a height of 311, so the 34 px field
  // ends 20 px above the edge. Refusal lines start 44 px below the field's top and are paid for by
  // reasonH.
  const double boxY = 206 + 17.0 * L.size();
  const double bh = reasonH + 260 + 17.0 * L.size();
  const double bx = std::floor((g.w - bw) / 2), by = std::floor((g.h - bh) / 2);
  // While the confirmation is up, the window's own controls take no clicks.
  const bool free = !kit.modalOn();

  fillRect(dst, 0, 0, g.w, g.h, RGBA{0, 0, 0, 153});
  fillRect(dst, bx, by, bw, bh, colPanel);
  fillRect(dst, bx, by, bw, 50, colPanel2);
  strokeRect(dst, bx, by, bw, bh, 2, colGold);
  drawText(dst, fit(lang::T("scene_membership.buy_s", t.name), 22, bw - 140), bx + 16, by + 12, 22, colGold);
  const rect close{bx + bw - 106, by + 9, 92, 32};
  drawn.emplace_back("buy_close", close);
  if (buttonColored(dst, close, lang::T("scene_membership.close"), free, colButton, colButtonH)) {
    buyFor.clear();
    kit.focus.clear();
    return;
  }
  drawItemIcon(dst, t.id, false, bx + 20, by + 68, 64);
  drawText(dst, lang::T("scene_membership.s_s_qmc_each", t.name, c(t.price)), bx + 104, by + 72, 15, colGold);
  drawText(dst, lang::T("scene_membership.you_have_s_qmc", c(balance)), bx + 104, by + 96, 14, colDim);
  drawText(dst, lang::T("scene_membership.you_hold_s", c(t.count)), bx + 104, by + 116, 14, colDim);
  for (std::size_t i = 0; i < L.size(); ++i) drawText(dst, L[i], bx + 20, by + 150 + 17.0 * i, 13, colText);
  drawText(dst, lang::Of(kNoRefunds), bx + 20, by + 150 + 17.0 * L.size() + 4, 14, colBad);

  field& f = kit.field(kCountField, lang::T("scene_membership.how_many"), 4);
  const rect fr{bx + 20, by + boxY, 90, 34};
  if (free && clicked(fr)) kit.focusOn(kCountField);
  f.focused = kit.focus == kCountField;
  f.draw(dst, fr, blinkOn());

  const int n = shopCountOf(kit.value(kCountField));
  const int64_t total = t.price * std::max(1, n);
  std::string label;
  bool on = n >= 1 && !buying && !unsure && free;
  // The order of the cases matters: a refusal outranks a missing count, and a missing count
  // outranks the balance. With a balance of 100 and a price of 30, a count of 4 makes 120, so the
  // label names both sums and the button is off.
  if (!t.allowed) {
    label = lang::T("scene_membership.cannot_be_bought_here");
    on = false;
    for (std::size_t i = 0; i < why.size(); ++i) drawText(dst, why[i], bx + 20, by + boxY + 44 + 18.0 * i, 13, colBad);
  } else if (n == 0) {
    label = lang::T("scene_membership.type_a_number_s", c(shopMaxCount));
    on = false;
  } else if (balance < total) {
    label = lang::T("scene_membership.you_have_s_of_s_qmc", c(balance), c(total));
    on = false;
  } else {
    label = lang::T("scene_membership.buy_for_s_qmc", c(total));
  }
  const rect b{bx + 130, by + boxY, bw - 150, 34};
  drawn.emplace_back("buy", b);
  if (greenButton(dst, b, fit(label, 14, bw - 170), on) && on) {
    kit.focus.clear();
    Game* gp = &g;
    const std::string text = lang::T("scene_membership.buy_confirm", c(n), t.name, c(total), c(balance - total),
                                     lang::Of(kLimitSentence), lang::Of(kNoRefunds));
    // Tile and count are captured by value, so the purchase is the one the text described,
    // whatever the field holds by then.
    confirm(text, lang::T("scene_membership.buy"), "good", [this, gp, t, n] { buy(*gp, t, n); });
  }
}

void membershipScene::buy(Game& g, const premiumTile& t, int n) {
  // Checked again here because the confirmation is answered later than the click that drawBuy
  // tested.
  if (buying || unsure) return;
  buying = true;
  // The request works on copies alone and reads neither the session nor the scene while it runs.
  const std::string login = g.sess.LoginURL, token = g.sess.Token, id = t.id, name = t.name;
  auto call = buyFn;
  membershipScene* self = this;
  whileAlive(
      g, life,
      [call, login, token, id, n]() {
        // The Premium scene's purchases name no world: items belong to the account.
        return call ? call(login, token, "", id, n) : buyItem(login, token, "", id, n);
      },
      [self, n, name](Game& g, loginResult<int64_t> r) {
        self->buying = false;
        // The QMC may or may not have been spent, so a second try could pay twice. The flag blocks
        // buying, and the reload is started to learn the balance.
        if (!r && buyOutcomeUnknown(r.error())) {
          self->unsure = true;
          self->noteBad = true;
          self->note = lang::T("scene_membership.purchase_unknown");
          self->fetch(g, false);
          return;
        }
        if (!r) {
          self->noteBad = true;
          self->note = apiMessage(r.error(), lang::T("scene_membership.purchase_failed_prefix"));
          // A definite failure leaves the window open and buying possible, so the player can
          // change the count and try again.
          return;
        }
        self->noteBad = false;
        self->note = lang::T("scene_membership.bought_s_x_s", c(n), name);
        // The balance shows at once; the reload brings the rest.
        if (self->sum) self->sum->QMC = *r;
        if (self->shop) self->shop->QMC = *r;
        self->buyFor.clear();
        self->fetch(g, false);
      });
}

}  // namespace qm::desk
