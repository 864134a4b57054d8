/*
 * Checks the text functions with tables of input and expected pieces, and the drawing by reading
 * pixels back from a canvas. The segsAre matcher compares pieces field by field through the local
 * seg type. Tests that need coordGo or mentionGo use hooksTest, which clears both afterwards.
 * Clicks are simulated before a line or a pane is drawn, because drawing is what answers them.
 */
#include "internal/desk/kit/coords.h"

#include <gmock/gmock.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

// The expected hover colour is written out here rather than taken from kLinkHover, so a changed
// constant makes the test fail.
constexpr RGBA kHover{255, 216, 132, 255};

// Mirrors coordSeg with the fields in an order that suits the tables: a plain piece needs just its
// text, a pair adds link, x and y, and a mention adds the name.
struct seg {
  std::string text;
  bool link = false;
  int x = 0, y = 0;
  std::string name;
};

std::vector<seg> view(const std::vector<coordSeg>& v) {
  std::vector<seg> out;
  for (const coordSeg& g : v) out.push_back({g.text, g.link, g.x, g.y, g.name});
  return out;
}

// Compares the number of pieces first, so the loop can index both lists, and then reports the
// first piece that differs.
MATCHER_P(segsAre, want, "") {
  std::vector<seg> got = view(arg);
  if (got.size() != want.size()) {
    *result_listener << "has " << got.size() << " pieces";
    return false;
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const seg& a = got[i];
    const seg& b = want[i];
    if (a.text != b.text || a.link != b.link || a.x != b.x || a.y != b.y || a.name != b.name) {
      *result_listener << "piece " << i << " is \"" << a.text << "\" link " << a.link << " (" << a.x << ","
                       << a.y << ") name \"" << a.name << "\"";
      return false;
    }
  }
  return true;
}

class hooksTest : public kitTest {
 protected:
  // The hooks are global and some tests give them lambdas that refer to local variables, so they
  // must not outlive the test.
  void TearDown() override {
    coordGo = nullptr;
    mentionGo = nullptr;
    kitTest::TearDown();
  }
};

