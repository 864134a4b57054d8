// The castle relocation's and the settlers' tests: ada's castle 5001 at
// (10, 10) with a house beside it, held items answered from `item`, and
// answers that read like the world's: zone lists and castle-area grids.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"

namespace qm::desk::testing {

// Tests change item, or the map through snapshot(), and the next call of the code sees it. The
// hooks capture this, so they must not be called once the fixture is gone.
class relocTest : public fightTest {
 protected:
  // Usable as it stands: on_map is set and count, limit and left are not 0. One pack used leaves 1
  // held and 2 uses.
  nlohmann::json item = {{"id", "relocation"}, {"count", 2}, {"limit", 3}, {"left", 3}, {"on_map", true}, {"days", 30}};
  int inventoryMarks = 0, freshMarks = 0;
  void SetUp() override {
    fightTest::SetUp();
    installSettlers();
    // Puts the house at (12, 11) inside the castle's area and leaves (14, 11) outside it.
    s->cat->Book.Castle.Radius = 3;
    snapshot(nlohmann::json::array({castle(), ent(5002, 102, 12, 11)}));
    // s->me is replaced by a changed copy instead of being edited in place. The cell must match
    // castle().
    auto me = std::make_shared<game::Player>(*s->me);
    me->Castles = {game::XY{10, 10, 0}};
    s->me = me;
    playHook.invItem = [this](playScene&, std::string_view id) -> const nlohmann::json* {
      return id == item.value("id", "") ? &item : nullptr;
    };
    // limit and left are compared with 0 and not by sign, so -1, no limit, passes. A missing
    // member makes the item unusable.
    playHook.orbUsable = [](const nlohmann::json* it) {
      return it && it->value("on_map", false) && it->value("count", 0) > 0 && it->value("limit", 0) != 0 &&
             it->value("left", 0) != 0;
    };
    // Reports success but stores nothing: item stays as the test set it.
    playHook.applyInventory = [](playScene&, const game::Result&) { return true; };
    playHook.invMark = [this](playScene&, bool fresh) { fresh ? ++freshMarks : ++inventoryMarks; };
  }
  static nlohmann::json with(nlohmann::json j, const nlohmann::json& patch) {
    // A merge patch replaces arrays whole, and a null in it removes the member.
    j.merge_patch(patch);
    return j;
  }
  static nlohmann::json castle() {
    return {{"id", 5001}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10}};
  }
  static nlohmann::json ent(int64_t id, int type, int x, int y) {
    return {{"id", id}, {"type", type}, {"class", "building"}, {"owner", 1001}, {"x", x}, {"y", y}};
  }
  // The id must be on the map; the result is dereferenced unchecked.
  game::Entity e(int64_t id) { return *s->m->Get(id); }
  std::string body() const {
    std::string all;
    for (const std::string& l : s->dlg->lines) all += (all.empty() ? "" : " ") + l;
    return all;
  }
  // A zone of a "settler_zones" answer.
  static nlohmann::json zone(int n, bool eligible, bool recommended = false, bool deflt = false, int gx = 0, int gy = 0) {
    return {{"number", n}, {"name", "Zone " + std::string(1, char('A' + n))}, {"eligible", eligible},
            {"recommended", recommended}, {"default", deflt}, {"gx", gx}, {"gy", gy}, {"percent", 40.0},
            {"players", 5}, {"villages", 2}, {"enemies", 1}};
  }
  // A 4 × 4 grid: everything free but (1, 1).
  static nlohmann::json grid(int n) {
    // Cells run row by row: the x at index 5 is row 1, column 1, as 1 * 4 + 1 = 5.
    return {{"zone", n}, {"name", "Aldermoor Vale"}, {"size", 4}, {"cells", ".....x.........."}, {"free", 15},
            {"total", 16}, {"placement", "chosen"}};
  }
  // The one frame of a castle-area screen, saved under orders/.
  void areaShot(const std::string& name) {
    tick([&] {
      img = canvas(g.w, g.h);
      if (auto a = ordersOf(*s).sareas) a->draw(g, img);
      endFrame();
    });
    saveShot(img, "orders/" + name);
  }
  // The default mouse position lies outside the picture, so nothing is hovered.
  void mapShot(const std::string& name, int mx = -100, int my = -100) {
    frame(mx, my, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, colPanel);
      drawSettlerMap(*s, g, img);
      if (s->dlg) s->drawDialog(g, img);
    });
    saveShot(img, "orders/" + name);
  }
};

}  // namespace qm::desk::testing
