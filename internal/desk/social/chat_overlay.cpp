/*
 * Draws the chat box over the map each frame and turns clicks and keys on it into actions.
 * drawChatOverlay takes its place from chatRect, which stands on statusBarRect, draws the head
 * with the tabs, then hands the rest to drawLines and drawInputRow. Typing goes another way:
 * updateChat runs in the tick, before the draw, and sends on Enter, while the Send button is
 * handled during the draw. They share s.nav.chat, the kit's scroll state and input field, and
 * pendingClick, which a control clears once it takes the click so that nothing drawn later acts on
 * it too. Line heights are carried from frame to frame in the social state's chatKept.
 */
#include "internal/desk/social/chat_overlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/emoji.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_tabdrag.h"
#include "internal/desk/social/chatmention.h"
#include "internal/desk/social/emoji.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr auto staffPollEvery = std::chrono::seconds(5);

// True for the channel words listed in chatAlertChannels; for other words the overlay greys out
// the Alerts box.
bool alertWord(std::string_view w) {
  return std::find(std::begin(chatAlertChannels), std::end(chatAlertChannels), w) != std::end(chatAlertChannels);
}

// A person's text as the line shows it: control characters would misplace a
// styled name drawn over its placeholder.
std::string clean(std::string_view t) { return playHook.stripControls ? playHook.stripControls(t) : std::string(t); }

// Used to decide whether a kept height still holds, so a new nameStyle field that alters how wide
// a name is has to be compared here as well.
bool sameStyle(const nameStyle& a, const nameStyle& b) { return a.col == b.col && a.crown == b.crown && a.star == b.star; }

// What every line of the channel is laid out with this frame.
chatLinesKept::lookKey lineLook(bool notices, double width) {
  chatLinesKept::lookKey k;
  // Marks for the parts show the wording and the order it puts them in.
  k.form = notices ? lang::T("chat_overlay.s_s", "\x01", "\x02") : lang::T("chat_overlay.s_s_s", "\x01", "\x02", "\x03");
  k.width = width;
  // The width of a fixed sample at the lines' own size stands in for the font: if the font changes
  // its measure, this number changes and the kept heights are dropped.
  k.probe = textWidth("0123456789 Wg", 14);
  k.scale = uk;
  k.hide = hideOn;
  // Only whether a hook is set counts here. What styleOf answers for a sender is compared line by
  // line in keptFor.
  k.styled = bool(playHook.styleOf);
  k.padded = bool(playHook.namePad);
  k.stripped = bool(playHook.stripControls);
  k.time = shownTime;
  return k;
}

// Tells whether a line would be laid out as it was last frame. The recent flag belongs to it
// because a line that passes the 20 hour mark shows a longer time, which can wrap it differently.
// The strings are compared last, after the cheap numbers.
bool keptFor(const chatLineKept& k, const chatMsg& m, const nameStyle& st, bool recent) {
  return k.id == m.ID && k.at == m.At && k.fromID == m.FromID && k.recent == recent && sameStyle(k.st, st) &&
         k.from == m.From && k.text == m.Text;
}

