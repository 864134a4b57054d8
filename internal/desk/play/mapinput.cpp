// The play scene's update: the frame's input goes to the open windows in a
// fixed order and the first that takes it ends the step; what is left is the
// map's: keys, the Escape chain, right-click orders, wheel zoom anchored at
// the cursor, drag panning and left-click selection with its undo.
#include <cmath>

#include "core/game/map.h"
#include "core/game/player.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/notify.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {

namespace {

using engine::Key;

constexpr int dragLimit = 4, dragLimitTouch = 14;
constexpr double panPx = 14, zoomStep = 1.15;

bool keyHeld(Key k) { return engine::isKeyPressed(k); }

}  // namespace

void playScene::setIso(bool on) {
  iso = on;
  haveView = false;
  if (!g) return;
  prefs p = loadPrefs(g->cfg.StateDir);
  p.View = on ? "isometric" : "strategy";
  p.save(g->cfg.StateDir);
}

void playScene::clearSelection() {
  sel = 0;
  selCell.ok = false;
  orb.on = false;
}

void playScene::update(Game& gm) {
  const auto now = playClock::now();
  // World messages change the map on the link's thread: their frame is made
  // now, not at the still screen's next stride.
  if (m) {
    if (const uint64_t gen = m->Generation(); gen != wokeGen) {
      wokeGen = gen;
      engine::wakeFrame();
    }
  }
  if (!toast.text.empty() && now >= toast.until) toast.text.clear();
  const bool socialOpen = slot(playHook.socialOpen, *this);
  // The kit's input step runs at most once a frame: run twice, a key or the
  // text typed into the modal would count twice.
  kitUpdated = kit.modalOn() && !socialOpen;
  const bool asked = kit.modal && !socialOpen;
  if (kitUpdated) kit.update();
  applyLayout(gm, this);
  backCapable.store(true);
  if (backPending.exchange(false)) slot(playHook.worldBack, *this);
  if (notify) {
    if (auto p = player())
      notifyUnread(*notify, p->Unread,
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count());
  }
  slot(playHook.hintsTick, *this);
  slot(playHook.showNotices, *this);
  if (linkIsDown().first) return;
  if (slot(playHook.excOpen, *this)) {
    slot(playHook.updateExc, *this);
    return;
  }
  slot(playHook.followMovedCastle, *this);
  slot(playHook.tutTick, *this);
  followSelection();
  // The question had this update's keys: the Escape or Enter that answered
  // it must not also close the window under it or act on the map.
  if (asked) return;

  // The feedback form covers every window, so its keys come before all other
  // keyboard handling: typing, Escape and a focused mail or forum box under
  // it would otherwise take what the player types into the form.
  if (slot(playHook.updateFeedback, *this)) return;
  // The order dialog stands over every window: while it is open it alone
  // answers the keys, so Escape closes it and not the window under it.
  if (dlg) {
    dialogTakesInput(slot(playHook.guidedStep, *this));
    return;
  }
  for (const sceneTake* take : {&playHook.updateWelcome, &playHook.navUpdate, &playHook.updateTechScreen,
                                &playHook.marketUpdate, &playHook.updateWorldMap})
    if (slot(*take, *this)) return;
  if (updatePop(gm)) return;
  if (slot(playHook.updateSocial, *this)) return;

  const bool guided = slot(playHook.guidedStep, *this);
  const bool chatKeys = slot(playHook.updateChat, *this);
  const bool blocked = chatKeys || guided;

  if (slot(playHook.sareasOpen, *this)) {
    slot(playHook.updateSareas, *this);
    return;
  }
  for (const sceneTake* take : {&playHook.updateSettlerMap, &playHook.updateNameEdit})
    if (slot(*take, *this)) return;
  if (dialogTakesInput(blocked)) return;

  const rect R = mapRectN(gm);
  if (!blocked) {
    const auto [rx, ry] = rawCursor();
    const bool onMap = mouseOnMap(gm, rx, ry, R);
    for (const modeStep* step : {&playHook.updateEmpireBuildMode, &playHook.updateBuildMode, &playHook.updateOrbOffer,
                                 &playHook.updateTerraMode, &playHook.updateMoveMode})
      if (slot(*step, *this, onMap)) return;
    if (keyJust(Key::Escape)) {
      if (gearOpen) {
        gearOpen = false;
      } else if (deskFrames && detailsOpen) {
        detailsOpen = false;
      } else if (deskFrames && (sel != 0 || selCell.ok)) {
        clearSelection();
      } else {
        slot(playHook.worldEscape, *this);
      }
      return;
    }
  }
  mapStep(gm, blocked, guided);
}

