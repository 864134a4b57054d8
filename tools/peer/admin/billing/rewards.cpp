// The administrative interface's member rewards and reviewer accounts:
// "premium/member-rewards" (the monthly rewards by premium level, read and
// saved), "premium/member-deals" (one-time deals saved, paid now to every
// account member, cut to what each may hold, or deleted while they have not
// started), "review-list" (its pages, an entry's
// activity in pages and a decision), "referrals" (those not paid yet, the alert
// limit, a held one released, which pays 500 QMC to each side, or any
// rejected) and "reviewers" (the accounts
// made for the app stores' review). billing-rewards.json holds the start:
// {"member_rewards": {"enabled", "items", "levels", "deals", "log"},
//  "referrals": {"threshold", "records"},
//  "review_list": {"recent_days", "page" (activity rows a page), "entries"
//  (each with its "accounts", "together" and "events", and its last use as
//  "last_seen" or as "last_seen_ago_ms" before the start)},
//  "reviewers": {"max", "accounts": [{"username", "password"}]}}.
// Full staff rights; writes need two-factor sign-in (the guard's).
#include <algorithm>
#include <cctype>

#include <fmt/core.h>

#include "admin/admin.h"
#include "crypto.h"

namespace qm::peer {
namespace {

// kMaxQmc and kMostRewardItems each serve twice: as the most a reward may name, and as the most
// payDeal lets an account hold afterwards. The window is in hours, so 720 is 30 days.
constexpr std::int64_t kMaxQmc = 500000, kMostRewardItems = 1000, kMaxWindow = 720;
constexpr std::int64_t kReferralQmc = 500;  // paid to each side of a released referral

// Reads the fixture on first use and returns the live document, so a change made through the
// reference is the saved state. A file that is missing or no object gives an empty one, which also
// stops it from being read again.
json& state(Peer::Impl& p) {
  if (!p.billingRewards.is_object()) {
    p.billingRewards = readJson(p.opts.fixtures + "/billing-rewards.json").value_or(json::object());
    if (!p.billingRewards.is_object()) p.billingRewards = json::object();
  }
  return p.billingRewards;
}

// Repairs the shape on each call: a missing or wrongly typed part becomes an empty list or object,
// or false for "enabled". The code below indexes these parts without checking because it got the
// document here.
json& rewardsDoc(Peer::Impl& p) {
  json& s = state(p);
  if (!s["member_rewards"].is_object()) s["member_rewards"] = json::object();
  json& m = s["member_rewards"];
  for (const char* k : {"items", "deals", "log"})
    if (!m[k].is_array()) m[k] = json::array();
  if (!m["levels"].is_object()) m["levels"] = json::object();
  if (!m["enabled"].is_boolean()) m["enabled"] = false;
  return m;
}

// An item counts as known when the document's own "items" list has its id, so with an empty list
// any reward that names an item is refused.
bool knownItem(const json& doc, const std::string& id) {
  return std::any_of(doc["items"].begin(), doc["items"].end(), [&](const json& it) { return str(it, "id") == id; });
}

// Why a reward is not one a real server takes (empty: it is).
std::string badReward(const json& doc, const json& reward) {
  if (!reward.is_object() || !wholeIn(reward.value("qmc", json()), 0, kMaxQmc))
    return "QMC is a whole number from 0 to 500,000.";
  // The map of items may be left out, but qmc may not, even when it is 0. A reward of nothing
  // passes here; saveDeal refuses it separately.
  const json items = reward.value("items", json::object());
  if (!items.is_object()) return "Items are a map of item ids to counts.";
  for (auto& [id, n] : items.items()) {
    if (!knownItem(doc, id)) return "There is no item " + id + ".";
    if (!wholeIn(n, 1, kMostRewardItems)) return "An item's count is a whole number from 1 to 1,000.";
  }
  return {};
}

// Keeps the two known keys and drops whatever else was sent. It indexes "qmc" directly, so
// badReward must have passed the reward before.
json cleanReward(const json& reward) {
  return {{"qmc", reward["qmc"]}, {"items", reward.value("items", json::object())}};
}

// A deal has started once it was paid, or once its date is reached. With "at" 5000 it has started
// at 5000 but not at 4999; "at" 0 means no date, so the clock alone doesn't start it.
bool started(const json& deal, std::int64_t now) {
  if (deal.value("done", false)) return true;
  const json at = deal.value("at", json());
  return at.is_number_integer() && at.get<std::int64_t>() > 0 && now >= at.get<std::int64_t>();
}

bool memberRewards(Peer::Impl& p, adminReq& r) {
  json& doc = rewardsDoc(p);
  if (r.method == "GET") {
    // Works on a copy, so that the clock value goes into the reply without ending up in the saved
    // document.
    json out = doc;
    out["now"] = p.now();
    reply(r.res, out);
    return true;
  }
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"enabled", kFlag}, {"levels", kObject}});
  if (!b) return true;
  // A key that is missing from the body reads as null through the index and is refused here with
  // the wrong types.
  if (!(*b)["enabled"].is_boolean() || !(*b)["levels"].is_object())
    return refuse(r.res, 400, "bad_rewards", "Send {\"enabled\": bool, \"levels\": {level: reward}}."), true;
  // The new levels are gathered on the side and put in place after the loop, so one bad level
  // leaves the saved ones as they were. Levels not sent are dropped by the save.
  json levels = json::object();
  for (auto& [level, reward] : (*b)["levels"].items()) {
    int n = 0;
    // The order matters: at most two characters, all digits, is settled before stoi, which would
    // throw on an empty or non-numeric text. Comparing with to_string(n) then refuses "07", which
    // would otherwise be a second spelling of level 7; "0" and "11" fall out of the range.
    if (level.empty() || level.size() > 2 || !std::all_of(level.begin(), level.end(), ::isdigit) ||
        (n = std::stoi(level)) < 1 || n > 10 || level != std::to_string(n))
      return refuse(r.res, 400, "bad_level", "Premium levels are 1 to 10.", level), true;
    if (auto why = badReward(doc, reward); !why.empty()) return refuse(r.res, 400, "bad_reward", why, level), true;
    levels[level] = cleanReward(reward);
  }
  doc["enabled"] = (*b)["enabled"];
  doc["levels"] = levels;
  reply(r.res, {{"ok", true}});
  return true;
}