void drawLines(playScene& s, Game& /*g*/, Image& dst, rect pr, const std::string& key, const std::string& channel) {
  chatTab& c = s.nav.chat;
  scrollState& sc = kit.scroll("soc.chat.msgs");
  // Taken before beginPane, which applies this frame's scrolling. follow compares the two
  // positions to tell a player's scroll from a list that merely grew.
  const double y0 = sc.y;
  pane p = beginPane(dst, "soc.chat.msgs", pr);
  follow(c, sc, y0, pr.h);
  auto me = s.player();
  const auto& list = c.msgs[key];
  // The hints for an empty list wait for this flag, so a channel whose history has not come yet
  // does not claim to have no messages.
  const bool loaded = c.loaded[key];
  if (channel == "empire" && (!me || me->Empire.empty())) p.dim(lang::Text("chat_overlay.you_are_not_in_an_empire"));
  else if (channel == "notices" && list.empty() && loaded) p.dim(lang::Text("chat_overlay.notices_empty"));
  else if (list.empty() && loaded) p.dim(lang::Text("chat_overlay.no_messages_yet"));
  if (c.more[key] && p.link(lang::Text("chat_overlay.older_messages")))
    chatLoad(s, key, c.next[key]);
  const bool staff = staffMay(s, 1);
  const bool modal = kit.modalOn() || s.dlg;
  const rect clip = p.r;
  const int nowNew = c.visitNew;
  const bool notices = channel == "notices";
  // A notice carries no marks but the new mark: a bar at its left edge and
  // the "NEW" tag at its right end. Its text starts past the bar and wraps
  // short of the tag, so neither covers a letter.
  constexpr double noticeInset = 6;
  // Other channels leave room at the right for the marks drawn below: the report flag starts 22
  // from the block's right edge and the staff's delete mark 46, each 18 wide. Moving a mark means
  // changing 52 or 26 too.
  const double width = notices ? p.w - noticeInset - (10 + textWidth(lang::T("attention.new_tag"), 10) + 6)
                               : p.w - (staff ? 52 : 26);
  // A line's time is the clock alone within 20 hours of now (socTime).
  const int64_t nowMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr int64_t recentMs = 20LL * 3600 * 1000;
  // Lines out of view are passed by their kept height; a frame that draws
  // everything (paneShowAll) lays every line out.
  const bool keep = chatKeepLines && !paneShowAll;
  chatLinesKept& kept = socialOf(s).chatKept[key];
  if (keep) {
    chatLinesKept::lookKey look = lineLook(notices, width);
    // Any change to the shared look, such as a wider box, makes every height of this channel stale
    // at once, so all are dropped.
    if (!(look == kept.look)) {
      kept.look = std::move(look);
      kept.lines.clear();
    }
  }
  // Last frame's lines are moved out and the new list is built beside them, so lines that have
  // left the channel fall away by themselves.
  std::vector<chatLineKept> was = keep ? std::move(kept.lines) : std::vector<chatLineKept>{};
  std::vector<chatLineKept> now;
  if (keep) now.reserve(list.size());
  size_t at = 0;  // the walk through last frame's lines, which are in the same order
  const std::vector<chatMsg> shown = list;  // a click below may change the list
  for (size_t i = 0; i < shown.size(); ++i) {
    const chatMsg& m = shown[i];
    const nameStyle st = !notices && m.FromID >= 1 && playHook.styleOf ? playHook.styleOf(s, m.FromID) : nameStyle{};
    const int64_t sec = m.At / 1000;
    // Judged from the whole second, the same value socTime gets below, so the flag and the shown
    // time cannot disagree over the milliseconds.
    const bool recent = nowMs - sec * 1000 < recentMs;
    // Notices are new by id, above noticeSince. Elsewhere the last nowNew lines are new: with 30
    // lines and 3 new ones, indexes 27 to 29. The sum is used instead of size minus nowNew, which
    // would wrap around in unsigned arithmetic when nowNew exceeds the list.
    const bool isNew = notices ? (c.noticeSet && c.noticeSince < m.ID)
                               : (nowNew > 0 && i + static_cast<size_t>(nowNew) >= shown.size());
    // Both lists must rise by id for this walk. If last frame held 1 to 60 and this one holds 2 to
    // 61, the walk steps over 1, matches 2 to 60 and finds nothing for 61, which is laid out in
    // full. A line with id 0 cannot be matched and is never kept.
    if (keep && m.ID != 0) {
      while (at < was.size() && was[at].id < m.ID) ++at;
      if (at < was.size() && keptFor(was[at], m, st, recent)) {
        // Works out where the block would stand from its kept height alone. The start, the indent
        // and the 2 pixels added after it have to agree with textBlockW, or the lines below would
        // shift as lines pass out of view. A block that proves visible falls through to the full
        // layout.
        p.nl();
        const rect b{p.r.x + 14 + p.ind, p.r.y + p.cy - p.sc->y, p.w, was[at].h};
        if (!p.vis(b)) {
          p.cy += b.h + 2;
          now.push_back(std::move(was[at++]));
          continue;
        }
      }
    }
    const bool mine = me && sameHandle(m.From, me->Handle);
    const std::string from = clean(m.From), text = clean(m.Text);
    // Plain opaque white without crown or star needs no special drawing and stays part of the
    // line's text. Any other style has namePad put a placeholder into the line, over which
    // drawStyledName paints the name further down; both must use size 14.
    const bool styledName = playHook.styleOf && (st.crown || st.star || !(st.col == RGBA{255, 255, 255, 255}));
    const std::string shownName = styledName ? slot(playHook.namePad, st, from, 14.0) : from;
    const std::string t = socTime(sec, nowMs);
    // The copy is the line as it came, whatever the drawing cleans away.
    const std::string plainLine = lang::T("chat_overlay.s_s_s", t, m.From, m.Text);
    const std::string line = notices ? lang::T("chat_overlay.s_s", t, text) : lang::T("chat_overlay.s_s_s", t, shownName, text);
    if (notices) p.ind += noticeInset;
    const rect shownAt = p.textBlockW(line, 14, mine ? colGold : colText, width);
    if (notices) p.ind -= noticeInset;
    const rect b = notices ? rect{shownAt.x - noticeInset, shownAt.y, shownAt.w, shownAt.h} : shownAt;
    // Stored before the visibility check, so a line laid out while out of view has its height
    // ready for the next frame.
    if (keep && m.ID != 0) now.push_back({m.ID, m.At, m.FromID, m.From, m.Text, st, recent, b.h});
    if (isNew) markNew(p, b);
    if (!p.vis(b)) continue;
    auto [px, py] = cursorPos();
    // The clip test is needed beside the block's own: a line cut by the pane's edge has a
    // rectangle that reaches past what is shown.
    if (!modal && inMouseJustPressed(2) && b.has(px, py) && clip.has(px, py)) {
      clipSet(plainEmoji(plainLine));
      s.say(lang::Text("chat_overlay.copied"));
      socialOf(s).say(lang::Text("chat_overlay.copied"));
    }
    // The name follows the time on the block's first row. This text must equal what the full line
    // puts ahead of the name, or the styled name and its link slide off the placeholder.
    const double nameX = b.x + textWidth(lang::T("chat_overlay.s_", t), 14);
    if (styledName) slot(playHook.drawStyledName, p.dst, st, from, nameX, b.y, 14.0);
    if (m.FromID > 0 && !modal &&
        slot(playHook.nameLinkMark, p.dst, rect{nameX, b.y, textWidth(shownName, 14) + 2, 19}, clip)) {
      pendingClick.ok = false;
      slot(playHook.openProfile, s, m.FromID, m.From);
    }
    // Under a dialog the lines are still drawn, but their delete and report marks are left out.
    if (modal) continue;
    if (staff && m.ID != 0 && !notices &&
        slot(playHook.trashMarkAt, s, p.dst, rect{b.x + b.w - 46, b.y + 2, 18, 18}, b, clip)) {
      slot(playHook.askDeleteChat, s, m);
      // The click is spent, so the pass ends here.
      break;
    }
    if (m.FromID >= 1 && !mine && !notices &&
        slot(playHook.reportMarkAt, s, p.dst, rect{b.x + b.w - 22, b.y + 2, 18, 18}, b, clip)) {
      slot(playHook.askChatReport, s, m, key);
      break;
    }
  }
  // After a break above, the list ends at the clicked line. The lines past it have no kept height
  // and are laid out in full next frame.
  if (keep) socialOf(s).chatKept[key].lines = std::move(now);
  p.end();
}

