// The world's chat as the world server keeps it: the channels global, help,
// system, empire, zone and direct messages, their history pages, the
// player's zones and conversations, sending ("chat") with the server's
// checks, the lines pushed to every socket whose player may read them,
// name completion ("chat_names"), deletion by moderators ("chat_delete")
// and reports ("report"). The rules of the fixture's "chat" member: words
// refused as profanity, who blocks and who mutes whom, accounts under a chat
// sanction, premium members, the world's named emoji and the seeded history.
#include "world/impl.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

// The limit is held against the trimmed text as typed, before chatEncodeL runs, so an emoji
// written ":smile:" counts as seven characters.
constexpr std::size_t kChatMaxCodePoints = 400;
// The first is the page size when a history request names no usable limit, the second the largest
// page a request can get.
constexpr std::int64_t kHistoryLimit = 60, kHistoryMax = 100;
constexpr std::size_t kNamesMax = 8;

// Strips spaces, tabs and line breaks from both ends; "  hi " has b = 2 and e = 3 and gives "hi".
// Text of nothing but blanks leaves b at npos and gives an empty string, which chatSendL refuses
// as empty_text.
std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// A web address however it is written: a scheme, "www." or a dotted name
// of a well-known top-level domain.
bool hasLink(const std::string& text) {
  const std::string t = lower(text);
  if (t.find("://") != std::string::npos || t.find("www.") != std::string::npos) return true;
  for (const char* tld : {".com", ".net", ".org", ".io", ".gg"}) {
    // Each occurrence of the ending is tried, since an early one may fail and a later one match. A
    // letter or digit must stand right before it and none right after: "shop.com" and "shop.com/x"
    // match, "shop.community" and a bare ".com" do not. The casts keep bytes above 127 from
    // reaching isalnum as negative values, which would be undefined.
    for (std::size_t at = t.find(tld); at != std::string::npos; at = t.find(tld, at + 1)) {
      const std::size_t end = at + std::string_view(tld).size();
      if (at > 0 && std::isalnum(static_cast<unsigned char>(t[at - 1])) &&
          (end == t.size() || !std::isalnum(static_cast<unsigned char>(t[end]))))
        return true;
    }
  }
  return false;
}

// Anything but an array counts as an empty list, so an absent rule lists nobody. Only unsigned
// integers are compared; an id written as a string does not match.
bool listed(const json& list, std::uint64_t id) {
  if (!list.is_array()) return false;
  for (const json& v : list)
    if (v.is_number_unsigned() && v.get<std::uint64_t>() == id) return true;
  return false;
}

// ids[owner] holds who: "blocks" and "mutes" of the fixture.
bool pairListed(const json& rules, const char* key, std::uint64_t owner, std::uint64_t who) {
  // JSON object keys are strings, hence the owner's id in decimal. The relation has a direction:
  // with "mutes" {"1001": [1002]}, owner 1001 and who 1002 give true, the reverse gives false.
  return listed(memberOf(memberOf(rules, key), std::to_string(owner).c_str()), who);
}

// chatEncodeL puts an emoji's name between these two marks in place of its colons, so a reader can
// tell a recognised emoji from plain text with colons.
const std::string kEmojiOpen = "\xEE\x80\x80", kEmojiClose = "\xEE\x80\x81";  // U+E000, U+E001

}  // namespace

bool textHasLink(const std::string& text) { return hasLink(text); }

// The rules take no world: sanctions, mutes, blocks, refused words and emoji apply alike in each
// world. Only the seeded history is tied to one, in chatBookL.
const json& WorldServer::Impl::chatRulesL() const { return memberOf(mapFixtureExtras(opts.mapFile), "chat"); }

std::string WorldServer::Impl::handleOfL(const std::string& world, std::uint64_t account) const {
  auto p = players.find({world, account});
  return p == players.end() ? std::string() : textOf(p->second, "handle");
}

// Compares without regard to case by walking the players. The result 0 means nobody has that
// handle, so callers must test for it before using it as an account.
std::uint64_t WorldServer::Impl::accountOfHandleL(const std::string& world, const std::string& handle) const {
  const std::string want = lower(handle);
  for (const auto& [key, p] : players)
    if (key.first == world && lower(textOf(p, "handle")) == want) return key.second;
  return 0;
}

