#include "internal/desk/kit/table.h"

#include <cmath>
#include <numeric>

#include "engine/engine_testing.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/marks.h"

namespace qm::desk {
namespace {

using testing::kitTest;

cell text(std::string t) { return cell{.t = std::move(t)}; }
cell btn(std::string t) { return cell{.t = std::move(t), .btn = true}; }
cell link(std::string t) { return cell{.t = std::move(t), .link = true}; }

class tableTest : public kitTest {
 protected:
  Image screen = Image();
  void SetUp() override {
    kitTest::SetUp();
    screen = canvas(700, 500);
    iconTips = {};
  }
  // Content width 664; columns at 0, 332, 498, 664; the band 12..36, rows from 38.
  tableClick frame(const std::vector<trow>& rows, std::pair<int, int> click) {
    clickAt(click.first, click.second);
    pane p = beginPane(screen, "t", {0, 0, 700, 500});
    tableClick c = p.table({"Name", "Level", ""}, {0.5, 0.25, 0.25}, rows);
    p.end();
    endFrame();
    return c;
  }
};

TEST_F(tableTest, ClicksReportTheRowAndTheCellOfButtonsAndLinks) {
  std::vector<trow> rows{
      {.cells = {text("Castle"), btn("Upgrade"), link("Open")}},                  // 38, 30 high
      {.cells = {text("Whole width"), btn("Hidden")}, .span = true},             // 68
      {.cells = {text("Tall"), btn("Go")}, .h = 60},                             // 98, content 15 lower
      {.cells = {text("Line one\nLine two"), btn("Go2")}, .h = 60},              // 158, 44 high
      {.cells = {text("Nothing")}, .gap = true},                                 // 202
      {.cells = {text("Last"), btn("End")}},                                     // 232
  };
  struct tc {
    int x, y;
    tableClick want;
  } cases[] = {
      {30, 50, {0, -1}},   {355, 50, {0, 1}},  {520, 50, {0, 2}},   {30, 20, {-1, -1}},
      {355, 75, {1, -1}},  // the span row has no second cell
      {355, 120, {2, 1}},  {355, 103, {2, -1}},  // the button moved down by 15
      {355, 165, {3, 1}},  {30, 210, {-1, -1}},  // a gap row takes no click
      {355, 240, {5, 1}},  {30, 480, {-1, -1}},
  };
  for (const tc& c : cases) {
    tableClick got = frame(rows, {c.x, c.y});
    EXPECT_EQ(got.row, c.want.row) << c.x << "," << c.y;
    EXPECT_EQ(got.col, c.want.col) << c.x << "," << c.y;
  }
  // 232 + 30 for the last row, then the pane's 12 below.
  EXPECT_DOUBLE_EQ(kit.scroll("t").h, 262 + 12);
}

TEST_F(tableTest, RowsDrawTheirMarksAndTheSpeedUpButtonTakesItsClick) {
  RGBA tint{90, 140, 200, 255};
  std::vector<trow> rows{
      {.cells = {text("Group")}, .band = true},                                       // 38
      {.cells = {cell{.t = "Warned", .warn = true}, text("1"), cell{.t = "x", .speed = true}}, .fresh = true},  // 68
      {.cells = {cell{.t = "Arrow", .up = true}, text("2")}, .alt = true},           // 98
      {.cells = {cell{.t = "Folded", .fold = 2}, text("3")}, .sel = true},           // 128
      {.cells = {cell{.t = "King", .badge = {colGold, true, true}}}, .tint = tint},  // 158
      {.cells = {text("Hot")}, .hot = true},                                          // 188
  };
  mouse = {20, 106};  // over the upgrade arrow (x 20, from y 98 + 6)
  // The speed-up button: 28 × 22 at (14 + 664 − 34, 68 + 4 − 0.5).
  tableClick c = frame(rows, {650, 80});
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(c.col, 2);
  EXPECT_EQ(iconTips.hover, "Can be upgraded");

  EXPECT_EQ(screen.at(15, 50), colGold);   // the band's bar
  EXPECT_EQ(screen.at(15, 80), attnBar);   // the fresh row's accent
  EXPECT_EQ(screen.at(300, 100), (RGBA{45, 41, 35, 255}));  // alternate shading
  EXPECT_EQ(screen.at(300, 130), colPanel2);                // selected
  EXPECT_EQ(screen.at(300, 190), (RGBA{64, 44, 30, 255}));  // highlighted
  EXPECT_EQ(screen.at(300, 67), colBG);                     // rows stand 1 px apart
  testing::saveShot(screen, "kit_table_marks");
}

TEST_F(tableTest, NarrowWidthsShareTheRestByFractionsOrCutToACommonCap) {
  std::vector<trow> rows{{.cells = {text("Supercalifragilistic"), text("a"), text("Extraordinarily")}}};
  std::vector<std::string> heads{"A", "B", "C"};
  double need1 = std::max(14 + textWidth("a", 13), textWidth("B", 12) + 12);
  double need0 = std::max(14 + textWidth("Supercalifragilistic", 13), textWidth("A", 12) + 12);
  double need2 = std::max(14 + textWidth("Extraordinarily", 13), textWidth("C", 12) + 12);

  // Room to spare: every column gets its need and the rest by 2 : 1 : 1.
  double total = need0 + need1 + need2 + 400;
  std::vector<double> w = tableWidths(heads, {0.5, 0.25, 0.25}, rows, total);
  EXPECT_NEAR(w[0], need0 + 200, 1e-9);
  EXPECT_NEAR(w[1], need1 + 100, 1e-9);
  EXPECT_NEAR(w[2], need2 + 100, 1e-9);

  // Too narrow: the two wide columns are cut to the same cap, the narrow one keeps its need.
  double width = need1 + 2 * std::min(need0, need2) - 30;
  w = tableWidths(heads, {0.5, 0.25, 0.25}, rows, width);
  EXPECT_NEAR(w[1], need1, 1e-9);
  EXPECT_NEAR(w[0], w[2], 1e-9);
  EXPECT_LT(w[0], std::min(need0, need2));
  EXPECT_NEAR(w[0] + w[1] + w[2], width, 1e-3);
}

TEST_F(tableTest, BreakLongCutsOverWideLinesIntoPiecesThatFit) {
  double four = textWidth("abcd", 13) + 0.5;
  std::vector<std::string> got = breakLong({"abcdefghij", "ab", "W"}, 13, four);
  EXPECT_EQ(got, (std::vector<std::string>{"abcd", "efgh", "ij", "ab", "W"}));
  // Nothing fits: one character a piece; a single character stays whole.
  EXPECT_EQ(breakLong({"WWW"}, 13, 1), (std::vector<std::string>{"W", "W", "W"}));
  EXPECT_EQ(breakLong({"W"}, 13, 1), (std::vector<std::string>{"W"}));
}

// On the desktop a word wider than its column (a long player name) is cut
// to the column rather than drawn into the next column's text; words that
// fit wrap as before.
TEST_F(tableTest, AWordWiderThanItsColumnIsCutToIt) {
  std::vector<layoutNote> notes;
  layoutNotes = &notes;
  const std::string name(60, 'W');
  frame({{.cells = {text("Castle"), text(name), text("6 Dec 11:16")}},
         {.cells = {text("Two words"), text("Not read yet"), text("x")}}},
        {-9, -9});
  layoutNotes = nullptr;
  EXPECT_EQ(layoutFaults(notes), std::vector<std::string>{});
  double next = 0;  // where the third column's text starts
  for (const layoutNote& n : notes)
    if (n.kind == layoutNote::text && n.what.starts_with("6 Dec")) next = n.box.x;
  ASSERT_GT(next, 0);
  bool cut = false;
  for (const layoutNote& n : notes)
    if (n.kind == layoutNote::text && n.what.starts_with("WW")) {
      cut = true;
      EXPECT_LT(n.what.size(), name.size());
      EXPECT_LT(n.box.x + n.box.w + 6, next) << "ends inside its column";
    }
  EXPECT_TRUE(cut);
}

TEST_F(tableTest, NarrowTouchTableWrapsLongHeadingsIntoATallerBand) {
  touchMode = true;
  std::vector<trow> rows{{.cells = {text("1"), text("2")}}};
  auto at = [&](int y) {
    clickAt(20, y);
    pane p = beginPane(screen, "n", {0, 0, 300, 400});  // content width 264
    tableClick c = p.table({"Population statistics of the realm", "B"}, {0.5, 0.5}, rows);
    endFrame();
    return c.row;
  };
  EXPECT_EQ(at(50), -1);  // still the 40-pixel band
  EXPECT_EQ(at(56), 0);   // the row from 12 + 40 + 2
}

class chartTest : public kitTest {
 protected:
  Image screen = Image();
  std::vector<double> formatted;
  void SetUp() override {
    kitTest::SetUp();
    screen = canvas(400, 300);
  }
  // The chart stands at (14, 12): the baseline at 116, 64 pixels of scale.
  void draw(const std::vector<int64_t>& times, const std::vector<chartSeries>& series, double floorV) {
    pane p = beginPane(screen, "c", {0, 0, 400, 300});
    p.chart("Players online", times, series,
            [this](double v) {
              formatted.push_back(v);
              return std::to_string(static_cast<int>(v));
            },
            floorV);
    p.end();
  }
};

// A value whose line lies on a pixel row's middle at scale top 110.
double onRow(double above) { return above * 110 / 64; }

TEST_F(chartTest, OnePointShowsCollectingUnderItsLegend) {
  draw({1000}, {{"a", {7}, {}}}, 0);
  EXPECT_EQ(formatted, (std::vector<double>{7}));
  EXPECT_EQ(screen.at(14 + 150, 116), colBG);  // no baseline
  testing::saveShot(screen, "kit_chart_collecting");
}

TEST_F(chartTest, FloorSetsTheScaleAndUncolouredSeriesAreGoldThenBad) {
  std::vector<chartSeries> s{{"first", {onRow(31.5), onRow(31.5)}, {}},
                             {"second", {onRow(21.5), onRow(21.5)}, {}},
                             {"third", {onRow(11.5), onRow(11.5)}, {}}};
  draw({0, 90000}, s, 100);
  EXPECT_EQ(screen.at(164, 116 - 32), colGold);
  EXPECT_EQ(screen.at(164, 116 - 22), colBad);
  EXPECT_EQ(screen.at(164, 116 - 12), colBad);
  EXPECT_EQ(screen.at(164, 116), colLine);  // the baseline
  // Three legend values, then the footer's maximum: the floor.
  ASSERT_EQ(formatted.size(), 4u);
  EXPECT_NEAR(formatted[3], 100, 1e-9);
  testing::saveShot(screen, "kit_chart_series");
}

// Empty when a and b hold the same bytes; else how many pixels differ, by
// how much at most, and where the first is.
std::string pixelDiff(const Image& a, const Image& b) {
  const std::vector<uint8_t> pa = a.readPixels(), pb = b.readPixels();
  if (pa.size() != pb.size()) return "sizes differ";
  int n = 0, most = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < pa.size(); i += 4) {
    int d = 0;
    for (std::size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(pa[i + c] - pb[i + c]));
    if (d > 0 && n++ == 0) first = i / 4;
    most = std::max(most, d);
  }
  if (n == 0) return "";
  const auto w = static_cast<std::size_t>(a.width());
  return std::to_string(n) + " pixels, up to " + std::to_string(most) + ", the first at (" +
         std::to_string(first % w) + ", " + std::to_string(first / w) + ")";
}

// Three charts of 400 samples in a pane shorter than they are, which the
// screen's bottom edge cuts too: two in the first row, one in the second.
class keptChartTest : public kitTest {
 protected:
  std::vector<int64_t> t;
  std::vector<chartSeries> two, one;
  void SetUp() override {
    kitTest::SetUp();
    dropKeptCharts();
    for (int i = 0; i < 400; ++i) t.push_back(int64_t{i} * 9000);
    two = {{"in", {}, {}}, {"out", {}, {}}};
    one = {{"load", {}, RGBA{120, 200, 140, 255}}};
    for (int i = 0; i < 400; ++i) {
      two[0].values.push_back(50 + 40 * std::sin(i * 0.07));
      two[1].values.push_back(20 + 15 * std::cos(i * 0.11));
      one[0].values.push_back(i % 40);
    }
  }
  void TearDown() override {
    setKeptCharts(true);
    dropKeptCharts();
    engine::testing::setSkipGeometry(false);
    kitTest::TearDown();
  }
  Image frame(bool kept, double scroll) {
    setKeptCharts(kept);
    Image img = canvas(700, 190);
    kit.scroll("k").y = scroll;
    pane p = beginPane(img, "k", {0, 30, 700, 180});
    p.chart("Traffic", t, two, nullptr, 0);
    p.chart("Traffic, failed", t, {two[1]}, nullptr, 0);
    p.chart("Load", t, one, nullptr, 10);
    p.end();
    endFrame();
    return img;
  }
};

// Each frame from the kept pictures is byte for byte the frame of the charts
// drawn anew: through a repeat, a new sample, scrolls by whole and half
// pixels with charts cut by the pane's and the screen's edges, and another
// scale.
TEST_F(keptChartTest, FramesMatchTheChartsDrawnAnew) {
  struct step {
    const char* what;
    double scroll, k;
    bool newSample;
  };
  const step steps[] = {{"first", 0, 1, false},        {"again", 0, 1, false},
                        {"a new sample", 0, 1, true},  {"scrolled", 37, 1, false},
                        {"half a pixel", 52.5, 1, false}, {"scaled", 20, 1.5, false},
                        {"back", 0, 1, false}};
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    uk = st.k;
    if (st.newSample) two[0].values.back() = 5;
    const Image kept = frame(true, st.scroll), anew = frame(false, st.scroll);
    EXPECT_EQ(pixelDiff(kept, anew), "");
    if (st.what == std::string_view("scrolled")) testing::saveShot(kept, "kit_chart_kept");
  }
}

// A chart is painted again only when what it shows or where changes: a
// sample of one series repaints the charts that show it, a new time all.
TEST_F(keptChartTest, RepaintedOnlyWhenItChanges) {
  const int64_t start = keptChartPaints();
  auto paints = [&] { return keptChartPaints() - start; };
  frame(true, 0);
  EXPECT_EQ(paints(), 3);
  frame(true, 0);
  EXPECT_EQ(paints(), 3) << "a repeat";
  one[0].values[10] = 33;
  frame(true, 0);
  EXPECT_EQ(paints(), 4) << "one sample of the second row's chart";
  two[1].values[0] = 1;
  frame(true, 0);
  EXPECT_EQ(paints(), 6) << "one sample of the series both traffic charts show";
  t.back() += 9000;
  frame(true, 0);
  EXPECT_EQ(paints(), 9) << "a new time";
  frame(true, 37);
  EXPECT_EQ(paints(), 12) << "a scroll";
}

}  // namespace
}  // namespace qm::desk
