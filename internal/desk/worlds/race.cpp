// The race picker: the first page of joining a new world, one row per race
// with its castle and the two sentences of what it is strong and weak at.
// The race is final for the world, so a click hands over to the zone step.
#include <algorithm>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Built on the first call and kept, so references into it stay valid. It holds the English words;
// users translate them with lang::Of when drawing, which keeps a change of language from leaving
// old words here.
const std::map<int, raceInfo>& raceInfos() {
  static const std::map<int, raceInfo> table = {
      {1, {"Goblins", "Ogres", "ranged troops", "attack infantry"}},
      {2, {"Night Elves", "Elves", "defense infantry", "ranged troops"}},
      {3, {"Ogres", "Night Elves", "cavalry", "science troops"}},
      {4, {"Elves", "Humans", "attack infantry", "cavalry"}},
      {5, {"Humans", "Goblins", "science troops", "defense infantry"}},
  };
  return table;
}

// An unknown race gives two empty strings rather than an error.
std::pair<std::string, std::string> raceSummary(int race) {
  auto it = raceInfos().find(race);
  if (it == raceInfos().end()) return {};
  const raceInfo& r = it->second;
  return {lang::T("racesummary.strong_against_s_weak_against_s", lang::Of(r.Strong), lang::Of(r.Weak)),
          lang::T("racesummary.bonus_with") + lang::Of(r.BonusTroops) + lang::T("racesummary.weak_against") +
              lang::Of(r.WeakTroop) + "."};
}

// The lowest id among the race's castles, so the order in which objs is walked doesn't matter. In
// best, 0 stands for "none yet", and it is also the answer without assets or a castle.
int64_t firstBuilding(const Assets* a, int race) {
  if (!a) return 0;
  int64_t best = 0;
  for (const auto& [id, o] : a->objs)
    if (o.Race == race && o.Role == "castle" && (best == 0 || id < best)) best = id;
  return best;
}

namespace {

// Must match the races 1 to 5 in raceInfos: it sets both the rows drawn and the panel's height.
constexpr int kRaces = 5;

// The castle picture of a race, 58 wide at (x, y).
void drawRaceCastle(Game& g, Image& dst, int race, bool iso, double x, double y) {
  // An id other than 0 also proves that the assets are loaded, so they can be used below without
  // another check.
  int64_t id = firstBuilding(g.assets.get(), race);
  if (id == 0) return;
  Image img = g.assets->BetaCastle(id, iso);
  if (!img) img = g.assets->Sprite(id);
  if (!img || img.width() <= 0) return;
  // One factor for both directions keeps the picture's proportions; a width of 0 was turned away
  // above, before this division.
  double s = 58.0 / img.width();
  engine::DrawImageOptions op;
  op.geoM.scale(s, s);
  op.geoM.translate(x, y);
  op.filter = engine::Filter::linear;
  drawImg(dst, img, &op);
}

}  // namespace

// Measures before anything is drawn. If one sentence of one race would need a size below 11, all
// rows switch to wrapped text, so they keep one height. A window of 1000 by 800 gives a panel 640
// wide with 502 for text; unwrapped it is 5 * 72 + 158 = 518 high and starts at y = 141. In a low
// window the top stays at 8.
racePickLayout racePickerLayout(double W, double H) {
  racePickLayout l;
  l.w = std::min(640.0, W - 32);
  l.textW = l.w - 60 - 78;
  for (int r = 1; r <= kRaces; ++r) {
    auto [first, second] = raceSummary(r);
    l.wrapped = l.wrapped || fitSize(first, l.textW, 13) < 11 || fitSize(second, l.textW, 13) < 11;
  }
  l.rowH = l.wrapped ? 80 : 64;
  l.h = kRaces * (l.rowH + 8) + 158;
  l.x = (W - l.w) / 2;
  l.y = std::max(8.0, (H - l.h) / 2);
  return l;
}

// Needs pick to be set, as its name and world are read without a check. While busy, neither the
// rows nor Back react.
void worldsScene::drawRacePicker(Game& g, Image& dst) {
  fillRect(dst, 0, 0, g.w, g.h, colBG);
  racePickLayout l = racePickerLayout(g.w, g.h);
  double px = l.x, py = l.y, pw = l.w, t = l.textW;
  fillRect(dst, px, py, pw, l.h, colPanel);
  strokeRect(dst, px, py, pw, l.h, 1, colLine);

  std::string title = lang::T("scene_worlds.join_s", pick->Name);
  drawText(dst, title, px + (pw - textWidth(title, 26)) / 2, py + 22, 26, colGold);
  std::string sub = lang::T("scene_worlds.choose_your_race_this_cannot_be");
  drawText(dst, sub, px + (pw - textWidth(sub, 15)) / 2, py + 66, 15, colDim);

  for (int r = 1; r <= kRaces; ++r) {
    rect row = l.row(r);
    double x = row.x, y = row.y;
    fillRect(dst, x, y, row.w, row.h, colPanel2);
    strokeRect(dst, x, y, row.w, row.h, 1, colLine);
    drawRaceCastle(g, dst, r, pickIso, x + 3, y + 3);
    drawText(dst, g.assets ? g.assets->RaceName(r) : "?", x + 70, y + 5, 20, colText);
    auto [first, second] = raceSummary(r);
    if (l.wrapped) {
      auto lines = wrap(first + " " + second, 12, t);
      // Four lines are what a wrapped row holds: the last starts at 28 + 39 = 67 and, at size 12,
      // ends just inside the 80. Further lines are dropped.
      for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 4); ++i)
        drawText(dst, lines[i], x + 70, y + 28 + 13.0 * double(i), 12, colDim);
    } else {
      // Both sentences take the smaller of their two sizes, so the pair looks even.
      double size = std::min(fitSize(first, t, 13), fitSize(second, t, 13));
      drawText(dst, fit(first, size, t), x + 70, y + 28, size, colDim);
      drawText(dst, fit(second, size, t), x + 70, y + 45, size, colDim);
    }
    if (!busy && clicked(row)) {
      // A copy, so the world handed to the zone step doesn't depend on what becomes of pick.
      game::World w = *pick;
      chooseZone(g, r, w);
    }
  }

  if (button(dst, l.back(), lang::T("scene_worlds.back"), !busy)) {
    // Leaves at once, since pick must not be read after the reset.
    pick.reset();
    return;
  }
  if (!status.empty()) drawText(dst, status, px + 30, py + l.h - 40, 14, statusBad ? colBad : colDim);
}

}  // namespace qm::desk
