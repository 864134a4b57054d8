/*
 * Turns the staff keys and the trash icon into orders on the selected object. adminHotkeys takes
 * one key a frame and hands on a copy of the selected entity; for F, adminFinishKind picks the
 * timer, which then goes to finishTimer or fireBunker. Energy, health and destruction go out
 * through the scene's command, and their callbacks turn the answer into a toast. The entity itself
 * is not changed here. The scene reaches the tools through playHook, so installStaffTools has to
 * run first.
 */
#include "internal/desk/console/frame/stafftools.h"

#include <fmt/core.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/buildings/bunker.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/profile/reports.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// A timer runs while its end, raised to the next whole second, lies ahead.
bool running(int64_t end, int64_t now) { return end > now; }

// Null both without a catalog and for a type it doesn't hold, so callers test the result before
// reading a role or name.
const game::CatObject* catObject(const playScene& s, const game::Entity& e) {
  return s.cat ? s.cat->Object(e.Type) : nullptr;
}

}  // namespace

void installStaffTools() {
  playHook.adminHotkeys = adminHotkeys;
  playHook.adminUnitTrash = adminUnitTrash;
  playHook.adminMoveButton = adminMoveButton;
  playHook.adminPlaceButtons = adminPlaceButtons;
  playHook.adminTakeoverButton = adminTakeoverButton;
  playHook.adminReleaseButton = adminReleaseButton;
}

// The order of the tests decides: at clock 5,000,000 an archery range with ReadyAt 5,000,400 and a
// queue of 2 gives "build", and with ReadyAt 5,000,000 it gives "train".
std::pair<std::string, int> adminFinishKind(const playScene& s, const game::Entity& e) {
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  if (e.Class == "unit") return {e.Move && running(e.Move->ArrivesAt, now) ? "move" : "", 0};
  if (e.Class != "building") return {"", 0};
  const game::CatObject* o = catObject(s, e);
  const std::string role = o ? o->Role : "";
  if (e.ReadyAt > 0 && running(e.ReadyAt, now)) return {"build", 0};
  if (role == "armory" && e.Research != 0 && running(e.ResearchAt, now)) return {"research", 0};
  if (role != "armory" && e.Queue > 0) return {"train", 0};
  if (role == "bunker") return {"bunker", 0};
  return {"", 0};
}

bool adminHotkeys(playScene& s) {
  if ((s.g && s.g->cfg.Mobile) || !staffSuperAdmin(s)) return false;
  const bool f = keyJust(engine::Key::F), e = keyJust(engine::Key::E), h = keyJust(engine::Key::H);
  if (!f && !e && !h) return false;
  const std::optional<game::Entity> sel = s.selectedEntity();
  // False leaves the key to the rest of the scene; once something is selected the key counts as
  // handled, even if a pre-check then sends nothing.
  if (!sel) return false;
  if (f)
    adminFinishSelected(s, *sel);
  else if (e)
    adminFillEnergy(s, *sel);
  else
    adminFullHealth(s, *sel);
  return true;
}

void adminFinishSelected(playScene& s, const game::Entity& e) {
  const auto [kind, n] = adminFinishKind(s, e);
  if (kind.empty()) return s.say(lang::Of("Nothing to finish."));
  // An idle bunker has no timer to end, so F fires it instead.
  if (kind == "bunker") return fireBunker(s, e);
  finishTimer(s, kind, n, e);
}

void adminFillEnergy(playScene& s, const game::Entity& e) {
  if (e.MaxEnergy <= 0) return s.say(lang::Of("This has no energy."));
  s.command("admin_finish", {{"entity", e.ID}, {"text", "energy"}}, [&s](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(lang::T("superpowers.energy_filled"));
  });
}

void adminFullHealth(playScene& s, const game::Entity& e) {
  if ((e.Class != "unit" && e.Class != "building") || e.MaxHP <= 0) return s.say(lang::Of("This has no hit points."));
  s.command("admin_finish", {{"entity", e.ID}, {"text", "health"}}, [&s](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(lang::Of("Health restored."));
  });
}

void adminUnitTrash(playScene& s, Image& dst, double x, double y) {
  if (!staffSuperAdmin(s)) return;
  const std::optional<game::Entity> e = s.selectedEntity();
  if (!e || e->Class != "unit") return;
  const rect r{x + 1, y, 17, 22};
  // An open dialog, a modal or the welcome screen blocks the click and the highlight, but the icon
  // is still drawn.
  const bool free = !s.dlg && !kit.modalOn() && !slot(playHook.welcomeShown, s);
  const auto [cx, cy] = cursorPos();
  drawTrashIcon(dst, r, free && r.has(cx, cy));
  if (free && clicked(r)) askDestroyUnit(s, *e);
}

std::string destroyOwnerName(const playScene& s, const game::Entity& e) {
  // Type goes before owner, since a Ruined unit may have owner 0 and would otherwise read
  // "Nature".
  if (isRuinedType(e.Type)) return "The Ruined";
  if (e.Owner == 0) return "Nature";
  if (auto it = s.owners.find(e.Owner); it != s.owners.end()) return it->second;
  return fmt::format("player {}", e.Owner);
}

void askDestroyUnit(playScene& s, const game::Entity& e) {
  const game::CatObject* o = catObject(s, e);
  const std::string name = o && !o->Name.empty() ? o->Name : "unit";
  // The buttons run after this call has returned, so they capture copies of the id and name, not
  // the entity reference.
  const int64_t id = e.ID;
  auto d = std::make_shared<dialog>();
  d->title = "Destroy this unit?";
  d->lines = dialogLines({fmt::format("Destroy this {} at {}, {}, owned by {}?", name, e.X, e.Y, destroyOwnerName(s, e)),
                          "It is removed from the game at once. This cannot be undone."});
  d->buttons = {{"Destroy",
                 [&s, id, name] {
                   s.command("admin_destroy_unit", {{"entity", id}}, [&s, id, name](const game::Result& r) {
                     if (!r.OK) return s.sayBad(game::Sentence(r));
                     // The selection may have moved on while the order was under way; another
                     // object stays selected.
                     if (s.sel == id) s.clearSelection();
                     s.say("The " + name + " was destroyed.");
                     s.refreshMe();
                   });
                 }},
                {"Cancel", nullptr}};
  s.dlg = std::move(d);
}

}  // namespace qm::desk
