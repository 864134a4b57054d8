// The research window, its armories and the technology tree: layout and
// edges by worked numbers, tile states in their order, the castle switcher
// and menu, and the order "research" after its confirmation.
#include <gtest/gtest.h>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/techicons.h"
#include "internal/desk/buildings/techscreen.h"
#include "internal/desk/buildings/techtree.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/windows.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Cost, duration and effect text are the same for each tech made here, so a test varies only
// place, prerequisites and armory level. Left out, the last two mean no prerequisites and an
// armory of level 0 or more.
game::Tech tech(int64_t id, const char* name, const char* cat, int64_t row, double col,
                std::vector<int64_t> needs = {}, int64_t armory = 0) {
  game::Tech t;
  t.ID = id, t.Name = name, t.Category = cat, t.Row = row, t.Col = col, t.Needs = std::move(needs);
  t.ArmoryLevel = armory, t.Seconds = 600, t.Cost = game::Resources{100, 0, 50, 0};
  t.Effect = "Work goes faster";
  return t;
}

// A small catalog of five categories, of which only production has row labels and logistics holds
// the member-only tech 90. The castle at (6, 6) has researched tech 1, and two finished armories
// of levels 2 and 3 stand near it. A test that needs another world sends its own snapshot.
class techTest : public testing::buildingsTest {
 protected:
  void SetUp() override {
    buildingsTest::SetUp();
    g.w = 1600, g.h = 900;
    auto& b = cat->Book;
    b.TechCategories = {{"production", "Production", false, {"Tools", "Crafts"}},
                        {"military", "Military", false, {}},
                        {"land", "Land", false, {}},
                        {"housing", "Housing", false, {}},
                        {"logistics", "Logistics", true, {}}};
    cat->Techs = {tech(1, "Fire Pits", "production", 0, 0),
                  tech(2, "Coinage", "production", 0, 1),
                  tech(3, "Axes", "production", 1, 0, {1}),
                  tech(4, "Advanced Construction", "production", 1, 1.5, {1, 2}, 3),
                  tech(5, "Military Science lvl 2", "military", 0, 0),
                  tech(6, "Spears", "military", 2, 0, {5}),
                  tech(31, "Forestry", "land", 0, 0),
                  tech(11, "Cottages", "housing", 0, 0),
                  tech(90, "Caravans", "logistics", 0, 0)};
    // The techs were replaced after the base class set up its catalog, so the index is built
    // again. A test that adds techs later has to repeat this.
    cat->index();
    // Place first, then the researched techs, then those in progress.
    me->CastleTechs = {game::CastleTech{6, 6, {1}, {}}};
    snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6), armory(5401, 2, 3, 2, 0), armory(5402, 3, 8, 8, 0)}));
  }
  // A readyAt of 0 gives a finished armory, a time ahead of the server's clock one that is still
  // being built.
  json armory(int64_t id, int level, int x, int y, int64_t readyAt) {
    json e = ent(id, byRole.at("armory"), "building", 1001, x, y, level);
    e["ready_at"] = readyAt;
    return e;
  }
  // Draws the window for one frame with the pointer at (x, y). Tests pass (-100, -100) to keep the
  // pointer off the tiles and buttons.
  void window(int x, int y, bool click) {
    frame(x, y, click, [&] { drawTechScreen(*s, g, img); });
  }
};

// The tile is (width - left margin - 14) / (1 + 1.25 * largest column), held between 40 and 76.
// Here (1000 - 28) / 6 = 162 is cut to 76, so the pitch is 1.25 * 76 = 95 and a row takes 10 +
// 1.45 * 76 = 120.2.
TEST(techLayout, TilesFollowTheAreaWidth) {
  std::vector<game::Tech> techs{tech(1, "a", "", 0, 0), tech(2, "b", "", 1, 4)};
  techLayout l = layoutTechs(techs, false, rect{0, 0, 1000, 600});
  EXPECT_DOUBLE_EQ(l.tile, 76);
  EXPECT_DOUBLE_EQ(l.pitch, 95);
  EXPECT_DOUBLE_EQ(l.rowH, 120.2);
  EXPECT_DOUBLE_EQ(l.rects[2].x, 14 + 4 * 95);
  techs[1].Col = 12;
  l = layoutTechs(techs, true, rect{0, 0, 600, 600});
  EXPECT_DOUBLE_EQ(l.tile, 40) << "(600 - 92 - 14) / 16 is raised to the minimum";
  EXPECT_DOUBLE_EQ(l.left, 92);
  // The larger row number is 1, which makes two rows of 68 px and a height of 144.
  EXPECT_DOUBLE_EQ(l.contentH, 8 + 2 * (10 + 1.45 * 40));
}

