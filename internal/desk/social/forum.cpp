/*
 * Loads, changes and formats the forum shown in the social panel. Its functions share the forumTab
 * inside socialState: forumShow and forumTopic record the wanted place at once, then store the
 * reply only if its sequence number is still the latest. Writes go through forumPost, whose
 * callbacks reload the affected view after the server has accepted the change. The remaining
 * functions turn stored JSON and post bodies into the text that is drawn. Callbacks hold a plain
 * playScene pointer and look the tab up again when they run.
 */
#include "internal/desk/social/forum.h"

#include <vector>

#include "core/game/player.h"
#include "core/game/url.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Strips spaces, tabs and line breaks at both ends. Text made of nothing else comes back empty,
// which is what forumSubmit tests for.
std::string fTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

void forumBad(playScene& s, const game::Failure& e) { socialOf(s).sayBad(restMsg(e)); }

}  // namespace

forumTab& forumOf(playScene& s) { return socialOf(s).forum; }

// Returns to where the reader left off: the open topic if there is one, else the forum, with page
// 1 when no page was recorded. Without a player or an empire nothing is requested, though the
// body's length limit is set in any case.
void forumOpened(playScene& s) {
  forumTab& f = forumOf(s);
  f.body.max = forumBodyMax;
  const auto me = s.player();
  if (!me || me->Empire.empty()) return;
  if (f.topic != 0) forumTopic(s, f.topic, f.tpage > 0 ? f.tpage : 1);
  else forumShow(s, f.forum, f.page > 0 ? f.page : 1);
}

void forumShow(playScene& s, uint64_t id, int page) {
  forumTab& f = forumOf(s);
  f.forum = id;
  f.page = page;
  f.topic = 0;
  ++f.topicSeq;  // a topic still on its way no longer opens
  f.mode.clear();
  // Numbers this request. If forum 3 is asked for as number 1 and forum 5 as number 2, a late
  // reply to the first finds listSeq at 2 and is dropped, its error included.
  const uint64_t seq = ++f.listSeq;
  playScene* sp = &s;
  const std::string path = "/api/forum?forum=" + std::to_string(id) + "&page=" + std::to_string(page) +
                           "&per_page=" + std::to_string(forumPerPage);
  rest(s, "GET", path, nullptr, [sp, id, seq](const std::expected<json, game::Failure>& r) {
    forumTab& ff = forumOf(*sp);
    if (seq != ff.listSeq) return;
    if (!r) return forumBad(*sp, r.error());
    // A reply that is no object is stored as an empty one, so readers of data can count on an
    // object.
    ff.data = r->is_object() ? *r : json::object();
    ff.loaded = true;
    // Only the reply for id 0 updates the unread badge; other forums leave the count as it was.
    if (id == 0) panelOf(*sp).attn.forumUnread = loose::whole<int>(ff.data, "unread");
  });
}

// listSeq is left alone, so a forum list still on its way is stored behind the topic. The reverse
// does not hold: forumShow cancels a topic under way.
void forumTopic(playScene& s, uint64_t id, int page) {
  forumTab& f = forumOf(s);
  f.topic = id;
  f.tpage = page;
  f.mode.clear();
  const uint64_t seq = ++f.topicSeq;
  playScene* sp = &s;
  const std::string path = "/api/forum/topic/" + std::to_string(id) + "?page=" + std::to_string(page) +
                           "&per_page=" + std::to_string(forumPerPage);
  rest(s, "GET", path, nullptr, [sp, id, seq](const std::expected<json, game::Failure>& r) {
    forumTab& ff = forumOf(*sp);
    if (seq != ff.topicSeq) return;
    if (!r) return forumBad(*sp, r.error());
    ff.tdata = r->is_object() ? *r : json::object();
    // topic changes as soon as the request goes out, while tdata holds the previous topic until
    // the reply. tdataOf tells which topic the stored data belongs to.
    ff.tdataOf = id;
  });
}

// Sends to "/api/forum/" plus path. On any reply answered runs first; a failure then goes to
// sendFailed and stops there. On success ok is shown unless empty, and then receives the reply's
// "data" member. Both callbacks may be empty.
void forumPost(playScene& s, const std::string& path, const json& body, const std::string& ok,
               std::function<void(const json&)> then, std::function<void()> answered) {
  playScene* sp = &s;
  using reply = std::expected<json, game::Failure>;
  auto done = [sp, ok, then = std::move(then), answered = std::move(answered)](const reply& r) {
    if (answered) answered();
    if (!r) return sendFailed(*sp, r.error());
    if (!ok.empty()) socialOf(*sp).say(ok);
    if (then) then(jm(loose::at(*r, "data")));
  };
  rest(s, "POST", "/api/forum/" + path, &body, std::move(done));
}

