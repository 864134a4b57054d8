/*
 * Carries a building move from the first dialog to the order sent to the world. The confirm button
 * of askMove switches on the move state held in ordersOf(s); while it is on, updateMoveMode can
 * drop it, drawMoveGhost paints the candidate cell and tryMovePlace turns a click into a second
 * dialog. That dialog sends the order through sendItemMove, and the state is cleared once the
 * world accepts, so a refusal leaves the player still choosing. Drawing and clicking both ask
 * canMoveTo, which keeps the ghost's colour and the answer to a click in agreement.
 */
#include "internal/desk/orders/movebuilding.h"

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/result.h"
#include "core/netretry/saturate.h"
#include "engine/input.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/ringblock.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/bannerroom.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/banner.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
constexpr const char* kMoveItem = "move_building";

const json* moveItem(playScene& s) { return slot(playHook.invItem, s, kMoveItem); }
// With no orbUsable hook installed nothing counts as usable, so the move is neither offered nor
// asked about.
bool usable(const json* item) { return playHook.orbUsable && playHook.orbUsable(item); }

bool ghostHidden(playScene& s) { return s.dlg || slot(playHook.bigWindowOpen, s); }

}  // namespace

int64_t itemNum(const json* item, const char* key) {
  if (!item || !item->is_object()) return 0;
  auto it = item->find(key);
  if (it == item->end()) return 0;
  if (it->is_number()) return wholeOf(*it);
  // strtod takes the number at the start of the text and ignores the rest: "12.5 days" gives 12.5
  // and then 12, "1e300" ends at INT64_MAX, and a text with no leading number gives 0.
  if (it->is_string()) return wholeOf(std::strtod(it->get<std::string>().c_str(), nullptr));
  return 0;
}

int64_t invDays(playScene& s, const json* item) {
  // A zero or negative value counts as absent here and in the record below, so the result is above
  // zero.
  if (const int64_t d = itemNum(item, "days"); d > 0) return d;
  if (const json* rec = slot(playHook.invRecord, s); rec && rec->is_object())
    if (const int64_t d = itemNum(rec, "period_days"); d > 0) return d;
  return 30;
}

std::vector<std::string> itemLines(playScene& s, const json* item, const std::string& leftKey,
                                   const std::string& noLimitKey, const std::string& limitKey) {
  // The count is shown as it will be after this use: 5 held reads 4. The subtraction saturates, so
  // a count already at INT64_MIN stays there instead of wrapping to a huge positive number.
  std::vector<std::string> out{lang::T(leftKey, commas(double(netretry::subSat<int64_t>(itemNum(item, "count"), 1))))};
  const int64_t days = invDays(s, item);
  // A negative limit means unlimited. A missing limit reads as 0 and therefore takes the branch
  // that shows the uses left.
  if (itemNum(item, "limit") < 0) out.push_back(lang::T(noLimitKey));
  else
    out.push_back(lang::T(limitKey, commas(double(netretry::subSat<int64_t>(itemNum(item, "left"), 1))),
                          lang::N("time.day", days, days)));
  return out;
}

std::string buildingName(const playScene& s, const game::Entity& e) {
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  if (o && !o->Name.empty()) return o->Name;
  return lang::T("scene_play.object_d", int64_t(e.Type));
}

bool moveOffered(playScene& s, const game::Entity& e) {
  const std::shared_ptr<game::Player> me = s.player();
  if (e.Class != "building" || !e.Movable || !me || e.Owner != me->ID) return false;
  // The inventory is polled before the item is looked up, because the lookup reads what the scene
  // holds at that moment.
  slot(playHook.tickInventory, s);
  return usable(moveItem(s));
}

void askMove(playScene& s, const game::Entity& e) {
  const json* item = moveItem(s);
  if (!usable(item)) return;
  std::vector<std::string> lines{lang::T("movebuilding_use.use_a_move_building_item_to_move", buildingName(s, e),
                                         int64_t(e.X), int64_t(e.Y))};
  for (std::string& l : itemLines(s, item, "movebuilding_use.items_you_will_have_left", "movebuilding_use.there_is_no_limit_on_how",
                                  "movebuilding_use.after_this_one_you_can_use"))
    lines.push_back(std::move(l));
  lines.push_back(lang::T("movebuilding_use.you_choose_the_new_place_next"));
  askOrder(s, lang::T("movebuilding_use.use_a_move_building_item"), lines, {},
           {{lang::T("movebuilding_use.move_building_2"),
             [&s, e] {
               // The build and terraforming modes are ended first, so that one click on the map
               // cannot mean two things.
               slot(playHook.clearBuildKind, s);
               ordersOf(s).terra = {};
               ordersOf(s).move = {true, e};
             }},
            {lang::T("movebuilding_use.cancel"), nullptr}});
}

