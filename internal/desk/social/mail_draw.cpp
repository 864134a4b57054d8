// The Messages tab's drawing: the list pane on the left with its boxes,
// filters, pagers and table (or check boxes while selecting), and on the
// right the composer, the block list, the open message or the hint.
#include <algorithm>
#include <string>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The list's table: the marks and title, the other party, the time and, in
// the sent box, the receipt; the clicked row, or -1.
int mailTable(pane& p, const std::string& box, const json& rows) {
  const bool sent = box == "sent";
  std::vector<std::string> heads = {lang::Text("social_mail.title_2"), lang::Text("social_mail.player"),
                                    lang::Text("social_mail.sent_2")};
  // The fractions add up to 1 and must match heads and the cells of a row in number: three
  // columns, or four in the sent box, where the receipt takes its width mostly from the title
  // (0.52 down to 0.38).
  std::vector<double> fr = {0.52, 0.26, 0.22};
  if (sent) {
    heads.push_back(lang::Text("social_mail.read_2"));
    fr = {0.38, 0.2, 0.21, 0.21};
  }
  std::vector<trow> out;
  for (const json& e : rows) {
    const bool inbox = box == "inbox";
    const bool fresh = inbox && !loose::flag(e, "read");
    std::string marks;
    if (fresh) marks += "* ";
    if (loose::flag(e, "urgent")) marks += "! ";
    if (inbox && loose::flag(e, "has_reward")) marks += lang::Of("[Reward] ");
    // The colour is chosen before the star is added, so a star alone does not turn a title gold: a
    // read, starred message without other marks stays colText.
    const RGBA tc = marks.empty() ? colText : colGold;
    if (inbox && loose::flag(e, "starred")) marks = lang::Text("social_mail.starred_mark") + marks;
    trow r;
    r.cells.push_back({marks + loose::text(e, "title"), tc});
    r.cells.push_back({loose::text(e, sent ? "to" : "from")});
    r.cells.push_back({socTime(chatInt(loose::at(e, "sent")))});
    if (sent) r.cells.push_back({receiptText(e)});
    r.fresh = fresh;
    out.push_back(std::move(r));
  }
  return p.table(heads, fr, out).row;
}

