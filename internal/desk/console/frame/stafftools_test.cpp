// The staff tools inside a world without a link: which timer F finishes,
// the keys' order and pre-checks, the trash icon and the destroy dialog,
// what may be moved, the move, remove and place sections with the
// castle-ring warning asked once, and the town sections; the orders they
// send and how their answers land.
#include "internal/desk/console/frame/stafftools.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "internal/desk/console/frame/console_testing.h"

#include "engine/input.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using engine::Key;

constexpr int64_t kNow = 5'000'000;  // the world's clock in these tests

// Plays the world's part itself: orders sent by the tools collect in out, and a test answers one
// by its id to run the callback. Nothing reaches a server, so both the order's fields and the
// effect of a chosen answer can be checked.
class staffTools : public testing::fightTest {
 protected:
  // The base set-up comes first because it provides the scene and catalog changed here. Types 555
  // and 999 are left out of the additions on purpose of the cases that need an object without a
  // catalog entry.
  void SetUp() override {
    fightTest::SetUp();
    installStaffTools();
    auto obj = [&](int64_t id, const char* name, const char* kind, const char* role) {
      game::CatObject& o = s->cat->Objects[id];
      o.ID = id, o.Name = name, o.NameEN = name, o.Kind = kind, o.Role = role;
    };
    obj(96, "Archery Range", "building", "archery");
    obj(97, "Armory", "building", "armory");
    obj(108, "Bunker", "building", "bunker");
    obj(345, "Kobold", "unit", "kobold");
    obj(300, "Ruined Footman I", "unit", "infantry");
    obj(188, "Berry bushes", "nature", "berries");
    s->cat->index();
    // A clock that stands still makes the boundary exact: an end equal to kNow is over, and one
    // 400 later still runs.
    s->m = std::make_shared<game::Map>([] { return kNow; });
    staff(true);
    // Timers finished with F land in finished instead of out. A test can therefore tell a timer
    // from the orders sent directly, such as health or energy.
    finishTimer = [this](playScene&, std::string_view kind, int n, const game::Entity& e) {
      finished.push_back(fmt::format("{} {} {}", kind, n, e.ID));
    };
    // The list is read at each call, so assigning keys changes what is pressed, and several keys
    // can go down in the same frame.
    keyJustHook = [this](Key k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  }
  void TearDown() override {
    // finishTimer is shared beyond this fixture and its recorder holds this, so the real sender
    // goes back before the fixture is gone.
    finishTimer = sendFinishTimer;
    fightTest::TearDown();
  }
  // The tools ask for both flags, so switching off either one is enough to hide them.
  void staff(bool on, bool twoFactor = true) {
    g.me.Roles.SuperAdmin = on;
    g.me.TwoFactor = twoFactor;
  }
  // Adds e to the world model (a snapshot of everything put so far).
  game::Entity put(json e) {
    // emplace adds a field only where it is absent: a case that names its owner or cell keeps it,
    // and the others get owner 0 at 10, 10.
    e.emplace("owner", 0);
    e.emplace("x", 10);
    e.emplace("y", 10);
    ents.push_back(e);
    // The snapshot carries the whole list, so objects put earlier in a test stay in the model
    // beside the new one.
    snapshot(ents);
    return *s->m->Get(e.value("id", int64_t{0}));
  }
  // The open dialog over an empty frame, saved under console/frame/.
  void dialogPicture(const std::string& name) {
    testing::tick([&] {
      img = canvas(g.w, g.h);
      s->drawDialog(g, img);
      endFrame();
    });
    testing::saveShot(img, "console/frame/" + name);
    // The title and the buttons as drawn, not only as held.
    const rect all{0, 0, double(g.w), double(g.h)};
    EXPECT_TRUE(testing::textShown(img, s->dlg->title, 20, colGold, all)) << s->dlg->title;
    for (const auto& b : s->dlg->buttons) EXPECT_TRUE(testing::textShown(img, b.label, 16, colText, all)) << b.label;
  }
  json ents = json::array();
  // Joins the lines with single spaces, so the expected text does not depend on where the dialog
  // breaks it. It needs an open dialog.
  std::string body() const {
    std::string all;
    for (const std::string& l : s->dlg->lines) all += (all.empty() ? "" : " ") + l;
    return all;
  }
  // One entry a finished timer, as kind, queue position and entity id: "build 0 501".
  std::vector<std::string> finished;
  std::vector<Key> keys;
};

// Pairs an entity with the timer F should pick. Rows with two candidates at once pin the
// precedence, and rows at exactly kNow pin that a timer which has just ended no longer counts.
TEST_F(staffTools, WhatTheFinishKeyFinishes) {
  const int64_t soon = kNow + 400, past = kNow - 1;
  const std::pair<json, const char*> cases[] = {
      {{{"class", "unit"}, {"type", 76}, {"move", {{"to_x", 1}, {"to_y", 1}, {"arrives_at", soon}}}}, "move"},
      {{{"class", "unit"}, {"type", 76}, {"move", {{"to_x", 1}, {"to_y", 1}, {"arrives_at", kNow}}}}, ""},
      {{{"class", "unit"}, {"type", 76}, {"move", {{"to_x", 1}, {"to_y", 1}, {"arrives_at", past}}}}, ""},
      {{{"class", "unit"}, {"type", 76}}, ""},
      {{{"class", "building"}, {"type", 96}, {"ready_at", soon}, {"queue", 2}}, "build"},  // construction first
      {{{"class", "building"}, {"type", 96}, {"ready_at", kNow}, {"queue", 2}}, "train"},
      {{{"class", "building"}, {"type", 97}, {"research", 11}, {"research_at", soon}, {"queue", 1}}, "research"},
      {{{"class", "building"}, {"type", 97}, {"research", 11}, {"research_at", kNow}, {"queue", 1}}, ""},
      {{{"class", "building"}, {"type", 97}, {"queue", 3}}, ""},  // an armory never trains
      {{{"class", "building"}, {"type", 555}, {"queue", 1}}, "train"},  // no catalog object
      {{{"class", "building"}, {"type", 108}}, "bunker"},
      {{{"class", "building"}, {"type", 108}, {"ready_at", soon}}, "build"},
      {{{"class", "building"}, {"type", 102}}, ""},
      {{{"class", "nature"}, {"type", 1}}, ""},
  };
  // Raised before use, so the cases get ids 101, 102 and so on, and no case reads back the entity
  // of another.
  int64_t id = 100;
  for (const auto& [fields, want] : cases) {
    json e = fields;
    e["id"] = ++id;
    const auto [kind, n] = adminFinishKind(*s, put(e));
    EXPECT_EQ(kind, want) << fields.dump();
    // The queue position is 0 for all kinds, even for a queue of 2.
    EXPECT_EQ(n, 0);
  }
}

// Holds several keys down at once to show which wins, then drops them one by one. The same
// building serves throughout: it has a running timer and hit points but no energy.
TEST_F(staffTools, TheKeysFinishOverEnergyOverHealthOnTheSelection) {
  const game::Entity hall = put({{"id", 501}, {"class", "building"}, {"type", 96}, {"ready_at", kNow + 60'000},
                                 {"max_hp", 400}, {"max_energy", 0}});
  keys = {Key::F, Key::E, Key::H};
  EXPECT_FALSE(adminHotkeys(*s)) << "nothing selected: the keys reach the rest of the scene";
  s->sel = hall.ID;
  EXPECT_TRUE(adminHotkeys(*s));
  // Three keys were down, yet one entry was recorded: F took the frame, and E and H did not act.
  EXPECT_EQ(finished, std::vector<std::string>{"build 0 501"});
  EXPECT_TRUE(out.empty());
  keys = {Key::E, Key::H};
  EXPECT_TRUE(adminHotkeys(*s));
  EXPECT_EQ(s->toast.text, "This has no energy.") << "E wins over H and sends nothing without energy";
  // A failed pre-check does not fall through to H, although the building has 400 hit points that H
  // could restore.
  EXPECT_TRUE(out.empty());
  keys = {Key::H};
  ASSERT_TRUE(adminHotkeys(*s));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.back().op, "admin_finish");
  // Health and energy share the op "admin_finish"; the text field tells them apart.
  EXPECT_EQ(out.back().fields, (json{{"entity", 501}, {"text", "health"}}));
  answer(out.back().id, {{"finished", true}});
  EXPECT_EQ(s->toast.text, "Health restored.");
  EXPECT_FALSE(s->toast.bad);

  // Nobody but a two-factor super administrator, and nobody on the phone.
  for (auto [superAdmin, twoFactor, mobile] : {std::tuple{false, true, false}, {true, false, false}, {true, true, true}}) {
    // The building is still selected and H still pressed, so only the account or the layout can
    // stop the key. Each row breaks one of the three conditions.
    staff(superAdmin, twoFactor);
    g.cfg.Mobile = mobile;
    EXPECT_FALSE(adminHotkeys(*s)) << superAdmin << twoFactor << mobile;
  }
  // Still just the health order from above: none of the three refused frames sent anything.
  EXPECT_EQ(out.size(), 1u);
}

// Calls the three key actions directly, without the staff check or the selection, to show what
// they refuse by themselves and how answers read.
TEST_F(staffTools, TheKeysPreChecksAndAnswers) {
  const game::Entity tree = put({{"id", 601}, {"class", "nature"}, {"type", 1}});
  const game::Entity bunker = put({{"id", 602}, {"class", "building"}, {"type", 108}, {"max_hp", 400}});
  const game::Entity unit = put({{"id", 603}, {"class", "unit"}, {"type", 76}, {"max_hp", 60}, {"max_energy", 100}});
  // The tree fails on its class before its hit points are looked at; energy is judged by its
  // maximum alone.
  adminFullHealth(*s, tree);
  EXPECT_EQ(s->toast.text, "This has no hit points.");
  adminFillEnergy(*s, tree);
  EXPECT_EQ(s->toast.text, "This has no energy.");
  adminFinishSelected(*s, tree);
  EXPECT_EQ(s->toast.text, "Nothing to finish.");
  // All three refusals are made on this side, so neither list has grown.
  EXPECT_TRUE(out.empty() && finished.empty());

  adminFinishSelected(*s, bunker);
  ASSERT_EQ(out.size(), 1u);
  // The bunker bypasses finishTimer, so its order shows up in out and not in finished.
  EXPECT_EQ(out.back().fields, (json{{"entity", 602}, {"text", "bunker"}})) << "an idle bunker is fired";
  adminFillEnergy(*s, unit);
  EXPECT_EQ(out.back().fields, (json{{"entity", 603}, {"text", "energy"}}));
  answer(out.back().id, {{"finished", true}});
  EXPECT_EQ(s->toast.text, "Energy filled.");
  adminFullHealth(*s, unit);
  // The world's message is reworked for the player: "world: that has no hit points" loses its
  // prefix and gains a capital and a full stop.
  answer(out.back().id, nullptr, "no_hp", {{"message", "world: that has no hit points"}});
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text, "That has no hit points.");
}

