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
#include "internal/desk/play/attention.h"

#include <mutex>
#include <thread>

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
  // The refund may change the empire's buildings: they are fetched once, and their answer kept.
  std::mutex mu;
  std::vector<std::string> asked;
  s->restFn = [&](const game::Ctx&, std::string_view method, std::string_view path, const nlohmann::json*,
                  nlohmann::json* reply) -> std::expected<void, game::Failure> {
    std::lock_guard lk(mu);
    asked.push_back(std::string(method) + " " + std::string(path));
    *reply = {{"enabled", true}, {"structures", nlohmann::json::array()}};
    return {};
  };
  answer(out[0].id, {{"refund", {{"food", 40}}}});
  EXPECT_EQ(stale, std::vector<int64_t>{5305});
  EXPECT_EQ(s->toast.text, "Soldier was removed from the queue. Everything it cost is refunded.");
  for (int i = 0; i < 200 && panelOf(*s).soc.emp.bld.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain();
  }
  EXPECT_EQ(asked, std::vector<std::string>{"GET /api/empire/buildings"});
  EXPECT_EQ(nlohmann::json::parse(panelOf(*s).soc.emp.bld)["enabled"], true);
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

TEST_F(queueCancelTest, PaneRowsReportTheirRemoveControl) {
  // Two rows in a window's pane at (100, 100); a click at (x, y) when asked.
  auto lines = [&](int x, int y, bool click) {
    std::vector<bool> pressed;
    frame(x, y, click, [&] {
      pane pn = beginPane(img, "test.jobs", rect{100, 100, 400, 300});
      pressed.push_back(timerLineX(pn, *s, "Hall hero  4m 00s", 14, colText, 9001, nowMs + 240000));
      pressed.push_back(timerLineX(pn, *s, "Hall hero  waiting", 14, colDim, 9001, nowMs + 480000));
      pn.end();
    });
    return pressed;
  };
  EXPECT_EQ(lines(-100, -100, false), (std::vector<bool>{false, false}));
  const rect x = kit.noted["Remove from the queue"];
  EXPECT_DOUBLE_EQ(x.y, 100 + 12 + 32 + 2) << "the second row's X, 32 px below the first";
  EXPECT_EQ(lines(int(x.x) + 5, int(x.y) + 5, true), (std::vector<bool>{false, true}));
  EXPECT_EQ(lines(200, 125, true), (std::vector<bool>{false, false})) << "the row itself does nothing here";
  // Touch: a tap selects, the selection shows "Remove", a second tap lets go.
  touchMode = true;
  lines(200, 125, true);
  EXPECT_EQ(econOf(*s).jobSel, (jobSelection{9001, nowMs + 240000}));
  lines(-100, -100, false);
  ASSERT_TRUE(shown("Remove"));
  const rect rm = kit.noted["Remove"];
  EXPECT_EQ(lines(int(rm.x) + 5, int(rm.y) + 5, true), (std::vector<bool>{true, false}));
  lines(200, 125, true);
  EXPECT_EQ(econOf(*s).jobSel, jobSelection{});
  touchMode = false;
}

}  // namespace
}  // namespace qm::desk
