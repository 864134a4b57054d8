// The Premium scene: the account membership and its subscription, the
// premium level, the QMC balance, the account's items and the worlds the
// player is in with their memberships. The same record hosts the store and
// world-membership pop-ups inside the play scene. The store pop-up is in
// premium_store.h, its prices in storecurrency.h, the buy window in
// premium_buy.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/auth/errors.h"
#include "core/auth/store.h"
#include "core/game/world.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

struct storePop;
struct worldPremiumPop;

// One world row of the panel.
struct memberWorld {
  std::string name;
  bool member = false;
  std::string id;
};

// One item tile of the panel.
struct premiumTile {
  std::string id;
  std::string name;
  int count = 0;
  int64_t price = 0;
  bool forSale = false;
  bool allowed = false;
  std::string why;
};

template <class T>
using loginResult = std::expected<T, auth::Error>;

// The whole first load and every reload share this deadline.
inline constexpr std::chrono::seconds premiumFetchWait{30};

struct membershipScene : scene {
  bool loading = false;
  std::string status;
  std::vector<game::World> worlds;
  std::shared_ptr<auth::PremiumSummary> sum;
  std::shared_ptr<auth::Shop> shop;
  std::string note;
  bool noteBad = false;
  std::string buyFor;
  bool buying = false;
  // An item purchase's outcome is unknown (see buyOutcomeUnknown): no buy
  // until the reload it started has read the balance.
  bool unsure = false;
  std::function<loginResult<int64_t>(const std::string& login, const std::string& token, const std::string& world,
                                     const std::string& item, int n)>
      buyFn;
  std::shared_ptr<worldPremiumPop> wp;
  std::function<loginResult<auth::WorldPremium>(const std::string&, const std::string&, const std::string&)> wpFetch;
  std::function<loginResult<int64_t>(const std::string&, const std::string&, const std::string&, const std::string&,
                                     bool, int)>
      wpJoin;
  std::function<std::expected<void, auth::Error>(const std::string&, const std::string&, const std::string&)>
      wpCancel;
  std::function<std::expected<void, auth::Error>(const std::string&, const std::string&, const std::string&,
                                                 const std::string&)>
      wpFree;
  std::shared_ptr<storePop> st;
  std::function<loginResult<auth::Catalog>(const std::string& login, const std::string& token)> stCatalog;
  std::function<loginResult<std::map<std::string, auth::PackPrice>>(const std::string&, const std::string&,
                                                                    const std::string& country)>
      stPrices;
  std::function<loginResult<std::string>(const std::string&, const std::string&, const std::string& product)>
      stCheckout;
  std::function<loginResult<auth::PremiumSummary>(const std::string&, const std::string&)> stPoll;
  std::function<std::expected<void, auth::Error>(const std::string&, const std::string&)> subCancel;
  bool subBusy = false;
  std::function<std::expected<void, auth::Error>(const std::string&, const std::string&)> subResume;
  double scr = 0;

  // Held weakly by every request: an answer for a record that is gone is dropped.
  std::shared_ptr<char> life = std::make_shared<char>();
  // The buttons of the last drawing by name, for tests and the tour.
  std::vector<std::pair<std::string, rect>> drawn;

  membershipScene();
  ~membershipScene() override;

  // Reloads the account, the world list, the summary and the account-wide
  // shop in one task; first: a failure of the account read is shown.
  void fetch(Game& g, bool first);
  void cancelSubscription(Game& g);
  void resumeSubscription(Game& g);

  std::vector<memberWorld> rows(const Game& g) const;
  std::vector<premiumTile> premiumTiles() const;
  // The tile of an id, or null.
  std::optional<premiumTile> tileOf(std::string_view id) const;
  bool active(const Game& g) const;
  std::pair<std::string, bool> subscriptionLine() const;
  bool resumable() const;
  int worldItemCount() const;
  bool useItemShown(std::string_view world) const;
  double premiumTopExtra(double W) const;
  double drawMemberRewards(Image& dst, rect panel, double y) const;
  // Nothing open over the panel: no buy window, pop-up, modal or hold.
  bool idle() const;

