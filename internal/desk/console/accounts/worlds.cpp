// The "Worlds" pop-up of an account: its standing in every world, the
// premium switch per world, removing the player and its milestones.
#include <fmt/core.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// Both flags are needed. The row's texts, the remove click and the milestone buttons rely on this
// one test, so they agree on which worlds count as played.
bool playedWorld(const json& w) { return loose::flag(w, "known") && loose::flag(w, "member"); }

trow worldRow(const json& w) {
  const bool played = playedWorld(w);
  std::string name = js(inv::key(w, "name"));
  if (!loose::flag(w, "online")) name += " (offline)";
  if (played) name += fmt::format("\n{:.1f} h logged in", jn(inv::key(w, "hours_total")));
  if (std::string note = js(inv::key(w, "note")); !note.empty()) name += "\n" + note;
  const bool premium = loose::flag(w, "premium");
  trow r;
  // The order of the cells is fixed by worldClick, which takes column 3 as the premium switch and
  // column 4 as the removal, and by the headings in drawWorldsOf.
  r.cells = {cell{.t = name},
             cell{.t = played ? js(inv::key(w, "rank_points")) : "-"},
             cell{.t = played ? js(inv::key(w, "castles")) : "-"},
             cell{.t = premium ? "Premium: On" : "Premium: Off", .btn = true, .kind = premium ? "good" : ""},
             cell{.t = played ? "Remove..." : "-", .btn = true, .kind = played ? "danger" : ""}};
  return r;
}

void usersTab::worldClick(adminScene& s, const std::string& name, int row, int col) {
  // This is called on each draw of the table, clicked or not, so a row outside the list has to be
  // ignored here.
  if (row >= 0 && row < static_cast<int>(worldsOf.size())) {
    // A copy, because the answer to the question comes later, when worldsOf may hold another list.
    const json w = worldsOf[static_cast<std::size_t>(row)];
    const std::string wname = js(inv::key(w, "name"));
    // The "-" cell of a world not played is still a button, so the click has to be tested again.
    if (col == 4 && playedWorld(w)) {
      if (adminAccountHooks.openRemovePlayer)
        adminAccountHooks.openRemovePlayer(s, name, w, sel);
      else
        openLaterBuild(s, "u.remove", "Remove the player");
    } else if (col == 3 && mayChange(s, msg, msgBad)) {
      // The new value is fixed at the click as the opposite of what the row showed; the question,
      // the change and the closing message then all use it.
      const bool on = !loose::flag(w, "premium");
      confirm(fmt::format("Turn premium {} for \"{}\" in the world \"{}\"?", on ? "ON" : "OFF", name, wname),
              on ? "Turn on" : "Turn off", on ? "good" : "danger", [this, &s, on, w, wname] {
                change(s, "/premium", {{"world", js(inv::key(w, "world"))}, {"enabled", on}},
                       [on, wname](const json&) {
                         return fmt::format("Done: premium is {} in {}.", on ? "ON" : "OFF", wname);
                       });
              });
    }
  }
}

void usersTab::drawWorldsOf(adminScene& s, pane& p, const json& prof) {
  // A failed read shows its error in place of the table, so it is not mistaken for an account
  // without worlds.
  if (!worldsEr.empty()) {
    p.textBlock(worldsEr, 14, colBad);
    return;
  }
  if (worldsOf.empty()) {
    p.textBlock("none", 14, colText);
    return;
  }
  const std::string name = js(inv::key(prof, "username"));
  std::vector<trow> rows;
  rows.reserve(worldsOf.size());
  for (const json& w : worldsOf) rows.push_back(worldRow(w));
  tableClick hit = p.table({"World", "Rank points", "Castles", "Premium", "Player"}, {0.32, 0.14, 0.10, 0.22, 0.22}, rows);
  worldClick(s, name, hit.row, hit.col);
  p.nl();
  for (const json& w : worldsOf) {
    if (!playedWorld(w)) continue;
    std::string id = js(inv::key(w, "world"));
    std::string wname = js(inv::key(w, "name"));
    // The button's name uses the world's id, which keeps the buttons of two worlds with the same
    // name apart.
    if (notedButton(p, fmt::format("Milestones in {} ({})...", wname, loose::list(w, "milestones").size()),
                    "u.miles." + id)) {
      // The pop-up draws itself after this function has returned, so it takes its own copy of w
      // and keeps showing the milestones as they were when it was opened.
      s.gpop = adminPop{"u.miles." + id, "Milestones: " + wname, [w](adminScene& sc, pane& q) {
                          if (adminAccountHooks.drawMilestonesOf)
                            adminAccountHooks.drawMilestonesOf(sc, q, w);
                          else
                            q.dim("This page comes in a later build.");
                        }};
    }
  }
}

}  // namespace qm::desk