// The pointer leads into the "deals" array, so adding or removing a deal makes it invalid. Null
// means there is no such id.
json* dealById(json& doc, const std::string& id) {
  for (auto& d : doc["deals"])
    if (str(d, "id") == id) return &d;
  return nullptr;
}

// Serves both new and changed deals: all the checks come first, then an empty id adds and a given
// id replaces. Each way out returns true, as the request is answered by then.
bool saveDeal(Peer::Impl& p, adminReq& r, json& doc, const json& deal) {
  if (!deal.is_object()) return refuse(r.res, 400, "bad_deal", "Send the deal as an object."), true;
  // The lengths are taken after trimming, so a title of spaces counts as empty, and the trimmed
  // texts are what is stored.
  const std::string title = trim(str(deal, "title")), text = trim(str(deal, "text"));
  if (title.empty() || runes(title) > 60) return refuse(r.res, 400, "bad_title", "A title of 1 to 60 letters.", "title"), true;
  if (runes(text) > 500) return refuse(r.res, 400, "bad_text", "A description of up to 500 letters.", "text"), true;
  if (!wholeIn(deal.value("at", json()), 0, INT64_MAX))
    return refuse(r.res, 400, "bad_at", "The date is epoch milliseconds, 0 for none.", "at"), true;
  if (!wholeIn(deal.value("window_hours", json()), 0, kMaxWindow))
    return refuse(r.res, 400, "bad_window", "The sign-up window is 0 to 720 hours.", "window_hours"), true;
  // A missing reward becomes null here, and badReward turns it down before the lines below index
  // into it.
  const json reward = deal.value("reward", json());
  if (auto why = badReward(doc, reward); !why.empty()) return refuse(r.res, 400, "bad_reward", why, "reward"), true;
  // Follows badReward because it reads "qmc" directly. 0 QMC with one item is accepted, as is 1
  // QMC without items.
  if (reward["qmc"].get<std::int64_t>() == 0 && reward.value("items", json::object()).empty())
    return refuse(r.res, 400, "empty_reward", "A deal pays some QMC or at least one item.", "reward"), true;
  // Built from the checked keys alone, so a body can't set "done" or "paid" itself.
  json next = {{"title", title},           {"text", text},
               {"at", deal["at"]},         {"window_hours", deal["window_hours"]},
               {"reward", cleanReward(reward)}, {"done", false}, {"paid", 0}};
  const std::string id = str(deal, "id");
  if (id.empty()) {
    // The number comes from the peer's own counter: at 12 the deal is "d12", and the counter moves
    // on.
    next["id"] = fmt::format("d{}", p.nextSeq++);
    doc["deals"].push_back(next);
  } else {
    json* d = dealById(doc, id);
    if (!d) return refuse(r.res, 404, "no_deal", "There is no such deal."), true;
    // A started deal must stay as it is: replacing it would set "done" back to false, and the deal
    // could then be paid a second time.
    if (started(*d, p.now())) return refuse(r.res, 409, "deal_started", "A deal that has started cannot be changed."), true;
    next["id"] = id;
    *d = next;
  }
  reply(r.res, {{"ok", true}, {"id", next["id"]}});
  return true;
}

