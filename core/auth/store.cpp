/*
 * Asks the server for shop, ledger, premium and billing data, and sends the purchases and
 * membership changes. Each Client method here builds a path and, where needed, a JSON body, hands
 * both to do_ with the caller's token, and returns do_'s error unchanged if the call fails. A good
 * reply is turned into a record by the from_json functions, or a single member is picked from it,
 * and some calls discard it. The methods are const and keep nothing between calls, so paging
 * cursors and balances are the caller's to hold.
 */
#include "core/auth/store.h"

#include <nlohmann/json.hpp>

#include "core/auth/jsonread.h"
#include "core/auth/path.h"

namespace qm::auth {

using json = nlohmann::json;
using jsonread::decodeReply;
using jsonread::field;
using jsonread::replyMember;

// Decoders of the records: every member optional; a member of the wrong JSON
// type leaves its zero value rather than failing the whole reply. Integers
// are read as integers (never through a double) and only when they fit.
void from_json(const json& j, ShopItem& v);
// All decoders are declared before the first body, so a record that holds other records can be
// decoded whatever the order of the definitions. nlohmann::json finds them by argument-dependent
// lookup, which is why they must stay in the records' own namespace and outside the unnamed one.
void from_json(const json& j, ShopPurchase& v);
void from_json(const json& j, Shop& v);
void from_json(const json& j, QMCHistoryEntry& v);
void from_json(const json& j, QMCHistory& v);
void from_json(const json& j, ItemHistoryEntry& v);
void from_json(const json& j, ItemHistory& v);
void from_json(const json& j, BillingHistoryEntry& v);
void from_json(const json& j, BillingHistory& v);
void from_json(const json& j, PlanInUse& v);
void from_json(const json& j, Subscription& v);
void from_json(const json& j, PremiumItem& v);
void from_json(const json& j, MemberDeal& v);
void from_json(const json& j, MemberRewards& v);
void from_json(const json& j, PremiumSummary& v);
void from_json(const json& j, WorldPremiumSub& v);
void from_json(const json& j, WorldFree& v);
void from_json(const json& j, WorldPremium& v);
void from_json(const json& j, CatalogPack& v);
void from_json(const json& j, CatalogAccount& v);
void from_json(const json& j, Catalog& v);
void from_json(const json& j, PackPrice& v);
void from_json(const json& j, WorldItemUse& v);

namespace {

// A ledger's path: the cursor is appended only when it is not 0.
std::string ledgerPath(std::string_view base, bool hasQuery, std::uint64_t before) {
  // With before 41, "/api/qmc/log?limit=25" becomes "/api/qmc/log?limit=25&before=41" and
  // "/api/billing/log" becomes "/api/billing/log?before=41". hasQuery must match the base, or the
  // address would get a second question mark or none. The cursor is digits only and needs no
  // escaping.
  std::string p(base);
  if (before != 0) p += (hasQuery ? "&before=" : "?before=") + std::to_string(before);
  return p;
}

}  // namespace

// The quoted names are the server's spelling. A typing error in one of them raises no error, it
// only leaves the field at its zero value, so compare each name with a real reply when adding one.
void from_json(const json& j, ShopItem& v) {
  field(j, "id", v.ID);
  field(j, "name", v.Name);
  field(j, "price", v.Price);
  field(j, "need_account", v.NeedAccount);
  field(j, "need_world", v.NeedWorld);
  field(j, "allowed", v.Allowed);
  field(j, "why", v.Why);
}
// Here before and after are members of the reply. They have nothing to do with the before cursor
// that ledgerPath puts into a request.
void from_json(const json& j, ShopPurchase& v) {
  field(j, "at", v.At);
  field(j, "world", v.World);
  field(j, "item", v.Item);
  field(j, "item_name", v.ItemName);
  field(j, "n", v.N);
  field(j, "price", v.Price);
  field(j, "total", v.Total);
  field(j, "before", v.Before);
  field(j, "after", v.After);
}
// The two lists go through the decoders of their element records above, so a change there shows up
// in every Shop.
void from_json(const json& j, Shop& v) {
  field(j, "qmc", v.QMC);
  field(j, "items", v.Items);
  field(j, "purchases", v.Purchases);
}
void from_json(const json& j, QMCHistoryEntry& v) {
  field(j, "id", v.ID);
  field(j, "at", v.At);
  field(j, "kind", v.Kind);
  field(j, "text", v.Text);
  field(j, "amount", v.Amount);
  field(j, "balance", v.Balance);
}
// ledgerPath takes 0 for no cursor. A caller that passes a zero next back as before gets the first
// page again, not an empty one, and must therefore stop paging at 0.
void from_json(const json& j, QMCHistory& v) {
  field(j, "qmc", v.QMC);
  field(j, "entries", v.Entries);
  field(j, "next", v.Next);
  field(j, "total", v.Total);
}
void from_json(const json& j, ItemHistoryEntry& v) {
  field(j, "id", v.ID);
  field(j, "at", v.At);
  field(j, "kind", v.Kind);
  field(j, "text", v.Text);
  field(j, "item", v.Item);
  field(j, "n", v.N);
  field(j, "world", v.World);
}
void from_json(const json& j, ItemHistory& v) {
  field(j, "entries", v.Entries);
  field(j, "next", v.Next);
  field(j, "total", v.Total);
}
// A billing entry has no amount or kind of its own, unlike a QMC entry: whatever the user should
// read is in its text.
void from_json(const json& j, BillingHistoryEntry& v) {
  field(j, "id", v.ID);
  field(j, "at", v.At);
  field(j, "text", v.Text);
}
void from_json(const json& j, BillingHistory& v) {
  field(j, "entries", v.Entries);
  field(j, "next", v.Next);
  field(j, "total", v.Total);
}
void from_json(const json& j, PlanInUse& v) {
  field(j, "plan", v.Plan);
  field(j, "offer", v.Offer);
  field(j, "renewing", v.Renewing);
  field(j, "until", v.Until);
}
// status, plan and the dates are copied as sent. Nothing here checks that they agree with each
// other or with in_use.
void from_json(const json& j, Subscription& v) {
  field(j, "status", v.Status);
  field(j, "plan", v.Plan);
  field(j, "renewing", v.Renewing);
  field(j, "renews_at", v.RenewsAt);
  field(j, "ends_at", v.EndsAt);
  field(j, "in_use", v.InUse);
}
void from_json(const json& j, PremiumItem& v) {
  field(j, "id", v.ID);
  field(j, "name", v.Name);
  field(j, "n", v.N);
}
void from_json(const json& j, MemberDeal& v) {
  field(j, "title", v.Title);
  field(j, "text", v.Text);
  field(j, "at", v.At);
  field(j, "window_hours", v.WindowHours);
  field(j, "words", v.Words);
  field(j, "open", v.Open);
}
void from_json(const json& j, MemberRewards& v) {
  field(j, "enabled", v.Enabled);
  field(j, "member", v.Member);
  field(j, "level", v.Level);
  field(j, "monthly_words", v.MonthlyWords);
  field(j, "deals", v.Deals);
}
// One flat reply with a few nested records. Since a bad member costs only its own field, a reply
// with a malformed subscription still delivers the level and the points.
void from_json(const json& j, PremiumSummary& v) {
  field(j, "qmc", v.QMC);
  field(j, "level", v.Level);
  field(j, "earned_level", v.EarnedLevel);
  field(j, "points", v.Points);
  field(j, "months_bought", v.MonthsBought);
  field(j, "qmc_bought", v.QMCBought);
  field(j, "qmc_per_point", v.QMCPerPoint);
  field(j, "next_level", v.NextLevel);
  field(j, "points_for_next", v.PointsForNext);
  field(j, "points_to_next", v.PointsToNext);
  field(j, "membership_active", v.MembershipActive);
  field(j, "membership_until", v.MembershipUntil);
  field(j, "membership_permanent", v.MembershipPermanent);
  field(j, "membership_auto", v.MembershipAuto);
  field(j, "subscription", v.Subscription);
  field(j, "subscription_debug", v.SubscriptionDebug);
  field(j, "steps", v.Steps);
  field(j, "world_permanent", v.WorldPermanent);
  field(j, "world_paused", v.WorldPaused);
  field(j, "items", v.Items);
  field(j, "member_rewards", v.MemberRewards);
}
void from_json(const json& j, WorldPremiumSub& v) {
  field(j, "active", v.Active);
  field(j, "next_at", v.NextAt);
  field(j, "pay", v.Pay);
}
void from_json(const json& j, WorldFree& v) {
  field(j, "slots", v.Slots);
  field(j, "used", v.Used);
  field(j, "lock_days", v.LockDays);
  field(j, "worlds", v.Worlds);
  field(j, "here", v.Here);
  field(j, "since", v.Since);
  field(j, "locked_until", v.LockedUntil);
  field(j, "ends_subscription", v.EndsSubscription);
}
// The price members are taken over side by side. Which of them applies to this account is not
// worked out here, so a screen should not expect the decoder to have chosen.
void from_json(const json& j, WorldPremium& v) {
  field(j, "world", v.World);
  field(j, "world_name", v.WorldName);
  field(j, "sold", v.Sold);
  field(j, "offer", v.Offer);
  field(j, "price", v.Price);
  field(j, "regular_price", v.RegularPrice);
  field(j, "member_price", v.MemberPrice);
  field(j, "account_member", v.AccountMember);
  field(j, "member", v.Member);
  field(j, "until", v.Until);
  field(j, "subscription", v.Subscription);
  field(j, "qmc", v.QMC);
  field(j, "login_days", v.LoginDays);
  field(j, "max_months", v.MaxMonths);
  field(j, "features", v.Features);
  field(j, "free", v.Free);
  field(j, "permanent", v.Permanent);
  field(j, "item_count", v.ItemCount);
  field(j, "paused", v.Paused);
}
void from_json(const json& j, CatalogPack& v) {
  field(j, "id", v.ID);
  field(j, "qmc", v.QMC);
  field(j, "cents", v.Cents);
  field(j, "what", v.What);
}
void from_json(const json& j, CatalogAccount& v) {
  field(j, "id", v.ID);
  field(j, "name", v.Name);
  field(j, "months", v.Months);
  field(j, "cents", v.Cents);
}
// Packs and account offers are separate lists with different records: a pack has a qmc amount, an
// account offer a number of months, and both give their price in cents.
void from_json(const json& j, Catalog& v) {
  field(j, "packs", v.Packs);
  field(j, "accounts", v.Accounts);
  field(j, "payments_ready", v.PaymentsReady);
  field(j, "not_sold_here", v.NotSoldHere);
  field(j, "method", v.Method);
}
// The value type of the map that Prices returns.
void from_json(const json& j, PackPrice& v) {
  field(j, "amount", v.Amount);
  field(j, "currency", v.Currency);
}
void from_json(const json& j, WorldItemUse& v) {
  field(j, "until", v.Until);
  field(j, "items", v.Items);
}

// The endpoints. Each runs the call frame; the caller's context bounds it.

std::expected<auth::Shop, Error> Client::Shop(const Ctx& ctx, std::string_view token, std::string_view world) const {
  // Inside a member of Client the plain name Shop means this method, so the record has to be
  // written auth::Shop. The same holds for the history, WorldPremium and Catalog methods below.
  json reply;
  auto r = do_(ctx, "GET", "/api/items/shop" + query({{"world", world}}), nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::Shop>(reply);
}

// The item, the world and the count go out as given, and the server decides whether the purchase
// is allowed. On success only the qmc member of the reply is returned, so a caller that shows the
// purchase list has to ask for the shop again.
std::expected<int64_t, Error> Client::BuyItem(const Ctx& ctx, std::string_view token, std::string_view world,
                                              std::string_view item, int n) const {
  json body = {{"world", world}, {"item", item}, {"n", n}};
  json reply;
  auto r = do_(ctx, "POST", "/api/items/buy", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return replyMember<std::int64_t>(reply, "qmc");
}

// A page is limited to 25 entries by the path itself. That limit is already a query, hence the
// true.
std::expected<auth::QMCHistory, Error> Client::QMCHistory(const Ctx& ctx, std::string_view token,
                                                          uint64_t before) const {
  json reply;
  auto r = do_(ctx, "GET", ledgerPath("/api/qmc/log?limit=25", true, before), nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::QMCHistory>(reply);
}

std::expected<auth::ItemHistory, Error> Client::ItemHistory(const Ctx& ctx, std::string_view token,
                                                            uint64_t before) const {
  json reply;
  auto r = do_(ctx, "GET", ledgerPath("/api/items/log?limit=25", true, before), nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::ItemHistory>(reply);
}

// No limit is sent here, so the cursor, if there is one, opens the query: hasQuery is false.
std::expected<auth::BillingHistory, Error> Client::BillingHistory(const Ctx& ctx, std::string_view token,
                                                                  uint64_t before) const {
  json reply;
  auto r = do_(ctx, "GET", ledgerPath("/api/billing/log", false, before), nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::BillingHistory>(reply);
}

std::expected<PremiumSummary, Error> Client::Premium(const Ctx& ctx, std::string_view token) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/premium", nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<PremiumSummary>(reply);
}

std::expected<auth::WorldPremium, Error> Client::WorldPremium(const Ctx& ctx, std::string_view token,
                                                              std::string_view world) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/billing/world-premium" + query({{"world", world}}), nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::WorldPremium>(reply);
}

// recurring and months are both sent every time, also when only one of them matters for the chosen
// offer. The result is the reply's qmc member, as with BuyItem.
std::expected<int64_t, Error> Client::JoinWorldPremium(const Ctx& ctx, std::string_view token, std::string_view world,
                                                       std::string_view offer, bool recurring, int months) const {
  json body = {{"world", world}, {"offer", offer}, {"recurring", recurring}, {"months", months}};
  json reply;
  auto r = do_(ctx, "POST", "/api/billing/world-membership", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return replyMember<std::int64_t>(reply, "qmc");
}

std::expected<auth::Catalog, Error> Client::Catalog(const Ctx& ctx, std::string_view token) const {
  json reply;
  auto r = do_(ctx, "GET", "/api/billing/catalog", nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<auth::Catalog>(reply);
}

// Returns the address of the payment page as text. Nothing is opened here, and the payment itself
// is not finished when this call succeeds.
std::expected<std::string, Error> Client::Checkout(const Ctx& ctx, std::string_view token,
                                                   std::string_view product) const {
  json body = {{"product", product}};
  json reply;
  auto r = do_(ctx, "POST", "/api/billing/checkout", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return replyMember<std::string>(reply, "url");
}

std::expected<std::map<std::string, PackPrice>, Error> Client::Prices(const Ctx& ctx, std::string_view token,
                                                                      std::string_view country) const {
  // The country code is escaped like every other query value, so a code
  // from outside cannot add parameters of its own.
  std::string path = "/api/billing/prices";
  // An empty country leaves the parameter out altogether instead of sending an empty one. With
  // "DE" the path ends in "?country=DE".
  if (!country.empty()) path += query({{"country", country}});
  json reply;
  auto r = do_(ctx, "GET", path, nullptr, token, &reply);
  if (!r) return std::unexpected(r.error());
  // The member is a JSON object whose keys become the map's keys, and each value goes through the
  // PackPrice decoder.
  return replyMember<std::map<std::string, PackPrice>>(reply, "prices");
}

std::expected<WorldItemUse, Error> Client::UseWorldMembershipItem(const Ctx& ctx, std::string_view token,
                                                                 std::string_view world) const {
  // nlohmann::json takes a brace list of pairs that each start with a string for an object, so
  // even this single pair becomes {"world": ...} and not an array.
  json body = {{"world", world}};
  json reply;
  auto r = do_(ctx, "POST", "/api/billing/world-membership/use", &body, token, &reply);
  if (!r) return std::unexpected(r.error());
  return decodeReply<WorldItemUse>(reply);
}

// The null reply pointer says that the answer's body is not wanted: the caller learns only that
// the server accepted or why it refused. To show the new state of the slots, ask WorldPremium
// again.
std::expected<void, Error> Client::FreeWorldSlot(const Ctx& ctx, std::string_view token, std::string_view world,
                                                 std::string_view action) const {
  json body = {{"world", world}, {"action", action}};
  return do_(ctx, "POST", "/api/billing/free-slot", &body, token, nullptr);
}

// Ends the membership of one world, so the world must be named. The account's own subscription has
// its own call, CancelSubscription.
std::expected<void, Error> Client::CancelWorldPremium(const Ctx& ctx, std::string_view token,
                                                      std::string_view world) const {
  json body = {{"world", world}};
  return do_(ctx, "POST", "/api/billing/world-membership/cancel", &body, token, nullptr);
}

// Neither body nor reply: the token alone tells the server whose subscription is meant. Resume and
// cancel differ only in their path.
std::expected<void, Error> Client::ResumeSubscription(const Ctx& ctx, std::string_view token) const {
  return do_(ctx, "POST", "/api/billing/subscription/resume", nullptr, token, nullptr);
}

std::expected<void, Error> Client::CancelSubscription(const Ctx& ctx, std::string_view token) const {
  return do_(ctx, "POST", "/api/billing/subscription/cancel", nullptr, token, nullptr);
}

}  // namespace qm::auth
