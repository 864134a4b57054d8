/*
 * Checks picture rows, node blocks, timelines, the arrow button and the panel cursor by drawing
 * into small images and reading single pixels back. The fixtures install the scene hooks with
 * lambdas that record what they are given, so a test can compare tips, taps and marks without a
 * real play scene. Positions are worked out from the layout numbers of the drawing code, so a
 * changed margin or height there has to be followed here. Text is checked loosely, by counting or
 * finding pixels near its colour, while filled areas are compared exactly.
 */
#include "internal/desk/kit/pics.h"

#include <cstdint>
#include <map>

#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using testing::kitTest;

constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kInk{255, 0, 255, 255};  // a row colour no other part uses

// Four bytes a pixel, all the same colour, so that a drawn icon can be told from the background at
// any point inside it.
Image solid(int w, int h, RGBA c) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
  return Image::fromRGBA(w, h, px);
}

using testing::near;

// The scene hooks record what the rows tell the play scene.
class picsTest : public kitTest {
 protected:
  int sceneStandIn = 0;
  // The rows need a scene that is not null before they call a hook. The hooks here leave their
  // playScene argument unnamed, so the int behind the pointer is never read as a scene.
  playScene* scene = reinterpret_cast<playScene*>(&sceneStandIn);  // only passed back to the hooks
  std::shared_ptr<Assets> assets;
  std::string notice;
  std::pair<int, int> noticeAt{-1, -1};
  std::string tapped;
  tapClock::time_point tapUntil{};

  void SetUp() override {
    kitTest::SetUp();
    auto a = LoadAssetsFrom("[]");
    ASSERT_TRUE(a.has_value()) << a.error();
    assets = *a;
    // The hooks are global and these lambdas hold this, so TearDown must empty them before the
    // fixture is destroyed.
    sceneAssets = [this](playScene&) { return assets.get(); };
    sceneNoticeTip = [this](playScene&, std::string_view t, int x, int y) {
      notice = t;
      noticeAt = {x, y};
    };
    sceneTapTip = [this](playScene&, std::string_view t, int, int, tapClock::time_point until) {
      tapped = t;
      tapUntil = until;
    };
  }
  void TearDown() override {
    sceneAssets = nullptr;
    sceneNoticeTip = nullptr;
    sceneTapTip = nullptr;
    paneShowAll = false;
    kitTest::TearDown();
  }
  // The values follow the order of panel's fields: s, dst, clip, x, w, y. Moving a field there
  // would shift them here. Rows run from x 10 to 210, and the clip ends at y 200.
  panel rowsAt(Image& img, double y) { return panel{scene, img, {0, 0, 300, 200}, 10, 200, y}; }
};

// The first case meets the width cap: 32 × 16 at scale 1 would be 32 wide, so it becomes 20 × 10.
// The other two stay 16 high.
TEST_F(picsTest, IconIsSixteenHighUnlessThatMakesItWiderThanTwenty) {
  struct row {
    int w, h;
    int drawnW, drawnH;
  } rows[] = {{32, 16, 20, 10}, {16, 32, 8, 16}, {16, 16, 16, 16}};
  for (const row& r : rows) {
    // This is the file that the "hp" row names, so replacing it changes the icon the row draws.
    assets->ui["heart.png"] = solid(r.w, r.h, kRed);
    Image img = canvas(300, 60);
    panel p = rowsAt(img, 10);
    // Empty label, value and extra leave the icon as the only thing that can colour the pixels
    // read below.
    p.kvLabel("hp", "", "", "", colText, "");
    testing::saveShot(img, "pics_icon_" + std::to_string(r.w) + "x" + std::to_string(r.h));
    // Well inside and just outside the drawn icon (its edges are filtered).
    EXPECT_TRUE(near(img.at(10 + r.drawnW - 2, 10 + r.drawnH - 2), kRed, 40)) << r.w << "x" << r.h;
    // One pixel past the right edge, then one past the bottom: both must still be background,
    // which pins the size from outside.
    EXPECT_EQ(img.at(10 + r.drawnW + 1, 10 + r.drawnH / 2), colBG) << r.w << "x" << r.h;
    EXPECT_EQ(img.at(10 + r.drawnW / 2, 10 + r.drawnH + 1), colBG) << r.w << "x" << r.h;
  }
  // A key outside the table draws no icon.
  Image img = canvas(300, 60);
  panel p = rowsAt(img, 10);
  p.kvLabel("nosuch", "", "", "", colText, "");
  EXPECT_EQ(img.at(14, 14), colBG);
}