TEST(techLayout, EdgesLeaveOutSharedAndFarPrerequisites) {
  // 3 needs 1 and 2 from the row above, but 1 is also needed by 4, another
  // tech of two prerequisites; 6 needs 2 alone, three rows up; 7 needs 8
  // and 9, three rows up.
  std::vector<game::Tech> t{tech(1, "", "", 0, 0),         tech(2, "", "", 0, 1), tech(3, "", "", 1, 0, {1, 2}),
                            tech(5, "", "", 0, 2),         tech(4, "", "", 1, 1, {1, 5}), tech(6, "", "", 3, 1, {2}),
                            tech(8, "", "", 0, 3),         tech(9, "", "", 0, 4), tech(7, "", "", 3, 2, {8, 9, 99})};
  // Pairs run from prerequisite to tech and follow the order of the list, so tech 4's edge comes
  // before tech 6's although both stand after 3. Tech 99 is not in the list and yields no edge.
  EXPECT_EQ(treeEdges(t), (std::vector<std::pair<int64_t, int64_t>>{{2, 3}, {5, 4}, {2, 6}}));
}

TEST_F(techTest, ShortNamesAndGlyphs) {
  // The pair for the whole phrase "Military Science lvl " has to win over the shorter " lvl ".
  EXPECT_EQ(techShort(*s, 5), "Mil. Science 2");
  EXPECT_EQ(techShort(*s, 4), "Adv. Constr.");
  // The id decides first: 31 is a tree even without a category. An unlisted id takes its
  // category's glyph, and without a category the coin.
  EXPECT_EQ(glyphOf(tech(31, "", "", 0, 0)), "tree");
  EXPECT_EQ(glyphOf(tech(77, "", "land", 0, 0)), "tree");
  EXPECT_EQ(glyphOf(tech(77, "", "", 0, 0)), "coin");
  EXPECT_EQ(glyphOf(tech(77, "", "military", 0, 0)), "swords");
  // Every glyph at the smallest and largest tile, and doubled.
  const char* names[] = {"flame", "coin", "axe",    "wheat",  "lockopen", "users",     "home",   "store",
                         "barn",  "swords", "crown", "shield", "bow",      "horseshoe", "hammer", "flask",
                         "tree",  "shovel", "droplet", "nothing"};
  for (double size : {40.0, 76.0}) {
    frame(-100, -100, false, [&] {
      int i = 0;
      for (const char* n : names) {
        // Ten glyphs to a row, 10 px apart; at size 40 the twelfth stands at (60, 60).
        const double x = 10 + (i % 10) * (size + 10), y = 10 + (i / 10) * (size + 10);
        fillRect(img, x, y, size, size, techTileColor("production"));
        drawGlyph(img, n, RGBA{243, 230, 196, 255}, techTileColor("production"), x + 0.16 * size, y + 0.16 * size,
                  0.68 * size);
        ++i;
      }
      // The two rows of glyphs end at 20 + 2 * size, so the badge's square starts 10 px below
      // them.
      drawCompleteBadge(img, 10 + size / 2, 30 + 2 * size + size / 2, size);
    });
    shot(img, size == 40 ? "glyphs-40" : "glyphs-76");
  }
}

