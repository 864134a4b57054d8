// The forum page's views. Every view is drawn from forumTab alone each
// frame; a click changes the tab's state at once or starts a request whose
// answer does, and the view stops drawing in the frame where it changed.
#include "internal/desk/social/forum_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/forum_look.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;

// Clamps before narrowing, so a huge number from the server cannot wrap, and small sums such as
// posts − 1 still fit an int at either bound.
int fpInt(const json& o, const char* key) {
  return static_cast<int>(std::clamp<int64_t>(chatInt(loose::at(o, key)), -(int64_t{1} << 30), int64_t{1} << 30));
}

// Text of blanks alone gives an empty string. Once a first non-blank is found a last one exists
// too, so e needs no test: "  a b " has b = 2 and e = 4 and gives the 3 characters "a b".
std::string fpTrim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The pane's content left edge, the top of the element at the cursor on the
// screen, and the content width.
double fpLeft(const pane& p) { return p.r.x + 14 + p.ind; }
// Follows the cursor, so callers read it before they advance p.cy. With the pane at y 100 and
// scrolled by 250, content at 300 lands at 150.
double fpTop(const pane& p) { return p.r.y + p.cy - p.sc->y; }

// The pointer has to be in the pane as well as in r, so the hidden part of a row scrolled half out
// does not light it; an open modal or a held press stops the wash too.
bool fpHover(const pane& p, rect r) {
  const auto [px, py] = pointer();
  return r.has(px, py) && p.r.has(px, py) && !kit.modalOn() && !kit.hold;
}

std::string lastPostWho(const json& x) { return loose::text(loose::at(x, "last"), "author"); }
std::string lastPostWhen(const json& x) {
  // A missing or zero time gives an empty text instead of a date at the start of the epoch.
  const int64_t at = chatInt(loose::at(loose::at(x, "last"), "at"));
  return at > 0 ? socTime(at) : std::string();
}

// The narrow rows' last-post phrase.
std::string lastPostPhrase(const json& x) {
  // Author and time may both be empty, so blanks left at the ends of the phrase are trimmed.
  return fpTrim(lang::T("social_forum.last_s_s", lastPostWho(x), lastPostWhen(x)));
}

// These two inputs live in the kit under their names, not in forumTab, and the new-topic and
// new-forum forms share them. Without clearing, one form would open with what was typed in the
// other.
void fpEmptyFields() {
  kit.setValue("forum.title", "");
  kit.setValue("forum.desc", "");
}

// Takes the keyboard focus off the text box when its form closes. The flag is cleared through the
// pointer, so this has to come before the pointer is dropped.
void fpDropArea(playScene& s) {
  socialState& st = socialOf(s);
  if (st.area) st.area->focused = false;
  st.area = nullptr;
}

}  // namespace

bool forumNarrow(const pane& p) { return p.r.w < forumNarrowBelow; }

// The number runs through the whole topic: on page 3 the post at index 4 is 2 × 20 + 4 + 1 = 45.
// Page 0 or less counts as page 1. It holds as long as the server's pages carry forumPerPage
// posts.
int forumPostNumber(int page, int i) { return (std::max(page, 1) - 1) * forumPerPage + i + 1; }

forumRowSpec forumRowOf(playScene&, const json& x, bool narrow) {
  forumRowSpec r;
  r.title = loose::text(x, "title");
  r.meta = loose::text(x, "desc");
  // For a forum "unread" is a count, while topicRowOf reads the same key as a flag.
  r.unread = chatInt(loose::at(x, "unread")) >= 1;
  const int topics = fpInt(x, "topics"), posts = fpInt(x, "posts");
  // A narrow row has no columns, so its count is a phrase with both numbers and last1 holds author
  // and time together; a wide row shows the topics alone under its heading. last2 is filled either
  // way, but forumRow draws it in wide rows only.
  r.count = narrow ? lang::T("social_forum.d_topics_d_posts", topics, posts) : std::to_string(topics);
  r.last1 = narrow ? lastPostPhrase(x) : lastPostWho(x);
  r.last2 = lastPostWhen(x);
  return r;
}