// Draws the bottom row for the channel. The notices, and the system channel for anyone but a super
// administrator, return early with a note in place of the input. Each way out calls chatZones, so
// the zone list stays fresh whichever channel is shown.
void drawInputRow(playScene& s, Game& /*g*/, Image& dst, rect r, const std::string& key, const std::string& channel) {
  chatTab& c = s.nav.chat;
  const double y0 = r.y + r.h - chatInputH;
  if (channel == "notices") {
    fillRect(dst, r.x, y0, r.w, 1, colLine);
    drawText(dst, fit(lang::Text("chat_overlay.notices_note"), 13, r.w - 110), r.x + 12, y0 + (chatInputH - 13) / 2, 13,
             colDim);
    if (!kit.modalOn() && chatButton(dst, {r.x + r.w - 88, y0 + 6, 80, chatInputH - 12},
                                     lang::Text("chat_overlay.notices_clear"), !c.msgs["notices"].empty(), false))
      clearNotices(s);
    noticeTabTick(s);
    chatZones(s);
    return;
  }
  if (channel == "system" && !(s.g && s.g->me.Roles.SuperAdmin)) {
    fillRect(dst, r.x, y0, r.w, 1, colLine);
    drawText(dst, fit(lang::Text("chat_overlay.only_the_system_and_superadmins_write"), 13, r.w - 24), r.x + 12, y0 + 10,
             13, colDim);
    chatZones(s);
    return;
  }
  if (!c.err.empty()) {
    fillRect(dst, r.x, y0 - 24, r.w, 24, RGBA{58, 30, 26, 204});
    drawText(dst, fit(c.err, 13, r.w - 24), r.x + 12, y0 - 20, 13, colBad);
  }
  fillRect(dst, r.x, y0, r.w, 1, colLine);
  auto me = s.player();
  const bool readOnly = channel == "empire" && (!me || me->Empire.empty());
  field& f = kit.field(chatField, "", chatTextLimit);
  // The row adds up from the right edge: the box ends 142 before it, Emoji runs from 138 to 74 and
  // Send from 70 to 6. A change to one width has to be carried through the others.
  const rect fr{r.x + 6, y0 + 4, r.w - 148, chatBoxH};
  if (!kit.modalOn() && clicked(fr)) kit.focusOn(chatField);
  f.focused = kit.focus == chatField;
  // A click on the overlay, or in the open picker's band above it, leaves the input focused, so
  // the player can pick an emoji or press a button and go on typing.
  if (f.focused && pendingClick.ok &&
      (r.has(pendingClick.x, pendingClick.y) ||
       (c.emojiOpen && pendingClick.x >= r.x && pendingClick.x < r.x + r.w && pendingClick.y >= r.y - chatPickerBand &&
        pendingClick.y < r.y)))
    kit.keepFocus = true;
  kit.order.push_back(chatField);
  kit.noteFocus(chatField, fr);
  f.draw(dst, fr, blinkOn());
  if (chatButton(dst, {fr.x + fr.w + 4, fr.y, 64, chatBoxH}, lang::Text("chat_overlay.emoji"), true, false)) {
    c.emojiOpen = !c.emojiOpen;
    if (c.emojiOpen) loadEmoji(s);
  }
  const bool sendClick = chatButton(dst, {fr.x + fr.w + 72, fr.y, 64, chatBoxH}, lang::Text("chat_overlay.send"),
                                    !readOnly, true);
  if (!kit.modalOn() && !readOnly && sendClick) chatSend(s);
  if (c.emojiOpen) drawEmojiPicker(s, dst, {r.x, r.y - chatPickerBand, r.w, chatPickerBand});
  mentionTick(s);
  drawMentionList(s, dst, fr);
  // This test runs on every drawn frame; the gap holds the polling to once in five seconds, and it
  // waits until the zone's first page is loaded.
  if (channel == "zone" && staffMay(s, 1) && c.loaded[key] && chatNow() - c.pollAt > staffPollEvery) chatPoll(s, key);
  chatZones(s);
}

}  // namespace