// The rows of the table build on each other: a setup changes the player or the armory and nothing
// is put back, so their order matters. Moving a row changes what the later ones see.
TEST_F(techTest, TileStatesInTheirOrder) {
  // A copy, so that the setups can fill its queue without touching the world model.
  game::Entity a2 = *s->m->Get(5401);
  struct row {
    const char* name;
    int64_t id;
    bool withArmory;
    std::function<void()> setup;
    techTile want;
  } rows[] = {
      {"researched", 1, true, [] {}, {1, ""}},
      {"ready", 2, true, [] {}, {0, ""}},
      {"needs a prerequisite", 4, true, [] {}, {3, "needs Coinage"}},
      {"needs the armory level", 4, true, [&] { me->CastleTechs[0].Techs = {1, 2}; }, {3, "needs armory lvl 3"}},
      {"any armory level without an armory", 4, false, [] {}, {0, ""}},
      {"short of resources", 3, true, [&] { me->Gold = 10; }, {4, ""}},
      {"being researched", 3, true, [&] { a2.ResearchQ = {3}, a2.Research = 2, me->Gold = 1000; }, {2, "researching"}},
      {"queue full", 6, true, [&] { me->CastleTechs[0].Techs = {1, 2, 5}; }, {5, "queue full"}},
      {"researched though queued", 3, true, [&] { me->CastleTechs[0].Techs = {1, 3}; }, {1, ""}},
      {"member only, researched or not", 90, true, [&] { me->CastleTechs[0].Techs = {90}; },
       {6, "unlocks with rezor uzevaza"}},
  };
  // For the full queue, tech 2 in progress and tech 3 waiting make two, which is more than the
  // single place assumed when no queue is known for the armory. The row after it has tech 3 both
  // researched and queued, and researched wins.
  for (row& r : rows) {
    r.setup();
    EXPECT_EQ(techTileOf(*s, *me, r.withArmory ? &a2 : nullptr, me->CastleTechs[0], *cat->TechByID(r.id)), r.want)
        << r.name;
  }
  // The last setup left tech 90 in the castle's researched list, so once membership no longer
  // hides it the tile shows as researched.
  me->WorldMember = true;
  EXPECT_EQ(techTileOf(*s, *me, &a2, me->CastleTechs[0], *cat->TechByID(90)).kind, 1);
}

TEST_F(techTest, TheWindowShowsTheNearestCastleItsArmoriesAndTheTree) {
  // The nearer castle is deliberately second in the list, so that index 1 can only come from
  // comparing distances.
  me->Castles = {game::XY{40, 40, 1}, game::XY{6, 6, 1}};
  snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6), ent(5002, 99, "building", 1001, 40, 40),
                        armory(5401, 2, 3, 2, 0), armory(5402, 3, 8, 8, 0), armory(5403, 3, 9, 9, s->m->ServerNow() + 99999999)}));
  buildOf(*s).techWin.w = 1000, buildOf(*s).techWin.h = 700;
  openResearch(*s);
  EXPECT_EQ(buildOf(*s).techCastle, 1) << "the castle nearest the camera at (6, 6)";
  // The armory is chosen while drawing, so one frame must run before it can be checked.
  window(-100, -100, false);
  EXPECT_EQ(buildOf(*s).techArmory, 5401) << "the first armory is chosen";
  EXPECT_TRUE(shown("armory:5401"));
  EXPECT_TRUE(shown("armory:5402"));
  EXPECT_FALSE(shown("armory:5403")) << "still being built";
  // Of the four production techs only tech 1 is researched.
  EXPECT_TRUE(shown("Production (1/4)"));
  shot(img, "research-window");
  // The hovered ready tile shows its tip; a click asks, "Research" sends the order.
  const rect win = techPanelRect(*s, g);
  (void)win;
  // Rebuilds the tree's canvas to find the tile of tech 2: 12 px in from the window's sides, below
  // 66 px and the strip of two armories, then below the 40 px that drawTechTree keeps for its
  // tabs. The scroll is 0, so the layout's rectangle is also the place on screen.
  const rect second = layoutTechs(techsOf(*s, cat->Book.TechCategories[0]), true,
                                  rect{win.x + 12, win.y + 66 + armoryStripHeight(2, win.w) + 40, win.w - 24,
                                       win.h - 78 - armoryStripHeight(2, win.w) - 40})
                          .rects.at(2);
  window(int(second.x + 5), int(second.y + 5), false);
  EXPECT_EQ(buildOf(*s).techHover, 2);
  shot(img, "techtip-right");
  window(int(second.x + 5), int(second.y + 5), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Research Coinage");
  frame(-100, -100, false, [&] {
    drawTechScreen(*s, g, img);
    s->drawDialog(g, img);
  });
  shot(img, "research-confirm");
  // Holding the dialog in d keeps its buttons alive after the scene has let go of it.
  auto d = s->dlg;
  s->dlg.reset();
  d->buttons[0].fn();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "research");
  // The order names the armory that does the work and the tech's id as its type.
  EXPECT_EQ(out[0].fields, (json{{"entity", 5401}, {"type", 2}}));
  // The toast comes only with the server's answer, through the handler given to the command.
  answer(out[0].id, json::object());
  EXPECT_EQ(s->toast.text, "Researching Coinage.");
  // The other tabs.
  buildOf(*s).techTab = 1;
  window(-100, -100, false);
  shot(img, "tree-states");
}

