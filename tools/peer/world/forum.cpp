// The empire forums as the world server keeps them: one tree of forums per
// empire, with topics and their posts, for the empire's members only. The
// flags of a reply come from the member's rank in the mail fixture's empire
// table: the leader and the officers pin and lock and read the log, the
// leader makes and deletes forums and alone replies in a locked topic;
// authors edit; authors and lock holders delete. Page 1048576 of a topic is
// its last page. Seeded from the map fixture's "forum" member.
#include "world/impl.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::string fLower(std::string s) {
  // The bytes are taken as unsigned char because std::tolower is undefined for negative values,
  // which the bytes of non-ASCII letters would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Text of nothing but blanks gives an empty string, so the checks for empty titles and posts
// further down catch it too.
std::string fTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// Reads an id from JSON, with 0 for everything that is not one: a missing member, a text such as
// "12", a fraction or a negative number. Since 0 also means the top level, a request that leaves
// out its forum or parent addresses the top level. Unsigned values are read as such, because a
// very large id would turn negative as a signed number and be lost.
std::uint64_t fId(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return 0;
  return it->is_number_unsigned() ? it->get<std::uint64_t>() : std::uint64_t(std::max<std::int64_t>(0, it->get<std::int64_t>()));
}

// A missing, unreadable, zero or negative page becomes 1. There is no upper bound here: the
// callers cut the result to their last page, which is how a huge page number lands there.
std::int64_t fPage(std::string_view target, const char* key) {
  return std::max<std::int64_t>(1, std::atoll(queryValue(target, key).c_str()));
}

}  // namespace

// Finds the book of one empire in one world and fills it from the fixture at the first call. Later
// calls return the same book with all changes made since. The returned reference is what the
// routes work on, so their edits are kept.
WorldServer::Impl::ForumBook& WorldServer::Impl::forumBookL(const std::string& world, const std::string& empire) {
  ForumBook& b = forums[{world, empire}];
  if (b.seeded) return b;
  // Set before the fixture is read and whatever it holds, so an empire without forums there is not
  // seeded again on each request.
  b.seeded = true;
  const json& fx = memberOf(memberOf(mapFixtureExtras(opts.mapFile), "forum"), empire.c_str());
  std::int64_t at = 1765000000;
  for (const json& f : memberOf(fx, "forums"))
    b.forums.push_back({fId(f, "id"), fId(f, "parent"), textOf(f, "title"), textOf(f, "desc")});
  for (const json& t : memberOf(fx, "topics")) {
    // The topic is stamped with the running time before its posts are. Each post then moves that
    // time on by 60, so with three posts they lie 60, 120 and 180 after the topic, and the next
    // topic starts at the last of them.
    ForumTopic topic{fId(t, "id"), fId(t, "forum"), textOf(t, "title"), textOf(t, "desc"), fId(t, "author"), at};
    topic.sticky = t.value("sticky", false);
    topic.locked = t.value("locked", false);
    if (topic.sticky) topic.stickyBy = "ada", topic.stickyAt = at;
    if (topic.locked) topic.lockedBy = "ada", topic.lockedAt = at;
    // The number of posts includes the opening one: 3 means the opening post and two replies,
    // whose texts end in 1 and 2. A count missing or below 1 still gives the opening post, so
    // every seeded topic has one.
    const std::int64_t repeat = std::max<std::int64_t>(1, intOf(t, "posts").value_or(1));
    // Read by whoever wrote its last post; new to everyone else.
    topic.readBy.insert(repeat > 1 ? fId(t, "replier") : topic.author);
    b.topics.push_back(topic);
    for (std::int64_t i = 0; i < repeat; ++i) {
      ForumPost p{nextForumId++, topic.id, i == 0 ? topic.author : fId(t, "replier"), "", at += 60};
      p.body = i == 0 ? textOf(t, "body") : fmt::format("{} {}", textOf(t, "reply"), i);
      p.first = i == 0;
      b.posts.push_back(p);
    }
    // Counts replies only, as the opening post is skipped: 2 takes down the second reply, which is
    // the third post. A number larger than the count of replies removes nothing.
    if (std::int64_t gone = intOf(t, "removed").value_or(0); gone > 0) {
      // The reply of that number, taken down by a moderator.
      for (ForumPost& q : b.posts)
        if (q.topic == topic.id && !q.first && --gone == 0) {
          q.removed = q.removedMod = true;
          q.removedBy = "ada";
          q.removedAt = at;
          break;
        }
    }
  }
  for (const json& l : memberOf(fx, "log")) b.log.push_back(l);
  return b;
}