std::pair<std::string, RGBA> statusLine(playScene& s) {
  auto [st, bad] = s.statusNow();
  // A cell of 75 is 100 percent and the fraction is cut off: a cell of 100 gives 133, one of 56.25
  // gives 75.
  const int64_t zoom = static_cast<int64_t>(s.cell / 75 * 100);
  const std::string view = lang::Text(s.iso ? "chat_overlay.view_isometric" : "chat_overlay.view_strategy");
  const int64_t objects = s.m ? static_cast<int64_t>(s.m->Len()) : 0;
  return {lang::T("chat_overlay.s_s_d_objects_known_zoom", st, s.w.Name, objects, zoom, view, s.w.ID),
          bad ? colBad : colDim};
}

rect statusBarRect(playScene& s, Game& g, rect m) {
  if (g.cfg.Mobile) {
    const rect t = slot(playHook.phoneTickerRect, s, g);
    return {t.x, t.y - 26, t.w, 22};
  }
  const double x = m.x + 8;
  // The bar is as wide as its text plus 16, at least 620, then cut where the footer icons begin.
  // The floor of 100 is applied last, so it wins even when the icons leave less room.
  const double want = std::max(16 + textWidth(statusLine(s).first, 12), 620.0);
  return {x, m.y + m.h - 30, std::max(100.0, std::min(want, footIconsLeft(s, g) - x)), 22};
}

