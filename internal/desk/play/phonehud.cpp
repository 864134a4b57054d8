// The phone's dock with its five tabs, the more sheet, the chat ticker over
// the foot of the map, the build button and the quest strip under the top
// bar, and phoneToMap, which returns the phone to the plain map.
#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/footericons.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/places.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The position is the tab's index everywhere in the dock: the active test, the icon array and the
// tap switch all count in this order, so a new or moved tab must change in all of them. The words
// are also the keys passed to lang::Of.
constexpr std::array<const char*, 5> phoneTabNames{"Map", "Castles", "Army", "Chat", "More"};
constexpr RGBA tabLit{246, 220, 138, 255};

bool chatFolded(playScene& s) { return slot(playHook.chatCollapsed, s); }

// The chat's tables and channel, then folded to the ticker.
void foldChat(playScene& s) {
  s.nav.chat.init();
  slot(playHook.collapseChat, s);
}

bool anyQuestComplete(playScene& s) {
  for (const std::string& st : slot(playHook.questStates, s))
    if (st == "complete") return true;
  return false;
}

// Closes the windows a more-sheet entry replaces: the pop-up, the social
// window, the world map, research, the market and the places menu.
void closeWindows(playScene& s) {
  s.pop.reset();
  panelOf(s).soc.open = false;
  slot(playHook.closeForWorldMap, s);
  slot(playHook.closeWorldMap, s);
  s.nav.placesMenu = false;
}

// The chat lines of one ticker row: a line break reads as a space.
std::string oneLine(std::string t) {
  // Works on its own copy of the line, so the caller's text stays as it was. A "\r\n" pair becomes
  // two spaces.
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  return t;
}

}  // namespace

// Clears the menus, windows and sheet and folds the chat, so a caller that toggles one of them
// must read its old state before this call and set the new state after it.
void phoneToMap(playScene& s) {
  s.nav.castleMenu = false;
  if (s.nav.troopMenu) {
    s.nav.troopMenu = false;
    slot(playHook.resetTroopMenu, s);
  }
  panelOf(s).adminOpen = false;
  s.gearOpen = false;
  closeWindows(s);
  phoneOf(s).moreOpen = false;
  foldChat(s);
}

// ---- the dock ----

void drawChatIcon(Image& dst, RGBA c, rect r) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // In the dock's 28 by 24 box the bubble is 20 wide and 14 high, with its foot at y + 17. The
  // foot is drawn in two pieces with a gap from x + 9 to x + 15, where the tail drops to its tip
  // at y + 22.
  const double bx = x + 4, by = y + 3, bw = w - 8, bh = h - 10, bottom = by + bh;
  vecStrokeLine(dst, float(bx), float(by), float(bx + bw), float(by), 1.8f, c, true);
  vecStrokeLine(dst, float(bx + bw), float(by), float(bx + bw), float(bottom), 1.8f, c, true);
  vecStrokeLine(dst, float(bx + bw), float(bottom), float(x + 15), float(bottom), 1.8f, c, true);
  vecStrokeLine(dst, float(x + 9), float(bottom), float(bx), float(bottom), 1.8f, c, true);
  vecStrokeLine(dst, float(bx), float(bottom), float(bx), float(by), 1.8f, c, true);
  vecStrokeLine(dst, float(x + 9), float(bottom), float(x + 7), float(bottom + 5), 1.8f, c, true);
  vecStrokeLine(dst, float(x + 7), float(bottom + 5), float(x + 15), float(bottom), 1.8f, c, true);
  for (double ly : {y + 8, y + 13}) vecStrokeLine(dst, float(x + 8), float(ly), float(x + w - 8), float(ly), 1.4f, c, true);
}

void drawMoreIcon(Image& dst, RGBA c, rect r) {
  for (double ly : {r.y + 6, r.y + 12, r.y + 18})
    vecStrokeLine(dst, float(r.x + 5), float(ly), float(r.x + r.w - 5), float(ly), 2.4f, c, true);
}