// Covers the owner's wording first, then the dialog's life: cancelled, refused, answered after the
// selection moved, and answered while the unit is still selected.
TEST_F(staffTools, TheDestroyDialogNamesTheOwnerAndClearsOnlyItsOwnSelection) {
  // 1201 is the one player whose name is known here, so owner 77 falls through to "player 77".
  s->owners[1201] = "rook";
  const std::pair<json, const char*> owners[] = {
      {{{"type", 345}, {"owner", 0}}, "The Ruined"},
      {{{"type", 300}, {"owner", 4294967294}}, "The Ruined"},
      {{{"type", 76}, {"owner", 0}}, "Nature"},
      {{{"type", 76}, {"owner", 1201}}, "rook"},
      {{{"type", 76}, {"owner", 77}}, "player 77"},
  };
  int64_t id = 700;
  for (const auto& [fields, want] : owners) {
    json e = fields;
    // The rows hold only type and owner; the class is added since they are all units.
    e["id"] = ++id, e["class"] = "unit";
    EXPECT_EQ(destroyOwnerName(*s, put(e)), want) << fields.dump();
  }

  const game::Entity kobold = put({{"id", 711}, {"class", "unit"}, {"type", 345}, {"x", 14}, {"y", 9}});
  s->sel = kobold.ID;
  askDestroyUnit(*s, kobold);
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Destroy this unit?");
  EXPECT_EQ(body(), "Destroy this Kobold at 14, 9, owned by The Ruined? It is removed from the game at once. This "
                    "cannot be undone.");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Destroy", "Cancel"}));
  dialogPicture("tools-destroy");
  ASSERT_TRUE(press("Cancel"));
  // Cancel has no function behind it, so closing the dialog sends nothing.
  EXPECT_TRUE(out.empty());

  askDestroyUnit(*s, kobold);
  ASSERT_TRUE(press("Destroy"));
  ASSERT_EQ(out.back().op, "admin_destroy_unit");
  EXPECT_EQ(out.back().fields, (json{{"entity", 711}}));
  answer(out.back().id, nullptr, "forbidden");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->sel, 711) << "a refusal keeps the selection";
  // The dialog closed with the last press, so it is opened anew for the next answer.
  askDestroyUnit(*s, kobold);
  ASSERT_TRUE(press("Destroy"));
  s->sel = 701;  // another unit chosen meanwhile
  answer(out.back().id, {{"entity", 711}});
  EXPECT_EQ(s->toast.text, "The Kobold was destroyed.");
  // The callback compares the selection with the destroyed id: 701 is not 711, so it stays.
  EXPECT_EQ(s->sel, 701);
  askDestroyUnit(*s, kobold);
  ASSERT_TRUE(press("Destroy"));
  // Back on the destroyed unit before the answer, which now has to clear the selection to 0.
  s->sel = 711;
  answer(out.back().id, {{"entity", 711}});
  EXPECT_EQ(s->sel, 0);

  // A unit without a catalog name is "unit".
  askDestroyUnit(*s, put({{"id", 712}, {"class", "unit"}, {"type", 999}, {"owner", 0}}));
  // Type 999 has no catalog object, which gives the word "unit"; the cell 10, 10 is put's default.
  EXPECT_TRUE(body().starts_with("Destroy this unit at 10, 10, owned by Nature?")) << body();
}

