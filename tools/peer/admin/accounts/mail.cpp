// The administrative interface's staff mail: one mail with an optional
// reward into an account's mailbox ("users/<id>/mail", POST), the list of
// the mail the account got with when it was read and its reward claimed
// (GET); a reward's items are those of the store's shops.
#include <algorithm>
#include <ctime>
#include <set>

#include <fmt/core.h>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// Every item of the shops, once, in the order the shops list them.
json itemOverview(Peer::Impl& p) {
  json out = json::array();
  // insert().second is true only the first time an id is seen, so an item sold in several shops
  // keeps the name of its first listing.
  std::set<std::string> seen;
  if (auto shop = p.store.find("shop"); shop != p.store.end() && shop->is_object())
    for (auto& [world, list] : shop->items())
      if (list.is_array())
        for (auto& it : list)
          if (it.is_object() && !str(it, "id").empty() && seen.insert(str(it, "id")).second)
            out.push_back({{"id", str(it, "id")}, {"name", str(it, "name")}});
  return out;
}

// An empty result means the id is not listed or its entry has no name. badReward relies on this to
// refuse such ids, while staffView shows the id instead.
std::string itemName(const json& overview, const std::string& id) {
  for (auto& it : overview)
    if (str(it, "id") == id) return str(it, "name");
  return {};
}

// A missing key and a value that is not an integer both give 0, so 2.5 becomes 0 and is not
// rounded.
std::int64_t whole(const json& j, const char* k) {
  auto it = j.find(k);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The mail as staff see it: read and claim times (a mail read before the
// peer kept times counts as read when sent) and the reward's items in words.
json staffView(const json& m, const json& overview) {
  json reward = m.value("reward", json::object());
  json names = json::array();
  if (auto items = reward.find("items"); items != reward.end() && items->is_object())
    for (auto& [id, n] : items->items()) {
      // An old mail may hold an item the shops do not list, so the id stands in for the name. With
      // a listed name, {"vision_orb": 2} becomes "2 x Vision Orb".
      std::string name = itemName(overview, id);
      names.push_back(fmt::format("{} x {}", n.is_number_integer() ? n.get<std::int64_t>() : 0, name.empty() ? id : name));
    }
  const std::int64_t at = whole(m, "at");
  // For both times a stored key wins, even when it holds 0. Without the key, the flag decides: set
  // gives the send time, unset gives 0, which stands for not yet read or claimed.
  return {{"id", str(m, "id")},
          {"at", at},
          {"title", str(m, "title")},
          {"reward", reward},
          {"item_names", names},
          {"read_at", m.contains("read_at") ? whole(m, "read_at") : m.value("read", false) ? at : 0},
          {"claimed_at", m.contains("claimed_at") ? whole(m, "claimed_at") : m.value("claimed", false) ? at : 0}};
}

// A reward a staff member may send: only the known keys, each of its kind.
std::string badReward(const json& r, const json& overview) {
  // The result is the text of the first problem found, and an empty string means the reward is
  // good. An empty object passes, which is how a mail without a reward gets through.
  if (!r.is_object()) return "The reward is an object.";
  for (auto& [k, v] : r.items()) {
    if (k == "qmc") {
      // The type test has to come first: get() throws on a text value, and || stops before
      // reaching it.
      if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 9999999)
        return "QMC is a whole number from 1 to 9,999,999.";
    } else if (k == "account_months" || k == "world_months") {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 12)
        return "Months are a whole number from 1 to 12.";
    } else if (k == "items") {
      // Leaving "items" out is fine, but sending it empty is refused.
      if (!v.is_object() || v.empty()) return "The items are an object of item ids and counts.";
      for (auto& [id, n] : v.items()) {
        if (itemName(overview, id).empty()) return fmt::format("There is no item {:?}.", id);
        if (!n.is_number_integer() || n.get<std::int64_t>() < 1 || n.get<std::int64_t>() > 1000)
          return "An item's count is a whole number from 1 to 1,000.";
      }
    } else {
      return fmt::format("A reward has no {:?}.", k);
    }
  }
  return {};
}

