// The page bar: which pages it lists, and what its buttons and jump box choose.
#include "internal/desk/kit/pager.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

TEST(pagerPages, ListsTheEndsAndTwoEitherSideWithGaps) {
  struct row {
    int page, pages;
    std::vector<int> want;  // 0: a gap
  };
  const row rows[] = {
      {1, 10, {1, 2, 3, 0, 10}},
      {4, 10, {1, 2, 3, 4, 5, 6, 0, 10}},
      {5, 10, {1, 0, 3, 4, 5, 6, 7, 0, 10}},
      {10, 10, {1, 0, 8, 9, 10}},
      {1, 2, {1, 2}},
      {3, 5, {1, 2, 3, 4, 5}},
  };
  for (const row& r : rows) EXPECT_EQ(pagerPages(r.page, r.pages), r.want) << r.page << " of " << r.pages;
}

class pagerTest : public kitTest {
 protected:
  int chosen = 0;
  rect lastBtn;  // the bar's last button: "Go"
  Image img = Image();
  // One frame of the bar for page of pages, with a click at (x, y) when asked.
  void frame(int page, int pages, std::optional<std::pair<int, int>> click = std::nullopt) {
    testing::tick([&] {
      img = canvas(900, 80);
      if (click) clickAt(click->first, click->second);
      pane p = beginPane(img, "pg", {0, 0, 900, 80});
      pager(p, "t", page, pages, [&](int n) { chosen = n; });
      lastBtn = p.lastBtn;
      p.end();
      endFrame();
    });
  }
};

TEST_F(pagerTest, OnePageDrawsNothing) {
  frame(1, 1);
  EXPECT_TRUE(kit.fields.find("pager.t") == kit.fields.end());
}

TEST_F(pagerTest, TheJumpBoxTakesWholeNumbersAboveZeroAndCapsAtTheLast) {
  frame(1, 10);
  const rect go = lastBtn;
  ASSERT_GT(go.w, 0);
  const auto goAt = std::pair{int(go.x + 4), int(go.y + 4)};
  for (const char* bad : {"0", "-3", "abc", "2x"}) {
    kit.setValue("pager.t", bad);
    chosen = 0;
    frame(1, 10, goAt);
    EXPECT_EQ(chosen, 0) << bad;
    EXPECT_EQ(kit.fields["pager.t"].value, bad) << "ignored text stays";
  }
  kit.setValue("pager.t", " 25 ");
  frame(1, 10, goAt);
  EXPECT_EQ(chosen, 10);
  EXPECT_EQ(kit.value("pager.t"), "");
  testing::saveShot(img, "social/pager");
}

}  // namespace
}  // namespace qm::desk