// Clicks on and around the icon to fix who sees it and where its edges lie, then finds its place
// on the real card for a picture.
TEST_F(staffTools, TheTrashIconSitsOnAUnitsCardForStaffAndOpensTheDialog) {
  const game::Entity unit = put({{"id", 801}, {"class", "unit"}, {"type", 76}, {"owner", 1001}, {"hp", 30},
                                 {"max_hp", 60}, {"x", 11}, {"y", 10}});
  const game::Entity house = put({{"id", 802}, {"class", "building"}, {"type", 102}, {"owner", 1001}});
  // The icon is drawn from x 40, y 100 and starts one pixel to the right, so it covers x 41 to 57
  // and y 100 to 121.
  const rect icon{41, 100, 17, 22};
  auto trash = [&](int mx, int my, bool click) {
    frame(mx, my, click, [&] { adminUnitTrash(*s, img, 40, 100); });
    drain();
  };
  s->sel = house.ID;
  // The pointer is well inside the icon's area, so a missing dialog can only mean that the icon
  // was not offered.
  trash(49, 110, true);
  EXPECT_EQ(s->dlg, nullptr) << "no icon on a building";
  s->sel = unit.ID;
  staff(true, false);
  trash(49, 110, true);
  EXPECT_EQ(s->dlg, nullptr) << "no icon without two-factor sign-in";
  staff(true);
  // 41 + 17 = 58 is the first column past the icon.
  trash(int(icon.x + icon.w), 110, true);
  EXPECT_EQ(s->dlg, nullptr) << "the right edge is outside";
  trash(int(icon.x), int(icon.y), true);
  ASSERT_NE(s->dlg, nullptr) << "the left and top edges are inside";
  EXPECT_EQ(s->dlg->title, "Destroy this unit?");
  // The title works as a marker: a second dialog would replace this one and bring its own title
  // back.
  s->dlg->title = "another dialog";
  trash(49, 110, true);
  EXPECT_EQ(s->dlg->title, "another dialog") << "not while a dialog is open";
  s->dlg.reset();

  // The unit's card with the icon beside its title, bright under the pointer.
  auto assets = LoadAssets();
  ASSERT_TRUE(assets) << assets.error();
  g.assets = *assets;
  // Negative until the hook runs, so the check below fails if the card never calls it.
  std::pair<double, double> at{-1, -1};
  // Wraps the real icon to learn where the card puts it, so the pointer can be aimed without a
  // fixed position in the test.
  playHook.adminUnitTrash = [&at](playScene& sc, Image& dst, double x, double y) {
    at = {x, y};
    adminUnitTrash(sc, dst, x, y);
  };
  frame(0, 0, false, [&] { drawSide(*s, g, img); });
  ASSERT_GE(at.first, 0) << "the card draws the icon";
  // 9 across and 11 down is the icon's middle: one pixel of offset plus half of 17, and half of
  // 22.
  frame(int(at.first + 9), int(at.second + 11), false, [&] { drawSide(*s, g, img); });
  testing::saveShot(img, "console/frame/tools-trash");
}

