// Worker donations: the entry in the own castle's actions, what the empire
// can take from it ("donate_info"), the pop-up with four rows of counters,
// two confirmations, and the request that gives the workers (one at a time).
#include <algorithm>
#include <array>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// A press on the castle's button asks the server what the empire can take, and the reply is copied
// into the pop-up's draw function, so its frames work from one snapshot. The planned counts live
// outside the pop-up, in the tab's donate array: a frame first clamps them with donateRulesOf,
// then draws the rows and lets a press change them. "Give them" hands copies of the counts to two
// chained dialogs and then to giveWorkers, which holds donatingWorkers as a latch until the answer
// comes. The arrays of four share one order: food, iron, gold, wood.
constexpr std::array<const char*, 4> donRes = {"food", "iron", "gold", "wood"};

// Slots the reply does not fill stay 0, entries past the fourth are ignored and negative ones
// become 0: [5, -2] gives {5, 0, 0, 0}.
std::array<int64_t, 4> donIdle(const json& info) {
  std::array<int64_t, 4> idle{};
  const json l = empList(info, "idle");
  for (size_t i = 0; i < l.size() && i < idle.size(); ++i) idle[i] = std::max<int64_t>(0, empWhole(l[i]));
  return idle;
}

int64_t donSum(const std::array<int64_t, 4>& n) { return n[0] + n[1] + n[2] + n[3]; }

void giveWorkers(playScene& s, int64_t castle, std::array<int64_t, 4> n, int64_t total) {
  empireTab& t = empireOf(s);
  // The dialog's function can run again while the first request travels; returning here keeps the
  // workers from being given twice.
  if (t.donatingWorkers) return;
  t.donatingWorkers = true;
  playScene* sc = &s;
  // The answer may come after the tab is gone. The raw scene pointer is therefore used only once
  // the lock in the callback has succeeded.
  std::weak_ptr<empireTab> keep = s.empTab;
  const json body = {{"castle", castle}, {"workers", json::array({n[0], n[1], n[2], n[3]})}};
  rest(s, "POST", "/api/empire/donate", &body, [sc, keep, total](const std::expected<json, game::Failure>& r) {
    auto t = keep.lock();
    if (!t) return;
    // Cleared before the error check, so a refused donation can be tried again.
    t->donatingWorkers = false;
    if (!r) {
      sc->sayBad(restMsg(r.error()));
      return;
    }
    // The first total chooses the singular or plural sentence, the second is the number shown in
    // it.
    sc->say(lang::N("empiredonate.you_gave_d_workers_to_the", total, total));
    // The player may have opened another pop-up meanwhile; that one stays.
    if (sc->pop && sc->pop->key == "donate") sc->pop.reset();
    sc->refreshMe();
  });
}