// A category with row labels: each label (wrapped to 80 px) stands left of
// its row, the tiles start right of them, and a rule runs across above each row.
TEST_F(techTest, RowLabelsStandBesideTheirRows) {
  cat->Book.TechCategories[0].Rows = {"Tools of the hand", "Crafts"};
  Image tree = canvas(700, 420);
  tree.fill(colPanel);
  const game::Entity armory = *s->m->Get(5401);
  frame(-100, -100, false, [&] { drawTechTree(*s, tree, *me, &armory, rect{0, 0, 700, 420}, me->CastleTechs[0]); });
  shot(tree, "tree-labels");
  // The tree was drawn into an area 420 px high; its canvas starts 40 px down, below the tabs, and
  // is 380 px high.
  const techLayout lay = layoutTechs(techsOf(*s, cat->Book.TechCategories[0]), true, rect{0, 40, 700, 380});
  EXPECT_DOUBLE_EQ(lay.left, 92);
  // Each rule lies 5 px above the top of its row's tiles, at y 41 for row 0 and 161 for row 1. The
  // last tile ends near x 310, so x 690 meets only the rule.
  for (int r = 0; r < 2; ++r) EXPECT_EQ(tree.at(690, int(40 + 6 + r * lay.rowH - 5)), colLine) << "row " << r;
}

TEST_F(techTest, WithoutCastlesOrArmoriesTheWindowSaysSo) {
  me->Castles.clear();
  openResearch(*s);
  window(-100, -100, false);
  shot(img, "research-no-castles");
  me->Castles = {game::XY{6, 6, 1}};
  snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6)}));
  window(-100, -100, false);
  // No armory was ever selected in this test, so the selection stays at 0, which stands for none.
  EXPECT_EQ(buildOf(*s).techArmory, 0);
  shot(img, "research-no-armory");
  // Escape closes it.
  EXPECT_TRUE(updateTechScreen(*s));
  // While open it is a big window that hides the events; opening the world map closes it.
  openResearch(*s);
  EXPECT_TRUE(slot(playHook.bigWindowOpen, *s));
  EXPECT_TRUE(slot(playHook.eventsHidden, *s));
  EXPECT_FALSE(slot(playHook.gotoHidden, *s)) << "the go-to pane hides only on the phone";
  slot(playHook.closeForWorldMap, *s);
  EXPECT_FALSE(researchOpen(*s));
  EXPECT_FALSE(slot(playHook.bigWindowOpen, *s));
  EXPECT_FALSE(updateTechScreen(*s)) << "a closed window takes no input";
}

TEST_F(techTest, FortyCastlesScrollInTheMenu) {
  me->Castles.clear();
  for (int i = 0; i < 40; ++i) me->Castles.push_back(game::XY{6 + i, 6, 1});
  buildOf(*s).techWin.h = 500, buildOf(*s).techWin.w = 900;
  openResearch(*s);
  const rect win = techPanelRect(*s, g);
  EXPECT_DOUBLE_EQ(win.h, 500);
  // The menu shows 14 of the 40 castles at 28 px each plus 8 px, 400 px in all; the full list
  // would need 1128 px in a window 500 px high.
  EXPECT_DOUBLE_EQ(techMenuRect(40, win, rect{win.x + 300, win.y + 10, 120, 32}).h, 14 * 28 + 8);
  buildOf(*s).techMenu = true;
  window(-100, -100, false);
  shot(img, "research-menu-40");
  // A click outside the menu closes it and presses nothing under it.
  window(int(win.x + win.w - 60), int(win.y + 20), true);
  EXPECT_FALSE(buildOf(*s).techMenu);
  EXPECT_TRUE(buildOf(*s).techOpen) << "the Close button under the click was not pressed";
}

