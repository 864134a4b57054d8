// The market between players: each market building holds at most one order
// of its owner (selling or buying one resource against payment in others),
// players of the same zone browse and take each other's orders, and a taken
// order becomes a trade whose goods and payment are held until its trip time
// is up. The book (fixtures/market.json) seeds the worths, the standing rules,
// other players' markets with their orders, blacklists, trades on hold and
// the trade log; ada's own markets are the map's buildings of role "market".
//
// Orders: "market_info", "market_order", "market_cancel", "market_browse",
// "market_take", "market_end", "market_black", "market_log", and for staff
// with the rates right (two-factor on, and super admin or role level 2 or
// more here) "market_admin" and "market_worth". Every order about a market
// names an "entity": the asker's own finished market. Amounts move between
// the player records and the market's holds as a server would move them;
// trades complete lazily, at the next market order after their end time.
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// The position in this list is also the index into the "take" amounts of market_order, so both
// must keep the same order and size.
constexpr std::array<const char*, 4> kMkRes = {"food", "iron", "gold", "wood"};
// market_order accepts just these names. Browse and take each spell out their meaning, so a new
// flag has to be added in both of those as well.
constexpr std::array<const char*, 4> kMkFlags = {"empire_only", "friendly_only", "no_enemies", "no_suspicious"};

bool knownRes(const std::string& r) { return std::find(kMkRes.begin(), kMkRes.end(), r) != kMkRes.end(); }

// Only a JSON integer counts: a missing key, a string or a number such as 5.0 gives the default.
std::int64_t whole(const json& j, const char* key, std::int64_t def = 0) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : def;
}

}  // namespace

// One market whose order other players may take: a map building of a player
// (id = the entity's) or a market of the book's (others' markets, not drawn).
struct MarketBook {
  // The owner and cell of an entry seeded from "own_orders" stay 0 until marketOf copies them from
  // the map building, the first time its owner names that market. Browsing skips owner 0 until
  // then.
  struct Market {
    std::uint64_t id = 0, owner = 0;
    std::string ownerName;
    std::int64_t x = 0, y = 0;
    json order;  // null: none listed
  };
  // The seller is due the payment and the buyer the goods. The taker is one of the two, and a
  // taker who is the seller means that the order was a buy order. Both amounts have already left
  // their stores or escrow while the trade is in the list.
  struct Trade {
    std::uint64_t id = 0, market = 0;
    std::uint64_t seller = 0, buyer = 0, taker = 0;
    std::int64_t qty = 0, payAmt = 0, endMs = 0;
    std::string res, pay;
  };
  // Times are absolute milliseconds, while "daily" and "dailyCap" are amounts of goods. Go through
  // standingOf instead of reading the map directly, since that is where old back-outs and outlived
  // flags are dropped.
  struct Standing {
    bool suspicious = false;
    std::int64_t flagUntil = 0, coolUntil = 0, dailyCap = 0, daily = 0, goodTrades = 0;
    std::vector<std::int64_t> backouts;  // when each back-out happened
    std::vector<std::int64_t> cancels;   // recent cancellations of listed orders
  };
  bool loaded = false;
  // An empty name lets the book serve whichever world asks.
  std::string world;
  // "step" is both the smallest tradable amount and the unit a price refers to: an option's "per"
  // is what one step of goods costs.
  std::int64_t step = 100, minutesPerLength = 30, cellsPerLength = 10;
  std::int64_t suspectHours = 24, suspectAfter = 3, clearTrades = 5, coolS = 300, dailyCap = 0, expireS = 86400;
  std::int64_t sales = 0;
  bool adjust = false;
  // "base" is filled from the book alone and reported to staff for comparison, while "worth" is
  // what prices are worked out from and what market_worth changes.
  std::map<std::string, std::int64_t> base, worth;
  std::map<std::uint64_t, Market> markets;         // by market id
  std::map<std::uint64_t, std::string> names;      // names of the book's owners
  std::map<std::uint64_t, std::vector<std::string>> black;  // by account
  std::map<std::uint64_t, Standing> standing;
  // Mirrors Standing::suspicious so that browsing can show the mark without making a standing for
  // each owner. It can also hold owners who have no standing at all. Code that sets or clears the
  // one must do the same to the other.
  std::set<std::uint64_t> suspectOwners;           // owners marked suspicious (the book's)
  std::vector<Trade> trades;
  std::map<std::uint64_t, std::vector<json>> log;  // by account, newest last
  std::uint64_t nextTrade = 880001;
};