// Both dialogs capture the castle and the counts by value, so what the player reads and confirms
// is what is sent, even if the counters behind them change.
void confirmGive(playScene& s, int64_t castle, std::array<int64_t, 4> n, int64_t total, const std::string& where) {
  playScene* sc = &s;
  auto second = [sc, castle, n, total] {
    auto d = std::make_shared<dialog>();
    d->title = lang::Text("empiredonate.are_you_sure");
    d->lines = dialogLines({lang::Text("empiredonate.this_is_the_second_confirmation"),
                            lang::Text("empiredonate.the_empire_s_leader_decides_where")});
    d->buttons = {{lang::Text("empiredonate.give_them"), [sc, castle, n, total] { giveWorkers(*sc, castle, n, total); }},
                  {lang::Text("empiredonate.cancel"), nullptr}};
    sc->dlg = std::move(d);
  };
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empiredonate.give_workers_to_the_empire_q");
  d->lines = dialogLines({lang::N("empiredonate.give_d_workers_to_s", total, total, where),
                          lang::Text("empiredonate.they_leave_your_castle_and_live")});
  // The first "yes" sends nothing: it replaces this dialog with the second one, whose button calls
  // giveWorkers.
  d->buttons = {{lang::Text("empiredonate.yes_give_them"), second}, {lang::Text("empiredonate.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

// Maps a resource slot to the worker kind that game::WorkerName takes. The middle two are crossed:
// slot 1 (iron) is kind 3 and slot 2 (gold) is kind 2, so a slot number must not be used as a
// kind.
const std::array<int, 4>& donorKind() {
  static const std::array<int, 4> kinds = {1, 3, 2, 4};
  return kinds;
}

// A kind other than the two known ones gives an empty word; the zone and the cell are still named.
std::string donateWhere(const json& info) {
  const std::string kind = loose::text(info, "kind");
  const std::string word = kind == "hq" ? "headquarters" : kind == "outpost" ? "outpost" : "";
  return lang::T("empireeco.the_empire_s_s_in_zone", word, empWhole(loose::at(info, "zone")), empWhole(loose::at(info, "x")),
                 empWhole(loose::at(info, "y")));
}

// With counts {5, 0, 0, 0}, free 12 and idle {20, 3, 0, 8}, left and room are 7. Minus is on for
// food alone; plus is on for food, iron and wood, but not for gold, which has nobody idle.
donateRules donateRulesOf(const std::array<int64_t, 4>& counts, const json& info) {
  donateRules r;
  const auto idle = donIdle(info);
  r.free = empWhole(loose::at(info, "free"));
  // Clamped to the row's idle workers but not to free: a plan above free stays visible, and the
  // player lowers it with the minus buttons.
  for (size_t i = 0; i < 4; ++i) r.count[i] = std::max<int64_t>(0, std::min(counts[i], idle[i]));
  const int64_t sum = donSum(r.count);
  r.left = r.free - sum;
  // left turns negative when the plan exceeds free; room stops at 0, so a plus press can't lower a
  // count.
  r.room = std::max<int64_t>(0, r.left);
  for (size_t i = 0; i < 4; ++i) {
    r.minus[i] = r.count[i] > 0;
    r.plus[i] = r.left > 0 && r.count[i] < idle[i];
  }
  return r;
}

// A plus step is cut first by the room, then by the row's idle workers: from 0 with 3 idle and
// room 7, "+10" gives min(3, 0 + 7) = 3. An unknown label leaves the count as it is.
int64_t donatePress(int64_t count, int64_t idle, int64_t room, const std::string& label) {
  if (label == "-10") return std::max<int64_t>(0, count - 10);
  if (label == "-1") return std::max<int64_t>(0, count - 1);
  if (label == "+1") return std::min(idle, count + std::min<int64_t>(room, 1));
  if (label == "+10") return std::min(idle, count + std::min<int64_t>(room, 10));
  if (label == "all") return std::min(idle, count + room);
  return count;
}

void drawDonate(playScene& s, pane& p, const json& info, const game::Entity& castle) {
  // A refusal shows the server's reason and returns before the rows, so there is no button to give
  // with.
  if (!loose::flag(info, "ok")) {
    p.textBlockW(lang::Text("empiredonate.the_empire_cannot_take_workers"), 14, colBad, p.w);
    p.nl();
    p.dim(loose::text(info, "why"));
    return;
  }
  empireTab& t = empireOf(s);
  const auto idle = donIdle(info);
  // The counts as the rules allow them this frame (the reply may hold fewer idle workers).
  const donateRules rules = donateRulesOf(t.donate, info);
  // Written back before the rows are drawn, because the counters and the total below read t.donate
  // and not rules.
  t.donate = rules.count;
  const std::string where = donateWhere(info);
  p.h3(lang::Text("empiredonate.where_the_workers_go"));
  p.textBlockW(lang::T("empiredonate.the_workers_go_to_s", where), 14, colText, p.w);
  p.nl();

  const int64_t housed = empWhole(loose::at(info, "housed")), cap = empWhole(loose::at(info, "cap"));
  const rect bar = p.place(p.w, 40);
  drawText(p.dst, lang::T("empiredonate.housing_there_d_of_d_used", housed, cap, rules.free), bar.x, bar.y, 14, colText);
  const double by = bar.y + 24;
  fillRect(p.dst, bar.x, by, bar.w, 10, RGBA{53, 43, 30, 255});
  // A cap of 0 would divide by zero; the bar then stays empty inside its outline.
  if (cap > 0) {
    const double used = static_cast<double>(std::min(cap, housed)) / static_cast<double>(cap) * bar.w;
    fillRect(p.dst, bar.x, by, used, 10, colGood);
    if (const int64_t sum = donSum(rules.count); sum > 0) {
      // Example: 12 housed of 40 on a bar 400 wide fill 120; 6 planned workers reach 180, so gold
      // covers the 60 between. With the housing already full both ends meet and no gold is drawn.
      const double planned = std::min(static_cast<double>(cap), static_cast<double>(housed) + static_cast<double>(sum)) / static_cast<double>(cap) * bar.w;
      if (planned > used) fillRect(p.dst, bar.x + used, by, planned - used, 10, colGold);
    }
  }
  strokeRect(p.dst, bar.x, by, bar.w, 10, 1, colLine);
  p.nl();
  p.gap(10);
  p.h3(lang::Text("empiredonate.workers_to_give"));
  p.nl();

  Assets* art = s.g && s.g->assets ? s.g->assets.get() : nullptr;
  static const char* const labels[] = {"-10", "-1", "+1", "+10"};
  for (size_t i = 0; i < 4; ++i) {
    const rect row = p.place(p.w, 44);
    p.nl();
    if (art) {
      auto f = resIcons().find(donRes[i]);
      // The scale below divides by the width, so an icon that is absent or has no width is skipped
      // and the row keeps its text.
      if (Image icon = f != resIcons().end() ? art->UI(f->second) : Image(); icon && icon.width() > 0) {
        engine::DrawImageOptions op;
        const double k = 20.0 / icon.width();
        op.geoM.scale(k, k);
        op.geoM.translate(row.x, row.y + 12);
        op.filter = engine::Filter::linear;
        drawImg(p.dst, icon, &op);
      }
    }
    drawText(p.dst, game::WorkerName(donorKind()[i]), row.x + 30, row.y + 4, 15, colText);
    drawText(p.dst, lang::T("empiredonate.d_idle", idle[i]), row.x + 30, row.y + 23, 12, colDim);
    // 334 is the offset of the "all" box (272) plus its width (62), which puts that box flush with
    // the row's right edge.
    const double x0 = row.x + row.w - 334, y0 = row.y + 5;
    const rect boxes[] = {{x0, y0, 46, 34}, {x0 + 52, y0, 46, 34}, {x0 + 168, y0, 46, 34}, {x0 + 220, y0, 46, 34}};
    // A reference into the tab's state: a press changes the number drawn further down in this same
    // frame.
    int64_t& count = t.donate[i];
    for (int j = 0; j < 4; ++j) {
      const bool on = j < 2 ? rules.minus[i] : rules.plus[i];
      const rect b = boxes[j];
      if (kit.recording) kit.note(std::string("don:") + donRes[i] + ":" + labels[j], b);
      if (bronzeButton(p.dst, b, labels[j], on, false, false) && on)
        count = donatePress(count, idle[i], rules.room, labels[j]);
    }
    const rect all{x0 + 272, y0, 62, 34};
    if (kit.recording) kit.note(std::string("don:") + donRes[i] + ":all", all);
    if (bronzeButton(p.dst, all, lang::Text("empiredonate.all"), rules.plus[i], false, false) && rules.plus[i])
      count = donatePress(count, idle[i], rules.room, "all");
    fillRect(p.dst, x0 + 104, y0, 58, 34, colBG);
    strokeRect(p.dst, x0 + 104, y0, 58, 34, 1, colLine);
    const std::string n = std::to_string(count);
    drawText(p.dst, n, x0 + 104 + (58 - textWidth(n, 16)) / 2, y0 + 8, 16, colGold);
  }
  p.gap(6);
  // Summed again after the presses, so the line and the button below match the counters on screen.
  const int64_t total = donSum(t.donate);
  if (rules.free < total) p.textBlockW(lang::T("empiredonate.the_empire_can_take_only_d", rules.free), 14, colBad, p.w);
  else p.textBlockW(lang::T("empiredonate.giving_d_of_at_most_d", total, rules.free), 14, colText, p.w);
  p.nl();
  p.dim(lang::Text("empiredonate.workers_you_give_leave_your"));
  p.nl();
  // One donation travels at a time: a slow answer must not let a second go.
  const bool can = total > 0 && total <= rules.free && !t.donatingWorkers;
  if (empButton(p, lang::Text("empiredonate.give_them"), can, "good", "Give them") && can)
    confirmGive(s, castle.ID, t.donate, total, where);
  p.nl();
}

// A failed request shows a toast and opens nothing. A good one replaces the current pop-up.
void openDonate(playScene& s, const game::Entity& castle) {
  playScene* sc = &s;
  // empireOf runs before s.empTab is read, so a tab it sets up on first use is the one being
  // watched.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  rest(s, "GET", "/api/empire/donate_info?castle=" + std::to_string(castle.ID), nullptr,
       [sc, keep, castle](const std::expected<json, game::Failure>& r) {
         auto t = keep.lock();
         if (!t) return;
         if (!r) {
           sc->sayBad(restMsg(r.error()));
           return;
         }
         // Counts planned in an earlier pop-up, perhaps for another castle, must not carry over.
         t->donate = {};
         auto pop = std::make_shared<playPop>();
         pop->key = "donate";
         pop->title = lang::Text("empiredonate.give_workers_to_the_empire");
         // A reply that is no object becomes an empty one, whose absent "ok" draws the refusal.
         const json info = r->is_object() ? *r : json::object();
         pop->draw = [sc, info, castle](pane& p) { drawDonate(*sc, p, info, castle); };
         sc->pop = std::move(pop);
       });
}

void donateButton(playScene& s, panel& p, const game::Entity& castle) {
  if (!p.me || p.me->Empire.empty()) return;
  p.heading(lang::Text("empiredonate.empire"));
  if (p.buttons({lang::Text("empiredonate.give_workers_to_the_empire_dots")}, {true}) == 0) openDonate(s, castle);
}

}  // namespace qm::desk
