/*
 * Lays out, draws and handles the row of chat tabs: choosing, closing, scrolling and dragging them
 * into a new order. Each frame drawChatTabs takes the tabs from chatTabs, sorts them by the saved
 * order, fits the row to its strip, moves the drag along and draws the result. What must outlast a
 * frame (scroll, drag, order, strip) lives in the scene's chatTab. chatTabGrab reads the strip
 * stored by the last drawing, so it refuses until the row has been drawn once. A finished drag is
 * written to the preferences.
 */
#include "internal/desk/social/chat_tabdrag.h"

#include <algorithm>
#include <cmath>

#include "core/game/player.h"
#include "internal/desk/kit/attention.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/noticetab.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/social/chat.h"
#include "internal/desk/social/chat_overlay.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr auto touchHold = std::chrono::milliseconds(400);
// Distances. A finger may stray up to 72 during the hold and still start a drag, but moving more
// than 18 before the hold is over makes it a swipe; a mouse drags once it is more than 6 away.
constexpr double touchStill = 72, touchSwipe = 18, mouseSlop = 6, edgeScroll = 8, edgeBand = 24;

// A tab laid out for this frame: the label as drawn, its count and width.
struct placed {
  chatTabEntry t;
  std::string shown;
  int n = 0;
  double w = 0;
};

void drawTab(Image& dst, const placed& p, rect T, bool active, bool floating, bool hovered) {
  const bool textured = phoneStyle;
  // The label of a private conversation is centred in what remains beside the 16 kept for its "x";
  // drawChatTabs adds the same 16 to the width.
  const double lw = p.t.dm ? p.w - 16 : p.w;
  const double size = textured ? 14 : 13;
  const double tx = T.x + (lw - textWidth(p.shown, size)) / 2;
  if (textured) {
    drawTex(dst, {T.x, T.y + 2, T.w, T.h}, texShadow);
    drawTex(dst, T, !p.t.on ? texBronzeOff : (active || floating) ? texBronzeSel : hovered ? texBronzeHover : texBronze);
  } else if (active || floating) {
    fillRect(dst, T.x, T.y, T.w, T.h, RGBA{90, 72, 32, 204});
  } else if (p.t.on && hovered) {
    fillRect(dst, T.x, T.y, T.w, T.h, RGBA{58, 48, 28, 204});
  }
  const RGBA c = !p.t.on ? colDim : (active || floating) ? colGold : p.n > 0 ? colBad : colText;
  if (textured) {
    const double ty = T.y + T.h / 2 - 10;
    drawText(dst, p.shown, tx, ty + 1, size, RGBA{13, 10, 6, 255});
    drawText(dst, p.shown, tx, ty, size, c);
  } else {
    drawText(dst, p.shown, tx, T.y + 4, size, c);
  }
  if (p.n > 0 && p.t.on && !active && !floating) redDot(dst, T);
  if (floating) strokeRect(dst, T.x, T.y, T.w, T.h, 1, colGold);
  if (p.t.dm && !floating) drawText(dst, "x", T.x + p.w - 14, T.y + 4, 13, colDim);
}

}  // namespace

std::vector<chatTabEntry> chatTabs(playScene& s) {
  const chatTab& c = s.nav.chat;
  auto me = s.player();
  // Without an empire the tab stays in the list but switched off, so its key keeps its place when
  // an order is saved.
  const bool inEmpire = me && !me->Empire.empty();
  std::vector<chatTabEntry> out = {
      {lang::Text("chat_overlay.global"), "global"},
      {inEmpire ? lang::T("chat_overlay.empire_s", me->Empire) : lang::Text("chat_overlay.empire"), "empire", inEmpire},
      {lang::Text("chat_overlay.help"), "help"},
      {lang::Text("chat_overlay.system"), "system"},
      {lang::Text("chat_overlay.notices"), "notices"},
  };
  for (int z : c.zones) out.push_back({lang::T("chat_overlay.zone_d", static_cast<int64_t>(z)), "zone:" + std::to_string(z)});
  for (const std::string& d : c.dms) out.push_back({d, "dm:" + lowerHandle(d), true, true});
  return out;
}

