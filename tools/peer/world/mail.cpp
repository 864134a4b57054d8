// The world's in-game mail as the world server keeps it: every player has
// own copies in an inbox and a sent box (a sent copy shows when the
// receiver read it), lists one page at a time with search and filters,
// reads one, sends to a player, to the own empire (leader and officers
// only) or, as the "announce" order, to everyone (staffReader only), stars,
// marks unread, deletes (never a copy whose reward is unclaimed), blocks
// (never Admin, system, Nature or the reserved ids) and pays a message's
// reward once per part. Seeded from the map fixture's "mail" member.
#include "world/impl.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// Both limits count code points, not bytes, and mailRefusalL refuses only what is longer, so a
// title of exactly 80 characters passes in any script.
constexpr std::size_t kTitleMax = 80, kBodyMax = 3000;
// The value is 2^32 - 256. unblockable tests with >=, so this id itself is reserved too.
constexpr std::uint64_t kReservedIds = 4294967040ull;  // ids from here up are the world's own senders

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which the bytes of non-ASCII text can be where char is signed.
std::string mailLowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Text of nothing but blanks gives an empty string, which mailRefusalL then reports as "empty".
// For "  hi " b is 2 and e is 3, so two characters are kept; blanks inside the text stay.
std::string mailTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// Returns 0 for a missing, negative or non-integer value, and callers read 0 as "no id". The
// unsigned test comes first because is_number_integer is also true for unsigned numbers, and a
// large one would turn negative as int64.
std::uint64_t idOf(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) return it->get<std::int64_t>() > 0 ? static_cast<std::uint64_t>(it->get<std::int64_t>()) : 0;
  return 0;
}

// Only a JSON true counts; 1, "true", null and a missing key all read as false.
bool flag(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Takes the name as well as the id, because a sender can be protected by either. The name is
// trimmed and lowered first, so " Admin" matches too. Id 0 is the from_id that announcements
// carry.
bool unblockable(std::uint64_t id, const std::string& name) {
  const std::string n = mailLowered(mailTrim(name));
  return id == 0 || id >= kReservedIds || n == "admin" || n == "nature" || n == "system";
}

// The parts a reward holds: resources, items, premium currency.
bool hasResources(const json& rw) {
  for (const char* r : {"food", "wood", "iron", "gold"})
    if (intOf(rw, r).value_or(0) > 0) return true;
  return false;
}
bool hasItems(const json& rw) { return rw.contains("items") && rw["items"].is_array() && !rw["items"].empty(); }
bool hasQmc(const json& rw) { return intOf(rw, "qmc").value_or(0) > 0; }

// A reward still holds a part that is not claimed.
bool unclaimed(const json& msg) {
  // The message's "reward" is a wrapper: the amounts sit in its inner "reward", and the *_done
  // flags stand beside them. A part that "refuse" holds back never gets its flag, so such a
  // message cannot be deleted while the hold lasts.
  const json& r = memberOf(msg, "reward");
  if (!r.is_object()) return false;
  const json& rw = memberOf(r, "reward");
  return (hasResources(rw) && !flag(r, "resources_done")) || (hasItems(rw) && !flag(r, "items_done")) ||
         (hasQmc(rw) && !flag(r, "qmc_done"));
}

// Builds the short row for lists, which the single-message view extends with the body and the
// reward. Missing members become null, but the three flags are then rewritten as real booleans.
// has_reward stays true after a claim, since claiming only adds flags to the reward.
json entryOf(const json& m) {
  json e;
  for (const char* k : {"id", "from", "to", "title", "sent", "read", "read_at", "urgent", "starred"})
    e[k] = m.contains(k) ? m[k] : json(nullptr);
  for (const char* k : {"read", "urgent", "starred"}) e[k] = flag(m, k);
  const json& r = memberOf(m, "reward");
  e["has_reward"] = r.is_object() && !r.empty();
  return e;
}

}  // namespace