// Checks the tag test alone, then the full rule for moving, and last the names used in the staff
// texts.
TEST_F(staffTools, WhatStaffMayMove) {
  EXPECT_TRUE(hasEmpireTag("[Iron Pact] Barn"));
  EXPECT_TRUE(hasEmpireTag("[]x"));
  EXPECT_FALSE(hasEmpireTag("[Iron Pact Barn")) << "no closing bracket";
  // A tag must be longer than two bytes, so "[]" fails while "[]x" passes.
  EXPECT_FALSE(hasEmpireTag("[]")) << "only the brackets";
  EXPECT_FALSE(hasEmpireTag("Barn [old]"));

  // These two hooks answer for the player's own empire. Ids 907 to 909 have the same type and no
  // name, so only the hooks can make the first two differ from the third.
  playHook.isMyEmpireStructure = [](playScene&, const game::Entity& e) { return e.ID == 907; };
  playHook.isMyEmpireBuilding = [](playScene&, const game::Entity& e) { return e.ID == 908; };
  const std::pair<json, bool> cases[] = {
      {{{"id", 901}, {"class", "nature"}, {"type", 194}}, true},
      {{{"id", 902}, {"class", "building"}, {"type", 102}, {"owner", 1201}}, true},
      {{{"id", 903}, {"class", "building"}, {"type", 99}, {"owner", 0}}, false},  // a castle
      {{{"id", 904}, {"class", "building"}, {"type", 102}, {"name", "[Salt Road] Lodge"}}, false},
      {{{"id", 905}, {"class", "building"}, {"type", 102}, {"name", "[Salt Road Lodge"}}, true},
      {{{"id", 906}, {"class", "unit"}, {"type", 76}}, false},
      {{{"id", 907}, {"class", "building"}, {"type", 555}}, false},
      {{{"id", 908}, {"class", "building"}, {"type", 555}}, false},
      {{{"id", 909}, {"class", "building"}, {"type", 555}}, true},  // no catalog object
  };
  for (const auto& [fields, want] : cases) EXPECT_EQ(adminMovable(*s, put(fields)), want) << fields.dump();
  staff(false);
  // The same water that was movable above; only the staff right has gone.
  EXPECT_FALSE(adminMovable(*s, put(cases[0].first))) << "not for a player";

  // Their names in the staff texts.
  staff(true);
  EXPECT_EQ(adminObjectName(*s, put({{"id", 910}, {"class", "nature"}, {"type", 194}})), "water");
  // The staff texts use their own word for nature: the catalog entry for 188 says "Berry bushes".
  EXPECT_EQ(adminObjectName(*s, put({{"id", 911}, {"class", "nature"}, {"type", 188}})), "berry bush");
  EXPECT_EQ(adminObjectName(*s, put({{"id", 912}, {"class", "building"}, {"type", 102}})), "House");
  // Without a catalog object the name falls back to the plain "building".
  EXPECT_EQ(adminObjectName(*s, put({{"id", 913}, {"class", "building"}, {"type", 555}})), "building");
}