// Draws the list pane and acts on its buttons at once. Reloads go through mailLoad, which gets
// just a box and a page; the filters come from the tab and the search field, so they have to be
// stored before the call.
void drawList(playScene& s, pane& p) {
  mailTab& m = mailOf(s);
  // True when nothing covers the right-hand pane. The button of the current box is disabled just
  // in that case; with a message, the composer or the block list showing, it can still be clicked.
  const bool alone = !m.open.is_object() && !m.compose && !m.showBlk;
  const auto me = s.player();
  if (p.button(lang::Text("social_mail.inbox"), !(alone && m.box == "inbox"))) mailLoad(s, "inbox", 1);
  if (me && me->Unread > 0 && !(alone && m.box == "inbox")) markButton(p);
  if (p.button(lang::Text("social_mail.sent"), !(alone && m.box == "sent"))) mailLoad(s, "sent", 1);
  if (p.button(lang::Text("social_mail.write"), true, "good")) mailWrite(s, "", "", 0);
  if (p.button(lang::Text("social_mail.blocked"))) mailBlocked(s);
  p.nl();
  drawMailGroupAndSearch(s, p, std::min(p.w - 150, 240.0), true);
  p.nl();
  const std::vector<opt> kinds = {{"", lang::Text("social_mail.all")},
                                  {"personal", lang::Text("social_mail.players")},
                                  {"system", lang::Text("social_mail.game_and_admin")}};
  if (const dropResult d = syncDrop(p, "mail.kind", "", kinds, m.kind); d.changed) {
    // Page 1 is asked for because the current page number belongs to the old filter and may not
    // exist in the new result.
    m.kind = d.value;
    mailLoad(s, m.box, 1);
  }
  const bool inbox = m.box == "inbox";
  // Switching to the sent box disables this button but leaves m.unread as it was, so the filter
  // still applies to that request.
  if (p.button(lang::Text(m.unread ? "social_mail.unread_only_on" : "social_mail.unread_only"), inbox)) {
    m.unread = !m.unread;
    mailLoad(s, m.box, 1);
  }
  if (p.button(lang::Text("social_mail.delete_all_read"), inbox, "danger")) mailDeleteRead(s);
  if (p.button(lang::Text(m.selecting ? "social_mail.stop_selecting" : "social_mail.select"))) m.selecting = !m.selecting;
  p.nl();

  // The pane is not ended here, because drawMail calls p.end() after this function returns.
  if (!m.loaded) {
    p.dim(lang::Text("social_mail.loading"));
    return;
  }
  const json& d = m.data;
  const int64_t total = chatInt(loose::at(d, "total"));
  p.dim(lang::N("social_mail.s_d_message_s_d_unread", total, m.box, total, chatInt(loose::at(d, "unread"))));
  const int page = static_cast<int>(chatInt(loose::at(d, "page"))), pages = static_cast<int>(chatInt(loose::at(d, "pages")));
  playScene* sp = &s;
  const std::string box = m.box;
  auto go = [sp, box](int pg) { mailLoad(*sp, box, pg); };
  pager(p, "mailtop", page, pages, go);
  // A copy of the messages, in which an entry that is not an object becomes an empty one instead
  // of being dropped. Positions stay the same, so a clicked table row is also an index into rows.
  json rows = json::array();
  for (const json& e : ja(loose::at(d, "messages"))) rows.push_back(e.is_object() ? e : json::object());
  if (rows.empty()) {
    p.dim(lang::Text("social_mail.nothing_here"));
  } else if (m.selecting) {
    // The selection is rebuilt in each frame from the check boxes of the listed page, so messages
    // on other pages are not part of it. The message id in the key ties a tick to the message and
    // not to its place in the list.
    std::vector<uint64_t> picked;
    for (const json& e : rows) {
      const uint64_t id = chatId(loose::at(e, "id"));
      const std::string label = fit(loose::text(e, "title"), 14, p.w - 150) + "  (" +
                                loose::text(e, m.box == "sent" ? "to" : "from") + ")";
      if (p.checkbox("mail.pick." + std::to_string(id), label, false)) picked.push_back(id);
    }
    p.nl();
    if (p.button(lang::N("social_mail.delete_selected_d", static_cast<int64_t>(picked.size()),
                         static_cast<int64_t>(picked.size())),
                 !picked.empty(), "danger"))
      mailDeleteMany(s, picked);
  } else if (const int row = mailTable(p, m.box, rows); row >= 0 && row < static_cast<int>(rows.size())) {
    // The branch condition has already drawn the table. A row of -1 means no click, and it is
    // ruled out before the cast to size_t, which would turn it into a huge index.
    mailRead(s, chatId(loose::at(rows[static_cast<size_t>(row)], "id")));
  }
  pager(p, "mail", page, pages, go);
}

void drawBlockList(playScene& s, pane& p) {
  mailTab& m = mailOf(s);
  p.h2(lang::Text("social_mail.blocked_players"));
  p.dim(lang::Text("social_mail.a_blocked_player_s_messages_never"));
  if (m.blocked.empty()) p.text(lang::Text("social_mail.nobody_is_blocked"), 14, colText);
  const std::vector<json> list = m.blocked;  // an unblock reloads the list
  for (const json& e : list) {
    p.nl();
    const std::string name = loose::text(e, "handle");
    p.label(name, colText);
    if (p.button(lang::Text("social_mail.unblock"))) mailUnblock(s, chatInt(loose::at(e, "player")), name);
  }
}

}  // namespace

// Shows the reward of an open message in either layout and draws nothing when there is none. The
// outer "reward" object carries the done flags, and a second "reward" inside it holds the
// contents.
void drawMailReward(playScene& s, pane& p, const json& o) {
  const json& r = loose::at(o, "reward");
  if (!r.is_object() || r.empty()) return;
  mailTab& m = mailOf(s);
  const uint64_t id = chatId(loose::at(o, "id"));
  p.h3(lang::Of("This message carries a reward"));
  for (const std::string& l : worldMailRewardLines(loose::at(r, "reward"), loose::flag(r, "items_done"), loose::flag(r, "qmc_done"),
                                                   loose::flag(r, "resources_done")))
    p.textBlockW("- " + l, 14, colText, p.w);
  p.nl();
  p.gap(4);
  if (p.button(lang::Text("questpanel.claim_the_reward"), true, "good")) mailClaim(s, id);
  p.nl();
  // claimFor ties the note to one message; without this test the result of one claim would appear
  // under the next reward that is opened.
  if (!m.claimNote.empty() && m.claimFor == id) {
    if (m.claimBad) p.textBlockW(m.claimNote, 14, colBad, p.w);
    else p.dim(m.claimNote);
  }
  p.dim(lang::Of("The message stays, and cannot be deleted, until everything in it is claimed."));
  p.nl();
  p.gap(8);
}