// Runs once per server, with the pointer itself as the guard. It is set before the fixture is
// read, so a missing or unreadable book leaves the defaults in place and is not tried again.
void WorldServer::Impl::marketSeedL() {
  if (market) return;
  market = std::make_shared<MarketBook>();
  MarketBook& b = *market;
  b.loaded = true;
  for (const char* r : kMkRes) b.worth[r] = 100;
  std::optional<json> fx;
  std::string why;
  if (!opts.marketFile.empty()) readFixture(opts.marketFile, fx, why);
  if (!fx) return;
  const json& j = *fx;
  // The book gives its times as seconds from or before now, and this single reading turns all of
  // them into absolute milliseconds.
  const std::int64_t now = opts.now();
  b.world = textOf(j, "world");
  b.step = whole(j, "step", 100);
  b.minutesPerLength = whole(j, "minutes_per_length", 30);
  // At least 1, because minutesTo divides by it.
  b.cellsPerLength = std::max<std::int64_t>(1, whole(j, "cells_per_length", 10));
  b.suspectHours = whole(j, "suspect_hours", 24);
  b.suspectAfter = whole(j, "suspect_after", 3);
  b.clearTrades = whole(j, "clear_trades", 5);
  b.coolS = whole(j, "cool_s", 300);
  b.dailyCap = whole(j, "daily_cap", 0);
  b.expireS = whole(j, "expire_s", 86400);
  b.sales = whole(j, "sales", 0);
  b.adjust = j.value("adjust", false);
  for (auto& [k, v] : memberOf(j, "worth").items())
    if (v.is_number_integer()) b.worth[k] = b.base[k] = v.get<std::int64_t>();
  // Account and market ids are object keys here and in the maps below, so they must be numeric
  // text: std::stoull throws on anything else.
  for (auto& [k, v] : memberOf(j, "names").items())
    if (v.is_string()) b.names[std::stoull(k)] = v.get<std::string>();
  // Turns "expires_in_s" into an absolute "expires_ms": 60 becomes now + 60000. The default comes
  // from b.expireS, so that has to be read before the first order is converted.
  auto orderOf = [&](const json& o) {
    json out = o;
    out.erase("expires_in_s");
    out["expires_ms"] = now + whole(o, "expires_in_s", b.expireS) * 1000;
    if (!out.contains("flags")) out["flags"] = json::array();
    return out;
  };
  for (const json& m : memberOf(j, "markets")) {
    MarketBook::Market mk;
    if (!m.contains("id") || !m["id"].is_number_integer()) continue;
    mk.id = m["id"].get<std::uint64_t>();
    mk.owner = static_cast<std::uint64_t>(whole(m, "owner"));
    mk.x = whole(m, "x"), mk.y = whole(m, "y");
    if (auto o = m.find("order"); o != m.end() && o->is_object()) mk.order = orderOf(*o);
    b.markets[mk.id] = std::move(mk);
  }
  // Orders listed at the map's own markets (by entity id).
  for (auto& [k, o] : memberOf(j, "own_orders").items()) {
    MarketBook::Market mk;
    mk.id = std::stoull(k);
    mk.order = orderOf(o);
    b.markets[mk.id] = std::move(mk);
  }
  for (auto& [k, v] : memberOf(j, "blacklists").items())
    for (const json& n : v)
      if (n.is_string()) b.black[std::stoull(k)].push_back(n.get<std::string>());
  for (const json& s : memberOf(j, "suspicious_owners"))
    if (s.is_number_integer()) b.suspectOwners.insert(s.get<std::uint64_t>());
  for (auto& [k, v] : memberOf(j, "standing").items()) {
    MarketBook::Standing& st = b.standing[std::stoull(k)];
    st.suspicious = v.value("suspicious", false);
    // Keeps the set in step with the flag, as standingOf and market_end do later.
    if (st.suspicious) b.suspectOwners.insert(std::stoull(k));
    // A missing "flag_in_s" gives a flag that ends now, so a suspicious entry without it is
    // cleared the next time standingOf looks at the account.
    st.flagUntil = now + whole(v, "flag_in_s") * 1000;
    st.coolUntil = now + whole(v, "cool_in_s") * 1000;
    st.dailyCap = whole(v, "daily_cap", b.dailyCap);
    st.daily = whole(v, "daily");
    st.goodTrades = whole(v, "good_trades");
    // Back-outs are placed one minute apart going back: a count of 3 gives now minus 60000, 120000
    // and 180000 ms. They then age out of the suspect window like real ones.
    for (std::int64_t i = 0; i < whole(v, "backouts"); ++i) st.backouts.push_back(now - (i + 1) * 60000);
  }
  // Seeded trades count as already paid in, so nothing is taken from any store here. Without
  // "ends_in_s" a trade is due at the first settling.
  for (const json& t : memberOf(j, "trades")) {
    MarketBook::Trade tr;
    tr.id = static_cast<std::uint64_t>(whole(t, "id"));
    tr.market = static_cast<std::uint64_t>(whole(t, "market"));
    tr.seller = static_cast<std::uint64_t>(whole(t, "seller"));
    tr.buyer = static_cast<std::uint64_t>(whole(t, "buyer"));
    tr.taker = static_cast<std::uint64_t>(whole(t, "taker"));
    tr.qty = whole(t, "qty"), tr.payAmt = whole(t, "pay_amt");
    tr.res = textOf(t, "res"), tr.pay = textOf(t, "pay");
    tr.endMs = now + whole(t, "ends_in_s") * 1000;
    b.trades.push_back(tr);
  }
  for (auto& [k, v] : memberOf(j, "log").items())
    for (const json& e : v) {
      json ev = e;
      ev["at_ms"] = now - whole(e, "ago_s") * 1000;
      ev.erase("ago_s");
      b.log[std::stoull(k)].push_back(ev);
    }
}

