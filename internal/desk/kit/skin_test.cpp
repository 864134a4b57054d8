/*
 * Checks that widgets take their look from the active skin store and keep the built-in one where
 * the store has none. The fixture gives each test its own temporary folder and clears the global
 * store around it; install builds a one-profile store in memory, while the last test goes through
 * installSkins and a profile on disk. Tests draw on an off-screen image and read single pixels
 * back, so their coordinates follow from the rectangles they draw into. Plain fill colours mark
 * skin looks, and the metal's own light edge marks the built-in look.
 */
#include "internal/desk/kit/skin.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/text.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using testing::kitTest;

using testing::near;

// A look with nothing but a fill, so a pixel of exactly that colour shows that the skin's look was
// drawn.
skin::State look(std::string fill) {
  skin::State s;
  s.Fill = std::move(fill);
  return s;
}

// The store and the sound hook are globals that outlive a test, so TearDown drops both. That
// matters for the hook, since a test may set it to a lambda that refers to its own locals.
class skinTest : public kitTest {
 protected:
  fs::path dir;
  void SetUp() override {
    kitTest::SetUp();
    // mkdtemp overwrites the X's in place, so the template must be a writable string that lives
    // through the call.
    std::string t = (fs::temp_directory_path() / "qm-kitskin-XXXXXX").string();
    dir = ::mkdtemp(t.data());
    activeSkin = nullptr;
    skinMobileView = false;
  }
  void TearDown() override {
    activeSkin = nullptr;
    soundHook = nullptr;
    fs::remove_all(dir);
    kitTest::TearDown();
  }
  // Makes a store whose "default" profile holds els, with dir as its folder.
  std::shared_ptr<skin::Store> install(std::map<std::string, skin::Element, std::less<>> els) {
    auto p = std::make_shared<skin::Profile>();
    p->Elements = std::move(els);
    // Picture and font names are looked up in the images folder below this one, so a test must put
    // its files there.
    p->Dir = dir.string();
    auto s = std::make_shared<skin::Store>();
    // The map key and the second argument must be the same name for this profile to be the active
    // one.
    s->Replace({{"default", p}}, "default");
    activeSkin = s;
    return s;
  }
  // True while each pixel still has the canvas background. It works only on an image fresh from
  // canvas, not on one filled with another colour.
  bool untouched(const Image& img) {
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        if (img.at(x, y) != colBG) return false;
      }
    }
    return true;
  }
};

TEST_F(skinTest, WithoutAStoreEverythingIsBuiltIn) {
  int sounds = 0;
  soundHook = [&](int) { ++sounds; };
  // The pointer and the click both lie inside the button drawn below. No hit and no sound
  // therefore show that a button without a skin look leaves the click alone, so the built-in
  // button can still take it.
  mouse = {20, 20};
  clickAt(20, 20);
  Image img = canvas(80, 60);
  EXPECT_FALSE(skinLook("ui.button", "normal").second);
  EXPECT_FALSE(skinBox(img, {10, 10, 50, 30}, "ui.button", "normal"));
  skinHit h = skinButton(img, {10, 10, 50, 30}, "X", true, "ui.button", false);
  EXPECT_FALSE(h.drawn);
  EXPECT_FALSE(h.hit);
  EXPECT_TRUE(untouched(img));
  EXPECT_EQ(sounds, 0);
  // With no store there is nothing to lay over the built-in look, so both calls must give equal
  // states.
  EXPECT_EQ(skinMarkLook("game.fog", {0, 0, 10, 10}), skinBuiltin("game.fog", "normal").first);
  EXPECT_FALSE(skinImage("a.png"));
  EXPECT_EQ(skinGlobalFont(), nullptr);
}