// Draws the message for both layouts. The caller passes a copy of m.open, because a claim or
// another action in here may replace m.open while o is still being read.
void drawMailOpenBody(playScene& s, pane& p, Image& dst, const json& o, rect right) {
  const mailTab& m = mailOf(s);
  const bool inbox = m.box == "inbox";
  p.textBlockW(loose::text(o, "title"), 20, colGold, p.w - 26);
  const int64_t fromID = chatInt(loose::at(o, "from_id")), toID = chatInt(loose::at(o, "to_id"));
  const std::string from = loose::text(o, "from"), to = loose::text(o, "to");
  if (inbox && fromID > 0 && playHook.reportMarkAt) {
    // The usual mark of an area, the whole right-hand panel.
    const rect mark{right.x + right.w - 18 - 4, right.y + 2, 18, 18};
    // The first hook draws the mark and tells of a click, so it is called even when askReport is
    // unset. The title above is wrapped 26 pixels short to keep clear of this mark, which starts
    // 22 pixels from the right edge.
    if (playHook.reportMarkAt(s, dst, mark, right, right) && playHook.askReport)
      playHook.askReport(s, lang::T("social_mail.message_from_s", from),
                         json{{"kind", "mail"}, {"ref", std::to_string(chatId(loose::at(o, "id")))}});
  }
  auto nameRow = [&](const char* key, const std::string& name, int64_t id) {
    p.nl();
    // Taken before p.kv moves the cursor on: pane top plus cursor minus scroll gives the row's
    // place on the screen, for example 100 + 300 - 250 = 150.
    const double y = p.r.y + p.cy - p.sc->y;
    p.kv(lang::Text(key), name);
    // A name gets no link without a player id, nor while a dialog or modal is up, so that a click
    // meant for that does not open a profile beneath it.
    if (id <= 0 || !playHook.nameLinkMark || !playHook.openProfile || s.dlg || kit.modalOn()) return;
    const rect nr{p.r.x + 14 + p.ind + 170, y, textWidth(name, 14) + 2, 19};
    if (p.vis(nr) && playHook.nameLinkMark(dst, nr, p.r)) playHook.openProfile(s, id, name);
  };
  nameRow("social_mail.from", from, fromID);
  nameRow("social_mail.to", to, toID);
  p.kv(lang::Text("social_mail.sent"), socTime(chatInt(loose::at(o, "sent"))));
  if (m.box == "sent") p.kv(lang::Text("social_mail.read"), receiptText(o));
  p.gap(8);
  const std::string body = loose::text(o, "body");
  p.textBlockW(body, 14, colText, p.w);
  p.gap(8);
  drawMailReward(s, p, o);
  // The text's "qm://" addresses stay inert: a message acts only through
  // these buttons, which open the game's own boards.
  if (eventLinkRun(body) > 0) {
    const std::string label = lang::Text("social_mail.open_the_event_and_claim_the");
    const bool go = p.button(label, true, "good");
    kit.note(label, p.lastBtn);
    if (go) openEventBoardsFor(s, "");
    p.gap(8);
  }
  if (body.find("qm://endworld") != std::string::npos) {
    const std::string label = lang::Text("social_mail.see_the_leaderboards_and_the_prizes");
    const bool go = p.button(label, true, "good");
    kit.note(label, p.lastBtn);
    // Tab 4 is the Empire tab. The two link tests are independent, so a text with both links gets
    // both buttons.
    if (go) setSocialTab(s, 4);
    p.gap(8);
  }
  if (loose::flag(o, "no_reply")) p.dim(lang::Text("social_mail.this_message_cannot_be_answered"));
}

