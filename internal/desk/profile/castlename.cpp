/*
 * Lets players rename their own castles in the title line of the selection panel, and draws
 * building names on the map. The shared state is profOf(s).nameEdit, the id being edited or 0 when
 * closed, and the kit field under kField, which holds the text. A click on the title opens the
 * editor, updateNameEdit feeds it keys each frame, and Enter or a click outside goes through
 * commitNameEdit to sendCastleName. A refused name opens the editor again with the typed text.
 */
#include "internal/desk/profile/castlename.h"

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/readers.h"
#include "internal/desk/profile/report.h"
#include "internal/desk/profile/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

const char* kField = "castle.name";

// Both halves are needed: the selection may have moved on, or the entity may have left the map
// while its id is still selected.
bool stillSelected(playScene& s, int64_t id) { return s.sel == id && s.m && s.m->Get(id).has_value(); }

}  // namespace

// An owner of 0 is refused before the comparison, so an ownerless building can't match a player
// whose ID is 0. The role comes from the catalog; without one nothing can be named.
bool canNameCastle(playScene& s, const game::Entity& e) {
  const auto me = s.player();
  if (!me || e.Class != "building" || e.Owner == 0 || e.Owner != me->ID || !s.cat) return false;
  return s.cat->Role(e.Type) == "castle";
}

// An edit already open is overwritten, not sent. The field is made anew with its length limit
// before the text goes in, and its editor state is reset so that nothing of the last edit carries
// over.
void openNameEdit(playScene& s, int64_t entity, const std::string& text) {
  profOf(s).nameEdit = entity;
  kit.forget(kField);
  field& f = kit.field(kField, "", castleNameMax);
  f.value = text;
  f.ed = editor{};
  kit.setValue(kField, text);
  kit.focusOn(kField);
}

void drawPencil(Image& dst, RGBA c, double x, double y) {
  auto f = [](double v) { return static_cast<float>(v); };
  vecStrokeLine(dst, f(x + 13), f(y + 2), f(x + 4), f(y + 11), 3, c, true);
  vecStrokeLine(dst, f(x + 4), f(y + 11), f(x + 2), f(y + 15), 2, c, true);
  vecStrokeLine(dst, f(x + 1), f(y + 15), f(x + 14), f(y + 15), 1, c, true);
}

void drawPanelTitle(playScene& s, Image& dst, const std::string& title, double x, double y, const game::Entity& e) {
  const double room = sidePanelW - 110 - 58;
  // Shrinks in half steps but not below 14. Only the last line of this method uses the size; the
  // player's own castle keeps 20.
  double size = 20;
  while (size > 14 && textWidth(title, size) > room) size -= 0.5;
  const bool mine = canNameCastle(s, e);
  if (mine && profOf(s).nameEdit == e.ID) {
    const rect box{x + 106, y - 4, room, 32};
    field& f = kit.field(kField, "", castleNameMax);
    f.draw(dst, box, blinkOn());
    if (f.value.empty()) drawText(dst, title, x + 114, y + 3, 16, colDim);
    // A click outside keeps the text, as Enter does; Escape and a lost selection drop it, in
    // updateNameEdit.
    if (pendingClick.ok && !box.has(pendingClick.x, pendingClick.y)) commitNameEdit(s);
    return;
  }
  if (mine) {
    // The own title keeps its size; one wider than the room is cut, with
    // space left for the pencil, so that it never runs under the buttons
    // right of the title line.
    const std::string shown = textWidth(title, 20) <= room - 4 ? title : fit(title, 20, room - 34);
    drawText(dst, shown, x + 110, y, 20, colGold);
    const rect hit{x + 106, y - 4, std::min(textWidth(title, 20) + 34, room), 32};
    const bool free = !s.dlg && !kit.modalOn();
    const auto [px, py] = cursorPos();
    if (free && hit.has(px, py)) drawPencil(dst, colGold, x + 110 + textWidth(shown, 20) + 8, y + 3);
    // The editor starts from the entity's name, not from the title on screen, which may have been
    // cut.
    if (free && clicked(hit)) openNameEdit(s, e.ID, game::SafeName(e.Name));
    return;
  }
  // Shrunk first, cut second. The offset keeps the line centred where size 20 would stand: at 14
  // it is drawn (20 - 14) / 2 = 3 lower.
  drawText(dst, fit(title, size, room), x + 110, y + (20 - size) / 2, size, colGold);
}

