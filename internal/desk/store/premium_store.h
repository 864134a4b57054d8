// The store pop-up of the Premium scene: account plans or QMC packs for
// money. A purchase is a checkout on the login server whose payment page
// opens in the browser; the page then polls the premium summary until the
// purchase shows or ten minutes pass. Prices and the currency choice are in
// storecurrency.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/store.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct membershipScene;

// The clock of the payment wait; tests replace it.
using storeClock = std::chrono::steady_clock;
inline std::function<storeClock::time_point()> storeClockNow = [] { return storeClock::now(); };

inline constexpr std::chrono::seconds storeWait{30};          // catalog, checkout, poll
inline constexpr std::chrono::seconds storePollEvery{4};      // after each answer
inline constexpr std::chrono::seconds storeDeadline{600};     // the wait gives up

// The game's own web shop, named where the app cannot sell.
inline constexpr std::string_view storeWebAddress = "quellmarch.example/store";

struct storePop {
  std::string mode;  // "premium" or "qmc"
  bool loading = false;
  std::string err;
  std::shared_ptr<auth::Catalog> cat;
  bool busy = false;
  bool waiting = false;
  bool polling = false;
  std::string kind;  // "account" or "pack"
  int64_t baseUntil = 0;
  int64_t baseQMC = 0;
  storeClock::time_point deadline{};
  storeClock::time_point next{};
  std::string msg;
  bool msgBad = false;
  std::string country;
  std::map<std::string, auth::PackPrice> prices;
  bool pickOpen = false;
  bool pickFresh = false;
  bool priceBusy = false;
};

// "1 month", "%d months", or empty for n ≤ 0.
std::string monthsText(int n);
// The Buy button of a row: its label and whether the row's state allows it
// (the page's own state is checked apart).
struct storeRowButton {
  std::string label;
  bool enabled = true;
};
storeRowButton storeRowButtonOf(const auth::PremiumSummary* sum, bool plan, const std::string& product,
                                const std::string& label);
// The note under the rows.
std::string storeNote(const auth::PremiumSummary* sum, std::string_view mode);

}  // namespace qm::desk
