// The Messages tab in a narrow body: one full-width screen at a time (the
// list of cards, the message with its bar of actions, the composer, the
// block list), the less used commands behind "More".
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pager.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

std::string backLabel(std::string_view to) { return "<  " + std::string(to); }

void drawPhoneBlockList(playScene& s, pane& p) {
  mailTab& m = mailOf(s);
  p.h2(lang::Text("social_mail.blocked_players"));
  p.dim(lang::Text("social_mail.a_blocked_player_s_messages_never"));
  if (m.blocked.empty()) p.text(lang::Text("social_mail.nobody_is_blocked"), 14, colText);
  // Copied because an unblock reloads the list and may replace m.blocked while the loop is still
  // running over it.
  const std::vector<json> list = m.blocked;
  for (const json& e : list) {
    p.nl();
    const std::string name = loose::text(e, "handle");
    p.label(name, colText);
    if (p.button(lang::Text("social_mail.unblock"))) mailUnblock(s, chatInt(loose::at(e, "player")), name);
  }
}

}  // namespace

// Draws a button at a fixed place outside any pane and returns whether it was clicked. Both styles
// know the kinds "good" and "danger"; another kind gives the plain button.
bool mailBtn(Image& dst, std::string_view label, bool enabled, std::string_view kind, rect r) {
  if (kit.recording) kit.note(label, r);
  if (!phoneStyle) {
    if (kind == "good") return greenButton(dst, r, label, enabled);
    if (kind == "danger") return buttonColored(dst, r, label, enabled, colRed, colRed);
    return buttonColored(dst, r, label, enabled, colButton, colButtonH);
  }
  const bool hit = bronzeButton(dst, r, label, enabled, kind == "good", false);
  // (112, 16, 12, 120) premultiplied: the straight colour of that wash.
  if (enabled && kind == "danger") fillRect(dst, r.x + 3, r.y + 3, r.w - 6, r.h - 6, RGBA{238, 34, 26, 120});
  return hit;
}

bool drawMailPhoneRow(playScene& s, pane& p, const json& e) {
  const mailTab& m = mailOf(s);
  p.nl();
  const rect r = p.place(p.w - p.ind, 58);
  p.nl();
  // The card has taken its 58 pixels before this test, so the rows below keep their places and the
  // scroll height stays right when a hidden card is skipped.
  if (!paneShowAll && !p.vis(r)) return false;
  const bool inbox = m.box == "inbox", fresh = inbox && !loose::flag(e, "read");
  Image& dst = p.dst;
  fillRect(dst, r.x, r.y, r.w, r.h, fresh ? RGBA{51, 41, 20, 255} : RGBA{26, 22, 15, 255});
  if (fresh) fillRect(dst, r.x, r.y, 3, r.h, colGold);
  const std::string when = socTime(chatInt(loose::at(e, "sent")));
  const double tw = textWidth(when, 12);
  drawText(dst, when, r.x + r.w - 8 - tw, r.y + 9, 12, colDim);
  const std::string who = loose::text(e, m.box == "sent" ? "to" : "from");
  // The time is measured first because it limits the name: with a card of 360 and a time of 60,
  // the name gets 270 and ends at 280, 12 pixels before the time at 292.
  drawText(dst, fit(who, 16, r.w - tw - 30), r.x + 10, r.y + 6, 16, fresh ? colGold : colText);
  std::string marks;
  if (loose::flag(e, "urgent")) marks += "! ";
  if (inbox && loose::flag(e, "has_reward")) marks += lang::Of("[Reward] ");
  if (inbox && loose::flag(e, "starred")) marks = lang::Text("social_mail.starred_mark") + marks;
  std::string line = marks + loose::text(e, "title");
  if (m.box == "sent") line += "  -  " + receiptText(e);
  drawText(dst, fit(line, 14, r.w - 20), r.x + 10, r.y + 32, 14, fresh ? colText : colDim);
  if (kit.recording) kit.note("Open mail: " + loose::text(e, "title"), r);
  return p.hit(r);
}