forumRowSpec topicRowOf(playScene& s, const json& x, bool narrow) {
  forumRowSpec r;
  r.title = loose::text(x, "title");
  r.meta = lang::T("social_forum.started_by_s_s", nameOf(s, forumAuthorID(x)), socTime(chatInt(loose::at(x, "created"))));
  r.pinned = loose::flag(x, "sticky");
  r.locked = loose::flag(x, "locked");
  r.unread = loose::flag(x, "unread");
  // "posts" includes the opening post, so 1 post means 0 replies; the max keeps a missing or zero
  // count from showing −1.
  const int replies = std::max(0, fpInt(x, "posts") - 1);
  r.count = narrow ? lang::N("social_forum.d_replies", replies, replies) : std::to_string(replies);
  r.last1 = narrow ? lastPostPhrase(x) : lastPostWho(x);
  r.last2 = lastPostWhen(x);
  return r;
}

bool forumTitleRow(pane& p, std::string_view title, std::string_view plate, bool enabled) {
  p.nl();
  const double L = fpLeft(p), W = p.w, y = fpTop(p);
  const double pw = plate.empty() ? 0 : textWidth(plate, 13) + 24;
  // The cursor moves on before the visibility test, so the page keeps the same height whether or
  // not this row is drawn. The list header and the rows below do the same.
  p.cy += 34;
  if (!paneShowAll && !p.vis({L, y, W, 34})) return false;
  // The 60 covers the plate's 24 of padding and a gap. With a label 40 wide the title may take W −
  // 100 and the plate starts at W − 64, which leaves 36 between them.
  forumEngrave(p.dst, fit(title, 18, W - (plate.empty() ? 0 : textWidth(plate, 13)) - 60), L, y + 4, 18,
               forumGoldText);
  if (plate.empty()) return false;
  return forumPlateAt(p, {L + W - pw, y + 3, pw, 24}, plate, enabled, true);
}

void forumListHeader(pane& p, std::string_view first, std::string_view middle, std::string_view last) {
  p.nl();
  const double L = fpLeft(p), W = p.w, y = fpTop(p);
  p.cy += 24;
  if (!paneShowAll && !p.vis({L, y, W, 24})) return;
  forumHeader(p.dst, {L, y, W, 24});
  forumEngrave(p.dst, first, L + 10, y + 4, 12, forumHeadText);
  // Narrow rows have no columns for the other two captions to stand over.
  if (forumNarrow(p)) return;
  // The offsets 208 and 172 are the ones forumRow uses for its count, centred, and its last post,
  // left-aligned; change them in both places or the captions leave their columns.
  forumEngrave(p.dst, middle, L + W - 208 - textWidth(middle, 12) / 2, y + 4, 12, forumHeadText);
  forumEngrave(p.dst, last, L + W - 172, y + 4, 12, forumHeadText);
}

bool forumRow(pane& p, const forumRowSpec& spec) {
  p.nl();
  const bool narrow = forumNarrow(p);
  // A narrow row is 14 taller because count and last post go on a third line instead of into
  // columns.
  const double L = fpLeft(p), W = p.w, y = fpTop(p), h = narrow ? 64 : 50;
  const rect r{L, y, W, h};
  p.cy += h;
  if (!paneShowAll && !p.vis(r)) return false;
  kit.note(spec.title, r);
  Image& dst = p.dst;
  forumIron(dst, r, fpHover(p, r));
  if (spec.pinned) fillRect(dst, L, y + 1, 3, h - 2, forumPinStripe);
  double start = L + 10;
  // start is the running left edge of the title. The bead moves it from L + 10 to L + 25, and each
  // tag then adds its own width plus 6, so the title begins after whatever marks are shown.
  if (spec.unread) {
    forumBead(dst, L + 10, y + 9);
    start = L + 25;
  }
  if (spec.pinned) start += forumTag(dst, start, y + 7, lang::Text("social_forum.tag_pinned"), false);
  if (spec.locked) start += forumTag(dst, start, y + 7, lang::Text("social_forum.tag_locked"), true);
  // Wide rows keep 240 on the right for the two columns, so title and meta are cut before they
  // reach the count.
  const double R = narrow ? 0 : 240;
  forumEngrave(dst, fit(spec.title, 15, L + W - R - start - 8), start, y + 6, 15, forumGoldText);
  drawText(dst, fit(spec.meta, 12, W - R - 20), L + 10, y + 29, 12, colDim);
  if (narrow) {
    drawText(dst, fit(fpTrim(spec.count + "  " + spec.last1), 12, W - 20), L + 10, y + 45, 12, colText);
  } else {
    forumEngrave(dst, spec.count, L + W - 208 - textWidth(spec.count, 14) / 2, y + 16, 14, colText);
    drawText(dst, fit(spec.last1, 12, 164), L + W - 172, y + 10, 12, colText);
    drawText(dst, fit(spec.last2, 12, 164), L + W - 172, y + 28, 12, colDim);
  }
  // The whole row is the click target. It only reports the click; the caller opens the forum or
  // topic and stops drawing.
  return p.hit(r);
}