// Pays a deal's reward to every account with an active account membership,
// each cut to what the account may hold, and logs each payment; the number
// of accounts paid.
std::int64_t payDeal(Peer::Impl& p, json& doc, const json& deal) {
  // A reference into the deal, not a copy. It stays valid while the log grows, because the log is
  // a different array from the one the deal sits in.
  const json& reward = deal["reward"];
  const json wanted = reward.value("items", json::object());
  const std::string title = str(deal, "title");
  std::int64_t paid = 0;
  for (auto& [id, a] : p.accounts) {
    // Accounts without an active membership are passed over before anything is worked out, so they
    // get no log row and are not counted.
    if (!p.accountMember(a)) continue;
    const std::int64_t want = reward.value("qmc", std::int64_t{0});
    // Pays what was promised or the room left under the limit, whichever is less. An account with
    // 499,800 QMC and a reward of 500 gets 200 and is marked as cut; one already above the limit
    // gets 0, as the clamp stops a negative amount.
    const std::int64_t qmc = std::clamp<std::int64_t>(kMaxQmc - p.qmc(a), 0, want);
    bool cut = qmc < want;
    json items = json::object();
    // A reference to the account's own items, so adding to it is the delivery itself.
    auto& held = p.storeOf(a).items;
    for (auto& [item, n] : wanted.items()) {
      const std::int64_t asked = n.get<std::int64_t>();
      // The same rule for each item: holding 990 and being promised 20 gives 10. When nothing
      // fits, the item is left out of the log row, but cut is still true.
      const std::int64_t give = std::clamp<std::int64_t>(kMostRewardItems - held[item], 0, asked);
      cut = cut || give < asked;
      if (give == 0) continue;
      held[item] += give;
      items[item] = give;
    }
    // Skipped at 0, so an account that is full gets no empty booking.
    if (qmc > 0) p.addQmc(a, qmc, "reward", "Member deal: " + title);
    // Logged for each member, even when everything was cut away. The row holds what was really
    // given, and "cut" says that it was less than the deal named.
    doc["log"].push_back(
        {{"at", p.now()}, {"account", a.id}, {"what", "deal " + title}, {"qmc", qmc}, {"items", items}, {"cut", cut}});
    // Counts the members reached, including any whose share came to nothing; the caller keeps the
    // total as the deal's "paid".
    ++paid;
  }
  return paid;
}

bool memberDeals(Peer::Impl& p, adminReq& r) {
  if (r.method != "POST") return false;
  json& doc = rewardsDoc(p);
  auto b = adminBody(r, {{"op", kText}, {"id", kText}, {"deal", kObject}});
  if (!b) return true;
  const std::string op = str(*b, "op");
  // Saving has its own checks and may add a deal, so it leaves before the id lookup. If "deal" is
  // missing, saveDeal is given null and refuses it.
  if (op == "save") return saveDeal(p, r, doc, (*b)["deal"]);
  if (op != "pay_now" && op != "delete") return refuse(r.res, 400, "bad_op", "The op is save, pay_now or delete."), true;
  const std::string id = str(*b, "id");
  json* d = dealById(doc, id);
  if (!d) return refuse(r.res, 404, "no_deal", "There is no such deal."), true;
  // This is what keeps a deal from being paid twice: pay_now sets "at" and "done" before paying,
  // so a second pay_now ends here. A deal whose date has passed can't be deleted either.
  if (started(*d, p.now())) return refuse(r.res, 409, "deal_started", "That deal has started already."), true;
  if (op == "delete") {
    // Erasing from the array makes d invalid, so nothing after this may use it.
    auto& deals = doc["deals"];
    deals.erase(std::remove_if(deals.begin(), deals.end(), [&](const json& x) { return str(x, "id") == id; }),
                deals.end());
  } else {
    (*d)["at"] = p.now();
    (*d)["done"] = true;
    (*d)["paid"] = payDeal(p, doc, *d);
  }
  reply(r.res, {{"ok", true}});
  return true;
}