// Tests run from cheap to specific and the first failure supplies the reason; the text is empty
// when the move is allowed. It reads the source building from the move state, so that state must
// be set before the call.
std::pair<bool, std::string> canMoveTo(playScene& s, const game::Player& me, int32_t x, int32_t y) {
  const game::Entity& b = ordersOf(s).move.src;
  if (x < 0 || y < 0) return {false, lang::T("movebuilding_use.off_the_map")};
  // Tested before occupancy, since the building itself stands on this cell and the player would
  // otherwise be told that something is there.
  if (x == b.X && y == b.Y) return {false, lang::T("movebuilding_use.that_is_where_it_stands")};
  if (!s.m || !s.m->Visible(x, y)) return {false, lang::T("movebuilding_use.you_cannot_see_it")};
  if (!s.m->At(x, y).empty()) return {false, lang::T("movebuilding_use.something_is_there")};
  // Both cells must resolve to a castle and to the same one. Old and new cells under two different
  // castles are refused, as is a cell with no castle.
  const auto from = castleFor(s, me, b.X, b.Y), to = castleFor(s, me, x, y);
  if (from && to && from->ID == to->ID) {
    if (std::string why = ringBlock(s, me, x, y, std::pair{b.X, b.Y}); !why.empty()) return {false, why};
    return {true, ""};
  }
  return {false, lang::T("movebuilding_use.outside_the_area_of_this_castle")};
}

// Returns true just for the call that ends the mode, and false both when it was off and when it
// goes on.
bool updateMoveMode(playScene& s, bool onMap) {
  moveState& mv = ordersOf(s).move;
  if (!mv.on) return false;
  if (placingLeft(onMap)) {
    mv = {};
    return true;
  }
  return false;
}

// The result tells whether the click was used up. A refused cell also returns true, because the
// player has been given the reason; false leaves the click to other handling.
bool tryMovePlace(playScene& s, int px, int py, rect mapN) {
  const moveState mv = ordersOf(s).move;
  const std::shared_ptr<game::Player> me = s.player();
  if (!mv.on || ordersOf(s).terra.on || !me) return false;
  const auto [x, y] = s.cellAt(px, py, mapN);
  const std::string name = buildingName(s, mv.src);
  if (auto [ok, why] = canMoveTo(s, *me, x, y); !ok) {
    s.sayBad(lang::T("movebuilding_use.the_s_cannot_go_there_s", name, why));
    return true;
  }
  const game::Entity b = mv.src;
  askOrder(s, lang::T("movebuilding_use.move_the_s", name),
           {lang::T("movebuilding_use.move_the_s_from_d_d", name, int64_t(b.X), int64_t(b.Y), int64_t(x), int64_t(y)),
            lang::T("movebuilding_use.it_keeps_its_level_and_its_workers")},
           {},
           {{lang::T("movebuilding_use.move"),
             [&s, b, name, x, y] {
               // The mode is cleared in the callback, not when the button is pressed, so it
               // survives until the world has confirmed the move.
               sendItemMove(s, kMoveItem, b, x, y, [&s, name, x, y] {
                 ordersOf(s).move = {};
                 s.say(lang::T("movebuilding_use.the_s_was_moved_to_d", name, int64_t(x), int64_t(y)));
               });
             }},
            {lang::T("movebuilding_use.cancel"), nullptr}});
  return true;
}

void sendItemMove(playScene& s, const char* item, const game::Entity& from, int32_t x, int32_t y,
                  std::function<void()> moved) {
  s.command("item_use",
            {{"item", item}, {"on_spot", true}, {"x", from.X}, {"y", from.Y}, {"to_x", x}, {"to_y", y}},
            [&s, moved = std::move(moved)](const game::Result& r) {
              if (!r.OK) {
                // Returning here skips moved(), which is what keeps the caller's mode on after a
                // refusal.
                slot(playHook.invMark, s, false);  // the held counts are in doubt: read again
                return s.sayBad(game::Sentence(r));
              }
              // The new inventory is in place before moved() runs, so a callback that reads the
              // counts sees them with this use taken off.
              slot(playHook.applyInventory, s, r);
              slot(playHook.invMark, s, true);
              s.sel = 0;
              moved();
            });
}

void drawMoveGhost(playScene& s, Game& g, Image& dst) {
  const moveState& mv = ordersOf(s).move;
  const std::shared_ptr<game::Player> me = s.player();
  if (!mv.on || !me || ghostHidden(s)) return;
  const rect mapN = mapRectN(g);
  const std::string name = buildingName(s, mv.src);
  const lang::Arg args[] = {lang::Arg(name)};
  mapBanner(g, dst, bannerMapRect(s, g), slot(playHook.alertBottom, s, g),
            modeText(g, "movebuilding_use.moving_a_s_click_a_free", "movebuilding_use.moving_a_s_tap_a_free", args),
            [&s] { ordersOf(s).move = {}; });
  if (s.cat)
    if (const game::CatObject* o = s.cat->Object(mv.src.Type)) slot(playHook.drawBonusCells, s, g, dst, *me, *o, mapN);
  drawPlaceHint(s, g, dst, mapN);
  const game::Entity b = mv.src;
  // The old cell stays outlined even while the pointer is off the map, since this comes before the
  // pointer test.
  outlineCell(s, dst, mapN, b.X, b.Y, 3, colGold);
  const auto [px, py] = ghostPointer(s, g);
  // Below 10 pixels a cell, the ghost is left out; the banner, shading and gold outline are
  // already drawn.
  if (!s.mouseOnMap(g, px, py, mapN) || s.cell < 10) return;
  const auto [x, y] = s.cellAt(px, py, mapN);
  const bool ok = canMoveTo(s, *me, x, y).first;
  outlineCell(s, dst, mapN, x, y, 3, ok ? colGood : colBad);
  if (ok && g.assets) drawGhostPicture(s, dst, mapN, g.assets->SpriteAt(b.Type, x, y), x, y);
}

}  // namespace qm::desk