void drawForumPage(playScene& s, pane& p) {
  const auto me = s.player();
  if (!me || me->Empire.empty()) {
    p.h3(lang::Text("social_forum.forum"));
    p.textBlockW(lang::Text("social_forum.the_forums_belong_to_an_empire"), 14, colText, p.w);
    return;
  }
  forumTab& f = forumOf(s);
  if (!f.asked) {
    // Set before the load starts, so the following frames do not ask again while the answer is on
    // its way.
    f.asked = true;
    forumOpened(s);
  }
  // The order is a stack of views: the form covers search, search covers the log, then come the
  // open topic and the list. Closing one uncovers what lay below without a request; cancelling a
  // reply, for instance, shows the topic again because f.topic was left alone.
  if (!f.mode.empty()) drawForumCompose(s, p);
  else if (!f.hits.is_null()) drawForumSearch(s, p);
  else if (!f.log.is_null()) drawForumLog(s, p);
  else if (f.topic != 0) drawForumTopic(s, p);
  else if (f.loaded) drawForumList(s, p);
  else p.dim(lang::Text("social_forum.loading"));
}

void drawForumList(playScene& s, pane& p) {
  forumTab& f = forumOf(s);
  const json& d = f.data;
  // Copies, because the callbacks below run when an answer comes, and the tab may show another
  // forum or page by then.
  const uint64_t forum = f.forum;
  const int page = f.page;
  const bool sub = forum != 0;
  const json& path = loose::list(d, "path");
  if (sub) {
    p.nl();
    if (p.link(lang::Text("social_forum.forums"))) return forumShow(s, 0, 1);
    // path is a reference into the tab's data, so a click returns at once and the loop does not go
    // on over a list that the call may have changed.
    for (const json& e : path) {
      p.label("/", colDim);
      if (p.link(loose::text(e, "title"))) return forumShow(s, chatId(loose::at(e, "id")), 1);
    }
  }
  // A new topic starts with an empty text and empty fields. Returning ends the list for this
  // frame; the next one draws the form, since a set mode comes first.
  if (forumTitleRow(p, sub ? loose::text(d, "title") : lang::Text("social_forum.forums_2"),
                    lang::Text("social_forum.new_topic"), true)) {
    f.mode = "topic";
    f.body.text.clear();
    fpEmptyFields();
    return;
  }
  p.nl();
  playScene* sp = &s;
  if (chatInt(loose::at(d, "unread")) > 0 && forumAction(p, lang::Text("social_forum.mark_all_read"), false)) {
    // Reloads the forum and page that were on screen at the click, so the unread marks come from a
    // fresh answer. At the top level the forum sent is 0.
    forumPost(s, "mark_read", {{"forum", forum}}, "", [sp, forum, page](const json&) { forumShow(*sp, forum, page); });
  }
  // The log hangs on "can_lock", while making and deleting forums hang on "can_moderate"; the two
  // flags are read separately.
  if (loose::flag(d, "can_lock") && forumAction(p, lang::Text("social_forum.log"), false)) forumLogLoad(s);
  const bool moderate = loose::flag(d, "can_moderate");
  if (moderate && forumAction(p, lang::Text("social_forum.new_forum"), false)) {
    f.mode = "forum";
    fpEmptyFields();
    return;
  }
  if (sub && moderate && forumAction(p, lang::Text("social_forum.delete_this_forum"), true)) {
    // The path ends with the forum on screen, so the entry before it is the parent. With entries
    // A, B, C the list returns to B after C is deleted; with a single entry it returns to 0, the
    // top level.
    const uint64_t parent = path.size() >= 2 ? chatId(loose::at(path[path.size() - 2], "id")) : 0;
    forumDelete(s, forum, lang::Text("social_forum.this_forum_and_everything_in_it"),
                [sp, parent] { forumShow(*sp, parent, 1); });
  }
  p.gap(4);
  const bool narrow = forumNarrow(p);
  const json& forums = loose::list(d, "forums");
  if (!forums.empty()) {
    forumListHeader(p, lang::Text("social_forum.forum_2"), lang::Text("social_forum.contents"),
                    lang::Text("social_forum.last_post"));
    // Forums and topics each get a heading only when there are rows to put under it, and a click
    // in either list leaves the function before the loop reads another element.
    for (const json& x : forums)
      if (forumRow(p, forumRowOf(s, x, narrow))) return forumShow(s, chatId(loose::at(x, "id")), 1);
    p.gap(8);
  }
  const json& topics = loose::list(d, "topics");
  if (!topics.empty()) {
    forumListHeader(p, lang::Text("social_forum.topic"), lang::Text("social_forum.replies"),
                    lang::Text("social_forum.last_post"));
    for (const json& x : topics)
      if (forumRow(p, topicRowOf(s, x, narrow))) return forumTopic(s, chatId(loose::at(x, "id")), 1);
  } else {
    p.dim(lang::Text("social_forum.no_topics_here_yet"));
  }
  p.nl();
  int chosen = 0;
  // The callback only notes the page, and the move is made after pager has returned. 0 stands for
  // no choice, as pages count from 1.
  pager(p, "forum", fpInt(d, "page"), fpInt(d, "pages"), [&](int n) { chosen = n; });
  if (chosen > 0) return forumShow(s, forum, chosen);
  p.gap(6);
  drawForumSearchBox(s, p);
}