rect chatRect(playScene& s, Game& g, rect m) {
  const chatTab& c = s.nav.chat;
  if (g.cfg.Mobile) {
    if (c.collapsed) return slot(playHook.phoneTickerRect, s, g);
    const double alerts = playHook.alertBottom ? playHook.alertBottom(s, g) : m.y;
    const double top = std::max(m.y + 6, alerts + 6);
    return {6, top, g.w - 12.0, m.y + m.h - 6 - top};
  }
  const rect sb = statusBarRect(s, g, m);
  // Open, the box wants 250, folded 28, but it must stay 10 below the map's top and 6 above the
  // status bar. With the map's top at 0 and the bar at 200 it gets 184 and starts at 10. It never
  // goes under 28.
  const double h = std::max(28.0, std::min(c.collapsed ? 28.0 : 250.0, sb.y - 6 - (m.y + 10)));
  return {sb.x, sb.y - 6 - h, sb.w, h};
}

bool chatCovers(playScene& s, Game& g, int x, int y) {
  rect r = chatRect(s, g, mapRect(g));
  if (s.nav.chat.emojiOpen && !s.nav.chat.collapsed) {
    r.y -= chatPickerBand;
    r.h += chatPickerBand;
  }
  return r.has(x, y);
}

bool chatHidden(playScene& s) { return slot(playHook.bigWindowOpen, s); }

// updateChat asks this before Enter sends. drawInputRow spells out the same conditions for itself,
// so a change to who may write belongs in both.
bool chatWritable(playScene& s) {
  const chatTab& c = s.nav.chat;
  if (c.collapsed) return false;
  const auto [channel, rest] = chatParts(c.key);
  if (channel == "notices" || (channel == "system" && !(s.g && s.g->me.Roles.SuperAdmin))) return false;
  const auto me = s.player();
  return !(channel == "empire" && (!me || me->Empire.empty()));
}

void openChat(playScene& s) {
  chatTab& c = s.nav.chat;
  c.init();
  c.collapsed = false;
  // Set here so that the next draw does not open the chat a second time.
  c.started = true;
  chatOpened(s);
}

bool updateChat(playScene& s) {
  if (socialIsOpen(s) || slot(playHook.feedbackOpen, s) || chatHidden(s)) return false;
  if (kit.focus != chatField || kit.modalOn()) return false;
  // The mention list takes its keys before the kit: Enter picks, not sends.
  if (mentionKeys(s)) return true;
  if (!s.kitUpdated) {
    kit.update();
    s.kitUpdated = true;
  }
  // Enter sends here, in the tick that saw the key: a frame may run several
  // ticks before it draws, and the next tick's input step forgets the key.
  if (kit.submitted(chatField) && chatWritable(s)) chatSend(s);
  // Still returns true in this tick, so the Escape that leaves the input does not also act on the
  // map; the next call finds no focus and returns false.
  if (keyJust(engine::Key::Escape)) kit.focus.clear();
  return true;
}