// Moving starts a placement mode at once, while removal goes through a dialog first, as it cannot
// be taken back.
TEST_F(staffTools, TheMoveSectionStartsTheModeAndRemoveAsksFirst) {
  const game::Entity ore = put({{"id", 1001}, {"class", "nature"}, {"type", 186}, {"x", 12}, {"y", 8}});
  const game::Entity house = put({{"id", 1002}, {"class", "building"}, {"type", 102}});
  int cleared = 0;
  // Counts the calls, to prove that starting a move drops a building kind chosen for construction.
  playHook.clearBuildKind = [&](playScene&) { ++cleared; };
  column([&](panel& p) { adminMoveButton(*s, p, house); });
  EXPECT_TRUE(shown("Move..."));
  EXPECT_FALSE(shown("Remove")) << "only nature is removed";
  column([&](panel& p) { adminMoveButton(*s, p, ore); });
  EXPECT_TRUE(shown("Move this iron ore to any empty cell of the map. No item is used and there is no limit."));
  ASSERT_TRUE(shown("Remove"));
  testing::saveShot(img, "console/frame/tools-move");
  column([&](panel& p) { adminMoveButton(*s, p, ore); }, "Move...");
  EXPECT_EQ(cleared, 1);
  const terraState& t = ordersOf(*s).terra;
  // The move shares its state with terraforming; admin marks it as the staff kind, and src holds
  // the object to be moved.
  EXPECT_TRUE(t.on && t.admin);
  EXPECT_EQ(t.src.ID, ore.ID);
  // Leaves the mode by hand, so the removal below starts from a normal scene.
  ordersOf(*s).terra = {};

  s->sel = ore.ID;
  column([&](panel& p) { adminMoveButton(*s, p, ore); }, "Remove");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Remove the iron ore");
  EXPECT_EQ(body(), "Remove the iron ore at 12, 8. It is gone for good (whoever put it there).");
  ASSERT_TRUE(press("Remove"));
  ASSERT_EQ(out.back().op, "admin_remove_nature");
  EXPECT_EQ(out.back().fields, (json{{"entity", 1001}}));
  answer(out.back().id, nullptr, "not_found");
  EXPECT_TRUE(s->toast.bad);
  // A refused removal leaves the ore on the map, so it stays selected as well.
  EXPECT_EQ(s->sel, ore.ID);
  askRemoveNature(*s, ore);
  ASSERT_TRUE(press("Remove"));
  answer(out.back().id, {{"entity", 1001}});
  EXPECT_EQ(s->toast.text, "The iron ore at 12, 8 was removed.");
  EXPECT_EQ(s->sel, 0);

  staff(false);
  column([&](panel& p) { adminMoveButton(*s, p, ore); });
  EXPECT_FALSE(shown("Move..."));
}