// The zones come back ascending and without duplicates, which the callers' binary_search relies
// on. Castles in zones 7, 3 and 7 give 3, 7; a castle with no zone or zone 0 adds nothing, and an
// account that does not play here gets an empty list.
std::vector<int> WorldServer::Impl::chatZonesL(const std::string& world, std::uint64_t account) const {
  std::vector<int> out;
  auto p = players.find({world, account});
  if (p == players.end()) return out;
  for (const json& c : memberOf(p->second, "castles"))
    if (auto z = intOf(c, "zone"); z && *z > 0) out.push_back(static_cast<int>(*z));
  // Sorting has to come first, because std::unique drops only equal neighbours.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool WorldServer::Impl::chatStaffL(const std::string& world, const WorldAccount& who) const {
  return staffMay(who, world, 1);
}

// Creates a world's book on first use and fills it with the fixture's history then. The flag is
// set before the world is compared, so a world without seeded history is also looked at just once.
WorldServer::Impl::ChatBook& WorldServer::Impl::chatBookL(const std::string& world) {
  ChatBook& b = chats[world];
  if (b.seeded) return b;
  b.seeded = true;
  const json& rules = chatRulesL();
  if (textOf(mapFixtureExtras(opts.mapFile), "world") != world) return b;  // the history is the map fixture's world's
  // Seeded lines are stamped from an hour ago, one second apart: the first gets now - 3,599,000
  // ms. Up to 3,600 lines therefore fit without a time in the future.
  std::int64_t at = opts.now() - 3'600'000;
  auto add = [&](const json& h) {
    const std::uint64_t from = h.value("from", std::uint64_t{0});
    ChatLine l;
    l.channel = textOf(h, "channel");
    l.from = from;
    l.zone = static_cast<int>(intOf(h, "zone").value_or(0));
    l.to = accountOfHandleL(world, textOf(h, "to"));
    // The line keeps the empire its writer belonged to when it was stored; chatReadsL compares
    // readers with this value and does not look the writer up again.
    l.empire = l.channel == "empire" ? empireOfL(world, from) : std::string();
    l.msg = {{"id", nextChat++},
             {"channel", l.channel},
             {"from", {{"id", from}, {"handle", handleOfL(world, from)}}},
             {"to", {{"id", l.to}, {"handle", l.to ? handleOfL(world, l.to) : std::string()}}},
             {"text", textOf(h, "text")},
             {"at", at += 1000},
             {"zone", l.zone}};
    b.lines.push_back(std::move(l));
  };
  for (const json& h : memberOf(rules, "history")) {
    // A "repeat" above 1 makes numbered copies, so "hello" with repeat 3 becomes "hello 1", "hello
    // 2" and "hello 3". Without it the line is added once, unnumbered; with 0 or less it is not
    // added.
    const std::int64_t n = intOf(h, "repeat").value_or(1);
    for (std::int64_t i = 1; i <= n; ++i) {
      json line = h;
      if (n > 1) line["text"] = fmt::format("{} {}", textOf(h, "text"), i);
      add(line);
    }
  }
  return b;
}

// The one test of who may read a line, shared by live pushes, history and conversations. Deletion
// and the reader's own mutes come first, so they hide a line in each channel, from staff as well.
// With a null who, zone lines are judged by castles alone.
bool WorldServer::Impl::chatReadsL(const std::string& world, std::uint64_t account, const WorldAccount* who,
                                   const ChatLine& l) const {
  if (l.deleted) return false;
  if (pairListed(chatRulesL(), "mutes", account, l.from)) return false;
  if (l.channel == "global" || l.channel == "help" || l.channel == "system") return true;
  // It is the reader's present empire that counts: a player who changes empire loses sight of the
  // old one's lines and can read the new one's earlier lines.
  if (l.channel == "empire") return !l.empire.empty() && empireOfL(world, account) == l.empire;
  if (l.channel == "dm") return l.from == account || l.to == account;
  if (l.channel == "zone") {
    if (who && chatStaffL(world, *who)) return true;
    const auto z = chatZonesL(world, account);
    return std::binary_search(z.begin(), z.end(), l.zone);
  }
  return false;
}