bool premium(Peer::Impl& p, adminReq& r) {
  // Any other path in the area returns false without a reply, so the handler registered earlier
  // can answer it.
  if (r.seg.size() != 2) return false;
  if (r.seg[1] == "member-rewards") return memberRewards(p, r);
  if (r.seg[1] == "member-deals") return memberDeals(p, r);
  return false;
}

// ---- referrals ----

json& referralsDoc(Peer::Impl& p) {
  // Makes sure the records are a list and the limit a whole number, 5 if the fixture gives none,
  // so the routes can index both. The reference is live: what they change is kept.
  json& s = state(p);
  if (!s["referrals"].is_object()) s["referrals"] = json::object();
  json& d = s["referrals"];
  if (!d["records"].is_array()) d["records"] = json::array();
  if (!d["threshold"].is_number_integer()) d["threshold"] = 5;
  return d;
}

bool referrals(Peer::Impl& p, adminReq& r) {
  json& doc = referralsDoc(p);
  const auto& s = r.seg;
  if (s.size() == 1 && r.method == "GET") {
    // Every referral not paid yet: paid and rejected ones have left the list.
    json list = json::array();
    // Held records are listed, and so is any other state apart from these two. A decision
    // therefore takes a record off the list without deleting it.
    for (const json& rec : doc["records"])
      if (str(rec, "state") != "paid" && str(rec, "state") != "rejected") list.push_back(rec);
    reply(r.res, {{"referrals", list}, {"threshold", doc["threshold"]}});
    return true;
  }
  if (r.method != "POST") return false;
  if (s.size() == 2 && s[1] == "threshold") {
    auto b = adminBody(r, {{"n", kWhole}});
    if (!b) return true;
    // "n" missing from the body reads as null and is refused along with numbers outside the range;
    // the old limit then stays.
    if (!wholeIn((*b)["n"], 1, 1000)) return refuse(r.res, 400, "bad_limit", "The limit is 1 to 1,000.", "n"), true;
    doc["threshold"] = (*b)["n"];
    reply(r.res, {{"ok", true}});
    return true;
  }
  std::uint64_t account = 0;
  // Accepts exactly three segments with "decide" last and a decimal account id in the middle,
  // which decimalId puts into account. Anything else is not served here.
  if (s.size() != 3 || s[2] != "decide" || !decimalId(s[1], account)) return false;
  auto b = adminBody(r, {{"action", kText}, {"note", kText}});
  if (!b) return true;
  const std::string action = str(*b, "action");
  if (action != "release" && action != "reject")
    return refuse(r.res, 400, "bad_action", "The action is release or reject.", "action"), true;
  // The loop doesn't stop at the first match, so if several records name the same account the last
  // one is decided.
  json* rec = nullptr;
  for (auto& x : doc["records"])
    if (x.value("account", std::uint64_t{0}) == account) rec = &x;
  if (!rec) return refuse(r.res, 404, "no_referral", "There is no such referral."), true;
  const std::string st = str(*rec, "state");
  // A decision is final. Without this a second release would pay both sides again.
  if (st == "paid" || st == "rejected") return refuse(r.res, 409, "decided", "That referral is decided already."), true;
  // Releasing asks for more than rejecting: the record must be "held" and have "met" set. Any
  // record that is still undecided may be rejected.
  if (action == "release" && (st != "held" || !rec->value("met", false)))
    return refuse(r.res, 409, "not_releasable", "Only a held referral that met its targets can be released."), true;
  (*rec)["state"] = action == "release" ? "paid" : "rejected";
  if (action == "release") {
    (*rec)["paid_ms"] = p.now();
    // Both sides are paid.
    const std::string who = str(*rec, "username");
    // Each side is looked up by its id, and one whose account does not exist is skipped while the
    // other still gets its 500 QMC.
    for (const char* side : {"account", "referrer"})
      if (auto a = p.accounts.find(rec->value(side, std::uint64_t{0})); a != p.accounts.end())
        p.addQmc(a->second, kReferralQmc, "reward", "Referral paid: " + who);
  }
  (*rec)["note"] = trim(str(*b, "note"));
  (*rec)["decided_by"] = r.me.id;
  reply(r.res, {{"ok", true}});
  return true;
}

