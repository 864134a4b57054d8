// The empire bunker: a member's troop goes inside by a right click on the
// bunker, and the bunker's section of the side panel lists the troops inside
// with "Take out" for each troop's owner and for members with military
// power. How many fit and how near a troop must stand are the world's rules.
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
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

namespace {

// A bunker request whose success toasts, reads the buildings again and the
// player record (the troop left or came back to the map).
void bunkerPost(playScene& s, const char* action, const json& body, std::string ok) {
  playScene* sc = &s;
  std::weak_ptr<empireTab> keep = (empireOf(s), s.empTab);
  rest(s, "POST", std::string("/api/empire/") + action, &body,
       [sc, keep, ok = std::move(ok)](const std::expected<json, game::Failure>& r) {
         if (!keep.lock()) return;
         if (!r) return sc->sayBad(restMsg(r.error()));
         sc->say(ok);
         empireBldReload(*sc);
         sc->refreshMe();
       });
}

}  // namespace

bool isMyEmpireBunker(playScene& s, const game::Entity& e) {
  const std::shared_ptr<game::Player> me = s.player();
  return me && !me->Empire.empty() && e.Class == "building" && e.Type == empBunkerType &&
         empireTagOf(e.Name) == me->Empire;
}

void stationAsk(playScene& s, const game::Entity& unit, const game::Entity& bunker) {
  if ((unit.Type >= empFirstHeroType && unit.Type <= empLastHeroType) || unit.Class != "unit")
    return s.sayBad(lang::Text("empirebunker.a_hero_cannot_be_stationed_in"));
  auto d = std::make_shared<dialog>();
  d->title = lang::Text("empirebunker.put_the_troop_in_the_bunker");
  d->lines = dialogLines({lang::Text("empirebunker.the_troop_goes_inside_the_empire"),
                          lang::Text("empirebunker.it_must_stand_within_2_cells")});
  playScene* sc = &s;
  const int64_t u = unit.ID, b = bunker.ID;
  d->buttons = {{lang::Text("empirebunker.put_it_inside"),
                 [sc, u, b] {
                   bunkerPost(*sc, "bunker_station", {{"unit", u}, {"structure", b}},
                              lang::Text("empirebunker.the_troop_is_inside_the_bunker"));
                 }},
                {lang::Text("empirebunker.cancel"), nullptr}};
  s.dlg = std::move(d);
}

std::vector<json> bunkerStored(playScene& s, int64_t bunker) {
  const json b = empireBld(s);
  for (const json& st : empList(b, "structures"))
    for (const json& bl : empList(st, "buildings")) {
      if (chatInt(loose::at(bl, "id")) != bunker) continue;
      std::vector<json> out;
      for (const json& t : empList(bl, "stored")) out.push_back(t.is_object() ? t : json::object());
      return out;
    }
  return {};
}

void takeOut(playScene& s, int64_t bunker, int64_t troop, const std::string& name) {
  bunkerPost(s, "bunker_release", {{"structure", bunker}, {"target", troop}},
             lang::T("empirebunker.s_is_out_of_the_bunker", name));
}

void bunkerPanel(playScene& s, panel& p, const game::Entity& bunker) {
  // Asked while missing, one request at a time (a failure pauses the asking).
  empireWanted(s);
  empireBldWanted(s);
  p.heading(lang::Text("empirebunker.inside"));
  const std::vector<json> inside = bunkerStored(s, bunker.ID);
  if (inside.empty()) {
    p.note(lang::Text("empirebunker.nobody_is_inside_select_a_troop"), colDim);
    return;
  }
  const std::shared_ptr<game::Player> me = s.player();
  const bool military = myMilitaryPower(s);
  for (const json& t : inside) {
    const std::string name = loose::text(t, "name"), owner = loose::text(t, "owner");
    p.note(lang::T("empirebunker.s_s_d_of_d_hit", name, owner, empWhole(loose::at(t, "hp")), empWhole(loose::at(t, "max_hp")),
                   empWhole(loose::at(t, "attack"))),
           colText);
    if (((me && owner == me->Handle) || military) && p.buttons({lang::Text("empirebunker.take_out")}, {true}) == 0)
      takeOut(s, bunker.ID, chatInt(loose::at(t, "id")), name);
  }
  p.note(lang::Text("empirebunker.each_troop_inside_adds_a_third"), colDim);
}

}  // namespace qm::desk