// The rightmost column of the row's band holding a pixel that is mostly
// colour c (text is anti-aliased over the background).
int rightmost(const Image& img, int y0, int y1, bool (*is)(RGBA)) {
  // With no matching pixel the result stays -1, so the lower bounds in the tests fail instead of
  // passing on an empty row.
  int best = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < img.width(); ++x)
      if (is(img.at(x, y))) best = std::max(best, x);
  return best;
}
// Magenta and green are told apart by which channels lead, so partly blended edge pixels of the
// text still count.
bool isInk(RGBA p) { return p.r > p.g + 60 && p.b > p.g + 60; }
bool isGood(RGBA p) { return p.g > p.r + 30 && p.g > p.b + 30; }

// Draws the same value with and without an extra: its end must move left from 210 by exactly the
// width of "+30".
TEST_F(picsTest, ValueEndsAtTheRightEdgeOrLeftOfTheExtra) {
  const double right = 10 + 200;
  const double extraW = textWidth("+30", 13);
  Image bare = canvas(300, 60);
  rowsAt(bare, 10).kvLabel("hp", "", "120", "", kInk, "");
  int end = rightmost(bare, 10, 30, isInk);
  // The last inked column may fall up to 3 px short, as a glyph can have blank space at its side.
  // Column 210 itself is already outside the row.
  EXPECT_GE(end, right - 3);
  EXPECT_LT(end, right);

  Image img = canvas(300, 60);
  rowsAt(img, 10).kvLabel("hp", "", "120", "+30", kInk, "");
  testing::saveShot(img, "pics_row_extra");
  int goodEnd = rightmost(img, 10, 30, isGood);
  EXPECT_GE(goodEnd, right - 3);
  EXPECT_LT(goodEnd, right);
  int valueEnd = rightmost(img, 10, 30, isInk);
  EXPECT_GE(valueEnd, right - extraW - 3);
  EXPECT_LT(valueEnd, right - extraW);
}

