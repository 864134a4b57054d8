/*
 * Draws the staff's list of reports, the history around one of them, and the trash mark that
 * deletes a chat message. The list arrives as text in the panel state, is parsed into the profile
 * state when it changes, and is drawn from there each frame. While a history is open it takes the
 * list's place, and dropping it brings the list back. Actions ask through the scene's dialog, send
 * an order and report the outcome with reportSay. Because answers come in later frames, callbacks
 * carry copied ids and a weak pointer to the history, not references into the parsed list.
 */
#include "internal/desk/profile/reports.h"

#include <chrono>
#include <memory>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/staffview.h"
#include "internal/desk/profile/state.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/tutorial/welcome.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Age at which a loaded list is fetched again while the tab is being drawn.
constexpr auto reportsReloadEvery = std::chrono::seconds(30);

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string upperFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Takes milliseconds and hands whole seconds on: 1500000 becomes 1500.
std::string shortTime(double ms) { return socTime(static_cast<int64_t>(ms / 1000)); }

// The list is kept as text by the chrome's poll; it is parsed again only
// when that text changes, not every frame.
const json& dataOf(playScene& s, const reportsTab& r) {
  profileState& p = profOf(s);
  // The null test makes the first call parse even when both texts are still empty. Whatever is
  // parsed ends up as an object, so the null test does not hold again and an unreadable text is
  // not parsed anew each frame. A new parse invalidates references into the old list.
  if (p.repsParsed.is_null() || p.repsFrom != r.data) {
    p.repsFrom = r.data;
    json d = jsontext::Parse(r.data.empty() ? std::string("{}") : r.data);
    p.repsParsed = d.is_object() ? std::move(d) : json::object();
  }
  return p.repsParsed;
}

// Entries that are not objects become {} instead of being dropped, so order and count stay those
// of the reply.
std::vector<json> objects(const json& list) {
  std::vector<json> out;
  if (!list.is_array()) return out;
  for (const json& v : list) out.push_back(v.is_object() ? v : json::object());
  return out;
}

// The reported line is found by comparing its id in decimal with ref: id 42 matches "42". With
// gold false no line is picked out, whatever its id.
void historyLine(pane& p, const json& l, const std::string& ref, bool gold) {
  std::string text = "[" + shortTime(loose::numberOnly(l, "at")) + "] " +
                     stripControls(loose::stringOnly(loose::at(l, "from"), "handle")) + ": " + stripControls(loose::stringOnly(l, "text"));
  if (loose::flag(l, "removed")) text += lang::T("report.removed");
  const bool mine = gold && std::to_string(prof::uid(loose::at(l, "id"))) == ref;
  p.textBlock(text, 14, mine ? colGold : colText);
}

void drawOne(playScene& s, pane& p, const json& rep, bool viewOnly) {
  p.nl();
  p.gap(10);
  const rect sep = p.abs(0, 0, p.w - p.ind, 1);
  if (paneShowAll || p.vis(sep)) fillRect(p.dst, sep.x, sep.y, sep.w, 1, colLine);
  p.gap(4);
  const std::string kind = loose::stringOnly(rep, "kind"), words = reportKindWords(kind);
  const json& handled = loose::at(rep, "handled");
  // A report counts as open when "handled" is absent, not an object or {}. Only a filled object
  // makes it closed.
  const bool open = !handled.is_object() || handled.empty();
  // The sentence takes the kind in two pieces, its first character in upper case and the rest:
  // "message" goes in as "M" and "essage". The size tests keep substr(1) from throwing on an empty
  // text.
  const rect head = p.textBlock(lang::T("report.s_s_reported_s", upperFirst(words).substr(0, words.empty() ? 0 : 1),
                                        words.size() > 1 ? words.substr(1) : std::string(),
                                        shortTime(loose::numberOnly(rep, "created"))),
                                14, colGold);
  if (open) markNew(p, head);
  p.dim(lang::T("report.s_belongs_to_s", reportByWords(rep),
                stripControls(loose::stringOnly(loose::at(rep, "target"), "name"))));
  const json& item = loose::at(rep, "item");
  if (const std::string title = stripControls(loose::stringOnly(item, "title")); !title.empty()) p.dim(title);
  p.textBlock("\"" + stripControls(loose::stringOnly(item, "text")) + "\"", 15, colText);
  const json& ctxList = loose::at(rep, "context");
  const size_t nCtx = ctxList.is_array() ? ctxList.size() : 0;
  // A chat needs two context entries where a mail needs one. Entries flagged as self are left out
  // below, so a chat whose context holds a single entry gets no heading.
  if ((kind == "chat" && nCtx >= 2) || (kind == "mail" && nCtx >= 1)) {
    const json& ctx = ctxList;
    p.dim(lang::T("report.just_before_it"));
    for (const json& c : ctx)
      if (!loose::flag(c, "self"))
        p.textBlock(stripControls(loose::stringOnly(c, "from")) + ": " + stripControls(loose::stringOnly(c, "text")), 13, colDim);
  }
  if (open) {
    p.nl();
    // rep points into the parsed list, and the handlers called here copy what they need from it.
    // They set the history or the dialog and leave the list itself alone, so the loop over it can
    // go on.
    if ((kind == "chat" || kind == "mail") && p.button(lang::T("report.view_history"))) reportHistoryOpen(s, rep);
    const json& target = loose::at(rep, "target");
    const int64_t player = loose::integer(target, "player");
    const std::string name = stripControls(loose::stringOnly(target, "name"));
    if (player > 0 && p.button(lang::T("report.profile_of_s", name))) openProfile(s, player, name);
    // A view-only viewer keeps the history and profile buttons above but gets none that changes a
    // report. Deleting also needs the report's own can_delete flag.
    if (!viewOnly) {
      if (p.button(lang::T("report.x_dismiss"), true, "danger")) askReportAction(s, rep, "dismiss");
      if (p.button(lang::T("report.resolve"), true, "good")) askReportAction(s, rep, "resolve");
      if (loose::flag(rep, "can_delete") && p.button(lang::T("report.delete_s", words), true, "danger"))
        askReportAction(s, rep, "delete");
    }
  } else {
    p.dim(lang::T("report.s_by_s_s", reportHandledWords(loose::stringOnly(handled, "action")),
                  stripControls(loose::stringOnly(handled, "by")), shortTime(loose::numberOnly(handled, "at"))));
  }
  p.nl();
}

}  // namespace