// Drawing and input share one pass: each tab is painted and its tap acted on in the same loop
// step.
void drawPhoneDock(playScene& s, Game& g, Image& dst) {
  const double W = g.w, H = g.h;
  drawTex(dst, {0, H - phoneDockH, W, phoneDockH}, texIronPlain);
  phoneState& ph = phoneOf(s);
  const bool folded = chatFolded(s);
  // Several of these can be open at once, so the first match wins: the more sheet, then an
  // unfolded chat, then the troop menu, then the castle menu, else the map. It is read before the
  // taps below, so a tap's new highlight shows on the next draw.
  const int active = ph.moreOpen ? 4 : !folded ? 3 : s.nav.troopMenu ? 2 : s.nav.castleMenu ? 1 : 0;
  // The 48 is two side margins of 12 and four gaps of 6. At a width of 360 a tab is 62.4 wide, the
  // second starts at 80.4 and the last ends at 348.
  const double a = (W - 48) / 5;
  std::array<rect, 5> tabs;
  for (int i = 0; i < 5; ++i) tabs[size_t(i)] = {12 + i * (a + 6), H - 65, a, 58};
  const int unread = noticeUnreadAll(s) + slot(playHook.chatUnseen, s);
  slot(playHook.tickDaily, s);
  const std::array<iconPainter, 5> icons{drawMapIcon, drawCastleIcon, drawArmyIcon, drawChatIcon, drawMoreIcon};
  for (int i = 0; i < 5; ++i) {
    const rect t = tabs[size_t(i)];
    if (bronzeButton(dst, t, "", true, false, i == active)) {
      switch (i) {
        case 0: phoneToMap(s); break;
        case 1:
          // Without a player the tab does nothing. The old state is saved because phoneToMap
          // clears it; a second tap therefore closes the menu instead of opening it again.
          if (s.player()) {
            const bool was = s.nav.castleMenu;
            phoneToMap(s);
            s.nav.castleMenu = !was;
            s.nav.castleScroll = 0;
          }
          break;
        case 2: {
          const bool was = s.nav.troopMenu;
          phoneToMap(s);
          s.nav.troopMenu = !was;
          // The menu's scroll, deaths and unit pool start afresh.
          slot(playHook.resetTroopMenu, s);
          break;
        }
        case 3:
          // The chat is opened after phoneToMap, which folds it; the other way round the tap would
          // open and close it at once.
          s.nav.chat.init();
          if (chatFolded(s)) {
            phoneToMap(s);
            slot(playHook.openChat, s);
          } else {
            slot(playHook.collapseChat, s);
          }
          break;
        // Unlike the other tabs this one does not go through phoneToMap, so a pop-up, the social
        // window or the world map stays until an entry of the sheet is picked.
        default: {
          const bool was = ph.moreOpen;
          s.nav.castleMenu = false;
          if (s.nav.troopMenu) {
            s.nav.troopMenu = false;
            slot(playHook.resetTroopMenu, s);
          }
          panelOf(s).adminOpen = false;
          s.gearOpen = false;
          s.nav.placesMenu = false;
          foldChat(s);
          ph.moreOpen = !was;
        }
      }
    }
    if (i == 4 && slot(playHook.dailyOn, s)) slot(playHook.drawDailyBadge, s, dst, t);
    const RGBA c = i == active ? tabLit : colText;
    icons[size_t(i)](dst, c, {t.x + a / 2 - 14, t.y + 10, 28, 24});
    std::string label = lang::Of(phoneTabNames[size_t(i)]);
    // The count joins notices and unseen chat, so 3 and 2 read as "Chat (5)". It is left off while
    // the chat is open.
    if (i == 3 && unread > 0 && chatFolded(s)) label = lang::Format("%s (%d)", label, int64_t(unread));
    shadowText(dst, label, t.x + (a - textWidth(label, 13)) / 2, t.y + 33, 13, c);
  }
  // The dot on the last tab stands for entries inside the sheet, so a new dotted entry in
  // moreItems needs its test here too. Reports count for admins only.
  if (messagesDot(s) || empireDot(s) || slot(playHook.eventsDot, s) || anyQuestComplete(s) ||
      (adminAny(s) && reportsDot(s)))
    redDot(dst, tabs[4]);
  if (!s.nav.threatCastles.empty()) {
    const rect t = tabs[1];
    // The frame stands 2 outside the tab on each side, hence a + 4 by 58 + 4. Its alpha starts at
    // 70 and reaches 255 when the pulse is 1, the top of what uint8_t holds.
    strokeRect(dst, t.x - 2, t.y - 2, a + 4, 62, 3, {255, 48, 48, uint8_t(int(70 + 185 * chromePulse(2.4)))});
  }
  drawNavCounts(s, dst, tabs[1], tabs[2]);
  slot(playHook.drawExposurePulse, s, dst, tabs[2]);
}