void drawForumTopic(playScene& s, pane& p) {
  forumTab& f = forumOf(s);
  const json& d = f.tdata;
  // Only the answer for the topic asked for is shown: until it comes the
  // page waits, so that a reply always goes to the topic on the screen.
  if (f.tdataOf != f.topic) {
    p.dim(lang::Text("social_forum.loading"));
    return;
  }
  const json& t = loose::at(d, "topic");
  const uint64_t topic = f.topic, forum = chatId(loose::at(d, "forum"));
  const int tpage = f.tpage;
  const bool reply = canReply(d);
  const double L = fpLeft(p), W = p.w;
  // Shared by the plate at the top and the one at the bottom. It empties the text, so a reply
  // started here does not begin with an earlier draft or quote.
  auto startReply = [&] {
    f.mode = "reply";
    f.body.text.clear();
  };

  p.nl();
  // Read before the links are placed, so the Reply plate can be set at the right end of this same
  // row by position, outside the row flow.
  const double rowY = fpTop(p);
  if (p.link(lang::Text("social_forum.forums"))) return forumShow(s, forum, 1);
  p.label("/", colDim);
  p.label(fit(loose::text(t, "title"), 14, W - 200), colDim);
  if (reply) {
    const std::string label = lang::Text("social_forum.reply");
    const double pw = textWidth(label, 13) + 24;
    if (forumPlateAt(p, {L + W - pw, rowY + 1, pw, 24}, label, true, true)) return startReply();
  }

  const bool sticky = loose::flag(t, "sticky"), locked = loose::flag(t, "locked");
  p.gap(2);
  {
    const double y = fpTop(p);
    p.cy += 32;
    if (paneShowAll || p.vis({L, y, W, 32})) {
      // Each tag moves x on, and the title gets what is left of the width.
      double x = L;
      if (sticky) x += forumTag(p.dst, x, y + 6, lang::Text("social_forum.tag_pinned"), false);
      if (locked) x += forumTag(p.dst, x, y + 6, lang::Text("social_forum.tag_locked"), true);
      forumEngrave(p.dst, fit(loose::text(t, "title"), 19, L + W - x), x, y + 4, 19, forumGoldText);
    }
  }
  if (const std::string desc = loose::text(t, "desc"); !desc.empty()) p.dim(desc);
  if (sticky) p.dim(stickyRemark(t));

  playScene* sp = &s;
  // Holds copies of the topic and of the tab's page, so the reload returns to the page where the
  // click was made even if the tab has moved on meanwhile.
  auto reload = [sp, topic, tpage](const json&) { forumTopic(*sp, topic, tpage); };
  if (loose::flag(d, "can_lock")) {
    p.nl();
    // Each action sends the wanted value of one flag, not a toggle: for a pinned topic "sticky" is
    // false. The other flag is left out of the request.
    if (forumAction(p, lang::Text(sticky ? "social_forum.unpin" : "social_forum.pin_to_the_top"), false))
      forumPost(s, "flags", {{"id", topic}, {"sticky", !sticky}}, "", reload);
    if (forumAction(p, lang::Text(locked ? "social_forum.unlock" : "social_forum.lock"), false))
      forumPost(s, "flags", {{"id", topic}, {"locked", !locked}}, "", reload);
  }

  // A missing or zero page counts as 1, which also keeps the post numbers right.
  const int page = std::max(1, fpInt(d, "page")), pages = fpInt(d, "pages");
  int chosen = 0;
  auto pick = [&](int n) { chosen = n; };
  // The two pagers need different names to be separate controls. They can share pick and chosen,
  // because a choice made in this one returns before the second is drawn.
  pager(p, "topictop", page, pages, pick);
  if (chosen > 0) return forumTopic(s, topic, chosen);
  p.gap(4);

  const json& posts = loose::list(d, "posts");
  for (size_t i = 0; i < posts.size(); ++i) {
    // Takes the post's number in the whole topic, not its index on the page.
    drawForumPost(s, p, d, posts[i], forumPostNumber(page, static_cast<int>(i)));
    // A click in the post changed the view: the rest of this frame's drawing
    // would read a reply that is no longer the one shown.
    if (!f.mode.empty() || f.topic != topic) return;
  }
  // The remark stands after the last post of the topic, so it waits for the last page. With
  // "pages" missing, 1 >= 0 holds and it is shown.
  if (locked && page >= pages) {
    p.gap(2);
    p.dim(lockedRemark(t));
  }
  p.nl();
  pager(p, "topic", page, pages, pick);
  if (chosen > 0) return forumTopic(s, topic, chosen);
  p.gap(4);
  if (reply) {
    if (forumPlate(p, lang::Text("social_forum.reply"), true, true)) startReply();
  } else {
    p.dim(lang::Text("social_forum.this_topic_is_locked_only_the"));
  }
}