TEST_F(skinTest, BuiltInSkinDescribesTheBronzeLook) {
  struct row {
    texKind kind;
    const char *fill, *fill2, *light, *shade, *inner;
  } rows[] = {
      {texBronze, "#66552f", "#3a2f17", "#a38a4a", "#1f180b", "#8a7340"},
      {texBronzeHover, "#786540", "#463a1e", "#c0a460", "#1f180b", "#9a8348"},
      {texBronzeSel, "#85672a", "#523f19", "#e8c66a", "#33260c", "#d4aa4f"},
      {texBronzeMain, "#cda03e", "#8a681b", "#f8e196", "#6a4d10", "#f0cf7c"},
      {texBronzeMainHover, "#dcb04a", "#9a771f", "#fff0b0", "#6a4d10", "#f8dc8c"},
      {texBronzePress, "#4a3d20", "#2c2412", "#6a5830", "#14100a", "#5a4a28"},
      {texBronzeOff, "#4a4538", "#2f2c24", "#6a6454", "#1c1a14", "#5a5648"},
  };
  // Text and border are the same for all seven kinds; the other five colours follow the metal. The
  // kind is printed on failure to tell which row broke.
  for (const row& r : rows) {
    skin::State s = bronzeState(r.kind, colText);
    EXPECT_EQ(s.Fill, r.fill) << int(r.kind);
    EXPECT_EQ(s.Fill2, r.fill2) << int(r.kind);
    EXPECT_EQ(s.Light, r.light) << int(r.kind);
    EXPECT_EQ(s.Shade, r.shade) << int(r.kind);
    EXPECT_EQ(s.Inner, r.inner) << int(r.kind);
    EXPECT_EQ(s.Text, "#eae0c8");
    EXPECT_EQ(s.Border, "#14100a");
  }
  struct warn {
    const char *state, *fill, *fill2;
  } washes[] = {{"hover", "#743d28", "#5a2616"}, {"selected", "#7b3e1c", "#602913"}, {"normal", "#6b351f", "#532012"}};
  for (const warn& w : washes) {
    auto [s, ok] = skinBuiltin("ui.button.warning", w.state);
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.Fill, w.fill) << w.state;
    EXPECT_EQ(s.Fill2, w.fill2) << w.state;
  }
  // The warning button differs from the ordinary one in the states listed above, but shares its
  // pressed look.
  EXPECT_EQ(skinBuiltin("ui.button.warning", "pressed").first, skinBuiltin("ui.button", "pressed").first);
  EXPECT_EQ(skinBuiltin("ui.button.main", "hover").first.Text, "#fff3cf");
  EXPECT_EQ(skinBuiltin("ui.button", "disabled").first.Text, colHex(colDim));
  // A plate takes the hover metal's fill but names no text colour.
  EXPECT_EQ(skinBuiltin("ui.plate", "hover").first.Text, "");
  EXPECT_EQ(skinBuiltin("ui.plate", "hover").first.Fill, "#786540");
  EXPECT_EQ(skinBuiltin("ui.input", "focused").first.Border, colHex(colGold));
  EXPECT_EQ(skinBuiltin("game.marker.warning", "normal").first.Fill, "#000000b0");
  for (const char* st : {"normal", "hover", "pressed"}) EXPECT_FALSE(skinBuiltin("ui.nothing", st).second);
  EXPECT_FALSE(skinBuiltin("UI.BUTTON", "normal").second);  // names are exact
}

