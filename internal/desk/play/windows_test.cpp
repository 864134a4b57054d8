/*
 * Drives the window functions with a simulated mouse and checks rectangles, pixels and the
 * settings file. A step is one engine tick: it sets the pointer and button, captures the click,
 * draws a frame and ends it. Since a frame takes its rectangle before it handles the drag or grip,
 * a pointer move is seen one step later, and the gestures here are built around that. The last
 * tests call the functions that keep two windows apart directly, without frames.
 */
#include "internal/desk/play/windows.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "internal/desk/kit/testing.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::expectRect;
using testing::kitTest;

constexpr RGBA kBody{70, 20, 90, 255};  // the test window's body, unlike anything else drawn

// A map area of 1000 x 634 below a 40-pixel bar: windows live in
// {0, 40, 1000, 600}, the last 34 rows are the strip they never cover.
constexpr rect kMap{0, 40, 1000, 634};

// Gives each test its own settings folder, named after the test, and the map area kMap. Tests that
// need a restart make a second floatWin with the same key, which has to read its geometry from the
// file.
class winTest : public kitTest {
 protected:
  fs::path dir;
  winHost host;
  Image img = Image();
  rect below{0, 40, 100, 100};  // a widget under the window, at the map's top left
  bool belowHit = false;

  void SetUp() override {
    kitTest::SetUp();
    dir = platform::testing::freshDir("qm-win-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    host = {dir.string(), kMap};
    acctPush = nullptr;
  }
  void TearDown() override {
    // The button is let go and one more tick run while the kit is still set up, so that a test
    // that ended in mid-press does not leave the button down for the next.
    engine::simulateMouseButton(engine::MouseButton::left, false);
    testing::tick([] {});
    kitTest::TearDown();
    fs::remove_all(dir);
  }

  json windowsInFile() {
    // Parsing is told not to throw: a file that is not valid JSON gives a discarded value, which
    // is no object, so the result is null just as when "windows" is absent.
    json j = json::parse(platform::testing::readAll(dir / "settings.json"), nullptr, false);
    return j.is_object() && j.contains("windows") ? j["windows"] : json();
  }

  // One frame as the troops window would draw it: 400 x 300 by default, at
  // least 200 x 150, a 30-pixel header with a close button at its right.
  rect troopsFrame(floatWin& f) {
    img = canvas(1000, 674);
    belowHit = clicked(below);
    // The order is the one the window functions expect: rectangle, body, header, grip. Both
    // gesture functions get the same r, and the grip comes last so that the body does not paint
    // over its dots.
    rect r = floatRect(host, f, 400, 300, 200, 150);
    fillRect(img, r.x, r.y, r.w, r.h, kBody);
    const rect closeBtn[] = {{r.x + r.w - 30, r.y + 4, 24, 22}};
    floatMove(host, f, closeBtn, r, 30);
    floatGrip(img, host, f, r, 200, 150);
    return r;
  }

  // One engine tick with the pointer at (x, y) and the left button set to
  // press (unchanged when empty); frame draws the screen.
  template <class Frame>
  rect step(int x, int y, std::optional<bool> press, Frame&& frame) {
    mouse = {x, y};
    // An empty press leaves the button as the step before set it, which is how a drag is held over
    // several steps.
    if (press) engine::simulateMouseButton(engine::MouseButton::left, *press);
    rect r;
    testing::tick([&] {
      // The click has to be captured before the frame is drawn, since grabs and the grip look for
      // it while drawing.
      captureClick();
      r = frame();
      endFrame();
    });
    return r;
  }
  // Press at from, move to to, release there; the rectangle of the last frame.
  template <class Frame>
  rect dragBy(std::pair<int, int> from, std::pair<int, int> to, Frame&& frame) {
    // Three frames are needed: the first starts the gesture, the second applies the movement after
    // its rectangle was taken, and the third draws the result and ends the gesture. The returned
    // rectangle is thus the final one.
    step(from.first, from.second, true, frame);
    step(to.first, to.second, std::nullopt, frame);
    return step(to.first, to.second, false, frame);
  }
  rect dragTroops(floatWin& f, std::pair<int, int> from, std::pair<int, int> to) {
    return dragBy(from, to, [&] { return troopsFrame(f); });
  }
};

TEST_F(winTest, FloatPlaceFromStoredGeometry) {
  // The bounds are {0, 40, 1000, 600}, so a 400 x 300 window is centred at x = (1000 - 400) / 2 =
  // 300 and y = 40 + (600 - 300) / 2 = 190. The other places follow in the same way; 200 x 150,
  // for example, lands at 400, 265.
  struct place {
    const char* name;
    std::optional<winPref> stored;
    double minW;
    rect want;
  } cases[] = {
      {"nothing stored: centred at the default size", std::nullopt, 200, {300, 190, 400, 300}},
      {"a width wider than the area", winPref{0, 0, 1500, 0, false}, 200, {0, 190, 1000, 300}},
      {"a minimum wider than the area", std::nullopt, 1200, {0, 190, 1000, 300}},
      {"a negative width means the default", winPref{0, 0, -5, 0, false}, 200, {300, 190, 400, 300}},
      {"a stored size below the minimum", winPref{0, 0, 100, 100, false}, 200, {400, 265, 200, 150}},
      {"an offset far outside is kept inside", winPref{-5000, 5000, 0, 0, false}, 200, {0, 340, 400, 300}},
      {"a height taller than the area", winPref{0, 0, 0, 900, false}, 200, {300, 40, 400, 600}},
      {"maximised fills the area", winPref{30, 30, 500, 500, true}, 200, {0, 40, 1000, 600}},
  };
  for (const place& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one settings folder, so a case with nothing stored must remove the key left
    // by the one before.
    if (c.stored) saveWin(host.stateDir, "troops", *c.stored);
    else saveWin(host.stateDir, "troops", {});
    // A new window for each case, because floatLoad reads the settings only once per floatWin.
    floatWin f{"troops"};
    expectRect(floatRect(host, f, 400, 300, c.minW, 150), c.want);
    EXPECT_TRUE(f.loaded);
  }
}

TEST_F(winTest, DraggedWindowStaysInViewAndOpensThereAfterARestart) {
  floatWin f{"troops"};
  rect r = dragTroops(f, {350, 200}, {-500, 205});
  testing::saveShot(img, "win_dragged_left");
  // The pointer goes 850 to the left, but the offset stops at -300, where the window touches the
  // left edge; the 5 pixels down are kept in full.
  expectRect(r, {0, 195, 400, 300});
  EXPECT_FALSE(f.moving);
  EXPECT_EQ(img.at(0, 300), kBody);
  EXPECT_EQ(img.at(400, 300), colBG);
  EXPECT_EQ(windowsInFile(), json::parse(R"({"troops": {"ox": -300, "oy": 5}})"))
      << "fields that are 0 or false are left out";

  floatWin again{"troops"};
  expectRect(floatRect(host, again, 400, 300, 200, 150), r);

  // Far past the right and bottom edges: the window stops on them, above the strip.
  r = dragTroops(again, {100, 200}, {5000, 5000});
  // The far corner of the bounds is (1000, 640), so the window's top left ends at 1000 - 400 = 600
  // and 640 - 300 = 340. That stores the offset 300, 150.
  expectRect(r, {600, 340, 400, 300});
  EXPECT_EQ(img.at(999, 639), kBody);
  EXPECT_EQ(img.at(999, 640), colBG);

  // A smaller map area later: the stored place is brought back inside it.
  host.map = {0, 40, 700, 434};
  floatWin smaller{"troops"};
  // The bounds are now 700 x 400 and the centred place is 150, 90. The stored offset 300, 150
  // would give 450, 240, which is cut to 300, 140.
  expectRect(floatRect(host, smaller, 400, 300, 200, 150), {300, 140, 400, 300});
}

TEST_F(winTest, OnlyTheHeaderOutsideItsButtonsStartsADragAndOtherClicksPassThrough) {
  floatWin f{"troops"};
  // The header covers y from 190 to 220, and the close button x from 670 to 694 and y from 194 to
  // 216.
  const rect home{300, 190, 400, 300};
  struct click {
    const char* name;
    std::pair<int, int> at;
    bool passes;  // the widget under the window sees the click
  } cases[] = {
      {"the header's close button", {685, 200}, false},
      {"the window's body under the header", {350, 230}, false},
      {"outside the window, on the widget below", {50, 60}, true},
  };
  for (const click& c : cases) {
    SCOPED_TRACE(c.name);
    step(c.at.first, c.at.second, true, [&] { return troopsFrame(f); });
    EXPECT_EQ(belowHit, c.passes);
    EXPECT_FALSE(f.moving);
    rect r = step(c.at.first + 120, c.at.second + 90, std::nullopt, [&] { return troopsFrame(f); });
    // Released after each case, so that the next one begins with a fresh press.
    step(c.at.first + 120, c.at.second + 90, false, [&] { return troopsFrame(f); });
    expectRect(r, home);
  }
  EXPECT_FALSE(fs::exists(dir / "settings.json")) << "no drag, nothing saved";

  // The click stays pending for everything drawn after the window.
  bool after = false;
  step(50, 60, true, [&] {
    rect r = troopsFrame(f);
    after = clicked(below);
    return r;
  });
  EXPECT_TRUE(after);
}

TEST_F(winTest, AModalDialogStopsADragAndKeepsWhereItGot) {
  floatWin f{"troops"};
  auto frame = [&] { return troopsFrame(f); };
  step(350, 200, true, frame);
  // Twenty pixels to the left: the offset becomes -20 in this frame, after the window was drawn at
  // its old place.
  step(330, 200, std::nullopt, frame);
  EXPECT_TRUE(f.moving);
  kit.modal = std::make_unique<modalState>();
  // With the dialog open the pointer at 100, 100 is ignored, and the offset reached before it
  // opened is what gets saved.
  rect r = step(100, 100, std::nullopt, frame);
  EXPECT_FALSE(f.moving);
  expectRect(r, {280, 190, 400, 300});
  EXPECT_EQ(windowsInFile(), json::parse(R"({"troops": {"ox": -20}})"));
  step(100, 100, false, frame);

  // Neither a drag nor a resize starts under the dialog.
  r = dragTroops(f, {350, 200}, {600, 400});
  // This press lands on the grip, which spans x from 658 to 680 and y from 468 to 490 for a window
  // at 280, 190.
  r = dragTroops(f, {675, 485}, {900, 600});
  expectRect(r, {280, 190, 400, 300});
  kit.modal.reset();
}

TEST_F(winTest, GripResizesFromTheTopLeftWithinTheAreaButNotBelowTheMinimum) {
  floatWin f{"troops"};
  auto frame = [&] { return troopsFrame(f); };
  rect r = step(0, 0, std::nullopt, frame);
  testing::saveShot(img, "win_grip");
  // The grip: dots on three diagonals, 3 pixels in from the corner (697, 487).
  EXPECT_EQ(img.at(697, 482), colDim);  // first dot of the shortest line
  EXPECT_EQ(img.at(693, 486), colDim);  // its last dot
  EXPECT_EQ(img.at(683, 487), colDim);  // last dot of the longest line
  EXPECT_EQ(img.at(695, 482), kBody);   // between two lines
  EXPECT_EQ(img.at(698, 488), kBody);   // the corner itself stays clear
  uk = 2;  // at twice the scale every dot covers 4 x 4 device pixels
  img = canvas(2000, 1348);
  drawGrip(img, r);
  EXPECT_EQ(img.at(2 * 697 + 3, 2 * 482 + 3), colDim);
  EXPECT_EQ(img.at(2 * 695, 2 * 482), colBG);
  // Set back before the mouse steps below, whose pixel checks count on one device pixel per
  // logical pixel.
  uk = 1;

  // Inside the grip, whose square starts at 678, 468.
  step(690, 480, true, frame);
  r = step(790, 530, std::nullopt, frame);
  // The same step twice: the first changes the size after drawing, the second shows it. The
  // pointer went 100 right and 50 down, hence 500 x 350.
  r = step(790, 530, std::nullopt, frame);
  expectRect(r, {300, 190, 500, 350});
  r = step(5000, 5000, std::nullopt, frame);
  r = step(5000, 5000, std::nullopt, frame);
  // The size stops where the window meets the bounds: 1000 - 300 = 700 wide and 640 - 190 = 450
  // high.
  expectRect(r, {300, 190, 700, 450});
  EXPECT_EQ(img.at(999, 639), kBody);
  EXPECT_EQ(img.at(999, 640), colBG);
  r = step(0, 0, std::nullopt, frame);
  r = step(0, 0, false, frame);
  // The pointer is far up and left of the window, so both sides fall to the minimum while the
  // corner stays at 300, 190.
  expectRect(r, {300, 190, 200, 150});
  EXPECT_FALSE(f.resizing);

  prefs s = loadPrefs(host.stateDir);
  ASSERT_TRUE(s.Windows.contains("troops"));
  EXPECT_EQ(s.Windows["troops"].W, 200);
  EXPECT_EQ(s.Windows["troops"].H, 150);
  floatWin again{"troops"};
  // The reopened window has the same corner only because the resize also stored an offset: a width
  // of 200 is centred at 400, so -100 brings it back to 300; a height of 150 is centred at 265,
  // and -75 gives 190.
  expectRect(floatRect(host, again, 400, 300, 200, 150), r);
}

TEST_F(winTest, MaximiseFillsTheAreaAndRestoreGivesTheOldPlaceBack) {
  floatWin f{"troops"};
  rect placed = dragTroops(f, {350, 200}, {250, 150});
  expectRect(placed, {200, 140, 400, 300});

  floatMaximize(host, f, true);
  // The press is in the header of the maximised window, which starts at y = 40, so only the check
  // for Max keeps it from becoming a drag.
  rect r = dragTroops(f, {350, 60}, {600, 300});
  testing::saveShot(img, "win_maximised");
  expectRect(r, {0, 40, 1000, 600});
  EXPECT_EQ(img.at(0, 40), kBody);
  // The first dot of the grip's shortest line would be here: 1000 - 3 = 997 and 640 - 3 - 5 = 632.
  EXPECT_EQ(img.at(997, 632), kBody) << "no grip on a maximised window";
  EXPECT_EQ(img.at(500, 640), colBG);

  floatWin reopened{"troops"};
  expectRect(floatRect(host, reopened, 400, 300, 200, 150), {0, 40, 1000, 600});
  // Restoring clears only the Max flag; the offset was kept beside it all the time, so the old
  // place returns from the file.
  floatMaximize(host, reopened, false);
  r = step(0, 0, std::nullopt, [&] { return troopsFrame(reopened); });
  expectRect(r, placed);
  EXPECT_EQ(windowsInFile(), json::parse(R"({"troops": {"ox": -100, "oy": -50}})"));
}

TEST_F(winTest, SavingAnEmptyGeometryRemovesTheKey) {
  saveWin(host.stateDir, "troops", {5, 0, 0, 0, false});
  saveWin(host.stateDir, "pop.info", {0, 0, 320, 0, false});
  EXPECT_EQ(windowsInFile(), json::parse(R"({"troops": {"ox": 5}, "pop.info": {"w": 320}})"));
  saveWin(host.stateDir, "troops", {});
  EXPECT_EQ(windowsInFile(), json::parse(R"({"pop.info": {"w": 320}})"));
  // Negative zero compares equal to zero, so this too counts as an empty geometry.
  saveWin(host.stateDir, "pop.info", {-0.0, 0, 0, 0, false});
  EXPECT_EQ(windowsInFile(), json()) << "an empty map leaves \"windows\" out";
  EXPECT_TRUE(loadPrefs(host.stateDir).Windows.empty());
}

// ---- window boxes ------------------------------------------------------------

constexpr rect kBounds{0, 40, 1000, 600};
constexpr rect kDef{100, 100, 300, 200};

// Covers the box's placement alone, without frames. An offset of -500, 1000 from the default
// corner 100, 100 gives -400, 1100, which the bounds cut to 0, 440.
TEST_F(winTest, WinBoxPlace) {
  struct place {
    const char* name;
    winBox b;
    double minW;
    rect want;
  } cases[] = {
      {"nothing chosen: the default", {}, 100, kDef},
      {"one side chosen is not enough", {.w = 500}, 100, kDef},
      {"both sides chosen", {.w = 500, .h = 400}, 100, {100, 100, 500, 400}},
      {"the bound wins over the minimum", {}, 2000, {0, 100, 1000, 200}},
      {"the offset is kept inside the bounds", {.ox = -500, .oy = 1000}, 100, {0, 440, 300, 200}},
  };
  for (const place& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(c.b.rect(kDef, kBounds, c.minW, 100), c.want);
  }
}

TEST_F(winTest, WinBoxDragsAndResizesInsideItsBounds) {
  winBox b;
  auto frame = [&] {
    img = canvas(1000, 674);
    rect r = b.rect(kDef, kBounds, 200, 150);
    fillRect(img, r.x, r.y, r.w, r.h, kBody);
    const rect btn[] = {{r.x + r.w - 30, r.y + 4, 24, 22}};
    b.drag(btn, kDef, kBounds, r, 30);
    b.grip(img, kBounds, r, 200, 150);
    return r;
  };
  rect r = dragBy({150, 110}, {-400, 0}, frame);
  // The offset is limited to -100, -60, which takes the default corner 100, 100 to the corner of
  // the bounds.
  expectRect(r, {0, 40, 300, 200});
  EXPECT_FALSE(b.moving);
  r = dragBy({280, 50}, {900, 600}, frame);  // on the header's button: no drag
  expectRect(r, {0, 40, 300, 200});

  // On the grip, which spans x from 278 to 300 and y from 218 to 240 now that the box is at 0, 40.
  step(290, 230, true, frame);
  step(5000, 5000, std::nullopt, frame);
  r = step(5000, 5000, false, frame);
  expectRect(r, {0, 40, 1000, 600});
  EXPECT_EQ(img.at(999, 639), kBody);
  r = dragBy({990, 630}, {0, 0}, frame);
  expectRect(r, {0, 40, 200, 150});
  EXPECT_FALSE(b.resizing);
  EXPECT_FALSE(fs::exists(dir / "settings.json")) << "a window box stores nothing";

  // A box makes no check for a modal dialog: its owner decides.
  kit.modal = std::make_unique<modalState>();
  r = dragBy({100, 50}, {150, 100}, frame);
  expectRect(r, {50, 90, 200, 150});
  kit.modal.reset();
}

// ---- keeping two windows apart -------------------------------------------------

TEST(winApart, PicksTheNearestPositionThatShowsFiftyPixels) {
  // For two equal spans from 100 to 400 the candidates are 150 and 50, equally far from 100. The
  // first one listed in exposeAxis wins the tie: 150 when the first window moves, 50 when the
  // second does.
  struct axis {
    const char* name;
    bool moveFirst;
    double t, tl, u, ul, lo, hi, want;
  } cases[] = {
      {"same span, the first moves after the second's start", true, 100, 300, 100, 300, 0, 1000, 150},
      {"same span, the second moves before the first", false, 100, 300, 100, 300, 0, 1000, 50},
      {"enough already shows: no move", true, 200, 300, 100, 300, 0, 1000, 200},
      {"enough shows after the first", false, 100, 200, 100, 300, 0, 1000, 100},
      {"against the upper bound: the other side", true, 700, 300, 700, 300, 0, 1000, 650},
      {"the nearer of two good positions", true, 120, 300, 100, 300, 0, 1000, 150},
      {"no good position: the nearest one", true, 0, 300, 0, 300, 0, 300, 0},
  };
  for (const axis& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(exposeAxis(c.moveFirst, c.t, c.tl, c.u, c.ul, c.lo, c.hi), c.want);
  }
}

TEST(winApart, MovesTheWindowThatWouldHideTheOther) {
  // The research window's place in each case; where soc is this same rectangle, each window
  // contains the other.
  const rect same{200, 100, 600, 400};
  struct pairCase {
    const char* name;
    bool social, socialOpen, socialMax, techOpen;
    rect soc;
    double wantSocX, wantSocY, wantTechX, wantTechY;
  } cases[] = {
      {"the social window opens exactly over the research window", true, true, false, true, same, 50, 50, 0, 0},
      {"otherwise the research window moves", false, true, false, true, same, 0, 0, -50, -50},
      {"inside the research window counts too", true, true, false, true, {220, 110, 580, 390}, 30, 40, 0, 0},
      {"overlapping only in part: left alone", true, true, false, true, {500, 300, 600, 400}, 0, 0, 0, 0},
      {"a maximised social window: left alone", true, true, true, true, same, 0, 0, 0, 0},
      {"the research window closed: left alone", true, true, false, false, same, 0, 0, 0, 0},
  };
  for (const pairCase& c : cases) {
    SCOPED_TRACE(c.name);
    double ox = 0, oy = 0;
    winBox tech;
    keepVisible(kMap, {c.socialOpen, c.socialMax, c.soc, &ox, &oy, c.techOpen, same, &tech}, c.social);
    EXPECT_DOUBLE_EQ(ox, c.wantSocX);
    EXPECT_DOUBLE_EQ(oy, c.wantSocY);
    EXPECT_DOUBLE_EQ(tech.ox, c.wantTechX);
    EXPECT_DOUBLE_EQ(tech.oy, c.wantTechY);
  }
}

}  // namespace
}  // namespace qm::desk
