// The tutorial's click log: while a step is current, every left press that
// reaches the map handling, every map selection and every click the tutorial
// throws away is one "tutdiag" line in the standard log, so that a player's
// log shows what was tried and why the game did or did not react.
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/shell/log.h"
#include "internal/desk/tutorial/engine.h"

namespace qm::desk {

namespace {

void say(const std::string& line) {
  if (tutLog) tutLog(line);
  else logLine(line);
}

const char* tf(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string ptText(int64_t a, int64_t b) { return fmt::format("{},{}", a, b); }

std::string rectText(rect r) {
  return fmt::format("[{},{} {}x{}]", int64_t(std::trunc(r.x)), int64_t(std::trunc(r.y)), int64_t(std::trunc(r.w)),
                     int64_t(std::trunc(r.h)));
}

bool tutDiagOn(playScene& s) { return tutOn && tutStepNow(s) != nullptr; }

void tutDiagPress(playScene& s, int px, int py, int ux, int uy, bool inMap) {
  if (!tutDiagOn(s)) return;
  const tutStep& st = *tutStepNow(s);
  std::string tail;
  constexpr std::string_view sel = ".select";
  if (st.key.size() > sel.size() && st.key.ends_with(sel))
    if (auto b = tutBuilding(s, st.key.substr(0, st.key.size() - sel.size()))) {
      rect art;
      int cx = 0, cy = 0;
      if (!tutSelectArt(s, art, cx, cy)) art = {};
      tail = " building@" + ptText(b->X, b->Y) + " tile=" + rectText(tutCell(s, b->X, b->Y)) + " art=" + rectText(art);
    }
  say(fmt::format("tutdiag press step={} entered={} locked={} inMap={} blocked={} px={},{} ui={},{} camera={:.2f},{:.2f} "
                  "cell={:.1f} sel={} selCell={}{}",
                  st.key, tf(s.tut->entered), tf(tutLocked(s)), tf(inMap), tf(tutShouldBlock(s, ux, uy)), px, py, ux, uy,
                  s.cx, s.cy, s.cell, s.sel, tf(s.selCell.ok), tail));
}

void tutDiagSelect(playScene& s, int px, int py, int x, int y) {
  if (!tutDiagOn(s)) return;
  std::string holds = "[";
  if (s.m)
    for (const game::Entity& e : s.m->At(x, y)) {
      if (holds.size() > 1) holds += ' ';
      holds += e.Class + "#" + ptText(e.ID, e.Type);
    }
  holds += "]";
  const bool visible = s.m && s.m->Visible(x, y);
  say(fmt::format("tutdiag select px={},{} -> cell {},{} holds {}; now sel={} selCell={} visible={}", px, py, x, y, holds,
                  s.sel, tf(s.selCell.ok), tf(visible)));
}

void tutDiagBlocked(playScene& s, int x, int y) {
  if (!tutDiagOn(s)) return;
  say(fmt::format("tutdiag click at {},{} thrown away by the tutorial: step={} winR={}", x, y, tutStepNow(s)->key,
                  rectText(s.tut->winR)));
}

}  // namespace qm::desk