// ---- the review list ----

json& reviewDoc(Peer::Impl& p) {
  // Run at the start of each review-list request, so "recent" is up to date before anything
  // filters or sorts by it.
  json& s = state(p);
  if (!s["review_list"].is_object()) s["review_list"] = json::object();
  json& d = s["review_list"];
  if (!d["entries"].is_array()) d["entries"] = json::array();
  // The fixture may date a last use back from the peer's start
  // ("last_seen_ago_ms"); an entry is recent while its last use is within
  // the list's recent days, worked out from the clock, never kept.
  const std::int64_t now = p.now(), days = d.value("recent_days", 30);
  for (json& e : d["entries"]) {
    if (!e.is_object()) continue;
    // Converted once and then erased; otherwise the last use would move along with the clock on
    // each call. The time is counted back from the first call that sees the entry.
    if (auto ago = e.find("last_seen_ago_ms"); ago != e.end()) {
      if (ago->is_number_integer()) e["last_seen"] = now - ago->get<std::int64_t>();
      e.erase("last_seen_ago_ms");
    }
    // A missing last use, or one that is no number, becomes 0, and 0 is not recent at any time.
    const std::int64_t last = e.value("last_seen", json(0)).is_number() ? e["last_seen"].get<std::int64_t>() : 0;
    // Days are turned into milliseconds: 30 days are 2,592,000,000. A last use exactly that long
    // ago still counts as recent.
    e["recent"] = last > 0 && now - last <= days * 86400000;
  }
  return d;
}

// The entry as the list shows it: without its activity.
json listed(const json& e) {
  // Works on a copy; erasing from the entry itself would lose its activity for good.
  json out = e;
  for (const char* k : {"accounts", "together", "events"}) out.erase(k);
  return out;
}

bool matches(const httplib::Request& q, const json& e) {
  // An absent parameter reads as an empty text and filters nothing. The search text may sit
  // anywhere in the value with the same case, while kind and status must be equal.
  const std::string text = q.get_param_value("q"), kind = q.get_param_value("kind"),
                    status = q.get_param_value("status"), activity = q.get_param_value("activity");
  if (!text.empty() && str(e, "value").find(text) == std::string::npos) return false;
  if (!kind.empty() && str(e, "kind") != kind) return false;
  if (!status.empty() && str(e, "status") != status) return false;
  // An activity other than "recent" or "quiet" is no filter and lets both sorts through.
  const bool recent = e.value("recent", false);
  if (activity == "recent" && !recent) return false;
  if (activity == "quiet" && recent) return false;
  return true;
}

