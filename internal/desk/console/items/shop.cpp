// The Items tab's shop data and its Shop prices section: one read serves
// the prices and the purchases chart; a price is saved one item at a time.
#include <cctype>
#include <charconv>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr const char* kItemsShopPath = "/api/admin/items/shop";
constexpr std::int64_t kItemsMostPrice = 1000000000;

}  // namespace

std::string shopWords(std::int64_t price, bool needAccount, bool needWorld) {
  std::string w = price == 0 ? "not for sale" : commas(static_cast<double>(price)) + " QMC";
  if (needAccount && needWorld) w += ", for account and world members only";
  else if (needAccount) w += ", for account members only";
  else if (needWorld) w += ", for world members only";
  return w;
}

std::optional<std::int64_t> typedPrice(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

bool priceSavable(std::optional<std::int64_t> typed, bool acct, bool world, std::int64_t price, bool needAcct,
                  bool needWorld) {
  if (!typed || *typed < 0 || *typed > kItemsMostPrice) return false;
  return *typed != price || acct != needAcct || world != needWorld;
}

void itemsTab::loadShop(adminScene& s) {
  const std::string q = pieQ;
  shopBusy = true;
  std::weak_ptr<itemsTab> weak = s.items;
  s.call("GET", q.empty() ? kItemsShopPath : std::string(kItemsShopPath) + "?" + q, std::nullopt, [weak, q](adminReply r) {
    auto t = weak.lock();
    if (!t) return;
    const bool current = q == t->pieQ;
    if (current) t->shopBusy = false;
    // A failure shows whatever query it was for; a good reply for a query
    // that is no longer the chart's is dropped.
    if (!r) {
      t->shopErr = adminError(r.error());
      return;
    }
    if (!current) return;
    t->shopErr.clear();
    t->shop = r->is_object() ? std::move(*r) : json::object();
  });
}

void itemsTab::drawShopPrices(adminScene& s, pane& p) {
  p.h3("Prices in the item shop");
  p.dim("Players buy items with QMC. One price for the whole game; a price of 0 takes the item off sale. An item can "
        "be limited to premium ACCOUNT members, to members of the WORLD the player buys in, or both (a player then "
        "needs both). A change is recorded under your name.");
  if (!shopErr.empty()) {
    p.textBlock(shopErr, 14, colBad);
    return;
  }
  if (!shop) {
    p.dim("Reading the prices...");
    return;
  }
  for (const json& e : loose::list(*shop, "items")) {
    const json& it = loose::record(e);
    const std::string id = loose::text(it, "id"), name = loose::text(it, "name");
    const std::int64_t price = loose::whole(it, "price");
    const bool needAcct = loose::flag(it, "need_account"), needWorld = loose::flag(it, "need_world");
    p.label(name, colText);
    p.nl();
    p.dim("Now: " + shopWords(price, needAcct, needWorld));
    const std::string box = "shopprice." + id;
    // The box takes the server's price once per mark, never under the
    // staff member's hands and never from a reply about to be replaced.
    if (!shopSet[id] && kit.focus != box && !shopBusy) {
      kit.field(box, "Price (QMC)", 11);
      kit.setValue(box, std::to_string(price));
      shopSet[id] = true;
    }
    p.input(box, "Price (QMC)", 130, 11);
    const bool acct = p.checkbox("shopacct." + id, "Account members only", needAcct);
    const bool world = p.checkbox("shopworld." + id, "World members only", needWorld);
    const auto typed = typedPrice(kit.value(box));
    if (notedButton(p, "Save", "items.shop.save." + id, priceSavable(typed, acct, world, price, needAcct, needWorld),
                    "good"))
      askSavePrice(s, id, name, *typed, acct, world);
    p.nl();
    p.gap(4);
  }
}

void itemsTab::askSavePrice(adminScene& s, const std::string& id, const std::string& name, std::int64_t price,
                            bool acct, bool world) {
  adminScene* sp = &s;
  std::weak_ptr<itemsTab> weak = s.items;
  const std::string terms = shopWords(price, acct, world);
  confirm(fmt::format("Set {} to {}?\n\nIt applies to every world at once and is recorded under your name.", name, terms),
          "Save", "danger", [sp, weak, id, name, price, acct, world, terms] {
            json body = {{"item", id}, {"price", price}, {"need_account", acct}, {"need_world", world}};
            // The answer goes to the console's line of the page that asked:
            // a late one says nothing on a page opened since.
            sp->call("POST", kItemsShopPath, std::move(body),
                     [sp, weak, at = sp->place(), done = "Saved: " + name + " is " + terms + "."](adminReply r) {
                       auto t = weak.lock();
                       if (!t) return;
                       if (!r) return sp->say(adminError(r.error()), true, at);
                       sp->say(done, false, at);
                       t->shopSet.clear();
                       t->loadShop(*sp);
                     });
          });
}

}  // namespace qm::desk
