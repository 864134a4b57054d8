/*
 * Moves a castle by spending a relocation pack, through a chain of commands in which a step starts
 * from the answer or the choice before it: relocate_check, a confirmation, settler_zones,
 * settler_areas and finally item_use. The state between steps lives in ordersState, with the zone
 * map in smap and the area grid in sareas. Answers meant for an area screen are matched against
 * sareas, so a late one does not touch a newer screen. After a move, follow holds the old cell
 * until followMovedCastle sees the castle somewhere else and moves the view there.
 */
#include "internal/desk/orders/relocate.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/orders/jsonfields.h"
#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/settlers.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
constexpr const char* kRelocItem = "relocation";

// Without the hook no item counts as usable, so neither the button nor the confirmation appears.
bool relocUsable(const json* item) { return playHook.orbUsable && playHook.orbUsable(item); }

bool relocSuperAdmin(const playScene& s) { return s.superAdmin || (s.g && s.g->me.Roles.SuperAdmin); }

// The screen of the answer is still the one shown.
std::shared_ptr<areaScreen> relocScreenShown(playScene& s, const std::weak_ptr<areaScreen>& weak) {
  // Being alive is not enough: another holder may keep a closed screen alive, or a new screen may
  // have taken its place, so it must also be the one in sareas.
  std::shared_ptr<areaScreen> sc = weak.lock();
  return sc && ordersOf(s).sareas == sc ? sc : nullptr;
}

// The pick's order and its answer.
void relocateTo(playScene& s, int zone, const game::Entity& castle, game::Area a, std::weak_ptr<areaScreen> weak) {
  // The cell before the move, taken now: the world's change that moves the
  // castle is applied by the link's reader as it comes, and it may come
  // before the answer, or be applied before the answer's turn on this thread.
  const game::Entity was = s.m ? s.m->Get(castle.ID).value_or(castle) : castle;
  s.command("item_use",
            {{"item", kRelocItem}, {"on_spot", true}, {"entity", castle.ID}, {"n", zone}, {"x", a.Col}, {"y", a.Row}},
            [&s, zone, castle, a, weak, fromX = was.X, fromY = was.Y](const game::Result& r) {
              ordersState& st = ordersOf(s);
              if (r.OK) {
                // Both screens close even if the one that sent the order is already gone, because
                // the castle has moved either way.
                st.smap.reset();
                st.sareas.reset();
                slot(playHook.applyInventory, s, r);
                slot(playHook.invMark, s, true);
                st.queues.erase(castle.ID);
                s.say(lang::T("relocate_use.the_castle_was_moved_to_castle", a.Col, a.Row, int64_t(zone)));
                s.refreshMe();
                // The view is not moved here, since the map may not show the castle's new cell
                // yet. The old cell and an eight second deadline are left for followMovedCastle.
                st.follow = {castle.ID, fromX, fromY, std::chrono::steady_clock::now() + 8s};
                return;
              }
              std::shared_ptr<areaScreen> sc = relocScreenShown(s, weak);
              // This refusal leaves the screen open with the choice cleared, so another area can
              // be picked. If the screen is gone it is dropped without a message, unlike the other
              // errors below.
              if (r.Error == "area_taken") {
                if (!sc) return;
                sc->busy = false;
                sc->sel.reset();
                sc->notice = lang::T("areascreen.that_castle_area_is_no_longer_2");
                sc->noticeBad = true;
                sc->next = {};
                return;
              }
              if (sc) {
                sc->busy = false;
                sc->sel.reset();
                sc->notice = game::Sentence(r);
                sc->noticeBad = true;
              } else {
                s.sayBad(game::Sentence(r));
              }
              slot(playHook.invMark, s, false);
            });
}

}  // namespace

bool parseRelocationCheck(const std::string& data, relocationCheck& out) {
  // Empty data is parsed as null, which is not an object, so it ends as a plain false.
  const json j = jsontext::Parse(data.empty() ? std::string("null") : data);
  if (!j.is_object()) return false;
  // Filled aside and moved over only once the three fields have been read, so a failure leaves out
  // as it was.
  relocationCheck c;
  if (!readFlag(j, "ok", c.OK) || !readText(j, "reason", c.Reason) || !readInt(j, "orders", c.Orders)) return false;
  out = std::move(c);
  return true;
}

// The pointer is looked up again at each step and not kept in a callback, as the inventory can
// change while a command is under way.
const json* relocateItem(playScene& s) { return slot(playHook.invItem, s, kRelocItem); }

