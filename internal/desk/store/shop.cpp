/*
 * Runs the in-world purchase of items for QMC, from the footer and the buy window to the
 * confirmation and the call to the login server. Control goes from drawBuyWindow to askBuy's
 * dialog, then to buy, which makes the call on a spawned task and takes the answer back through
 * postUI. The steps share the scene's invState: buyFor names the item whose window is open, and
 * buying and unsure each bar a further purchase. Clearing at and qmcAt after an answer makes the
 * inventory and shop polls read again.
 */
#include "internal/desk/store/shop.h"

#include <algorithm>
#include <charconv>

#include "core/auth/client.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/store/readers.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/inventory_window.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr std::chrono::seconds kBuyWait{30};

using inv::c;
using inv::key;

}  // namespace

std::pair<int, bool> inventoryLimit(playScene& s, std::string_view id) {
  const nlohmann::json* it = invItem(s, id);
  if (!it) return {0, false};
  return {wholeOf<int>(jn(key(*it, "limit"))), true};
}

int inventoryDays(playScene& s, std::string_view id, int fallback) {
  const nlohmann::json* it = invItem(s, id);
  // A missing item counts as 0 days, so it ends at the fallback just like an item whose own value
  // is 0 or negative.
  const int d = it ? wholeOf<int>(jn(key(*it, "days"))) : 0;
  return d > 0 ? d : fallback;
}

std::string shopLimitLine(int limit, int period) {
  // Negative means unlimited and 0 means no use at all, so both leave before the counted sentence.
  // That one picks two plurals apart: limit 1 and period 7 give "1 use every 7 days".
  if (limit < 0) return lang::T("inventory_shop.no_limit");
  if (limit == 0) return lang::T("inventory_shop.cannot_use_here");
  return lang::N("inventory_shop.you_are_limited_to_s_use", limit, c(limit), lang::N("time.day", period, period));
}

int shopCountOf(std::string_view text) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character it cannot use and reports no error, so the end must be
  // checked too: "12a" yields 12 with "a" left over and counts as 0.
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  // The range is checked on the 64-bit value, before the cast, so a large number cannot wrap into
  // a valid count.
  return n >= 1 && n <= shopMaxCount ? static_cast<int>(n) : 0;
}

bool shopHidden(playScene& s, std::string_view id) {
  const nlohmann::json& data = invOf(s).data;
  // Only a JSON true blocks, not 1 or "true". All entries are looked at, so one blocked duplicate
  // is enough, and data without an "items" array hides nothing here.
  if (auto items = data.find("items"); items != data.end() && items->is_array())
    for (const auto& it : *items)
      if (it.is_object() && js(key(it, "id")) == id && key(it, "blocked") == nlohmann::json(true)) return true;
  const bool mapItem = id == "relocation" || id == "move_building" || id == "terraform_tool";
  return mapItem && slot(playHook.assaultOn, s);
}

// The pointer leads into the Items of the shop held now and is void once that shop is replaced;
// copy the item to keep it longer.
const auth::ShopItem* shopItem(playScene& s, std::string_view id) {
  invState& st = invOf(s);
  if (!st.shop || shopHidden(s, id)) return nullptr;
  for (const auto& it : st.shop->Items)
    if (it.ID == id) return &it;
  return nullptr;
}

buyButton buyButtonOf(const auth::ShopItem& it, int n, int64_t balance, bool buying) {
  if (!it.Allowed) return {it.Why, false};
  if (n == 0) return {lang::T("inventory_shop.type_a_number", c(shopMaxCount)), false};
  // The exact price is enough: 50 at 20 each need 1,000, so a balance of 1,000 passes and 999 does
  // not.
  const int64_t total = it.Price * n;
  if (balance < total) return {lang::T("inventory_shop.you_have_s_of_s", c(balance), c(total)), false};
  // A running purchase keeps the price on the label and only turns the button off.
  return {lang::T("inventory_shop.buy_for_s", c(total)), !buying};
}

bool buyOutcomeUnknown(const auth::Error& e) {
  // An APIError is the server's own answer, so the purchase counts as refused and may be tried
  // again at once.
  if (e.api()) return false;
  // The transport's failures all read as ErrNetwork, those after the request
  // went out among them: only the reread balance can tell.
  return e.is(auth::ErrDeadline) || e.is(auth::ErrNetwork) || e.is(auth::ErrDecode) || e.is(auth::ErrReplyShape);
}

