// One frame of the play scene: the map in device pixels, the chrome around
// and over it in a fixed order, then the top layer (menus, tips, tutorial,
// pop-up, dialog, modal) drawn last. Drawing is also where panels take the
// frame's one pending click, so each layer gets the click only when it may
// have it: hidden from the layers below an open dialog or modal pop-up, and
// given back to the layer that owns it.
#include <array>
#include <cmath>

#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/fresh.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/look.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

constexpr double dockH = 72;

bool inRectF(rect r, int x, int y) { return r.has(x, y); }

// Which of the windows over the map are open: the research window, any big
// window, the social window and the world map.
std::array<bool, 4> windowsOpen(playScene& s) {
  return {slot(playHook.researchOpen, s), slot(playHook.bigWindowOpen, s), slot(playHook.socialOpen, s),
          slot(playHook.worldMapOpen, s)};
}

}  // namespace

std::string fmtNum(int64_t n) {
  const bool neg = n < 0;
  // The magnitude as unsigned, so the smallest int64 has one too.
  uint64_t u = neg ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  std::string digits = std::to_string(u), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return neg ? "-" + out : out;
}

bool playScene::windowOver(int x, int y) {
  if (kit.modal || dlg || slot(playHook.researchOpen, *this) || slot(playHook.worldMapOpen, *this)) return true;
  if (pop && (!popFloating() || popCovers(x, y))) return true;
  return slot(playHook.socialOpen, *this) && playHook.socialRect && playHook.socialRect(*this).has(x, y);
}

std::string playScene::frameSeason(std::chrono::system_clock::time_point now) const {
  if (seasons && (season == "summer" || season == "fall" || season == "winter")) return season;
  return seasonOf(now, seasons);
}

void playScene::drawStatusLine(Game& gm, Image& dst) {
  auto [st, bad] = statusNow();
  if (!st.empty()) drawText(dst, fit(st, 14, gm.w - 24), 12, gm.h - 26, 14, bad ? colBad : colDim);
}