// Replaces each ":name:" the rules know with the marked form and leaves other text as it was. A
// refusal is reported through code, which the caller must pass in empty and test afterwards, as
// the returned string is then empty too.
std::string WorldServer::Impl::chatEncodeL(const std::string& text, bool member, std::string& code) const {
  const json& rules = chatRulesL();
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find(':', i);
    // With no first colon the second search is skipped, because npos + 1 would wrap to 0 and
    // search from the start again.
    const std::size_t close = open == std::string::npos ? open : text.find(':', open + 1);
    if (close == std::string::npos) {
      out += text.substr(i);
      break;
    }
    const std::string name = text.substr(open + 1, close - open - 1);
    bool known = false, premium = false;
    for (const json& e : memberOf(rules, "emoji"))
      if (textOf(e, "name") == name) known = true, premium = e.value("premium", false);
    // An unknown name is copied without its closing colon, which may open the next name. In "at
    // 10:30:smile:" the name "30" is unknown, so "at 10:30" is copied and the scan resumes at the
    // second colon, where "smile" is found. Since close lies beyond i, each round moves forward.
    if (!known) {
      out += text.substr(i, close - i);
      i = close;
      continue;
    }
    if (premium && !member) {
      code = "premium_emoji";
      return {};
    }
    out += text.substr(i, open - i) + kEmojiOpen + name + kEmojiClose;
    i = close + 1;
  }
  return out;
}

// Checks an order, stores the line and returns the pushes for the caller to send. An empty code
// means success. The order of the checks decides which code a line with several faults gets, and a
// refused line uses up no id and is not stored.
WorldServer::Impl::ChatSent WorldServer::Impl::chatSendL(const std::string& world, std::uint64_t account,
                                                        const WorldAccount& who, const json& m) {
  ChatSent r;
  auto refuse = [&](std::string code, std::string message) {
    r.code = std::move(code);
    r.message = std::move(message);
    return r;
  };
  if (!players.contains({world, account})) return refuse("not_joined", "world: you do not play in this world");
  const json& rules = chatRulesL();
  if (listed(memberOf(rules, "sanctioned"), account))
    return refuse("chat_sanctioned", "world: you may not write in the chat at the moment");
  const std::string channel = textOf(m, "channel");
  std::string text = trimmed(textOf(m, "text"));
  if (text.empty()) return refuse("empty_text", "world: there is nothing to send");
  if (codePoints(text) > kChatMaxCodePoints)
    return refuse("too_long", fmt::format("world: a chat line holds at most {} characters", kChatMaxCodePoints));
  // Links and refused words are looked for in the text as typed, before emoji names are put
  // between marks.
  if (hasLink(text)) return refuse("chat_link", "world: links are not allowed in the chat");
  const std::string low = lower(text);
  // A word is matched anywhere in the line, inside longer words too. Empty entries are skipped
  // because find would match them at position 0 and every line would be refused.
  for (const json& w : memberOf(rules, "profanity"))
    if (w.is_string() && !w.get<std::string>().empty() && low.find(lower(w.get<std::string>())) != std::string::npos)
      return refuse("profanity", "world: that language is not allowed here");
  std::string code;
  text = chatEncodeL(text, listed(memberOf(rules, "members"), account), code);
  if (!code.empty()) return refuse(code, "world: that emoji is for members");

  ChatLine l;
  l.channel = channel;
  l.from = account;
  // These two need no further check; the empty branch keeps them from falling through to
  // bad_channel.
  if (channel == "global" || channel == "help") {
  } else if (channel == "system") {
    if (textOf(m, "as") != "system" || !who.superAdmin)
      return refuse("forbidden", "world: only a super administrator writes as the system");
  } else if (channel == "empire") {
    l.empire = empireOfL(world, account);
    if (l.empire.empty()) return refuse("no_empire", "world: you are not in an empire");
  } else if (channel == "zone") {
    const auto z = intOf(m, "to_id").value_or(0);
    const auto mine = chatZonesL(world, account);
    if (z <= 0 || (!chatStaffL(world, who) && !std::binary_search(mine.begin(), mine.end(), z)))
      return refuse("forbidden", "world: you have no castle in that zone");
    l.zone = static_cast<int>(z);
  } else if (channel == "dm") {
    l.to = accountOfHandleL(world, textOf(m, "to"));
    if (l.to == 0) return refuse("not_found", "world: there is no such player in this world");
    if (l.to == account) return refuse("bad_request", "world: you cannot write to yourself");
    // The list consulted is the recipient's. A block refuses the message, whereas a mute lets it
    // be sent and only hides it from the one who muted, in chatReadsL.
    if (pairListed(rules, "blocks", l.to, account))
      return refuse("blocked", "world: this player does not take your messages");
  } else {
    return refuse("bad_channel", "world: there is no such channel");
  }
  const std::string from = handleOfL(world, account);
  l.msg = {{"id", nextChat++},
           {"channel", channel},
           {"from", {{"id", account}, {"handle", from}}},
           {"to", {{"id", l.to}, {"handle", l.to ? handleOfL(world, l.to) : std::string()}}},
           {"text", text},
           {"at", opts.now()},
           {"zone", l.zone}};
  // Copied before l is moved into the book, since the answer and the push text are both built from
  // r.msg afterwards.
  r.msg = l.msg;
  ChatBook& b = chatBookL(world);
  b.lines.push_back(std::move(l));
  // Every socket whose player may read the line gets it, the sender's too.
  const std::string push = json{{"type", "chat"}, {"message", r.msg}}.dump();
  // The stored line goes through the same test as history, so a player who muted the sender gets
  // no push, and zone staff get lines of zones where they have no castle.
  for (const auto& [sid, s] : socks)
    if (!s.replaced && s.world == world && chatReadsL(world, s.account, &s.who, b.lines.back()))
      r.pushes.push_back({sid, push});
  return r;
}