// The card's height depends on its text, yet the plates must lie under the text. So the body is
// measured first, then the plates are drawn, then the text and the actions over them. Clicks on
// the actions are carried out at the very end, after the pane's indent, width and cursor are back
// in order.
void drawForumPost(playScene& s, pane& p, const json& d, const json& x, int n) {
  forumTab& f = forumOf(s);
  p.nl();
  const double L = fpLeft(p), W = p.w, top = fpTop(p);
  Image& dst = p.dst;
  // A removed post keeps its place as one line, 30 high with a gap of 4, and offers no actions.
  // Its number is still used up, so the posts after it keep theirs.
  if (loose::flag(x, "removed")) {
    const rect r{L, top, W, 30};
    p.cy += 34;
    if (!paneShowAll && !p.vis(r)) return;
    forumIron(dst, r, false);
    drawText(dst, fit(removedRemark(loose::text(x, "author"), x), 12, W - 20), L + 10, top + 8, 12, colDim);
    return;
  }
  const int64_t aid = forumAuthorID(x);
  const std::string name = nameOf(s, aid);
  const std::string body = loose::text(x, "body");
  const bool quote = canReply(d), edit = loose::flag(x, "can_edit"), del = loose::flag(x, "can_delete");
  // The strip takes room only when at least one action will stand in it.
  const double strip = quote || edit || del ? 30 : 0;
  // W − 20 has to equal the width set for drawing below; otherwise lines would wrap differently
  // and the text would not fit the card.
  const double bodyH = forumMeasure(p, W - 20, [&](pane& q) { drawPostText(q, body); });
  // 32 is the header's 24 plus a gap of 8. A body 57 high with actions gives 32 + 57 + 6 + 30 =
  // 125, and the next post starts 8 lower, at 133.
  const double H = 32 + bodyH + 6 + strip;
  const rect card{L, top, W, H};
  const double cy0 = p.cy;
  const auto me = s.player();
  // No report mark on one's own posts, nor without a known author or player.
  const bool flag = aid > 0 && me && aid != me->ID;
  const uint64_t id = chatId(loose::at(x, "id")), topic = f.topic;
  const bool visible = paneShowAll || p.vis(card);
  if (visible) {
    forumHeader(dst, {L, top, W, 24});
    forumIron(dst, {L, top + 24, W, H - 24}, false);
    forumEngrave(dst, name, L + 10, top + 4, 13, forumHeadText);
    const std::string when = "#" + std::to_string(n) + "  -  " + socTime(chatInt(loose::at(x, "created"))) +
                             (chatInt(loose::at(x, "edited")) > 0 ? lang::Text("social_forum.edited") : std::string());
    // With the mark the text ends 34 from the right edge instead of 10, because the mark takes the
    // space from 22 to 4 before that edge.
    forumEngrave(dst, when, L + W - (flag ? 34 : 10) - textWidth(when, 12), top + 5, 12, forumHeadText);
    // The hooks may be unset, so each is tested before use. Names do not react while a dialog or
    // modal is open, so a click meant for it cannot open a profile behind it.
    if (aid > 0 && !s.dlg && !kit.modalOn() && playHook.nameLinkMark &&
        playHook.nameLinkMark(dst, {L + 10, top, textWidth(name, 13) + 2, 24}, p.r) && playHook.openProfile)
      playHook.openProfile(s, aid, name);
    if (flag && playHook.reportMarkAt && playHook.reportMarkAt(s, dst, {L + W - 22, top + 2, 18, 18}, card, p.r) &&
        playHook.askReport)
      playHook.askReport(s, lang::T("social_forum.forum_post_by_s", name),
                         json{{"kind", "forum"}, {"topic", topic}, {"ref", std::to_string(id)}});
  }
  const double ind = p.ind, w = p.w;
  p.ind += 10;
  p.w = W - 20;
  p.cy = cy0 + 32;
  if (visible) drawPostText(p, body);
  // Set from cy0 and the measured height, not from where the drawing stopped, so the layout is the
  // same when the card is out of view and its text was skipped.
  p.cy = cy0 + 32 + bodyH + 6;
  p.cx = p.rowH = 0;
  bool quoted = false, edited = false, deleted = false;
  if (visible && strip > 0) {
    // The right is tested first, so an action that is not allowed is neither drawn nor clickable.
    quoted = quote && forumAction(p, lang::Text("social_forum.quote"), false);
    edited = edit && forumAction(p, lang::Text("social_forum.edit"), false);
    const bool first = loose::flag(x, "first");
    deleted = del && forumAction(p, lang::Text(first ? "social_forum.delete_the_topic" : "social_forum.delete_3"), true);
  }
  // Restored before any click is acted on, so the page goes on below the card with its own indent
  // and width in every case.
  p.ind = ind;
  p.w = w;
  p.cx = p.rowH = 0;
  p.cy = cy0 + H + 8;
  // Setting the mode is what drawForumTopic looks for after each post; it then stops drawing for
  // this frame. The quote replaces whatever text the box held.
  if (quoted) {
    f.mode = "reply";
    f.body.text = quoteOf(name, body);
  } else if (edited) {
    // Editing starts from the post's raw text, and editID records which post it belongs to.
    f.mode = "edit";
    f.editID = id;
    f.body.text = body;
  } else if (deleted) {
    playScene* sp = &s;
    // Deleting the first post removes the topic, so there is nothing to reload and the view goes
    // to its forum. For another post the same topic and page are loaded again.
    if (loose::flag(x, "first")) {
      const uint64_t forum = chatId(loose::at(d, "forum"));
      forumDelete(s, id, lang::Text("social_forum.the_whole_topic"), [sp, forum] { forumShow(*sp, forum, 1); });
    } else {
      const int tpage = f.tpage;
      forumDelete(s, id, lang::Text("social_forum.this_post"), [sp, topic, tpage] { forumTopic(*sp, topic, tpage); });
    }
  }
}