void playScene::mapStep(Game& gm, bool blocked, bool guided) {
  sendView(false);
  const rect R = mapRectN(gm);

  if (!centered) {
    if (auto p = player()) {
      centered = true;
      if (p->LastView && p->LastView->X >= 0 && p->LastView->Y >= 0) {
        cx = p->LastView->X;
        cy = p->LastView->Y;
        viewSent = std::array<int32_t, 2>{p->LastView->X, p->LastView->Y};
      } else if (!p->Castles.empty()) {
        cx = p->Castles.front().X;
        cy = p->Castles.front().Y;
      }
    }
  }

  // The keyboard shortcuts; true when one of them ends this update's map
  // step (the staff keys, M and Enter), so that neither the wheel nor the
  // buttons act on the map in the same update.
  const auto shortcuts = [&] {
    if (keyJust(Key::C) || keyJust(Key::Home)) {
      if (auto p = player(); p && !p->Castles.empty()) {
        cx = p->Castles.front().X;
        cy = p->Castles.front().Y;
      }
    }
    const bool typing = kit.modalOn() || !kit.focus.empty() || slot(playHook.socialTyping, *this) ||
                        slot(playHook.welcomeShown, *this);
    if (!typing && !dlg && slot(playHook.adminHotkeys, *this)) return true;
    if (!typing && keyJust(Key::M)) {
      slot(playHook.openWorldMap, *this);
      return true;
    }
    if (!kit.modalOn() && keyJust(Key::Enter)) {
      slot(playHook.openChat, *this);
      kit.focusOn("chat.text");
      return true;
    }
    if (keyJust(Key::I)) setIso(!iso);
    double s = panPx / cell;
    if (engine::shiftHeld()) s *= 3;
    const bool left = keyHeld(Key::A) || keyHeld(Key::Left), right = keyHeld(Key::D) || keyHeld(Key::Right);
    const bool up = keyHeld(Key::W) || keyHeld(Key::Up), down = keyHeld(Key::S) || keyHeld(Key::Down);
    if (!iso) {
      if (left) cx -= s;
      if (right) cx += s;
      if (up) cy += s;
      if (down) cy -= s;
    } else {
      if (left) cx -= s, cy += s;
      if (right) cx += s, cy -= s;
      if (up) cx += s, cy += s;
      if (down) cx -= s, cy -= s;
    }
    return false;
  };
  if (!blocked && shortcuts()) return;

  const auto [dx, dy] = rawCursor();
  const auto [lx, ly] = cursorPos();
  const bool onMap = mouseOnMap(gm, dx, dy, R);

  if (inMouseJustPressed(2) && onMap && (!guided || slot(playHook.tutOrderAt, *this, lx, ly)))
    slot(playHook.orderAt, *this, dx, dy, R);

  if (const int n = int(inScroll(40)); n != 0 && !guided && actRect.has(lx, ly))
    actScroll = std::max(0, actScroll - 40 * n);

  if (const double wy = inWheel().second; wy != 0 && onMap && !guided) {
    const pt o = relCell(dx, dy, R);
    cell *= std::pow(zoomStep, wy);
    clampZoom(R, gm.cfg.Mobile);
    const pt r = relCell(dx, dy, R);
    cx += o.x - r.x;
    cy += o.y - r.y;
  }
  clampZoom(R, gm.cfg.Mobile);

  const bool pressed = inMouseJustPressed(0);
  if (pressed) slot(playHook.tutDiagPress, *this, dx, dy, lx, ly, onMap);
  if (pressed && onMap) {
    bool onMark = false;
    for (const rect& m : mapMarks) onMark = onMark || m.has(dx, dy);
    if (!onMark && !slot(playHook.orbCovers, *this, dx, dy) && !slot(playHook.tutShouldBlock, *this, lx, ly))
      drag = {true, false, dx, dy, cx, cy};
  }
  if (drag.on) {
    if (std::abs(dy - drag.sy) + std::abs(dx - drag.sx) > (touchMode ? dragLimitTouch : dragLimit)) drag.moved = true;
    if (drag.moved) {
      const pt t = relCell(drag.sx, drag.sy, R), u = relCell(dx, dy, R);
      cx = drag.cx - (u.x - t.x);
      cy = drag.cy - (u.y - t.y);
    }
    if (!inMouseDown(0)) {
      if (!drag.moved && !(touchMode && touch.skipClick)) {
        bool took = false;
        for (const modeClick* c : {&playHook.tryTerraPlace, &playHook.tryMovePlace, &playHook.phoneModeTap,
                                   &playHook.tryPlace, &playHook.tryEmpirePlace})
          if (!took) took = slot(*c, *this, dx, dy, R);
        if (!took) selectAt(dx, dy, R);
      }
      drag.on = false;
    }
  }
  requestView(R);
}