// An unknown kind is shown by its raw name, so a new kind still has a heading.
std::string reportKindWords(std::string_view kind) {
  if (kind == "chat") return lang::T("report.chat_message");
  if (kind == "mail") return "message";
  if (kind == "forum") return lang::T("report.forum_post");
  if (kind == "link_spam") return lang::T("report.link_from_a_new_player");
  if (kind == "empire_name") return lang::T("report.empire_name");
  if (kind == "player_name") return lang::T("report.player_name");
  if (kind == "blocked_run") return lang::T("report.several_blocked_messages_in_a_row");
  if (kind == "castle_name") return lang::T("report.castle_name");
  return std::string(kind);
}

// Gives the button's label and the word for the outcome sentence. Anything but "dismiss" and
// "delete" is treated as resolve.
std::pair<std::string, std::string> reportActionLabel(std::string_view action) {
  if (action == "dismiss") return {lang::T("report.dismiss"), "dismissed"};
  if (action == "delete") return {lang::T("report.delete"), "deleted"};
  return {lang::T("report.resolve"), "resolved"};
}

// Here an unknown action gives an empty text, unlike in reportActionLabel, so a closed report is
// not called resolved by default.
std::string reportHandledWords(std::string_view action) {
  if (action == "dismiss") return lang::T("report.dismissed");
  if (action == "resolve") return lang::T("report.resolved");
  if (action == "delete") return lang::T("report.deleted_and_resolved");
  return {};
}

// The count includes the named reporter: 3 adds "2 others", while 0 or 1 adds nothing. The number
// is passed twice, to choose the plural form and to fill the text.
std::string reportByWords(const json& rep) {
  std::string by = lang::T("report.by_s", stripControls(loose::stringOnly(loose::at(rep, "reporter"), "name")));
  const int64_t n = wholeOf(loose::numberOnly(rep, "count"));
  if (n > 1) by += lang::N("report.and_d_other_s", n - 1, n - 1);
  return by;
}

void askReportAction(playScene& s, const json& rep, const std::string& action) {
  const auto [label, past] = reportActionLabel(action);
  std::vector<std::string> lines;
  if (action == "dismiss") {
    lines = {lang::T("report.dismiss_this_report"), lang::T("report.nothing_needs_doing_about_it")};
  } else if (action == "delete") {
    lines = {lang::T("report.delete_this_s", reportKindWords(loose::stringOnly(rep, "kind"))),
             lang::T("report.it_is_removed_for_everyone_and")};
  } else {
    lines = {lang::T("report.mark_this_report_resolved"), lang::T("report.it_has_been_dealt_with")};
  }
  // Taken out now because rep may lie in the parsed list, which a poll can replace before a button
  // is pressed.
  const uint64_t id = prof::uid(loose::at(rep, "id"));
  auto d = std::make_shared<dialog>();
  d->title = label;
  d->lines = dialogLines(lines);
  d->buttons = {{label,
                 [&s, id, action, past = past] {
                   s.command("report_action", {{"report", id}, {"action", action}},
                             [&s, past](const game::Result& r) {
                               if (r.OK) reportSay(s, lang::T("report.the_report_was_s", past), false);
                               else reportSay(s, game::Sentence(r), true);
                               // Runs after a refusal too, since the list on show may then be out
                               // of date.
                               reportsLoad(s);
                             });
                 }},
                {lang::T("report.cancel"), nullptr}};
  s.dlg = std::move(d);
}