void playScene::draw(Game& gm, Image& dst) {
  // The first frame after a world is entered takes the memory warmed for its
  // new pictures (newPlayScene), and gives the rest back at its end.
  engine::freshPictures(true);
  struct freshEnd {
    ~freshEnd() { engine::freshPictures(false); }
  } freshEnds;
  if (playHook.overlaysLoad) playHook.overlaysLoad(*this);
  else overlaysLoad(gm.cfg.StateDir);
  clickHook = [this](rect r) { onUIClick(r); };
  applyLayout(gm, this);
  const int64_t localMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  gm.serverSkew = m->ServerNow() - localMs;

  // A question of the kit's stands over every layer: nothing behind it takes
  // the frame's click, which is kept for the question's own buttons.
  const bool asking = kit.modal && !slot(playHook.socialOpen, *this);
  const pendingClickState asked = pendingClick;
  if (asking) pendingClick.ok = false;
  auto endFrameLayers = [&] {
    clickHook = nullptr;
    undo = {};
    if (asking) pendingClick = asked;
    if (kit.modalOn() && !slot(playHook.socialOpen, *this)) drawModal(dst, gm.w, gm.h);
  };
  if (slot(playHook.excOpen, *this)) {
    slot(playHook.drawExc, *this, gm, dst);
    endFrameLayers();
    return;
  }
  slot(playHook.tutMarksSwap, *this);

  const pendingClickState c0 = pendingClick;
  if (pendingClick.ok && slot(playHook.tutShouldBlock, *this, pendingClick.x, pendingClick.y)) {
    slot(playHook.tutDiagBlocked, *this, pendingClick.x, pendingClick.y);
    pendingClick.ok = false;
  }
  const pendingClickState ct = pendingClick;
  const std::shared_ptr<playPop> popAtStart = pop;
  const std::shared_ptr<dialog> dlgAtStart = dlg;
  const bool down = linkIsDown().first;
  const bool phone = gm.cfg.Mobile;
  const bool welcome = slot(playHook.welcomeShown, *this);
  const bool sareas = slot(playHook.sareasOpen, *this);
  // The feedback form is modal but drawn mid-frame: the layers under it
  // must not take its clicks, so it gets the frame's click alone.
  const bool feedback = slot(playHook.feedbackOpen, *this);
  bool moreHit = false, dockHit = false;
  if (phone && ct.ok && !down && !dlg && !welcome && !sareas && !feedback) {
    moreHit = slot(playHook.moreSheetHit, *this, ct.x, ct.y);
    dockHit = ct.y >= gm.h - dockH;
  }

  if (down || dlg || welcome || sareas || feedback) {
    pendingClick.ok = false;
  } else if (!popAtStart) {
    if (moreHit) pendingClick.ok = false;
  } else if (phone || !popFloating() || moreHit) {
    pendingClick.ok = false;
  }
  if (!phone && popAtStart && popFloating() && pendingClick.ok &&
      inRectF(popRect(gm), pendingClick.x, pendingClick.y))
    pendingClick.ok = false;

  const bool socialOpen = slot(playHook.socialOpen, *this);
  bool socialHid = false, chatHid = false;
  if (socialOpen && pendingClick.ok && playHook.socialRect &&
      inRectF(playHook.socialRect(*this), pendingClick.x, pendingClick.y)) {
    pendingClick.ok = false;
    socialHid = true;
  }
  slot(mapDraw.updateThreats, *this);
  // The castle menu, the rail and the footer mark the castles under threat.
  if (playHook.threatCastles)
    if (const auto* t = playHook.threatCastles(*this)) nav.threatCastles = *t;
  const bool big = slot(playHook.bigWindowOpen, *this);
  const pendingClickState beforeChat = pendingClick;
  if (!socialHid && !big && pendingClick.ok && slot(playHook.chatCovers, *this, pendingClick.x, pendingClick.y) &&
      !slot(playHook.navCovers, *this, pendingClick.x, pendingClick.y)) {
    pendingClick.ok = false;
    chatHid = true;
  }
  const pendingClickState c1 = pendingClick;
  if (pendingClick.ok && slot(playHook.navCovers, *this, pendingClick.x, pendingClick.y)) pendingClick.ok = false;

  // The map, once, in device pixels.
  gm.mapSpace([&] {
    const rect R = mapRectN(gm);
    const engine::IntRect clip{int(std::floor(R.x)), int(std::floor(R.y)), int(std::ceil(R.x + R.w)),
                               int(std::ceil(R.y + R.h))};
    Image mapDst = dst.subImage(clip);
    applyLook(gm, pack == "beta", frameSeason(std::chrono::system_clock::now()), iso);
    drawMap(gm, mapDst, R);
    slot(playHook.drawOrbOffer, *this, gm, mapDst);
    slot(playHook.drawTerraGhost, *this, gm, mapDst);
    slot(playHook.drawMoveGhost, *this, gm, mapDst);
  });

  const rect M = mapRect(gm);
  drawTopBar(*this, gm, dst);
  slot(playHook.drawBuildMenu, *this, gm, dst);
  if (playHook.drawRestartBanner) playHook.drawRestartBanner(*this, gm, dst, M);
  else drawRestartBanner(gm, dst, M);
  slot(playHook.drawSide, *this, gm, dst, M);
  if (!big) {
    const pendingClickState kept = pendingClick;
    if (chatHid) pendingClick = beforeChat;
    slot(playHook.drawChatOverlay, *this, gm, dst, M);
    // The phone's ticker stands in for the folded chat overlay.
    if (phone && slot(playHook.chatCollapsed, *this)) drawPhoneTicker(*this, gm, dst, M);
    if (chatHid) pendingClick = kept;
  }
  // A window that its own drawing closed on this frame's click (its Close
  // button) took that click: what it uncovers, drawn after it, and the top
  // layer's menus must not act on the same click.
  bool closeTook = false;
  auto window = [&](auto&& draw) {
    const std::array<bool, 4> was = windowsOpen(*this);
    const bool had = pendingClick.ok;
    draw();
    const std::array<bool, 4> now = windowsOpen(*this);
    for (size_t i = 0; i < was.size(); ++i)
      if (had && was[i] && !now[i]) closeTook = true;
    if (closeTook) pendingClick.ok = false;
  };
  window([&] { slot(playHook.drawTechScreen, *this, gm, dst); });
  window([&] { slot(playHook.drawMarket, *this, gm, dst); });
  window([&] { slot(playHook.drawSettlerMap, *this, gm, dst); });
  window([&] {
    const pendingClickState kept = pendingClick;
    if (socialHid) pendingClick = ct;
    slot(playHook.drawSocial, *this, gm, dst);
    if (socialHid) pendingClick = kept;
  });
  window([&] { slot(playHook.drawWorldMap, *this, gm, dst); });
  {
    const pendingClickState kept = pendingClick;
    if (feedback && !down && !dlg) pendingClick = ct;
    slot(playHook.drawFeedback, *this, gm, dst, M);
    pendingClick = kept;
  }
  slot(playHook.drawNavButtons, *this, gm, dst);
  const pendingClickState navClick = closeTook ? pendingClickState{} : dockHit ? ct : c1;
  if (playHook.drawStatus)
    playHook.drawStatus(*this, gm, dst, M);
  else
    drawStatusLine(gm, dst);
  if (slot(playHook.eventsHidden, *this)) {
    slot(playHook.tickEvents, *this);
    slot(playHook.tickQuests, *this);
  } else {
    slot(playHook.drawEventBanner, *this, gm, dst);
    slot(playHook.drawApocCountdown, *this, gm, dst);
    if (phone) drawPhoneQuest(*this, gm, dst);
    else slot(playHook.drawQuestPanel, *this, gm, dst);
    slot(playHook.drawHints, *this, gm, dst);
  }
  slot(playHook.drawUpgradeTip, *this, gm, dst);

  // The top layer.
  pendingClick = navClick;
  slot(playHook.drawNavMenus, *this, gm, dst);
  // A tutorial step shades what it does not point at, and may ask the
  // player to hover a counter: the tips then stand over its shade, as the
  // build menu's tip does.
  const bool tutShades = !dlg && slot(playHook.tutorHoldsTip, *this) && !slot(playHook.welcomeShown, *this);
  auto tips = [&] {
    slot(playHook.drawIncomeTip, *this, gm, dst);
    slot(playHook.drawBuildingTip, *this, gm, dst);
    slot(playHook.drawNoticeTip, *this, gm, dst);
  };
  if (!tutShades) tips();
  pendingClick = c0;
  slot(playHook.tutDraw, *this, gm, dst);
  if (tutShades) tips();
  pendingClick = c0;
  // The toast answers what the player just did, often in a pop-up window
  // (a refused claim in Quests): it stands over the windows, under the
  // dialog and the link screen.
  if (down) {
    drawToast(gm, dst, M.x, M.y, M.w, M.h);
    drawLink(gm, dst);
  } else {
    if (slot(playHook.sareasOpen, *this)) slot(playHook.drawSareas, *this, gm, dst);
    slot(playHook.drawWelcome, *this, gm, dst);
    if (moreHit || dockHit || pop != popAtStart || feedback) pendingClick.ok = false;
    drawPlayPop(gm, dst);
    pendingClick = c0;
    if (phone && playHook.drawMoreSheet) {
      if (!moreHit) pendingClick.ok = false;
      playHook.drawMoreSheet(*this, gm, dst);
      pendingClick = c0;
      if (moreHit) pendingClick.ok = false;
    }
    drawToast(gm, dst, M.x, M.y, M.w, M.h);
    if (dlg != dlgAtStart) pendingClick.ok = false;
    drawDialog(gm, dst);
  }
  endFrameLayers();
}

}  // namespace qm::desk
