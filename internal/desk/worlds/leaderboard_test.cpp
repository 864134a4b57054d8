#include "internal/desk/worlds/leaderboard.h"

#include <gtest/gtest.h>

#include "internal/desk/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

// What holds the pop-up as the mailbox and the worlds scene do.
struct lbHost : scene {
  std::shared_ptr<leaderboardPop> lb;
  bool closed = false;
  void update(Game&) override {}
  void draw(Game& g, Image& dst) override {
    if (lb && drawLeaderboardPop(g, dst, *lb)) {
      lb.reset();
      closed = true;
    }
  }
  const char* typeName() const override { return "lbHost"; }
};

class leaderboardTest : public testing::worldsTest {
 protected:
  lbHost& host() { return dynamic_cast<lbHost&>(*g.current); }
  leaderboardPop& pop() { return *host().lb; }
  void openPop(const char* world) {
    auto h = std::make_unique<lbHost>();
    h->lb = std::make_shared<leaderboardPop>();
    h->lb->world = world;
    h->lb->load(g);
    g.setScene(std::move(h));
    settle();
  }
  void settle() { ASSERT_TRUE(drainUntil([&] { return !host().lb || !pop().loading; })); }
  // The panel's corner on the current window.
  std::pair<double, double> corner() const {
    double W = std::min(720.0, g.w - 24.0), H = std::min(W >= 620 ? 560.0 : 900.0, g.h - 24.0);
    return {std::floor((g.w - W) / 2), std::floor((g.h - H) / 2)};
  }
  // Pixels in r within a few steps of c (text is antialiased).
  int nearly(rect r, RGBA c) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) n += testing::near(screen.at(x, y), c, 6);
    return n;
  }
  void click(double x, double y) {
    frame(static_cast<int>(x), static_cast<int>(y));
    settle();
  }
};

TEST_F(leaderboardTest, ThirtyRowsOnThreePagesAndTheBoardTabs) {
  as("ada", testing::kAdaPassword);
  openPop("winter cup");
  ASSERT_TRUE(pop().data) << pop().err;
  EXPECT_EQ(pop().board, "top empires");
  EXPECT_EQ(pop().data->Rows.size(), 12u);
  auto [px, py] = corner();
  const double by = py + 560 - 52 + 10, prevX = px + 30, nextX = px + 160;
  frame();
  // The top three with prizes are gold; the fourth is plain text.
  double firstRow = py + 108 + 50;
  EXPECT_GT(nearly({px + 20, firstRow, 20, 16}, colGold), 0);
  EXPECT_EQ(nearly({px + 20, firstRow + 3 * 26, 20, 16}, colGold), 0);
  EXPECT_GT(nearly({px + 20, firstRow + 3 * 26, 20, 16}, colText), 0);
  testing::saveShot(screen, "leaderboards-wide");

  auto asked = pop().asked;
  click(prevX, by);  // Previous on the first page is disabled
  EXPECT_EQ(pop().asked, asked);
  for (int off : {12, 24}) {
    click(nextX, by);
    ASSERT_TRUE(pop().data);
    EXPECT_EQ(pop().data->Offset, off);
  }
  EXPECT_EQ(pop().data->Rows.size(), 6u);
  EXPECT_EQ(pop().data->Rows.back().Rank, 30);
  asked = pop().asked;
  click(nextX, by);  // Next on the last page is disabled
  EXPECT_EQ(pop().asked, asked);
  frame();
  testing::saveShot(screen, "leaderboards-last-page");
  click(prevX, by);
  EXPECT_EQ(pop().data->Offset, 12);

  // The current tab does nothing; the other starts its board at 0.
  const double tabY = py + 64 + 16, tabW = (720 - 40 - 8) / 2.0;
  asked = pop().asked;
  click(px + 40, tabY);
  EXPECT_EQ(pop().asked, asked);
  click(px + 20 + tabW + 8 + 20, tabY);
  EXPECT_EQ(pop().board, "kings");
  EXPECT_EQ(pop().data->Offset, 0);
  EXPECT_EQ(pop().data->Total, 2);
  // Only the reply to the last page asked is shown: an earlier one that
  // arrives after it is dropped.
  pop().board = "top empires";
  pop().offset = 24;
  pop().load(g);
  std::function<void()> earlier;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !(earlier = g.events->take()) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(earlier);
  pop().board = "kings";
  pop().offset = 0;
  pop().load(g);
  settle();
  earlier();
  EXPECT_EQ(pop().data->Board, "kings");
  EXPECT_EQ(pop().board, "kings");
  EXPECT_FALSE(pop().loading);
}

TEST_F(leaderboardTest, NarrowLayoutAndAFailureThatStillCloses) {
  as("ada", testing::kAdaPassword);
  size(600, 800);
  openPop("winter cup");
  ASSERT_TRUE(pop().data);
  frame();
  auto [px, py] = corner();
  EXPECT_EQ(px, 12);  // a 576-px panel
  // The prizes stand under the names: the first row's reward icons begin at the player column.
  double rowStep = std::clamp((py + 776 - 60 - (py + 128 + 50)) / 12, 26.0, 52.0);
  EXPECT_GT(rowStep, 26);
  EXPECT_GT(inked({px + 66, py + 178 + 18 - 3, 18, 18}), 100);
  testing::saveShot(screen, "leaderboards-narrow");

  size(1280, 720);
  openPop("no such world");
  EXPECT_FALSE(pop().err.empty());
  EXPECT_FALSE(pop().data);
  frame();
  testing::saveShot(screen, "leaderboards-error");
  auto [cx, cy] = corner();
  frame(static_cast<int>(cx + 720 - 100), static_cast<int>(cy + 20));
  EXPECT_TRUE(host().closed);

  // A reply for a pop-up already dropped reaches nothing: its closure is
  // posted and run (the sanitizer build catches a write into the freed
  // pop-up), and the host shows no pop-up again.
  drainFor(std::chrono::milliseconds(0));
  const size_t before = g.events->posted();
  auto gone = std::make_shared<leaderboardPop>();
  gone->world = "winter cup";
  gone->load(g);
  std::weak_ptr<leaderboardPop> watch = gone;
  gone.reset();
  ASSERT_TRUE(watch.expired());
  ASSERT_TRUE(testing::waitPosted(g, before + 1));
  drainFor(std::chrono::milliseconds(0));
  EXPECT_FALSE(host().lb);
}

}  // namespace
}  // namespace qm::desk