// Every user of the mail gets the book through here, so the fixture is loaded on the first access
// to each world and its copies take lower ids than any mail sent there later.
WorldServer::Impl::MailBook& WorldServer::Impl::mailBookL(const std::string& world) const {
  MailBook& b = mails[world];
  if (b.seeded) return b;
  // Set even when the fixture has no mail, so an empty book is not seeded again on the next call.
  b.seeded = true;
  const json& fx = memberOf(mapFixtureExtras(opts.mapFile), "mail");
  // Base time in seconds for copies that bring no "sent". It moves on 600 for each copy added,
  // also for those with their own time: the third copy, if it has none, gets 1765001200.
  std::int64_t at = 1765000000;
  auto add = [&](const json& m) {
    MailCopy c;
    // One counter serves all worlds and both boxes, so an id names a single copy. An "id" in the
    // fixture is overwritten by it below.
    c.id = nextMailCopy++;
    c.owner = idOf(m, "owner");
    c.box = textOf(m, "box").empty() ? "inbox" : textOf(m, "box");
    c.msg = m;
    // Owner and box live in the MailCopy fields from here on; they are dropped from the JSON so
    // that the two cannot disagree.
    c.msg.erase("owner");
    c.msg.erase("box");
    c.msg["id"] = c.id;
    if (!c.msg.contains("sent")) c.msg["sent"] = at;
    at += 600;
    // A receipt comes after the sending: "read_after" gives it in seconds
    // after "sent", and a fixed "read_at" before "sent" is moved up to it.
    const std::int64_t sent = intOf(c.msg, "sent").value_or(0);
    // With "sent" 1765000600 and "read_after" 300, read_at becomes 1765000900. A negative delay
    // counts as 0, and "read_after" wins over a "read_at" given beside it.
    if (auto after = intOf(c.msg, "read_after")) c.msg["read_at"] = sent + std::max<std::int64_t>(0, *after);
    c.msg.erase("read_after");
    if (auto readAt = intOf(c.msg, "read_at"); readAt && *readAt > 0 && *readAt < sent) c.msg["read_at"] = sent;
    b.copies.push_back(std::move(c));
  };
  // The filler first, so that the written messages are the newest.
  const json& fill = memberOf(fx, "filler");
  // Numbers the copies from 1 and leaves each fourth one unread: a count of 8 gives unread copies
  // 4 and 8. Without a count there is no filler.
  for (std::int64_t i = 1; i <= intOf(fill, "count").value_or(0); ++i) {
    json m = fill;
    m.erase("count");
    m["title"] = fmt::format("{} {}", textOf(fill, "title"), i);
    m["body"] = fmt::format("{} {}", textOf(fill, "body"), i);
    m["read"] = i % 4 != 0;
    add(m);
  }
  for (const json& m : memberOf(fx, "messages"))
    if (m.is_object()) add(m);
  // JSON keys are strings, so the account that blocks is parsed from the key, while the blocked
  // ids must be plain non-negative numbers; other values are skipped.
  for (auto& [owner, ids] : memberOf(fx, "blocks").items())
    for (const json& v : ids)
      if (v.is_number_unsigned()) b.blocks[std::strtoull(owner.c_str(), nullptr, 10)].insert(v.get<std::uint64_t>());
  return b;
}

std::int64_t WorldServer::Impl::mailUnreadL(const std::string& world, std::uint64_t account) const {
  std::int64_t n = 0;
  for (const MailCopy& c : mailBookL(world).copies)
    n += c.owner == account && c.box == "inbox" && !flag(c.msg, "read");
  return n;
}

// The empire comes from the world and the rank from the fixture's table for that empire. An empty
// result means "in no empire"; a player in one but absent from the table is a "member". The
// "empire" order relies on that difference.
std::string WorldServer::Impl::mailRankL(const std::string& world, std::uint64_t account) const {
  const std::string empire = empireOfL(world, account);
  const json& ranks = memberOf(memberOf(memberOf(mapFixtureExtras(opts.mapFile), "mail"), "empires"), empire.c_str());
  const std::string r = textOf(ranks, std::to_string(account).c_str());
  return empire.empty() ? std::string() : r.empty() ? "member" : r;
}