// f.mode picks the form: "edit", "forum", "topic" or "reply"; in any other mode nothing is sent.
// Each branch checks its own fields before posting, so a refusal leaves the typed text and sending
// untouched.
void forumSubmit(playScene& s) {
  forumTab& f = forumOf(s);
  if (f.sending) return;
  const std::string title = fTrim(kit.value("forum.title")), about = fTrim(kit.value("forum.desc"));
  const std::string text = fTrim(f.body.text);
  playScene* sp = &s;
  auto refuse = [&](const char* key) { socialOf(s).sayBad(lang::Text(key)); };
  // The body is cleared only when the answer comes; until then Post waits.
  auto post = [&](const std::string& path, const json& fields, const std::string& ok,
                  std::function<void(const json&)> then) {
    f.sending = true;
    // sending is released through answered, which runs on failure too, so a refused post can be
    // sent again.
    forumPost(s, path, fields, ok, std::move(then), [sp] { forumOf(*sp).sending = false; });
  };
  if (f.mode == "edit") {
    if (text.empty()) return refuse("social_forum.a_post_cannot_be_empty");
    // The edit belongs to the topic shown when it was sent.
    const uint64_t topic = f.topic;
    const int tpage = f.tpage;
    post("edit", {{"id", f.editID}, {"body", text}}, lang::Text("social_forum.post_edited"),
         [sp, topic, tpage](const json&) {
           forumOf(*sp).body.text.clear();
           forumTopic(*sp, topic, tpage);
         });
  } else if (f.mode == "forum") {
    if (title.empty()) return refuse("social_forum.a_forum_needs_a_title");
    // Copied now because the reader may have moved to another forum before the reply comes.
    const uint64_t parent = f.forum;
    post("forum", {{"parent", parent}, {"title", title}, {"desc", about}}, lang::Text("social_forum.forum_made"),
         [sp, parent](const json&) { forumShow(*sp, parent, 1); });
  } else if (f.mode == "topic") {
    if (title.empty() || text.empty()) return refuse("social_forum.a_topic_needs_a_title_and");
    // The new topic's id is known only from the reply, so it is read there and the topic opened at
    // page 1.
    post("topic", {{"forum", f.forum}, {"title", title}, {"desc", about}, {"body", text}},
         lang::Text("social_forum.topic_started"), [sp](const json& d) { forumTopic(*sp, chatId(loose::at(d, "id")), 1); });
  } else if (f.mode == "reply") {
    if (text.empty()) return refuse("social_forum.write_something_first");
    const uint64_t topic = f.topic;
    post("reply", {{"topic", topic}, {"body", text}}, lang::Text("social_forum.reply_posted"),
         [sp, topic](const json&) {
           forumOf(*sp).body.text.clear();
           // Asks for forumLastPage rather than the page the reply was written on, unlike an edit,
           // which returns to its own page.
           forumTopic(*sp, topic, forumLastPage);
         });
  }
}

// Nothing is sent until the dialog is confirmed. The id and then are held by the dialog's
// callback, and then runs only after the server reports success.
void forumDelete(playScene& s, uint64_t id, const std::string& what, std::function<void()> then) {
  playScene* sp = &s;
  confirm(lang::T("social_forum.delete_s_this_cannot_be_taken_back", what), lang::Text("social_forum.delete"), "danger",
          [sp, id, then = std::move(then)] {
            forumPost(*sp, "delete", {{"id", id}}, lang::Text("social_forum.deleted"), [then](const json&) {
              if (then) then();
            });
          });
}

void forumSearch(playScene& s, const std::string& q) {
  // Measured with utf8::count rather than q.size(), because a single accented letter already takes
  // two bytes.
  if (utf8::count(q) < 2) {
    socialOf(s).sayBad(lang::Text("social_forum.type_at_least_two_letters_to"));
    return;
  }
  std::string e = game::queryEscape(q);
  // Writes spaces in the query as "+": "red%20fox" becomes "red+fox". A "%20" typed by the user is
  // not touched, since escaping its percent sign gives "%2520".
  for (size_t at = e.find("%20"); at != std::string::npos; at = e.find("%20", at + 1)) e.replace(at, 3, "+");
  playScene* sp = &s;
  rest(s, "GET", "/api/forum/search?q=" + e, nullptr, [sp, q](const std::expected<json, game::Failure>& r) {
    if (!r) return forumBad(*sp, r.error());
    forumTab& f = forumOf(*sp);
    // Set together with hits when the reply arrives, so query names the search whose hits are
    // stored. After a failure both keep their old values.
    f.query = q;
    f.hits = r->is_object() ? *r : json::object();
  });
}

