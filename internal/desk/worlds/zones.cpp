// The start-zone step of joining: ask the world which zones a newcomer may
// start in, then show the zone list, go straight to the castle-area screen
// of the only zone, or join where the server places the player.
#include <algorithm>
#include <chrono>

#include "core/game/areas.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/background.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;

constexpr int kZoneRowsShown = 8;
constexpr double kZoneRowH = 32;

int clampZoneScroll(int off, std::size_t rows) {
  int most = std::max(0, int(rows) - kZoneRowsShown);
  return std::clamp(off, 0, most);
}

}  // namespace

void worldsScene::chooseZone(Game& g, int race, const game::World& w) {
  if (busy) return;
  busy = true;
  setStatus(lang::T("zonepicker.looking_at_the_zones"), false);
  std::string token = g.sess.Token;
  using result = std::expected<game::JoinZoneList, game::Failure>;
  inBackground<worldsScene, result>(
      g, this, life, [token, w] { return game::JoinZonesInfo(game::Ctx::withTimeout(30s), token, w); },
      [race, w](Game& g, worldsScene& s, result r) {
        s.busy = false;
        if (!r) {
          // A world that keeps no zone list says so with 404: the server
          // places the player. Any other failure (no answer, a fault of the
          // server, an answer that cannot be read) must not turn into that
          // join, which cannot be undone: the race picker stays open with
          // the reason and a click on a race asks again.
          const game::Error* refusal = r.error().api();
          if (refusal && refusal->Status == 404) return s.join(g, w, race, 0);
          return s.setStatus(describe(r.error()), true);
        }
        bool chosen = r->Placement == game::PlacementChosen;
        if (chosen && r->Zones.size() == 1) {
          const auto& z = r->Zones.front();
          return s.openAreaScreen(g, race, z.Number, z.Name, w);
        }
        if (r->Zones.size() > 1) {
          zonePick p{.world = w, .race = race, .chosen = chosen};
          for (std::size_t i = 0; i < r->Zones.size(); ++i) {
            const auto& z = r->Zones[i];
            p.rows.push_back({z.Number, z.Name, z.Players, z.Percent, z.Recommended});
            if (z.Recommended) p.sel = int(i);
          }
          s.zones = std::move(p);
          return s.setStatus("", false);
        }
        s.join(g, w, race, 0);
      });
}

zonePickLayout zonePickerLayout(double W, double H, std::size_t rows) {
  zonePickLayout l;
  l.w = std::min(600.0, W - 32);
  l.listH = kZoneRowH * double(std::clamp<std::size_t>(rows, 1, kZoneRowsShown));
  l.h = l.listH + 190;
  l.x = (W - l.w) / 2;
  l.y = (H - l.h) / 2;
  return l;
}

void worldsScene::drawZonePicker(Game& g, Image& dst) {
  zonePick& z = *zones;
  fillRect(dst, 0, 0, g.w, g.h, colBG);
  zonePickLayout l = zonePickerLayout(g.w, g.h, z.rows.size());
  double px = l.x, py = l.y, pw = l.w;
  fillRect(dst, px, py, pw, l.h, colPanel);
  strokeRect(dst, px, py, pw, l.h, 1, colLine);
  std::string title = lang::Of("Choose your zone");
  drawText(dst, title, px + (pw - textWidth(title, 26)) / 2, py + 22, 26, colGold);
  std::string sub = z.chosen ? lang::Of("You choose the zone first, then the castle area in it.")
                             : lang::Of("Your first castle is founded in the zone you choose.");
  drawText(dst, sub, px + (pw - textWidth(sub, 15)) / 2, py + 66, 15, colDim);
  rect list = l.list();
  drawZoneList(dst, z.rows, z.sel, z.scrol, list.x, list.y, list.w, list.h);

  double by = l.back().y;
  const zoneRow* row = z.sel >= 0 && std::size_t(z.sel) < z.rows.size() ? &z.rows[z.sel] : nullptr;
  std::string name = row ? row->Name : "";
  // The main button grows to its label (a long zone name) as far as the
  // room left of Back allows, rather than shrinking the label past reading.
  auto mainFor = [&](const std::string& label) {
    rect r = l.main(z.chosen);
    r.w = std::max(r.w, std::min(textWidth(label, 16) + 24, l.w - 168));
    return r;
  };
  if (z.chosen) {
    const std::string label = lang::OfF("Choose a castle area in %s", name);
    if (greenButton(dst, mainFor(label), label, !busy && row)) {
      zonePick p = std::move(z);
      zones.reset();
      return openAreaScreen(g, p.race, p.rows[p.sel].Number, p.rows[p.sel].Name, p.world);
    }
  } else {
    const std::string label = lang::OfF("Join %s", name);
    if (button(dst, mainFor(label), label, !busy && row)) {
      zonePick p = std::move(z);
      zones.reset();
      return join(g, p.world, p.race, int(p.rows[p.sel].Number));
    }
  }
  if (button(dst, l.back(), lang::T("zonepicker.back"), !busy)) {
    zones.reset();
    return;
  }
  if (!status.empty()) drawText(dst, status, px + 230, by + 9, 14, statusBad ? colBad : colDim);
}

