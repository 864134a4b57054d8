// Job rows and cancelling: the "X" on the desktop, selecting and "Remove"
// on a touch screen, the confirmation's wording, the "cancel_queue" order
// and what the player reads after it.
#include <gtest/gtest.h>

#include "core/game/replies.h"
#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

class queueCancelTest : public testing::econTest {
 protected:
  game::Entity barracks;
  game::QueueItem job{"unit", 50, nowMs + 60000};
  std::vector<int64_t> stale;
  int sped = 0;

  void SetUp() override {
    econTest::SetUp();
    barracks.ID = 5305, barracks.Type = 11, barracks.Class = "building", barracks.Owner = 1001;
    playHook.queueStale = [this](playScene&, int64_t e) { stale.push_back(e); };
  }
  // One frame of the job's row at y 40 (and a second job below it); a click at (x, y) when asked.
  void rows(int x, int y, bool click, bool withSpeedup = false) {
    frame(x, y, click, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {20, 20, 280, 400}, p.x = 20, p.w = 280, p.y = 40;
      jobRow(*s, p, barracks, job, "Soldier  0m 60s", colText,
             withSpeedup ? std::function<void()>([this] { ++sped; }) : nullptr);
      jobRow(*s, p, barracks, game::QueueItem{"unit", 50, nowMs + 120000}, "Soldier  waiting", colDim, nullptr);
    });
  }
};

TEST(queueCancel, JobTextsAreCutToTheirRoom) {
  EXPECT_EQ(jobText("Soldier  1m 00s", 300), "Soldier  1m 00s");
  EXPECT_EQ(jobText("A very long job name indeed", 75), "A very lo") << "10 characters of room keep 9";
  EXPECT_EQ(jobText("Soldier", 10), "Sol") << "never fewer than 4 characters of room";
  EXPECT_EQ(jobText("Sold", 0), "Sold");
}

TEST_F(queueCancelTest, OnTheDesktopTheXAsksAndRemoveSendsTheOrder) {
  rows(-100, -100, false);
  EXPECT_TRUE(shown("Remove from the queue")) << "each row has its X";
  testing::expectRect(kit.noted["Remove from the queue"], rect{300 - 26, 40 + 28 + 2, 26, 22});
  EXPECT_FALSE(shown("Remove"));
  shot(img, "jobs-desk");
  // A click on the row itself selects nothing on the desktop.
  rows(60, 52, true);
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{});
  EXPECT_FALSE(s->dlg);
  rows(300 - 13, 52, true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Remove from the queue");
  std::string all;
  for (const auto& l : s->dlg->lines) all += l + " ";
  EXPECT_EQ(all, "Remove Soldier from the training queue? Everything it cost is refunded. ");
  frame(-100, -100, false, [&] { s->drawDialog(g, img); });
  shot(img, "remove-confirm");
  // "Keep" sends nothing.
  press("Keep");
  EXPECT_TRUE(out.empty());
  rows(300 - 13, 52, true);
  press("Remove");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "cancel_queue");
  EXPECT_EQ(out[0].fields, (nlohmann::json{{"entity", 5305}, {"ready_at", nowMs + 60000}}));
  EXPECT_TRUE(stale.empty()) << "nothing changes before the answer";
  answer(out[0].id, {{"refund", {{"food", 40}}}});
  EXPECT_EQ(stale, std::vector<int64_t>{5305});
  EXPECT_EQ(s->toast.text, "Soldier was removed from the queue. Everything it cost is refunded.");
}

TEST_F(queueCancelTest, RefusalsSayWhyAndTheQueueIsReadAgain) {
  struct row {
    const char* code;
    const char* toast;
  } rows_[] = {{"queue_changed", "The queue changed meanwhile: nothing was removed. Look at it again."},
               {"forbidden", "Forbidden."}};
  for (const row& r : rows_) {
    out.clear(), stale.clear();
    removeJob(*s, 5305, nowMs + 60000, "Soldier");
    ASSERT_EQ(out.size(), 1u);
    answer(out[0].id, {}, r.code);
    EXPECT_EQ(stale, std::vector<int64_t>{5305}) << r.code;
    EXPECT_EQ(s->toast.text, r.toast) << r.code;
  }
  // Research gets its own wording.
  askRemoveNamed(*s, 5308, nowMs, "Steel Saws", true);
  std::string all;
  for (const auto& l : s->dlg->lines) all += l + " ";
  EXPECT_EQ(all, "Remove the research of Steel Saws from the research queue? Everything it cost is refunded. ");
}

TEST_F(queueCancelTest, OnATouchScreenATapSelectsAndRemoveAsks) {
  touchMode = true;
  rows(-100, -100, false);
  EXPECT_FALSE(shown("Remove from the queue")) << "no X on a touch screen";
  EXPECT_FALSE(shown("Remove"));
  rows(60, 55, true);  // the first row, 38 high
  EXPECT_EQ(econOf(*s).jobSel, (jobSelection{5305, nowMs + 60000}));
  rows(-100, -100, false);
  ASSERT_TRUE(shown("Remove"));
  const rect rm = kit.noted["Remove"];
  EXPECT_DOUBLE_EQ(rm.y, 43);
  EXPECT_DOUBLE_EQ(rm.x + rm.w, 300);
  shot(img, "jobs-touch");
  // A second tap on the row lets it go; a tap on another row takes that one.
  rows(60, 55, true);
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{});
  rows(60, 55 + 38, true);
  EXPECT_EQ(econOf(*s).jobSel, (jobSelection{5305, nowMs + 120000}));
  rows(60, 55, true);
  rows(-100, -100, false);
  rows(int(kit.noted["Remove"].x) + 5, 55, true);
  ASSERT_TRUE(s->dlg);
  press("Remove");
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{}) << "gone even before the answer";
  answer(out.back().id, {}, "queue_changed");
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{});
  // The speed-up button runs its action and neither selects nor asks.
  s->dlg.reset();
  rows(-100, -100, false, true);
  ASSERT_TRUE(shown("Speed up"));
  const rect sp = kit.noted["Speed up"];
  rows(int(sp.x) + 5, int(sp.y) + 5, true, true);
  EXPECT_EQ(sped, 1);
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{});
  EXPECT_FALSE(s->dlg);
  touchMode = false;
}

}  // namespace
}  // namespace qm::desk