// Covers the form and the limit of seven digits: an eight-digit number leaves a pair or a link
// untouched, while leading zeros and "-0" are copied without being turned into numbers.
TEST(normCoords, OneWrittenForm) {
  struct row {
    std::string in, want;
  } rows[] = {
      {"go to qm://map?x=12&y=-7 now", "go to {12,-7} now"},
      {"{ 12 , -7 }", "{12,-7}"},
      {"{  5,3}", "{5,3}"},
      {"{12345678,1}", "{12345678,1}"},                        // 8 digits: not a pair
      {"qm://map?x=1&y=12345678", "qm://map?x=1&y=12345678"},  // nor the first 7 of them
      {"{ 007 , -0 }", "{007,-0}"},                            // digits copied as written
      {"qm://map?x=1&y=2 and qm://map?x=3&y=4", "{1,2} and {3,4}"},
      {"{a,b} and plain text", "{a,b} and plain text"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(normCoords(r.in), r.want) << r.in;
}

// Neighbouring pairs produce no empty piece between them, and the text of a piece keeps its inner
// spaces. The row with 9999999 holds the largest numbers the expression accepts, and an empty line
// still gives one piece.
TEST(splitBraces, PairsBecomeLinks) {
  struct row {
    std::string in;
    std::vector<seg> want;
  } rows[] = {
      {"meet at {12,-7} tonight", {{"meet at "}, {"{12,-7}", true, 12, -7}, {" tonight"}}},
      {"{3,4}", {{"{3,4}", true, 3, 4}}},
      {"{1,2}{ 3 ,4 }", {{"{1,2}", true, 1, 2}, {"{ 3 ,4 }", true, 3, 4}}},
      {"{007,-0}", {{"{007,-0}", true, 7, 0}}},
      {"{-9999999,9999999}", {{"{-9999999,9999999}", true, -9999999, 9999999}}},
      {"{a,b}", {{"{a,b}"}}},
      {"no brackets", {{"no brackets"}}},
      {"", {{""}}},
  };
  for (const row& r : rows) EXPECT_THAT(splitBraces(r.in), segsAre(r.want)) << r.in;
}

// A name needs at least two letters, digits or underscores, and letters of any script count. In
// "@ab@cd" the second "@" follows a letter of the first name, so the rest stays plain.
TEST(splitMentions, NamesAfterAnAt) {
  struct row {
    std::string in;
    std::vector<seg> want;
  } rows[] = {
      {"hi @Bob!", {{"hi "}, {"@Bob", false, 0, 0, "Bob"}, {"!"}}},
      {"@Zoë_9 and @Иван", {{"@Zoë_9", false, 0, 0, "Zoë_9"}, {" and "}, {"@Иван", false, 0, 0, "Иван"}}},
      {"(@ab),@cd", {{"("}, {"@ab", false, 0, 0, "ab"}, {"),"}, {"@cd", false, 0, 0, "cd"}}},
      {"mail me@example.com", {{"mail me@example.com"}}},  // a letter before the "@"
      {"@a is too short", {{"@a is too short"}}},
      {"@@bob", {{"@@bob"}}},
      {"@ab@cd", {{"@ab", false, 0, 0, "ab"}, {"@cd"}}},
      {"", {{""}}},
  };
  for (const row& r : rows) EXPECT_THAT(splitMentions(r.in), segsAre(r.want)) << r.in;
}

TEST_F(hooksTest, MentionsOnlyWithTheirHookAndOnlyOutsidePairs) {
  std::string line = "@bob at {1,2}";
  // Without mentionGo the name stays inside the plain piece, while the pair is split off although
  // coordGo is empty: splitting does not ask for that hook.
  EXPECT_THAT(splitCoords(line), segsAre(std::vector<seg>{{"@bob at "}, {"{1,2}", true, 1, 2}}));
  mentionGo = [](const std::string&) {};
  EXPECT_THAT(splitCoords(line),
              segsAre(std::vector<seg>{{"@bob", false, 0, 0, "bob"}, {" at "}, {"{1,2}", true, 1, 2}}));
}

// The row just under the text where links are underlined, and which of
// its columns carry colour c.
std::vector<int> litColumns(const Image& img, int y, RGBA c) {
  std::vector<int> out;
  for (int x = 0; x < img.width(); ++x)
    if (img.at(x, y) == c) out.push_back(x);
  return out;
}

TEST_F(hooksTest, PairIsAGoldUnderlinedLinkOnlyWhileTheHookIsSet) {
  const std::string line = "at {12,-7} now";
  const double x = 10, y = 10, size = 14;
  // Matches the underline's place in drawRichLine: 10 + 14 + 2 gives row 26.
  const int under = static_cast<int>(y + size + 2);
  const double linkX = x + textWidth("at ", size), linkW = textWidth("{12,-7}", size);

  Image plain = canvas(240, 40);
  EXPECT_FALSE(drawRichLine(plain, line, colText, true, x, y, size, {0, 0, 240, 40}).hit);
  // With no hook set the line is drawn as ordinary text, so the underline's row holds no gold.
  EXPECT_TRUE(litColumns(plain, under, colGold).empty());

  coordGo = [](int, int) {};
  Image img = canvas(240, 40);
  drawRichLine(img, line, colText, true, x, y, size, {0, 0, 240, 40});
  testing::saveShot(img, "coords_pair_link");
  std::vector<int> lit = litColumns(img, under, colGold);
  ASSERT_FALSE(lit.empty());
  // One pixel of tolerance allows for text widths that are not whole numbers.
  EXPECT_NEAR(lit.front(), linkX, 1);
  EXPECT_NEAR(lit.back() + 1, linkX + linkW, 1);
  // The number of lit columns equals the span from first to last only if there is no gap.
  EXPECT_EQ(static_cast<int>(lit.size()), lit.back() - lit.front() + 1);  // one unbroken line

  // A line that is only a pair is one link from its first pixel.
  Image only = canvas(240, 40);
  drawRichLine(only, "{3,4}", colText, true, x, y, size, {0, 0, 240, 40});
  lit = litColumns(only, under, colGold);
  ASSERT_FALSE(lit.empty());
  EXPECT_NEAR(lit.front(), x, 1);
  EXPECT_NEAR(lit.back() + 1, x + textWidth("{3,4}", size), 1);
}

TEST_F(hooksTest, ClicksOnPairsAndMentions) {
  std::vector<std::string> named;
  coordGo = [](int, int) {};
  mentionGo = [&](const std::string& n) { named.push_back(n); };
  const std::string line = "{12,-7} @Bob";
  const double size = 14;
  const rect all{0, 0, 240, 40};
  // Both positions lie a few pixels inside their link: the pair starts at x 0, and the mention
  // after the width of the pair and its space.
  const int pairX = 12, mentionX = static_cast<int>(textWidth("{12,-7} ", size)) + 10;
  struct row {
    const char* what;
    int clickX;
    bool live;
    rect clip;
    bool hit;
    // A coordinate hit leaves the click pending for the caller, whereas a mention consumes it and
    // reports through its hook, so its row expects no hit.
    bool pendingAfter;
    std::vector<std::string> named;
  } rows[] = {
      {"pair", pairX, true, all, true, true, {}},
      {"pair, not live", pairX, false, all, false, true, {}},
      {"pair outside the clip", pairX, true, {100, 0, 140, 40}, false, true, {}},
      {"mention", mentionX, true, all, false, false, {"Bob"}},
      {"mention, not live", mentionX, false, all, false, true, {}},
      {"between", 200, true, all, false, true, {}},
  };
  for (const row& r : rows) {
    named.clear();
    Image img = canvas(240, 40);
    // The line is drawn at y 5 with size 14, so its links cover rows 5 to 23 and a click at 15 is
    // inside.
    clickAt(r.clickX, 15);
    coordHit h = drawRichLine(img, line, colText, r.live, 0, 5, size, r.clip);
    EXPECT_EQ(h.hit, r.hit) << r.what;
    if (r.hit) {
      EXPECT_EQ(h.x, 12) << r.what;
      EXPECT_EQ(h.y, -7) << r.what;
    }
    EXPECT_EQ(pendingClick.ok, r.pendingAfter) << r.what;
    EXPECT_EQ(named, r.named) << r.what;
  }
}

TEST_F(hooksTest, LinksLightUpUnderThePointerOnlyWhileLive) {
  coordGo = [](int, int) {};
  const double size = 14;
  const int under = 5 + 14 + 2;
  // The pointer lies within the link in both rounds, so only live decides the colour.
  mouse = {12, 12};
  for (bool live : {true, false}) {
    Image img = canvas(120, 40);
    drawRichLine(img, "{3,4}", colText, live, 0, 5, size, {0, 0, 120, 40});
    EXPECT_EQ(img.at(8, under), live ? kHover : colGold) << live;
  }
  // Inside the link but outside the clip: no light.
  Image img = canvas(120, 40);
  // The clip starts at x 20, right of the pointer at 12, while the underline is still drawn at
  // column 8 and shows the normal gold.
  drawRichLine(img, "{3,4}", colText, true, 0, 5, size, {20, 0, 100, 40});
  EXPECT_EQ(img.at(8, under), colGold);
}

TEST_F(hooksTest, PaneTextBlockTurnsMapLinksIntoCellJumps) {
  std::vector<std::pair<int, int>> went;
  coordGo = [&](int x, int y) { went.emplace_back(x, y); };
  Image screen = canvas(400, 200);
  // The pane's first line starts at (14, 12).
  const double linkX = 14 + textWidth("see ", 14);
  for (bool modal : {false, true}) {
    went.clear();
    kit = kitState();
    // With hold set, the same click on the same link must neither jump nor be marked consumed.
    kit.hold = modal;
    clickAt(static_cast<int>(linkX) + 4, 18);
    pane p = beginPane(screen, "links", {0, 0, 400, 200});
    // The text holds a map link, not a bracket pair, so a jump to 5, 6 shows that the pane
    // rewrites links before it draws them.
    p.body("see qm://map?x=5&y=6 there");
    p.end();
    if (modal) {
      EXPECT_TRUE(went.empty());
      EXPECT_FALSE(kit.consumed);
    } else {
      EXPECT_EQ(went, (std::vector<std::pair<int, int>>{{5, 6}}));
      EXPECT_TRUE(kit.consumed);
    }
  }
  testing::saveShot(screen, "coords_pane_link");
}

}  // namespace
}  // namespace qm::desk
