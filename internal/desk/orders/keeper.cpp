// The keeper ritual: the keeper's section of the action column with the
// gate choice and the sacrifice dialog, and the lock note of a gate that a
// running ritual uses. The world server keeps the ritual; the client shows
// it, on the server's clock, and sends the sacrifices.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/keeper.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using namespace std::chrono_literals;

constexpr RGBA kBarFill{74, 122, 58, 255};
constexpr RGBA kDeadlineFill{168, 106, 36, 255};
constexpr RGBA kReadyMark{242, 200, 44, 255};
// How often a shown ritual is read again. A refused read waits as long,
// so that a server that keeps refusing is not asked every frame.
constexpr auto kRitualEvery = 15s;

// A default time point means nothing was asked yet, so the first read goes out at once. The steady
// clock is used because this measures waiting on this machine, while the ritual's own times are on
// the server's clock.
bool due(std::chrono::steady_clock::time_point at) {
  return at == std::chrono::steady_clock::time_point{} || std::chrono::steady_clock::now() - at > kRitualEvery;
}

// Without a world model the clock reads 0.
int64_t keeperClock(const playScene& s) { return s.m ? s.m->ServerNow() : 0; }

// Whole seconds from now to a server time, cut toward zero.
int64_t secondsTo(int64_t atMs, int64_t nowMs) { return (atMs - nowMs) / 1000; }

}  // namespace

// Done wins over a waiting troop, and with neither nothing is drawn. The point (x, y) is the top
// left of the mark, which spans about 16 pixels.
void drawKeeperMark(Image& dst, bool done, bool troop, double x, double y) {
  if (done) {
    vecStrokeLine(dst, float(x + 2), float(y + 8), float(x + 7), float(y + 13), 2.2f, colGood, true);
    vecStrokeLine(dst, float(x + 7), float(y + 13), float(x + 15), float(y + 3), 2.2f, colGood, true);
  } else if (troop) {
    vecDrawFilledCircle(dst, float(x + 8), float(y + 8), 5, kReadyMark, true);
  }
}

void loadKeeper(playScene& s, int64_t keeper) {
  keeperState& st = ordersOf(s).keeper;
  if (st.busy) return;
  st.busy = true;
  // The time is noted when the request is sent, not when it is answered, so the next regular read
  // is counted from here whatever the outcome.
  st.at = std::chrono::steady_clock::now();
  s.command("keeper_info", {{"entity", keeper}}, [&s, keeper](const game::Result& r) {
    keeperState& now = ordersOf(s).keeper;
    now.busy = false;
    // An answer about a keeper no longer selected changes nothing else.
    if (now.id != keeper) return;
    if (!r.OK) {
      // A refusal drops the old ritual, so the section shows the refusal sentence instead of bars
      // that may be stale.
      now.info.reset();
      now.loaded = false;
      now.msg = game::Sentence(r);
      now.bad = true;
      return;
    }
    // An answer that does not parse leaves the previous ritual in place.
    if (auto info = parseRitual(r.Data)) {
      now.info = std::move(*info);
      now.loaded = true;
    }
  });
}

void keeperSacrifice(playScene& s, int64_t keeper, int64_t troop, int64_t gate, const std::string& troopName) {
  // The callback takes the ids and the name by value, since it runs after this call has returned,
  // and looks the keeper state up again when it does.
  s.command("keeper_sacrifice", {{"entity", keeper}, {"target", troop}, {"gate", gate}},
            [&s, keeper, troopName](const game::Result& r) {
              keeperState& st = ordersOf(s).keeper;
              // The player may have selected another keeper meanwhile. The toast is shown either
              // way, but the section's message and the new read belong only to the keeper still
              // selected.
              const bool mine = st.id == keeper;
              if (r.OK) {
                // These defaults stand when the answer lacks a member or has it in another type,
                // so an odd answer still reports a sacrifice.
                int64_t charges = 0;
                bool complete = false;
                const nlohmann::json j = jsontext::Parse(r.Data);
                if (j.is_object()) {
                  if (auto c = j.find("charges"); c != j.end() && c->is_number_integer()) charges = c->get<int64_t>();
                  if (auto c = j.find("complete"); c != j.end() && c->is_boolean()) complete = c->get<bool>();
                }
                const std::string msg = complete ? lang::T("keeper.the_sixth_sacrifice_is_made_the")
                                                 : lang::N("keeper.the_s_was_sacrificed_d_charge", charges, troopName,
                                                           charges);
                if (mine) st.msg = msg, st.bad = false;
                s.say(msg);
              } else {
                const std::string msg = game::Sentence(r);
                if (mine) st.msg = msg, st.bad = true;
                s.sayBad(msg);
              }
              if (mine) {
                // loadKeeper returns at once while busy is set, so the flag must be cleared before
                // the call.
                st.busy = false;  // the sacrifice changed the ritual: read it now
                loadKeeper(s, keeper);
              }
            });
}

