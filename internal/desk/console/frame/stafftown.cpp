// Taking a town of nature over for the Admin and giving it back: two staff
// sections of the action column, each one confirmed order. The changed
// owners arrive as map changes; the player record is read again.
#include <memory>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/console/frame/stafftools.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"

namespace qm::desk {

namespace {

bool castleOf(const playScene& s, const game::Entity& e) {
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  return e.Class == "building" && o && o->Role == "castle";
}

// One staff section: its heading, note and button; the confirmation that
// sends op when the button is pressed.
void townSection(playScene& s, panel& p, const game::Entity& e, const char* note, const char* button,
                 const char* title, std::vector<std::string> lines, const char* confirm, const char* op,
                 const char* done) {
  p.heading("Admin");
  p.note(note, colDim);
  if (p.buttons({button}, {true}) != 0) return;
  auto d = std::make_shared<dialog>();
  d->title = title;
  d->lines = dialogLines(lines);
  d->buttons = {{confirm, [&s, e, op, done] { townOrder(s, op, done, e); }}, {"Cancel", nullptr}};
  s.dlg = std::move(d);
}

}  // namespace

void adminTakeoverButton(playScene& s, panel& p, const game::Entity& e) {
  if (!staffSuperAdmin(s) || e.Owner != 0 || !castleOf(s, e)) return;
  townSection(s, p, e, "Make this town the Admin's.", "Take over", "Take over this town?",
              {"The castle, its buildings and its troops become the Admin's.",
               "Like every Admin town it cannot be attacked. You can release it to nature later, but it does not go "
               "back to how it was."},
              "Take over", "admin_takeover", "The town is now the Admin's.");
}

void adminReleaseButton(playScene& s, panel& p, const game::Entity& e) {
  if (!staffSuperAdmin(s) || !p.me || e.Owner != p.me->ID || !castleOf(s, e)) return;
  townSection(s, p, e, "Give this town back to nature.", "Release to nature", "Release this town to nature?",
              {"The castle and everything the Admin owns in the town go to Nature as they stand.",
               "It does not go back to how it was before a takeover, and the town can be attacked again."},
              "Release", "admin_release", "The town was released to nature.");
}

void townOrder(playScene& s, const std::string& op, const std::string& done, const game::Entity& e) {
  s.command(op, {{"entity", e.ID}}, [&s, done](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    s.say(done);
    s.refreshMe();
  });
}

}  // namespace qm::desk
