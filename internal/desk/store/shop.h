// The in-world item shop: the footer under the inventory grid, the buy
// window over the "Premium" pop-up, its confirmation and the purchase on the
// login server, and the readers of the world inventory it shares.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/errors.h"
#include "core/auth/store.h"
#include "internal/desk/store/inventory.h"

namespace qm::desk {

// The first inventory item's "limit" and true; 0 and false when no item has the id.
std::pair<int, bool> inventoryLimit(playScene& s, std::string_view id);
// The item's own "days" when above 0, else the fallback.
int inventoryDays(playScene& s, std::string_view id, int fallback);
// The sentence about a use limit in a window of days.
std::string shopLimitLine(int limit, int period);
// A count typed into a buy field: 1 to 1000, else 0.
int shopCountOf(std::string_view text);
inline constexpr int shopMaxCount = 1000;
// The item must not be offered: marked "blocked", or a map item while the
// final assault runs.
bool shopHidden(playScene& s, std::string_view id);
// The shop's offer of the item; null without a shop, when hidden or not sold.
const auth::ShopItem* shopItem(playScene& s, std::string_view id);

// The buy button's label and whether it may be pressed, first match wins:
// not allowed, no valid count, too little QMC, else the price.
struct buyButton {
  std::string label;
  bool enabled = false;
};
buyButton buyButtonOf(const auth::ShopItem& it, int n, int64_t balance, bool buying);

// Whether a failed purchase may have been made all the same: the request may
// have reached the login server (no answer in time, the connection lost on
// the way, or a success answer that could not be read). A refusal, or a
// failure before anything was sent, is a plain failure.
bool buyOutcomeUnknown(const auth::Error& e);

// The footer's purchase lines: the first 10 in the server's order.
std::vector<std::string> shopPurchaseLines(const auth::Shop& sh);
void drawShop(playScene& s, pane& p);
// The window's size on a W × H screen.
std::pair<double, double> buyWindowSize(double W, double H);
void drawBuyWindow(playScene& s, Image& dst);
void askBuy(playScene& s, int n, int period, const auth::ShopItem& it);
void buy(playScene& s, int n, const auth::ShopItem& it);
// One login-server purchase (30 s): the balance after it.
std::expected<int64_t, auth::Error> buyItem(const std::string& login, const std::string& token,
                                            const std::string& world, const std::string& item, int n);

}  // namespace qm::desk