  // The buy window (premium_buy.cpp).
  void openBuy(std::string_view id);
  void drawBuy(Game& g, Image& dst);
  void buy(Game& g, const premiumTile& t, int n);

  // The store pop-up (premium_store.cpp).
  void openStore(Game& g, std::string_view mode);
  void storeUpdate(Game& g);
  void storePoll(Game& g);
  void drawStore(Game& g, Image& dst);
  void drawStoreBody(Game& g, Image& dst);
  void storeBuy(Game& g, const std::string& product);

  // The world-membership page (premium_world.cpp).
  void openWorldPremium(Game& g, const memberWorld& w);
  void loadWorldPremium(Game& g);
  void worldPremiumJoin(Game& g, bool recurring, int months);
  void worldPremiumCancel(Game& g);
  void worldPremiumFree(Game& g, const std::string& action);
  void drawWorldPremium(Game& g, Image& dst);
  double worldPremiumBody(Image& dst, bool dry, double x, double y, double width);
  void stepper(Image& dst, int most, bool dry, double x, double y);
  void freeButton(Game& g, Image& dst, rect r, bool enabled);
  // Asks to spend one World Membership item on a world; after runs once the
  // answer is applied.
  void useWorldItem(Game& g, const std::string& id, const std::string& name, int count, std::function<void()> after);

  void update(Game& g) override;
  void draw(Game& g, Image& dst) override;
  const char* typeName() const override { return "membershipScene"; }
  rect button(std::string_view name) const;

 private:
  void changeSubscription(Game& g, bool resume);
  template <class W>
  void worldPremiumAct(Game& g, W work, std::function<void(Game&, worldPremiumPop&)> ok);
  bool pressed(Image& dst, std::string name, rect r, std::string_view label, bool enabled, int kind = 0);
  void drawTiles(Image& dst, const std::vector<premiumTile>& tiles, double x0, double T, int cols);
  double drawWorldRows(Game& g, Image& dst, const std::vector<memberWorld>& rows, double F, double x0, double vx,
                       double re, double W);
};

// The two sentences that every purchase of items shows, through Of.
inline constexpr std::string_view kLimitSentence =
    "Every world can set its own limit on how often each item can be used. Find out how many items you can use "
    "before you purchase.";
inline constexpr std::string_view kNoRefunds = "Purchases cannot be refunded.";

// A new Premium scene, its first load started; the caller makes it current.
std::unique_ptr<membershipScene> newPremiumScene(Game& g);

// The rows of the worlds the account is in or has a membership entry for,
// stable by name.
std::vector<memberWorld> membershipWorlds(const auth::Account& me, const std::vector<game::World>& worlds);
// The tiles: the shop's items in its order, then held items not on offer by name.
std::vector<premiumTile> premiumTiles(const auth::PremiumSummary* sum, const auth::Shop* shop);
// The level's text and colour.
std::pair<std::string, RGBA> premiumLevelText(const auth::PremiumSummary& sum, bool active);
// The level bar's fraction, and the line beside it.
std::pair<double, std::string> premiumProgress(const auth::PremiumSummary& sum);
// The membership value's text and colour.
std::pair<std::string, RGBA> membershipValue(const auth::PremiumSummary* sum, bool active);
// The store button's label.
std::string storeButtonLabel(const auth::PremiumSummary* sum, bool active);
// The subscription sentence and whether it may be cancelled.
std::pair<std::string, bool> subscriptionLine(const auth::PremiumSummary* sum);
// A tile's name in at most two lines of 104 px at 12 px.
std::vector<std::string> premiumTileName(std::string_view name);

// "Mar 7, 2026" in the local time zone.
std::string dateText(int64_t ms);
// The refusal's own message, else prefix + friendly of the error.
std::string apiMessage(const auth::Error& err, std::string_view prefix);

}  // namespace qm::desk