std::optional<Outbox> WorldServer::Impl::chatOrderL(std::uint64_t sid, const Sock& s, const std::string& op,
                                                    const json& id, const json& m) {
  if (op == "chat") {
    ChatSent r = chatSendL(s.world, s.account, s.who, m);
    // The sender's own result goes first, ahead of the pushes; after a refusal there are no pushes
    // to add.
    Outbox out{{sid, r.code.empty() ? resultOk(id, r.msg) : refusal(id, r.code, r.message)}};
    out.insert(out.end(), r.pushes.begin(), r.pushes.end());
    return out;
  }
  if (op == "chat_names") {
    const std::string prefix = lower(trimmed(textOf(m, "text")));
    if (prefix.empty()) return Outbox{{sid, refusal(id, "bad_request", "world: a name search needs a prefix")}};
    std::vector<std::string> names;
    for (const auto& [key, p] : players)
      if (key.first == s.world && key.second != s.account && lower(textOf(p, "handle")).starts_with(prefix))
        names.push_back(textOf(p, "handle"));
    // Sorted before the cut, so the eight names kept are the first in the alphabet and not the
    // first in the players' order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    if (names.size() > kNamesMax) names.resize(kNamesMax);
    return Outbox{{sid, resultOk(id, {{"names", names}})}};
  }
  // "chat_delete" and "report" are the staff queue's and the profile's (world/reports.cpp, world/profile.cpp).
  return std::nullopt;
}

