// The training and research lists of the action column.
#include <fmt/format.h>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/queues.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The unit's display name goes through StripPicMarks before it enters the message handed to
// afterOrder, while the command itself names building and unit by id.
void sendTrain(playScene& s, const game::Entity& b, const game::CatObject& unit) {
  s.command("train", {{"entity", b.ID}, {"type", unit.ID}},
            s.afterOrder(lang::T("actions.training_a_s", game::StripPicMarks(unit.Name)), b.ID));
}

// Asks before a king: every king trained makes the next one dearer.
void askKing(playScene& s, const game::Entity& b, const game::CatObject& king, const game::Resources& price) {
  // The dialog only prepares the order. Nothing is sent from here, and the command leaves when the
  // first button's action runs.
  auto d = std::make_shared<dialog>();
  d->title = lang::T("actions.train_a_king");
  const std::shared_ptr<game::Player> me = s.player();
  // The kings trained so far go to the hook along with the already raised price. With no player
  // known the count is passed as 0.
  d->lines = slot(playHook.kingTrainLines, s, king, price, me ? me->KingsTrained : 0);
  // The button runs in a later frame, when the references b and king may no longer hold, so ids
  // and name are copied into the lambda. The scene is captured by reference and must outlive the
  // dialog.
  const int64_t id = b.ID, unit = king.ID;
  const std::string name = game::StripPicMarks(king.Name);
  d->buttons.push_back({lang::T("actions.train_the_king"), [&s, id, unit, name] {
                          s.command("train", {{"entity", id}, {"type", unit}},
                                    s.afterOrder(lang::T("actions.training_a_s", name), id));
                        }});
  d->buttons.push_back({lang::T("actions.cancel"), nullptr});
  s.dlg = d;
}

}  // namespace

// Draws one row per trainable unit and handles a press in the same pass, so drawing and ordering
// use the same price, reason and free flag.
void trainActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b, bool castleFound,
                  const game::Entity& castle) {
  // The queue section comes before the checks below, so it is still drawn when there is no
  // catalog, no player, or nothing to train here.
  if (o.Role != "castle") queueActions(s, p, b, castleFound, castle);
  if (!s.cat || !p.me) return;
  const game::Catalog& cat = *s.cat;
  const std::vector<const game::CatObject*> units = cat.TrainableAt(o.Role, p.me->Race);
  if (units.empty()) return;
  p.heading(lang::T("actions.train"));
  // What trainReason needs about the building is gathered once for all rows. Without a castle the
  // techs pointer is null, so castle is not read for them.
  const trainInput in{.role = o.Role,
                      .level = b.Level,
                      .castleFound = castleFound,
                      .castleTechs = castleFound ? &castle.Techs : nullptr,
                      .queued = b.Queue,
                      .slots = queueSlots(s, o.Role, b)};
  // 0 means that no unit is free. Otherwise this is the id of the one unit type whose row gets an
  // empty price and the free text.
  const int64_t freeUnit = slot(playHook.tutFreeTroop, s, b);
  for (const game::CatObject* u : units) {
    game::Resources price = u->Price();
    const bool king = cat.IsKing(u->ID);
    // The raised price replaces the base price here, so the row and the king dialog show the same
    // amount.
    if (king) price = cat.KingPrice(price, p.me->KingsTrained);
    const int64_t tier = cat.UnitTier(u->ID);
    const int64_t secs = cat.TrainSeconds(u->Role, tier);
    const std::string name = game::StripPicMarks(u->Name);
    const std::string label = o.Role == "castle" ? name : lang::T("actions.s_tier_d", name, tier);
    const bool free = freeUnit != 0 && freeUnit == u->ID;
    // A free unit skips trainReason. Its empty reason keeps the row enabled, whatever would hold
    // back a paid one.
    const std::string why = free ? "" : trainReason(cat, *u, in);
    if (!free) p.popNeed = 1;
    const std::string role = o.Role;
    const int64_t uid = u->ID;
    // Set before item() draws the row this info belongs to. Id and role are captured by value
    // because the callback can outlast this loop.
    p.info = [&s, uid, role] { slot(playHook.openInfo, s, infoState{.kind = "troop", .id = uid, .role = role}); };
    const double top = p.y;
    const bool act = item(p, label, free ? game::Resources{} : price,
                          free ? lang::T("tutorial_fight.free_and_instant") : fmtDur(secs), why.empty(), why);
    // After item() the difference p.y - top is the row's height. The tutorial is told of a row
    // only near the visible part of the list: with the clip at y 100 and 400 high, tops between 40
    // and 500 count.
    if (top < p.clip.y + p.clip.h && top > p.clip.y - 60 && slot(playHook.tutRunning, s))
      slot(playHook.tutMark, s, fmt::format("train:{}", uid), rect{p.x, top, p.w, p.y - top});
    if (!act) continue;
    // The order of the cases matters: a free unit goes to the tutorial hook even if it is a king.
    // A king is asked about only while the growth percentage is above 0; otherwise it is sent like
    // any other unit.
    if (free)
      slot(playHook.tutTrain, s, b);
    else if (king && cat.KingGrowthPct() > 0)
      askKing(s, b, *u, price);
    else
      sendTrain(s, b, *u);
  }
}

void researchActions(playScene& s, panel& p, const game::Entity& armory, bool, const game::Entity&) {
  p.heading(lang::T("actions.research"));
  // A Research of 0 means the armory is idle.
  if (armory.Research != 0) {
    const int64_t left = secondsUntil(armory.ResearchAt, s.m ? s.m->ServerNow() : 0);
    const std::string tech = techName(s, armory.Research);
    const std::string text = lang::T("actions.researching_s_s_left", tech, fmtDur(left));
    // One of three forms is drawn: a finish button when timers finish at once, else the timer row
    // if that hook is installed, else a plain note. The hook is tested directly because the note
    // is its fallback.
    if (finishesAtOnce(s)) {
      if (noteBtn(p, text, qText, lang::T("actions.finish_now"))) finishTimer(s, "research", 0, armory);
    } else if (playHook.timerRow) {
      playHook.timerRow(s, p, text, qText, "research", 0, armory, left, lang::T("actions.research_of_s", tech));
    } else {
      p.note(text, qText);
    }
  } else {
    p.note(lang::T("actions.not_researching_anything"), qDim);
  }
  // The slot count comes from the queue answer stored for this armory and stays 0 until there is
  // one.
  int cached = 0;
  if (s.orders)
    if (auto it = s.orders->queues.find(armory.ID); it != s.orders->queues.end()) cached = it->second.q.Slots;
  if (researchQueueFull(armory, cached)) p.note(lang::T("actions.the_research_queue_is_full"), qGold);
  // The button is passed as enabled even under the note about a full queue, so the research window
  // can be opened at any time.
  if (p.buttons({lang::T("actions.research_2")}, {true}) == 0) {
    // The research window covers the map; on the phone the selection goes so
    // that the sheet does not cover the window.
    if (s.g && s.g->cfg.Mobile) s.clearSelection();
    slot(playHook.openResearchAt, s, armory);
  }
}

}  // namespace qm::desk