void drawForumCompose(playScene& s, pane& p) {
  forumTab& f = forumOf(s);
  const std::string mode = f.mode;
  // The last title serves "topic" and any mode not named before it.
  const char* title = mode == "edit"    ? "social_forum.edit_your_post"
                      : mode == "forum" ? "social_forum.new_forum"
                      : mode == "reply" ? "social_forum.reply"
                                        : "social_forum.new_topic";
  forumTitleRow(p, lang::Text(title), "", false);
  // A new topic gets both the two fields and the text box, a new forum the fields only, a reply or
  // an edit the box only.
  if (mode == "forum" || mode == "topic") {
    p.input("forum.title", lang::Text("social_forum.title"), 520, forumTitleMax);
    p.input("forum.desc", lang::Text("social_forum.about_optional"), 520, forumDescMax);
  }
  if (mode != "forum") {
    p.nl();
    p.dim(lang::Text("social_forum.text"));
    areaBox(s, p, f.body, 220);
  }
  p.nl();
  // Disabled while a post is on its way, so a second click does not reach forumSubmit.
  if (forumPlate(p, lang::Text("social_forum.post"), !f.sending, true)) return forumSubmit(s);
  if (forumPlate(p, lang::Text("social_forum.cancel"), true, false)) {
    // Leaves the typed text in f.body. That does no harm to the next form, as the reply, quote,
    // edit and new-topic actions in this file each set or empty it when they open one.
    f.mode.clear();
    fpDropArea(s);
  }
}

