// The store: a world's item shop paid in QMC, the three ledgers, the premium
// summary, world memberships, the product catalog with prices by country and
// payments. Prices and offers come from store.json. Payments go to a stand-in
// billing provider on the peer itself ("/__pay/checkout"): its test checkout
// page completes a payment without any money moving.
#include "peer_impl.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// How long a checkout can be paid after it was opened: one hour.
constexpr std::int64_t kCheckoutMs = 3600 * 1000;

// One page of a ledger (oldest first in `log`): the newest entries older than
// the cursor `before` (0: from the newest), and the cursor of the next page.
json ledgerPage(const std::vector<json>& log, std::int64_t limit, std::uint64_t before) {
  // With entries 1 to 5 and a limit of 2, the first page holds 5 and 4 and gives 4 as the cursor;
  // asking before 4 gives 3 and 2 with cursor 2; asking before 2 gives 1 with cursor 0, which
  // means that nothing older is left.
  json entries = json::array();
  std::uint64_t next = 0;
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    auto seq = (*it)["seq"].get<std::uint64_t>();
    // Strictly older than the cursor, so the last entry of one page is not repeated on the next.
    // New entries arriving in between do not shift the pages either.
    if (before && seq >= before) continue;
    // One entry past the page: there is an older page, asked for by the
    // cursor of the page's last entry.
    if (static_cast<std::int64_t>(entries.size()) == limit) {
      next = entries.back()["seq"].get<std::uint64_t>();
      break;
    }
    entries.push_back(*it);
  }
  // Done last, because the cursor above is read from this field. The total beside it counts the
  // whole ledger, not the page.
  for (auto& e : entries) e.erase("seq");
  return {{"entries", entries}, {"next", next}, {"total", log.size()}};
}

}  // namespace