void keeperPanel(playScene& s, panel& p, const game::Entity& keeper) {
  keeperState& st = ordersOf(s).keeper;
  // Selecting another keeper resets the whole state, including the chosen gate and the last
  // message. The cleared time makes the read below due in the same pass.
  if (st.id != keeper.ID) {
    st = keeperState{};
    st.id = keeper.ID;
  }
  if (!st.busy && due(st.at)) loadKeeper(s, keeper.ID);
  p.heading(lang::T("keeper.ancient_keeper_ritual"));
  if (!st.loaded || !st.info) {
    if (!st.msg.empty()) p.note(st.msg, colBad);
    else p.note(lang::T("keeper.reading_the_ritual"), colDim);
    return;
  }
  // A copy, so the rest of the pass draws one and the same ritual even if the stored one is
  // replaced.
  const ritualInfo info = *st.info;
  // The divisor is at least 1, so a maximum of 0 cannot divide by zero.
  p.barTint(lang::N("keeper.d_d_charges", info.maxCharges, info.charges, info.maxCharges), kBarFill,
            double(info.charges) / double(std::max<int64_t>(1, info.maxCharges)));
  bool waiting = false;
  const int64_t now = keeperClock(s);
  if (info.summoning()) {
    if (now < info.nextSacrificeAt) {
      waiting = true;
      const int64_t left = secondsTo(info.nextSacrificeAt, now);
      // The longer of cooldown and time left is the whole bar, which keeps the fill from going
      // negative. With a cooldown of 60 and 15 seconds left it is 0.75 full; with 90 left it is 0.
      int64_t div = std::max(info.cooldownS, left);
      if (div <= 0) div = 1;
      p.barTint(lang::T("keeper.the_next_sacrifice_can_be_made_in", fmtDur(left)), kBarFill, 1.0 - double(left) / div);
    } else {
      p.barTint(lang::T("keeper.next_sacrifice_ready"), kBarFill, 1.0);
    }
    if (info.failAt > 0) {
      int64_t left = secondsTo(info.failAt, now);
      // Past the deadline the bar stays at zero until a new read tells the outcome. Unlike the
      // cooldown bar it empties: 30 seconds left of 120 gives 0.25.
      if (left < 1) left = 0;
      int64_t div = std::max(info.failS, left);
      if (div <= 0) div = 1;
      p.barTint(lang::T("keeper.ritual_fails_in_s", fmtDur(left)), kDeadlineFill, double(left) / div);
    }
  } else {
    p.note(lang::T("keeper.not_started_the_first_sacrifice_binds"), colDim);
  }

  // Worked out before the buttons below, so a gate picked in this pass takes effect in the next
  // one. Id 0 means no gate is settled.
  const chosenGate gate = keeperGateChosen(info, st.gate);
  if (!info.summoning()) {
    if (info.nearbyGates.empty()) {
      p.note(lang::T("keeper.no_gate_of_yours_stands_next"), colOrange);
    } else if (gate.id != 0) {
      p.note(lang::T("keeper.gate_for_the_ritual_d_d", gate.x, gate.y), colDim);
    } else {
      p.note(lang::T("keeper.more_than_one_free_gate_stands"), colOrange);
      std::vector<std::string> labels;
      // Runs parallel to labels. Taken gates are skipped, so a button's index is not an index into
      // nearbyGates: if the first gate is taken, button 0 stands for the second.
      std::vector<int64_t> ids;
      for (const ritualGateRef& g : info.nearbyGates)
        if (g.available) {
          labels.push_back(lang::T("keeper.use_the_gate_at_d_d", g.x, g.y));
          ids.push_back(g.id);
        }
      if (!labels.empty()) {
        const int i = p.buttons(labels, std::vector<bool>(labels.size(), true));
        if (i >= 0) st.gate = ids[static_cast<size_t>(i)];
      }
    }
  }

  p.heading(lang::T("keeper.the_six_sacrifices"));
  const std::shared_ptr<game::Player> me = s.player();
  const bool moving = keeper.Move.has_value();
  for (const ritualNeed& need : info.requirements) {
    std::optional<game::Entity> troop;
    // Victims are searched for around the ritual's gate, so with no gate settled no troop is
    // marked ready and no button appears.
    if (!need.done && gate.id != 0 && me && s.m)
      troop = keeperVictim(*s.m, me->ID, need.unit, gate.x, gate.y, keeper.ID);
    // Rows scrolled out of the clip are not drawn, but y still advances below, so the layout keeps
    // its height.
    if (p.y > p.clip.y - 18 && p.y < p.clip.y + p.clip.h) {
      drawKeeperMark(p.dst, need.done, troop.has_value(), p.x, p.y);
      const std::string text = fit(lang::OfF("%s: %s", need.label, need.unitName), 13, p.w - 22);
      drawText(p.dst, text, p.x + 22, p.y, 13, need.done ? colGood : troop ? colText : colDim);
    }
    p.y += 20;
    if (need.done || !troop || waiting) continue;
    // While the keeper moves, the button is drawn disabled and its result ignored. The row has a
    // single button, so 0 means it was pressed.
    if (p.buttons({lang::T("keeper.sacrifice_s", need.unitName)}, {!moving}) != 0 || moving) continue;
    auto d = std::make_shared<dialog>();
    d->title = lang::T("keeper.sacrifice");
    std::vector<std::string> lines{
        lang::T("keeper.sacrifice_the_s_at_s", need.unitName, lang::OfF("%d, %d", troop->X, troop->Y)),
        lang::T("keeper.it_dies_at_once_and_cannot") + need.label + ")."};
    // The first sacrifice starts the ritual, so only then does the dialog add the warning about
    // cooldown and failure time.
    if (!info.summoning()) lines.push_back(keeperBeginsWarning(info.cooldownS, info.failS));
    d->lines = dialogLines(lines);
    // Plain copies for the button's function, which runs in a later frame when the keeper, troop
    // and gate of this pass are gone.
    const int64_t kid = keeper.ID, tid = troop->ID, gid = gate.id;
    const std::string name = need.unitName;
    d->buttons = {{lang::T("keeper.sacrifice_3"), [&s, kid, tid, gid, name] { keeperSacrifice(s, kid, tid, gid, name); }},
                  {lang::T("keeper.cancel"), nullptr}};
    s.dlg = d;
  }
  if (moving) p.note(lang::T("keeper.the_keeper_is_moving_a_keeper"), colBad);
  if (!st.msg.empty()) p.note(st.msg, st.bad ? colBad : colGood);
}