const std::vector<std::string>& chatTabOrder(playScene& s) {
  chatTab& c = s.nav.chat;
  if (!c.tabOrderOK) {
    // Set before loading, so the preferences are read at most once and not every frame.
    c.tabOrderOK = true;
    if (s.g) c.tabOrder = loadPrefs(s.g->cfg.StateDir).ChatTabs;
  }
  return c.tabOrder;
}

void saveChatTabOrder(playScene& s, const std::vector<std::string>& keys) {
  chatTab& c = s.nav.chat;
  c.tabOrder = keys;
  c.tabOrderOK = true;
  if (!s.g) return;
  // Loaded afresh, so that saving the tabs keeps the other preferences as they stand on disk.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.ChatTabs = keys;
  p.save(s.g->cfg.StateDir);
}

// Saved keys come first, in their order, then the remaining tabs in their own. Keys {a, b, c} with
// saved {c, x, c, a} give 2, 0, 1: x has no tab, the second c finds its tab taken, and b follows
// at the end.
std::vector<int> tabOrderIndex(const std::vector<std::string>& keys, const std::vector<std::string>& saved) {
  std::vector<int> out;
  std::vector<bool> taken(keys.size(), false);
  for (const std::string& k : saved)
    for (size_t i = 0; i < keys.size(); ++i)
      if (!taken[i] && keys[i] == k) {
        taken[i] = true;
        out.push_back(static_cast<int>(i));
        break;
      }
  for (size_t i = 0; i < keys.size(); ++i)
    if (!taken[i]) out.push_back(static_cast<int>(i));
  return out;
}

int tabInsertIndex(const std::vector<double>& widths, double gap, double x0, double px) {
  double x = x0;
  for (size_t i = 0; i < widths.size(); ++i) {
    // The middle of each tab decides. With widths 40 and 60, gap 4 and x0 0, px 19 gives 0, 20 to
    // 73 give 1, and 74 gives 2, which is the end.
    if (px < x + widths[i] / 2) return static_cast<int>(i);
    x += widths[i] + gap;
  }
  return static_cast<int>(widths.size());
}

bool chatTabDragStarts(std::chrono::steady_clock::duration held, double dist) {
  if (touchMode) return held >= touchHold && dist <= touchStill;
  return dist > mouseSlop;
}