// Returns the code of the first rule broken, or an empty string if the text may be sent. Callers
// trim both texts first, since a title of blanks would otherwise not count as empty.
std::string WorldServer::Impl::mailRefusalL(const std::string& title, const std::string& body) const {
  if (title.empty() || body.empty()) return "empty";
  if (codePoints(title) > kTitleMax || codePoints(body) > kBodyMax) return "too_long";
  if (textHasLink(title) || textHasLink(body)) return "mail_link";
  // The space keeps the end of the title and the start of the body from joining into a listed
  // word. The search is for substrings, so a listed word inside a longer one is refused as well.
  const std::string t = mailLowered(title + " " + body);
  for (const json& w : memberOf(chatRulesL(), "profanity"))
    if (w.is_string() && t.find(mailLowered(w.get<std::string>())) != std::string::npos) return "profanity";
  return {};
}

// One message from sender to receiver: the receiver's copy unless the
// receiver blocks the sender, and the sender's copy in the sent box.
void WorldServer::Impl::mailDeliverL(const std::string& world, std::uint64_t from, std::uint64_t to, json msg,
                                     bool keepSent) {
  // Stores up to two copies that point at each other through pair, so that reading one can update
  // the other. For example, inbox copy 41 gets pair 42 and sent copy 42 gets pair 41.
  MailBook& b = mailBookL(world);
  msg["from"] = handleOfL(world, from);
  msg["from_id"] = from;
  msg["to"] = handleOfL(world, to);
  msg["to_id"] = to;
  // opts.now() counts milliseconds, while mail times are kept in seconds.
  msg["sent"] = opts.now() / 1000;
  // Both copies start unread; in the sent copy the flag tells whether the receiver has read it.
  msg["read"] = false;
  msg["kind"] = "personal";
  std::uint64_t inboxId = 0;
  // A block is silent: the receiver gets nothing, inboxId stays 0, and the sender still gets a
  // normal sent copy that simply never turns read.
  if (!b.blocks[to].contains(from)) {
    MailCopy in{nextMailCopy++, to, 0, "inbox", msg};
    in.msg["id"] = inboxId = in.id;
    b.copies.push_back(std::move(in));
  }
  if (!keepSent) return;
  MailCopy out{nextMailCopy++, from, inboxId, "sent", msg};
  out.msg["id"] = out.id;
  b.copies.push_back(std::move(out));
  // The receiver's copy was appended just before the sender's, so it is the last but one. The link
  // can only be set now, as the sent copy's id was not known earlier.
  if (inboxId) b.copies[b.copies.size() - 2].pair = b.copies.back().id;
}