// The castle's own research is checked before the map, so it counts even when there is no map.
// With no map the rest is taken as idle, and relocate_check still has the server decide.
bool townBusy(playScene& s, const game::Entity& castle) {
  if (!castle.Researching.empty()) return true;
  if (!s.m) return false;
  // Without a catalog the radius is 0, so only buildings on the castle's own cell are looked at.
  const int64_t r = s.cat ? s.cat->Book.Castle.Radius : 0;
  const int64_t now = s.m->ServerNow();
  bool busy = false;
  s.m->Each([&](const game::Entity& e) {
    // Once busy is true the remaining entities must be passed over, or a later idle building would
    // set it back to false.
    if (busy || e.Class != "building" || e.Owner != castle.Owner) return;
    // The area is a square with its border included: with radius 3 and the castle at x 10, a
    // building at x 13 counts and one at x 14 does not.
    if (std::abs(int64_t(e.X) - castle.X) > r || std::abs(int64_t(e.Y) - castle.Y) > r) return;
    // A timer with any part of a second left counts, as the server rounds it up.
    const int64_t left = e.ReadyAt - now;
    busy = (e.ReadyAt > 0 && left > 0) || e.Queue > 0 || e.Research != 0 || !e.ResearchQ.empty();
  });
  return busy;
}

// When a condition fails the button is left out altogether, not shown disabled. The town check
// comes last because it walks through the map's entities.
void relocateButton(playScene& s, panel& p, const game::Entity& castle) {
  if (!p.me || castle.Owner != p.me->ID || relocSuperAdmin(s)) return;
  slot(playHook.tickInventory, s);
  if (!relocUsable(relocateItem(s)) || townBusy(s, castle)) return;
  if (p.buttons({lang::T("relocate_use.relocate")}, {true}) == 0) askRelocate(s, castle);
}

void askRelocate(playScene& s, const game::Entity& castle) {
  // The castle is captured by value, as the caller's reference may be gone when the answer comes.
  // Refusal has two levels: r.OK tells whether the command was accepted, c.OK whether this castle
  // may move.
  s.command("relocate_check", {{"entity", castle.ID}}, [&s, castle](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    relocationCheck c;
    // An accepted answer that cannot be read is no refusal: say so.
    if (!parseRelocationCheck(r.Data, c)) return s.sayBad(lang::T("relocate_use.the_answer_could_not_be_read"));
    if (!c.OK) return s.sayBad(lang::T("relocate_use.this_castle_cannot_be_moved_now_s", c.Reason));
    askRelocateFirst(s, c.Orders, castle);
  });
}

void askRelocateFirst(playScene& s, int64_t orders, const game::Entity& castle) {
  const json* item = relocateItem(s);
  // Checked again because the pack may have been used up while relocate_check was under way.
  if (!relocUsable(item)) return;
  std::vector<std::string> lines{lang::T("relocate_use.use_a_relocation_pack_to_move_2")};
  if (orders > 0) lines.push_back(lang::N("relocate_use.d_troop_s_have_orders_in", orders, orders));
  for (std::string& l : itemLines(s, item, "relocate_use.relocation_packs_you_will_have_left",
                                  "relocate_use.there_is_no_limit_on_how", "relocate_use.after_this_one_you_can_use"))
    lines.push_back(std::move(l));
  lines.push_back(lang::T("relocate_use.you_choose_the_new_area_next"));
  // Nothing is spent by agreeing here: it only asks for the zones, and the pack goes with item_use
  // in relocateTo.
  askOrder(s, lang::T("relocate_use.use_a_relocation_pack"), lines, {},
           {{lang::T("relocate_use.choose_the_new_area"), [&s, castle] { relocateZones(s, castle); }},
            {lang::T("relocate_use.cancel"), nullptr}});
}

void relocateZones(playScene& s, const game::Entity& castle) {
  s.command("settler_zones", {{"entity", castle.ID}}, [&s, castle](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto m = std::make_shared<settlerMap>();
    if (!game::ParseSettlerZones(r.Data, m->list)) return s.sayBad(lang::T("relocate_use.the_zone_list_could_not_be"));
    const auto& zs = m->list.Zones;
    // none_of is also true for an empty list, so no zones and no eligible zones give the same
    // message, and initialZone is called only when at least one zone is eligible.
    if (std::none_of(zs.begin(), zs.end(), [](const game::SettlerZone& z) { return z.Eligible; }))
      return s.sayBad(lang::T("relocate_use.no_zone_can_take_your_castle"));
    m->castle = castle;
    m->reloc = true;
    m->sel = initialZone(m->list);
    // Stored only when filled in completely; the failures above leave an earlier smap in place.
    ordersOf(s).smap = std::move(m);
  });
}