TEST_F(picsTest, RowOutsideTheClipDrawsNothingButAdvances) {
  assets->ui["heart.png"] = solid(16, 16, kRed);
  // The pointer lies over the row's band but below the clip, so the empty notice shows that a
  // hidden row sets no tip.
  mouse = {20, 215};
  Image img = canvas(300, 260);
  panel p = rowsAt(img, 205);  // the clip ends at 200
  p.kvLabel("hp", "Hit points", "120", "+3", colText, "");
  EXPECT_DOUBLE_EQ(p.y, 225);
  for (int y = 190; y < 240; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(img.at(x, y), colBG) << x << "," << y;
  EXPECT_TRUE(notice.empty());
  p.y = 181;  // one pixel of the row inside: drawn
  // The row now spans 181 to 201 across the clip's end at 200, so it is drawn, and the icon covers
  // y 190.
  p.kvLabel("hp", "Hit points", "120", "", colText, "");
  EXPECT_DOUBLE_EQ(p.y, 201);
  EXPECT_TRUE(near(img.at(14, 190), kRed, 40));
}

TEST_F(picsTest, TipIsTheGivenTextElseTheRowLabel) {
  Image img = canvas(300, 60);
  // The tip area of a row at 10 runs from y 8 to 28, so 15 is inside it and the 40 used further
  // down is outside.
  mouse = {100, 15};
  rowsAt(img, 10).kvLabel("hp", "HP", "1", "", colText, "");
  EXPECT_EQ(notice, lang::T("picrow.hit_points"));
  // The line above ties the tip to the table's translation key, this one to the English words.
  EXPECT_EQ(notice, "Hit points");
  EXPECT_EQ(noticeAt, std::make_pair(100, 15));
  rowsAt(img, 10).kvLabel("hp", "HP", "1", "", colText, "Own words");
  EXPECT_EQ(notice, "Own words");
  EXPECT_TRUE(tapped.empty());  // a mouse: no tap tips

  // Outside the row, or no scene: the tip stays as it was.
  notice.clear();
  mouse = {100, 40};
  rowsAt(img, 10).kvLabel("hp", "HP", "1", "", colText, "");
  mouse = {100, 15};
  panel noScene = rowsAt(img, 10);
  // The pointer is back over the row, so only the missing scene can keep the notice empty.
  noScene.s = nullptr;
  noScene.kvLabel("hp", "HP", "1", "", colText, "");
  EXPECT_TRUE(notice.empty());

  // A tap opens a tip that stays for 2.5 s.
  touchMode = true;
  clickAt(100, 15);
  auto before = tapClock::now();
  rowsAt(img, 10).kvLabel("gold", "Gold", "1", "", colText, "");
  EXPECT_EQ(tapped, "Gold");
  // The end time is set somewhere between the two clock readings, so it is held between both plus
  // 2.5 s instead of compared with one value.
  EXPECT_GE(tapUntil, before + std::chrono::milliseconds(2500));
  EXPECT_LE(tapUntil, tapClock::now() + std::chrono::milliseconds(2500));
  EXPECT_TRUE(pendingClick.ok);  // a tip takes no click from the widgets
}

// The refused texts each break one condition: an unknown key, something before or after the token,
// no "res:", an empty key, nothing between the marks, a cut-off mark and no text.
TEST(picOfToken, WholeTextMustBeAKnownToken) {
  const std::string open = "\xEE\x80\x80", close = "\xEE\x80\x81";
  struct row {
    std::string text;
    std::optional<std::string> want;
  } rows[] = {
      {open + "res:hp" + close, "hp"},
      {open + "res:goldprod" + close, "goldprod"},
      {open + "res:nosuch" + close, std::nullopt},
      {"x" + open + "res:hp" + close, std::nullopt},
      {open + "res:hp" + close + " ", std::nullopt},
      {open + "hp" + close, std::nullopt},
      {open + "res:" + close, std::nullopt},
      {open + close, std::nullopt},
      {"\xEE\x80", std::nullopt},
      {"", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(picOfToken(r.text), r.want) << r.text;
}

TEST(panelPics, RowKeysJoinTheResourceIconsWithoutReplacingAny) {
  addPanelPicIcons();
  // A new row in the table has to raise this number.
  EXPECT_EQ(panelPics().size(), 23u);
  auto& icons = resIcons();
  EXPECT_EQ(icons.at("hp"), "heart.png");
  EXPECT_EQ(icons.at("goldprod"), "gold.gif");
  EXPECT_EQ(icons.at("gold"), "gold.gif");
  for (const auto& [key, pic] : panelPics()) {
    EXPECT_TRUE(icons.contains(key)) << key;
    // A name that translates to itself is taken as having no entry in the language table.
    EXPECT_NE(lang::T(pic.name), pic.name) << "no English label for " << key;
  }
}

// ---- node blocks ----

TEST_F(picsTest, NodeBlockBandAccentTagAndMark) {
  Image screen = canvas(400, 200);
  pane p = beginPane(screen, "nodes", {0, 0, 400, 200});  // content width 364
  p.gap(20);
  boxMark m = p.beginNode("nosuch", "Title", "");
  testing::saveShot(screen, "pics_node_world");
  const nodeStyle& world = nodeStyles().at("world");
  // The content starts 14 from the pane's left and 12 from its top, and the gap adds 20.
  const int x = 14, top = 12 + 20;
  EXPECT_EQ(screen.at(x + 1, top + 1), world.hdr);
  // The band covers x to x + 363 and top to top + 29, so this is its last pixel and the next check
  // is one column past it.
  EXPECT_EQ(screen.at(x + 363, top + 29), world.hdr);
  EXPECT_EQ(screen.at(x + 364, top + 15), colBG);
  EXPECT_EQ(screen.at(x + 13, top + 14), world.accent);  // the 9 × 9 square
  // The tag "WORLD" in the accent colour near the right end.
  int tw = static_cast<int>(textWidth("WORLD", 11));
  int accentPx = 0;
  for (int yy = top + 9; yy < top + 25; ++yy)
    for (int xx = x + 364 - tw - 11; xx < x + 364 - 10; ++xx) accentPx += near(screen.at(xx, yy), world.accent, 30);
  // A few pixels near the colour are enough to show the tag is there without fixing the shape of
  // its letters.
  EXPECT_GT(accentPx, 5);

  EXPECT_DOUBLE_EQ(m.y0, 32);
  EXPECT_DOUBLE_EQ(m.ind, 0);
  EXPECT_DOUBLE_EQ(m.w, 364);
  EXPECT_EQ(m.edge, world.accent);
  EXPECT_DOUBLE_EQ(p.cy, 32 + 38);
  EXPECT_DOUBLE_EQ(p.ind, 12);
  EXPECT_DOUBLE_EQ(p.w, 340);
  EXPECT_EQ(p.boxDepth, 1);
  EXPECT_DOUBLE_EQ(p.port.x, x + 3);
  EXPECT_DOUBLE_EQ(p.port.y, top + 4);
  p.endBox(m);
  EXPECT_DOUBLE_EQ(p.ind, 0);
  EXPECT_DOUBLE_EQ(p.w, 364);
  // Row 33 lies below the 30 px band, in the space before the content, so only the bar drawn for
  // the closed block can colour it.
  EXPECT_EQ(screen.at(x + 1, top + 33), world.accent);  // the block's left bar
}

TEST_F(picsTest, UntaggedNodeTitleTakesTheWidthLessSixty) {
  // Far wider than the band, so the title has to be cut and its end shows how much room it was
  // given.
  const std::string title(80, 'W');
  auto titleEnd = [&](std::string_view kind, std::string_view tag) {
    Image screen = canvas(400, 60);
    pane p = beginPane(screen, std::string(kind), {0, 0, 400, 60});
    p.beginNode(kind, title, tag);
    const nodeStyle& st = nodeStyleOf(kind);
    int end = -1;
    // The scan starts at x 40, where the title begins (14 + 26), so the accent square to its left
    // is left out.
    for (int y = 14; y < 36; ++y)
      for (int x = 40; x < 400; ++x)
        if (near(screen.at(x, y), st.title, 60)) end = std::max(end, x);
    return end;
  };
  int neutral = titleEnd("neutral", "");
  // 14 + 26 + 364 - 60 is 344. The lower bound of 20 px less makes sure the room is really used,
  // not just respected.
  EXPECT_LE(neutral, 14 + 26 + 364 - 60);
  EXPECT_GT(neutral, 14 + 26 + 364 - 60 - 20);
  int tagged = titleEnd("boon", "");
  EXPECT_LE(tagged, 14 + 26 + 364 - textWidth("BOON", 11) - 60);
  // The neutral band carries no tag: nothing in the accent colour on the right.
  Image screen = canvas(400, 60);
  pane p = beginPane(screen, "n", {0, 0, 400, 60});
  p.beginNode("neutral", "x", "");
  const nodeStyle& st = nodeStyleOf("neutral");
  for (int y = 14; y < 40; ++y)
    for (int x = 300; x < 378; ++x) ASSERT_FALSE(near(screen.at(x, y), st.accent, 30)) << x << "," << y;
}

// Rows of column x that start a run of the header colour.
int bandsAt(const Image& img, int x, RGBA hdr) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    if (img.at(x, y) == hdr && (y == 0 || img.at(x, y - 1) != hdr)) ++n;
  return n;
}

// Each heading must close the node before it and open its own, so the depth stays 1 instead of
// growing, and end closes the last one.
TEST_F(picsTest, SubHeadingsOfAKindPaneBecomeOneBlockEach) {
  const RGBA hdr = nodeStyleOf("neutral").hdr;
  Image screen = canvas(400, 400);
  // Set before beginPane, and cleared before the plain pane further down is begun: that is the
  // only difference between the two.
  kit.section = "neutral";
  pane p = beginPane(screen, "auto", {0, 0, 400, 400});
  for (const char* h : {"  One ", "Two", "Three"}) {
    p.h3(h);
    EXPECT_EQ(p.boxDepth, 1) << h;
    p.body("a line");
  }
  p.end();
  testing::saveShot(screen, "pics_auto_nodes");
  EXPECT_EQ(p.boxDepth, 0);
  EXPECT_FALSE(p.autoBox);
  // Column 35 lies between the accent square, which ends at 32, and the title at 40, so each band
  // gives one unbroken run of the header colour.
  EXPECT_EQ(bandsAt(screen, 35, hdr), 3);
  EXPECT_DOUBLE_EQ(p.ind, 0);

  // A pane without a kind keeps plain headings.
  Image plain = canvas(400, 200);
  kit.section.clear();
  pane q = beginPane(plain, "plain", {0, 0, 400, 200});
  q.h3("One");
  q.end();
  EXPECT_EQ(bandsAt(plain, 35, hdr), 0);
}

TEST_F(picsTest, HeadingsInsideACallersBoxStayPlain) {
  const RGBA hdr = nodeStyleOf("neutral").hdr;
  Image screen = canvas(400, 400);
  kit.section = "neutral";
  pane p = beginPane(screen, "boxed", {0, 0, 400, 400});
  boxMark b = p.beginBox("");
  p.h3("Inside");
  EXPECT_EQ(p.boxDepth, 1);
  p.endBox(b);
  EXPECT_EQ(bandsAt(screen, 35, hdr), 0);

  // The caller's box inside an automatic node: the node stays open until
  // that box is closed, and the indent comes back in full.
  p.h3("Node");
  boxMark inner = p.beginBox("");
  p.h3("Inner heading");
  // The node and the caller's box make 2. The heading inside added no level, and closing the node
  // here would have broken that box's indent.
  EXPECT_EQ(p.boxDepth, 2);
  p.endBox(inner);
  p.h3("Next");
  EXPECT_EQ(p.boxDepth, 1);
  EXPECT_DOUBLE_EQ(p.ind, 12);
  p.end();
  EXPECT_DOUBLE_EQ(p.ind, 0);
  EXPECT_DOUBLE_EQ(p.w, 364);
  // "Node" and "Next" have bands; the two headings inside the caller's boxes have none.
  EXPECT_EQ(bandsAt(screen, 35, hdr), 2);
}

TEST_F(picsTest, TimelinePartsLabelsAndRoom) {
  const RGBA blue{0, 0, 255, 255}, track{20, 17, 12, 255};
  Image screen = canvas(400, 100);
  pane p = beginPane(screen, "tl", {0, 0, 400, 100});  // bar from x 14, 364 wide, at y 12
  // Half of 364 is 182 and a quarter is 91, so red ends at 182, blue at 273 and the track shows
  // from there to 364. The checks read a pixel on each side of those edges.
  p.timeline({{0.5, kRed, "Gather"}, {0.25, blue, "Fight"}});
  testing::saveShot(screen, "pics_timeline");
  EXPECT_EQ(screen.at(14, 15), kRed);
  EXPECT_EQ(screen.at(14 + 181, 15), kRed);
  EXPECT_EQ(screen.at(14 + 183, 15), blue);
  EXPECT_EQ(screen.at(14 + 272, 15), blue);
  EXPECT_EQ(screen.at(14 + 274, 15), track);
  EXPECT_EQ(screen.at(14 + 363, 19), track);
  EXPECT_EQ(screen.at(14 + 364, 15), colBG);
  // 12 for the bar with its space and 22 for the labels.
  EXPECT_DOUBLE_EQ(p.cy, 12 + 34);
  int labelRed = 0;
  for (int y = 24; y < 40; ++y)
    for (int x = 14; x < 14 + 182; ++x) labelRed += near(screen.at(x, y), kRed, 60);
  EXPECT_GT(labelRed, 5);

  // Shares over the whole never run past the bar.
  Image over = canvas(400, 100);
  pane q = beginPane(over, "tl2", {0, 0, 400, 100});
  // The first part takes 291.2 px, the second only the 72.8 left instead of another 291.2, and the
  // negative one nothing.
  q.timeline({{0.8, kRed, ""}, {0.8, blue, ""}, {-1, colGood, ""}});
  EXPECT_EQ(over.at(14 + 363, 15), blue);
  EXPECT_EQ(over.at(14 + 365, 15), colBG);
}

// ---- the arrow button ----

TEST_F(picsTest, ArrowButtonPointsHoversTipsAndClicks) {
  const rect r{20, 20, 40, 30};  // centre (40, 35)
  for (bool right : {true, false}) {
    Image img = canvas(80, 80);
    EXPECT_FALSE(arrowButton(img, r, right, "Next", scene));
    testing::saveShot(img, right ? "pics_arrow_right" : "pics_arrow_left");
    // Mirrors the checks around the centre at x 40, so one set of lines covers both directions.
    int d = right ? 1 : -1;
    EXPECT_EQ(img.at(22, 22), colButton);
    EXPECT_EQ(img.at(20, 30), colGold);
    EXPECT_TRUE(near(img.at(40 + 5 * d, 32), colText, 60)) << right;  // on the head
    EXPECT_EQ(img.at(40 - 5 * d, 32), colButton) << right;           // the mirrored place is empty
    EXPECT_TRUE(near(img.at(40, 35), colText, 60)) << right;          // the shaft
  }
  EXPECT_TRUE(notice.empty());

  // A tip is set only with both a text and a scene. The hover colour shows in all three cases,
  // since it needs neither.
  struct row {
    const char* tip;
    bool withScene;
    std::string want;
  } rows[] = {{"Next", true, "Next"}, {"", true, ""}, {"Next", false, ""}};
  mouse = {25, 40};
  for (const row& t : rows) {
    notice.clear();
    Image img = canvas(80, 80);
    arrowButton(img, r, true, t.tip, t.withScene ? scene : nullptr);
    EXPECT_EQ(notice, t.want) << t.tip << t.withScene;
    EXPECT_EQ(img.at(22, 22), colButtonH);
  }
  clickAt(25, 40);
  Image img = canvas(80, 80);
  // A click counts without a tip or a scene.
  EXPECT_TRUE(arrowButton(img, r, false, "", nullptr));
}

// ---- the column cursor's elements ----

class panelCursorTest : public testing::kitTest {
 protected:
  int standIn = 0;
  playScene* scene = reinterpret_cast<playScene*>(&standIn);  // only passed back to the hook
  std::map<std::string, rect> marks;
  Image img = Image();

  void SetUp() override {
    kitTest::SetUp();
    // Keeps the last rectangle given for each mark, so a test can look a button up by its label.
    // TearDown empties the hook because it holds this.
    sceneTutMark = [this](playScene&, std::string_view m, rect r) { marks[std::string(m)] = r; };
    kit.recording = true;
  }
  void TearDown() override {
    sceneTutMark = nullptr;
    kitTest::TearDown();
  }
  // The clip runs from y 100 to 400, so a test chooses a visible or hidden element by y alone.
  panel at(double y) {
    panel p;
    p.s = scene;
    p.dst = img;
    p.clip = {10, 100, 280, 300};
    p.x = 10, p.w = 280, p.y = y;
    return p;
  }
  // One frame of a three-button row at y 120: the index pressed.
  int press(int x, int y) {
    // A value that buttons does not give, so a frame that never ran cannot pass for "nothing
    // pressed".
    int got = -2;
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(300, 500);
      clickAt(x, y);
      panel p = at(120);
      got = p.buttons({"Train", "Wait", "Leave"}, {true, false, true});
      endFrame();
    });
    return got;
  }
};

