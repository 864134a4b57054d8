// The world cards: one column, or two for a super administrator with a
// persona on a wide window (the list as the staff account sees it and as the
// persona sees it), and the staff card's two entry buttons.
#include <algorithm>

#include "core/auth/account.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/worlds/eventboards.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::vector<std::string> outCardNote(double w) {
  // Cached: the card layout asks for it for every card above the one it places.
  return wrapCached(lang::T("scene_worlds_out.you_lost_all_your_castles"), 13, w - 40);
}

namespace {

double outCardH(double w) { return 17 * double(outCardNote(w).size()) + 126; }

}  // namespace

bool worldsScene::twoPane(const Game& g) const { return persona && superAdmin(g) && g.w >= 1000; }

double worldsScene::paneW(const Game& g) const { return std::min(640.0, (g.w - 68) / 2.0); }

bool worldsScene::stackedEntries(const Game& g, const game::World& w) const {
  return g.w < 700 && persona && superAdmin(g) && unavailableWhy(&g.me, w, serverNow()).empty();
}

double worldsScene::cardH(const Game& g, const game::World& w, double width) const {
  if (w.Scheduled) return plannedCardH(width, w);
  if (w.Out) return outCardH(width);
  return stackedEntries(g, w) ? 186 : 98;
}

rect worldsScene::listView(const Game& g) const {
  double top = worldsHeader(g).cards - 4;
  return {0, top, double(g.w), std::max(0.0, g.h - 70.0 - top)};
}

double worldsScene::listHeight(const Game& g) const {
  // From the view's top at no scroll: 4 above the first card, the cards with
  // their gaps, on a narrow window the old worlds button under the last one
  // (14 below it, 40 high), and 8 below all.
  double h = 4;
  if (twoPane(g)) {
    h += 26;
    for (std::size_t i = 0; i < worlds.size(); ++i) h += paneRowH(g, i) + 12;
  } else {
    double w = g.w < 680 ? g.w - 40.0 : 640.0;
    for (const auto& world : worlds) h += cardH(g, world, w) + 12;
  }
  if (!worlds.empty()) h -= 12;
  if (g.w < 700) h += 14 + 40;
  return h + 8;
}

void worldsScene::scrollList(Game& g) {
  rect view = listView(g);
  double total = listHeight(g);
  if (!modal() && !zones && !areas) {
    auto [mx, my] = pointer();
    if (view.has(mx, my)) listScroll -= inScroll(40) * 40;
    listScroll += pageKeyScroll(std::max(40.0, view.h - 40));
    listScroll = std::clamp(listScroll, 0.0, std::max(0.0, total - view.h));
    listScroll = scrollBarInput("worlds.list", view, listScroll, total, view.h, false);
  }
  listScroll = std::clamp(listScroll, 0.0, std::max(0.0, total - view.h));
}

rect worldsScene::cardRect(const Game& g, std::size_t i) const {
  double w = g.w < 680 ? g.w - 40.0 : 640.0;
  double y = worldsHeader(g).cards - listScroll;
  for (std::size_t k = 0; k < i && k < worlds.size(); ++k) y += cardH(g, worlds[k], w) + 12;
  return {(g.w - w) / 2, y, w, i < worlds.size() ? cardH(g, worlds[i], w) : 98};
}

const game::World* worldsScene::personaWorld(const std::string& id) const {
  if (!pWorlds) return nullptr;
  for (const auto& w : *pWorlds)
    if (w.ID == id) return &w;
  return nullptr;
}

double worldsScene::paneRowH(const Game& g, std::size_t i) const {
  double pw = paneW(g);
  auto h = [pw](const game::World& w) {
    if (w.Scheduled) return plannedCardH(pw, w);
    if (w.Out) return outCardH(pw);
    return 98.0;
  };
  const game::World& left = worlds[i];
  const game::World* right = personaWorld(left.ID);
  return std::max(h(left), h(right ? *right : left));
}

rect worldsScene::paneRect(const Game& g, int column, std::size_t i) const {
  double pw = paneW(g);
  double x = (g.w - (2 * pw + 20)) / 2 + column * (pw + 20);
  double y = worldsHeader(g).cards + 26 - listScroll;
  for (std::size_t k = 0; k < i; ++k) y += paneRowH(g, k) + 12;
  return {x, y, pw, paneRowH(g, i)};
}