std::optional<HttpResponse> WorldServer::Impl::mailRouteL(const HttpRequest& req, const std::string& world,
                                                          const std::string& route, const WorldAccount& who) {
  // No value tells the caller that the route is not mail. From here on each path gives a response.
  if (route != "/api/messages" && !route.starts_with("/api/messages/")) return std::nullopt;
  if (!players.contains({world, who.id})) return refusal(req, 403, "not_joined", "You do not play in this world.");
  MailBook& b = mailBookL(world);
  const bool get = req.method() == whttp::verb::get, post = req.method() == whttp::verb::post;
  const std::string_view target = sv(req.target());
  // Finds a copy only if it belongs to the asker and is not deleted, so another player's id gets
  // the same 404 as an unknown one. The pointer leads into b.copies; do not hold it across
  // mailDeliverL, which appends there.
  auto own = [&](std::uint64_t id) -> MailCopy* {
    for (MailCopy& c : b.copies)
      if (c.id == id && c.owner == who.id && !c.deleted) return &c;
    return nullptr;
  };
  auto missing = [&] { return refusal(req, 404, "not_found", "world: there is no such message"); };

  if (get && route == "/api/messages") {
    const std::string box = queryValue(target, "box") == "sent" ? "sent" : "inbox";
    const std::string q = mailLowered(mailTrim(queryValue(target, "q"))), kind = queryValue(target, "kind");
    const bool onlyUnread = queryValue(target, "unread") == "1";
    // Text that is not a number reads as 0 and is raised to 1; 200 is lowered to 50. A value of at
    // least 1 also keeps the page division below valid.
    const std::int64_t per = std::clamp<std::int64_t>(std::atoll(queryValue(target, "per_page").c_str()), 1, 50);
    std::vector<const MailCopy*> list;
    std::int64_t unread = 0;
    for (const MailCopy& c : b.copies) {
      if (c.owner != who.id || c.deleted || c.box != box) continue;
      // Whatever is not "system" counts as personal, including copies without a kind. An unknown
      // filter value leaves the list unfiltered.
      const bool system = textOf(c.msg, "kind") == "system";
      if ((kind == "system" && !system) || (kind == "personal" && system)) continue;
      if (onlyUnread && flag(c.msg, "read")) continue;
      // The search looks at the title and the other party: the receiver in the sent box, the
      // sender in the inbox. The body is not searched.
      const std::string other = box == "sent" ? textOf(c.msg, "to") : textOf(c.msg, "from");
      if (!q.empty() && mailLowered(textOf(c.msg, "title")).find(q) == std::string::npos &&
          mailLowered(other).find(q) == std::string::npos)
        continue;
      // Counted after the filters, so this is the number of unread copies in the filtered list,
      // over all its pages. In the sent box it counts what receivers have not read.
      unread += !flag(c.msg, "read");
      list.push_back(&c);
    }
    // Newest first, and on equal times the higher id first. Ids differ, so the order is fixed and
    // no row changes page between two requests on unchanged mail.
    std::stable_sort(list.begin(), list.end(), [](const MailCopy* x, const MailCopy* y) {
      const std::int64_t a = intOf(x->msg, "sent").value_or(0), c = intOf(y->msg, "sent").value_or(0);
      return a != c ? a > c : x->id > y->id;
    });
    const std::int64_t total = static_cast<std::int64_t>(list.size());
    // Rounds up: 51 messages at 25 a page give (51 + 24) / 25 = 3. An empty list still has one
    // page, because the clamp below needs an upper bound of at least 1.
    const std::int64_t pages = std::max<std::int64_t>(1, (total + per - 1) / per);
    const std::int64_t page = std::clamp<std::int64_t>(std::atoll(queryValue(target, "page").c_str()), 1, pages);
    json rows = json::array();
    for (std::int64_t i = (page - 1) * per; i < std::min(total, page * per); ++i) rows.push_back(entryOf(list[i]->msg));
    return jsonReply(req, 200, {{"messages", rows}, {"total", total}, {"unread", unread}, {"page", page}, {"pages", pages}});
  }

  // Must stand before the general GET below, which would take "blocked" for a message id and
  // answer 404.
  if (get && route == "/api/messages/blocked") {
    json list = json::array();
    for (std::uint64_t id : b.blocks[who.id]) list.push_back({{"player", id}, {"handle", handleOfL(world, id)}});
    return jsonReply(req, 200, {{"blocked", list}});
  }

  if (get) {
    const std::string tail = route.substr(std::string_view("/api/messages/").size());
    // Nineteen digits fit in 64 unsigned bits, so strtoull cannot overflow.
    if (tail.empty() || tail.size() > 19 || !std::all_of(tail.begin(), tail.end(), ::isdigit)) return missing();
    MailCopy* c = own(std::strtoull(tail.c_str(), nullptr, 10));
    if (!c) return missing();
    // Opening a sent copy changes nothing, and opening a read one keeps its first read_at. After
    // "mark" has set it unread, the next opening records a new time.
    if (c->box == "inbox" && !flag(c->msg, "read")) {
      // Reading marks the copy read, and the sender's copy shows when.
      const std::int64_t now = opts.now() / 1000;
      c->msg["read"] = true;
      c->msg["read_at"] = now;
      // A pair of 0 means that no sent copy exists, as for announcements and empire mail.
      for (MailCopy& s : b.copies)
        if (c->pair && s.id == c->pair) s.msg["read"] = true, s.msg["read_at"] = now;
    }
    json m = entryOf(c->msg);
    for (const char* k : {"from_id", "to_id", "body", "no_reply", "reward"})
      if (c->msg.contains(k)) m[k] = c->msg[k];
    m["no_reply"] = flag(c->msg, "no_reply");
    return jsonReply(req, 200, m);
  }

  if (!post) return refusal(req, 405, "method_not_allowed", "Use GET or POST.");
  // The last argument turns exceptions off: broken JSON gives a discarded value, which fails the
  // object test and ends in the 400.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the request needs a JSON object");
  const std::string op = route.substr(std::string_view("/api/messages/").size());
  auto done = [&](json data = json::object()) { return jsonReply(req, 200, {{"ok", true}, {"data", std::move(data)}}); };
  // Turns the codes of mailRefusalL into responses. Any code not named here is answered as
  // profanity, so a new rule there needs its own branch here.
  auto refuseSend = [&](const std::string& code) {
    if (code == "empty") return refusal(req, 400, "empty", "world: a message needs a title and some text");
    if (code == "too_long")
      return refusal(req, 400, "too_long", fmt::format("world: a title holds {} and a text {} characters", kTitleMax, kBodyMax));
    if (code == "mail_link") return refusal(req, 400, "mail_link", "world: links are not allowed in messages");
    return refusal(req, 400, "profanity", "world: that language is not allowed here");
  };

  if (op == "send") {
    const std::string title = mailTrim(textOf(body, "title")), text = mailTrim(textOf(body, "body"));
    const std::uint64_t to = accountOfHandleL(world, mailTrim(textOf(body, "to")));
    if (to == 0) return refusal(req, 404, "no_player", fmt::format("world: there is no player called {}", mailTrim(textOf(body, "to"))));
    if (to == who.id) return refusal(req, 400, "to_self", "world: you cannot write to yourself");
    if (auto code = mailRefusalL(title, text); !code.empty()) return refuseSend(code);
    // reply_to is only checked to be one of the sender's own copies; it is not stored in the new
    // message.
    if (const std::uint64_t re = idOf(body, "reply_to"); re && !own(re)) return missing();
    mailDeliverL(world, who.id, to, {{"title", title}, {"body", text}}, true);
    return done();
  }
  if (op == "empire") {
    const std::string rank = mailRankL(world, who.id);
    if (rank.empty()) return refusal(req, 403, "no_empire", "world: you are not in an empire");
    if (rank != "leader" && rank != "officer")
      return refusal(req, 403, "forbidden", "world: only the leader and the officers write to the empire");
    const std::string scope = textOf(body, "scope");
    if (scope != "all" && scope != "officers" && scope != "leader")
      return refusal(req, 400, "bad_scope", "world: the scope is all, officers or leader");
    const std::string title = mailTrim(textOf(body, "title")), text = mailTrim(textOf(body, "body"));
    if (auto code = mailRefusalL(title, text); !code.empty()) return refuseSend(code);
    const std::string empire = empireOfL(world, who.id);
    const json& ranks = memberOf(memberOf(memberOf(mapFixtureExtras(opts.mapFile), "mail"), "empires"), empire.c_str());
    // Receivers come from two sources, the world's players and the fixture's ranks. The set keeps
    // someone listed in both from getting the message twice.
    std::set<std::uint64_t> to;
    for (const auto& [key, p] : players)
      if (key.first == world && textOf(p, "empire") == empire) to.insert(key.second);
    if (ranks.is_object())
      for (auto& [id, r] : ranks.items()) to.insert(std::strtoull(id.c_str(), nullptr, 10));
    to.erase(who.id);
    std::int64_t sent = 0;
    for (std::uint64_t id : to) {
      const std::string r = textOf(ranks, std::to_string(id).c_str());
      // Scope "officers" includes the leader, and a player without a listed rank is reached only
      // by "all". If officer 11 writes to "officers" with leader 10 and member 12, only 10 gets
      // it.
      if (scope == "leader" && r != "leader") continue;
      if (scope == "officers" && r != "leader" && r != "officer") continue;
      // A message to everyone is an announcement nobody answers.
      mailDeliverL(world, who.id, id, {{"title", title}, {"body", text}, {"no_reply", scope == "all"}}, false);
      ++sent;
    }
    return done({{"sent", sent}});
  }
  if (op == "mark" || op == "star" || op == "delete" || op == "block" || op == "unblock" || op == "claim") {
    if (op == "block" || op == "unblock") {
      const std::uint64_t id = idOf(body, "player_id");
      // Unblocking checks nothing about the id, and removing one that is not in the set does no
      // harm.
      if (op == "unblock") {
        b.blocks[who.id].erase(id);
        return done();
      }
      // Tested before the handle lookup, so id 0 and the reserved ids answer 403 rather than 404.
      if (unblockable(id, handleOfL(world, id)) || id == who.id)
        return refusal(req, 403, "forbidden", "world: that sender cannot be blocked");
      if (handleOfL(world, id).empty()) return refusal(req, 404, "not_found", "world: there is no such player");
      b.blocks[who.id].insert(id);
      return done();
    }
    MailCopy* c = own(idOf(body, "id"));
    if (!c) return missing();
    if (op == "mark") {
      // A missing "read" counts as false, so it marks the copy unread. The sender's copy and
      // read_at keep the earlier receipt.
      c->msg["read"] = flag(body, "read");
      return done();
    }
    if (op == "star") {
      c->msg["starred"] = flag(body, "star");
      return done();
    }
    if (op == "delete") {
      if (unclaimed(c->msg)) return refusal(req, 409, "reward_unclaimed", "world: claim the reward before you delete the message");
      // The copy is only flagged and stays in the book; the other party's copy is not touched.
      c->deleted = true;
      return done();
    }
    // The claim pays each part once; a part the fixture holds back says why.
    json& r = c->msg["reward"];
    if (!r.is_object() || r.empty()) return refusal(req, 400, "no_reward", "world: this message carries no reward");
    const json rw = memberOf(r, "reward");
    const json& held = memberOf(r, "refuse");
    json paid = json::object(), data = json::object();
    // Settles one part: already claimed comes first, then held back, then payment. With 500 food
    // and 20 qmc, where "refuse" names qmc, the first claim pays the food and returns the reason
    // as qmc_why; a second pays nothing and fills resources_why as well. Both answer 200.
    auto part = [&](const char* name, bool present, const char* doneKey, const char* whyKey, auto pay) {
      if (!present) return;
      if (flag(r, doneKey)) {
        data[whyKey] = fmt::format("You claimed the {} already.", name);
      } else if (const std::string why = textOf(held, name); !why.empty()) {
        data[whyKey] = why;
      } else {
        pay();
        r[doneKey] = true;
      }
    };
    // The route checked at its start that this player exists, so the [] finds an entry and does
    // not create one.
    json& me = players[{world, who.id}];
    part("resources", hasResources(rw), "resources_done", "resources_why", [&] {
      for (const char* k : {"food", "wood", "iron", "gold"})
        if (const std::int64_t n = intOf(rw, k).value_or(0); n > 0) {
          paid[k] = n;
          me[k] = intOf(me, k).value_or(0) + n;
        }
    });
    // Items reach the account's store and QMC its balance, as the login side keeps them.
    part("items", hasItems(rw), "items_done", "items_why", [&] {
      for (const json& it : rw["items"])
        if (const std::int64_t n = intOf(it, "n").value_or(0); n > 0 && opts.grantItem)
          opts.grantItem(who.id, textOf(it, "id"), n);
      paid["items"] = rw["items"];
    });
    part("qmc", hasQmc(rw), "qmc_done", "qmc_why", [&] {
      if (opts.grantQmc) opts.grantQmc(who.id, intOf(rw, "qmc").value_or(0), "Reward: " + textOf(c->msg, "title"));
      paid["qmc"] = rw["qmc"];
    });
    data["paid"] = paid;
    return done(data);
  }
  if (op == "delete_many") {
    const json& ids = memberOf(body, "ids");
    if (!ids.is_array() || ids.empty()) return refusal(req, 400, "bad_request", "world: \"ids\" lists the messages");
    std::vector<MailCopy*> list;
    // All ids are checked before any copy is flagged, so one unknown id or unclaimed reward leaves
    // every message in place.
    for (const json& v : ids) {
      MailCopy* c = v.is_number_unsigned() ? own(v.get<std::uint64_t>()) : nullptr;
      if (!c) return missing();
      if (unclaimed(c->msg)) return refusal(req, 409, "reward_unclaimed", "world: claim the reward before you delete the message");
      list.push_back(c);
    }
    for (MailCopy* c : list) c->deleted = true;
    return done({{"deleted", list.size()}});
  }
  if (op == "delete_read") {
    // Read copies go, but the starred ones and those with a reward to claim.
    std::int64_t deleted = 0, kept = 0;
    // With "dry" the same copies are counted but none is deleted, so the figures can be shown
    // before the real call.
    const bool dry = flag(body, "dry");
    for (MailCopy& c : b.copies) {
      if (c.owner != who.id || c.deleted || c.box != "inbox" || !flag(c.msg, "read")) continue;
      if (flag(c.msg, "starred") || unclaimed(c.msg)) {
        ++kept;
        continue;
      }
      ++deleted;
      if (!dry) c.deleted = true;
    }
    return done({{"deleted", deleted}, {"kept", kept}});
  }
  return refusal(req, 404, "not_found", "There is nothing here.");
}

