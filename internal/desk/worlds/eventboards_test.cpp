#include "internal/desk/worlds/eventboards.h"

#include <gtest/gtest.h>

#include "internal/desk/worlds/leaderboard.h"
#include "internal/desk/worlds/worlds_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The page buttons as text: "<" and ">" for Previous and Next, the current
// page in brackets, a disabled button in parentheses.
std::string pagerText(int page, int pages, int span) {
  std::string out;
  for (const pageItem& it : pageItems(page, pages, span, 0, 0)) {
    std::string s = it.k == pageItem::previous ? "<"
                    : it.k == pageItem::next   ? ">"
                    : it.k == pageItem::gap    ? "..."
                    : it.k == pageItem::current ? "[" + std::to_string(it.n) + "]"
                                                : std::to_string(it.n);
    if (!it.enabled && it.k != pageItem::gap) s = "(" + s + ")";
    out += (out.empty() ? "" : " ") + s;
  }
  return out;
}

TEST(eventBoardsTexts, PagerShowsTheEndsAndTheSpanAroundThePage) {
  struct {
    int page, pages, span;
    const char* want;
  } cases[] = {
      {1, 3, 2, "(<) [1] 2 3 >"},
      {3, 3, 2, "< 1 2 [3] (>)"},
      {5, 9, 2, "< 1 ... 3 4 [5] 6 7 ... 9 >"},
      {1, 9, 2, "(<) [1] 2 3 ... 9 >"},
      {9, 9, 2, "< 1 ... 7 8 [9] (>)"},
      {5, 9, 1, "< 1 ... 4 [5] 6 ... 9 >"},
      {3, 9, 1, "< 1 2 [3] 4 ... 9 >"},  // nothing skipped between 1 and 2
      {1, 1, 2, "(<) [1] (>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pagerText(c.page, c.pages, c.span), c.want) << c.page << "/" << c.pages;
}

class pagerTest : public testing::kitTest {};

// Widths: at least 36, else 20 more than the label; numbers as text move on
// by 22 and their width; a gap by 24; buttons 6 apart.
TEST_F(pagerTest, LayoutAndClicks) {
  auto items = pageItems(5, 9, 2, 100, 50);
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[0].r.x, 100);
  EXPECT_EQ(items[0].r.w, std::max(36.0, 20 + textWidth("Previous", 14)));
  EXPECT_EQ(items[1].r.w, 36);  // "1"
  EXPECT_EQ(items[2].r.x, items[1].r.x + 42);
  EXPECT_EQ(items[3].r.x, items[2].r.x + 24);
  EXPECT_EQ(items[6].r.x, items[5].r.x + 22 + textWidth("5", 15));

  Image dst = canvas(800, 120);
  auto clickOn = [&](const pageItem& it) {
    pendingClick = {static_cast<int>(it.r.x + 3), static_cast<int>(it.r.y + 10), true};
    int asked = pageButtons(dst, 5, 9, 2, 100, 50);
    pendingClick = {};
    return asked;
  };
  EXPECT_EQ(clickOn(items[0]), 4);
  EXPECT_EQ(clickOn(items[4]), 4) << "the number 4";
  EXPECT_EQ(clickOn(items[5]), 0) << "the current page is text";
  EXPECT_EQ(clickOn(items[10]), 6);
  auto first = pageItems(1, 3, 2, 100, 50);
  pendingClick = {static_cast<int>(first[0].r.x + 3), 60, true};
  EXPECT_EQ(pageButtons(dst, 1, 3, 2, 100, 50), 0) << "Previous is disabled on page 1";
  pendingClick = {};
}

TEST(eventBoardsTexts, OutCardNoteWrapsToTheCard) {
  const std::string text = lang::T("scene_worlds_out.you_lost_all_your_castles");
  struct {
    double w;
    std::size_t lines;
  } cases[] = {{640, 1}, {400, 2}, {200, 3}};
  for (const auto& c : cases) {
    auto lines = outCardNote(c.w);
    EXPECT_EQ(lines.size(), c.lines) << c.w;
    std::string joined;
    for (const auto& l : lines) {
      EXPECT_LE(textWidth(l, 13), c.w - 40) << l;
      joined += (joined.empty() ? "" : " ") + l;
    }
    EXPECT_EQ(joined, text);
  }
}

// ---- against the peer ----

class outCardTest : public testing::worldsTest {
 protected:
  void SetUp() override {
    worldsTest::SetUp();
    as("ada", testing::kAdaPassword);
    open();
    onlyOutCards();
    kit.recording = true;
  }
  // Leaves only the two worlds ada is out of: w10 (winners declared) and w11.
  void onlyOutCards() {
    auto& l = worlds().worlds;
    std::erase_if(l, [](const game::World& w) { return w.ID != "w10" && w.ID != "w11"; });
    ASSERT_EQ(l.size(), 2u);
  }
  rect card(const char* id) { return cardOf(id); }
  // The out card's buttons: the final leaderboards' (when two) and the event boards'.
  static rect finalButton(rect c) { return {c.x + 20, c.y + c.h - 46, (c.w - 50) / 2, 34}; }
  static rect eventButton(rect c, bool two) {
    return two ? rect{c.x + 20 + (c.w - 50) / 2 + 10, c.y + c.h - 46, (c.w - 50) / 2, 34}
               : rect{c.x + 20, c.y + c.h - 46, c.w - 40, 34};
  }
  void clickNoted(const std::string& label) {
    ASSERT_TRUE(kit.noted.count(label)) << label;
    clickIn(kit.noted[label]);
  }
  eventBoardsPop& pop() { return *worlds().boardsPop; }
  void openEvents(const char* id) {
    frame();
    clickIn(eventButton(card(id), std::string(id) == "w10"));
    ASSERT_TRUE(worlds().boardsPop);
    ASSERT_TRUE(drainUntil([&] { return !pop().loading; }));
    frame();
  }
};

// One wide event button without declared winners, two half-width ones with;
// the card's height follows its note; nothing opens while the race picker or
// a pop-up is up; the persona column sends the persona's token.
TEST_F(outCardTest, OneOrTwoButtonsDisabledUnderPopUps) {
  size(W, 900);  // both cards in the list's view, so neither click scrolls it
  shot("worlds-out-cards");
  rect w10 = card("w10"), w11 = card("w11");
  EXPECT_EQ(w10.h, 17.0 * outCardNote(w10.w).size() + 126);
  EXPECT_EQ(kit.noted[lang::T("scene_worlds_out.final_leaderboards_note")].w, (w10.w - 50) / 2);
  EXPECT_EQ(kit.noted[lang::T("scene_worlds_out.event_leaderboards_note")].w, w11.w - 40) << "w11 is drawn last";
  EXPECT_GT(pixels({w10.x + w10.w - 200, w10.y + 12, 180, 24}, colBad), 30) << "Out of this world";

  // Under the race picker the buttons do nothing.
  worlds().pick = worlds().worlds[0];
  frame();
  clickIn(finalButton(w10));
  clickIn(eventButton(w11, false));
  EXPECT_FALSE(worlds().lb || worlds().boardsPop);
  worlds().pick.reset();

  frame();
  clickIn(finalButton(w10));
  ASSERT_TRUE(worlds().lb);
  EXPECT_EQ(worlds().lb->world, "w10");
  EXPECT_EQ(worlds().lb->tok, "");
  // Under the open leaderboards the cards' buttons are disabled too.
  clickIn(eventButton(w11, false));
  EXPECT_FALSE(worlds().boardsPop);
  worlds().lb.reset();

  frame();
  clickIn(eventButton(w11, false));
  ASSERT_TRUE(worlds().boardsPop);
  EXPECT_EQ(pop().world, "w11");
  EXPECT_EQ(pop().name, "Kestrel Moor");
  ASSERT_TRUE(drainUntil([&] { return !pop().loading; }));
  EXPECT_TRUE(pop().data && pop().data->Boards.empty());
  frame();
  clickNoted(lang::T("scene_worlds_out.close_the_leaderboards"));
  EXPECT_FALSE(worlds().boardsPop);

  // In the persona column the card opens with the persona's token.
  worlds().drawingPersona = true;
  worlds().pToken = "persona-token";
  rect fb = finalButton(w10);
  pendingClick = {static_cast<int>(fb.x + 4), static_cast<int>(fb.y + 10), true};
  worlds().drawOutCard(g, screen, w10.x, w10.y, w10.w, w10.h, worlds().worlds[indexOf("w10")]);
  pendingClick = {};
  worlds().drawingPersona = false;
  ASSERT_TRUE(worlds().lb);
  EXPECT_EQ(worlds().lb->tok, "persona-token");
}

// 60 player lines on pages of 25, 25 and 10; the own line; empires; a board
// without lines and one without the player; the board index clamped.
TEST_F(outCardTest, EventBoardsPagesStandingsAndBoards) {
  size(W, 800);
  openEvents("w10");
  ASSERT_EQ(pop().data->Boards.size(), 3u);
  EXPECT_EQ(pop().page, 1);
  EXPECT_EQ(pop().data->Boards[0].Players.size(), 60u);
  EXPECT_EQ(pop().data->Boards[0].MyPlace, 17);
  shot("events-players");

  rect panel{(W - 720) / 2.0, (800 - 720) / 2.0, 720, 720};
  // A full page ends above the pager: nothing between them.
  rect gap{panel.x + 20, panel.y + panel.h - 64, panel.w - 40, 18};
  EXPECT_EQ(pixels(gap, colPanel), gap.w * gap.h);
  auto pager = [&](int page) { return pageItems(page, 3, 2, panel.x + 20, panel.y + panel.h - 44); };
  clickIn(pager(1).back().r);  // Next
  EXPECT_EQ(pop().page, 2);
  clickIn(pager(2)[3].r);  // the number 3
  EXPECT_EQ(pop().page, 3);
  shot("events-pager");
  // The own line sits above the table: A = top + 154 + 24, the header at A.
  rect own{panel.x + 20, panel.y + 154, 300, 20};
  EXPECT_GT(pixels(own, colGold), 40);

  clickNoted(lang::T("scene_worlds_out.empires"));
  EXPECT_TRUE(pop().empires);
  EXPECT_EQ(pop().page, 1) << "switching the standings starts at page 1";
  shot("events-empires");
  EXPECT_GT(pixels(own, colGold), 40) << "the own line shows with either standings";

  clickNoted(lang::T("scene_worlds_out.board_s", "Opening sprint"));
  EXPECT_EQ(pop().board, 1);
  EXPECT_TRUE(pop().empires);
  frame();
  EXPECT_EQ(pixels(own, colGold), 0) << "no place on this board: no own line";

  clickNoted(lang::T("scene_worlds_out.board_s", "Harvest race"));
  EXPECT_EQ(pop().board, 2);
  shot("events-empty");
  pop().board = 9;
  frame();
  EXPECT_EQ(pop().board, 2) << "clamped to the last board";
}

// Narrower than 520 the pager shows one number on each side of the page.
TEST_F(outCardTest, NarrowPagerUsesSpanOne) {
  json lines = json::array();
  for (int i = 1; i <= 250; ++i) lines.push_back({{"rank", i}, {"handle", "p" + std::to_string(i)}, {"points", 999 - i}});
  script({{"path", "/api/world-event-boards/w11"},
          {"answer", {{"status", 200}, {"body", {{"boards", {{{"name", "Long race"}, {"players", lines}}}}}}}}});
  size(500, 700);
  open();
  onlyOutCards();
  openEvents("w11");
  pop().page = 5;
  frame();
  rect panel{12, 12, 476, 676};
  auto items = pageItems(5, 10, 1, panel.x + 20, panel.y + panel.h - 44);
  ASSERT_EQ(pagerText(5, 10, 1), "< 1 ... 4 [5] 6 ... 10 >");
  clickIn(items.back().r);
  EXPECT_EQ(pop().page, 6);
}

// A failed request shows its sentence and only the close button; a reply to
// a pop-up that was closed meanwhile goes nowhere.
TEST_F(outCardTest, FailureAndClosedPopUp) {
  script({{"path", "/api/world-event-boards/w10"}, {"answer", "unavailable"}, {"times", 5}});
  openEvents("w10");
  EXPECT_FALSE(pop().err.empty());
  EXPECT_FALSE(pop().data);
  shot("events-error");
  clickNoted(lang::T("scene_worlds_out.close_the_leaderboards"));
  EXPECT_FALSE(worlds().boardsPop);

  frame();
  clickIn(eventButton(card("w11"), false));
  ASSERT_TRUE(worlds().boardsPop);
  worlds().boardsPop.reset();
  frame();
  clickIn(eventButton(card("w11"), false));
  ASSERT_TRUE(drainUntil([&] { return worlds().boardsPop && !pop().loading; }));
  drainFor(std::chrono::milliseconds(50));
  EXPECT_EQ(requestsTo("GET", "/api/world-event-boards/w11").size(), 2u);
}

}  // namespace
}  // namespace qm::desk