// Small helpers come first and the routes capture copies of them, since the locals are gone once
// this method returns. Every handler takes `mu` before it touches accounts, ledgers or checkouts.
// In the routes that spend or grant something, all checks come before the first change, so a
// refusal leaves nothing half done.
void Peer::Impl::storeRoutes() {
  // The return type must stay a reference: it avoids copying whole sections, and the empty object
  // is static so that it outlives the call. A missing section reads as an empty object, so lookups
  // in it find nothing and is_array() is false.
  auto cfg = [this](const char* key) -> const json& {
    static const json kNone = json::object();
    auto it = store.find(key);
    return it != store.end() ? *it : kNone;
  };
  // A world whose memberships and items are sold: one that runs.
  auto sold = [this](std::string_view id) {
    // The first entry with this id decides, and any state but "ended" counts as running. A world
    // that is not in the list is not sold.
    if (auto l = worlds.find("worlds"); l != worlds.end() && l->is_array())
      for (auto& w : *l)
        if (w.is_object() && str(w, "id") == id) return str(w, "state") != "ended";
    return false;
  };
  auto accountMember = [this](const Account& a) { return Impl::accountMember(a); };
  auto worldMember = [this](const Account& a, const std::string& w) { return Impl::worldMember(a, w); };
  auto shopItems = [cfg](const std::string& world) -> json {
    const json& shop = cfg("shop");
    // A world's own list replaces the common "*" list and is not merged with it, so an empty list
    // means a world with nothing to buy.
    if (auto it = shop.find(world); it != shop.end() && it->is_array()) return *it;
    if (auto it = shop.find("*"); it != shop.end() && it->is_array()) return *it;
    return json::array();
  };
  // Names are looked up in the common list; an item that is not found there is shown by its id.
  auto itemName = [shopItems](const std::string& id) {
    if (id == "world_membership") return std::string("World membership, 1 month");
    for (auto& i : shopItems("*"))
      if (str(i, "id") == id) return str(i, "name");
    return id;
  };
  // Time still running is extended from its end, and time that has run out, or 0, from now. With
  // 10 days left, one more month ends a month and 10 days from now; after a lapse it ends a month
  // from now.
  auto extend = [this](std::int64_t until, std::int64_t months) { return std::max(until, now()) + months * kMonthMs; };
  auto itemLog = [this](Account& a, std::string kind, std::string text, std::string item, std::int64_t n,
                        std::string world) {
    // Taken once, because the entry uses it twice. The item and billing ledgers draw from the same
    // counter, so numbers within one ledger have gaps but keep rising, which is what the paging
    // relies on.
    std::uint64_t seq = nextSeq++;
    storeOf(a).itemLog.push_back({{"seq", seq}, {"id", "i" + std::to_string(seq)}, {"at", now()}, {"kind", kind},
                                  {"text", text}, {"item", item}, {"n", n}, {"world", world}});
  };
  // The world of a request: known and sold, else the refusal is written.
  auto soldWorld = [this, sold](const std::string& w, Res& res) {
    // An unknown world is told apart from one that has ended: 404 for the first, 409 for the
    // second.
    if (!knownWorld(w)) {
      refuse(res, 404, "unknown_world", "There is no such world.", "world");
      return false;
    }
    if (!sold(w)) {
      refuse(res, 409, "not_sold", "Memberships and items of this world are not sold any more.", "world");
      return false;
    }
    return true;
  };
  // A membership of the world is bought or taken from an item only while the
  // world's memberships are not paused and the account's own one there is not
  // permanent (it cannot grow); else the refusal is written.
  auto membershipOpen = [cfg](const StoreState& s, const std::string& w, Res& res) {
    if (const json& paused = cfg("paused_worlds"); paused.is_array())
      for (auto& p : paused)
        if (p == w) {
          refuse(res, 409, "membership_paused", "Memberships are paused in this world.", "world");
          return false;
        }
    // Looked up with find because the state is const here. The value has to be tested as well,
    // since other routes read this map with [] and leave false entries behind.
    if (auto p = s.worldPermanent.find(w); p != s.worldPermanent.end() && p->second) {
      refuse(res, 409, "membership_permanent", "Your membership in this world is permanent already.", "world");
      return false;
    }
    return true;
  };

  get("/api/items/shop", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    // No world: the account-wide shop of the Premium scene.
    std::string w = req.get_param_value("world");
    // An ended world can still be looked at. Its items are listed, but none of them is allowed.
    if (!w.empty() && !knownWorld(w)) return refuse(res, 404, "unknown_world", "There is no such world.", "world");
    std::int64_t have = qmc(*a);
    json items = json::array();
    for (auto& i : shopItems(w)) {
      std::int64_t price = i.value("price", std::int64_t{0});
      bool needAccount = i.value("need_account", false), needWorld = i.value("need_world", false);
      // The first obstacle found is the one shown, from the world down to the price. The balance
      // is compared with the price of a single piece; buying checks the full total again.
      std::string why;
      if (!w.empty() && !sold(w)) why = "This world has ended.";
      else if (needAccount && !accountMember(*a)) why = "Needs an account membership.";
      else if (needWorld && w.empty()) why = "Needs a world membership: buy it inside that world.";
      else if (needWorld && !worldMember(*a, w)) why = "Needs a membership of this world.";
      else if (have < price) why = "Not enough QMC.";
      items.push_back({{"id", str(i, "id")}, {"name", str(i, "name")}, {"price", price},
                       {"need_account", needAccount}, {"need_world", needWorld}, {"allowed", why.empty()},
                       {"why", why}});
    }
    json purchases = json::array();
    auto& s = storeOf(*a);
    // Newest first, and only purchases made in the same place: with no world given, those from the
    // account-wide shop.
    for (auto it = s.purchases.rbegin(); it != s.purchases.rend(); ++it)
      if ((*it)["world"] == w) purchases.push_back(*it);
    reply(res, {{"qmc", have}, {"items", items}, {"purchases", purchases}});
  });

  post("/api/items/buy", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = str(*b, "world"), id = str(*b, "item");
    // An empty world means the account-wide shop, which has no world to check.
    if (!w.empty() && !soldWorld(w, res)) return;
    auto n = b->find("n");
    if (n == b->end() || !n->is_number_integer() || n->get<std::int64_t>() < 1 || n->get<std::int64_t>() > 1000)
      return refuse(res, 400, "bad_n", "Buy 1 to 1000 at a time.", "n");
    // A copy with a name of its own, because `item` points into it until the end of the handler.
    json items = shopItems(w);
    auto item = std::find_if(items.begin(), items.end(), [&](const json& i) { return str(i, "id") == id; });
    if (item == items.end()) return refuse(res, 404, "unknown_item", "The shop has no such item.", "item");
    if (item->value("need_account", false) && !accountMember(*a))
      return refuse(res, 409, "need_membership", "This item needs an account membership.", "item");
    if (item->value("need_world", false) && (w.empty() || !worldMember(*a, w)))
      return refuse(res, 409, "need_world_membership", "This item needs a membership of this world.", "item");
    std::int64_t count = n->get<std::int64_t>(), price = item->value("price", std::int64_t{0});
    // The balance is read before the debit for the purchase record, and the "after" figure is read
    // again once the debit is made. 3 pieces at 50 with a balance of 200 give a total of 150,
    // before 200 and after 50.
    std::int64_t total = price * count, before = qmc(*a);
    if (before < total) return refuse(res, 402, "not_enough_qmc", "You do not have enough QMC for that.");
    std::string name = str(*item, "name");
    addQmc(*a, -total, "debit",
           w.empty() ? fmt::format("{} × {}", count, name) : fmt::format("{} × {} in {}", count, name, worldName(w)));
    auto& s = storeOf(*a);
    // Items belong to the account and are not tied to the world they were bought in. The world is
    // kept in the two logs alone.
    s.items[id] += count;
    itemLog(*a, "bought", fmt::format("Bought {} × {}", count, name), id, count, w);
    s.purchases.push_back({{"at", now()}, {"world", w}, {"item", id}, {"item_name", name}, {"n", count},
                           {"price", price}, {"total", total}, {"before", before}, {"after", qmc(*a)}});
    reply(res, {{"qmc", qmc(*a)}});
  });

  // The three ledgers, newest first, paged by cursor.
  auto ledger = [this](std::vector<json> StoreState::*log, std::int64_t defLimit) {
    // One handler serves all three ledgers, and the member pointer says which log it reads. It
    // must be captured by value, as the outer lambda has returned long before a request arrives.
    return [this, log, defLimit](const Req& req, Res& res) {
      std::lock_guard lock(mu);
      Account* a = bearer(req, res);
      if (!a) return;
      // An empty result ends the request here without a further reply. A page has 1 to 100
      // entries.
      auto limit = intParam(req, "limit", defLimit, 1, 100, res);
      if (!limit) return;
      auto before = intParam(req, "before", 0, 0, std::numeric_limits<std::int64_t>::max() / 10, res);
      if (!before) return;
      json page = ledgerPage(storeOf(*a).*log, *limit, static_cast<std::uint64_t>(*before));
      // The QMC ledger is the one that also shows the present balance.
      if (log == &StoreState::qmcLog) page["qmc"] = qmc(*a);
      reply(res, page);
    };
  };
  get("/api/qmc/log", ledger(&StoreState::qmcLog, 25));
  get("/api/items/log", ledger(&StoreState::itemLog, 25));
  get("/api/billing/log", ledger(&StoreState::billingLog, 20));

  get("/api/premium", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    auto& s = storeOf(*a);
    // The fallback with a single 0 keeps the index below valid when no steps are configured.
    json steps = cfg("steps").is_array() ? cfg("steps") : json::array({0});
    int level = premiumLevel(*a);
    // Held to the last step, so an account at the top is shown its own level as the next one. With
    // 4 steps, level 1 leads to 2, while level 3 stays at 3.
    int next = std::min<int>(level + 1, static_cast<int>(steps.size()) - 1);
    std::int64_t forNext = steps[next].is_number_integer() ? steps[next].get<std::int64_t>() : 0;
    json items = json::array();
    // Entries with a count of 0 are left out; they stay in the map after the last item is used.
    for (auto& [id, n] : s.items)
      if (n > 0) items.push_back({{"id", id}, {"name", itemName(id)}, {"n", n}});
    json worldPermanent = json::object(), worldPaused = json::object();
    for (auto& [w, on] : s.worldPermanent)
      if (on) worldPermanent[w] = true;
    // Worlds whose memberships are paused by staff (store.json "paused_worlds").
    if (cfg("paused_worlds").is_array())
      for (auto& w : cfg("paused_worlds"))
        if (w.is_string()) worldPaused[w.get<std::string>()] = true;
    bool member = accountMember(*a);
    // With no rewards configured this is the empty object, and "enabled" below comes out false.
    const json& rewards = cfg("member_rewards");
    reply(res, {{"qmc", qmc(*a)},
                {"level", level},
                {"earned_level", level},
                {"points", s.points},
                {"months_bought", s.monthsBought},
                {"qmc_bought", s.qmcBought},
                {"qmc_per_point", store.value("qmc_per_point", std::int64_t{10})},
                {"next_level", next},
                {"points_for_next", forNext},
                {"points_to_next", std::max<std::int64_t>(0, forNext - s.points)},
                {"membership_active", member},
                {"membership_until", s.memberUntil},
                {"membership_permanent", false},
                {"membership_auto", s.subscription.is_object() && s.subscription.value("renewing", false)},
                {"subscription", s.subscription},
                {"subscription_debug", ""},
                {"steps", steps},
                {"world_permanent", worldPermanent},
                {"world_paused", worldPaused},
                {"items", items},
                {"member_rewards",
                 {{"enabled", rewards.is_object() && !rewards.empty()}, {"member", member}, {"level", level},
                  {"monthly_words", str(rewards, "monthly_words")},
                  {"deals", rewards.value("deals", json::array())}}}});
  });

  get("/api/billing/world-premium", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = req.get_param_value("world");
    // A world that is no longer sold is still described, with "sold" set to false, so that a
    // running membership there can be seen.
    if (!knownWorld(w)) return refuse(res, 404, "unknown_world", "There is no such world.", "world");
    const json& offer = cfg("world_premium");
    auto& s = storeOf(*a);
    // Reading with [] adds a false entry for a world not seen before, so code that walks these
    // maps has to test the value and not just the presence of a key.
    bool am = accountMember(*a), recurring = s.worldRecurring[w];
    std::int64_t until = s.worldUntil.count(w) ? s.worldUntil[w] : 0;
    // Stays null for an account without a membership, because free slots come with one.
    json free = nullptr;
    if (am) {
      const json& slots = cfg("free_slots");
      bool here = std::find(s.freeWorlds.begin(), s.freeWorlds.end(), w) != s.freeWorlds.end();
      std::int64_t since = here ? s.freeSince[w] : 0;
      json names = json::array();
      for (auto& f : s.freeWorlds) names.push_back(worldName(f));
      // While a slot is used here, it is locked until its start plus the lock's days: with 7 lock
      // days, a week after it was chosen. Otherwise both times are 0.
      free = {{"slots", slots.value("slots", 0)}, {"used", s.freeWorlds.size()}, {"lock_days", slots.value("lock_days", 0)},
              {"worlds", names}, {"here", here}, {"since", since},
              {"locked_until", here ? since + slots.value("lock_days", 0) * kDayMs : 0},
              // Choosing a world that renews with QMC stops that renewal.
              {"ends_subscription", !here && recurring}};
    }
    bool paused = false;
    // The same list that membershipOpen goes by, but here the pause is reported and nothing is
    // refused.
    if (cfg("paused_worlds").is_array())
      for (auto& p : cfg("paused_worlds")) paused = paused || p == w;
    // Without a member price of its own, the offer costs members the regular price.
    std::int64_t price = offer.value("price", std::int64_t{0}), memberPrice = offer.value("member_price", price);
    reply(res, {{"world", w},
                {"world_name", worldName(w)},
                {"sold", sold(w)},
                {"offer", str(offer, "offer")},
                {"price", am ? memberPrice : price},
                {"regular_price", offer.value("regular_price", price)},
                {"member_price", memberPrice},
                {"account_member", am},
                {"member", worldMember(*a, w)},
                {"until", until},
                {"subscription", recurring ? json{{"active", true}, {"next_at", until}, {"pay", "qmc"}} : json(nullptr)},
                {"qmc", qmc(*a)},
                {"login_days", offer.value("login_days", 0)},
                {"max_months", offer.value("max_months", 1)},
                {"features", offer.value("features", json::array())},
                {"free", free},
                {"permanent", s.worldPermanent[w]},
                {"item_count", s.items["world_membership"]},
                {"paused", paused}});
  });

  post("/api/billing/world-membership", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = str(*b, "world");
    // Both helpers write their own refusal, and the || stops after the first one that fails, so
    // only one answer is written.
    if (!soldWorld(w, res) || !membershipOpen(storeOf(*a), w, res)) return;
    const json& offer = cfg("world_premium");
    // The client sends back the offer it was shown. If another is in force by now, it is refused
    // before any QMC is taken at a price the player has not seen.
    if (str(*b, "offer") != str(offer, "offer"))
      return refuse(res, 409, "offer_changed", "The offer has changed. Look at it again.", "offer");
    auto m = b->find("months");
    int maxMonths = offer.value("max_months", 1);
    if (m == b->end() || !m->is_number_integer() || m->get<std::int64_t>() < 1 || m->get<std::int64_t>() > maxMonths)
      return refuse(res, 400, "bad_months", fmt::format("Choose 1 to {} months.", maxMonths), "months");
    std::int64_t months = m->get<std::int64_t>();
    std::int64_t price = offer.value("price", std::int64_t{0});
    if (accountMember(*a)) price = offer.value("member_price", price);
    // The whole sum has to be there: 3 months at 100 need 300, and a smaller balance buys nothing,
    // not even a single month.
    if (qmc(*a) < price * months) return refuse(res, 402, "not_enough_qmc", "You do not have enough QMC for that.");
    addQmc(*a, -price * months, "debit",
           fmt::format("World membership of {}, {} month{}", worldName(w), months, months == 1 ? "" : "s"));
    auto& s = storeOf(*a);
    // Months bought early are added behind the time that is still running, so none of it is lost.
    s.worldUntil[w] = extend(s.worldUntil[w], months);
    // Set anew with each purchase: buying more months without the flag ends a renewal that was on.
    s.worldRecurring[w] = b->value("recurring", false);
    reply(res, {{"qmc", qmc(*a)}});
  });

  get("/api/billing/catalog", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    // The login is required but the account is not used further: everyone gets the same catalog.
    if (!bearer(req, res)) return;
    reply(res, {{"packs", cfg("packs").is_array() ? cfg("packs") : json::array()},
                {"accounts", cfg("accounts").is_array() ? cfg("accounts") : json::array()},
                {"payments_ready", true},
                {"not_sold_here", false},
                {"method", "checkout"}});
  });

  // A product of the catalog: a pack of QMC ("pack:" + its id) or an
  // account membership plan ("account:" + its id); a bare id names either.
  auto product = [cfg](const std::string& id) -> std::optional<json> {
    // Gives a copy of the entry, or nothing when the list is missing or has no such id.
    auto find = [&](const char* list, std::string_view want) -> std::optional<json> {
      if (cfg(list).is_array())
        for (auto& p : cfg(list))
          if (str(p, "id") == want) return p;
      return std::nullopt;
    };
    // With a prefix only its own list is searched, and 5 and 8 are the lengths of "pack:" and
    // "account:". For a bare id packs come first, so a pack wins over a plan with the same id.
    if (id.starts_with("pack:")) return find("packs", std::string_view(id).substr(5));
    if (id.starts_with("account:")) return find("accounts", std::string_view(id).substr(8));
    if (auto p = find("packs", id)) return p;
    return find("accounts", id);
  };

  post("/api/billing/checkout", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string id = str(*b, "product");
    if (!product(id)) return refuse(res, 404, "unknown_product", "There is no such product.", "product");
    // Expired checkouts are cleared when a new one is opened. Paid ones stay until they expire, so
    // that a second payment is still recognised by its flag.
    std::erase_if(checkouts, [&](const auto& kv) { return kv.second.expiresAt <= now(); });
    std::string session = b64url(randomBytes(18));
    // The product is kept as its id and looked up again when the page is shown and when it is
    // paid, so the catalog in force at that moment counts.
    checkouts[session] = Checkout{a->id, id, now() + kCheckoutMs, false};
    // The provider's page is always an https address: the client opens no other.
    reply(res, {{"url", fmt::format("https://127.0.0.1:{}/__pay/checkout?session={}", port, session)}});
  });

  get("/api/billing/prices", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    if (!bearer(req, res)) return;
    std::string cc = req.get_param_value("country");
    bool ok = cc.empty() || (cc.size() == 2 && std::isalpha(static_cast<unsigned char>(cc[0])) &&
                             std::isalpha(static_cast<unsigned char>(cc[1])));
    if (!ok) return refuse(res, 400, "bad_country", "A country is a code of two letters.", "country");
    // "de" finds the prices of "DE", so the countries in the price list have to be written in
    // capitals.
    for (auto& c : cc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const json& prices = cfg("prices");
    auto it = prices.find(cc);
    // A country without prices of its own gets the entry under the empty name, as does a request
    // without a country.
    if (it == prices.end()) it = prices.find("");
    reply(res, {{"prices", it != prices.end() ? *it : json::object()}});
  });

  post("/api/billing/world-membership/use", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = str(*b, "world");
    if (!soldWorld(w, res)) return;
    auto& s = storeOf(*a);
    if (!membershipOpen(s, w, res)) return;
    // Checked before the item is taken, so the count cannot drop below 0 here.
    if (s.items["world_membership"] < 1)
      return refuse(res, 409, "no_items", "You have no world-membership item left.");
    --s.items["world_membership"];
    // One item is worth one month, added like a bought one. The renewal flag is left as it is.
    s.worldUntil[w] = extend(s.worldUntil[w], 1);
    itemLog(*a, "used", fmt::format("World membership used in {}", worldName(w)), "world_membership", 1, w);
    reply(res, {{"until", s.worldUntil[w]}, {"items", s.items["world_membership"]}});
  });

  post("/api/billing/free-slot", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = str(*b, "world"), action = str(*b, "action");
    if (action != "use" && action != "remove")
      return refuse(res, 400, "bad_action", "A free slot is used or removed.", "action");
    if (!accountMember(*a))
      return refuse(res, 409, "not_member", "Free world memberships come with an account membership.");
    auto& s = storeOf(*a);
    // Used by both branches: removing needs the world to be found, using needs it to be absent.
    // Nothing may change the list before the erase below, or this iterator could become invalid.
    auto at = std::find(s.freeWorlds.begin(), s.freeWorlds.end(), w);
    const json& slots = cfg("free_slots");
    // Handled before the world is checked for being sold, so a slot can also be freed in a world
    // that has ended.
    if (action == "remove") {
      if (at == s.freeWorlds.end()) return refuse(res, 409, "not_used", "No free slot is used in this world.", "world");
      // A chosen world stays chosen for the lock's days.
      if (s.freeSince[w] + slots.value("lock_days", 0) * kDayMs > now())
        return refuse(res, 409, "slot_locked", "This free membership cannot be changed yet.", "world");
      // The list and the start times are changed together, or a world chosen again later would
      // have an old start left over.
      s.freeWorlds.erase(at);
      s.freeSince.erase(w);
      return reply(res, json::object());
    }
    if (!soldWorld(w, res)) return;
    if (at != s.freeWorlds.end()) return refuse(res, 409, "already_used", "A free slot is already used here.", "world");
    // Without a configured number of slots the limit is 0, and no slot can be used.
    if (static_cast<int>(s.freeWorlds.size()) >= slots.value("slots", 0))
      return refuse(res, 409, "no_free_slot", "Every free slot is in use.");
    s.freeWorlds.push_back(w);
    s.freeSince[w] = now();
    // The time already bought for this world stays; just the renewal is dropped.
    s.worldRecurring[w] = false;
    reply(res, json::object());
  });

  post("/api/billing/world-membership/cancel", [=, this](const Req& req, Res& res) {
    auto b = bodyOf(req, res);
    if (!b) return;
    std::lock_guard lock(mu);
    Account* a = bearer(req, res);
    if (!a) return;
    std::string w = str(*b, "world");
    if (!knownWorld(w)) return refuse(res, 404, "unknown_world", "There is no such world.", "world");
    auto& s = storeOf(*a);
    if (!s.worldRecurring[w])
      return refuse(res, 409, "not_recurring", "This world membership does not renew.", "world");
    // The membership runs on to the end of the time already paid for. It is enough that the world
    // is known, so a renewal can be stopped in an ended world too.
    s.worldRecurring[w] = false;
    reply(res, json::object());
  });

  // Builds the handlers for both resume and cancel, which differ in the flag alone.
  auto subscription = [this](bool renew) {
    return [this, renew](const Req& req, Res& res) {
      std::lock_guard lock(mu);
      Account* a = bearer(req, res);
      if (!a) return;
      auto& s = storeOf(*a);
      if (!s.subscription.is_object()) return refuse(res, 409, "no_subscription", "You have no subscription.");
      // Resuming needs time that is still running, as there is nothing to renew after the end.
      // Cancelling has no such condition.
      if (renew && s.memberUntil <= now())
        return refuse(res, 409, "subscription_ended", "This subscription has ended; buy a new one.");
      // These four fields have to change together: one of the two dates holds the end of the paid
      // time and the other is 0, as the flag says.
      s.subscription["renewing"] = renew;
      s.subscription["status"] = renew ? "active" : "canceled";
      s.subscription["renews_at"] = renew ? s.memberUntil : 0;
      s.subscription["ends_at"] = renew ? 0 : s.memberUntil;
      reply(res, json::object());
    };
  };
  post("/api/billing/subscription/resume", subscription(true));
  post("/api/billing/subscription/cancel", subscription(false));

  // ---- the stand-in billing provider: a test checkout, no money moves ----

  auto priceText = [cfg](const json& p) {
    const json& prices = cfg("prices");
    // Plans are priced under "account:" and their id, packs under their bare id.
    std::string key = p.contains("qmc") ? str(p, "id") : "account:" + str(p, "id");
    // The entry under the empty name is used here whatever the buyer's country. Without a price
    // there, the product's cents are written out: 499 becomes "USD 4.99 (test)" and 5 becomes "USD
    // 0.05 (test)".
    if (auto d = prices.find(""); d != prices.end())
      if (auto e = d->find(key); e != d->end()) return fmt::format("{} {}", str(*e, "currency"), str(*e, "amount"));
    return fmt::format("USD {}.{:02} (test)", p.value("cents", 0) / 100, p.value("cents", 0) % 100);
  };
  // Works without a login: the session in the address says which checkout is meant.
  svr.Get("/__pay/checkout", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    std::string session = req.get_param_value("session");
    auto it = checkouts.find(session);
    res.set_header("Cache-Control", "no-store");
    // Unknown, expired and paid checkouts get the same answer.
    if (it == checkouts.end() || it->second.expiresAt <= now() || it->second.paid) {
      res.status = 400;
      return res.set_content("<!doctype html><p>This checkout has ended.</p>", "text/html; charset=utf-8");
    }
    auto p = product(it->second.product);
    // A product that has left the catalog since is shown as "?" with no price, and paying for it
    // is refused.
    std::string what = p ? (p->contains("qmc") ? fmt::format("{} QMC", p->value("qmc", 0)) : str(*p, "name")) : "?";
    res.set_content(fmt::format("<!doctype html><html><head><meta charset=\"utf-8\"><title>Test checkout</title>"
                                "</head><body><h1>Test checkout</h1><p>{} for {}.</p>"
                                "<p>This is the local test peer: no money is taken.</p>"
                                "<form method=\"post\" action=\"/__pay/checkout\">"
                                "<input type=\"hidden\" name=\"session\" value=\"{}\">"
                                "<button>Pay (test)</button></form></body></html>",
                                html(what), html(p ? priceText(*p) : ""), html(session)),
                    "text/html; charset=utf-8");
  });
  // The provider's confirmation of a paid checkout, as its webhook would
  // bring it: the pack's QMC or the membership months are credited once.
  svr.Post("/__pay/checkout", [=, this](const Req& req, Res& res) {
    std::lock_guard lock(mu);
    // The form sends the session in its body, and httplib puts the fields of such a form among the
    // parameters.
    auto it = checkouts.find(req.get_param_value("session"));
    res.set_header("Cache-Control", "no-store");
    if (it == checkouts.end() || it->second.expiresAt <= now() || it->second.paid) {
      res.status = 409;
      return res.set_content("<!doctype html><p>This checkout has ended or was paid already.</p>",
                             "text/html; charset=utf-8");
    }
    // The account to credit comes from the checkout itself, so it does not matter who sends the
    // form. Account and product are both looked up before anything is changed.
    auto acc = accounts.find(it->second.account);
    auto p = product(it->second.product);
    if (acc == accounts.end() || !p) {
      res.status = 409;
      return res.set_content("<!doctype html><p>This checkout has ended.</p>", "text/html; charset=utf-8");
    }
    // Set under the same lock as the credit that follows, so sending the form twice credits once
    // and gets a 409 the second time.
    it->second.paid = true;
    Account& a = acc->second;
    auto& s = storeOf(a);
    std::string text;
    // A "qmc" field makes the product a pack; without one it is a membership plan.
    if (p->contains("qmc")) {
      std::int64_t q = p->value("qmc", std::int64_t{0});
      addQmc(a, q, "purchase", fmt::format("Bought {} QMC", q));
      s.qmcBought += q;
      // Rounded down for each purchase, and the rest is not carried over: at 10 QMC a point, 105
      // QMC give 10 points. The lower bound of 1 prevents a division by 0 when the setting is 0.
      s.points += q / std::max<std::int64_t>(1, store.value("qmc_per_point", std::int64_t{10}));
      text = fmt::format("{} QMC for {}", q, priceText(*p));
    } else {
      std::int64_t months = p->value("months", 1);
      // Extended first, because the subscription below takes its renewal date from the new end.
      s.memberUntil = extend(s.memberUntil, months);
      s.monthsBought += months;
      // Replaces the whole subscription, so buying a plan after a cancellation turns the renewal
      // on again.
      s.subscription = {{"status", "active"}, {"plan", str(*p, "id")}, {"renewing", true},
                        {"renews_at", s.memberUntil}, {"ends_at", 0}, {"in_use", json::array()}};
      text = fmt::format("{} for {}", str(*p, "name"), priceText(*p));
    }
    // The counter shared with the item ledger; the letter in front of the id, "b" here and "i"
    // there, tells the two apart.
    std::uint64_t seq = nextSeq++;
    s.billingLog.push_back({{"seq", seq}, {"id", "b" + std::to_string(seq)}, {"at", now()}, {"text", text}});
    res.set_content("<!doctype html><p>Paid (test). Go back to the game.</p>", "text/html; charset=utf-8");
  });
}

}  // namespace qm::peer
