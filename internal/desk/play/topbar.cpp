// The top bar across the play scene: who plays, the four resources with
// their net income per hour, population and development, then the payout
// bar and the gear button. It also tells the income tip which resource the
// pointer is over.
#include <algorithm>
#include <array>

#include "core/game/player.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/gear.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// One entry of the bar. The member pointer lets a single loop read each stock from whatever player
// record is passed in. The name is more than a label: it is also the key in the rate map, the
// argument for the hooks and the value left in tipRes, so a change must fit all of them.
struct barRes {
  const char* name;
  const char* pic;
  int64_t game::Player::* amount;
};
constexpr std::array<barRes, 4> barResources{{{"gold", "gold.gif", &game::Player::Gold},
                                              {"iron", "iron.gif", &game::Player::Iron},
                                              {"food", "food.gif", &game::Player::Food},
                                              {"wood", "wood.gif", &game::Player::Wood}}};

// "+12 / hour" as the bar shows it: "+12/h".
std::string shortRate(std::string v) {
  // The search goes on behind the inserted text, so a replacement is never scanned again and the
  // loop ends.
  auto swap = [&v](std::string_view from, std::string_view to) {
    for (size_t at = v.find(from); at != std::string::npos; at = v.find(from, at + to.size()))
      v.replace(at, from.size(), to);
  };
  // The longer pattern must go first. After the second swap "+12 / hour" would read "+12/hour",
  // which the first no longer matches.
  swap(" / hour", "/h");
  swap(" / ", "/");
  return v;
}

}  // namespace

railState& railOf(playScene& s) {
  if (!s.rail) s.rail = std::make_shared<railState>();
  return *s.rail;
}

// Gives the rate text and whether it is a loss. All four rates are read together and kept, so
// drawing every frame does not ask for the income lines each time. Without a catalog it answers
// empty and leaves the kept rates alone.
std::pair<std::string, bool> topRate(playScene& s, const game::Player& p, const std::string& res) {
  if (!s.cat) return {"", false};
  railState& st = railOf(s);
  const auto now = playClock::now();
  // A default time means nothing was read yet. A rate read at 0 ms is still used at 500 ms and
  // read again at the first ask after that.
  if (st.rateAt == playClock::time_point{} || now - st.rateAt > std::chrono::milliseconds(500) || !st.rateMap) {
    st.rateAt = now;
    st.rateMap.emplace();
    for (const auto& r : barResources) {
      auto lines = slot(playHook.incomeLines, s, p, std::string(r.name));
      // A resource without income lines gets no entry, so the lookup below answers with an empty
      // text and the bar leaves its rate out.
      if (!lines.empty()) (*st.rateMap)[r.name] = shortRate(lines.front().second);
    }
  }
  auto it = st.rateMap->find(res);
  if (it == st.rateMap->end()) return {"", false};
  return {it->second, it->second.starts_with("-")};
}

void drawTopBar(playScene& s, Game& g, Image& dst) {
  if (g.cfg.Mobile) {
    slot(playHook.drawPhoneTopBar, s, g, dst);
    return;
  }
  drawChromeL(dst, g.w, g.h, topBarH, deskFrames ? railW : 0);
  const auto p = s.player();
  std::string name = p && !p->Handle.empty() ? p->Handle : g.sess.Username;
  std::string second;
  if (p) {
    second = g.assets ? g.assets->RaceName(p->Race) : "?";
    if (!p->Empire.empty()) second += "  [" + p->Empire + "]";
  }
  drawText(dst, name, 52, 6, 18, colGold);
  if (p) drawText(dst, second, 52, 28, 12, colDim);
  if (!p) return;

  railState& st = railOf(s);
  // Cleared each frame before the hit tests below, so the tip's resource goes away once the
  // pointer leaves the blocks.
  st.tipRes.clear();
  const auto [mx, my] = pointer();
  const double first = 52 + std::max(textWidth(name, 18), textWidth(second, 12)) + 28;
  double c = first;
  // The grant "+" only for a staff member who may act with that power.
  const bool grant = staffMay(s, grantLevel);
  for (const auto& r : barResources) {
    double tx = c;
    if (g.assets) {
      if (Image pic = g.assets->UI(r.pic)) {
        // Pictures up to 75 wide keep their size; wider ones are scaled to 18 high, so 90 x 36
        // gets 0.5 and is drawn 45 x 18.
        const double k = pic.width() <= 75 ? 1 : 18.0 / std::max(1, pic.height());
        engine::DrawImageOptions op;
        op.geoM.scale(k, k);
        op.geoM.translate(c, (topBarH - pic.height() * k) / 2);
        op.filter = engine::Filter::linear;
        drawImg(dst, pic, &op);
        tx = c + pic.width() * k + 6;
      }
    }
    const std::string amount = fmtNum((*p).*r.amount);
    drawText(dst, amount, tx, deskFrames ? 6 : 14, 16, colText);
    std::string rate;
    if (deskFrames) {
      bool loss = false;
      std::tie(rate, loss) = topRate(s, *p, r.name);
      if (!rate.empty()) drawText(dst, rate, tx, 27, 11, loss ? colBad : rate == "+0/h" ? colDim : colGood);
    }
    double e = tx + 16 + std::max(textWidth(amount, 16), rate.empty() ? 0.0 : textWidth(rate, 11));
    // Shifted left by 6 but as wide as the column, so the block ends where the next one starts
    // when no "+" is drawn.
    const rect block{c - 6, 0, e - c, topBarH};
    if (block.has(mx, my)) {
      st.tipRes = r.name;
      st.tipRect = block;
    }
    if (grant) {
      drawText(dst, "+", e - 14, 13, 16, colGold);
      // The 8 extra pixels match the step added to e below, so the click area reaches to the next
      // block.
      if (clicked({c - 6, 0, e - c + 8, topBarH})) slot(playHook.grantDialog, s, std::string(r.name));
      e += 8;
    }
    c = e;
  }
  const std::string popText = g.w >= 1250 ? lang::T("scene_play.population_d_d", p->Pop, p->MaxPop)
                                          : lang::T("scene_play.pop_d_d", p->Pop, p->MaxPop);
  const std::string dev = lang::T("scene_play.development_s", fmtNum(p->Score));
  drawText(dst, popText, c + 10, 7, 14, colText);
  drawText(dst, dev, c + 10, 26, 14, colText);
  const double wide = std::max(textWidth(popText, 14), textWidth(dev, 14));
  if (slot(playHook.tutRunning, s))
    slot(playHook.tutMark, s, std::string("resources"), rect{first - 6, 0, c + 10 + wide + 8 - (first - 6), topBarH});
  slot(playHook.drawPayoutBar, s, g, dst, *p, c + 10 + wide + 18);
  drawGearButton(s, g, dst);
}

}  // namespace qm::desk