void drawMailPhoneList(playScene& s, Image& dst, rect body) {
  mailTab& m = mailOf(s);
  pane p = beginPane(dst, "soc.mail.list", body);
  p.tight = true;
  const auto me = s.player();
  // There is no test for an open message or the composer as in drawList, since drawMailPhone comes
  // here just when neither they nor the block list are showing.
  if (p.button(lang::Text("social_mail.inbox"), m.box != "inbox")) mailLoad(s, "inbox", 1);
  if (me && me->Unread > 0 && m.box != "inbox") markButton(p);
  if (p.button(lang::Text("social_mail.sent"), m.box != "sent")) mailLoad(s, "sent", 1);
  if (p.button(lang::Text("social_mail.write"), true, "good")) mailWrite(s, "", "", 0);
  if (p.button(lang::Of(m.menu ? "Less" : "More"))) m.menu = !m.menu;
  p.nl();
  if (m.menu) {
    if (p.button(lang::Text("social_mail.blocked"))) mailBlocked(s);
    if (p.button(lang::Text(m.selecting ? "social_mail.stop_selecting" : "social_mail.select"))) m.selecting = !m.selecting;
    if (p.button(lang::Text("social_mail.delete_all_read"), m.box == "inbox", "danger")) mailDeleteRead(s);
    p.nl();
  }
  drawMailGroupAndSearch(s, p, p.w - 170, m.menu);
  p.nl();
  for (auto [kind, key] : {std::pair{"", "social_mail.all"}, std::pair{"personal", "social_mail.players"},
                           std::pair{"system", "social_mail.game_and_admin"}})
    if (p.button(lang::Text(key), m.kind != kind)) {
      m.kind = kind;
      mailLoad(s, m.box, 1);
    }
  if (p.button(lang::Text(m.unread ? "social_mail.unread_only_on" : "social_mail.unread_only"), m.box == "inbox")) {
    m.unread = !m.unread;
    mailLoad(s, m.box, 1);
  }
  p.nl();
  if (!m.loaded) {
    p.dim(lang::Text("social_mail.loading"));
    // The pane was begun in this function, so the early return has to end it too.
    p.end();
    return;
  }
  const json& d = m.data;
  const int64_t total = chatInt(loose::at(d, "total"));
  p.dim(lang::N("social_mail.s_d_message_s_d_unread", total, m.box, total, chatInt(loose::at(d, "unread"))));
  json rows = json::array();
  for (const json& e : ja(loose::at(d, "messages"))) rows.push_back(e.is_object() ? e : json::object());
  if (rows.empty()) {
    p.dim(lang::Text("social_mail.nothing_here"));
  } else if (m.selecting) {
    std::vector<uint64_t> picked;
    for (const json& e : rows) {
      const uint64_t id = chatId(loose::at(e, "id"));
      const std::string label =
          fit(loose::text(e, "title"), 14, p.w - 150) + "  (" + loose::text(e, m.box == "sent" ? "to" : "from") + ")";
      if (p.checkbox("mail.pick." + std::to_string(id), label, false)) picked.push_back(id);
    }
    p.nl();
    const int64_t n = static_cast<int64_t>(picked.size());
    if (p.button(lang::N("social_mail.delete_selected_d", n, n), !picked.empty(), "danger")) mailDeleteMany(s, picked);
  } else {
    // The loop runs over a copy of the messages, so it can go on after mailRead has changed the
    // tab.
    for (const json& e : rows)
      if (drawMailPhoneRow(s, p, e)) mailRead(s, chatId(loose::at(e, "id")));
  }
  playScene* sp = &s;
  const std::string box = m.box;
  pager(p, "mail", static_cast<int>(chatInt(loose::at(d, "page"))), static_cast<int>(chatInt(loose::at(d, "pages"))),
        [sp, box](int pg) { mailLoad(*sp, box, pg); });
  p.end();
}

// Splits the body into a top bar of 48 with Back, the scrolling message and a bar of actions at
// the bottom. The bars are drawn outside the pane, so they stay put while the text scrolls and
// have to test kit.modalOn() themselves.
void drawMailPhoneMessage(playScene& s, Image& dst, const json& o, rect body) {
  mailTab& m = mailOf(s);
  const std::string boxName = lang::Text(m.box == "sent" ? "social_mail.sent" : "social_mail.inbox");
  const rect back{body.x + 8, body.y + 8, textWidth(boxName, 16) + 52, 32};
  if (mailBtn(dst, backLabel(boxName), !kit.modalOn(), "", back)) {
    // Reloads the page the message was listed on; max turns an unset page of 0 into 1. The return
    // keeps the message from being drawn once more.
    mailLoad(s, m.box, std::max(m.page, 1));
    return;
  }
  std::map<std::string, mailAction> acts;
  for (mailAction& a : mailActions(s, o)) acts[a.id] = std::move(a);
  // 8 pixels of margin plus 40 for a row of buttons, so 88 for two rows and 48 for one. In a body
  // 640 high the message gets 504 or 544.
  const double barH = m.menu ? 88 : 48;
  const rect view{body.x, body.y + 48, body.w, body.h - 48 - barH};
  {
    pane p = beginPane(dst, "soc.mail.view", view);
    p.tight = true;
    drawMailOpenBody(s, p, dst, o, view);
    p.end();
  }
  const double lineY = body.y + body.h - barH;
  fillRect(dst, body.x, lineY, body.w, 1, colLine);
  double y = lineY + 8;
  auto row = [&](const std::vector<std::string>& ids, double w, bool more) {
    double x = body.x + 8;
    for (const std::string& id : ids) {
      // Looking up an id that mailActions did not return inserts an empty action, which is why run
      // is tested before the call.
      mailAction& a = acts[id];
      if (mailBtn(dst, a.label, a.enabled && !kit.modalOn(), a.kind, {x, y, w, 32})) {
        m.menu = false;
        if (a.run) a.run();
      }
      x += w + 6;
    }
    if (more && mailBtn(dst, lang::Of(m.menu ? "Less" : "More"), !kit.modalOn(), "", {x, y, w, 32})) m.menu = !m.menu;
    y += 40;
  };
  if (m.menu) row({"unread", "copy", "block"}, (body.w - 28) / 3, false);
  // Four buttons, three gaps of 6 and two margins of 8: at a width of 360 a button gets (360 - 34)
  // / 4 = 81.5. The row of three above subtracts 28, for two gaps and the margins.
  row({"reply", "star", "delete"}, (body.w - 34) / 4, true);
}

void drawMailPhone(playScene& s, Image& dst, rect body) {
  mailTab& m = mailOf(s);
  if (m.compose || m.showBlk) {
    pane p = beginPane(dst, "soc.mail.view", body);
    p.tight = true;
    if (p.button(backLabel(lang::Of("Back to the list")))) {
      if (m.compose) {
        m.compose = false;
        m.replyTo = 0;
      } else {
        mailLoad(s, m.box, 1);
      }
    }
    p.nl();
    // compose is tested again because Back may just have cleared it, and the form must not be
    // drawn after that.
    if (m.compose) drawMailCompose(s, p);
    else if (m.showBlk) drawPhoneBlockList(s, p);
    p.end();
    return;
  }
  if (m.open.is_object()) {
    // Copied, as in the wide layout, so that an action may replace m.open while the message is
    // being drawn.
    const json o = m.open;
    drawMailPhoneMessage(s, dst, o, body);
    return;
  }
  drawMailPhoneList(s, dst, body);
}

}  // namespace qm::desk