// A whole query number from lo to hi; def when absent; none when malformed.
std::optional<std::int64_t> queryNumber(const httplib::Request& q, const char* key, std::int64_t def, std::int64_t lo,
                                        std::int64_t hi) {
  // The default is returned without a range check, so the caller has to pass one that fits.
  if (!q.has_param(key)) return def;
  const std::string v = q.get_param_value(key);
  // Digits only, so "-1", "+5" and "1e3" are malformed. At most 12 of them keeps stoll from
  // overflowing and throwing.
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::int64_t n = std::stoll(v);
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

bool reviewList(Peer::Impl& p, adminReq& r) {
  json& doc = reviewDoc(p);
  const auto& s = r.seg;
  if (s.size() == 1 && r.method == "GET") {
    const auto offset = queryNumber(r.req, "offset", 0, 0, 1000000), limit = queryNumber(r.req, "limit", 50, 1, 200);
    if (!offset || !limit) return refuse(r.res, 400, "bad_page", "offset is 0 or more, limit 1 to 200."), true;
    // Filtering and sorting cover the whole list before the page is cut; otherwise a recent entry
    // from further back could not come to the front.
    std::vector<json> hit;
    std::int64_t recent = 0;
    for (const json& e : doc["entries"]) {
      // Counted before the filter, so recent_total covers the whole list, as "size" does, while
      // "total" counts just the matches.
      recent += e.value("recent", false);
      if (matches(r.req, e)) hit.push_back(listed(e));
    }
    // Entries used again since the ban first.
    std::stable_sort(hit.begin(), hit.end(),
                     [](const json& a, const json& b) { return a.value("recent", false) > b.value("recent", false); });
    json page = json::array();
    // With 120 matches, offset 100 and limit 50 the page has 20 rows. An offset past the end gives
    // an empty page, not an error.
    for (std::size_t i = static_cast<std::size_t>(*offset); i < hit.size() && page.size() < static_cast<std::size_t>(*limit); ++i)
      page.push_back(hit[i]);
    reply(r.res, {{"total", hit.size()},
                  {"entries", page},
                  {"size", doc["entries"].size()},
                  {"recent_total", recent},
                  {"recent_days", doc.value("recent_days", 30)}});
    return true;
  }
  // An entry is identified by kind and value together. The pointer leads into the document, so the
  // decision below changes the saved entry.
  auto find = [&doc](const std::string& kind, const std::string& value) -> json* {
    for (auto& e : doc["entries"])
      if (str(e, "kind") == kind && str(e, "value") == value) return &e;
    return nullptr;
  };
  if (s.size() == 2 && s[1] == "activity" && r.method == "GET") {
    json* e = find(r.req.get_param_value("kind"), r.req.get_param_value("value"));
    if (!e) return refuse(r.res, 404, "no_entry", "There is no such entry."), true;
    const json events = e->value("events", json::array());
    const std::int64_t per = doc.value("page", 50);
    // The cursor is a plain index into the events. One equal to their number is accepted and gives
    // an empty page.
    const auto from = queryNumber(r.req, "cursor", 0, 0, static_cast<std::int64_t>(events.size()));
    if (!from) return refuse(r.res, 400, "bad_cursor", "That cursor is not one this list gave."), true;
    json page = json::array();
    // With 120 events and 50 a page, the cursors run 0, 50, 100, and the last page answers "next"
    // 0. There 0 means the end, as a page that goes on has a higher index.
    std::int64_t i = *from;
    for (; i < static_cast<std::int64_t>(events.size()) && static_cast<std::int64_t>(page.size()) < per; ++i)
      page.push_back(events[static_cast<std::size_t>(i)]);
    reply(r.res, {{"entry", listed(*e)},
                  {"accounts", e->value("accounts", json::array())},
                  {"together", e->value("together", json::array())},
                  {"summary_truncated", false},
                  {"summary_events", events.size()},
                  {"events", page},
                  {"next", i < static_cast<std::int64_t>(events.size()) ? i : 0}});
    return true;
  }
  if (s.size() == 2 && s[1] == "decide" && r.method == "POST") {
    auto b = adminBody(r, {{"kind", kText}, {"value", kText}, {"status", kText}});
    if (!b) return true;
    const std::string status = str(*b, "status");
    // "pending" is allowed as well, so an earlier decision can be taken back. An entry may be
    // decided again, and the latest name and time replace the former ones.
    if (status != "pending" && status != "block" && status != "clear")
      return refuse(r.res, 400, "bad_status", "The status is pending, block or clear.", "status"), true;
    json* e = find(str(*b, "kind"), str(*b, "value"));
    if (!e) return refuse(r.res, 404, "no_entry", "There is no such entry."), true;
    (*e)["status"] = status;
    (*e)["decided_by"] = r.me.id;
    (*e)["decided_at"] = p.now();
    reply(r.res, {{"ok", true}});
    return true;
  }
  return false;
}

// ---- reviewer accounts ----

bool reviewerName(const std::string& u) {
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // have for bytes above 127.
  return u.size() >= 3 && u.size() <= 24 &&
         std::all_of(u.begin(), u.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::int64_t reviewerMax(Peer::Impl& p) {
  const json m = state(p)["reviewers"].is_object() ? state(p)["reviewers"].value("max", json()) : json();
  // A limit that is missing or no whole number becomes 1.
  return m.is_number_integer() ? m.get<std::int64_t>() : 1;
}

std::vector<const Account*> reviewerAccounts(Peer::Impl& p) {
  // Reviewers are ordinary accounts with a flag in their settings, found by walking through all of
  // them. The pointers lead into p.accounts, so use them before the accounts change.
  std::vector<const Account*> out;
  for (auto& [id, a] : p.accounts)
    if (a.settings.value("reviewer", false)) out.push_back(&a);
  return out;
}

// Returns the reason for a failure, or an empty text once the account exists. Names are not
// checked here; both callers do that first.
std::string makeReviewer(Peer::Impl& p, const std::string& name, const std::string& password) {
  Account a;
  a.id = p.nextId++;
  a.username = name;
  // The id in the address makes it different for each reviewer.
  a.email = fmt::format("reviewer-{}@reviewers.invalid", a.id);  // never mailed, counts as verified
  a.verified = true;
  a.salt = randomBytes(16);
  a.params = kMinParams;
  // The account keeps the derived credential together with its salt and parameters, not the
  // password. Both must be set before this call, as the same values are passed in and stored.
  auto cred = deriveCredential(password, a.salt, a.params);
  // Leaves before the account is put in the table, so a failure adds none; the id taken above is
  // simply not used.
  if (!cred) return "That password cannot be used.";
  a.credential = *cred;
  a.settings["joined_ms"] = p.now();
  a.settings["reviewer"] = true;
  p.accounts[a.id] = std::move(a);
  return {};
}

// Declared ahead because reviewers() calls it and the definition comes after.
void seedReviewers(Peer::Impl& p);

bool reviewers(Peer::Impl& p, adminReq& r) {
  if (r.seg.size() != 1) return false;
  // Has to run before the name and limit checks, so that the fixture's accounts count as taken
  // names and towards the limit.
  seedReviewers(p);
  if (r.method == "GET") {
    json list = json::array();
    for (const Account* a : reviewerAccounts(p))
      list.push_back({{"username", a->username}, {"id", a->id}, {"created", a->settings.value("joined_ms", json(0))}});
    reply(r.res, {{"reviewers", list}, {"max", reviewerMax(p)}});
    return true;
  }
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"username", kText}, {"password", kText}});
  if (!b) return true;
  const std::string name = str(*b, "username"), password = str(*b, "password");
  if (!reviewerName(name))
    return refuse(r.res, 400, "bad_username", "A username is 3 to 24 letters, digits or _.", "username"), true;
  // Comparing with the trimmed text refuses white space at either end instead of quietly removing
  // it, which would store a different password from the one typed.
  if (password.size() < 12 || password.size() > 128 || trim(password) != password)
    return refuse(r.res, 400, "bad_password", "The password is 12 to 128 characters.", "password"), true;
  // The lookup covers all accounts, not just reviewers, so the name of an ordinary player is
  // refused too.
  if (p.byLogin(name)) return refuse(r.res, 409, "taken", "That username is taken.", "username"), true;
  // At least one reviewer may exist, even if the fixture says 0. With a limit of 2, the third
  // request gets this refusal.
  if (static_cast<std::int64_t>(reviewerAccounts(p).size()) >= std::max<std::int64_t>(reviewerMax(p), 1))
    return refuse(r.res, 409, "too_many", "There are as many reviewer accounts as may exist."), true;
  if (auto why = makeReviewer(p, name, password); !why.empty())
    return refuse(r.res, 400, "bad_password", why, "password"), true;
  reply(r.res, {{"ok", true}});
  return true;
}