// Returns true once a reply has been written, refusals included, and false when the request
// belongs to another handler. A path that matches with a method other than GET or POST also gives
// false, though an unknown account is answered with 404 before that.
bool userMail(Peer::Impl& p, adminReq& r) {
  const auto& s = r.seg;
  if (s.size() != 3 || s[0] != "users" || s[2] != "mail") return false;
  std::uint64_t id = 0;
  // Text that is no decimal id and an id nobody has both end at end(), so they share one 404.
  auto it = decimalId(s[1], id) ? p.accounts.find(id) : p.accounts.end();
  if (it == p.accounts.end()) return refuse(r.res, 404, "no_account", "There is no such account."), true;
  Account& a = it->second;
  const json overview = itemOverview(p);
  if (r.method == "GET") {
    std::vector<const json*> mine;
    for (auto& m : p.mail)
      if (m.value("account", std::uint64_t{0}) == a.id) mine.push_back(&m);
    // Newest first; mails with the same time keep their order in p.mail. The pointers stay valid
    // because nothing is added to p.mail in this branch.
    std::stable_sort(mine.begin(), mine.end(), [](const json* x, const json* y) { return whole(*x, "at") > whole(*y, "at"); });
    json mails = json::array();
    int unread = 0, unclaimed = 0;
    for (auto* m : mine) {
      mails.push_back(staffView(*m, overview));
      unread += !m->value("read", false);
      // A mail sent without a reward is not claimable, so it never counts here even though its
      // claimed flag is false.
      unclaimed += m->value("claimable", false) && !m->value("claimed", false);
    }
    reply(r.res, {{"mails", mails}, {"unread", unread}, {"unclaimed", unclaimed}});
    return true;
  }
  if (r.method != "POST") return false;
  auto b = adminBody(r, {{"title", kText}, {"text", kText}, {"reward", kObject}});
  if (!b) return true;
  // The title is trimmed before it is checked and stored; the text is kept as sent and may be
  // empty.
  const std::string title = trim(str(*b, "title")), text = str(*b, "text");
  if (title.empty() || runes(title) > 100)
    return refuse(r.res, 400, "bad_title", "Give a title of up to 100 characters.", "title"), true;
  if (runes(text) > 4000) return refuse(r.res, 400, "bad_text", "The text has at most 4,000 characters.", "text"), true;
  const json reward = b->value("reward", json::object());
  // The last check before the first change: a refused mail neither enters p.mail nor uses up a
  // number of nextSeq.
  if (std::string why = badReward(reward, overview); !why.empty())
    return refuse(r.res, 400, "bad_reward", why, "reward"), true;
  // The names are saved with the mail at sending, keyed by item id. badReward has already made
  // sure each of them is found and not empty.
  json names = json::object();
  if (reward.contains("items"))
    for (auto& [item, n] : reward["items"].items()) names[item] = itemName(overview, item);
  p.mail.push_back({{"id", fmt::format("staff-{}", p.nextSeq++)},
                    {"account", a.id},
                    {"at", p.now()},
                    {"title", title},
                    {"text", text},
                    {"reward", reward},
                    {"names", names},
                    {"from", r.me.username},
                    {"read", false},
                    {"claimed", false},
                    {"claimable", !reward.empty()}});
  // The send goes into the account's log, as the server records it.
  const std::int64_t ms = p.now();
  // Seconds go through gmtime_r and the remainder is printed as milliseconds: 1700000000123
  // becomes 2023-11-14T22:13:20.123Z. gmtime_r gives UTC, as the "Z" says, and counts years from
  // 1900 and months from 0, hence the additions below.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  p.logEntries.push_back(
      {{"kind", "account.staff_mail"},
       {"source", "login"},
       {"fields", json::array({{{"key", "title"}, {"value", title}}, {{"key", "by"}, {"value", r.me.username}}})},
       {"time", fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                            tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000)},
       {"peer", {{"ms", ms}, {"account", a.id}, {"world", ""}}}});
  reply(r.res, {{"ok", true}});
  return true;
}

}  // namespace

json adminItemOverview(Peer::Impl& p) { return itemOverview(p); }

void adminMailArea(Peer::Impl& p) {
  auto& users = p.adminAreas["users"];
  // The handler already in place is copied into the lambda before the assignment replaces it, so
  // areas can stack on "users" one after another. It runs only when userMail returns false, and an
  // empty one is skipped because calling it would throw.
  users.handle = [before = users.handle](Peer::Impl& p, adminReq& r) {
    return userMail(p, r) || (before && before(p, r));
  };
}

}  // namespace qm::peer
