/*
 * Moves an object on the map to another cell in two steps: a mode remembers the object, then a
 * click on a cell opens a dialog that sends the order. The mode lives in the terra field of the
 * orders state, which the click, the ghost and the rule check all read. Its admin flag picks
 * between a player's move, which uses up a tool and stays within one castle's area, and a staff
 * move, which does neither. An accepted move, the banner or leaving the placing clears the mode; a
 * refused cell keeps it, so another can be tried.
 */
#include "internal/desk/orders/terraform.h"

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/bannerroom.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/banner.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The key under which the tool is looked up in the inventory and named in the order.
constexpr const char* kTerraItem = "terraform_tool";

const nlohmann::json* terraItem(playScene& s) { return slot(playHook.invItem, s, kTerraItem); }
// Without the hook no tool counts as usable, so the button stays away; testing the hook first also
// avoids calling an empty function.
bool terraUsable(const nlohmann::json* item) { return playHook.orbUsable && playHook.orbUsable(item); }
// Type 194, which has a name for staff below, is absent here, so players are not offered to move
// it.
bool terraformable(int64_t type) { return type == 1 || type == 186 || type == 187 || type == 188; }

}  // namespace

std::string natureName(int64_t type) {
  switch (type) {
    case 1: return "tree";
    case 186: return lang::T("terraform_use.iron_ore");
    case 187: return lang::T("terraform_use.gold_ore");
    case 188: return lang::T("terraform_use.berry_bush");
    default: return "node";
  }
}

std::string adminObjectName(const playScene& s, const game::Entity& e) {
  // Nature is named by its type before the catalog is tried; everything else falls back to a
  // general word when the catalog is not there or lacks the type.
  if (e.Class == "nature") return e.Type == 194 ? lang::T("admin_move.water") : natureName(e.Type);
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  return o ? o->Name : lang::T("admin_move.building");
}

void adminMoveSend(playScene& s, int32_t x, int32_t y, const std::string& name, const game::Entity& e) {
  // The world takes staff orders only from a super administrator with
  // two-factor sign-in; the client sends nothing for anyone else.
  if (!staffSuperAdmin(s)) return;
  // The answer comes later, so name and target are captured by value. A refusal returns before the
  // mode is cleared and leaves it on for another cell.
  s.command("admin_move", {{"entity", e.ID}, {"to_x", x}, {"to_y", y}}, [&s, name, x, y](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    ordersOf(s).terra = {};
    s.clearSelection();
    s.say(lang::T("admin_move.moved_s_to_d_d", name, int64_t(x), int64_t(y)));
  });
}

void terraformButton(playScene& s, panel& p, const game::Entity& e) {
  if (!terraformable(e.Type)) return;
  // Runs before the tool is looked up, because the next line decides by the inventory whether
  // anything is drawn.
  slot(playHook.tickInventory, s);
  if (!terraUsable(terraItem(s))) return;
  p.heading(lang::T("terraform_use.terraform"));
  p.note(lang::T("terraform_use.move_this_s_to_another_free_place", natureName(e.Type)), colDim);
  if (p.buttons({lang::T("terraform_use.terraform_2")}, {true}) == 0) askTerraform(s, e);
}

void askTerraform(playScene& s, const game::Entity& e) {
  const nlohmann::json* item = terraItem(s);
  // Checked here again, so a call that does not come from the button opens no dialog without a
  // usable tool.
  if (!terraUsable(item)) return;
  std::vector<std::string> lines{
      lang::T("terraform_use.use_a_terraform_tool_to_move", natureName(e.Type), int64_t(e.X), int64_t(e.Y))};
  for (std::string& l : itemLines(s, item, "terraform_use.terraform_tools_you_will_have_left",
                                  "terraform_use.there_is_no_limit_on_how", "terraform_use.after_this_one_you_can_use"))
    lines.push_back(std::move(l));
  lines.push_back(lang::T("terraform_use.you_choose_the_new_place_next"));
  askOrder(s, lang::T("terraform_use.use_a_terraform_tool"), lines, {},
           {{lang::T("terraform_use.terraform_2"),
             [&s, e] {
               slot(playHook.clearBuildKind, s);
               // Only starts the mode; no tool is used until a place is confirmed. The entity is a
               // copy, since the dialog can outlive the reference passed in.
               ordersOf(s).terra = {true, e, false};
             }},
            {lang::T("terraform_use.cancel"), nullptr}});
}