void forumLogLoad(playScene& s) {
  playScene* sp = &s;
  rest(s, "GET", "/api/forum/log", nullptr, [sp](const std::expected<json, game::Failure>& r) {
    if (!r) return forumBad(*sp, r.error());
    forumOf(*sp).log = r->is_object() ? *r : json::object();
  });
}

// Builds the quote in the form drawPostText recognises. With author Ann and body "a\r\nb" the
// result is the heading line, "> a", "> b" and a blank line, which separates the quote from the
// answer typed below it.
std::string quoteOf(std::string_view author, std::string_view body) {
  const std::vector<char32_t> rs = utf8::decode(fTrim(body));
  // Cuts by code point, not by byte, so no character is split. The dots follow only if something
  // was cut; a body of exactly forumQuoteMax gets none.
  std::string text = utf8::encode(rs, 0, std::min(rs.size(), forumQuoteMax));
  if (rs.size() > forumQuoteMax) text += "...";
  std::string out = lang::T("social_forum.s_wrote", std::string(author)) + "\n";
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    out += "> " + line + "\n";
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out + "\n";
}

// Gathers neighbouring lines of one kind into a block and draws each block in one go. "> a\n>
// b\nc" gives a dim block "| a\n| b" followed by a plain block "c".
void drawPostText(pane& p, std::string_view body) {
  std::vector<std::string> block;
  bool quoting = false;
  auto flush = [&] {
    if (block.empty()) return;
    std::string joined;
    for (size_t i = 0; i < block.size(); ++i) joined += (i ? (quoting ? "\n| " : "\n") : "") + block[i];
    if (quoting) p.dim("| " + joined);
    else p.textBlockW(joined, 14, colText, p.w);
    block.clear();
  };
  size_t from = 0;
  for (;;) {
    const size_t nl = body.find('\n', from);
    std::string line(body.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
    // Needs the space after the sign, or the sign alone for an empty quoted line; ">x" stays plain
    // text.
    const bool quote = line == ">" || line.starts_with("> ");
    if (quote) line = line.size() > 1 ? line.substr(2) : std::string();
    // Has to come before quoting changes, because flush uses it to decide how the gathered lines
    // are drawn.
    if (quote != quoting) flush();
    quoting = quote;
    block.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  // The loop ends with the last line still gathered, so without this call the final block would
  // not be drawn.
  flush();
}

// A time of zero or less counts as unknown and gives an empty string, so the remark is shown
// without its date.
std::string remarkWhen(int64_t at) { return at > 0 ? lang::T("social_forum.on_s", socTime(at)) : std::string(); }

std::string remarkWho(std::string_view name) { return name.empty() ? std::string("someone") : std::string(name); }

std::string stickyRemark(const json& t) {
  return lang::T("social_forum.made_sticky_by_s_s", remarkWho(loose::text(t, "sticky_by")), remarkWhen(chatInt(loose::at(t, "sticky_at"))));
}

std::string lockedRemark(const json& t) {
  return lang::T("social_forum.locked_by_s_s_only_the_empire", remarkWho(loose::text(t, "locked_by")),
                 remarkWhen(chatInt(loose::at(t, "locked_at"))));
}

std::string removedRemark(std::string_view, const json& x) {
  const json& mod = loose::at(x, "removed_mod");
  // Only a JSON true names the moderator. A missing value, or a 1 or "true", reads as removal by
  // the author.
  const std::string who = mod.is_boolean() && mod.get<bool>()
                              ? lang::T("social_forum.moderator_s", remarkWho(loose::text(x, "removed_by")))
                              : lang::Text("social_forum.its_author");
  return lang::T("social_forum.this_message_was_removed_by_s_s", who, remarkWhen(chatInt(loose::at(x, "removed_at"))));
}

// Any kind other than "forum_deleted" is worded as a deleted topic. The count is passed twice:
// beside the key, and again as the last value for the text.
std::string forumLogText(const json& x) {
  const int64_t n = chatInt(loose::at(x, "count"));
  const char* key = loose::text(x, "kind") == "forum_deleted" ? "social_forum.s_deleted_the_forum_s_its"
                                                          : "social_forum.s_deleted_the_topic_s_with";
  return lang::N(key, n, loose::text(x, "by"), loose::text(x, "title"), n);
}

int64_t forumAuthorID(const json& x) {
  // author_id wins whenever the key is present, even if its value is null. The contains check must
  // come first, since operator[] on a const json requires the key to exist.
  return wholeOf(jn(x.is_object() && x.contains("author_id") ? x["author_id"] : loose::at(x, "author")));
}

// Replying is allowed unless the data says otherwise: no can_reply key means yes, while a key
// holding anything but true, such as 1 or null, means no.
bool canReply(const json& d) {
  if (!d.is_object() || !d.contains("can_reply")) return true;
  const json& v = d["can_reply"];
  return v.is_boolean() && v.get<bool>();
}

}  // namespace qm::desk