// The mode decides the heading and the recipient part; title, text and the two buttons are shared
// by all forms. replyTo counts only when the mode is neither "empire" nor "announce".
void drawMailCompose(playScene& s, pane& p) {
  mailTab& m = mailOf(s);
  if (m.mode == "empire") {
    p.h2(lang::Text("social_mail.message_to_your_empire"));
    p.dim(lang::Text("social_mail.only_the_leader_and_the_officers"));
    const std::vector<opt> scopes = {{"all", lang::Text("social_mail.everyone")},
                                     {"officers", lang::Text("social_mail.leader_and_officers")},
                                     {"leader", lang::Text("social_mail.leader_only")}};
    if (const dropResult d = syncDrop(p, "mail.scope", "", scopes, m.scope); d.changed) m.scope = d.value;
    p.nl();
  } else if (m.mode == "announce") {
    p.h2(lang::Text("social_mail.message_to_everyone"));
    p.textBlockW(lang::Text("social_mail.this_goes_to_every_player_of"), 14, colBad, p.w);
  } else if (m.replyTo != 0) {
    p.h2(lang::Text("social_mail.reply"));
    // A reply shows its recipient as plain text, read from the same "mail.to" field that a new
    // message edits, so the field has to be filled when the reply is started.
    p.kv(lang::Text("social_mail.to"), mailTrimmed(kit.value("mail.to")));
  } else {
    p.h2(lang::Text("social_mail.new_message"));
    p.input("mail.to", lang::Text("social_mail.to_player_name"), 300, mailToMax);
  }
  p.input("mail.title", lang::Text("social_mail.title"), std::min(p.w, 520.0), mailTitleMax);
  p.nl();
  p.dim(lang::Text("social_mail.text"));
  areaBox(s, p, m.body, 200);
  p.nl();
  if (p.button(lang::Text("social_mail.send"), true, "good")) mailSend(s);
  if (p.button(lang::Text("social_mail.cancel"))) {
    // replyTo goes back to 0 with the form, as any other value makes the composer a reply with a
    // fixed recipient.
    m.compose = false;
    m.replyTo = 0;
  }
}

// Draws the list before the view, so a button in the list that changes the tab's flags already
// decides what the right-hand pane shows in the same frame. The composer hides the block list, and
// both hide an open message.
void drawMail(playScene& s, Game& g, Image& dst, rect body) {
  (void)g;
  mailTab& m = mailOf(s);
  if (m.box.empty()) m.box = "inbox", m.page = 1;
  if (mailPhoneLayout(body.w)) return drawMailPhone(s, dst, body);
  // 46 percent of the width, at most 460: a body of 800 gives 368, one of 1200 gives 460 instead
  // of 552.
  const double lw = std::min(460.0, 0.46 * body.w);
  {
    pane p = beginPane(dst, "soc.mail.list", {body.x, body.y, lw, body.h});
    drawList(s, p);
    p.end();
  }
  // The line between the panes, over the list's last column of pixels.
  fillRect(dst, body.x + lw - 1, body.y, 1, body.h, colLine);
  const rect right{body.x + lw, body.y, body.w - lw, body.h};
  pane p = beginPane(dst, "soc.mail.view", right);
  if (m.compose) {
    drawMailCompose(s, p);
  } else if (m.showBlk) {
    drawBlockList(s, p);
  } else if (m.open.is_object()) {
    const json o = m.open;  // an action may replace it
    drawMailOpenBody(s, p, dst, o, right);
    for (mailAction& a : mailActions(s, o))
      if (p.button(a.label, a.enabled, a.kind) && a.run) a.run();
  } else {
    p.h2(lang::Text("social_mail.messages"));
    p.dim(lang::Text("social_mail.choose_a_message_on_the_left"));
  }
  p.end();
}

void drawMailGroupAndSearch(playScene& s, pane& p, double searchW, bool groups) {
  mailTab& m = mailOf(s);
  const auto me = s.player();
  const bool empire = groups && me && !me->Empire.empty(), everyone = groups && staffReader(s);
  if (empire && p.button(lang::Text("social_mail.to_my_empire"))) mailWriteMode(s, "empire");
  if (everyone && p.button(lang::Text("social_mail.to_everyone"))) mailWriteMode(s, "announce");
  if (empire || everyone) p.nl();
  p.input("mail.q", lang::Text("social_mail.search_title_or_name"), searchW, mailQueryMax);
  if (p.button(lang::Text("social_mail.search")) || kit.submitted("mail.q")) mailLoad(s, m.box, 1);
  // Spaces alone do not count as a search, so Clear stays off for them. Clearing resets text, kind
  // and unread together and loads last, because mailLoad takes the filters as they stand.
  const bool filtered = !mailTrimmed(kit.value("mail.q")).empty() || !m.kind.empty() || m.unread;
  if (p.button(lang::Text("social_mail.clear"), filtered)) {
    kit.setValue("mail.q", "");
    m.kind.clear();
    m.unread = false;
    mailLoad(s, m.box, 1);
  }
}

}  // namespace qm::desk
