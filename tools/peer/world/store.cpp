// The world's side of the store and the rewards: the order "inventory"
// gives the account's items with this world's use limits (inventory.json,
// the counts from the login side's store at the moment of the order); the
// quests follow the fixture world (a goal counts the player's own buildings
// or units) and the daily chain comes from rewards.json. A reward is given
// once: its resources reach the player's stocks (never above the storage
// once the player accepted to lose the excess), its items the account's
// store. Members named "<key>_from_now" become the server's time in ms plus
// their value (returns' "at_from_now" becomes "at_ms").
#include "world/impl.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// The fixture's relative times as server times of now.
void stampTimes(json& item, std::int64_t now) {
  if (auto n = item.find("next_at_from_now"); n != item.end()) {
    item["next_at"] = now + n->get<std::int64_t>();
    item.erase("next_at_from_now");
  }
  if (auto r = item.find("returns"); r != item.end() && r->is_object())
    if (auto l = r->find("list"); l != r->end() && l->is_array())
      for (auto& e : *l)
        if (auto a = e.find("at_from_now"); a != e.end() && a->is_number_integer()) {
          e["at_ms"] = now + a->get<std::int64_t>();
          e.erase("at_from_now");
        }
}

}  // namespace

namespace {

constexpr const char* kStockKeys[] = {"gold", "iron", "food", "wood"};

std::int64_t intIn(const json& o, const char* k) {
  auto it = o.find(k);
  return it != o.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

std::int64_t whole(const json& o, const char* k) { return o.is_object() ? intIn(o, k) : 0; }

// Relative times of a daily entry as server times, counted from when the
// chain was read (so they stay put while the peer's clock moves).
json stampDaily(json e, std::int64_t epoch) {
  if (auto x = e.find("expires_from_now"); x != e.end()) {
    e["expires_ms"] = epoch + (x->is_number_integer() ? x->get<std::int64_t>() : 0);
    e.erase("expires_from_now");
  }
  return e;
}

constexpr std::int64_t kDailyDayMs = 86400000;
// A day that opens at a reset can be claimed for two days.
constexpr std::int64_t kDailyOpenMs = 2 * kDailyDayMs;

}  // namespace

std::string rewardShortage(const json& me, const json& reward) {
  const std::int64_t cap = whole(me, "max_storage");
  if (cap <= 0) return {};
  for (const char* k : kStockKeys)
    if (const std::int64_t v = whole(reward, k); v > 0 && whole(me, k) + v > cap)
      return fmt::format("Your storage holds {} more {}; the rest of this reward would be lost.",
                         std::max<std::int64_t>(0, cap - whole(me, k)), k);
  return {};
}

void creditReward(json& me, const json& reward,
                  const std::function<void(const std::string& item, std::int64_t n)>& grantItem,
                  const std::function<void(std::int64_t n)>& grantQmc) {
  const std::int64_t cap = whole(me, "max_storage");
  for (const char* k : kStockKeys)
    if (const std::int64_t v = whole(reward, k); v > 0) {
      std::int64_t after = whole(me, k) + v;
      if (cap > 0) after = std::min(after, cap);
      me[k] = after;
    }
  if (!reward.is_object()) return;
  if (const std::int64_t q = whole(reward, "qmc"); q > 0) grantQmc(q);
  if (auto items = reward.find("items"); items != reward.end() && items->is_array())
    for (const auto& it : *items)
      if (it.is_object()) grantItem(it.value("id", std::string()), whole(it, "n"));
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::storeOpL(const Sock& s, const std::string& op, const json& order) {
  PanelAnswer a;
  if (op == "quests" || op == "quest_claim" || op == "daily" || op == "daily_claim" || op == "daily_claim_all")
    return rewardOpL(s, op, order);
  if (PanelAnswer e = eventsOpL(s, op, order); e.handled) return e;
  if (PanelAnswer e = empireEventsOpL(s, op, order); e.handled) return e;
  if (op == "item_use")
    if (std::string bad = badField(order, {{"item", Field::text}}); !bad.empty()) return PanelAnswer::malformed(bad);
  if (op == "item_use" && textOf(order, "item") == "vision_orb") return orbUseL(s, order);
  if (op == "admin_item") return adminItemL(s, order);
  if (PanelAnswer u = speedupUseL(s, op, order); u.handled) return u;
  if (op == "item_use" && textOf(order, "item") == "relocation") return relocateUseL(s, order);
  if (op == "item_use") return itemMoveL(s, order).value_or(a);
  if (op != "inventory") return a;
  a.handled = true;
  const std::map<std::string, std::int64_t> held =
      opts.heldItems ? opts.heldItems(s.account) : std::map<std::string, std::int64_t>{};
  json out = inventoryDef ? *inventoryDef : json{{"period_days", 30}};
  json items = json::array();
  if (auto l = out.find("items"); l != out.end() && l->is_array())
    for (json item : *l) {
      if (!item.is_object()) continue;
      auto c = held.find(item.value("id", std::string()));
      item["count"] = c == held.end() ? 0 : c->second;
      stampTimes(item, opts.now());
      speedupLimitsL(s, item);
      countItemUsesL(s, item);
      items.push_back(std::move(item));
    }
  out["items"] = std::move(items);
  a.data = std::move(out);
  return a;
}

WorldServer::Impl::PanelAnswer WorldServer::Impl::rewardOpL(const Sock& s, const std::string& op, const json& order) {
  PanelAnswer a;
  a.handled = true;
  const json none = json::object();
  const json& def = rewardsDef ? *rewardsDef : none;
  Claims& got = claims[{s.world, s.account}];
  json* me = nullptr;
  if (auto p = players.find({s.world, s.account}); p != players.end()) me = &p->second;
  auto refuse = [&](const char* code, const char* message) {
    a.code = code;
    a.message = message;
    return a;
  };

  // The room a reward needs in the stocks: the first resource that passes the storage.
  auto shortOf = [&](const json& reward) -> std::string { return me ? rewardShortage(*me, reward) : std::string(); };
  auto give = [&](const json& reward) {
    json none = json::object();
    creditReward(
        me ? *me : none, reward,
        [&](const std::string& item, std::int64_t n) {
          if (opts.grantItem) opts.grantItem(s.account, item, n);
        },
        [&](std::int64_t n) {
          if (opts.grantQmc) opts.grantQmc(s.account, n, "Reward in " + s.world);
        });
  };

  // ---- quests ----
  // What a goal counts among the player's own things: a class ("any" for
  // all), "role:" and a building role, or "workers:" and a building role
  // (the workers in such buildings).
  auto owned = [&](const std::string& cls) {
    std::int64_t n = 0;
    const bool byRole = cls.starts_with("role:"), workers = cls.starts_with("workers:");
    const std::string role = byRole ? cls.substr(5) : workers ? cls.substr(8) : "";
    for (const auto& [id, e] : mapOf(s.world).entities) {
      if (intIn(e, "owner") != static_cast<std::int64_t>(s.account)) continue;
      if (byRole || workers) {
        if (e.value("class", "") == "building" && roleOfL(intIn(e, "type")) == role) n += workers ? intIn(e, "workers") : 1;
      } else if (cls == "any" || e.value("class", "") == cls) {
        ++n;
      }
    }
    return n;
  };
  // A tutorial quest is the player's only while the player's tutorial names it.
  auto tutorialNames = [&](const std::string& qid) {
    if (!me) return false;
    auto t = me->find("tutorial");
    if (t == me->end() || !t->is_object()) return false;
    auto q = t->find("quests");
    if (q == t->end() || !q->is_object()) return false;
    for (const auto& v : *q)
      if (v.is_string() && v.get<std::string>() == qid) return true;
    return false;
  };
  auto questList = [&] {
    json out = json::array();
    if (auto l = def.find("quests"); l != def.end() && l->is_array())
      for (json q : *l) {
        const std::string id = q.value("id", std::string());
        if (got.quests.contains(id)) continue;
        if (q.value("tutorial", false) && !tutorialNames(id)) continue;
        q.erase("tutorial");
        if (const std::string after = q.value("after", std::string()); !after.empty() && !got.quests.contains(after))
          continue;
        bool complete = true;
        for (auto& c : q["crits"]) {
          c["have"] = owned(c.value("count", std::string("any")));
          complete = complete && intIn(c, "have") >= intIn(c, "need");
          c.erase("count");
        }
        q["state"] = complete ? "complete" : "active";
        // A done quest whose reward the stores cannot hold waits until they can.
        if (complete && q.value("blocked", std::string()).empty() && !shortOf(q.value("reward", json::object())).empty())
          q["blocked"] = "Your storage cannot hold this reward.";
        q.erase("after");
        out.push_back(std::move(q));
      }
    return out;
  };
  if (op == "quests") {
    a.data = {{"quests", questList()}};
    return a;
  }
  if (op == "quest_claim") {
    if (std::string bad = badField(order, {{"text", Field::text}}); !bad.empty()) return PanelAnswer::malformed(bad);
    const std::string id = textOf(order, "text");
    for (const json& q : questList()) {
      if (q.value("id", std::string()) != id) continue;
      if (q.value("state", std::string()) != "complete")
        return refuse("not_complete", "world: the goals of this quest are not met yet");
      if (!q.value("blocked", std::string()).empty()) return refuse("blocked", "world: this reward cannot be claimed now");
      // A members' quest is done by world members only (the store's membership or the record's).
      const bool member = (me && memberOf(*me, "world_member") == true) ||
                          (opts.worldMember && opts.worldMember(s.account, s.world));
      if (q.value("members_only", false) && !member)
        return refuse("members_only", "world: only world members can do this quest");
      got.quests.insert(id);
      const json reward = q.value("reward", json::object());
      give(reward);
      a.data = {{"reward", reward}, {"quests", questList()}};
      return a;
    }
    return refuse("not_found", "world: there is no such quest to claim");
  }

  // ---- daily rewards ----
  // The chain's states are the history of the players it names ("history");
  // anyone else starts it afresh: its first day open now, the rest to come,
  // nothing owed and no earlier chain.
  json chain = def.contains("daily") ? def.at("daily") : none;
  if (auto h = chain.find("history"); h != chain.end() && h->is_array()) {
    const bool known = std::find(h->begin(), h->end(), json(s.account)) != h->end();
    if (!known && chain["days"].is_array()) {
      bool first = true;
      for (json& d : chain["days"]) {
        if (!d.is_object()) continue;
        d.erase("owed");
        d.erase("expires_from_now");
        d["state"] = first ? "waiting" : "next";
        if (first) d["expires_from_now"] = kDailyOpenMs;
        first = false;
      }
      chain["other"] = json::array();
    }
    chain.erase("history");
  }
  // Premium rows are for accounts with a premium membership, as the login
  // side keeps it; without the login side the chain's own flag stands.
  const bool premium = opts.accountMember ? opts.accountMember(s.account) : chain.value("premium", false);
  // The chain follows the peer's clock: the fixture's state holds when it was
  // read; each reset since then opens the next "next" day (claimable for two
  // days), and a waiting day or an earlier chain's entry past its end is gone.
  const std::int64_t now = opts.now();
  const std::int64_t firstReset = dailyEpoch + intIn(chain, "reset_from_now");
  const std::int64_t resets = now >= firstReset ? (now - firstReset) / kDailyDayMs + 1 : 0;
  const std::int64_t resetMs = firstReset + resets * kDailyDayMs;
  // The stamped entry of a day, its state worked out at `now`.
  auto dayAt = [&](const json& d, std::int64_t nextIndex) {
    json e = stampDaily(d, dailyEpoch);
    std::string st = e.value("state", std::string());
    if (st == "next" && nextIndex < resets) {
      st = "waiting";
      e["expires_ms"] = firstReset + nextIndex * kDailyDayMs + kDailyOpenMs;
    }
    if (st == "waiting" && got.days.contains(intIn(d, "slot"))) st = "claimed";
    if (st == "waiting" && intIn(e, "expires_ms") > 0 && intIn(e, "expires_ms") <= now) st = "lost";
    e["state"] = st;
    return e;
  };
  // Every day of the chain as `dayAt` sees it, in order.
  auto daysNow = [&] {
    json out = json::array();
    std::int64_t nextIndex = 0;
    if (auto l = chain.find("days"); l != chain.end() && l->is_array())
      for (const json& d : *l) {
        if (!d.is_object()) continue;
        const bool isNext = d.value("state", std::string()) == "next";
        out.push_back(dayAt(d, nextIndex));
        nextIndex += isNext;
      }
    return out;
  };
  auto otherOpen = [&](const json& o) {
    const std::int64_t ends = intIn(stampDaily(o, dailyEpoch), "expires_ms");
    return !got.other.contains(intIn(o, "id")) && (ends <= 0 || ends > now);
  };
  auto dailyReply = [&] {
    json days = json::array(), other = json::array();
    std::int64_t waiting = 0;
    for (json e : daysNow()) {
      if (got.owed.contains(intIn(e, "owed"))) e.erase("owed");
      waiting += e["state"] == "waiting";
      days.push_back(std::move(e));
    }
    if (auto l = chain.find("other"); l != chain.end() && l->is_array())
      for (const json& o : *l)
        if (o.is_object() && otherOpen(o)) other.push_back(stampDaily(o, dailyEpoch));
    return json{{"on", chain.value("on", false)}, {"premium", premium}, {"chain", chain.value("chain", "")},
                {"chain_name", chain.value("chain_name", "")}, {"live", chain.value("live", false)},
                {"end", chain.value("end", "")}, {"days", days}, {"other", other}, {"waiting", waiting},
                {"today", chain.value("today", false)}, {"reset_ms", resetMs}};
  };
  if (op == "daily") {
    a.data = dailyReply();
    a.data.update(dailyExtra);
    return a;
  }
  if (!chain.value("on", false)) return refuse("not_on", "world: daily rewards are not on in this world");
  if (std::string bad = badField(order, {{"confirm", Field::flag}, {"n", Field::whole}}); !bad.empty())
    return PanelAnswer::malformed(bad);
  const bool confirm = boolOf(order, "confirm");
  // The reward of one claim: a waiting day's rows, an owed premium part, an earlier chain's entry.
  auto rewardOf = [&](std::int64_t n, int& kind) -> std::optional<json> {
    for (const json& d : daysNow()) {
      if (d["state"] == "waiting" && intIn(d, "slot") == n) {
        kind = 0;
        json r = d.value("regular", json::object());
        const json prem = d.value("premium", json::object());
        if (premium)
          for (auto& [k, v] : prem.items()) {
            if (k == "items") {
              for (const auto& it : v) r["items"].push_back(it);
            } else {
              r[k] = intIn(r, k.c_str()) + v.get<std::int64_t>();
            }
          }
        return r;
      }
      if (premium && intIn(d, "owed") == n && n > 0 && !got.owed.contains(n)) {
        kind = 1;
        return d.value("premium", json::object());
      }
    }
    if (auto l = chain.find("other"); l != chain.end() && l->is_array())
      for (const json& o : *l)
        if (o.is_object() && intIn(o, "id") == n && otherOpen(o)) {
          kind = 2;
          json r = o.value("regular", json::object());
          const json prem = o.value("premium", json::object());
          if (premium)
            for (auto& [k, v] : prem.items())
              if (k != "items") r[k] = intIn(r, k.c_str()) + v.get<std::int64_t>();
          return r;
        }
    return std::nullopt;
  };
  auto mark = [&](std::int64_t n, int kind) {
    if (kind == 0) got.days.insert(n);
    else if (kind == 1) got.owed.insert(n);
    else got.other.insert(n);
  };
  if (op == "daily_claim") {
    auto nIt = order.find("n");
    if (nIt == order.end() || !nIt->is_number_integer()) return refuse("bad_n", "world: name the reward to claim");
    const std::int64_t n = nIt->get<std::int64_t>();
    int kind = 0;
    auto reward = rewardOf(n, kind);
    if (!reward) return refuse("not_found", "world: there is no such reward to claim");
    if (const std::string warn = shortOf(*reward); !warn.empty() && !confirm) {
      a.data = {{"needs_confirm", true}, {"warning", warn}};
      return a;
    }
    mark(n, kind);
    give(*reward);
    a.data = {{"needs_confirm", false}, {"reward", *reward}};
    return a;
  }
  // daily_claim_all: every waiting day in order, up to one that needs the player's word.
  json total = json::object();
  std::int64_t claimed = 0;
  for (const json& d : daysNow()) {
    if (d["state"] != "waiting") continue;
    int kind = 0;
    auto reward = rewardOf(intIn(d, "slot"), kind);
    if (!reward) continue;
    if (const std::string warn = shortOf(*reward); !warn.empty() && !confirm) {
      a.data = {{"claimed", claimed}, {"needs_confirm", true}, {"warning", warn}, {"reward", total}};
      return a;
    }
    mark(intIn(d, "slot"), kind);
    give(*reward);
    ++claimed;
    for (auto& [k, v] : reward->items())
      if (k == "items") {
        for (const auto& it : v) total["items"].push_back(it);
      } else {
        total[k] = intIn(total, k.c_str()) + v.get<std::int64_t>();
      }
  }
  if (claimed == 0) return refuse("not_found", "world: there is no reward waiting");
  a.data = {{"claimed", claimed}, {"needs_confirm", false}, {"reward", total}};
  return a;
}

void WorldServer::scriptDaily(const json& extra) {
  std::lock_guard lk(impl_->mu);
  impl_->dailyExtra = extra.is_object() ? extra : json::object();
}

}  // namespace qm::peer