void drawForumSearchBox(playScene& s, pane& p) {
  p.input("forum.search", lang::Text("social_forum.search_the_forums"), 320, forumSearchMax);
  // Trimmed here, so blanks around the words do not reach the search.
  if (p.button(lang::Text("social_forum.search"))) forumSearch(s, fpTrim(kit.value("forum.search")));
}

void drawForumSearch(playScene& s, pane& p) {
  forumTab& f = forumOf(s);
  if (p.link(lang::Text("social_forum.back_to_the_forums"))) {
    // Null is what marks the search view as closed; an empty result is not null and still shows
    // the view with its message.
    f.hits = nullptr;
    return;
  }
  p.h3(lang::T("social_forum.search_s", f.query));
  const json& hits = loose::list(f.hits, "hits");
  if (hits.empty()) {
    p.dim(lang::Text("social_forum.nothing_found_every_word_you_typed"));
    return;
  }
  std::vector<trow> rows;
  rows.reserve(hits.size());
  for (const json& h : hits) {
    trow r;
    // A hit that is not the opening post is marked as a reply after the topic's title.
    r.cells.push_back({loose::text(h, "topic_title") + (loose::flag(h, "first") ? std::string() : lang::Text("social_forum.reply_2"))});
    r.cells.push_back({loose::text(h, "snippet")});
    r.cells.push_back({nameOf(s, chatInt(loose::at(h, "author_id")))});
    r.cells.push_back({socTime(chatInt(loose::at(h, "at")))});
    rows.push_back(std::move(r));
  }
  const tableClick c = p.table({lang::Text("social_forum.topic"), lang::Text("social_forum.found"),
                                lang::Text("social_forum.by"), lang::Text("social_forum.when")},
                               {0.25, 0.45, 0.15, 0.15}, rows);
  // A negative row means no click. The upper bound is checked as well, since the index goes
  // straight into hits.
  if (c.row >= 0 && static_cast<size_t>(c.row) < hits.size()) {
    // The id is copied out first: hits is a reference into f.hits, which the next line discards.
    // The topic opens at page 1 even when the hit is a reply further on.
    const uint64_t topic = chatId(loose::at(hits[static_cast<size_t>(c.row)], "topic"));
    f.hits = nullptr;
    forumTopic(s, topic, 1);
  }
}

void drawForumLog(playScene& s, pane& p) {
  forumTab& f = forumOf(s);
  if (p.link(lang::Text("social_forum.back_to_the_forums"))) {
    // Null closes the log view, and the next frame shows the topic or list that was open under it.
    f.log = nullptr;
    return;
  }
  p.h3(lang::Text("social_forum.forum_log"));
  p.dim(lang::Text("social_forum.the_major_things_done_to_the"));
  const json& log = loose::list(f.log, "log");
  if (log.empty()) {
    p.textBlockW(lang::Text("social_forum.nothing_has_been_deleted"), 14, colText, p.w);
    return;
  }
  std::vector<trow> rows;
  rows.reserve(log.size());
  for (const json& e : log) {
    trow r;
    r.cells.push_back({socTime(chatInt(loose::at(e, "at")))});
    r.cells.push_back({forumLogText(e)});
    rows.push_back(std::move(r));
  }
  // The table's click result is not used: log rows are for reading only.
  p.table({lang::Text("social_forum.when"), lang::Text("social_forum.what_happened")}, {0.22, 0.78}, rows);
}

}  // namespace qm::desk