// Each opening makes a fresh object, not busy and without lines. Replacing the old one also cuts
// off its pending answer, which can no longer lock its weak pointer.
void reportHistoryOpen(playScene& s, const json& rep) {
  auto h = std::make_shared<reportHist>();
  h->id = prof::uid(loose::at(rep, "id"));
  h->ref = loose::stringOnly(loose::at(rep, "item"), "ref");
  h->kind = loose::stringOnly(rep, "kind");
  profOf(s).hist = h;
  reportHistoryLoad(s, 0);
}

// Loads one page of history; before 0 asks for the first, later calls pass the "next" of the
// previous reply.
void reportHistoryLoad(playScene& s, uint64_t before) {
  std::shared_ptr<reportHist> h = profOf(s).hist;
  // Only one page loads at a time. Two requests with the same position would put the same lines in
  // twice.
  if (!h || h->busy) return;
  h->busy = true;
  // A weak pointer, so that a history closed meanwhile is not kept alive and its late answer is
  // dropped.
  std::weak_ptr<reportHist> keep = h;
  s.command("report_context", {{"report", h->id}, {"before", before}}, [&s, keep, before](const game::Result& r) {
    auto h = keep.lock();
    if (!h) return;
    // Cleared before any of the returns below; otherwise a failed page would block the older-lines
    // button for good.
    h->busy = false;
    if (!r.OK) return reportSay(s, game::Sentence(r), true);
    const json d = jsontext::Parse(r.Data);
    if (!d.is_object()) return;
    std::vector<json> older = objects(loose::at(d, "lines"));
    // The new page goes in front: with 5, 6 held and 3, 4 arriving, the lines become 3, 4, 5, 6.
    older.insert(older.end(), h->lines.begin(), h->lines.end());
    h->lines = std::move(older);
    // The lines after and the thread are taken from the first page only, as further pages would
    // append them again.
    if (before == 0) {
      for (json& v : objects(loose::at(d, "after"))) h->after.push_back(std::move(v));
      for (json& v : objects(loose::at(d, "thread"))) h->thread.push_back(std::move(v));
    }
    h->more = loose::flag(d, "more");
    h->next = prof::uid(loose::at(d, "next"));
  });
}

void drawReportHistory(playScene& s, pane& p) {
  std::shared_ptr<reportHist> h = profOf(s).hist;
  if (!h) return;
  p.h3(lang::T("report.history_around_the_reported_line"));
  p.dim(lang::T("report.lines_a_moderator_removed_are_still"));
  p.nl();
  // The local pointer keeps the object alive past the reset. Returning here leaves the list to the
  // next frame.
  if (p.button(lang::T("report.back_to_the_reports"))) {
    profOf(s).hist.reset();
    return;
  }
  p.nl();
  if (h->more && p.button(lang::T("report.older_lines"), !h->busy) && !h->busy) reportHistoryLoad(s, h->next);
  p.nl();
  for (const json& t : h->thread)
    p.textBlock(stripControls(loose::stringOnly(t, "from")) + ": " + stripControls(loose::stringOnly(t, "text")), 13, colDim);
  for (const json& l : h->lines) historyLine(p, l, h->ref, true);
  if (!h->after.empty()) {
    p.dim(lang::T("report.after_it"));
    for (const json& l : h->after) historyLine(p, l, h->ref, false);
  }
  // The busy test keeps this from showing while the first page is still on its way.
  if (h->lines.empty() && h->thread.empty() && !h->busy) p.dim(lang::T("report.nothing_found"));
}