// The first rule that fails gives the reason shown to the player; an allowed cell returns an empty
// one.
std::pair<bool, std::string> canTerraTo(playScene& s, const game::Player& me, int32_t x, int32_t y) {
  const terraState& t = ordersOf(s).terra;
  if (x < 0 || y < 0) return {false, lang::T("terraform_use.off_the_map")};
  // Must come before the test for an occupied cell, which would find the object itself and give a
  // less fitting reason.
  if (x == t.src.X && y == t.src.Y) return {false, lang::T("terraform_use.that_is_where_it_stands")};
  if (!t.admin && (!s.m || !s.m->Visible(x, y))) return {false, lang::T("terraform_use.you_cannot_see_it")};
  // Without a map model this test is skipped, but only staff get that far: the line above has
  // already refused players.
  if (s.m && !s.m->At(x, y).empty()) return {false, lang::T("terraform_use.something_is_there")};
  // Staff put an object on any empty cell, seen or not, in any area.
  if (t.admin) return {true, ""};
  // Nature keeps no free ring: only the castle area counts.
  const auto from = castleFor(s, me, t.src.X, t.src.Y), to = castleFor(s, me, x, y);
  // Both cells need a castle, and the same one. An object outside every castle area is therefore
  // refused even when its target is outside too.
  if (from && to && from->ID == to->ID) return {true, ""};
  return {false, lang::T("terraform_use.outside_the_area_of_this_castle")};
}

// True only in the call that ends the mode, false while it goes on or was never on.
bool updateTerraMode(playScene& s, bool onMap) {
  terraState& t = ordersOf(s).terra;
  if (!t.on) return false;
  if (placingLeft(onMap)) {
    t = {};
    return true;
  }
  return false;
}

bool tryTerraPlace(playScene& s, int px, int py, rect mapN) {
  // A copy, so the dialog text and the order are built from one state even if the mode changes
  // meanwhile.
  const terraState t = ordersOf(s).terra;
  const std::shared_ptr<game::Player> me = s.player();
  if (!t.on || !me) return false;
  const auto [x, y] = s.cellAt(px, py, mapN);
  const std::string name = t.admin ? adminObjectName(s, t.src) : natureName(t.src.Type);
  if (auto [ok, why] = canTerraTo(s, *me, x, y); !ok) {
    s.sayBad(lang::T("terraform_use.the_s_cannot_go_there_s", name, why));
    // True means the click was used up, also when the cell was refused; false leaves it to other
    // handlers.
    return true;
  }
  // The staff move uses no tool: its dialog says only what happens to the cell.
  const std::string after = t.admin ? lang::Of("The old place becomes empty.")
                                    : lang::T("terraform_use.the_old_place_becomes_empty_this");
  const game::Entity o = t.src;
  askOrder(s, lang::T("terraform_use.move_the_s", name),
           {lang::T("terraform_use.move_the_s_from_d_d", name, int64_t(o.X), int64_t(o.Y), int64_t(x), int64_t(y)), after},
           {},
           {{lang::T("terraform_use.move"),
             [&s, o, name, x, y, admin = t.admin] {
               // The flag was captured when the dialog opened. Returning here keeps a staff move
               // away from the order that uses a tool.
               if (admin) return adminMoveSend(s, x, y, name, o);
               sendItemMove(s, kTerraItem, o, x, y, [&s, name, x, y] {
                 ordersOf(s).terra = {};
                 s.say(lang::T("terraform_use.the_s_was_moved_to_d", name, int64_t(x), int64_t(y)));
               });
             }},
            {lang::T("terraform_use.cancel"), nullptr}});
  return true;
}

void drawTerraGhost(playScene& s, Game& g, Image& dst) {
  const terraState& t = ordersOf(s).terra;
  const std::shared_ptr<game::Player> me = s.player();
  // Hidden while a dialog or big window is open, though the mode itself stays on.
  if (!t.on || !me || s.dlg || slot(playHook.bigWindowOpen, s)) return;
  const rect mapN = mapRectN(g);
  const std::string name = t.admin ? adminObjectName(s, t.src) : natureName(t.src.Type);
  const lang::Arg args[] = {lang::Arg(name)};
  mapBanner(g, dst, bannerMapRect(s, g), slot(playHook.alertBottom, s, g),
            t.admin ? modeText(g, "admin_move.moving_s_click_any", "admin_move.moving_s_tap_any", args)
                    : modeText(g, "terraform_use.moving_a_s_click_a_free", "terraform_use.moving_a_s_tap_a_free", args),
            [&s] { ordersOf(s).terra = {}; });
  const game::Entity o = t.src;
  // Drawn before the pointer is tested, so the object being moved stays marked when the pointer is
  // off the map.
  outlineCell(s, dst, mapN, o.X, o.Y, 3, colGold);
  const auto [px, py] = ghostPointer(s, g);
  if (!s.mouseOnMap(g, px, py, mapN) || s.cell < 10) return;
  const auto [x, y] = s.cellAt(px, py, mapN);
  // The same check as the click makes, so the colour under the pointer foretells its outcome.
  const bool ok = canTerraTo(s, *me, x, y).first;
  outlineCell(s, dst, mapN, x, y, 3, ok ? colGood : colBad);
  // The sprite is asked for at the target cell, not the old one; a refused cell gets only its
  // outline.
  if (ok && g.assets) drawGhostPicture(s, dst, mapN, g.assets->SpriteAt(o.Type, x, y), x, y);
}

}  // namespace qm::desk
