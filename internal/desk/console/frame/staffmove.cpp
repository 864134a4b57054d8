// Moving objects and placing or removing nature: the staff sections of the
// action column. A move runs in the placement mode's staff form (orders/),
// which calls adminMoveSend when a cell is confirmed.
#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/console/frame/stafftools.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Wants '[' first, a ']' somewhere after it and at least three bytes: "[AB] Keep" has a tag, "[]"
// alone has none.
bool hasEmpireTag(std::string_view name) {
  return name.size() > 2 && name.front() == '[' && name.find(']') != std::string_view::npos;
}

// Nature passes as soon as the staff right is there; a building must also be no castle, not be
// claimed by either empire hook and carry no empire tag in its name.
bool adminMovable(playScene& s, const game::Entity& e) {
  if (!staffSuperAdmin(s)) return false;
  if (e.Class == "nature") return true;
  if (e.Class != "building") return false;
  // Without a catalogue, or an entry for the type, the castle test is skipped and the tests below
  // decide.
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  if (o && o->Role == "castle") return false;
  if (slot(playHook.isMyEmpireStructure, s, e) || slot(playHook.isMyEmpireBuilding, s, e)) return false;
  return !hasEmpireTag(e.Name);
}

// Draws nothing for an object that may not be moved. The remove label is added only for nature, so
// a hit of 1 cannot come from a building.
void adminMoveButton(playScene& s, panel& p, const game::Entity& e) {
  if (!adminMovable(s, e)) return;
  const std::string name = adminObjectName(s, e);
  p.heading(lang::T("admin_move.move_object"));
  p.note(lang::T("admin_move.move_this_s_to_any", name), colDim);
  std::vector<std::string> labels{lang::T("admin_move.move_button")};
  const bool nature = e.Class == "nature";
  if (nature) labels.push_back(lang::T("admin_move.remove_button"));
  const int hit = p.buttons(labels, std::vector<bool>(labels.size(), true));
  if (hit == 0) {
    // Drops a chosen build kind before the move form takes over. No command is sent here; that
    // waits until a cell is confirmed.
    slot(playHook.clearBuildKind, s);
    ordersOf(s).terra = {true, e, true};
  } else if (hit == 1) {
    askRemoveNature(s, e);
  }
}

void askRemoveNature(playScene& s, const game::Entity& e) {
  const std::string name = adminObjectName(s, e);
  // The answer and the reply come later, when e may no longer exist, so the lambdas hold these
  // copies instead. They hold s by reference, so the scene must outlive both.
  const int64_t id = e.ID, x = e.X, y = e.Y;
  askOrder(s, lang::T("admin_move.remove_the_s", name),
           {lang::T("admin_move.remove_the_s_at_d_d", name, x, y), lang::T("admin_move.it_is_gone_for_good")}, {},
           {{lang::T("admin_move.remove_button"),
             [&s, id, name, x, y] {
               s.command("admin_remove_nature", {{"entity", id}}, [&s, name, x, y](const game::Result& r) {
                 if (!r.OK) return s.sayBad(game::Sentence(r));
                 // Only a success clears the selection, as the selected object is then gone; after
                 // a refusal it stays selected.
                 s.clearSelection();
                 s.say(lang::T("admin_move.removed_the_s_at_d_d", name, x, y));
               });
             }},
            {lang::T("admin_move.cancel"), nullptr}});
}

void adminPlaceButtons(playScene& s, panel& p, int x, int y) {
  if (!staffSuperAdmin(s)) return;
  p.heading(lang::T("admin_move.place_nature"));
  p.note(lang::T("admin_move.put_one_of_these_on_d_d", int64_t(x), int64_t(y)), colDim);
  constexpr std::size_t perRow = 3, kinds = std::size(natureKinds);
  // Rows of up to three buttons: seven kinds, for example, would start rows at 0, 3 and 6, the
  // last with a single button.
  for (std::size_t from = 0; from < kinds; from += perRow) {
    std::vector<std::string> labels;
    for (std::size_t i = from; i < kinds && i < from + perRow; ++i) labels.push_back(lang::T(natureKinds[i].key));
    const int hit = p.buttons(labels, std::vector<bool>(labels.size(), true));
    // hit counts within its row, so from is added: the middle button of the second row is 3 + 1 =
    // 4. A negative hit means no click.
    if (hit >= 0) askPlaceNature(s, natureKinds[from + std::size_t(hit)].type, labels[std::size_t(hit)], x, y);
  }
}

// name refers to a label in the caller's local vector, which is gone by the time the question is
// answered; the lambda therefore keeps its own copy.
void askPlaceNature(playScene& s, int type, const std::string& name, int x, int y) {
  askOrder(s, lang::T("admin_move.place_s", name), {lang::T("admin_move.place_s_on_d_d", name, int64_t(x), int64_t(y))},
           {},
           {{lang::T("admin_move.place_button"), [&s, type, name, x, y] { adminPlaceSend(s, type, name, x, y, false); }},
            {lang::T("admin_move.cancel"), nullptr}});
}

// The first request goes out with confirm false. If the reply is "castle_ring", a question is
// opened whose yes calls this again with confirm true; with that set, the same refusal is only
// shown, so the questions cannot go round in a loop.
void adminPlaceSend(playScene& s, int type, const std::string& name, int x, int y, bool confirm) {
  s.command("admin_place_nature", {{"type", type}, {"x", x}, {"y", y}, {"confirm", confirm}},
            [&s, type, name, x, y, confirm](const game::Result& r) {
              if (r.OK) return s.say(lang::T("admin_move.placed_s_on_d_d", name, int64_t(x), int64_t(y)));
              // The castle-ring warning is asked once; a second refusal is final.
              if (r.Error != "castle_ring" || confirm) return s.sayBad(game::Sentence(r));
              askOrder(s, lang::T("admin_move.this_breaks_a_castle_s_ring"),
                       {lang::T("admin_move.ring_warning_s", name), lang::T("admin_move.place_it_anyway")}, {},
                       {{lang::T("admin_move.place_anyway"),
                         [&s, type, name, x, y] { adminPlaceSend(s, type, name, x, y, true); }},
                        {lang::T("admin_move.cancel"), nullptr}});
            });
}

}  // namespace qm::desk