// Runs the same elements at 150 and at 900, past the clip's end, and expects equal steps: 36, 17,
// 24 and 30 + 8.
TEST_F(panelCursorTest, EachElementMovesTheCursorDrawnOrNot) {
  img = canvas(300, 500);
  for (double y : {150.0, 900.0}) {  // inside the clip, and far below it
    panel p = at(y);
    p.heading("Orders");
    EXPECT_EQ(p.y, y + 36);
    p.note("one line", colDim);
    EXPECT_EQ(p.y, y + 36 + 17);
    p.barTint("half", colGood, 0.5);
    EXPECT_EQ(p.y, y + 36 + 17 + 24);
    p.buttons({"A"}, {true});
    EXPECT_EQ(p.y, y + 36 + 17 + 24 + 38) << "30 px buttons in the console look";
  }
  phoneStyle = true;
  panel p = at(150);
  p.buttons({"A"}, {true});
  EXPECT_EQ(p.y, 150 + 46 + 8) << "46 px in the game look";
}

TEST_F(panelCursorTest, TheBarFillsItsClampedFraction) {
  // The bar runs from 10 to 290, so a half ends at 150, while -2 clamps to an empty bar and 7 to a
  // full one.
  for (auto [frac, filledTo] : {std::pair{0.5, 150.0}, {-2.0, 10.0}, {7.0, 290.0}}) {
    img = canvas(300, 500);
    panel p = at(200);
    p.barTint("", colGood, frac);
    const engine::Color fill{colGood.r, colGood.g, colGood.b, 255};
    // Reads 3 px before the expected end, in the bar's middle row. For the empty bar that point is
    // left of the bar, so no fill is expected there.
    EXPECT_EQ(img.at(int(filledTo) - 3, 209) == fill, filledTo > 10) << frac;
    EXPECT_NE(img.at(int(filledTo) + 3, 209), fill) << frac;
  }
}