void worldsScene::drawCards(Game& g, Image& dst) {
  // Only the cards inside the list's view are drawn (all with paneShowAll):
  // the others would be clipped away whole, and a click outside the view
  // reaches none of them.
  // Each card's place adds up the ones above it as cardRect and paneRect do,
  // a row at a time; a reply taken during a card's draw may replace the
  // list, and the places below it are then worked out anew.
  const engine::IntRect clip = dst.bounds();
  const double viewTop = clip.y0 / uk - 2, viewBottom = clip.y1 / uk + 2;
  auto shown = [&](double y, double h) { return paneShowAll || (y < viewBottom && y + h > viewTop); };
  if (!twoPane(g)) {
    const double w = g.w < 680 ? g.w - 40.0 : 640.0;
    double y = worldsHeader(g).cards - listScroll;
    for (std::size_t i = 0; i < worlds.size(); ++i) {
      const double h = cardH(g, worlds[i], w);
      const auto* list = worlds.data();
      const std::size_t n = worlds.size();
      if (shown(y, h)) {
        drawOneCard(g, dst, worlds[i], {(g.w - w) / 2, y, w, h}, false);
        if (g.current.get() != this) return;
      }
      if (worlds.data() == list && worlds.size() == n)
        y += h + 12;
      else if (i + 1 < worlds.size())
        y = cardRect(g, i + 1).y;
    }
    return;
  }
  double pw = paneW(g), x0 = (g.w - (2 * pw + 20)) / 2, top = worldsHeader(g).cards - listScroll;
  drawText(dst, lang::T("scene_worlds_two.as_the_admin"), x0 + 4, top, 15, colGold);
  drawText(dst, lang::T("scene_worlds_two.as_s", persona->Username), x0 + pw + 20 + 4, top, 15, colGold);
  auto columnX = [&](int column) { return x0 + column * (pw + 20); };
  double y = worldsHeader(g).cards + 26 - listScroll;
  for (std::size_t i = 0; i < worlds.size(); ++i) {
    const double h = paneRowH(g, i);
    const auto* list = worlds.data();
    const std::size_t n = worlds.size();
    auto same = [&] { return worlds.data() == list && worlds.size() == n; };
    if (shown(y, h)) {
      const game::World w = worlds[i];  // a copy: a click may replace the list
      drawOneCard(g, dst, w, {columnX(0), y, pw, h}, false);
      if (g.current.get() != this) return;
      rect r = same() ? rect{columnX(1), y, pw, h} : paneRect(g, 1, i);
      if (!pWorlds) {
        drawPaneNote(dst, r, w.Name, lang::T("scene_worlds_two.loading"));
      } else if (const game::World* pw2 = personaWorld(w.ID)) {
        drawAsPersona(g, dst, r, *pw2);
      } else {
        drawPaneNote(dst, r, w.Name, lang::T("scene_worlds_two.not_shown_to_a_player_account"));
      }
      if (g.current.get() != this) return;
    }
    if (same())
      y += h + 12;
    else if (i + 1 < worlds.size())
      y = paneRect(g, 0, i + 1).y;
  }
}

void worldsScene::drawPaneNote(Image& dst, rect r, const std::string& name, const std::string& note) {
  fillRect(dst, r.x, r.y, r.w, r.h, RGBA{22, 19, 14, 255});
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  auto [n, size] = fitLabel(name, 22, 22, r.w - 28);
  drawText(dst, n, r.x + 20, r.y + 12, size, colDim);
  double y = r.y + 44;
  for (const auto& l : wrap(note, 13, r.w - 40)) {
    drawText(dst, l, r.x + 20, y, 13, colDim);
    y += 17;
  }
}

void worldsScene::drawAsPersona(Game& g, Image& dst, rect r, const game::World& w) {
  auth::Account kept = g.me;
  g.me = pAcct.value_or(auth::Account{});
  drawingPersona = true;
  drawOneCard(g, dst, w, r, true);
  drawingPersona = false;
  g.me = std::move(kept);
  if (pendingPersona) {
    game::World target = *pendingPersona;
    pendingPersona.reset();
    enterAsPersona(g, target);
  }
}