void gateRitualNote(playScene& s, panel& p, const game::Entity& gate) {
  ordersState& os = ordersOf(s);
  // Cleared first, so that each early return below leaves no gate marked as locked.
  os.ritualGate = 0;
  const std::shared_ptr<game::Player> me = s.player();
  if (!s.cat || !s.m || !me || gate.Owner != me->ID || s.cat->Role(gate.Type) != "gate") return;
  const std::optional<game::Entity> keeper = keeperBeside(*s.m, *s.cat, gate);
  if (!keeper) return;
  const int64_t kid = keeper->ID;
  // Records are kept per keeper and made on first use, apart from the selected keeper's state, so
  // showing a gate does not disturb the ritual section.
  gateRitual& rec = os.gateRituals[kid];
  if (!rec.busy && due(rec.at)) {
    rec.busy = true;
    rec.at = std::chrono::steady_clock::now();
    s.command("keeper_info", {{"entity", kid}}, [&s, kid](const game::Result& r) {
      gateRitual& now = ordersOf(s).gateRituals[kid];
      now.busy = false;
      if (!r.OK) return;  // the note keeps what it knew
      if (auto info = parseRitual(r.Data)) now.info = std::move(*info);
    });
  }
  // A keeper may have several gates beside it; only the one its running ritual is bound to gets
  // the note.
  if (rec.info && rec.info->summoning() && rec.info->gate == gate.ID) {
    os.ritualGate = gate.ID;
    p.note(lang::T("keeper.gate_locked_by_ritual"), colOrange);
  }
}

std::string keeperMoveWarning(playScene& s, const game::Entity& unit) {
  // Without a catalog the role is unknown and the unit is treated as no keeper.
  const bool isKeeper = s.cat && s.cat->Role(unit.Type) == "keeper";
  return keeperMoveWarningFor(&ordersOf(s).keeper, isKeeper, unit.ID);
}

}  // namespace qm::desk