// Only a position that moved is judged, so new lines alone never count as scrolling up. With a
// height of 1000 and a view of 200 the end is 800: a scroll to 500 is below 797 and holds the list
// there, while 798 would follow again. The bottom flag works once and overrides a scroll.
void follow(chatTab& c, scrollState& sc, double y0, double viewH) {
  if (sc.y != y0) c.scrolledUp = sc.y < sc.h - viewH - 3;
  if (c.bottom) {
    c.bottom = false;
    c.scrolledUp = false;
  }
  if (!c.scrolledUp) sc.y = std::max(0.0, sc.h - viewH);
}

bool chatButton(Image& dst, rect r, std::string_view label, bool enabled, bool good) {
  kit.note(label, r);
  // The button is drawn first and the dialog tested after, so it stays visible under a dialog but
  // does not answer.
  if (phoneStyle) return bronzeButton(dst, r, label, enabled, good, false) && !kit.modalOn();
  auto [px, py] = cursorPos();
  const RGBA fill = !enabled ? RGBA{36, 32, 24, 204}
                    : r.has(px, py) ? RGBA{88, 74, 38, 221}
                    : good          ? RGBA{42, 90, 44, 204}
                                    : RGBA{58, 48, 28, 204};
  fillRect(dst, r.x, r.y, r.w, r.h, fill);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawText(dst, label, r.x + (r.w - textWidth(label, 13)) / 2, r.y + 4, 13, enabled ? colText : colDim);
  if (!enabled || kit.modalOn() || !clicked(r)) return false;
  pendingClick.ok = false;
  kit.consumed = true;
  return true;
}

// Returns true on a click and leaves the state alone; the caller stores the new value and passes
// it in at the next draw.
bool chatCheckbox(Image& dst, rect r, std::string_view label, bool on, bool enabled) {
  kit.note(label, r);
  const double bx = r.x + 2, by = r.y + (r.h - 14) / 2;
  fillRect(dst, bx, by, 14, 14, colBG);
  strokeRect(dst, bx, by, 14, 14, 1, colLine);
  if (on) fillRect(dst, bx + 3, by + 3, 8, 8, colGold);
  drawText(dst, label, bx + 14 + 8, r.y + (r.h - 13) / 2, 13, enabled ? colText : colDim);
  if (!enabled || !clicked(r)) return false;
  pendingClick.ok = false;
  kit.consumed = true;
  return true;
}