void worldsScene::drawOneCard(Game& g, Image& dst, const game::World& w, rect r, bool personaColumn) {
  auto [px, py] = pointer();
  bool hover = r.has(px, py) && free();
  fillRect(dst, r.x, r.y, r.w, r.h, hover ? colPanel2 : colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  double nameW = w.Scheduled || r.w >= 640 ? r.w - 40 : r.w - 190;
  auto [name, size] = fitLabel(w.Name, 22, 15, nameW + 12);
  double nameY = r.y + 12 + (22 - size) / 2;
  drawText(dst, name, r.x + 20, nameY, size, colText);
  drawBadges(g, dst, w, r.x + 20 + textWidth(name, size) + 14, r.y + 16);
  if (w.Scheduled) return drawPlanned(g, dst, w, r);
  drawText(dst, lang::T("scene_worlds.speed_s", speedLabel(w)), r.x + 20, r.y + 40, 14, colText);
  drawText(dst, startedLine(w), r.x + 20, r.y + 58, 14, colDim);
  if (w.Out) return drawOutCard(g, dst, r.x, r.y, r.w, r.h, w);

  bool locked = lockedAccount(&g.me, w);
  std::string why = unavailableWhy(&g.me, w, serverNow());
  bool entries = !personaColumn && persona && superAdmin(g) && g.w < 1000 && why.empty();
  if (entries) {
    drawTwoColumns(g, dst, w, r);
    if (g.current.get() != this) return;
  } else {
    std::string label = worldCardVerb(w);
    RGBA c = colGold;
    if (locked) label = openingLabel(w, serverNow()), c = colDim;
    if (w.Offline) label = lang::T("scene_worlds.unavailable"), c = colDim;
    drawText(dst, label, r.x + r.w - 20 - textWidth(label, 20), r.y + 26, 20, c);
  }
  double right = r.x + r.w - 20;
  auto note = [&](const std::string& text, RGBA c) {
    double tw = textWidth(text, 13);
    drawText(dst, text, right - tw, r.y + 58, 13, c);
    right -= tw + 18;
  };
  if (w.Paused && !locked) note(lang::T("scene_worlds.paused_staff_only"), colDim);
  if (w.TiersOff && why.empty()) note(lang::T("scene_worlds.no_tiered_protection"), colBad);
  if (w.RulesDiffer && why.empty()) {
    drawRulesNote(g, dst, w, right, r.y + 58);
    right -= textWidth(lang::Of("Custom rules"), 13) + 18;
  }
  if (!why.empty()) {
    fillRect(dst, r.x, r.y, r.w, r.h, RGBA{20, 18, 14, 176});
    auto [text, ts] = fitLabel(why, 12, 12, r.w - 28);
    drawText(dst, text, r.x + 20, r.y + 76, ts, RGBA{240, 208, 128, 255});
    return;
  }
  if (!entries && !modal() && !busy && !locked && clicked(r)) {
    pendingClick.ok = false;
    if (personaColumn)
      pendingPersona = w;
    else
      choose(g, w);
  }
}

void worldsScene::drawOutCard(Game& g, Image& dst, double x, double y, double w, double h,
                              const game::World& world) {
  std::string out = lang::T("scene_worlds_out.out_of_this_world");
  drawText(dst, out, x + w - 20 - textWidth(out, 20), y + 12, 20, colBad);
  double ly = y + 76;
  for (const auto& l : outCardNote(w)) {
    drawText(dst, l, x + 20, ly, 13, colDim);
    ly += 17;
  }
  // free() covers the race picker, the sheets and every pop-up of the scene.
  const bool ok = free();
  const std::string tok = drawingPersona ? pToken : "";
  const double top = y + h - 46;
  rect events{x + 20, top, w - 40, 34};
  if (world.Winners) {
    rect finals{x + 20, top, (w - 50) / 2, 34};
    events = {finals.x + finals.w + 10, top, finals.w, 34};
    kit.note(lang::T("scene_worlds_out.final_leaderboards_note"), finals);
    if (button(dst, finals, fit(lang::T("scene_worlds_out.final_leaderboards"), 16, finals.w - 12), ok)) {
      pendingClick.ok = false;
      return openFinalBoards(g, world.ID, tok);
    }
  }
  kit.note(lang::T("scene_worlds_out.event_leaderboards_note"), events);
  if (button(dst, events, fit(lang::T("scene_worlds_out.event_leaderboards"), 16, events.w - 12), ok)) {
    pendingClick.ok = false;
    openEventBoards(g, world, tok);
  }
}

void worldsScene::openEventBoards(Game& g, const game::World& w, const std::string& tok) {
  auto pop = std::make_shared<eventBoardsPop>();
  pop->world = w.ID;
  pop->name = w.Name;
  pop->tok = tok;
  boardsPop = pop;
  pop->load(g);
}

void worldsScene::drawTwoColumns(Game& g, Image& dst, const game::World& w, rect card) {
  rect a, b;
  if (g.w >= 700) {
    a = {card.x + card.w - 400, card.y + 8, 184, 44};
    b = {a.x + 196, card.y + 8, 184, 44};
  } else {
    a = {card.x + 20, card.y + 78, card.w - 40, 44};
    b = {card.x + 20, card.y + 78 + 44 + 8, card.w - 40, 44};
  }
  const bool ok = free();
  const auto [mx, my] = pointer();
  // live: the entry reacts to the pointer; closed: a persona entry the world is closed to (dim label).
  auto entry = [&](rect r, const std::string& head, const std::string& label, bool live, bool closed = false) {
    fillRect(dst, r.x, r.y, r.w, r.h, live && r.has(mx, my) ? colButtonH : colPanel2);
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
    const std::string h = fit(head, 12, r.w - 12);
    drawText(dst, h, r.x + (r.w - textWidth(h, 12)) / 2, r.y + 4, 12, colDim);
    const std::string l = fit(label, 16, r.w - 12);
    drawText(dst, l, r.x + (r.w - textWidth(l, 16)) / 2, r.y + 21, 16, closed ? colDim : colGold);
    return live && clicked(r);
  };
  if (entry(a, lang::T("persona.admin_world_login"), personaLabel(true), ok)) {
    pendingClick.ok = false;
    choose(g, w);
    return;
  }
  const game::World* pw = personaWorld(w.ID);
  const game::World& seen = pw ? *pw : w;
  const bool pLocked = lockedAccount(pAcct ? &*pAcct : nullptr, seen);
  auto joined = pJoined.find(w.ID);
  const std::string label =
      pLocked ? openingLabel(seen, serverNow()) : personaLabel(joined != pJoined.end() && joined->second);
  if (entry(b, lang::T("persona.s_world_login", persona->Username), label, ok && !pLocked, pLocked)) {
    pendingClick.ok = false;
    enterAsPersona(g, seen);
  }
}

}  // namespace qm::desk
