// The empire gate: a troop sent to a free cell of the area around one of the
// empire's headquarters or outposts may come through the gate there for a
// charge, and the Buildings page shows the gate's charges and, to members
// with military power, its switch. The world keeps the charges and decides
// every use; the client asks and shows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Offers the empire's gate when a troop is ordered to a cell near one of the empire's sites, and
// draws a gate's charges and switch. An order enters at moveOrGate, which gets the gate from
// gateAt and its charges from gateCharges, then opens a dialog that leads to useGate or to moveTo.
// If there is no gate or the unit doesn't qualify, the order becomes a plain move. The count shown
// is only information, since the answer to the request decides. Distance is measured as a square,
// with each axis tested on its own against the radius.
bool within(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t r) {
  return ax - bx <= r && bx - ax <= r && ay - by <= r && by - ay <= r;
}

void useGate(playScene& s, const game::Entity& unit, const game::Entity& gate, int x, int y) {
  const json body = {{"unit", unit.ID}, {"structure", gate.ID}, {"x", x}, {"y", y}};
  playScene* sc = &s;
  // empireOf runs first so that empTab is set before the weak pointer is taken from it; otherwise
  // the answer could be dropped.
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  rest(s, "POST", "/api/empire/gate_use", &body, [sc, keep](const std::expected<json, game::Failure>& r) {
    if (!keep.lock()) return;
    if (!r) return sc->sayBad(restMsg(r.error()));
    sc->say(lang::Text("empiregate.the_troop_came_through_the_gate"));
    // The charges shown come from the buildings reply, so it is read again after a charge has been
    // spent.
    empireBldReload(*sc);
    sc->refreshMe();
  });
}

}  // namespace

// Searches twice because the gate is measured from the site and not from the target cell. With a
// radius of 8, a site at 72, 24 covers the target 80, 20, and a gate at 65, 24 counts although it
// is 15 cells from the target. The result is a copy, so it stays usable when the map changes.
std::optional<game::Entity> gateAt(playScene& s, int x, int y) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || me->Empire.empty() || !s.cat || !s.m) return std::nullopt;
  const int64_t r = s.cat->Book.Castle.Radius;
  const std::string& tag = me->Empire;
  std::optional<game::Entity> site;
  s.m->Each([&](const game::Entity& e) {
    // The tag in the building's name must equal the player's own, so other empires' sites don't
    // count. If several sites match, the last one visited is kept.
    if (e.Class == "building" && (e.Type == empHQType || e.Type == empOutpostType) && e.Level > 0 &&
        within(e.X, e.Y, x, y, r) && empireTagOf(e.Name) == tag)
      site = std::move(e);
  });
  if (!site) return std::nullopt;
  std::optional<game::Entity> gate;
  s.m->Each([&](const game::Entity& e) {
    // A gate whose ReadyAt is still set is passed over, and the order is then treated as if there
    // were no gate.
    if (e.Class == "building" && e.Type == empGateType && e.ReadyAt == 0 && within(e.X, e.Y, site->X, site->Y, r) &&
        empireTagOf(e.Name) == tag)
      gate = std::move(e);
  });
  return gate;
}

// Returns -1 when the buildings data holds no such gate, which keeps "unknown" apart from a real
// count of 0.
int64_t gateCharges(playScene& s, int64_t gate) {
  const json b = empireBld(s);
  for (const json& st : empList(b, "structures"))
    for (const json& bl : empList(st, "buildings"))
      if (chatInt(loose::at(bl, "id")) == gate) return empWhole(loose::at(bl, "charges"));
  return -1;
}

void moveOrGate(playScene& s, int x, int y, const game::Entity& unit) {
  const std::optional<game::Entity> gate = gateAt(s, x, y);
  // Only a unit that stands still and has an XPMax from 1 to 1499 is offered the gate; at 1500 it
  // simply moves.
  if (!gate || unit.Class != "unit" || unit.XPMax <= 0 || unit.XPMax >= 1500 || unit.Move) return moveTo(s, x, y, unit);
  const int64_t n = gateCharges(s, gate->ID);
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empiregate.use_the_empire_s_gate");
  // A negative count picks the text without a number. A count of 0 still opens the dialog, and the
  // world then answers the attempt.
  d->lines = dialogLines({n < 0 ? lang::Text("empiregate.this_cell_is_in_the_area_2")
                                : lang::N("empiregate.this_cell_is_in_the_area", n, n),
                          lang::Text("empiregate.a_charge_puts_the_troop_there")});
  playScene* sc = &s;
  // The buttons run after this call has returned, so they hold copies of the unit and gate and not
  // references.
  const game::Entity u = unit, g = *gate;
  d->buttons = {{lang::Text("empiregate.use_a_charge"), [sc, u, g, x, y] { useGate(*sc, u, g, x, y); }},
                {lang::Text("empiregate.travel_normally"), [sc, u, x, y] { moveTo(*sc, x, y, u); }},
                {lang::Text("empiregate.cancel"), nullptr}};
  s.dlg = std::move(d);
}

// Each member sees the line with the charges; only those with military power get past the return
// to the switch.
void drawGate(playScene& s, pane& p, const json& gate, bool military) {
  const bool off = loose::flag(gate, "disabled");
  std::string line = lang::T("empiregate.charges_d_of_d", empWhole(loose::at(gate, "charges")),
                             empWhole(loose::at(gate, "max_charges")));
  if (const int64_t next = empWhole(loose::at(gate, "next_charge_at")); next > 0) {
    line += lang::T("empiregate.the_next_in_s", fmtDur(empSecondsLeft(s, next)));
  }
  if (off) line += lang::Text("empiregate.disabled");
  p.nl();
  // The text block is drawn first and its rectangle noted under the text, which lets a test find
  // the line by what it says.
  kit.note(line, p.textBlockW(line, 14, colText, p.w));
  if (!military) return;
  const int64_t id = chatInt(loose::at(gate, "id"));
  const std::string n = std::to_string(id);
  playScene* sc = &s;
  const bool idle = !empPosting(s, "gate_toggle", {{"structure", id}});
  // Enabling is posted straight from the click, while disabling first asks for confirmation.
  if (off) {
    if (empButton(p, lang::Text("empiregate.enable_the_gate"), idle, "good", "Enable gate " + n))
      empPost(s, "gate_toggle", {{"structure", id}, {"on", true}}, lang::Text("empiregate.the_gate_is_enabled"));
  } else if (empButton(p, lang::Text("empiregate.disable_the_gate"), idle, "danger", "Disable gate " + n)) {
    confirm(lang::Text("empiregate.disable_the_gate_no_charge_can"), lang::Text("empiregate.disable"), "danger", [sc, id] {
      empPost(*sc, "gate_toggle", {{"structure", id}, {"on", false}}, lang::Text("empiregate.the_gate_is_disabled"));
    });
  }
  p.nl();
}

}  // namespace qm::desk
