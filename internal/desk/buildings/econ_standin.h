// Stand-ins for the economy room's number and row helpers (amt, natureWord,
// the key/value row) until that room lands below this one; each has the
// economy room's name with "standin" in front, so the switch is a rename.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "core/game/catalog.h"
#include "internal/desk/kit/pics.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// An hourly amount: whole and grouped from 100, whole from 10, else one
// decimal without a trailing ".0".
inline std::string standinAmt(double v) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -9.2e18, 9.2e18);
  if (std::fabs(v) >= 100) return game::Num(static_cast<int64_t>(std::llround(v)));
  if (std::fabs(v) >= 10) return fmt::format("{:.0f}", v);
  std::string t = fmt::format("{:.1f}", v);
  if (t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
  if (t == "-0") t = "0";
  return t;
}

// The count and noun of a nature type ("2 trees"), English until the
// economy room's counted words take over.
inline std::string standinNatureWord(int32_t typ, int64_t n) {
  const char* noun = typ == 1     ? "tree"
                     : typ == 186 ? "iron node"
                     : typ == 187 ? "gold node"
                     : typ == 188 ? "berry bush"
                                  : "node";
  std::string t = fmt::format("{} {}", n, noun);
  if (n != 1) t += typ == 188 ? "es" : "s";
  return t;
}

// A key/value row of 20 px: the left text and the right one right-aligned, at 13.
inline void standinKv(panel& p, std::string_view left, std::string_view right, RGBA c) {
  if (p.shows(p.y, 20)) {
    drawText(p.dst, left, p.x, p.y + 2, 13, c);
    drawText(p.dst, right, p.x + p.w - textWidth(right, 13), p.y + 2, 13, c);
  }
  p.y += 20;
}

}  // namespace qm::desk