void drawShop(playScene& s, pane& p) {
  invState& st = invOf(s);
  if (!st.shop) {
    // Until a read has failed, a shop not yet loaded draws nothing rather than an error.
    if (!st.qmcFail) return;
    p.nl();
    p.gap(10);
    p.dim(lang::T("inventory_shop.unreachable"));
    return;
  }
  const auth::Shop& sh = *st.shop;
  if (sh.Items.empty()) return;
  p.h3(lang::T("inventory_shop.buy_items"));
  p.dim(lang::T("inventory_shop.click_an_item", c(sh.QMC)));
  p.gap(6);
  if (sh.Purchases.empty()) return;
  p.h3(lang::T("inventory_shop.your_purchases"));
  for (const std::string& line : shopPurchaseLines(sh)) p.dim(line);
}

std::vector<std::string> shopPurchaseLines(const auth::Shop& sh) {
  std::vector<std::string> out;
  const std::size_t n = std::min<std::size_t>(sh.Purchases.size(), 10);
  for (std::size_t i = 0; i < n; ++i) {
    const auth::ShopPurchase& b = sh.Purchases[i];
    out.push_back(lang::T("inventory_shop.purchase_line", socTime(b.At / 1000), c(b.N),
                          lang::ItemName(b.Item, b.ItemName), c(b.Total)));
  }
  return out;
}

std::pair<double, double> buyWindowSize(double W, double H) {
  // Small screens keep a margin of 40 at each side and 50 above and below; larger ones get 480 ×
  // 330.
  return {std::min(W - 80, 480.0), std::min(H - 100, 330.0)};
}

void drawBuyWindow(playScene& s, Image& dst) {
  invState& st = invOf(s);
  // The item is looked up anew in each frame, so the window closes by itself when the item becomes
  // hidden or leaves the shop.
  const auth::ShopItem* found = shopItem(s, st.buyFor);
  if (!found) {
    st.buyFor.clear();
    return;
  }
  // A copy: the shop may be replaced by a read while the window is drawn.
  const auth::ShopItem it = *found;
  const int period = invPeriod(s);
  const double W = s.g ? s.g->w : dst.width(), H = s.g ? s.g->h : dst.height();
  const auto [w, h] = buyWindowSize(W, H);
  const double x = (W - w) / 2, y = (H - h) / 2;
  fillRect(dst, 0, 0, W, H, RGBA{0, 0, 0, 136});
  fillRect(dst, x, y, w, h, colPanel);
  fillRect(dst, x, y, w, 50, colPanel2);
  windowEdge(dst, x, y, w, h);
  const std::string name = inv::shownName(s, it.ID, it.Name);
  drawText(dst, fit(lang::T("inventory_shop.buy_s", name), 22, w - 140), x + 16, y + 12, 22, colGold);
  if (buttonColored(dst, {x + w - 106, y + 9, 92, 32}, lang::T("inventory_shop.close"), !s.dlg, colButton,
                    colButtonH)) {
    st.buyFor.clear();
    return;
  }
  // The early returns all lie above this line, which keeps beginPane and p.end paired.
  pane p = beginPane(dst, "inv.buy", {x + 6, y + 54, w - 12, h - 60});
  const int64_t balance = st.shop ? st.shop->QMC : 0;
  p.textBlock(lang::T("inventory_shop.s_s_qmc_each", name, c(it.Price)), 15, colGold);
  const nlohmann::json* item = invItem(s, it.ID);
  if (item && inv::minuteItem(*item)) {
    for (const std::string& line : itemUsageLines(s, *item, period)) p.dim(line);
  } else if (auto [limit, ok] = inventoryLimit(s, it.ID); ok) {
    p.dim(shopLimitLine(limit, inventoryDays(s, it.ID, period)));
  }
  p.dim(lang::T("inventory_shop.bought_with_qmc", c(balance)));
  p.dim(lang::T("inventory_shop.belong_to_account"));
  p.gap(8);
  const std::string fieldID = "shop.n." + it.ID;
  // The 1 is filled in once per item: the id stays in shopCount, so a field the player empties is
  // not refilled. A field in focus is left alone.
  if (!st.shopCount.contains(it.ID) && kit.focus != fieldID) {
    kit.setValue(fieldID, "1");
    st.shopCount.insert(it.ID);
  }
  p.input(fieldID, lang::T("inventory_shop.how_many"), 70, 4);
  const int n = shopCountOf(kit.value(fieldID));
  // An unsettled earlier purchase holds the button back just like a running one.
  const buyButton b = buyButtonOf(it, n, balance, st.buying || st.unsure);
  p.nl();
  const bool pressed = p.button(b.label, b.enabled, "good");
  if (kit.recording) kit.note("Buy button", p.lastBtn);
  if (pressed && b.enabled) askBuy(s, n, period, it);
  p.end();
}

