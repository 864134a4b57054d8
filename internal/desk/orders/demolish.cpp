// Moving and demolishing an own building: the row of its two buttons, the
// quote that says what comes back, the confirmation and the order. The
// server decides every number; the client only words them.
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/demolish.h"
#include "internal/desk/orders/demolishquote.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Names are put in lower case inside sentences ("Demolish the sawmill?").
std::string lowerName(std::string n) {
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

// The model's copy of the building when it still holds it.
game::Entity current(playScene& s, const game::Entity& b) {
  if (s.m)
    if (auto e = s.m->Get(b.ID)) return *e;
  return b;
}

}  // namespace

bool underConstruction(playScene& s, const game::Entity& e) {
  if (e.Class != "building" || e.ReadyAt <= 0) return false;
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  return static_cast<int64_t>(std::ceil(double(e.ReadyAt - now) / 1000.0)) > 0;
}

void moveDemolishRow(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b) {
  std::vector<std::string> labels;
  std::vector<bool> enabled;
  std::vector<std::function<void()>> actions;
  if (slot(playHook.moveOffered, s, b)) {
    labels.push_back(lang::T("actions.move"));
    enabled.push_back(true);
    actions.push_back([&s, b] { slot(playHook.askMove, s, b); });
  }
  if (o.Role != "castle" && b.Class == "building") {
    const int64_t gate = ordersOf(s).ritualGate;
    if (gate != 0 && b.ID == gate) {
      labels.push_back(lang::T("keeper.ritual_in_progress"));
      enabled.push_back(false);
    } else {
      labels.push_back(underConstruction(s, b) ? lang::T("demolish.cancel_construction") : lang::T("actions.demolish"));
      enabled.push_back(true);
    }
    actions.push_back([&s, name = o.Name, b] { askDemolish(s, name, b); });
  }
  if (labels.empty()) return;
  p.y += 10;
  const int i = p.buttons(labels, enabled);
  if (i >= 0 && i < static_cast<int>(actions.size())) actions[i]();
}

void askDemolish(playScene& s, const std::string& name, const game::Entity& b) {
  s.command("demolish_info", {{"entity", b.ID}}, [&s, name, b](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto q = parseDemolishQuote(r.Data);
    if (!q) return s.sayBad(lang::T("demolish.the_answer_could_not_be_read"));
    if (q->Busy) {
      auto d = std::make_shared<dialog>();
      d->title = lang::T("demolish.it_cannot_be_destroyed_yet");
      d->lines = wrap(busyText(*q), 15, 380);
      d->buttons = {{lang::T("demolish.close"), nullptr}};
      s.dlg = d;
      return;
    }
    std::vector<std::string> warn;
    if (anyOf(q->Lost))
      warn.push_back(lang::T("demolish.your_storage_limit_drops_to_s", game::Num(q->StorageAfter), costText(q->Lost)));
    const std::string low = lowerName(name);
    // Whether it is still being built is asked now: the construction may
    // have ended while the quote was on its way.
    const bool building = underConstruction(s, current(s, b));
    const auto lines = demolishLines(low, *q, building, costText(q->Refund));
    if (building)
      askOrder(s, lang::T("demolish.cancel_construction_2"), lines, warn,
               {{lang::T("demolish.cancel_construction"), [&s, name, b] { demolish(s, name, b); }},
                {lang::T("demolish.keep_building"), nullptr}});
    else
      askOrder(s, lang::T("demolish.demolish"), lines, warn,
               {{lang::T("demolish.demolish_2"), [&s, name, b] { demolish(s, name, b); }},
                {lang::T("demolish.cancel"), nullptr}});
  });
}

void demolish(playScene& s, const std::string& name, const game::Entity& b) {
  const bool building = underConstruction(s, current(s, b));
  s.command("demolish", {{"entity", b.ID}}, [&s, name, b, building](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    const demolishQuote q = parseDemolishQuote(r.Data).value_or(demolishQuote{});
    if (s.sel == b.ID) s.clearSelection();
    const std::string low = lowerName(name), back = costText(q.Refund);
    if (building)
      s.say(q.Percent > 0 ? lang::T("demolish.the_construction_of_the_s_was", low, back)
                          : lang::T("demolish.the_construction_of_the_s_was_2", low));
    else
      s.say(q.Percent > 0 ? lang::T("demolish.the_s_is_demolished_you_got", low, back)
                          : lang::T("demolish.the_s_is_demolished", low));
    s.refreshMe();
  });
}

}  // namespace qm::desk