// Every framed piece asks the skin first and keeps its built-in look for
// elements the skin does not have; a new revision is seen at once.
TEST_F(skinTest, SkinLooksComeBeforeTheBuiltInOnes) {
  phoneStyle = true;
  auto store = install({{"ui.button", {{"normal", look("#ff0000")}}},
                        {"ui.panel.window", {{"normal", look("#00ff00")}}},
                        {"ui.plate", {{"hover", look("#0000ff")}}},
                        {"game.fog", {{"normal", look("#ffffff")}}}});
  Image img = canvas(300, 200);
  bronzeButton(img, {10, 10, 80, 30}, "", true, false, false);
  EXPECT_EQ(img.at(50, 25), (RGBA{255, 0, 0, 255}));
  button(img, {100, 10, 80, 30}, "", true);  // buttonColored with colButton
  EXPECT_EQ(img.at(140, 25), (RGBA{255, 0, 0, 255}));
  bronzeButton(img, {190, 10, 80, 30}, "", true, true, false);  // no main look: bronze
  // Row 11 is one below the box's top edge at 10, where the built-in metal shows its light colour.
  // The skin's ui.button look is not borrowed for the missing ui.button.main.
  EXPECT_EQ(img.at(230, 11), rgba(bronzeOf(texBronzeMain).hi, 1));
  drawIronPanel(img, {10, 60, 100, 60});
  EXPECT_EQ(img.at(60, 90), (RGBA{0, 255, 0, 255}));
  plate(img, {150, 60, 40, 20}, true, false);  // the skin has only "hover"
  EXPECT_EQ(img.at(170, 61), rgba(bronzeOf(texBronze).hi, 1));
  plate(img, {200, 60, 40, 20}, true, true);
  EXPECT_EQ(img.at(220, 70), (RGBA{0, 0, 255, 255}));
  skin::State fog = skinMarkLook("game.fog", {});
  EXPECT_EQ(fog.Fill, "#ffffff");
  EXPECT_EQ(fog.Fill2, "#46516e");  // the built-in look under the skin's
  testing::saveShot(img, "skin_first");

  // The same store object is emptied rather than swapped for a new one, so the red look cached
  // above goes away only if the change of revision is noticed.
  store->Replace({}, "default");
  Image again = canvas(100, 50);
  bronzeButton(again, {10, 10, 80, 30}, "", true, false, false);
  EXPECT_EQ(again.at(50, 11), rgba(bronzeOf(texBronze).hi, 1));
}

TEST_F(skinTest, PaneButtonsAndCheckBoxesAskTheSkin) {
  install({{"ui.button.main", {{"normal", look("#ff00ff")}}}, {"ui.checkbox", {{"selected", look("#00ffff")}}}});
  Image img = canvas(300, 120);
  rect good;
  {
    pane p = beginPane(img, "skin", {0, 0, 300, 120});
    p.button("Go", true, "good");
    // Read before the next row is laid out, as the button's place is decided by the pane and is
    // not known beforehand.
    good = p.lastBtn;
    p.nl();
    p.checkbox("skin.on", "On", true);
    p.checkbox("skin.off", "Off", false);
    p.end();
  }
  testing::saveShot(img, "skin_pane");
  // Three pixels in from the corner lies past the edge and clear of the centred label.
  EXPECT_EQ(img.at(static_cast<int>(good.x + 3), static_cast<int>(good.y + 3)), (RGBA{255, 0, 255, 255}));
  // The checked box takes the skin's look; the unchecked one, with no
  // "normal" look in the skin, keeps the built-in frame.
  bool cyan = false, builtIn = false;
  // The boxes' places are not reported, so the whole image is searched for the two colours.
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) {
      cyan |= img.at(x, y) == RGBA{0, 255, 255, 255};
      builtIn |= img.at(x, y) == colLine;
    }
  }
  EXPECT_TRUE(cyan);
  EXPECT_TRUE(builtIn);
}