TEST(techArmories, StripSizes) {
  EXPECT_DOUBLE_EQ(armoryStripHeight(0, 600), 26);
  // Three armories in two columns take two rows.
  EXPECT_DOUBLE_EQ(armoryStripHeight(3, 624), 110) << "two columns in a 600 px strip";
  EXPECT_EQ(defaultWinSize(rect{0, 0, 1600, 900}), (std::pair<double, double>{2.0 * 800 / 3, 1.1 * 480}));
}

TEST_F(techTest, TreeVariantsInPictures) {
  // A full armory: researching with one queued of two places.
  json full = armory(5401, 2, 3, 2, 0);
  full["research"] = 2, full["research_at"] = s->m->ServerNow() + 300000, full["research_queue"] = {3};
  snapshot(json::array({ent(5001, 99, "building", 1001, 6, 6), full}));
  // One tech in progress and one queued fill both places, so the armory counts as busy.
  ordersOf(*s).queues[5401].q.Slots = 2;
  buildOf(*s).techWin.w = 900, buildOf(*s).techWin.h = 600;
  openResearch(*s);
  window(-100, -100, false);
  EXPECT_TRUE(armoryBusy(*s, *s->m->Get(5401)));
  shot(img, "strip-queue-full");
  // A narrow window: the tab labels lose their counts, then their margins.
  buildOf(*s).techWin.w = 500;
  window(-100, -100, false);
  EXPECT_TRUE(shown("Production"));
  shot(img, "tree-narrow-tabs");
  // Many rows: the tree scrolls, and the tip of a tile at the right edge goes to its left.
  for (int i = 0; i < 30; ++i) cat->Techs.push_back(tech(200 + i, "Deep Lore", "military", i / 3, 2 + i % 3, {}, 0));
  cat->index();
  buildOf(*s).techWin.w = 700, buildOf(*s).techWin.h = 500;
  buildOf(*s).techTab = 1;
  buildOf(*s).techScroll = 300;
  window(-100, -100, false);
  // Ten rows are higher than the canvas, so the scroll set above is not reset to 0.
  EXPECT_GT(buildOf(*s).techScroll, 0);
  shot(img, "tree-scrolled");
  buildOf(*s).techScroll = 0;
  const rect win = techPanelRect(*s, g);
  const double strip = armoryStripHeight(1, win.w);
  // The same canvas as in the test of the nearest castle, with a strip for one armory.
  const rect cv{win.x + 12, win.y + 66 + strip + 40, win.w - 24, win.h - 78 - strip - 40};
  // Military has no row labels, hence false. The tile covers x 394 to 470 of a canvas 676 px wide;
  // a tip at its right would end at 778, so it moves to the left, to 394 - 308 = 86.
  const rect right = layoutTechs(techsOf(*s, cat->Book.TechCategories[1]), false, cv).rects.at(202);
  window(int(right.x + 5), int(right.y + 5), false);
  EXPECT_EQ(buildOf(*s).techHover, 202);
  shot(img, "techtip-left");
  // Without categories: one tab of everything, six to a row.
  cat->Book.TechCategories.clear();
  buildOf(*s).techTab = 0;
  window(-100, -100, false);
  // Nine techs from the fixture and thirty added here make 39. The bare name is accepted too, as
  // labels lose their counts when they do not fit.
  EXPECT_TRUE(shown("All research (1/39)") || shown("All research"));
  shot(img, "tree-fallback");
  // Glyphs at twice the scale.
  uk = 2;
  Image big = canvas(int(g.w) * 2, int(g.h) * 2);
  testing::tick([&] {
    int i = 0;
    for (const char* n : {"flame", "coin", "axe", "wheat", "lockopen", "users", "home", "store", "barn", "swords"})
      drawGlyph(big, n, RGBA{243, 230, 196, 255}, techTileColor("military"), 10 + 80.0 * i++, 10, 68);
    drawCompleteBadge(big, 40, 140, 76);
  });
  // The scale is a global, so it goes back to 1 for whatever runs next.
  uk = 1;
  shot(big, "glyphs-2x");
}

}  // namespace
}  // namespace qm::desk