// ---- the more sheet ----

std::vector<moreItem> moreItems(playScene& s) {
  // The list is built anew on each call, since entries come and go with the player, admin rights,
  // dailies and packs. The actions hold a bare pointer to the scene and must not outlive it.
  std::vector<moreItem> out;
  playScene* sp = &s;
  auto add = [&](std::string label, std::function<void()> run, bool dot = false, std::string shown = "") {
    // The label is the untranslated name that code compares, and shown is what the player reads.
    // The default must be made before the label is moved away on the next line.
    if (shown.empty()) shown = lang::Of(label);
    out.push_back({std::move(label), std::move(shown), std::move(run), dot});
  };
  add("Messages", [sp] { slot(playHook.openSocial, *sp, 1); }, messagesDot(s));
  add("Rankings", [sp] { slot(playHook.openSocial, *sp, 3); });
  add("Empire", [sp] { slot(playHook.openSocial, *sp, 4); }, empireDot(s));
  add("Quests", [sp] { slot(playHook.showQuestLog, *sp); }, anyQuestComplete(s));
  add("Places", [sp] {
    sp->nav.placesMenu = true;
    sp->nav.pl.msg.clear();
    sp->nav.pl.scroll = 0;
    placesCommand(*sp, "places", nlohmann::json::object(), "");
  });
  add("World map", [sp] { slot(playHook.openWorldMap, *sp); });
  add("Events", [sp] { askWorldEvents(*sp); }, slot(playHook.eventsDot, s));
  add("Inventory", [sp] { slot(playHook.openInventory, *sp); });
  add("Wiki", [] { openWiki(""); });
  add("Settings", [sp] { openGearOptionsOn(*sp, "graphics"); });
  // The tick comes before dailyOn and dailyWaiting are asked, as tickPacks does for the packs
  // below.
  slot(playHook.tickDaily, s);
  if (slot(playHook.dailyOn, s)) {
    const int n = slot(playHook.dailyWaiting, s);
    std::string label = lang::T("dailywindow.daily");
    if (n > 0) label += lang::Format(" (%d)", int64_t(n));
    add("Daily", [sp] { slot(playHook.openDaily, *sp); }, n > 0, label);
  }
  slot(playHook.tickPacks, s);
  if (slot(playHook.packsOn, s)) {
    const int n = slot(playHook.packsWaiting, s);
    std::string label = lang::Of("Activity");
    if (n > 0) label += lang::Format(" (%d)", int64_t(n));
    add("Activity", [sp] { slot(playHook.openPacks, *sp); }, n > 0, label);
  }
  // The id and handle are copied into the action, so it does not depend on the player pointer when
  // it runs.
  if (auto p = s.player())
    add("Profile", [sp, id = p->ID, handle = p->Handle] { slot(playHook.openProfile, *sp, id, handle); });
  if (adminAny(s)) add("Admin", [sp] { panelOf(*sp).adminOpen = !panelOf(*sp).adminOpen; }, reportsDot(s));
  add("Exit", [sp] { askLeaveWorld(*sp); });
  return out;
}

rect moreSheetRect(playScene& s, Game& g) {
  const double n = double(moreItems(s).size());
  // Two entries share a row and an odd one gets its own: 11 entries give 6 rows and a height of
  // 428. drawMoreSheet repeats this sum, and the two must agree or moreCovers would answer for a
  // different area than the one drawn.
  const double rows = std::floor((n + 1) / 2), h = rows * 64 + 44;
  return {0, g.h - phoneDockH - h, double(g.w), h};
}

bool moreCovers(playScene& s, Game& g, int x, int y) {
  // The open flag is tested first, so a closed sheet does not build the item list.
  return phoneOf(s).moreOpen && moreSheetRect(s, g).has(x, y);
}

