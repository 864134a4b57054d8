// The phone's order modes: the card arms "attack", "potion" or "move" for
// the selected unit, a banner says what to tap, and the next tap on the map
// is checked (an obviously wrong target gives a hint and keeps the mode)
// before it goes to orderAt like the desktop's right click.
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// "potion" for a potionist, else "attack".
std::string attackLike(playScene& s, const game::Entity& u) {
  if (s.cat)
    if (const auto* o = s.cat->Object(u.Type); o && o->Role == "potionist") return "potion";
  return "attack";
}

}  // namespace

std::pair<bool, game::Entity> phoneUnit(playScene& s) {
  if (!s.g || !s.g->cfg.Mobile || !s.cat) return {false, {}};
  const auto p = s.player();
  auto e = s.selectedEntity();
  if (!p || !e || e->Class != "unit") return {false, {}};
  if (e->Owner == p->ID || slot(playHook.commandsHero, s, *e)) return {true, *e};
  return {false, {}};
}

void phoneModeKeep(playScene& s) {
  phoneState& ph = phoneOf(s);
  if (ph.pmode.empty()) return;
  auto [ok, u] = phoneUnit(s);
  const bool keep = ok && s.sel == ph.pmodeFor && !panelOf(s).sheetWanted &&
                    (ph.pmode == "move" || ph.pmode == attackLike(s, u));
  if (!keep) ph.pmode.clear();
}

std::string phoneModeWords(std::string_view mode) {
  if (mode == "move") return lang::T("phoneorders.tap_where_to_move");
  if (mode == "attack") return lang::T("phoneorders.tap_what_to_attack");
  if (mode == "potion") return lang::T("phoneorders.tap_the_unit_to_treat");
  return {};
}

std::pair<bool, game::Entity> phoneForeignAt(playScene& s, int x, int y) {
  const auto p = s.player();
  if (!p) return {false, {}};
  for (const game::Entity& e : s.m->At(x, y))
    if ((e.Class == "unit" || e.Class == "building") && e.Owner != p->ID) return {true, e};
  return {false, {}};
}

bool phoneModeTap(playScene& s, int x, int y, rect mapN) {
  phoneState& ph = phoneOf(s);
  if (ph.pmode.empty()) return false;
  phoneModeKeep(s);
  if (ph.pmode.empty()) return false;
  const auto [cx, cy] = s.cellAt(x, y, mapN);
  if (ph.pmode == "move") {
    if (phoneForeignAt(s, cx, cy).first) {
      s.sayBad(lang::T("phoneorders.use_attack_for_that"));
      return true;
    }
  } else if (ph.pmode == "attack") {
    if (!phoneForeignAt(s, cx, cy).first) {
      s.sayBad(lang::T("phoneorders.there_is_nothing_to_attack_there"));
      return true;
    }
  } else if (ph.pmode == "potion") {
    bool unit = false;
    for (const game::Entity& e : s.m->At(cx, cy)) unit = unit || e.Class == "unit";
    if (!unit) {
      s.sayBad(lang::T("phoneorders.tap_a_unit_to_treat"));
      return true;
    }
  }
  ph.pmode.clear();
  slot(playHook.orderAt, s, x, y, mapN);
  return true;
}

void drawPhoneModeBanner(playScene& s, Image& dst, rect C) {
  const std::string& mode = phoneOf(s).pmode;
  if (mode.empty()) return;
  fillRect(dst, C.x, C.y + C.h + 4, C.w, 26, colPanel);
  strokeRect(dst, C.x, C.y + C.h + 4, C.w, 26, 1, colGold);
  const std::string t = fit(phoneModeWords(mode), 13, C.w - 12);
  drawText(dst, t, C.x + (C.w - textWidth(t, 13)) / 2, C.y + C.h + 9, 13, colGold);
}

}  // namespace qm::desk