// Follows one placement through the ring warning and a second refusal, then shows that another
// error goes straight to a toast.
TEST_F(staffTools, PlacingNatureAsksAboutTheRingOnce) {
  column([&](panel& p) { adminPlaceButtons(*s, p, 7, 9); });
  EXPECT_TRUE(shown("Put one of these on the empty tile 7, 9."));
  const char* first[] = {"Tree", "Water", "Berries"};
  const char* second[] = {"Iron ore", "Gold ore"};
  for (const char* l : first) {
    ASSERT_TRUE(shown(l)) << l;
    // Equal y means one row: three kinds in the first, and two in the second below it.
    EXPECT_EQ(kit.noted.at(l).y, kit.noted.at("Tree").y) << l;
  }
  for (const char* l : second) {
    ASSERT_TRUE(shown(l)) << l;
    EXPECT_EQ(kit.noted.at(l).y, kit.noted.at("Iron ore").y) << l;
    EXPECT_EQ(kit.noted.at(l).w, kit.noted.at("Iron ore").w) << "equal buttons";
  }
  EXPECT_GT(kit.noted.at("Iron ore").y, kit.noted.at("Tree").y);
  testing::saveShot(img, "console/frame/tools-place");

  column([&](panel& p) { adminPlaceButtons(*s, p, 7, 9); }, "Water");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Place Water");
  EXPECT_EQ(body(), "Place Water on the empty tile 7, 9.");
  ASSERT_TRUE(press("Place"));
  EXPECT_EQ(out.back().op, "admin_place_nature");
  // The first order goes out unconfirmed, which lets the world object to the cell before anything
  // is placed.
  EXPECT_EQ(out.back().fields, (json{{"type", 194}, {"x", 7}, {"y", 9}, {"confirm", false}}));
  answer(out.back().id, nullptr, "castle_ring", {{"message", "world: a castle would keep too few free cells"}});
  ASSERT_NE(s->dlg, nullptr) << "the first ring refusal asks";
  EXPECT_EQ(s->dlg->title, "This takes a free tile from a castle's ring");
  EXPECT_EQ(body(), "A castle must keep at least 3 of the 8 tiles round it free of buildings, trees, nodes and water. "
                    "Placing this Water there leaves it with fewer. Do you want to place it anyway?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Place anyway", "Cancel"}));
  dialogPicture("tools-ring");
  ASSERT_TRUE(press("Place anyway"));
  // Type and cell are unchanged; only confirm has turned true.
  EXPECT_EQ(out.back().fields, (json{{"type", 194}, {"x", 7}, {"y", 9}, {"confirm", true}}));
  answer(out.back().id, nullptr, "castle_ring", {{"message", "world: a castle would keep too few free cells"}});
  // The question depends on confirm being false, so the same refusal now ends as a toast instead
  // of asking for ever.
  EXPECT_EQ(s->dlg, nullptr) << "a second ring refusal is final";
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text, "A castle would keep too few free cells.");

  askPlaceNature(*s, 1, "Tree", 3, 4);
  ASSERT_TRUE(press("Place"));
  // The order is unconfirmed again, so it is the error code alone that decides against a question.
  answer(out.back().id, nullptr, "occupied", {{"message", "world: that cell is taken"}});
  EXPECT_EQ(s->dlg, nullptr) << "another refusal never asks";
  EXPECT_EQ(s->toast.text, "That cell is taken.");
  askPlaceNature(*s, 1, "Tree", 3, 4);
  ASSERT_TRUE(press("Place"));
  answer(out.back().id, {{"entity", 99}});
  EXPECT_EQ(s->toast.text, "Tree was placed on 3, 4.");
  EXPECT_FALSE(s->toast.bad);

  // Still a super administrator, but without two-factor sign-in, which is enough to hide the
  // section.
  staff(true, false);
  column([&](panel& p) { adminPlaceButtons(*s, p, 7, 9); });
  EXPECT_FALSE(shown("Tree"));
}