void openRelocAreas(playScene& s, int zone, const game::Entity& castle) {
  s.command("settler_areas", {{"n", zone}}, [&s, zone, castle](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto grid = game::ParseZoneAreas(r.Data);
    if (!grid) return s.sayBad(lang::T("relocate_use.the_map_of_the_zone_could"));
    // Replacing sareas also cuts off the previous screen: its pending answers no longer match in
    // relocScreenShown.
    ordersOf(s).sareas = newRelocAreaScreen(s, zone, castle, std::move(*grid));
  });
}

std::shared_ptr<areaScreen> newRelocAreaScreen(playScene& s, int zone, const game::Entity& castle,
                                               game::ZoneAreas grid) {
  auto screen = newAreaScreen(lang::T("relocate_use.choose_where_the_castle_moves"), false, nullptr, nullptr, nullptr,
                              std::move(grid));
  // The screen's own functions hold this weak pointer; a shared one stored inside the screen would
  // keep it alive for good.
  std::weak_ptr<areaScreen> weak = screen;
  screen->moving = true;
  screen->refresh = [&s, zone, weak](areaScreen::completion done) {
    s.command("settler_areas", {{"n", zone}}, [&s, weak, done](const game::Result& r) {
      // For a screen no longer shown, done is not called at all, neither with a grid nor with an
      // error.
      if (!relocScreenShown(s, weak)) return;
      // A refusal carries the server's code and sentence, while an unreadable grid is reported as
      // ErrDecode with the parser's own error.
      if (!r.OK) return done(std::unexpected(game::Failure(game::Error{0, r.Error, game::Sentence(r)})));
      auto g = game::ParseZoneAreas(r.Data);
      if (!g) return done(std::unexpected(game::Failure(game::ErrDecode, g.error())));
      done(std::move(*g));
    });
  };
  screen->found = [&s, zone, castle, weak](game::Area a) { relocateTo(s, zone, castle, a, weak); };
  // Only the area screen is dropped; smap is left as it is.
  screen->back = [&s] { ordersOf(s).sareas.reset(); };
  screen->cLines = [&s, zone, weak](game::Area a) {
    const std::shared_ptr<areaScreen> sc = weak.lock();
    // The zone's name is read from the screen when the lines are built, not when the screen is
    // made, and is empty if the screen is gone.
    return relocLines(s, zone, sc ? sc->zoneName : std::string(), a);
  };
  return screen;
}

std::vector<std::string> relocLines(playScene& s, int, const std::string& zoneName, game::Area a) {
  std::vector<std::string> lines{lang::T("relocate_use.use_a_relocation_pack_to_move", a.Col, a.Row, zoneName)};
  if (const json* item = relocateItem(s)) {
    // The figures are those after this use: a count of 3 is shown as 2, and the same goes for what
    // is left under a limit.
    lines.push_back(lang::T("relocate_use.relocation_packs_you_will_have_left", commas(double(itemNum(item, "count") - 1))));
    // An item without limit gets no limit line here.
    if (itemNum(item, "limit") >= 0) {
      const int64_t days = invDays(s, item);
      lines.push_back(lang::T("relocate_use.after_this_one_you_can_use", commas(double(itemNum(item, "left") - 1)),
                              lang::N("time.day", days, days)));
    }
  }
  lines.push_back(lang::T("relocate_use.the_castle_is_moved_at_once"));
  return lines;
}

void followMovedCastle(playScene& s) {
  followMove& f = ordersOf(s).follow;
  if (f.id == 0) return;
  // Tested before the map, so the wait also runs out while there is none, and a late change cannot
  // pull the view away long after the move.
  if (std::chrono::steady_clock::now() > f.until) {
    f = {};
    return;
  }
  if (!s.m) return;
  const std::optional<game::Entity> e = s.m->Get(f.id);
  // Waits while the castle is missing or still on its old cell. A change on one axis is enough:
  // from (10, 10) to (10, 14) counts as moved.
  if (!e || (e->X == f.fromX && e->Y == f.fromY)) return;
  s.cx = e->X;
  s.cy = e->Y;
  // Cleared after one jump, so the view is not pulled back to the castle on later calls.
  f = {};
}

}  // namespace qm::desk
