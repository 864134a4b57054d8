// The play scene's copy of the account's items as this world reports them
// (the world order "inventory"), the QMC balance and the world's item shop
// read from the login server, and the "Premium" pop-up that shows them.
// Everything here runs on the UI thread; only the shop read and the purchase
// run in background tasks, handing their answers back through the scene.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/auth/errors.h"
#include "core/auth/store.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/play/scene.h"

namespace qm::game {
struct Result;
}  // namespace qm::game

namespace qm::desk {

// The item under the pointer in the inventory window during this frame.
struct invTip {
  nlohmann::json it;  // the item object
  int period = 30;    // the world's "period_days", 30 when below 1
  int x = 0, y = 0;   // the pointer (logical pixels)
};

using shopFetch = std::function<std::expected<auth::Shop, auth::Error>(
    const std::string& login, const std::string& token, const std::string& world)>;
using shopBuy = std::function<std::expected<int64_t, auth::Error>(
    const std::string& login, const std::string& token, const std::string& world, const std::string& item, int n)>;

struct invState {
  nlohmann::json data = nlohmann::json::object();  // the last accepted record
  std::string err;                // the sentence of the last failed read; empty after a success
  playClock::time_point at{};     // start of the last read (or the last record applied); zero: read now
  bool busy = false;              // an "inventory" order is under way
  std::optional<invTip> tip;
  std::shared_ptr<auth::Shop> shop;  // the last shop offer; kept when a later read fails
  bool qmcFail = false;           // the last shop read failed
  bool qmcBusy = false;
  playClock::time_point qmcAt{};  // start of the last shop read; zero: read now
  bool buying = false;            // a purchase is under way
  // A purchase went out and its outcome is unknown (no answer in time, or
  // one that could not be read): no buy until a shop read started after it
  // has brought the balance back.
  bool unsure = false;
  shopFetch qmcFetch;             // replaces readShop when set
  shopBuy buyFn;                  // replaces buyItem when set
  std::set<std::string> shopCount;  // items whose count field got its first value
  std::string buyFor;             // the item whose buy window is open; empty: none
  std::shared_ptr<struct historyBooks> hist;  // the three account books (inventory_history.h)
};

// The scene's inventory state, made on first use.
invState& invOf(playScene& s);

// The clock of the store's polls (tests replace it).
inline std::function<playClock::time_point()> storeNow = [] { return playClock::now(); };

// Polls of the inventory (every 10 s from a read's start, one at a time)
// and of the shop offer with the balance (the same spacing).
inline constexpr std::chrono::seconds invEvery{10};
inline constexpr std::chrono::seconds shopReadWait{15};

// Whether a poll stamped at `at` may start again: never read, or 10 s since.
bool invDue(playClock::time_point at);
void tickInventory(playScene& s);
void tickQMC(playScene& s);
// Takes the record of an accepted result in place of the held one (null
// data empties it); false, and nothing changes, for a refusal or data that
// is no JSON object.
bool applyInventory(playScene& s, const game::Result& r);
// "QMC: 12,345"; "QMC: ..." before the first answer; "QMC: -" after a failed read.
std::string qmcLabel(playScene& s);
// The item's use window in days: its own "days", else the world's
// "period_days", else 30.
int invDays(playScene& s, const nlohmann::json& item);
// The world's usual window: "period_days" when above 0, else 30.
int invPeriod(playScene& s);
// One login-server read of the shop offer (15 s).
std::expected<auth::Shop, auth::Error> readShop(const std::string& login, const std::string& token,
                                                const std::string& world);
// Opens the "Premium" pop-up: both polls read at the next frame, no buy window.
void openInventory(playScene& s);

// The first item of the record with this id (compared as text); null when none.
const nlohmann::json* invItem(playScene& s, std::string_view id);
// Whether the item may be used now: it exists, "on_map" is true, "count" > 0,
// "limit" != 0 and "left" != 0 (a limit below 0 means no limit; a missing one reads 0).
bool orbUsable(const nlohmann::json* item);

// The display name of an item id: from the record when it holds the item,
// else the translated name (the item readers themselves are kit/items.h).
namespace inv {
std::string shownName(playScene& s, std::string_view id, std::string_view english);
}  // namespace inv

}  // namespace qm::desk