bool playScene::mouseOnMap(Game& gm, int px, int py, rect R) {
  const double k = std::max(1.0, gm.k);
  const int qx = int(px / k), qy = int(py / k);
  if (!(px >= R.x && px < R.x + R.w && py >= R.y && py < R.y + R.h)) return false;
  if (shieldCovers(&gm, qx, qy)) return false;
  if (gm.cfg.Mobile && slot(playHook.sheetCovers, *this, qx, qy)) return false;
  if (deskSideCovers(*this, gm, qx, qy)) return false;
  for (const sceneCovers* c : {&playHook.navCovers, &playHook.bubbleCovers,
                               &playHook.buildCovers, &playHook.eventCovers, &playHook.questCovers,
                               &playHook.hintCovers})
    if (slot(*c, *this, qx, qy)) return false;
  if (popCovers(qx, qy)) return false;
  if (slot(playHook.bigWindowOpen, *this)) return true;
  return !slot(playHook.chatCovers, *this, qx, qy);
}

void playScene::selectAt(int px, int py, rect R) {
  if (pendingClick.ok)
    undo = {pendingClick.x, pendingClick.y, sel, selCell.x, selCell.y, selCell.ok, orb.on, true};
  else
    undo = {};
  if (slot(playHook.guidedStep, *this)) slot(playHook.tutPicked, *this);
  auto [x, y] = cellAt(px, py, R);
  if (playHook.tutSelectArt) {
    rect art;
    int tx = 0, ty = 0;
    const double k = std::max(1.0, g ? g->k : 1.0);
    if (playHook.tutSelectArt(*this, art, tx, ty) && art.has(int(px / k), int(py / k))) x = tx, y = ty;
  }
  clearSelection();
  if (m->Visible(x, y)) {
    const std::vector<game::Entity> here = m->At(x, y);
    const game::Entity* pick = nullptr;
    for (const auto& e : here)
      if (e.Class != "reservation") {
        pick = &e;
        break;
      }
    for (const auto& e : here)
      if (!pick && e.Class == "reservation") pick = &e;
    if (pick) {
      sel = pick->ID;
      learnOwner(pick->Owner);
    } else if (x >= 0 && y >= 0) {
      selCell = {x, y, true};
    }
  } else {
    slot(playHook.offerOrb, *this, x, y);
  }
  slot(playHook.tutDiagSelect, *this, px, py, x, y);
}

bool playScene::dialogTakesInput(bool blocked) {
  if (!dlg) return false;
  if (blocked) return true;
  if (keyJust(Key::Escape)) {
    dlg.reset();
  } else if (dlg->input) {
    dlg->input->update();
    if (keyJust(Key::Enter) || keyJust(Key::KPEnter)) dlgEnter = true;
  } else if (keyJust(Key::Enter) || keyJust(Key::KPEnter)) {
    if (const int i = dlg->enterButton(); i >= 0) {
      dlgEnter = true;
      dlgEnterIdx = i;
    }
  }
  return true;
}

std::optional<std::pair<int, int>> playScene::selectedCell() const {
  if (sel != 0) {
    if (auto e = m->Get(sel)) return std::pair{int(e->X), int(e->Y)};
  }
  if (selCell.ok) return std::pair{selCell.x, selCell.y};
  return std::nullopt;
}

void playScene::onUIClick(rect r) {
  if (!undo.pending || !pendingClick.ok || pendingClick.x != undo.x || pendingClick.y != undo.y) return;
  const double area = g ? double(g->w) * g->h : 0;
  if (r.w * r.h > area / 2) return;
  sel = undo.sel;
  selCell = {undo.cellX, undo.cellY, undo.cellOK};
  orb.on = undo.orbOn;
  undo = {};
}

}  // namespace qm::desk
