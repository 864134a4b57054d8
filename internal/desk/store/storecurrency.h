// Prices of the store pop-up: the catalog's US dollars, and beside them the
// price in a local currency that the login server gives for a chosen
// country; the country picker of the QMC store.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct membershipScene;

struct storeCountry {
  std::string_view code;   // as sent; empty: the server chooses
  std::string_view label;  // as shown
};
extern const std::array<storeCountry, 24> storeCountries;

// A local price: the currency, a space and the amount with two decimals and
// grouped thousands; empty when the amount is no finite number or the
// currency is empty.
std::string priceText(std::string_view amount, std::string_view currency);
// The price text of one product of the open store (key: a pack's bare id or
// "account:" + a plan's id).
std::string storePriceText(const membershipScene& m, const std::string& key, int64_t cents);
// Loads the local prices of the open store's country.
void storeFetchPrices(membershipScene& m, Game& g);
// The "Show prices in:" row; returns the next y.
double drawCurrencyPicker(membershipScene& m, Game& g, Image& dst, rect content, double y, double pad);
// The country list over the store.
void drawCurrencyList(membershipScene& m, Game& g, Image& dst, rect area);

}  // namespace qm::desk
