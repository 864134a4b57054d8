// The texts of the selection card, shared by the desktop card and the phone
// card so that both always say the same thing: title, owner, the owner's
// empire and position, and the fact chips (hit points, energy, workers).
#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/rest.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr int32_t cardWaterType = 194;

bool cardRuinedType(int64_t t) { return (t >= 300 && t <= 316) || t == 345 || t == 346; }

std::string cardPos(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

}  // namespace

// Matches parts of the role in any letter case, so "Sawmill2" counts. The characters go through
// unsigned char because std::tolower is undefined for negative values.
bool workSiteRole(std::string_view role) {
  std::string low(role);
  std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return low.find("sawmill") != std::string::npos || low.find("windmill") != std::string::npos ||
         low.find("mine") != std::string::npos;
}

// Returns what is known at once and asks the server at most once per owner while ownerEmp stays
// set. An empty string can mean no empire or no answer yet.
std::string ownerEmpireOf(playScene& s, int64_t owner) {
  if (isEmpireOwner(owner)) return "";
  if (auto p = s.player(); p && owner == p->ID) return p->Empire;
  if (owner <= 0) return "";
  railState& st = railOf(s);
  if (st.ownerEmp) {
    if (auto it = st.ownerEmp->find(owner); it != st.ownerEmp->end()) return it->second;
  } else {
    // The answers and the asked marks start afresh together; old marks would otherwise keep owners
    // from being asked again.
    st.ownerEmp.emplace();
    st.ownerEmpAsked.clear();
  }
  // Marked before sending, so that frames drawn while the request is on its way do not send
  // another. A failed answer leaves the mark in place.
  if (!st.ownerEmpAsked[owner]) {
    st.ownerEmpAsked[owner] = true;
    // The card draws again every frame, so the answer only needs storing.
    std::weak_ptr<railState> keep = s.rail;
    s.command("profile", {{"to_id", owner}}, [keep, owner](const game::Result& r) {
      auto st = keep.lock();
      // The answer may arrive after the rail state is gone or its ownerEmp was reset; it is then
      // dropped.
      if (!st || !r.OK || !st->ownerEmp) return;
      const auto d = jsontext::Parse(r.Data);
      if (!d.is_object()) return;
      auto e = d.find("empire");
      // A missing field is stored as "", a known answer of no empire, while a field of another
      // type stores nothing.
      if (e == d.end()) {
        (*st->ownerEmp)[owner] = "";
      } else if (e->is_string()) {
        (*st->ownerEmp)[owner] = e->get<std::string>();
      }
    });
  }
  return "";
}

cardText cardLines(playScene& s, Game& g) {
  cardText t;
  const auto e = s.selectedEntity();
  if (!e) {
    if (s.selCell.ok) {
      t.title = lang::T("scene_play.ground");
      t.position = cardPos(s.selCell.x, s.selCell.y);
    }
    return t;
  }
  // The title is settled by overwriting, so the later rules win: the type's name or number, then
  // the reservation text, then the water text, and last a building's own name.
  Object obj;
  if (g.assets) obj = g.assets->Object(e->Type).first;
  t.title = !obj.Name.empty() ? obj.Name : lang::T("scene_play.object_d", e->Type);
  if (e->Class == "reservation")
    t.title = cardRuinedType(e->Type) ? lang::T("markers.the_ruined_are_coming") : lang::T("markers.troops_on_their_way");
  if (e->Type == cardWaterType && playHook.waterText) t.title = playHook.waterText(s, t.title, obj.Description, *e).first;
  if (std::string n = game::SafeName(e->Name); !n.empty() && e->Class == "building") t.title = n;

  s.learnOwner(e->Owner);
  if (auto it = s.owners.find(e->Owner); it != s.owners.end()) t.owner = it->second;
  // The player's own handle replaces the learned name, and the ruined and empire rules below
  // replace both.
  if (auto p = s.player(); p && e->Owner == p->ID && !p->Handle.empty()) t.owner = p->Handle;
  if (cardRuinedType(e->Type) || e->Owner == ruinedOwner) t.owner = lang::Of("The Ruined");
  if (isEmpireOwner(e->Owner))
    t.owner = lang::T("scene_play.empire_s", empireTagOf(e->Name));
  else
    t.empire = ownerEmpireOf(s, e->Owner);
  t.position = cardPos(e->X, e->Y);
  return t;
}

std::vector<cardFact> cardFacts(playScene& s, Game& g) {
  std::vector<cardFact> out;
  const auto e = s.selectedEntity();
  if (!e) return out;
  // A lambda so that each class can place the chip itself: first for units, after the workers for
  // buildings. Without a maximum there is no chip.
  auto hp = [&] {
    if (e->MaxHP > 0)
      out.push_back({"hp", lang::T("scene_play.card_hp"), std::to_string(e->HP) + "/" + std::to_string(e->MaxHP)});
  };
  if (e->Class == "unit") {
    hp();
    if (e->MaxEnergy > 0) {
      const int cur = energyNow(*e, s.m->ServerNow());
      out.push_back({"energy", lang::T("scene_play.energy"), std::to_string(cur) + "/" + std::to_string(e->MaxEnergy)});
    }
  } else if (e->Class == "building") {
    std::string role;
    if (g.assets) role = g.assets->Object(e->Type).first.Role;
    if (workSiteRole(role)) {
      int64_t cap = e->MaxWorkers;
      // The entity's own limit comes first, then the catalog's for its level. With a limit of 5
      // the chip reads "3/5"; with neither known it reads just "3".
      if (cap <= 0) cap = s.cat ? s.cat->WorkSlots(e->Level) : 0;
      std::string v = std::to_string(e->Workers);
      if (cap > 0) v += "/" + std::to_string(cap);
      out.push_back({"workers", lang::T("scene_play.workers"), v});
    }
    hp();
  }
  return out;
}

}  // namespace qm::desk