void drawMoreSheet(playScene& s, Game& g, Image& dst) {
  phoneState& ph = phoneOf(s);
  if (!ph.moreOpen) return;
  const std::vector<moreItem> items = moreItems(s);
  const double rows = std::floor((double(items.size()) + 1) / 2), h = rows * 64 + 44;
  const rect S{0, g.h - phoneDockH - h, double(g.w), h};
  drawTex(dst, S, texIronSheet);
  shield(S);
  drawText(dst, lang::T("phonehud.more"), S.x + 14, S.y + 10, 15, colGold);
  // The 36 is three gaps of 12: left, middle and right. At a width of 360 each column is 162 wide,
  // starting at 12 and 186.
  const double c = (g.w - 36.0) / 2;
  for (size_t i = 0; i < items.size(); ++i) {
    const rect r{S.x + 12 + (12 + c) * double(i % 2), S.y + 34 + double(i / 2) * 64, c, 52};
    if (bronzeButton(dst, r, items[i].shown, true, false, false)) {
      // The order matters. Windows close before the action runs, because the action may open one
      // of them; Places, for one, sets the flag that closeWindows clears. The Wiki entry leaves
      // them open. The click is spent first so that it cannot also count for something tested
      // later, and the return ends this sheet's drawing.
      ph.moreOpen = false;
      if (items[i].label != "Wiki") closeWindows(s);
      pendingClick.ok = false;
      items[i].run();
      return;
    }
    if (items[i].dot) redDot(dst, r);
  }
}

// ---- the ticker and the build button ----

int phoneTickerLines(playScene& s) {
  // A selection or an open build menu cuts the ticker to one row.
  if (hasSelection(s) || (slot(playHook.buildShown, s) && !s.buildMin)) return 1;
  return 3;
}

rect phoneTickerRect(playScene& s, Game& g, rect m) {
  // Three rows start 6 down at a pitch of 16, so the last begins at 38 and fits in 58. The box
  // keeps its foot 6 above the map's, so a shorter one shrinks from the top.
  const double h = phoneTickerLines(s) == 1 ? 28 : 58;
  return {12, m.y + m.h - 6 - h, g.w - 24.0, h};
}

// An empty key means the global channel, and a key of no known kind is returned as it is.
std::string channelWord(std::string_view key) {
  if (key.empty() || key == "global") return lang::T("chat_overlay.global");
  if (key == "empire") return lang::T("chat_overlay.empire");
  if (key == "help") return lang::T("chat_overlay.help");
  if (key == "system") return lang::T("chat_overlay.system");
  if (key.starts_with("zone:")) {
    const std::string_view digits = key.substr(5);
    int64_t n = 0;
    bool ok = !digits.empty() && digits.size() <= 18;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    // "zone:12" gives zone 12, while "zone:" and "zone:1x" fall back to zone 0.
    return lang::T("chat_overlay.zone_d", ok ? n : int64_t(0));
  }
  return std::string(key);
}

void drawPhoneTicker(playScene& s, Game& g, Image& dst, rect m) {
  if (phoneOf(s).moreOpen || !s.buildMin) return;
  const rect T = phoneTickerRect(s, g, m);
  drawTex(dst, T, texIronBox);
  shield(T);
  // The chat is set up before its key is read for the empty ticker's text.
  s.nav.chat.init();
  const std::vector<std::string> lines = slot(playHook.tickerLinesOf, s, phoneTickerLines(s));
  if (lines.empty()) {
    const std::string t = channelWord(s.nav.chat.key) + " · " + lang::T("phonehud.no_messages_yet");
    drawText(dst, fit(t, 12, T.w - 20), T.x + 10, T.y + (T.h - 12) / 2 - 1, 12, colDim);
  } else {
    for (size_t i = 0; i < lines.size(); ++i)
      drawText(dst, fit(oneLine(lines[i]), 12, T.w - 24), T.x + 10, T.y + 6 + 16 * double(i), 12,
               i + 1 == lines.size() ? colText : colDim);
  }
  if (const int u = noticeUnreadAll(s) + slot(playHook.chatUnseen, s); u > 0) {
    const std::string n = std::to_string(u);
    const double tw = textWidth(n, 12);
    // The badge grows to the left: whatever the number's width, its right edge stays 8 inside the
    // box, with 6 of padding on both sides of the digits.
    fillRect(dst, T.x + T.w - 20 - tw, T.y + 5, 12 + tw, 18, {192, 48, 48, 255});
    drawText(dst, n, T.x + T.w - 14 - tw, T.y + 7, 12, {255, 255, 255, 255});
  }
  if (kit.recording) kit.note(lang::T("chat_overlay.chat"), T);
  if (clicked(T)) {
    phoneToMap(s);
    slot(playHook.openChat, s);
  }
}

rect phoneBuildRect(playScene& s, Game& g, rect m) {
  // Hangs on the ticker's top with a gap of 8, so it moves down by 30 when the ticker goes from
  // three rows to one. The right margin is 12.
  return {g.w - 104.0, phoneTickerRect(s, g, m).y - 56, 92, 48};
}