TEST_F(panelCursorTest, AButtonRowGivesTheEnabledButtonPressedAndMarksItsButtons) {
  // Three buttons of (280 - 12) / 3 wide, 6 apart.
  const double bw = (280.0 - 12) / 3;
  EXPECT_EQ(press(20, 130), 0);
  // The second button starts at about 105.3, so 110 is inside it; the press falls through to -1
  // and not to a neighbour.
  EXPECT_EQ(press(int(10 + bw + 6 + 5), 130), -1) << "the disabled one";
  EXPECT_EQ(press(int(10 + 2 * (bw + 6) + 5), 130), 2);
  EXPECT_EQ(press(int(10 + bw + 3), 130), -1) << "the gap";
  testing::expectRect(marks["btn:Leave"], rect{10 + 2 * (bw + 6), 120, bw, 30});
  // The disabled button is noted as well, with its full rectangle.
  testing::expectRect(kit.noted["Wait"], rect{10 + bw + 6, 120, bw, 30});

  // A row outside the clip is neither drawn nor marked, and takes no click.
  marks.clear();
  // The click is on the row, which spans 30 to 60, but the clip starts at 100, so only the clip
  // can refuse it.
  mouse = {20, 40};
  testing::tick([&] {
    img = canvas(300, 500);
    clickAt(20, 40);
    panel p = at(30);
    EXPECT_EQ(p.buttons({"Train"}, {true}), -1);
    endFrame();
  });
  EXPECT_TRUE(marks.empty());
}

}  // namespace
}  // namespace qm::desk