void drawZoneList(Image& dst, const std::vector<zoneRow>& rows, int& sel, int& scrol, double x, double y, double w,
                  double h) {
  rect box{x, y, w, h};
  auto [mx, my] = cursorPos();
  if (box.has(mx, my)) scrol -= rowScroll("zones", kZoneRowH);
  scrol = clampZoneScroll(scrol, rows.size());
  scrol = clampZoneScroll(
      int(scrollBarInput("zones", box, scrol, double(rows.size()), kZoneRowsShown, true)), rows.size());

  fillRect(dst, x, y, w, h, colBG);
  strokeRect(dst, x, y, w, h, 1, colLine);
  // The players and fullness columns stand right of the widest name shown
  // (a long zone name must not run into them), never further right than the
  // middle of the row; a name still wider than that is cut.
  const double rowW = w - 4;
  double nameEnd = 0, playersEnd = 0;
  for (int k = 0; k < kZoneRowsShown && scrol + k < int(rows.size()); ++k) {
    const zoneRow& z = rows[scrol + k];
    nameEnd = std::max(nameEnd, 12 + textWidth(z.Name, 16) + 12);
    playersEnd = std::max(playersEnd, textWidth(lang::N("zonepicker.d_players", z.Players, z.Players), 14) + 16);
  }
  const double playersOff = std::max(std::min(130.0, 0.27 * rowW), std::min(nameEnd, 0.5 * rowW));
  const double fullOff = std::max(std::min(250.0, 0.5 * rowW), playersOff + playersEnd);
  for (int k = 0; k < kZoneRowsShown; ++k) {
    int i = scrol + k;
    if (i >= int(rows.size())) break;
    const zoneRow& z = rows[i];
    rect r{x + 2, y + 1 + kZoneRowH * k, w - 4, 30};
    if (i == sel) {
      fillRect(dst, r.x, r.y, r.w, r.h, colPanel2);
      strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
    } else if (r.has(mx, my)) {
      fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
    }
    drawText(dst, fit(z.Name, 16, playersOff - 24), r.x + 12, r.y + 7, 16, colText);
    std::string players = lang::N("zonepicker.d_players", z.Players, z.Players);
    double playersX = r.x + playersOff;
    drawText(dst, players, playersX, r.y + 8, 14, colDim);
    std::string full = lang::OfF("%.0f%% full", z.Percent);
    double fullX = r.x + fullOff;
    drawText(dst, full, fullX, r.y + 8, 14, colDim);
    if (z.Recommended) {
      std::string word = lang::Of("Recommended");
      double wx = r.x + r.w - 12 - textWidth(word, 14);
      double ends = std::max(fullX + textWidth(full, 14), playersX + textWidth(players, 14));
      if (wx - ends >= 10)
        drawText(dst, word, wx, r.y + 8, 14, colGold);
      else
        drawText(dst, "*", r.x + r.w - 16, r.y + 6, 16, colGold);
    }
    if (clicked(r)) sel = i;
  }
  drawScrollBar(dst, box, scrol, double(rows.size()), kZoneRowsShown);
  if (rows.size() > std::size_t(kZoneRowsShown)) {
    int last = std::min<int>(scrol + kZoneRowsShown, int(rows.size()));
    drawText(dst, lang::OfF("%d-%d of %d (wheel scrolls)", scrol + 1, last, int(rows.size())), x, y + h + 4, 12,
             colDim);
  }
}

}  // namespace qm::desk