// The two sections exclude each other: a castle of owner 0 offers the takeover, the player's own
// offers the release, and one of another player offers neither.
TEST_F(staffTools, TheTownSectionsFollowTheCastlesOwner) {
  const game::Entity wild = put({{"id", 1101}, {"class", "building"}, {"type", 99}, {"owner", 0}});
  const game::Entity mine = put({{"id", 1102}, {"class", "building"}, {"type", 99}, {"owner", 1001}});
  const game::Entity theirs = put({{"id", 1103}, {"class", "building"}, {"type", 99}, {"owner", 1201}});
  // Belongs to nature like the first castle, so only the role in the catalog keeps the takeover
  // away.
  const game::Entity house = put({{"id", 1104}, {"class", "building"}, {"type", 102}, {"owner", 0}});
  const game::Entity unknown = put({{"id", 1105}, {"class", "building"}, {"type", 555}, {"owner", 0}});
  // Draws both sections in one column and reports which appeared, takeover first, so a case is a
  // single pair.
  auto sections = [&](const game::Entity& e) {
    column([&](panel& p) {
      adminTakeoverButton(*s, p, e);
      adminReleaseButton(*s, p, e);
    });
    return std::pair{shown("Take over"), shown("Release to nature")};
  };
  EXPECT_EQ(sections(wild), std::pair(true, false));
  EXPECT_EQ(sections(mine), std::pair(false, true));
  EXPECT_EQ(sections(theirs), std::pair(false, false));
  EXPECT_EQ(sections(house), std::pair(false, false));
  EXPECT_EQ(sections(unknown), std::pair(false, false)) << "no catalog object, no castle";
  staff(false);
  EXPECT_EQ(sections(wild), std::pair(false, false));
  EXPECT_EQ(sections(mine), std::pair(false, false));
  staff(true);

  column([&](panel& p) { adminTakeoverButton(*s, p, wild); });
  column([&](panel& p) { adminTakeoverButton(*s, p, wild); }, "Take over");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Take over this town?");
  EXPECT_EQ(body(), "The castle, its buildings and its troops become the Admin's. Like every Admin town it cannot be "
                    "attacked. You can release it to nature later, but it does not go back to how it was.");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Take over", "Cancel"}));
  dialogPicture("tools-takeover");
  ASSERT_TRUE(press("Take over"));
  EXPECT_EQ(out.back().op, "admin_takeover");
  EXPECT_EQ(out.back().fields, (json{{"entity", 1101}}));
  // Taken after the takeover order went out, so the release order has to raise it by at least one.
  const size_t before = out.size();
  answer(out.back().id, {{"entity", 1101}});
  EXPECT_EQ(s->toast.text, "The town is now the Admin's.");

  column([&](panel& p) { adminReleaseButton(*s, p, mine); });
  column([&](panel& p) { adminReleaseButton(*s, p, mine); }, "Release to nature");
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Release this town to nature?");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Release", "Cancel"}));
  dialogPicture("tools-release");
  ASSERT_TRUE(press("Release"));
  EXPECT_EQ(out.back().op, "admin_release");
  EXPECT_EQ(out.back().fields, (json{{"entity", 1102}}));
  // A refused release shows the world's own sentence in place of the success toast.
  answer(out.back().id, nullptr, "forbidden", {{"message", "world: that town is not yours"}});
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text, "That town is not yours.");
  EXPECT_GE(out.size(), before + 1);
}

}  // namespace
}  // namespace qm::desk