// Returns nullopt for a path outside the chat so that the caller can try elsewhere. Within it, the
// method and the player's membership are checked before any route is looked at.
std::optional<HttpResponse> WorldServer::Impl::chatRouteL(const HttpRequest& req, const std::string& world,
                                                          const std::string& route, const WorldAccount& who) {
  if (!route.starts_with("/api/chat/")) return std::nullopt;
  if (req.method() != whttp::verb::get) return refusal(req, 405, "method_not_allowed", "Use GET.");
  if (!players.contains({world, who.id})) return refusal(req, 403, "not_joined", "You do not play in this world.");
  const std::string_view target = sv(req.target());
  ChatBook& book = chatBookL(world);

  if (route == "/api/chat/zones") return jsonReply(req, 200, {{"zones", chatZonesL(world, who.id)}});

  if (route == "/api/chat/emoji") {
    // The world's named emoji as the picker lists them: each with its code,
    // its version, and whether only members may send it.
    json list = json::array();
    for (const json& e : memberOf(chatRulesL(), "emoji")) {
      json row = e;
      const std::string name = textOf(e, "name");
      row["code"] = ":" + name + ":";
      // Defaults are filled in only where the fixture is silent: an entry with no "emoji" member
      // counts as custom.
      if (!row.contains("custom")) row["custom"] = !row.contains("emoji");
      if (!row.contains("ver")) row["ver"] = "1";
      list.push_back(std::move(row));
    }
    return jsonReply(req, 200, {{"emoji", list}, {"premium_ok", listed(memberOf(chatRulesL(), "members"), who.id)}});
  }

  if (route == "/api/chat/conversations") {
    // The newest line of each conversation, the most recent first.
    std::map<std::uint64_t, const ChatLine*> last;
    for (const ChatLine& l : book.lines)
      if (l.channel == "dm" && chatReadsL(world, who.id, &who, l)) last[l.from == who.id ? l.to : l.from] = &l;
    std::vector<const ChatLine*> order;
    for (auto& [partner, l] : last) order.push_back(l);
    // The map is in order of partner id, so the lines are sorted again by message id, highest
    // first.
    std::sort(order.begin(), order.end(), [](const ChatLine* a, const ChatLine* b) {
      return a->msg.value("id", std::uint64_t{0}) > b->msg.value("id", std::uint64_t{0});
    });
    json list = json::array();
    for (const ChatLine* l : order) {
      const std::uint64_t partner = l->from == who.id ? l->to : l->from;
      list.push_back({{"with", {{"id", partner}, {"handle", handleOfL(world, partner)}}}, {"last", l->msg}});
    }
    return jsonReply(req, 200, {{"conversations", list}});
  }

  if (route == "/api/chat/history") {
    const std::string channel = queryValue(target, "channel");
    ChatLine want;
    want.channel = channel;
    if (channel == "empire") {
      want.empire = empireOfL(world, who.id);
      if (want.empire.empty()) return refusal(req, 403, "no_empire", "You are not in an empire.");
    } else if (channel == "zone") {
      const std::string z = queryValue(target, "with");
      // Text that is missing or not a number becomes 0, which the check below refuses.
      want.zone = std::atoi(z.c_str());
      const auto mine = chatZonesL(world, who.id);
      if (want.zone <= 0 || (!chatStaffL(world, who) && !std::binary_search(mine.begin(), mine.end(), want.zone)))
        return refusal(req, 403, "forbidden", "You have no castle in that zone.");
    } else if (channel == "dm") {
      want.to = accountOfHandleL(world, queryValue(target, "with_name"));
      if (want.to == 0) return refusal(req, 404, "not_found", "There is no such player in this world.");
    } else if (channel != "global" && channel != "help" && channel != "system") {
      return refusal(req, 400, "bad_channel", "There is no such channel.");
    }
    // No limit, a negative one or text that is not a number gives 60; a limit of 500 is cut to
    // 100.
    std::int64_t limit = std::atoll(queryValue(target, "limit").c_str());
    if (limit <= 0) limit = kHistoryLimit;
    limit = std::min(limit, kHistoryMax);
    const std::string beforeText = queryValue(target, "before");
    const std::uint64_t before = beforeText.empty() ? 0 : std::strtoull(beforeText.c_str(), nullptr, 10);
    std::vector<const ChatLine*> hits;
    for (const ChatLine& l : book.lines) {
      // Being readable is not enough, as staff may read each zone and a player has many direct
      // conversations; the tests after this one narrow the lines to the zone or partner asked for.
      if (l.channel != channel || !chatReadsL(world, who.id, &who, l)) continue;
      if (channel == "empire" && l.empire != want.empire) continue;
      if (channel == "zone" && l.zone != want.zone) continue;
      if (channel == "dm" && !((l.from == who.id && l.to == want.to) || (l.to == who.id && l.from == want.to)))
        continue;
      if (before && l.msg.value("id", std::uint64_t{0}) >= before) continue;
      hits.push_back(&l);
    }
    // Decided before the cut, which drops lines from the front: 130 hits with a limit of 60 lose
    // the first 70 and set "more".
    const bool more = static_cast<std::int64_t>(hits.size()) > limit;
    if (more) hits.erase(hits.begin(), hits.end() - limit);
    json msgs = json::array();
    for (const ChatLine* l : hits) msgs.push_back(l->msg);
    // The id of the first line on the page. Sent back as "before" it leaves that line out, because
    // the comparison above is exclusive; an empty page gives 0.
    const std::uint64_t next = hits.empty() ? 0 : hits.front()->msg.value("id", std::uint64_t{0});
    return jsonReply(req, 200, {{"messages", msgs}, {"more", more}, {"next", next}});
  }
  return refusal(req, 404, "not_found", "There is nothing here.");
}

// Sends a line for an account without a socket order, through the same checks as chatSendL gives a
// player's. The caller's code is written on success too, as an empty string, and may be null.
bool WorldServer::chatAs(const std::string& world, std::uint64_t account, const json& order, std::string* code) {
  Outbox out;
  {
    std::lock_guard lk(impl_->mu);
    WorldAccount who;
    who.id = account;
    Impl::ChatSent r = impl_->chatSendL(world, account, who, order);
    if (code) *code = r.code;
    if (!r.code.empty()) return false;
    out = std::move(r.pushes);
  }
  // The pushes were moved out of the block above, so they are posted after mu is released.
  impl_->post(std::move(out));
  return true;
}

// Returns a copy made under the lock, which the caller can read while the server goes on adding
// reports.
nlohmann::json WorldServer::chatReports() const {
  std::lock_guard lk(impl_->mu);
  return impl_->chatReports;
}

}  // namespace qm::peer