void drawPhoneBuildButton(playScene& s, Image& dst, rect r) {
  if (phoneOf(s).moreOpen || !chatFolded(s)) return;
  shield(r);
  if (bronzeButton(dst, r, lang::T("buildmenu.build"), true, true, false)) {
    // Drops the selection and the wish for its sheet before the build menu is unfolded.
    s.sel = 0;
    s.selCell.ok = false;
    panelOf(s).sheetWanted = false;
    slot(playHook.setBuildMin, s, false);
  }
}

// ---- the quest strip ----

void drawPhoneQuest(playScene& s, Game& g, Image& dst) {
  // Both ticks run before the panel's rectangle and quests are asked for.
  slot(playHook.tickQuests, s);
  slot(playHook.tickDaily, s);
  const rect Q = slot(playHook.questPanel, s, g);
  std::vector<nlohmann::json> shown;
  // With no handler the list stays empty, and the next test then leaves the strip undrawn.
  const int more = playHook.questShown ? playHook.questShown(s, g, shown) : 0;
  if (Q.w <= 0 || Q.h <= 0 || shown.empty() || !shown.front().is_object()) return;
  const nlohmann::json& q = shown.front();
  // A missing field or one that is not a string reads as empty, where a plain get would throw on
  // the wrong type.
  auto str = [&q](const char* k) {
    auto it = q.find(k);
    return it != q.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  drawTex(dst, Q, texIronBox);
  shield(Q);
  const std::string head = lang::T("questpanel.quests");
  drawText(dst, head, Q.x + 12, Q.y + 12, 12, colGold);
  // Marks how far right the quest's name may run; each branch below moves it left past what it
  // draws.
  double right = Q.x + Q.w;
  const bool complete = str("state") == "complete";
  bool took = false;
  if (complete) {
    // The 92 is the 84 wide button and a margin of 8. With the further 8 taken after it, a strip
    // 336 wide leaves the name's limit at 236.
    right -= 92;
    const rect b{right, Q.y + 6, 84, Q.h - 12};
    if (kit.recording) kit.note(lang::T("questpanel.claim_s", str("name")), b);
    if (slot(playHook.tutRunning, s)) slot(playHook.tutMark, s, "claim:" + str("id"), b);
    const std::string blocked = str("blocked");
    // The button is live only when no reason blocks the claim and this quest's claim is not
    // already under way.
    const bool open = blocked.empty() && !slot(playHook.questClaiming, s, str("id"));
    if (bronzeButton(dst, b, lang::T("questpanel.claim"), open, true, false)) {
      slot(playHook.claimQuest, s, str("id"));
      took = true;
    } else if (clicked(b)) {
      // A blocked claim says why; one on its way just waits. Neither opens the log.
      if (!blocked.empty()) s.sayBad(blocked);
      took = true;
    }
    right -= 8;
  } else {
    const std::string words = slot(playHook.questProgressWords, s, q);
    const double pw = textWidth(words, 13);
    // The words end 28 short of the edge, clear of the arrow, which is centred 16 in and reaches
    // 21.
    drawText(dst, words, right - 28 - pw, Q.y + 11, 13, colGold);
    const double a = right - 16, b = Q.y + Q.h / 2;
    vecStrokeLine(dst, float(a - 5), float(b - 2), float(a), float(b + 3), 2, colGold, true);
    vecStrokeLine(dst, float(a), float(b + 3), float(a + 5), float(b - 2), 2, colGold, true);
    right = right - 36 - pw;
  }
  std::string name = str("name");
  if (more > 0 && !complete) name += lang::Format("  (+%d)", int64_t(more));
  const double nx = Q.x + 12 + textWidth(head, 12) + 10;
  // The name starts after the heading as measured, and is cut to the room left, but the width
  // given to fit is never below 40: a remainder of 25 still asks for 40.
  drawText(dst, fit(name, 14, std::max(40.0, right - nx)), nx, Q.y + 10, 14, colText);
  if (kit.recording) kit.note(lang::T("questpanel.quest_panel"), Q);
  // The claim button lies inside the strip, so its tap is spent here, before the strip's own test
  // below could open the quest log with it.
  if (took) {
    pendingClick.ok = false;
    return;
  }
  if (clicked(Q)) slot(playHook.showQuestLog, s);
}

}  // namespace qm::desk