// The fixture's reviewers are made on the area's first use, not at start:
// every other test counts on the fixture accounts alone.
void seedReviewers(Peer::Impl& p) {
  json& s = state(p);
  // The mark sits in the same document as the rest of the state and is set before the list is
  // looked at, so an empty or missing list isn't tried again either.
  if (s.value("reviewers_seeded", false)) return;
  s["reviewers_seeded"] = true;
  const json rv = s["reviewers"];
  if (!rv.is_object() || !rv["accounts"].is_array()) return;
  // Entries with an unfit or taken name are skipped without an error, as is one whose password
  // can't be used. The limit is not applied to them.
  for (const json& e : rv["accounts"])
    if (reviewerName(str(e, "username")) && !p.byLogin(str(e, "username")))
      makeReviewer(p, str(e, "username"), str(e, "password"));
}

}  // namespace

void adminReviewListAddBanned(Peer::Impl& p, const Account& a) {
  // A reference into the live list, which reviewDoc has made sure is an array; what is added here
  // shows up in the next listing.
  json& entries = reviewDoc(p)["entries"];
  // Recognises the account in a row by either key, "account" or "id", as rows may carry one or the
  // other.
  auto same = [&a](const json& x) {
    return x.is_object() && (x.value("account", json(0)) == json(a.id) || x.value("id", json(0)) == json(a.id));
  };
  // Files one device or address: finds or makes its entry, then notes the account as a source and
  // as a banned user of it. Doing it again for the same account adds no second row.
  auto add = [&](const std::string& kind, const std::string& value, const json& seen) {
    if (value.empty()) return;
    // An entry that is there already keeps its status, so a ban does not undo an earlier decision.
    json* e = nullptr;
    for (json& x : entries)
      if (str(x, "kind") == kind && str(x, "value") == value) e = &x;
    if (!e) {
      entries.push_back({{"kind", kind},
                         {"value", value},
                         {"status", "pending"},
                         {"recent", false},
                         {"last_seen", 0},
                         {"last_account_name", ""},
                         {"sources", json::array()},
                         {"added", p.now()},
                         {"decided_by", 0},
                         {"decided_at", 0},
                         {"accounts", json::array()},
                         {"together", json::array()},
                         {"events", json::array()}});
      // Taken after the push, because growing the array may move its elements.
      e = &entries.back();
    }
    // Entries from the fixture may lack these lists, and the pushes below need arrays.
    for (const char* k : {"sources", "accounts"})
      if (!(*e)[k].is_array()) (*e)[k] = json::array();
    json& src = (*e)["sources"];
    if (std::none_of(src.begin(), src.end(), same)) src.push_back({{"name", a.username}, {"account", a.id}});
    json& used = (*e)["accounts"];
    auto it = std::find_if(used.begin(), used.end(), same);
    if (it != used.end()) {
      (*it)["banned"] = true;
    } else {
      json one = {{"name", a.username}, {"account", a.id}, {"banned", true}};
      // What the caller does not know becomes 0. An address brings just its last use, so its
      // "events" and "first" are 0.
      for (const char* k : {"events", "first", "last"}) one[k] = seen.value(k, json(0));
      used.push_back(one);
    }
  };
  const json watch = a.settings.value("watch", json::object());
  for (const json& rec : watch.value("records", json::array())) {
    if (!rec.is_object()) continue;
    const std::string kind = str(rec, "kind");
    // The three kinds of record all become "device" entries, told apart by their tag alone;
    // records of another kind are passed over.
    if (kind == "hw" || kind == "dev" || kind == "aid")
      add("device", str(rec, "tag"),
          {{"events", rec.value("count", json(0))}, {"first", rec.value("first", json(0))}, {"last", rec.value("last", json(0))}});
  }
  // Addresses come from a list of their own in the account's settings. One without an "ip" reads
  // as an empty value, which add ignores.
  for (const json& ad : a.settings.value("addresses", json::array()))
    if (ad.is_object()) add("address", str(ad, "ip"), {{"last", ad.value("last", json(0))}});
}

void adminBillingRewardsRoutes(Peer::Impl& p) {
  // The Premium area is shared with the free months: each part answers its
  // own paths and hands the rest on.
  auto& area = p.adminAreas["premium"];
  // Set whether or not the other part has registered; addToArea leaves an existing value alone, so
  // both orders end with full rights.
  area.allowed = fullRights;
  // The earlier handler is captured before being replaced, and may be empty if this part registers
  // first, hence the test before the call.
  area.handle = [before = area.handle](Peer::Impl& p, adminReq& r) {
    return premium(p, r) || (before && before(p, r));
  };
  // These three areas are not shared: the assignment replaces any handler registered under the
  // name, unlike the premium area above.
  p.adminAreas["reviewers"] = {fullRights, reviewers};
  p.adminAreas["referrals"] = {fullRights, referrals};
  p.adminAreas["review-list"] = {fullRights, reviewList};
}

}  // namespace qm::peer