// Nullopt means that the order belongs to some other handler. For its own orders the steps run
// from seeding the book to settling due trades, then the orders that need no building, then the
// checks on the asker's market, and last the order itself. Each branch refuses before it moves
// goods, because there is no rollback.
std::optional<Outbox> WorldServer::Impl::marketOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                      const json& id, const json& m) {
  static const std::set<std::string> ops = {"market_info",  "market_order", "market_cancel", "market_browse",
                                            "market_take",  "market_end",   "market_black",  "market_log",
                                            "market_admin", "market_worth"};
  if (!ops.contains(op)) return std::nullopt;
  marketSeedL();
  MarketBook& b = *market;
  auto refuse = [&](std::string_view code, std::string_view msg) { return Outbox{{sid, refusal(id, code, msg)}}; };
  auto pit = players.find({s.world, s.account});
  if (pit == players.end()) return refuse("not_joined", "world: you do not play in this world");
  const std::int64_t now = opts.now();
  WorldMap& map = mapOf(s.world);
  const bool bookWorld = b.world.empty() || b.world == s.world;

  // Null for an account without a player record in this world, which is usual for owners that
  // exist only in the book.
  auto rec = [&](std::uint64_t acct) -> json* {
    auto p = players.find({s.world, acct});
    return p == players.end() ? nullptr : &p->second;
  };
  // Also takes, when n is negative, and does not stop at 0: callers check the stores first.
  // Amounts for an account without a record are dropped silently, which lets trades with book
  // owners run through the same code.
  auto give = [&](std::uint64_t acct, const std::string& res, std::int64_t n) {
    if (json* p = rec(acct); p && n != 0) (*p)[res] = whole(*p, res.c_str()) + n;
  };
  // Falls back from the player's handle to the book's name and then to a plain label such as
  // "player 7".
  auto nameOf = [&](std::uint64_t acct) {
    if (std::string h = handleOfL(s.world, acct); !h.empty()) return h;
    auto n = b.names.find(acct);
    return n == b.names.end() ? fmt::format("player {}", acct) : n->second;
  };
  // Reading a standing also brings it up to date, so a call can change state. The returned
  // reference stays good while other standings are added, since std::map does not move its
  // entries; market_take relies on that.
  auto standingOf = [&](std::uint64_t acct) -> MarketBook::Standing& {
    auto [it, fresh] = b.standing.try_emplace(acct);
    if (fresh) it->second.dailyCap = b.dailyCap;
    MarketBook::Standing& st = it->second;
    const std::int64_t since = now - b.suspectHours * 3600000;
    std::erase_if(st.backouts, [&](std::int64_t at) { return at < since; });
    // The flag falls when its time is over or after enough completed trades, whichever comes
    // first. Back-outs still inside the window remain and count towards the next flag.
    if (st.suspicious && (st.flagUntil <= now || st.goodTrades >= b.clearTrades)) {
      st.suspicious = false;
      b.suspectOwners.erase(acct);
    }
    return st;
  };
  // Written from the side of acct: "other" names the opposite party and "selling" is true for the
  // seller, so one trade needs a call for each side.
  auto addLog = [&](std::uint64_t acct, const std::string& kind, const std::string& by, const MarketBook::Trade& t) {
    auto& l = b.log[acct];
    l.push_back({{"kind", kind},
                 {"by", by},
                 {"at_ms", now},
                 {"other", nameOf(acct == t.seller ? t.buyer : t.seller)},
                 {"qty", t.qty},
                 {"res", t.res},
                 {"pay_amt", t.payAmt},
                 {"pay", t.pay},
                 {"selling", acct == t.seller}});
    // Keeps the newest 100 entries by cutting from the front.
    if (l.size() > 100) l.erase(l.begin(), l.end() - 100);
  };
  // The market of a map building: its entry in the book, made on first use.
  auto marketOf = [&](const json& e) -> MarketBook::Market& {
    const std::uint64_t mid = e["id"].get<std::uint64_t>();
    MarketBook::Market& mk = b.markets[mid];
    mk.id = mid;
    mk.owner = static_cast<std::uint64_t>(whole(e, "owner"));
    mk.x = whole(e, "x"), mk.y = whole(e, "y");
    return mk;
  };
  // Trades whose time is up change hands now; an order with nothing left
  // and no trade on hold ends, a buy order giving back what its payment holds.
  auto settle = [&] {
    std::vector<MarketBook::Trade> left;
    for (MarketBook::Trade& t : b.trades) {
      if (t.endMs > now) {
        left.push_back(t);
        continue;
      }
      // Only the receiving side is booked, because both amounts left the stores when the order was
      // listed or taken.
      give(t.buyer, t.res, t.qty);
      give(t.seller, t.pay, t.payAmt);
      // A completed trade counts as a good one for both sides and can lift the suspicious flag of
      // either.
      for (std::uint64_t a : {t.seller, t.buyer}) {
        addLog(a, "completed", "", t);
        ++standingOf(a).goodTrades;
      }
      ++b.sales;
    }
    // The list is swapped before the orders are looked at; otherwise a trade that has just
    // completed would still hold its order open.
    b.trades = std::move(left);
    for (auto& [mid, mk] : b.markets) {
      if (!mk.order.is_object() || whole(mk.order, "rem") > 0) continue;
      // A used-up order stays while a trade on it is on hold, because market_end may yet put goods
      // or payment back into it.
      if (std::any_of(b.trades.begin(), b.trades.end(), [&](const MarketBook::Trade& t) { return t.market == mid; }))
        continue;
      // Options of a sell order carry no "escrow", which reads as 0 and gives nothing, so this
      // loop serves both kinds of order.
      for (const json& opt : memberOf(mk.order, "options")) give(mk.owner, textOf(opt, "res"), whole(opt, "escrow"));
      mk.order = nullptr;
    }
  };
  // Done before each market order, whoever sends it, so the stores, busy flags and totals used
  // below already include the trades that came due.
  settle();

  auto rates = [&] { return staffMay(s.who, s.world, 2); };
  auto adminData = [&] {
    std::int64_t orders = 0;
    // Adds one for each market with an order listed; a null order adds nothing.
    for (auto& [mid, mk] : b.markets) orders += mk.order.is_object();
    return json{{"orders", orders}, {"trades", static_cast<std::int64_t>(b.trades.size())}, {"sales", b.sales},
                {"base", b.base}, {"worth", b.worth}, {"adjust", b.adjust}};
  };
  // These and the log come ahead of the building lookup, as staff need no market of their own to
  // use them.
  if (op == "market_admin" || op == "market_worth") {
    if (!rates()) return refuse("forbidden", "world: only staff with two-factor sign-in at level 2 set the rates");
    if (op == "market_worth") {
      const json& mw = memberOf(m, "market");
      const json& w = memberOf(mw, "worth");
      if (!w.is_object()) return refuse("bad_request", "world: the rates need a \"worth\" object");
      // New rates are gathered in a copy, so a bad entry further on leaves the old rates
      // untouched. Resources that are not named keep their worth.
      std::map<std::string, std::int64_t> next = b.worth;
      for (auto& [k, v] : w.items()) {
        if (!knownRes(k)) return refuse("bad_request", fmt::format("world: there is no resource \"{}\"", k));
        if (!v.is_number_integer() || v.get<std::int64_t>() <= 0)
          return refuse("bad_worth", "world: a worth is a whole number above 0");
        next[k] = v.get<std::int64_t>();
      }
      // Checked after the rates, and nothing refuses past this point, so the flag and the rates
      // change together or not at all.
      if (auto a = mw.find("adjust"); a != mw.end()) {
        if (!a->is_boolean()) return refuse("bad_request", "world: \"adjust\" is a flag");
        b.adjust = a->get<bool>();
      }
      b.worth = std::move(next);
    }
    return Outbox{{sid, resultOk(id, adminData())}};
  }
  if (op == "market_log") {
    json l = json::array();
    for (const json& e : b.log[s.account]) l.push_back(e);
    return Outbox{{sid, resultOk(id, json{{"log", l}})}};
  }

  // Every other order is about one of the asker's own finished markets.
  auto eid = intOf(m, "entity");
  // An id of 0 or less is treated as not found before the cast can turn it into a large unsigned
  // one.
  auto eit = eid && *eid > 0 ? map.entities.find(static_cast<std::uint64_t>(*eid)) : map.entities.end();
  if (eit == map.entities.end() || textOf(eit->second, "class") != "building" ||
      roleOfL(whole(eit->second, "type")) != "market")
    return refuse("not_found", "world: there is no such market");
  const json& ent = eit->second;
  if (whole(ent, "owner") != static_cast<std::int64_t>(s.account))
    return refuse("forbidden", "world: that market is not yours");
  // A building still on its timer is refused in either form, the absolute "ready_at" or the
  // remaining "build_in_s".
  if (whole(ent, "ready_at") > now || whole(ent, "build_in_s") > 0)
    return refuse("not_ready", "world: the market is still being built");
  if (!bookWorld) return refuse("market_closed", "world: this world has no market");
  MarketBook::Market& here = marketOf(ent);
  const int zone = zoneOfCell(map, here.x, here.y);
  const std::string myName = handleOfL(s.world, s.account);
  json& me = pit->second;

  // Levels start at 1, and one beyond the list uses the last entry: level 5 with three entries
  // reads index 2. Without a list the cap stays 0, and market_order then refuses each amount.
  std::int64_t cap = 0;
  {
    const json book = bookOfL(s.world);
    const json& caps = memberOf(memberOf(book, "market"), "capacity_by_level");
    const std::int64_t level = std::max<std::int64_t>(1, whole(ent, "level", 1));
    if (caps.is_array() && !caps.empty())
      cap = caps[std::min<std::size_t>(caps.size(), static_cast<std::size_t>(level)) - 1].get<std::int64_t>();
  }
  // The price in pay for one step of res, rounded up so that the seller does not lose the
  // fraction. With step 100, a worth of 100 for res and 300 for pay gives (300 + 10000 - 1) / 300
  // = 34. A worth of 0 on either side gives 0.
  auto perOf = [&](const std::string& res, const std::string& pay) {
    const std::int64_t a = b.worth[res], c = b.worth[pay];
    return a > 0 && c > 0 ? (c + b.step * a - 1) / c : 0;
  };
  // Distance is the larger of the two axis distances, in started lengths and at least one. With 10
  // cells and 30 minutes per length, 23 by 8 cells make 3 lengths or 90 minutes, and a neighbour
  // still takes 30.
  auto minutesTo = [&](const MarketBook::Market& o) {
    const std::int64_t d = std::max(std::abs(o.x - here.x), std::abs(o.y - here.y));
    return std::max<std::int64_t>(1, (d + b.cellsPerLength - 1) / b.cellsPerLength) * b.minutesPerLength;
  };
  // A recorded relation wins; only without one does a shared empire make the owner a "member". An
  // empire called "None" counts as having none, so two players outside any empire are not taken
  // for fellows.
  auto relation = [&](std::uint64_t owner) -> std::string {
    if (std::string r = relationL(s.world, s.account, owner); !r.empty()) return r;
    const std::string e = empireOfL(s.world, s.account);
    if (!e.empty() && e != "None" && e == empireOfL(s.world, owner)) return "member";
    return "none";
  };
  // Reads the book at the time of the call, so it has to run after the order has made its changes.
  auto data = [&] {
    MarketBook::Standing& st = standingOf(s.account);
    json trades = json::array();
    bool busy = false;
    for (const MarketBook::Trade& t : b.trades) {
      if (t.seller != s.account && t.buyer != s.account) continue;
      // Busy means that the asker took a trade that is still running, the same test that makes
      // market_take refuse. Trades others took from the asker's own order do not count.
      busy |= t.taker == s.account;
      trades.push_back({{"id", t.id},
                        {"selling", t.seller == s.account},
                        {"mine", t.taker == s.account},
                        {"other", nameOf(t.seller == s.account ? t.buyer : t.seller)},
                        {"qty", t.qty},
                        {"res", t.res},
                        {"pay_amt", t.payAmt},
                        {"pay", t.pay},
                        {"end_ms", t.endMs}});
    }
    json black = json::array();
    for (const std::string& n : b.black[s.account]) black.push_back({{"name", n}});
    // The "cancels" key carries the back-outs inside the suspect window, not the recent
    // cancellations of listed orders. An unlisted order is sent as an empty object, and the
    // remaining times stop at 0.
    return json{{"level", whole(ent, "level", 1)},
                {"cap", cap},
                {"step", b.step},
                {"worth", b.worth},
                {"minutes_per_length", b.minutesPerLength},
                {"order", here.order.is_object() ? here.order : json::object()},
                {"trades", trades},
                {"busy", busy},
                {"black", black},
                {"suspicious", st.suspicious},
                {"flag_ms", st.suspicious ? std::max<std::int64_t>(0, st.flagUntil - now) : 0},
                {"cancels", static_cast<std::int64_t>(st.backouts.size())},
                {"suspect_hours", b.suspectHours},
                {"suspect_after", b.suspectAfter},
                {"clear_trades", b.clearTrades},
                {"good_trades", st.goodTrades},
                {"cool_ms", std::max<std::int64_t>(0, st.coolUntil - now)},
                {"daily_cap", st.dailyCap},
                {"daily", st.daily}};
  };
  // Pass true when the order moved goods of the asker, so that the stores are sent along with the
  // answer.
  auto answer = [&](bool meToo) {
    // The fresh record goes first, so the stores read right when the answer arrives.
    Outbox out;
    if (meToo) out.push_back({sid, json{{"type", "me"}, {"player", meRecordL(s.world, s.account)}}.dump()});
    out.push_back({sid, resultOk(id, data())});
    return out;
  };
  const json& req = memberOf(m, "market");

  // Answered before the check on "market", so a plain look needs no request object.
  if (op == "market_info") return answer(false);
  if (!req.is_object()) return refuse("bad_request", "world: a market order needs a \"market\" object");

  if (op == "market_order") {
    if (here.order.is_object()) return refuse("order_listed", "world: this market holds an order already");
    if (!req.is_object()) return refuse("bad_request", "world: an order needs a \"market\" object");
    if (std::string bad = badField(req, {{"buy", Field::flag}, {"res", Field::text}}); !bad.empty())
      return refuse("bad_request", bad);
    const bool buy = boolOf(req, "buy");
    const std::string res = textOf(req, "res");
    if (!knownRes(res)) return refuse("bad_request", "world: there is no such resource");
    auto q = req.find("qty");
    if (q == req.end() || !q->is_number_integer()) return refuse("bad_qty", "world: the amount is a whole number");
    const std::int64_t qty = q->get<std::int64_t>();
    // With step 100 and cap 500, both 250 and 600 are refused. Being a whole number of steps also
    // makes the later payment divisions come out even.
    if (qty < 1 || qty % b.step != 0 || qty > cap)
      return refuse("bad_qty", fmt::format("world: the amount is a multiple of {} up to {}", b.step, cap));
    // Hides the server's own "opts" within this branch. Repeated payments are dropped, since a buy
    // order would otherwise put the same escrow aside twice.
    std::vector<std::string> opts;
    for (const json& o : memberOf(req, "opts")) {
      const std::string p = o.is_string() ? o.get<std::string>() : "";
      if (!knownRes(p) || p == res) return refuse("bad_payment", "world: a payment is another resource");
      if (std::find(opts.begin(), opts.end(), p) == opts.end()) opts.push_back(p);
    }
    if (opts.empty()) return refuse("bad_payment", "world: tick at least one payment resource");
    json flags = json::array();
    if (const json& f = memberOf(req, "flags"); !f.is_null()) {
      if (!f.is_array()) return refuse("bad_flags", "world: the flags are a list");
      for (const json& fl : f) {
        const std::string n = fl.is_string() ? fl.get<std::string>() : "";
        if (std::find(kMkFlags.begin(), kMkFlags.end(), n) == kMkFlags.end())
          return refuse("bad_flags", fmt::format("world: there is no flag \"{}\"", n));
        flags.push_back(n);
      }
    }
    // The field is required, as a missing or non-integer value becomes -1 and is refused. A value
    // of 0 means no limit: browse and take compare only when it is above 0.
    auto mm = req.find("max_minutes");
    const std::int64_t maxMin = mm != req.end() && mm->is_number_integer() ? mm->get<std::int64_t>() : -1;
    if (maxMin < 0) return refuse("bad_max_minutes", "world: the longest trade time is a whole number, 0 or more");
    MarketBook::Standing& st = standingOf(s.account);
    if (st.coolUntil > now) return refuse("cooling_down", "world: you may not list an order yet");
    json options = json::array();
    // Collects what the listing costs per resource, so that all of it can be checked before any of
    // it is taken.
    std::array<std::int64_t, 4> take{};
    // A buy order holds the full price in each ticked payment, because the taker picks which one
    // to receive. For 200 goods at 34 per 100 that is (6800 + 99) / 100 = 68 of that payment.
    if (buy) {
      for (const std::string& p : opts) {
        const std::int64_t per = perOf(res, p), escrow = (qty * per + b.step - 1) / b.step;
        options.push_back({{"res", p}, {"per", per}, {"escrow", escrow}});
        take[std::find(kMkRes.begin(), kMkRes.end(), p) - kMkRes.begin()] += escrow;
      }
    } else {
      // A sell order holds the goods themselves, and its payments carry just a price.
      for (const std::string& p : opts) options.push_back({{"res", p}, {"per", perOf(res, p)}});
      take[std::find(kMkRes.begin(), kMkRes.end(), res) - kMkRes.begin()] += qty;
    }
    // Checking and taking are two separate loops; in a single one, a shortage in a later resource
    // would come after earlier ones were already taken.
    for (std::size_t i = 0; i < kMkRes.size(); ++i)
      if (whole(me, kMkRes[i]) < take[i])
        return refuse("not_enough", fmt::format("world: you have not enough {}", kMkRes[i]));
    for (std::size_t i = 0; i < kMkRes.size(); ++i) give(s.account, kMkRes[i], -take[i]);
    // "total" stays fixed while "rem" goes down with each trade. The prices in the options are
    // fixed here too, so rates changed later do not touch a listed order.
    here.order = {{"buy", buy},       {"res", res},        {"total", qty},
                  {"rem", qty},       {"options", options}, {"flags", flags},
                  {"max_minutes", maxMin}, {"expires_ms", now + b.expireS * 1000}};
    return answer(true);
  }

  if (op == "market_cancel") {
    if (!here.order.is_object()) return refuse("no_order", "world: this market holds no order");
    // Goods or payment of a running trade may still return to the order, so it has to stay until
    // that trade completes or is ended.
    if (std::any_of(b.trades.begin(), b.trades.end(), [&](const MarketBook::Trade& t) { return t.market == here.id; }))
      return refuse("trade_on_hold", "world: an order with a trade on hold cannot be cancelled");
    // Gives back what is still held: the remaining escrow of each payment for a buy order, the
    // unsold goods for a sell order.
    if (here.order.value("buy", false)) {
      for (const json& o : memberOf(here.order, "options")) give(s.account, textOf(o, "res"), whole(o, "escrow"));
    } else {
      give(s.account, textOf(here.order, "res"), whole(here.order, "rem"));
    }
    here.order = nullptr;
    MarketBook::Standing& st = standingOf(s.account);
    // Only cancellations of the last 60 seconds are kept, and the third among them starts the
    // cooling time, which blocks both listing and taking.
    std::erase_if(st.cancels, [&](std::int64_t at) { return at < now - 60000; });
    st.cancels.push_back(now);
    if (st.cancels.size() >= 3) st.coolUntil = now + b.coolS * 1000;
    return answer(true);
  }

  if (op == "market_browse") {
    if (std::string bad = badField(req, {{"buy", Field::flag}, {"res", Field::text}, {"filter", Field::object}});
        !bad.empty())
      return refuse("bad_request", bad);
    const json& f = memberOf(req, "filter");
    // The filter is optional, so the verdict on its fields counts only when it is an object.
    if (std::string bad = badField(f, {{"empire", Field::flag}, {"friendly", Field::flag}, {"hide_enemies", Field::flag}});
        f.is_object() && !bad.empty())
      return refuse("bad_request", bad);
    const std::string res = textOf(req, "res");
    if (!knownRes(res)) return refuse("bad_request", "world: there is no such resource");
    const bool buy = boolOf(req, "buy");
    auto flag = [&](const char* k) { return boolOf(f, k); };
    const bool onlyEmpire = flag("empire"), onlyFriendly = flag("friendly"), hideEnemies = flag("hide_enemies");
    const bool iAmSuspect = standingOf(s.account).suspicious;
    struct row {
      std::int64_t minutes;
      json j;
    };
    std::vector<row> rows;
    for (auto& [mid, mk] : b.markets) {
      if (!mk.order.is_object() || mk.owner == s.account || mk.owner == 0) continue;
      if (zoneOfCell(map, mk.x, mk.y) != zone) continue;
      // "buy" says what the asker wants to do, so a buyer is shown sell orders and a seller buy
      // orders.
      if (textOf(mk.order, "res") != res || mk.order.value("buy", false) == buy) continue;
      // A used-up order that is waiting for its trades is not offered.
      if (whole(mk.order, "rem") <= 0) continue;
      const std::string rel = relation(mk.owner);
      const bool friendly = rel == "member" || rel == "ally" || rel == "pact";
      // The asker's filters hide a row altogether, while the owner's conditions below only set
      // "allowed" to false and leave it visible.
      if (onlyEmpire && rel != "member") continue;
      if (onlyFriendly && !friendly) continue;
      if (hideEnemies && rel == "enemy") continue;
      const std::int64_t minutes = minutesTo(mk);
      bool allowed = true;
      // Blacklists hold names, not accounts, so the asker's own handle is compared with the
      // owner's list.
      for (const std::string& n : b.black[mk.owner]) allowed &= n != myName;
      for (const json& fl : memberOf(mk.order, "flags")) {
        const std::string n = fl.is_string() ? fl.get<std::string>() : "";
        if (n == "empire_only") allowed &= rel == "member";
        if (n == "friendly_only") allowed &= friendly;
        if (n == "no_enemies") allowed &= rel != "enemy";
        if (n == "no_suspicious") allowed &= !iAmSuspect;
      }
      if (const std::int64_t mx = whole(mk.order, "max_minutes"); mx > 0 && minutes > mx) allowed = false;
      json opts = json::array();
      for (const json& o : memberOf(mk.order, "options")) opts.push_back({{"res", textOf(o, "res")}, {"per", whole(o, "per")}});
      rows.push_back({minutes,
                      {{"market", mk.id},
                       {"owner_name", nameOf(mk.owner)},
                       {"relation", rel},
                       {"suspicious", b.suspectOwners.contains(mk.owner)},
                       {"allowed", allowed},
                       {"minutes", minutes},
                       {"rem", whole(mk.order, "rem")},
                       {"buy", mk.order.value("buy", false)},
                       {"res", res},
                       {"options", opts}}});
    }
    // Nearest first. The stable sort leaves markets with equal times in order of id, so the list
    // does not shuffle between calls.
    std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& c) { return a.minutes < c.minutes; });
    json list = json::array();
    for (row& r : rows) list.push_back(std::move(r.j));
    return Outbox{{sid, resultOk(id, json{{"orders", list}})}};
  }

  if (op == "market_take") {
    auto o = req.find("order");
    // A market holds one order at most, so the market's id is enough to name it.
    if (o == req.end() || !o->is_number_unsigned()) return refuse("bad_request", "world: name the order by its market");
    auto mk = b.markets.find(o->get<std::uint64_t>());
    // The asker's own order and one in another zone get the same answer as one that does not
    // exist.
    if (mk == b.markets.end() || !mk->second.order.is_object() || mk->second.owner == s.account ||
        zoneOfCell(map, mk->second.x, mk->second.y) != zone)
      return refuse("not_found", "world: there is no such order in your zone");
    json& order = mk->second.order;
    MarketBook::Standing& st = standingOf(s.account);
    if (st.coolUntil > now) return refuse("cooling_down", "world: you may not take an order yet");
    // One running trade per taker; trades that others took from the asker's orders do not stand in
    // the way.
    if (std::any_of(b.trades.begin(), b.trades.end(), [&](const MarketBook::Trade& t) { return t.taker == s.account; }))
      return refuse("trade_running", "world: you have a trade running");
    // The same gate as the browse's "allowed".
    const std::string rel = relation(mk->second.owner);
    const bool friendly = rel == "member" || rel == "ally" || rel == "pact";
    // These conditions are repeated from the browse and must change together with it, or a row
    // shown as allowed would be refused here.
    bool allowed = true;
    for (const std::string& n : b.black[mk->second.owner]) allowed &= n != myName;
    for (const json& fl : memberOf(order, "flags")) {
      const std::string n = fl.is_string() ? fl.get<std::string>() : "";
      if (n == "empire_only") allowed &= rel == "member";
      if (n == "friendly_only") allowed &= friendly;
      if (n == "no_enemies") allowed &= rel != "enemy";
      if (n == "no_suspicious") allowed &= !st.suspicious;
    }
    const std::int64_t minutes = minutesTo(mk->second);
    if (const std::int64_t mx = whole(order, "max_minutes"); mx > 0 && minutes > mx) allowed = false;
    if (!allowed) return refuse("not_allowed", "world: this order is not for you");
    auto q = req.find("qty");
    const std::int64_t qty = q != req.end() && q->is_number_integer() ? q->get<std::int64_t>() : 0;
    if (qty < 1 || qty % b.step != 0) return refuse("bad_qty", fmt::format("world: the amount is a multiple of {}", b.step));
    if (qty > whole(order, "rem")) return refuse("bad_qty", "world: the order has less than that");
    const std::string pay = textOf(req, "pay");
    json* option = nullptr;
    for (json& op2 : order["options"])
      if (textOf(op2, "res") == pay) option = &op2;
    if (!option) return refuse("bad_payment", "world: the order takes no such payment");
    // For 300 goods at 34 per 100 this is 300 * 34 / 100 = 102, with no remainder because the
    // amount is a whole number of steps. The lower bound of 1 keeps a step of 0 from dividing.
    const std::int64_t payAmt = qty * whole(*option, "per") / std::max<std::int64_t>(1, b.step);
    const std::string res = textOf(order, "res");
    const bool orderBuys = order.value("buy", false);
    // A cap of 0 means no cap. Only the taker is held to it here, though the amount is added to
    // both sides' count further down.
    if (st.dailyCap > 0 && st.daily + qty > st.dailyCap)
      return refuse("daily_cap", "world: that would pass what you may trade in 24 hours");
    MarketBook::Trade t;
    // The number is used up even if a shortage refuses the trade below, so gaps in the ids are
    // normal.
    t.id = b.nextTrade++;
    t.market = mk->first;
    t.taker = s.account;
    t.qty = qty, t.res = res, t.payAmt = payAmt, t.pay = pay;
    t.endMs = now + minutes * 60000;
    // Just the taker's side leaves a store now. The order's side was set aside at listing and
    // moves from its escrow or remaining amount into the trade.
    if (orderBuys) {
      // The taker sells: the goods leave the taker's stores into the hold.
      if (whole(me, res.c_str()) < qty) return refuse("not_enough", fmt::format("world: you have not enough {}", res));
      if (whole(*option, "escrow") < payAmt) return refuse("not_enough", "world: the order's payment is spent");
      give(s.account, res, -qty);
      (*option)["escrow"] = whole(*option, "escrow") - payAmt;
      t.seller = s.account, t.buyer = mk->second.owner;
    } else {
      if (whole(me, pay.c_str()) < payAmt) return refuse("not_enough", fmt::format("world: you have not enough {}", pay));
      give(s.account, pay, -payAmt);
      t.seller = mk->second.owner, t.buyer = s.account;
    }
    // At 0 the order stays in the book until settle finds no trade on it. Each trade taken also
    // renews its expiry time.
    order["rem"] = whole(order, "rem") - qty;
    order["expires_ms"] = now + b.expireS * 1000;
    st.daily += qty;
    standingOf(mk->second.owner).daily += qty;
    // From here on the trade alone accounts for both amounts; settle or market_end pays them out
    // and removes it.
    b.trades.push_back(t);
    addLog(t.seller, "started", "", t);
    addLog(t.buyer, "started", "", t);
    return answer(true);
  }

  if (op == "market_end") {
    auto tv = req.find("trade");
    if (tv == req.end() || !tv->is_number_unsigned()) return refuse("bad_request", "world: name the trade by its id");
    // Either side may end a trade, not just its taker. Trades of other players look the same as
    // missing ones.
    auto it = std::find_if(b.trades.begin(), b.trades.end(), [&](const MarketBook::Trade& t) {
      return t.id == tv->get<std::uint64_t>() && (t.seller == s.account || t.buyer == s.account);
    });
    if (it == b.trades.end()) return refuse("not_found", "world: there is no such trade of yours");
    // A copy, since erasing the entry ends the iterator and both sides are still needed below.
    const MarketBook::Trade t = *it;
    b.trades.erase(it);
    // The holds go back: the order's share to the order, the taker's to the taker.
    auto mk = b.markets.find(t.market);
    const bool toOrder = mk != b.markets.end() && mk->second.order.is_object();
    // The taker tells which kind of order it was: a taker who sold had answered a buy order, so
    // the owner is the other party.
    const std::uint64_t orderOwner = t.taker == t.seller ? t.buyer : t.seller;
    const bool orderBuys = t.taker == t.seller;
    // The taker's goods go home, and the payment returns to the escrow of the option it came from.
    // If the order or that option is gone, the owner gets it directly so that it is not lost.
    if (orderBuys) {
      give(t.taker, t.res, t.qty);
      bool back = false;
      if (toOrder)
        for (json& o : mk->second.order["options"])
          if (textOf(o, "res") == t.pay) o["escrow"] = whole(o, "escrow") + t.payAmt, back = true;
      if (!back) give(orderOwner, t.pay, t.payAmt);
    } else {
      give(t.taker, t.pay, t.payAmt);
      if (toOrder) mk->second.order["rem"] = whole(mk->second.order, "rem") + t.qty;
      else give(orderOwner, t.res, t.qty);
    }
    // Keeps the remaining amount from rising above what was listed.
    if (toOrder) mk->second.order["rem"] = std::min(whole(mk->second.order, "rem"), whole(mk->second.order, "total"));
    MarketBook::Standing& st = standingOf(s.account);
    // Whoever ends the trade bears it alone: one back-out and a new cooling time, with nothing
    // noted against the other side.
    st.backouts.push_back(now);
    st.coolUntil = now + b.coolS * 1000;
    // With a limit of 3 the third back-out inside the window sets the flag, and any further one
    // renews it. The good trades start again from 0, so earlier ones do not help to clear it.
    if (static_cast<std::int64_t>(st.backouts.size()) >= b.suspectAfter) {
      st.suspicious = true;
      st.flagUntil = now + b.suspectHours * 3600000;
      st.goodTrades = 0;
      b.suspectOwners.insert(s.account);
    }
    addLog(t.seller, "ended", myName, t);
    addLog(t.buyer, "ended", myName, t);
    return answer(true);
  }

  // market_black
  const std::string who = textOf(req, "player");
  // "add" must be given outright, as a missing value could otherwise pass for a removal.
  auto addIt = req.find("add");
  if (who.empty() || addIt == req.end() || !addIt->is_boolean())
    return refuse("bad_request", "world: name a player and say whether to add or remove");
  std::vector<std::string>& list = b.black[s.account];
  if (addIt->get<bool>()) {
    // An account of 0 stands for an unknown name.
    const std::uint64_t acct = accountOfHandleL(s.world, who);
    if (acct == 0) return refuse("not_found", "world: there is no player of that name");
    if (acct == s.account) return refuse("bad_request", "world: you cannot blacklist yourself");
    // Stores the handle as the player record has it, not as the asker typed it, because browse and
    // take compare names exactly.
    const std::string name = handleOfL(s.world, acct);
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  } else {
    // Removal matches the stored text and does not look the account up, so a name can be taken off
    // even when no player bears it any more.
    auto f = std::find(list.begin(), list.end(), who);
    if (f == list.end()) return refuse("not_found", "world: that player is not on your blacklist");
    list.erase(f);
  }
  // No goods moved, so the asker's record is not sent again.
  return answer(false);
}

}  // namespace qm::peer
