// The empire tower: the leader and members with military power point one of
// the empire's finished towers at ground the empire cannot see (from the orb
// offer box), for an upkeep from the pool every day; the tower's section of
// the side panel shows what it looks at, when the next upkeep is due, and
// the ways to go there and to stop it. The world charges and reveals.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/empire/empire.h"
#include "internal/desk/empire/loose.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/social/social.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// Used by towerSize when the buildings reply carries no usable size.
constexpr int defaultTowerSize = 73;

// Sends the order and leaves the outcome to the reply. The callback holds a plain scene pointer,
// so it first checks through the weak reference that the empire tab still exists and touches the
// scene only after that.
void lookThere(playScene& s, const towerRow& t, int x, int y) {
  const json body = {{"structure", t.id}, {"x", x}, {"y", y}};
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  rest(s, "POST", "/api/empire/tower_look", &body, [sc, keep, x, y](const std::expected<json, game::Failure>& r) {
    if (!keep.lock()) return;
    // A refusal leaves the offer box open: another spot may do.
    if (!r) return sc->sayBad(restMsg(r.error()));
    // Only an accepted order closes the offer box. The reload then brings the new target, which
    // towerChoices reads for the side panel.
    sc->orb.on = false;
    sc->say(lang::T("empiretower.the_tower_is_looking_at_the", x, y));
    empireBldReload(*sc);
  });
}

void confirmTower(playScene& s, const towerRow& t, int x, int y) {
  const int side = towerSize(s);
  std::vector<std::string> lines = {lang::T("empiretower.point_the_tower_at_d_d", x, y, side, side),
                                    lang::T("empiretower.it_costs_the_empire_s_pool_s", towerUpkeepText(s))};
  // A tower holds one target at a time, so the player is told which spot is given up.
  if (t.looking) lines.push_back(lang::T("empiretower.it_will_stop_looking_at_the", t.lookX, t.lookY));
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empiretower.point_the_empire_tower");
  d->lines = dialogLines(lines);
  playScene* sc = &s;
  // The row is captured by value: the list it came from is local to askTower and gone by the time
  // the button is pressed.
  d->buttons = {{lang::Text("empiretower.look_there"), [sc, t, x, y] { lookThere(*sc, t, x, y); }},
                {lang::Text("empiretower.cancel"), nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

// An empty list can mean that the empire data is not loaded, that the player lacks military power,
// or that no tower is finished; callers treat these alike. The rows hold copied figures, so they
// stay valid after the reply they were read from is replaced.
std::vector<towerRow> towerChoices(playScene& s) {
  std::vector<towerRow> out;
  if (!panelOf(s).soc.emp.loaded || !myMilitaryPower(s)) return out;
  const json b = empireBld(s);
  for (const json& st : empList(b, "structures")) {
    if (loose::text(st, "state") != "standing") continue;
    for (const json& bl : empList(st, "buildings")) {
      // Any ready_at other than 0 passes the tower over, even a time already gone by, so it is
      // offered only once the reply itself says 0.
      if (loose::text(bl, "role") != "empire_tower" || empWhole(loose::at(bl, "ready_at")) != 0) continue;
      towerRow t;
      t.id = chatInt(loose::at(bl, "id"));
      t.x = empWhole(loose::at(bl, "x"));
      t.y = empWhole(loose::at(bl, "y"));
      t.zone = empWhole(loose::at(st, "zone"));
      // Without a filled "tower" object the row stays not looking, and lookX, lookY and nextAt
      // mean nothing: check looking before reading them.
      if (const json& look = loose::at(bl, "tower"); look.is_object() && !look.empty()) {
        t.looking = true;
        t.lookX = empWhole(loose::at(look, "x"));
        t.lookY = empWhole(loose::at(look, "y"));
        t.nextAt = empWhole(loose::at(look, "next_at"));
      }
      out.push_back(t);
    }
  }
  return out;
}

// The side of the square in cells. Figures from 1 to 999999 are taken, which also keeps the cast
// to int in range; 0, a negative or 1000000 gives 73.
int towerSize(playScene& s) {
  const int64_t n = empWhole(loose::at(empireBld(s), "tower_size"));
  return n > 0 && n < 1000000 ? static_cast<int>(n) : defaultTowerSize;
}

std::string towerUpkeepText(playScene& s) {
  const json b = empireBld(s);
  const json& up = loose::at(b, "tower_upkeep");
  // With no amounts to quote, the sentence names the upkeep in general words.
  if (!up.is_object() || up.empty()) return lang::Text("empiretower.its_upkeep");
  // The food amount is quoted as the figure for each resource, so the text holds only while all of
  // them cost the same.
  return lang::T("empiretower.s_of_each_resource", fmtNum(empWhole(loose::at(up, "food"))));
}

// With no tower to point, the offer box closes; a single one goes straight to the confirmation;
// several are listed first. In the last two cases the box stays on until lookThere succeeds.
void askTower(playScene& s, int x, int y) {
  const std::vector<towerRow> towers = towerChoices(s);
  if (towers.empty()) {
    s.orb.on = false;
    return;
  }
  if (towers.size() == 1) return confirmTower(s, towers[0], x, y);
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empiretower.which_tower");
  d->lines = dialogLines({lang::Text("empiretower.the_empire_has_several_towers"),
                          lang::Text("empiretower.choose_the_one_that_will_look")});
  playScene* sc = &s;
  for (std::size_t i = 0; i < towers.size(); ++i) {
    const towerRow& t = towers[i];
    // The number is the place in the list, counted from 1, not the building's id, so it can shift
    // when the set of finished towers changes.
    std::string label = lang::T("empiretower.tower_d_zone_d", static_cast<int64_t>(i + 1), t.zone);
    if (t.looking) label += lang::Text("empiretower.in_use");
    d->buttons.push_back({label, [sc, t, x, y] { confirmTower(*sc, t, x, y); }});
  }
  d->buttons.push_back({lang::Text("empiretower.cancel"), nullptr});
  s.dlg = std::move(d);
}

void towerPanel(playScene& s, panel& p, const game::Entity& tower) {
  if (!myMilitaryPower(s)) return;
  const std::vector<towerRow> towers = towerChoices(s);
  // Points into towers, which must stay unchanged until the function ends.
  const towerRow* t = nullptr;
  for (const towerRow& r : towers)
    if (r.id == tower.ID) t = &r;
  if (!t) return;
  p.heading(lang::Text("empiretower.looking"));
  if (!t->looking) {
    p.note(lang::Text("empiretower.this_tower_is_not_looking_at"), colDim);
    return;
  }
  const int side = towerSize(s);
  p.note(lang::T("empiretower.it_looks_at_the_d_x", side, side, t->lookX, t->lookY), colText);
  p.note(lang::T("empiretower.the_next_upkeep_is_due_in_s", fmtDur(empSecondsLeft(s, t->nextAt))), colDim);
  if (p.buttons({lang::Text("empiretower.go_there")}, {true}) == 0) goToCoord(s, t->lookX, t->lookY);
  // The button is off while the same stop order is under way; the action and body asked about here
  // must match those posted below.
  const bool idle = !empPosting(s, "tower_cancel", {{"structure", tower.ID}});
  if (p.buttons({lang::Text("empiretower.stop_looking")}, {idle}) == 0)
    empPost(s, "tower_cancel", {{"structure", tower.ID}}, lang::Text("empiretower.the_tower_stopped_looking"));
}

}  // namespace qm::desk
