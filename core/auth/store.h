// Records of the store: the item shop of a world paid in QMC, the three
// ledgers (QMC, items, payments), the premium summary, a world's membership,
// the product catalog and its prices. The endpoints are methods of Client
// (client.h); their bodies are in store.cpp.
//
// Amounts of QMC are 64-bit, prices in money are cents (64-bit), times are
// Unix milliseconds (64-bit). Every member of a reply is optional: a missing
// one, or one of the wrong JSON type, leaves the zero value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/client.h"

namespace qm::auth {

struct ShopItem {
  std::string ID;
  std::string Name;
  std::int64_t Price = 0;  // in QMC
  bool NeedAccount = false;  // needs an account membership
  bool NeedWorld = false;    // needs a world membership
  bool Allowed = false;      // may be bought now
  std::string Why;           // why not
};

struct ShopPurchase {
  std::int64_t At = 0;
  std::string World;
  std::string Item;
  std::string ItemName;
  int N = 0;  // how many
  std::int64_t Price = 0;
  std::int64_t Total = 0;
  std::int64_t Before = 0;  // the balance before the purchase
  std::int64_t After = 0;   // and after it
};

struct Shop {
  std::int64_t QMC = 0;  // the balance
  std::vector<ShopItem> Items;
  std::vector<ShopPurchase> Purchases;
};

struct QMCHistoryEntry {
  std::string ID;
  std::int64_t At = 0;
  std::string Kind;
  std::string Text;
  std::int64_t Amount = 0;  // signed
  std::int64_t Balance = 0;
};

struct QMCHistory {
  std::int64_t QMC = 0;
  std::vector<QMCHistoryEntry> Entries;
  std::uint64_t Next = 0;  // the cursor of the next older page; 0 when there is none
  int Total = 0;           // entries in all
};

struct ItemHistoryEntry {
  std::string ID;
  std::int64_t At = 0;
  std::string Kind;
  std::string Text;
  std::string Item;
  int N = 0;
  std::string World;
};

struct ItemHistory {
  std::vector<ItemHistoryEntry> Entries;
  std::uint64_t Next = 0;
  int Total = 0;
};

struct BillingHistoryEntry {
  std::string ID;
  std::int64_t At = 0;
  std::string Text;
};

struct BillingHistory {
  std::vector<BillingHistoryEntry> Entries;
  std::uint64_t Next = 0;
  int Total = 0;
};

struct PlanInUse {
  std::string Plan;
  std::string Offer;
  bool Renewing = false;
  std::int64_t Until = 0;
};

struct Subscription {
  std::string Status;
  std::string Plan;
  bool Renewing = false;
  std::int64_t RenewsAt = 0;
  std::int64_t EndsAt = 0;
  std::vector<PlanInUse> InUse;
};

struct PremiumItem {
  std::string ID;
  std::string Name;
  int N = 0;
};

struct MemberDeal {
  std::string Title;
  std::string Text;
  std::int64_t At = 0;
  int WindowHours = 0;
  std::string Words;
  bool Open = false;
};

struct MemberRewards {
  bool Enabled = false;
  bool Member = false;
  int Level = 0;
  std::string MonthlyWords;
  std::vector<MemberDeal> Deals;
};

struct PremiumSummary {
  std::int64_t QMC = 0;
  std::int64_t Level = 0;
  int EarnedLevel = 0;
  std::int64_t Points = 0;
  std::int64_t MonthsBought = 0;
  std::int64_t QMCBought = 0;
  std::int64_t QMCPerPoint = 0;
  int NextLevel = 0;
  std::int64_t PointsForNext = 0;
  std::int64_t PointsToNext = 0;
  bool MembershipActive = false;
  std::int64_t MembershipUntil = 0;
  bool MembershipPermanent = false;
  bool MembershipAuto = false;
  std::optional<auth::Subscription> Subscription;
  std::string SubscriptionDebug;
  std::vector<std::int64_t> Steps;
  std::map<std::string, bool> WorldPermanent;  // by world identifier
  std::map<std::string, bool> WorldPaused;
  std::vector<PremiumItem> Items;
  auth::MemberRewards MemberRewards;
};

struct WorldPremiumSub {
  bool Active = false;
  std::int64_t NextAt = 0;
  std::string Pay;
};

// Free world-membership slots that come with an account membership.
struct WorldFree {
  int Slots = 0;
  int Used = 0;
  int LockDays = 0;
  std::vector<std::string> Worlds;
  bool Here = false;
  std::int64_t Since = 0;
  std::int64_t LockedUntil = 0;
  bool EndsSubscription = false;
};

// A world's membership.
struct WorldPremium {
  std::string World;
  std::string WorldName;
  bool Sold = false;
  std::string Offer;  // the offer's identifier
  std::int64_t Price = 0;
  std::int64_t RegularPrice = 0;
  std::int64_t MemberPrice = 0;
  bool AccountMember = false;
  bool Member = false;
  std::int64_t Until = 0;
  std::optional<WorldPremiumSub> Subscription;
  std::int64_t QMC = 0;  // the balance
  int LoginDays = 0;
  int MaxMonths = 0;
  std::vector<std::string> Features;
  std::optional<WorldFree> Free;
  bool Permanent = false;
  int ItemCount = 0;
  bool Paused = false;
};

// A pack of QMC for money.
struct CatalogPack {
  std::string ID;
  std::int64_t QMC = 0;
  std::int64_t Cents = 0;
  std::string What;
};

// An account membership plan.
struct CatalogAccount {
  std::string ID;
  std::string Name;
  int Months = 0;
  std::int64_t Cents = 0;
};

struct Catalog {
  std::vector<CatalogPack> Packs;
  std::vector<CatalogAccount> Accounts;
  bool PaymentsReady = false;
  bool NotSoldHere = false;
  std::string Method;  // "google_play": purchases go through the phone store
};

struct PackPrice {
  std::string Amount;  // the price as shown
  std::string Currency;
};

struct WorldItemUse {
  std::int64_t Until = 0;  // the world membership's new end
  int Items = 0;           // items left
};

// A success reply that is JSON but neither an object nor null.
inline constexpr ErrId ErrReplyShape{"auth: the login server's answer is not a JSON object"};

}  // namespace qm::auth