// Answers the forum's routes and returns nothing for other routes, so the caller can go on
// looking. The checks that hold for every forum route come first, then the reads, then the posted
// changes. All lookups are walks over the book's vectors.
std::optional<HttpResponse> WorldServer::Impl::forumRouteL(const HttpRequest& req, const std::string& world,
                                                           const std::string& route, const WorldAccount& who) {
  if (route != "/api/forum" && !route.starts_with("/api/forum/")) return std::nullopt;
  auto p = players.find({world, who.id});
  if (p == players.end()) return refusal(req, 403, "not_joined", "You do not play in this world.");
  // The empire comes from the player's record and never from the request, so a member can reach
  // only the book of their own empire.
  const std::string empire = textOf(p->second, "empire");
  if (empire.empty()) return refusal(req, 403, "forbidden", "world: only members of an empire read its forum");
  ForumBook& b = forumBookL(world, empire);
  const std::string rank = mailRankL(world, who.id);
  // canLock covers more than pinning and locking: it also opens the log and allows deleting other
  // members' posts. Replying in a locked topic and changing the forums themselves stay with
  // leader.
  const bool leader = rank == "leader", canLock = leader || rank == "officer";
  const std::string_view target = sv(req.target());
  const bool get = req.method() == whttp::verb::get;
  auto missing = [&] { return refusal(req, 404, "not_found", "world: there is no such forum, topic or post"); };
  // The pointer leads into b.forums and holds only until a forum is added or erased. The same goes
  // for topicOf and b.topics.
  auto forumOf = [&](std::uint64_t id) -> ForumEntry* {
    for (ForumEntry& f : b.forums)
      if (f.id == id) return &f;
    return nullptr;
  };
  auto topicOf = [&](std::uint64_t id) -> ForumTopic* {
    for (ForumTopic& t : b.topics)
      if (t.id == id) return &t;
    return nullptr;
  };
  // Whether forum f is the forum id or lies beneath it (every forum lies
  // beneath the top level, 0).
  auto within = [&](std::uint64_t f, std::uint64_t id) {
    // The number of steps is bounded so that the walk ends whatever the parents say. With forum 7
    // under 3 under the top level there are two forums, and the steps look at 7, 3 and 0: one more
    // than the forums there are, hence the <=.
    for (std::size_t hops = 0; hops <= b.forums.size(); ++hops) {
      if (f == id) return true;
      const ForumEntry* e = f ? forumOf(f) : nullptr;
      if (!e) return false;
      f = e->parent;
    }
    return false;
  };
  // The topics in forum id and beneath it that the reader has not read since
  // their last post: the top level's is the empire forum's attention count.
  auto unreadIn = [&](std::uint64_t id) {
    std::int64_t n = 0;
    for (const ForumTopic& t : b.topics) n += within(t.forum, id) && !t.readBy.contains(who.id);
    return n;
  };
  // Posts come in the order they were added, removed ones included, so page numbers and counts
  // stay the same when a reply is taken down. The pointers hold until b.posts changes.
  auto postsOf = [&](std::uint64_t topic) {
    std::vector<ForumPost*> out;
    for (ForumPost& q : b.posts)
      if (q.topic == topic) out.push_back(&q);
    return out;
  };
  auto lastOf = [&](std::uint64_t topic) -> json {
    auto ps = postsOf(topic);
    if (ps.empty()) return json::object();
    return {{"author", handleOfL(world, ps.back()->author)}, {"at", ps.back()->created}};
  };

  if (get && route == "/api/forum") {
    // Without a forum in the query the id is 0, the top level, which has no entry of its own and
    // is therefore let through without a lookup.
    const std::uint64_t id = std::strtoull(queryValue(target, "forum").c_str(), nullptr, 10);
    if (id != 0 && !forumOf(id)) return missing();
    // The page size is kept between 1 and 50, and a missing or unreadable one becomes 1. It must
    // never be 0, as it divides the total below.
    const std::int64_t per = std::clamp<std::int64_t>(std::atoll(queryValue(target, "per_page").c_str()), 1, 50);
    // The forums from the top level's first down to the one shown: the
    // top level itself is not an element.
    json path = json::array();
    std::vector<json> chain;
    // Climbs from the shown forum to the top and is then turned round: for forum 7 under 3 the
    // chain is 7, 3 and the path 3, 7.
    for (ForumEntry* f = forumOf(id); f; f = f->parent ? forumOf(f->parent) : nullptr)
      chain.push_back({{"id", f->id}, {"title", f->title}});
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path.push_back(*it);
    json subs = json::array();
    for (const ForumEntry& f : b.forums) {
      if (f.parent != id) continue;
      std::int64_t topics = 0, posts = 0;
      // The unread count takes in the forums beneath this one, while the topics, posts and last
      // post counted below are those directly in it.
      const std::int64_t unread = unreadIn(f.id);
      const ForumPost* newest = nullptr;
      for (const ForumTopic& t : b.topics) {
        if (t.forum != f.id) continue;
        const auto ps = postsOf(t.id);
        ++topics, posts += static_cast<std::int64_t>(ps.size());
        for (const ForumPost* q : ps)
          if (!newest || q->created > newest->created) newest = q;
      }
      json last = json::object();
      if (newest) last = {{"author", handleOfL(world, newest->author)}, {"at", newest->created}};
      subs.push_back({{"id", f.id}, {"title", f.title}, {"desc", f.desc}, {"unread", unread}, {"topics", topics},
                      {"posts", posts}, {"last", last}});
    }
    std::vector<const ForumTopic*> list;
    for (const ForumTopic& t : b.topics)
      if (t.forum == id) list.push_back(&t);
    // Only the pinned flag is compared. The sort has to be stable so that the topics within each
    // group keep the order in which the book holds them.
    std::stable_sort(list.begin(), list.end(), [](const ForumTopic* x, const ForumTopic* y) { return x->sticky > y->sticky; });
    // Rounds up: 21 topics at 10 a page give 3 pages, and the third holds only index 20. An empty
    // list still has one page, so the page number stays at 1 and the loop below does not run.
    const std::int64_t total = static_cast<std::int64_t>(list.size()), pages = std::max<std::int64_t>(1, (total + per - 1) / per);
    const std::int64_t page = std::min(fPage(target, "page"), pages);
    json topics = json::array();
    for (std::int64_t i = (page - 1) * per; i < std::min(total, page * per); ++i) {
      const ForumTopic& t = *list[i];
      topics.push_back({{"id", t.id}, {"title", t.title}, {"sticky", t.sticky}, {"locked", t.locked}, {"unread", !t.readBy.contains(who.id)},
                        {"author_id", t.author}, {"created", t.created},
                        {"posts", static_cast<std::int64_t>(postsOf(t.id).size())}, {"last", lastOf(t.id)}});
    }
    return jsonReply(req, 200, {{"title", id ? forumOf(id)->title : empire}, {"path", path}, {"unread", unreadIn(id)},
                                {"can_lock", canLock}, {"can_moderate", leader}, {"forums", subs}, {"topics", topics},
                                {"page", page}, {"pages", pages}});
  }

  if (get && route.starts_with("/api/forum/topic/")) {
    // The 17 skipped characters are "/api/forum/topic/". Text there that does not start with a
    // number is read as 0.
    ForumTopic* t = topicOf(std::strtoull(route.substr(17).c_str(), nullptr, 10));
    if (!t) return missing();
    // Reading any page marks the whole topic as read for this member, so this GET changes the
    // unread counts of the forum and those above it.
    t->readBy.insert(who.id);
    const std::int64_t per = std::clamp<std::int64_t>(std::atoll(queryValue(target, "per_page").c_str()), 1, 50);
    auto ps = postsOf(t->id);
    const std::int64_t total = static_cast<std::int64_t>(ps.size()), pages = std::max<std::int64_t>(1, (total + per - 1) / per);
    const std::int64_t page = std::min(fPage(target, "page"), pages);
    json posts = json::array();
    for (std::int64_t i = (page - 1) * per; i < std::min(total, page * per); ++i) {
      const ForumPost& q = *ps[i];
      // These flags must agree with what the edit and delete operations allow, since those check
      // again for themselves. Not even the leader edits another member's post.
      json o = {{"id", q.id}, {"author_id", q.author}, {"first", q.first}, {"created", q.created}, {"edited", q.edited},
                {"can_edit", q.author == who.id && !q.removed}, {"can_delete", !q.removed && (q.author == who.id || canLock)},
                {"removed", q.removed}};
      // A removed post keeps its place and says who took it down and when, but its text is not
      // sent.
      if (q.removed) o.update({{"removed_mod", q.removedMod}, {"removed_by", q.removedBy}, {"removed_at", q.removedAt}});
      else o["body"] = q.body;
      posts.push_back(std::move(o));
    }
    json topic = {{"id", t->id}, {"title", t->title}, {"desc", t->desc}, {"sticky", t->sticky}, {"locked", t->locked}};
    if (t->sticky) topic.update({{"sticky_by", t->stickyBy}, {"sticky_at", t->stickyAt}});
    if (t->locked) topic.update({{"locked_by", t->lockedBy}, {"locked_at", t->lockedAt}});
    // The same rule as the check in the reply operation: a locked topic takes replies from the
    // leader alone.
    return jsonReply(req, 200, {{"topic", topic}, {"forum", t->forum}, {"can_reply", !t->locked || leader},
                                {"can_lock", canLock}, {"page", page}, {"pages", pages}, {"posts", posts}});
  }

  if (get && route == "/api/forum/search") {
    const std::string q = fLower(fTrim(queryValue(target, "q")));
    if (q.size() < 2) return refusal(req, 400, "too_short", "world: search for two letters or more");
    std::vector<std::string> words;
    // Splits at single spaces and skips the empty pieces between doubled ones: "red  fox" gives
    // "red" and "fox".
    for (size_t at = 0; at < q.size();) {
      const size_t sp = q.find(' ', at);
      if (sp != at) words.push_back(q.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
      if (sp == std::string::npos) break;
      at = sp + 1;
    }
    json hits = json::array();
    for (const ForumPost& x : b.posts) {
      const ForumTopic* t = topicOf(x.topic);
      if (!t || x.removed) continue;
      // The topic's title is searched together with each post, and every word has to occur
      // somewhere in the two, also inside a longer word. A title that holds all the words
      // therefore brings up each of the topic's posts that is not removed.
      const std::string hay = fLower(t->title + " " + x.body);
      if (!std::all_of(words.begin(), words.end(), [&](const std::string& w) { return hay.find(w) != std::string::npos; })) continue;
      hits.push_back({{"topic", t->id}, {"topic_title", t->title}, {"first", x.first}, {"snippet", x.body.substr(0, 160)},
                      {"author_id", x.author}, {"at", x.created}});
    }
    return jsonReply(req, 200, {{"hits", hits}});
  }

  if (get && route == "/api/forum/log") {
    if (!canLock) return refusal(req, 403, "forbidden", "world: only the leader and the officers read the log");
    json out = json::array();
    // The log grows at its end, so it is walked backwards: the newest 100 entries, newest first.
    for (auto it = b.log.rbegin(); it != b.log.rend() && out.size() < 100; ++it) out.push_back(*it);
    return jsonReply(req, 200, {{"log", out}});
  }

  // A GET that matched none of the routes above ends here, so everything below deals with changes
  // only.
  if (get) return missing();
  if (req.method() != whttp::verb::post) return refusal(req, 405, "method_not_allowed", "Use GET or POST.");
  // Parsing is told not to throw: broken JSON gives a discarded value, which is no object and gets
  // the same refusal as a list or a number.
  const json body = json::parse(req.body(), nullptr, false);
  if (!body.is_object()) return refusal(req, 400, "bad_request", "world: the request needs a JSON object");
  const std::string op = route.substr(std::string_view("/api/forum/").size());
  auto done = [&](json data = json::object()) { return jsonReply(req, 200, {{"ok", true}, {"data", std::move(data)}}); };
  // Gives the refusal to send back, or nothing when the text may stand. Words are looked for in
  // lower case and anywhere in the text, so one inside a longer word is refused too.
  auto textRefusal = [&](const std::string& text) -> std::optional<HttpResponse> {
    if (textHasLink(text)) return refusal(req, 400, "link_blocked", "world: links are not allowed in the forum");
    const std::string low = fLower(text);
    for (const json& w : memberOf(chatRulesL(), "profanity"))
      if (w.is_string() && low.find(fLower(w.get<std::string>())) != std::string::npos)
        return refusal(req, 400, "profanity", "world: that language is not allowed here");
    return std::nullopt;
  };
  // Trimmed once for all operations, so the length checks, the word checks and the stored text see
  // the same string.
  const std::string title = fTrim(textOf(body, "title")), desc = fTrim(textOf(body, "desc")), text = fTrim(textOf(body, "body"));
  // Taken once, so a new topic and its opening post carry the same time.
  const std::int64_t now = opts.now() / 1000;

  if (op == "forum") {
    if (!leader) return refusal(req, 403, "forbidden", "world: only the leader makes forums");
    const std::uint64_t parent = fId(body, "parent");
    if (parent && !forumOf(parent)) return missing();
    if (title.empty() || codePoints(title) > 80 || codePoints(desc) > 120)
      return refusal(req, 400, "bad_title", "world: a forum needs a title of up to 80 characters");
    if (auto r = textRefusal(title + " " + desc)) return r;
    // New forums, topics and posts draw their ids from one counter. The delete operation relies on
    // ids to tell a forum from a post.
    b.forums.push_back({nextForumId++, parent, title, desc});
    return done({{"id", b.forums.back().id}});
  }
  if (op == "topic") {
    const std::uint64_t forum = fId(body, "forum");
    if (forum && !forumOf(forum)) return missing();
    if (title.empty() || text.empty()) return refusal(req, 400, "empty", "world: a topic needs a title and a first post");
    if (codePoints(title) > 80 || codePoints(text) > 4000) return refusal(req, 400, "too_long", "world: that is too long");
    if (auto r = textRefusal(title + " " + desc + " " + text)) return r;
    ForumTopic t{nextForumId++, forum, title, desc, who.id, now};
    // The author is entered before the topic is copied into the book; an entry made in t
    // afterwards would not reach the stored topic.
    t.readBy.insert(who.id);
    b.topics.push_back(t);
    ForumPost first{nextForumId++, t.id, who.id, text, now};
    first.first = true;
    b.posts.push_back(first);
    return done({{"id", t.id}});
  }
  if (op == "reply") {
    ForumTopic* t = topicOf(fId(body, "topic"));
    if (!t) return missing();
    if (t->locked && !leader) return refusal(req, 403, "locked", "world: the topic is locked");
    if (text.empty() || codePoints(text) > 4000) return refusal(req, 400, "empty", "world: a reply needs some text");
    if (auto r = textRefusal(text)) return r;
    // Adding to b.posts leaves t valid, as it points into b.topics.
    b.posts.push_back({nextForumId++, t->id, who.id, text, now});
    t->readBy = {who.id};  // new to everyone else
    return done({{"id", b.posts.back().id}});
  }
  if (op == "edit") {
    ForumPost* q = nullptr;
    for (ForumPost& x : b.posts)
      if (x.id == fId(body, "id")) q = &x;
    // A removed post counts as missing even for its author, so its text cannot be changed
    // afterwards.
    if (!q || q->removed) return missing();
    if (q->author != who.id) return refusal(req, 403, "forbidden", "world: only its author edits a post");
    if (text.empty() || codePoints(text) > 4000) return refusal(req, 400, "empty", "world: a post needs some text");
    if (auto r = textRefusal(text)) return r;
    q->body = text;
    q->edited = now;
    return done();
  }
  if (op == "delete") {
    const std::uint64_t id = fId(body, "id");
    // The id may name a forum or a post, and forums are tried first. Deleting a forum drops none
    // of its content: with forum 5 under 2 holding one forum and three topics, all four move to 2
    // and the log records a count of 4.
    if (ForumEntry* f = forumOf(id)) {
      if (!leader) return refusal(req, 403, "forbidden", "world: only the leader deletes forums");
      // What the forum held moves up to its parent.
      std::int64_t moved = 0;
      for (ForumEntry& c : b.forums)
        if (c.parent == id) c.parent = f->parent, ++moved;
      for (ForumTopic& t : b.topics)
        if (t.forum == id) t.forum = f->parent, ++moved;
      // The entry is written before the erase, because f points into the vector and its title is
      // gone afterwards.
      b.log.push_back({{"at", now}, {"by", who.username}, {"kind", "forum_deleted"}, {"title", f->title}, {"count", moved}});
      b.forums.erase(b.forums.begin() + (f - b.forums.data()));
      return done();
    }
    for (ForumPost& q : b.posts) {
      if (q.id != id || q.removed) continue;
      if (q.author != who.id && !canLock) return refusal(req, 403, "forbidden", "world: that post is not yours to delete");
      // Deleting the opening post deletes the whole topic with all its posts, while a reply is
      // only marked as removed. The logged count leaves out the opening post but includes replies
      // removed earlier.
      if (q.first) {
        ForumTopic* t = topicOf(q.topic);
        const std::int64_t replies = static_cast<std::int64_t>(postsOf(q.topic).size()) - 1;
        b.log.push_back({{"at", now}, {"by", who.username}, {"kind", "topic_deleted"}, {"title", t ? t->title : ""}, {"count", replies}});
        // The topic's id is copied because q refers into the vector being erased. For the same
        // reason the operation returns right after, without going on with the loop.
        const std::uint64_t topic = q.topic;
        std::erase_if(b.posts, [&](const ForumPost& x) { return x.topic == topic; });
        std::erase_if(b.topics, [&](const ForumTopic& x) { return x.id == topic; });
        return done();
      }
      q.removed = true;
      // Tells a moderator's removal from an author's own: it is false when the author takes down
      // their own reply, even if that author is an officer.
      q.removedMod = q.author != who.id;
      q.removedBy = handleOfL(world, who.id);
      q.removedAt = now;
      return done();
    }
    return missing();
  }
  if (op == "flags") {
    ForumTopic* t = topicOf(fId(body, "id"));
    if (!t) return missing();
    if (!canLock) return refusal(req, 403, "forbidden", "world: only the leader and the officers pin and lock");
    const std::string by = handleOfL(world, who.id);
    // Only a flag that is sent as true or false is changed, so {"locked": true} leaves the pin and
    // its name and time alone. Clearing a flag also records who did it, though the topic's answer
    // shows the name and time only while the flag is set.
    if (auto s = body.find("sticky"); s != body.end() && s->is_boolean()) t->sticky = *s, t->stickyBy = by, t->stickyAt = now;
    if (auto l = body.find("locked"); l != body.end() && l->is_boolean()) t->locked = *l, t->lockedBy = by, t->lockedAt = now;
    return done();
  }
  if (op == "mark_read") {
    const std::uint64_t forum = fId(body, "forum");
    if (forum && !forumOf(forum)) return missing();
    // Takes in the forums beneath the given one, and with forum 0 or none the whole book.
    for (ForumTopic& t : b.topics)
      if (within(t.forum, forum)) t.readBy.insert(who.id);
    return done();
  }
  return refusal(req, 404, "not_found", "There is nothing here.");
}

// ---- request scripts: answers kept back and refusals, for the forum's and the
// mail's tests of late answers and of refusals with any code ----

std::optional<WorldServer::Impl::RouteScript> WorldServer::Impl::takeRouteScriptL(std::vector<RouteScript>& list,
                                                                                  const std::string& route,
                                                                                  const HttpRequest& req) {
  // Uses up one turn of the first script that fits the request. A script route ending in a slash
  // covers what lies beneath it, so "/api/forum/topic/" fits "/api/forum/topic/12"; without the
  // slash the route has to be equal. A script without a method fits each one. This takes no lock
  // itself: takeHold holds mu around the call.
  const std::string method(req.method_string());
  auto it = std::find_if(list.begin(), list.end(), [&](const RouteScript& r) {
    const bool under = r.route.ends_with('/') ? route.starts_with(r.route) : route == r.route;
    return under && (r.method.empty() || r.method == method);
  });
  if (it == list.end()) return std::nullopt;
  // Copied first, since the script may be erased on the next line. With times at 2, two requests
  // are served and the third finds it gone.
  RouteScript taken = *it;
  if (--it->times <= 0) list.erase(it);
  return taken;
}

bool WorldServer::Impl::takeHold(const HttpRequest& req) {
  // Scripts name routes without the world in front: for "/w1/api/forum" the second slash is at 3
  // and the route compared is "/api/forum". A path with a single part has no such route and is
  // never held.
  const std::string path(pathOf(sv(req.target())));
  const auto slash = path.find('/', 1);
  if (path.size() < 2 || slash == std::string::npos) return false;
  std::lock_guard lk(mu);
  return takeRouteScriptL(routeHolds, path.substr(slash), req).has_value();
}

void WorldServer::Impl::keepBack(std::function<void()> answer) {
  std::lock_guard lk(mu);
  // Stores the answer as a function to be run later, and wakes whoever waits on changed, now that
  // the count of held answers has grown.
  heldHttp.push_back(std::move(answer));
  changed.notify_all();
}

void WorldServer::holdRoute(const std::string& route, int times, const std::string& method) {
  // A count below 1 is ignored; stored, it would still catch one request, because a script is used
  // before its count is checked.
  if (times < 1) return;
  std::lock_guard lk(impl_->mu);
  impl_->routeHolds.push_back({route, method, times});
}

void WorldServer::releaseRoutes() {
  std::vector<std::function<void()>> out;
  {
    // The answers are moved out under the lock and run outside it, so an answer that itself needs
    // mu cannot block on it.
    std::lock_guard lk(impl_->mu);
    out.swap(impl_->heldHttp);
  }
  // Run on the server's io context, in reverse: of two held answers the second goes out first, so
  // the older request gets the later answer. The call returns without waiting for them. Holds with
  // turns left stay in place and go on catching requests.
  boost::asio::post(impl_->ioc, [out = std::move(out)] {
    for (auto it = out.rbegin(); it != out.rend(); ++it) (*it)();
  });
}

int WorldServer::heldRoutes() const {
  // Counts the answers now kept back, not the turns that the hold scripts still have.
  std::lock_guard lk(impl_->mu);
  return static_cast<int>(impl_->heldHttp.size());
}

void WorldServer::refuseRoute(const std::string& route, int status, const std::string& code, const std::string& message,
                              int times, const std::string& method) {
  if (times < 1) return;
  std::lock_guard lk(impl_->mu);
  // Scripts are tried in the order they were added, so of two that fit the same route the earlier
  // is used up first.
  impl_->routeRefusals.push_back({route, method, times, status, code, message});
}

}  // namespace qm::peer