Image tabClip(Image& dst, rect v) {
  // The clip reaches 1 above and 4 below the strip, leaving room for the shadow drawn 2 lower. The
  // corners are sorted below because a very narrow strip can have a negative width.
  int x0 = static_cast<int>(v.x), y0 = static_cast<int>(v.y - 1);
  int x1 = static_cast<int>(v.x + v.w), y1 = static_cast<int>(v.y + v.h + 4);
  return subImg(dst, {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
}

bool chatTabGrab(playScene& s, Game& g, int x, int y) {
  const chatTab& c = s.nav.chat;
  if (g.current.get() != &s || c.collapsed || c.tabRect.w <= 0) return false;
  if (s.dlg || kit.modalOn() || s.pop || socialIsOpen(s) || slot(playHook.bigWindowOpen, s)) return false;
  const double k = std::max(1.0, g.k);
  // floor rather than a plain cast: with k 2, x -1 becomes -1, while a cast would make it 0 and
  // could hit the strip's edge.
  return c.tabRect.has(static_cast<int>(std::floor(x / k)), static_cast<int>(std::floor(y / k)));
}

void drawChatTabs(playScene& s, Game& g, Image& dst, rect S) {
  (void)g;
  chatTab& c = s.nav.chat;
  c.tabRect = S;
  const std::vector<chatTabEntry> tabs = chatTabs(s);
  std::vector<std::string> keys;
  for (const chatTabEntry& t : tabs) keys.push_back(t.key);
  std::vector<placed> row;
  double total = 0;
  const bool textured = phoneStyle;
  for (int i : tabOrderIndex(keys, chatTabOrder(s))) {
    placed p{tabs[static_cast<size_t>(i)], {}, 0, 0};
    auto nb = c.newBy.find(p.t.key);
    p.n = nb == c.newBy.end() ? 0 : nb->second;
    // Notices are counted apart from newBy, and count as none while they are shown.
    if (p.t.key == "notices") p.n = c.key == "notices" ? 0 : noticeUnreadAll(s);
    p.shown = p.n > 0 && p.t.key != c.key ? lang::T("chat_overlay.s_d", p.t.label, static_cast<int64_t>(p.n)) : p.t.label;
    // The font sizes must match those in drawTab, or labels no longer fit their tabs.
    p.w = textured ? textWidth(p.shown, 14) + 16 : textWidth(p.shown, 13) + 14;
    if (p.t.dm) p.w += 16;
    total += p.w;
    row.push_back(std::move(p));
  }
  if (!row.empty()) total += tabGap * static_cast<double>(row.size() - 1);
  const double a = chatTabH;
  const bool overflow = total > S.w;
  // When the tabs do not fit, a square arrow button and a space of 3 are taken from both ends, and
  // the tabs scroll in what is left.
  const rect V = overflow ? rect{S.x + a + 3, S.y, S.w - 2 * (a + 3), a} : S;
  const double maxScroll = std::max(0.0, total - V.w);

  // Bring the current tab into view when the channel changed.
  if (c.tabSeen != c.key) {
    // Done only on a change of channel; done every frame, it would undo the player's own
    // scrolling.
    c.tabSeen = c.key;
    double off = 0;
    for (const placed& p : row) {
      if (p.t.key == c.key) {
        // Scrolls just far enough. A tab at 300, 80 wide, in a view of 250 at scroll 0 gives 300 +
        // 80 - 250 = 130.
        if (off < c.tabScroll) c.tabScroll = off;
        else if (off + p.w > c.tabScroll + V.w) c.tabScroll = off + p.w - V.w;
        break;
      }
      off += p.w + tabGap;
    }
  }
  // The row may have become shorter or the strip wider since the last frame, and the edge
  // scrolling below may have gone past an end.
  c.tabScroll = std::clamp(c.tabScroll, 0.0, maxScroll);
  if (overflow) {
    if (chatButton(dst, {S.x, S.y, a, a}, "<", c.tabScroll > 0, false)) c.tabScroll = std::max(0.0, c.tabScroll - tabArrowStep);
    if (chatButton(dst, {S.x + S.w - a, S.y, a, a}, ">", maxScroll > c.tabScroll, false))
      c.tabScroll = std::min(maxScroll, c.tabScroll + tabArrowStep);
  }

  // Press, drag and drop.
  auto [px, py] = cursorPos();
  const auto now = chatNow();
  const double x0 = V.x - c.tabScroll;
  // A press only notes the tab and leaves pendingClick alone, so the same click can still choose
  // the tab further down. A press on the closing area of a private conversation starts nothing.
  if (c.tdrag.key.empty() && !kit.modalOn() && !s.dlg && pendingClick.ok && V.has(pendingClick.x, pendingClick.y)) {
    double x = x0;
    for (const placed& p : row) {
      if (x <= pendingClick.x && pendingClick.x < x + p.w && pendingClick.y < V.y + chatTabH) {
        if (!(p.t.dm && pendingClick.x >= x + p.w - tabCloseW))
          c.tdrag = {p.t.key, pendingClick.x, pendingClick.y, now, false};
        break;
      }
      x += p.w + tabGap;
    }
  }
  if (!c.tdrag.key.empty() && inMouseDown(0) && !c.tdrag.on) {
    const auto held = now - c.tdrag.at;
    const double dist = std::hypot(px - c.tdrag.sx, py - c.tdrag.sy);
    c.tdrag.on = chatTabDragStarts(held, dist);
    // An early swipe drops the press, so holding still afterwards does not start a drag.
    if (touchMode && !c.tdrag.on && held < touchHold && dist > touchSwipe) c.tdrag = {};
  }
  std::vector<placed> order = row;
  int dragged = -1;
  if (c.tdrag.on) {
    auto it = std::find_if(order.begin(), order.end(), [&](const placed& p) { return p.t.key == c.tdrag.key; });
    if (it != order.end()) {
      placed d = *it;
      // The dragged tab is taken out before measuring, so the index counts the other tabs only and
      // is at most their number, which insert accepts.
      order.erase(it);
      std::vector<double> widths;
      for (const placed& p : order) widths.push_back(p.w);
      const int k = tabInsertIndex(widths, tabGap, x0, px);
      order.insert(order.begin() + k, d);
      dragged = k;
      if (overflow && px < V.x + edgeBand) c.tabScroll -= edgeScroll;
      if (overflow && px > V.x + V.w - edgeBand) c.tabScroll += edgeScroll;
    }
  }
  // Handled after the order was rebuilt, so the saved keys already have the dragged tab at its new
  // place.
  if (!c.tdrag.key.empty() && !inMouseDown(0)) {
    if (c.tdrag.on) {
      std::vector<std::string> saved;
      for (const placed& p : order) saved.push_back(p.t.key);
      saveChatTabOrder(s, saved);
    }
    c.tdrag = {};
  }

  // Drawing.
  Image clipped = overflow ? tabClip(dst, V) : Image();
  Image& target = overflow ? clipped : dst;
  double x = x0;
  for (size_t i = 0; i < order.size(); ++i) {
    const placed& p = order[i];
    const rect T{x, V.y, p.w, chatTabH};
    x += p.w + tabGap;
    if (T.x + T.w <= V.x || T.x >= V.x + V.w) continue;
    const double vx0 = std::max(T.x, V.x), vx1 = std::min(T.x + T.w, V.x + V.w);
    // Only the visible part of a half-scrolled tab reacts to the pointer, so a click on an arrow
    // button cannot choose the tab beneath.
    const rect vis{vx0, V.y, vx1 - vx0, chatTabH};
    if (static_cast<int>(i) == dragged && c.tdrag.on) {
      // The outline marks where the tab would land; the tab itself is drawn after the loop, on top
      // of the others.
      strokeRect(target, T.x, T.y, T.w, T.h, 1, colGold);
      continue;
    }
    const bool active = p.t.key == c.key;
    drawTab(target, p, T, active, false, vis.has(px, py));
    if (p.t.dm) {
      const rect box{T.x + p.w - 18, T.y + 2, 16, 20};
      kit.note(lang::T("chat_overlay.s_close", p.t.label), box);
      // The closing box counts only when wholly in view.
      if (!kit.modalOn() && box.x >= V.x && box.x + box.w <= V.x + V.w && clicked(box)) {
        pendingClick.ok = false;
        chatCloseDM(s, p.t.label);
        // The row was laid out before the conversation closed, so the rest of it is left for the
        // next frame.
        return;
      }
    }
    if (p.t.on && !active && !kit.modalOn() && vis.w > 0 && !c.tdrag.on && clicked(vis)) {
      pendingClick.ok = false;
      chatShow(s, p.t.key);
    }
  }
  if (c.tdrag.on && dragged >= 0) {
    const placed& p = order[static_cast<size_t>(dragged)];
    // Keeps the floating tab inside the view. The outer max wins when the tab is wider than the
    // view, so it then starts at the left edge.
    const double fx = std::max(V.x, std::min(px - p.w / 2, V.x + V.w - p.w));
    drawTab(dst, p, {fx, S.y - 2, p.w, chatTabH}, false, true, false);
  }
}

}  // namespace qm::desk