bool updateNameEdit(playScene& s) {
  int64_t& id = profOf(s).nameEdit;
  if (id == 0) return false;
  if (!stillSelected(s, id)) {
    id = 0;
    return false;
  }
  // Handled before the kit's input step, so the field never sees the key. Returning true although
  // the editor is now closed tells the caller that this frame's key is spent.
  if (keyJust(engine::Key::Escape)) {
    id = 0;
    kit.focus.clear();
    return true;
  }
  kit.field(kField, "", castleNameMax);
  // Focus is set again on each frame, so the keyboard stays with the editor for as long as it is
  // open.
  kit.focusOn(kField);
  // The kit's input step types into the focused field, once a frame.
  if (!s.kitUpdated) {
    kit.update();
    s.kitUpdated = true;
  }
  // Comes after the input step, so that letters typed in the same frame as Enter are part of the
  // name.
  if (keyJust(engine::Key::Enter) || keyJust(engine::Key::KPEnter)) commitNameEdit(s);
  return true;
}

void commitNameEdit(playScene& s) {
  int64_t& ref = profOf(s).nameEdit;
  const int64_t id = ref;
  // Closed before any check, so that each early return leaves no editor behind; the refused name
  // below opens it again.
  ref = 0;
  const std::string typed = prof::trimmed(kit.value(kField));
  if (kit.focus == kField) kit.focus.clear();
  if (id == 0 || !s.m) return;
  const auto e = s.m->Get(id);
  if (!e) return;
  // Compared in the form the editor was filled with, so an untouched name sends no order.
  if (typed == game::SafeName(e->Name)) return;
  // Empty text skips the name check because it is a valid order: it takes the name away.
  if (!typed.empty()) {
    if (const std::string why = game::NameProblem(typed); !why.empty()) {
      s.sayBad(why);
      openNameEdit(s, id, typed);
      return;
    }
  }
  sendCastleName(s, typed, id);
}

void sendCastleName(playScene& s, const std::string& text, int64_t entity) {
  s.command("castle_name", {{"entity", entity}, {"text", text}}, [&s, text, entity](const game::Result& r) {
    if (r.OK) return s.say(lang::T(text.empty() ? "castlename.the_castle_s_name_is_gone" : "castlename.the_castle_is_named"));
    s.sayBad(game::Sentence(r));
    // Only a refused name reopens the editor, and only while the castle is still selected, so a
    // late answer can't take the keyboard after the player has moved on.
    if (r.Error == "bad_name" && stillSelected(s, entity)) openNameEdit(s, entity, text);
  });
}

rect drawCastleLabel(playScene& s, Game& g, Image& dst, const game::Entity& e, double cx, double top, double cell) {
  (void)g;
  if (e.Class != "building" || cell < castleLabelCell) return {};
  const std::string name = game::SafeName(e.Name);
  if (name.empty()) return {};
  const auto me = s.player();
  const double w = textWidth(name, 12) + 12, h = 17;
  const rect box{cx - w / 2, top - 15, w, h};
  fillRect(dst, box.x, box.y, box.w, box.h, RGBA{0, 0, 0, 180});
  drawText(dst, name, box.x + 6, box.y + 2, 12, me && e.Owner == me->ID ? colGold : colText);
  if (!me || e.Owner == 0 || e.Owner == me->ID) return {};
  // The map's passes add the returned rectangle to the frame's map marks.
  const rect mark{box.x + box.w + 3, box.y - 1, 18, 18};
  // Spans label, gap and mark, so the pointer can travel from the name to the mark without leaving
  // it. A name 60 wide gives a box of 72, a mark starting at 75 and a hover width of 93.
  const rect hover{box.x, mark.y, mark.x + mark.w - box.x, 18};
  const rect everywhere{-1'000'000, -1'000'000, 2'000'000, 2'000'000};
  if (reportMarkAt(s, dst, mark, hover, everywhere))
    askReport(s, lang::T("castlename.castle_name_s", name), {{"kind", "castle_name"}, {"entity", e.ID}});
  return mark;
}

}  // namespace qm::desk