void drawReports(playScene& s, Game& g, Image& dst, rect body) {
  (void)g;
  reportsTab& r = panelOf(s).soc.reps;
  // The status needs a value before the drop-down below compares against it.
  if (r.status.empty()) r.status = "open";
  // The age counts only for a list that has loaded; one still awaited is not asked for again here.
  if (r.loaded && panelOf(s).clock() - r.loadedAt > reportsReloadEvery) reportsLoad(s);
  pane p = beginPane(dst, "soc.reports", body);
  // Ends the pane on the early returns for the history and the loading line as well.
  struct closer {
    pane& p;
    ~closer() { p.end(); }
  } close{p};
  if (profOf(s).hist) return drawReportHistory(s, p);
  const bool viewOnly = staffViewOnly(s);
  // Nothing drawn here changes the list at once: actions answer later.
  const json& d = dataOf(s, r);
  p.h3(lang::T("report.reports"));
  if (viewOnly) p.dim(lang::T("staffview.read_only"));
  const int64_t open = wholeOf(loose::numberOnly(d, "open"));
  p.dim(lang::T("report.d_open_d_resolved_d_dismissed", open, wholeOf(loose::numberOnly(d, "resolved")),
                wholeOf(loose::numberOnly(d, "dismissed"))));
  const std::string openLabel =
      open > 0 ? lang::T("report.s_d", lang::T("report.open"), open) : lang::T("report.open");
  const dropResult pick =
      syncDrop(p, "report.status", "", {{"open", openLabel}, {"closed", lang::T("report.closed")}}, r.status);
  if (pick.changed) {
    // Clearing loaded hides the rows of the former status at once, so open reports do not stand
    // under the closed heading while the new list is fetched.
    r.status = pick.value;
    r.loaded = false;
    reportsLoad(s);
  }
  p.nl();
  if (!r.loaded) return p.dim(lang::T("report.loading"));
  // Comes after the loading return, so reports are noted as seen only when the open list is really
  // on show to a view-only viewer.
  if (viewOnly && r.status == "open") noteReportsSeen(s);
  const json& list = loose::at(d, "reports");
  if (!list.is_array() || list.empty()) p.textBlock(lang::T("report.nothing_here"), 14, colText);
  // A named object lets the conditional below yield a reference, so a report is not copied for
  // each frame.
  static const json none = json::object();
  if (list.is_array())
    for (const json& rep : list) drawOne(s, p, rep.is_object() ? rep : none, viewOnly);
}

// All parts scale with r: at 20 wide the body runs from 5.2 to 14.8 and the slots are centred at
// 7.6, 10 and 12.4. The slots are drawn last, on top of the body.
void drawTrashIcon(Image& dst, rect r, bool hot) {
  const RGBA c = hot ? RGBA{255, 216, 132, 255} : RGBA{184, 160, 128, 255};
  fillRect(dst, r.x + 0.2 * r.w, r.y + 0.12 * r.h, 0.6 * r.w, 2, c);
  fillRect(dst, r.x + 0.38 * r.w, r.y + 0.04 * r.h, 0.24 * r.w, 2, c);
  fillRect(dst, r.x + 0.26 * r.w, r.y + 0.28 * r.h, 0.48 * r.w, 0.62 * r.h, c);
  const RGBA slotC{32, 24, 16, 255};
  for (double f : {0.38, 0.5, 0.62}) fillRect(dst, r.x + f * r.w - 0.5, r.y + 0.38 * r.h, 1, 0.42 * r.h, slotC);
}

// The icon shows while the pointer is in hover, but a click counts only on the mark itself. A
// dialog, modal or welcome message suppresses both.
bool trashMarkAt(playScene& s, Image& dst, rect mark, rect hover, rect clip) {
  if (s.dlg || kit.modalOn() || welcomeModal(s) || !hoveringIn(hover, clip)) return false;
  const bool hot = hoveringIn(mark, clip);
  drawTrashIcon(dst, mark, hot);
  return hot && clickedIn(mark, clip);
}

void askDeleteChat(playScene& s, const chatMsg& m) {
  // The id is copied because m may have left its list by the time the button is pressed.
  const uint64_t id = m.ID;
  auto d = std::make_shared<dialog>();
  d->title = lang::T("report.delete_message");
  d->lines = dialogLines({lang::T("report.delete_this_message_from_s", stripControls(m.From)),
                          lang::T("report.it_is_removed_for_everyone")});
  d->buttons = {{lang::T("report.delete"),
                 [&s, id] {
                   s.command("chat_delete", {{"ref", std::to_string(id)}}, [&s, id](const game::Result& r) {
                     if (!r.OK) return reportSay(s, game::Sentence(r), true);
                     // The channel is not carried along, so every channel's list is searched for
                     // the id. This happens only on success; a refused message stays on show.
                     for (auto& [key, list] : s.nav.chat.msgs)
                       std::erase_if(list, [id](const chatMsg& c) { return c.ID == id; });
                     reportSay(s, lang::T("report.message_deleted"), false);
                   });
                 }},
                {lang::T("report.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace qm::desk