void askBuy(playScene& s, int n, int period, const auth::ShopItem& it) {
  invState& st = invOf(s);
  const std::string name = inv::shownName(s, it.ID, it.Name);
  const int64_t total = it.Price * n;
  const int64_t balance = st.shop ? st.shop->QMC : 0;
  dialog d;
  d.title = lang::T("inventory_shop.buy_s", name);
  d.lines.push_back(lang::T("inventory_shop.buy_n_x_s_for_s", c(n), name, c(total)));
  d.lines.push_back(lang::T("inventory_shop.you_will_have_s_left", c(balance - total)));
  if (auto [limit, ok] = inventoryLimit(s, it.ID); ok)
    d.lines.push_back(shopLimitLine(limit, inventoryDays(s, it.ID, period)));
  d.lines.push_back(lang::T("inventory_shop.yours_in_every_world"));
  playScene* sp = &s;
  // The button holds copies of the count and the item, so a later shop read or an edited field
  // does not change what was confirmed.
  d.buttons.push_back({lang::T("inventory_shop.buy"), [sp, n, it] { buy(*sp, n, it); }});
  d.buttons.push_back({lang::T("inventory_shop.cancel"), nullptr});
  s.dlg = std::make_shared<dialog>(std::move(d));
}

void buy(playScene& s, int n, const auth::ShopItem& it) {
  invState& st = invOf(s);
  // Checked again here because the dialog may be confirmed long after the button was drawn, or its
  // button pressed twice.
  if (st.buying || st.unsure || !s.g) return;
  st.buying = true;
  const std::string login = s.g->sess.LoginURL, token = s.g->sess.Token, world = s.w.ID, id = it.ID;
  const std::string name = inv::shownName(s, it.ID, it.Name);
  shopBuy call = st.buyFn ? st.buyFn : shopBuy(buyItem);
  // The weak pointer lets a late answer find the inventory state gone; done then returns before it
  // touches the scene.
  std::weak_ptr<invState> held = s.inv;
  playScene* sp = &s;
  auto done = [held, sp, n, name](std::expected<int64_t, auth::Error> got) {
    auto st = held.lock();
    if (!st) return;
    st->buying = false;
    if (!got && buyOutcomeUnknown(got.error())) {
      // Buying again could pay twice: the balance (and with it the
      // inventory) is read again first, and until then the button waits.
      st->unsure = true;
      sp->say(lang::T("inventory_shop.purchase_unknown"));
    } else if (!got) {
      const auth::APIError* api = got.error().api();
      if (api && !api->Message.empty()) sp->sayBad(api->Message);
      else sp->sayBad(lang::T("inventory_shop.purchase_failed_s", friendly(got.error())));
    } else {
      if (st->shop) st->shop->QMC = *got;
      sp->say(lang::T("inventory_shop.bought_s_x_s", c(n), name));
    }
    // Cleared after success and failure alike, so the next reads bring the true count and balance.
    st->qmcAt = {};
    st->at = {};
  };
  // The answer reaches the UI thread through the scene, which drops it when
  // the world was left meanwhile.
  const bool started = s.spawn([sp, call, login, token, world, id, n, done](std::stop_token) {
    auto got = call(login, token, world, id, n);
    sp->postUI([done, got = std::move(got)]() mutable { done(std::move(got)); });
  });
  // When no task starts, done never runs, and buying would otherwise bar purchases for good.
  if (!started) st.buying = false;
}

std::expected<int64_t, auth::Error> buyItem(const std::string& login, const std::string& token,
                                            const std::string& world, const std::string& item, int n) {
  return auth::Client{login, clientVersion}.BuyItem(auth::Ctx::withTimeout(kBuyWait), token, world, item, n);
}

}  // namespace qm::desk