TEST_F(skinTest, ShadowFillAndEngraving) {
  skin::State s = look("#336699");
  s.Shadow = 2.5;
  Image img = canvas(100, 100);
  // On white, a black ring of alpha a leaves 255 - a: 60 gives 195, 36 gives 219 and 12 gives 243.
  // A shadow of 2.5 reaches into a third pixel, and the fourth one out stays white.
  img.fill({255, 255, 255, 255});
  drawSkinState(img, {20, 20, 40, 40}, s);
  // Three rings of alpha 60, 36 and 12 left of the box.
  EXPECT_TRUE(near(img.at(19, 40), {195, 195, 195, 255}, 2));
  EXPECT_TRUE(near(img.at(18, 40), {219, 219, 219, 255}, 2));
  EXPECT_TRUE(near(img.at(17, 40), {243, 243, 243, 255}, 2));
  EXPECT_EQ(img.at(16, 40), (RGBA{255, 255, 255, 255}));

  // A Fill2 that does not parse: top to top, a flat fill.
  s = look("#336699");
  s.Fill2 = "nope";
  img = canvas(100, 100);
  drawSkinState(img, {20, 20, 40, 40}, s);
  for (int y = 20; y < 60; ++y) EXPECT_EQ(img.at(40, y), (RGBA{51, 102, 153, 255})) << y;

  // A gradient runs from the top colour to the bottom one.
  s.Fill = "#000000";
  s.Fill2 = "#ffffff";
  drawSkinState(img, {20, 20, 40, 40}, s);
  // Over 40 rows each step is about 6 levels, so the end rows need not hit 0 and 255 exactly; the
  // bounds leave room for that.
  EXPECT_LT(img.at(40, 20).r, 10);
  EXPECT_GT(img.at(40, 59).r, 245);

  // The inner double line with gap 0 lies 4 and 5 px in: dark, then light.
  s = {};
  s.Inner = "#808080";
  img = canvas(100, 100);
  drawSkinState(img, {20, 20, 40, 40}, s);
  EXPECT_EQ(img.at(24, 40), (RGBA{57, 57, 57, 255}));
  EXPECT_EQ(img.at(25, 40), (RGBA{128, 128, 128, 255}));
  EXPECT_EQ(img.at(23, 40), colBG);
  img = canvas(100, 100);
  drawSkinState(img, {20, 20, 12, 40}, s);  // 12 is not more than 2·4 + 4
  EXPECT_TRUE(untouched(img));

  // Too narrow to draw, yet the look exists.
  install({{"ui.tooltip", {{"normal", look("#ff0000")}}}});
  // A width of 0.5 leaves nothing to paint, but the result must still be true: false would send
  // the widget to its built-in look.
  img = canvas(40, 40);
  EXPECT_TRUE(skinBox(img, {10, 10, 0.5, 20}, "ui.tooltip", "normal"));
  EXPECT_TRUE(untouched(img));
}

TEST_F(skinTest, NineSlicePictureAndRefusedPictures) {
  // 40 px wide: 8 red, 20 green, 12 blue.
  std::vector<uint8_t> px;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) {
      RGBA c = x < 8 ? RGBA{255, 0, 0, 255} : x < 28 ? RGBA{0, 255, 0, 255} : RGBA{0, 0, 255, 255};
      px.insert(px.end(), {c.r, c.g, c.b, c.a});
    }
  }
  fs::create_directories(dir / "images");
  ASSERT_TRUE(Image::fromRGBA(40, 10, px).savePNG((dir / "images/nine.png").string()).has_value());
  std::ofstream(dir / "secret.png") << "x";

  skin::State nine;
  nine.Image = "nine.png";
  nine.Mode = "nine";
  // The first inset is the left one and the third the right one, matching the 8 red and 12 blue
  // columns; the zeros leave the height uncut.
  nine.Slice = {8, 0, 12, 0};
  skin::State refused = look("#ffff00");
  refused.Image = "../secret.png";
  install({{"ui.tooltip", {{"normal", nine}}}, {"ui.input", {{"normal", refused}}}});

  // The insets ask for 8 + 12 = 20 px in a box of 10, so both are halved: red covers x 10 to 13
  // and blue 14 to 19, with no room for green.
  Image img = canvas(60, 60);
  ASSERT_TRUE(skinBox(img, {10, 10, 10, 10}, "ui.tooltip", "normal"));
  // Both insets shrink to 4 and 6; the middle column is skipped.
  for (int x = 10; x < 14; ++x) EXPECT_EQ(img.at(x, 15), (RGBA{255, 0, 0, 255})) << x;
  for (int x = 14; x < 20; ++x) EXPECT_EQ(img.at(x, 15), (RGBA{0, 0, 255, 255})) << x;
  EXPECT_EQ(img.at(20, 15), colBG);

  // A picture name that climbs out of the images folder is not read: the fill stands in.
  ASSERT_TRUE(skinBox(img, {30, 30, 20, 20}, "ui.input", "normal"));
  EXPECT_EQ(img.at(40, 40), (RGBA{255, 255, 0, 255}));
  EXPECT_FALSE(skinImage("../secret.png"));
  EXPECT_TRUE(skinImage("nine.png"));
}