void drawChatOverlay(playScene& s, Game& g, Image& dst, rect mapR) {
  chatTab& c = s.nav.chat;
  c.init();
  // Waits for the scene's token, and the started flag keeps it to a single call.
  if (!c.started && !s.token.empty()) {
    c.started = true;
    chatOpened(s);
  }
  const rect r = chatRect(s, g, mapR);
  if (g.cfg.Mobile && c.collapsed) {
    c.tabRect = {};
    return;  // the phone's ticker stands in for it
  }
  playScene* sp = &s;
  coordGo = [sp](int x, int y) { goToCoord(*sp, x, y); };
  mentionGo = [sp](const std::string& name) { slot(playHook.openProfile, *sp, 0, name); };
  // The link handlers are global and hold a bare pointer to this scene. Clearing them in a
  // destructor covers every return below, so none outlives the draw.
  struct clearGo {
    ~clearGo() {
      coordGo = nullptr;
      mentionGo = nullptr;
    }
  } clearAtEnd;

  // Nine outlines, each a pixel further out and fading from alpha 45 to 5, make a soft shadow set
  // 3 pixels down.
  if (deskFrames)
    for (int i = 1; i <= 9; ++i)
      strokeRect(dst, r.x - i, r.y - i + 3, r.w + 2 * i, r.h + 2 * i, 1, RGBA{0, 0, 0, static_cast<uint8_t>(50 - 5 * i)});
  fillRect(dst, r.x, r.y, r.w, r.h, RGBA{16, 12, 8, 221});
  if (deskFrames) drawBorder3(dst, r);
  else strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);

  const std::string hideLabel = lang::Text(c.collapsed ? "chat_overlay.show" : "chat_overlay.hide");
  const double bw = 20 + textWidth(hideLabel, 13);
  const double hx = r.x + r.w - 4 - bw;
  if (chatButton(dst, {hx, r.y + 2, bw, chatTabH}, hideLabel, true, false)) {
    c.collapsed = !c.collapsed;
    if (!c.collapsed) {
      c.unseen = 0;
      c.bottom = true;
      kit.focus.clear();
    }
    // The rectangle was worked out for the old state, so the rest waits for the next frame, which
    // measures it anew.
    return;
  }
  if (c.collapsed) {
    c.tabRect = {};
    const int64_t n = noticeUnreadAll(s) + c.unseen;
    drawText(dst, n > 0 ? lang::T("chat_overlay.chat_d_new", n) : lang::Text("chat_overlay.chat"), r.x + 12, r.y + 6, 14,
             colGold);
    return;
  }
  const std::string optionsLabel = lang::Of("Options"), alertsLabel = lang::Of("Alerts");
  // Both labels are measured whichever is shown, so the tab strip keeps its width when the notices
  // tab swaps the Alerts box for the Options button.
  const double aw = std::max(textWidth(optionsLabel, 13) + 20, textWidth(alertsLabel, 13) + 32);
  const rect ar{hx - aw - 4, r.y + 2, aw, chatTabH};
  if (c.key != "notices") {
    const std::string word = alertChannel(c.key);
    const bool enabled = alertWord(word);
    // The settings hold the words switched off, so a channel is on unless listed. Without s.notify
    // the box shows on and a click changes nothing.
    const bool on = enabled && !(s.notify && s.notify->chatAlertsOff.contains(word));
    if (chatCheckbox(dst, ar, alertsLabel, on, enabled) && s.notify && s.g)
      setChatAlert(*s.notify, s.g->cfg.StateDir, word, !on);
  } else if (chatButton(dst, ar, optionsLabel, true, false)) {
    openGearOptionsOn(s, "notifications");
  }
  drawChatTabs(s, g, dst, {r.x + 6, r.y + 2, hx - aw - 16 - (r.x + 6), chatTabH});
  fillRect(dst, r.x, r.y + chatHeadH, r.w, 1, colLine);
  // The error lasts while the input still holds the refused text. Clearing it before the list is
  // measured gives the list that room back in the same frame.
  if (!c.err.empty() && kit.value(chatField) != c.errFor) c.err.clear();

  // Read after the tab strip, where a press can switch tabs, and copied so that the lines and the
  // input row work on one channel.
  const std::string key = c.key;
  auto [channel, rest] = chatParts(key);
  const bool writable = channel != "notices" && !(channel == "system" && !(s.g && s.g->me.Roles.SuperAdmin));
  // Equals the height of the error bar that drawInputRow paints just above the input, so the bar
  // does not cover the newest line.
  const double E = writable && !c.err.empty() ? 24 : 0;
  rect pr{r.x + 2, r.y + chatHeadH + 1, r.w - 4, r.h - chatHeadH - 1 - chatInputH - E};
  if (channel == "help") {
    fillRect(dst, pr.x, pr.y, pr.w, 24, RGBA{74, 44, 18, 204});
    drawText(dst, fit(lang::Of("This chat is intended only for help. Other chat will be deleted."), 13, pr.w - 20),
             pr.x + 10, pr.y + 4, 13, RGBA{255, 200, 120, 255});
    pr.y += 24;
    pr.h -= 24;
  }
  drawLines(s, g, dst, pr, key, channel);
  drawInputRow(s, g, dst, r, key, channel);
}

}  // namespace qm::desk