// Handles only "announce" and returns no value for other orders, so that the caller can go on with
// them.
std::optional<Outbox> WorldServer::Impl::mailOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                    const nlohmann::json& id, const nlohmann::json& m) {
  if (op != "announce") return std::nullopt;
  if (!staffReader(s.who, s.world))
    return Outbox{{sid, refusal(id, "forbidden", "world: only staff of level 2 write to everyone")}};
  const std::string title = mailTrim(textOf(m, "title")), text = mailTrim(textOf(m, "text"));
  if (auto code = mailRefusalL(title, text); !code.empty())
    return Outbox{{sid, refusal(id, code, code == "mail_link" ? "world: links are not allowed in messages"
                                          : code == "profanity" ? "world: that language is not allowed here"
                                                                : "world: a message needs a title and at most 3000 characters")}};
  MailBook& b = mailBookL(s.world);
  std::int64_t to = 0;
  // Writes one inbox copy for each player of this world without looking at blocks. The pair is 0
  // and no sent copy is made, so reading an announcement updates no other copy.
  for (const auto& [key, p] : players) {
    if (key.first != s.world) continue;
    MailCopy c{nextMailCopy++, key.second, 0, "inbox",
               {{"from", "Admin"}, {"from_id", 0}, {"to", textOf(p, "handle")}, {"to_id", key.second},
                {"title", title}, {"body", text}, {"sent", opts.now() / 1000}, {"read", false}, {"urgent", true},
                {"kind", "system"}, {"no_reply", true}}};
    c.msg["id"] = c.id;
    b.copies.push_back(std::move(c));
    ++to;
  }
  return Outbox{{sid, resultOk(id, {{"to", to}})}};
}

}  // namespace qm::peer