TEST_F(skinTest, ASkinFontTakesWhatItLacksFromTheFallback) {
  install({});
  fs::create_directories(dir / "images");
  // A font without arrows, as a skin might bring.
  fs::copy_file("/usr/share/fonts/opentype/mplus/Mplus1-Regular.otf", dir / "images/plain.otf");
  auto font = skinFont("plain.otf");
  ASSERT_TRUE(font);
  // Equal advances at the same size show that the arrow is measured with the fallback font, not
  // with the skin font's missing-glyph box.
  EXPECT_DOUBLE_EQ(engine::Face(font, 14).advance("\u2192"), engine::Face(fallbackFont(), 14).advance("\u2192"));
}

TEST_F(skinTest, SkinnedButtonLabels) {
  skin::State plain = look("#000000");
  skin::State lit = plain;
  lit.Text = "#ffffff";
  install({{"ui.button", {{"normal", lit}}}, {"ui.button.warning", {{"normal", plain}}}});
  rect r{10, 10, 100, 30};
  // The first row with a bright pixel, or -1 if there is none. The fill is black and the label
  // white, so bright pixels belong to the label.
  auto topInk = [](const Image& img) {
    for (int y = 10; y < 40; ++y) {
      for (int x = 10; x < 110; ++x) {
        if (img.at(x, y).r > 128) return y;
      }
    }
    return -1;
  };
  Image up = canvas(120, 50);
  skinButton(up, r, "Hello", true, "ui.button", false);
  Image down = canvas(120, 50);
  // The pointer must be over the button and the mouse down during the tick for the button to count
  // as pressed. The skin has only a normal look, which serves for the pressed state too.
  mouse = {60, 25};
  engine::simulateMouseButton(engine::MouseButton::left, true);
  testing::tick([&] { skinButton(down, r, "Hello", true, "ui.button", false); });
  engine::simulateMouseButton(engine::MouseButton::left, false);
  // An empty frame lets the release be processed, so the press does not reach later drawing.
  testing::tick([] {});
  // Rules out -1, with which the comparison below would say nothing about the label.
  ASSERT_GT(topInk(up), 0);
  // A pressed button's label sits one pixel lower.
  EXPECT_EQ(topInk(down), topInk(up) + 1);

  // Disabled, and the look names no text colour: the label is dim.
  Image off = canvas(120, 50);
  skinButton(off, r, "Hello", false, "ui.button.warning", false);
  // Its fullest ink is the dim colour (glyph edges are lighter blends of it).
  RGBA ink{0, 0, 0, 255};
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 110; ++x) {
      RGBA c = off.at(x, y);
      if (c.r + c.g + c.b > ink.r + ink.g + ink.b) ink = c;
    }
  }
  EXPECT_TRUE(near(ink, colDim, 3)) << int(ink.r) << "," << int(ink.g) << "," << int(ink.b);
}

TEST_F(skinTest, BadProfileIsLoggedAndTheBuiltInLookStays) {
  fs::create_directories(dir / "night");
  // The braces are never closed, so parsing must fail.
  std::ofstream(dir / "night/profile.json") << "{\"elements\": {";
  ::testing::internal::CaptureStderr();
  installSkins(dir.string(), "night");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not valid JSON"), std::string::npos) << log;
  EXPECT_NE(log.find("night"), std::string::npos) << log;
  // A store is installed even though its only profile could not be read; lookups in it find
  // nothing and the button keeps its metal.
  ASSERT_NE(activeSkin, nullptr);
  phoneStyle = true;
  Image img = canvas(100, 50);
  bronzeButton(img, {10, 10, 80, 30}, "", true, false, false);
  EXPECT_EQ(img.at(50, 11), rgba(bronzeOf(texBronze).hi, 1));
}

}  // namespace
}  // namespace qm::desk
