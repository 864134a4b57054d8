#include "internal/desk/shell/problem.h"

#include <condition_variable>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/desk/shell/build_info.h"
#include "platform/testing_files.h"

namespace qm::desk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const problemClock::time_point t0 = problemClock::from_time_t(1'700'000'000);

TEST(LogOnce, RepeatsWithinTenSecondsAreFoldedIntoTheNextLine) {
  problemLog p;
  int written = 0;
  for (int i = 0; i < 20; ++i) {
    if (p.once(t0 + i * 150ms, "slow", "slow frame")) written++;
  }
  EXPECT_EQ(written, 1);
  EXPECT_EQ(p.once(t0 + 10s, "slow", "slow frame"), "slow frame (19 more like it in the last seconds)");
  EXPECT_FALSE(p.once(t0 + 19999ms, "slow", "slow frame"));
  EXPECT_EQ(p.once(t0 + 20s, "slow", "slow frame"), "slow frame (1 more like it in the last seconds)");
  // The count went out with that line; a percent sign stays as it is.
  EXPECT_EQ(p.once(t0 + 30s, "slow", "100% slow"), "100% slow");
  // Other keys are counted on their own.
  EXPECT_TRUE(p.once(t0 + 20s, "send:build", "x"));
}

TEST(LogOnce, TheTwoHundredAndFirstKeyEmptiesTheTable) {
  problemLog p;
  ASSERT_TRUE(p.once(t0, "held", "held line"));
  EXPECT_FALSE(p.once(t0 + 1s, "held", "held line"));  // held back, counted
  for (int i = 0; i < 200; ++i) p.once(t0 + 2s, "key" + std::to_string(i), "x");
  // 201 keys are now known: the next line starts a new table, and the held
  // key is written again at once without its lost count.
  EXPECT_TRUE(p.once(t0 + 3s, "another", "x"));
  EXPECT_EQ(p.once(t0 + 3s, "held", "held line"), "held line");
}

TEST(FrameWatch, TheFirstTickLogsScreenAndMemoryButNeverASlowFrame) {
  problemLog p;
  watchLines l = p.watch(t0, "loginScene", 1280, 720);
  EXPECT_EQ(l.screen, "screen: loginScene (1280x720)");
  EXPECT_TRUE(l.memoryDue);
  EXPECT_FALSE(l.slow);

  l = p.watch(t0 + 16ms, "loginScene", 1280, 720);
  EXPECT_FALSE(l.screen);
  EXPECT_FALSE(l.memoryDue);
  l = p.watch(t0 + 30s, "homeScene", 1600, 900);  // 30 s since the memory line; a gap of 30 s is slow
  EXPECT_EQ(l.screen, "screen: homeScene (1600x900)");
  EXPECT_TRUE(l.memoryDue);
  EXPECT_EQ(l.slow, "slow frame: 29984 ms between two frames on homeScene");
}

TEST(FrameWatch, OnlyGapsAbove250MsAndBelowAMinuteAreSlow) {
  struct {
    std::chrono::nanoseconds gap;
    const char* want;  // null: not slow
  } cases[] = {
      {250ms, nullptr},
      {250ms + 1ns, "slow frame: 250 ms between two frames on playScene"},
      {251ms, "slow frame: 251 ms between two frames on playScene"},
      {59999ms, "slow frame: 59999 ms between two frames on playScene"},
      {60s, nullptr},
      {5min, nullptr},
  };
  for (const auto& c : cases) {
    problemLog p;
    p.watch(t0, "playScene", 1, 1);
    auto l = p.watch(t0 + std::chrono::duration_cast<problemClock::duration>(c.gap), "playScene", 1, 1);
    if (c.want) {
      EXPECT_EQ(l.slow, c.want) << c.gap.count();
    } else {
      EXPECT_FALSE(l.slow) << c.gap.count();
    }
  }
}

TEST(FrameWatch, TheMemoryLineHasItsFiguresInOrder) {
  EXPECT_THAT(memoryLine(), ::testing::MatchesRegex(
                                "memory: heap [0-9]+ MB in use, [0-9]+ MB from the system, [1-9][0-9]* threads, "
                                "[0-9]+ MB resident"));
}

TEST(Durations, ReadAsHoursMinutesAndSeconds) {
  EXPECT_EQ(durationText(0s), "0s");
  EXPECT_EQ(durationText(25s), "25s");
  EXPECT_EQ(durationText(65s), "1m5s");
  EXPECT_EQ(durationText(120s), "2m0s");
  EXPECT_EQ(durationText(7203s), "2h0m3s");
}

// A helper thread parked in a function the dump must name.
std::mutex parkMu;
std::condition_variable parkCv;
bool parkDone = false, parked = false;
[[gnu::noinline]] void parkedInTheFreezeTest() {
  std::unique_lock lock(parkMu);
  parked = true;
  parkCv.notify_all();
  parkCv.wait(lock, [] { return parkDone; });
}

TEST(FreezeWatch, ABlockedUIThreadWritesOneHangFilePerFreezeWithEveryThreadsStack) {
  auto dir = platform::testing::freshDir("qm-freeze-", "hang");
  fs::create_directories(dir);
  fs::path hang = dir / "applog-hang.txt";
  problemLog p;

  // Before the first frame nothing is written, however long it takes.
  EXPECT_FALSE(p.checkFreeze(t0 + 1h, dir.string()));
  EXPECT_FALSE(fs::exists(hang));

  std::thread parker(parkedInTheFreezeTest);
  {
    std::unique_lock lock(parkMu);
    parkCv.wait(lock, [] { return parked; });
  }
  p.watch(t0, "playScene", 1280, 720);
  // Checks every 5 s through a two-minute block: the one at 20 s writes.
  int writes = 0;
  for (int s = 5; s <= 120; s += 5) {
    if (p.checkFreeze(t0 + std::chrono::seconds(s), dir.string())) {
      writes++;
      EXPECT_EQ(s, 20);
    }
  }
  EXPECT_EQ(writes, 1);
  {
    std::lock_guard lock(parkMu);
    parkDone = true;
  }
  parkCv.notify_all();
  parker.join();

  std::string text = platform::testing::readAll(hang);
  EXPECT_EQ(platform::testing::modeOf(hang), 0600u);
  EXPECT_THAT(text, ::testing::ContainsRegex("^no frame for 20s \\(last frame at "
                                             "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}\\); " +
                                             std::string(buildNameText) + "; threads:\n\n"));
  EXPECT_THAT(text, HasSubstr("the freeze watch]:\n"));
  EXPECT_THAT(text, HasSubstr("parkedInTheFreezeTest"));  // another thread's own stack
  EXPECT_THAT(text, ::testing::Not(HasSubstr("did not give its stack")));

  // A frame ends the freeze; the next freeze writes again.
  p.watch(t0 + 121s, "playScene", 1280, 720);
  EXPECT_FALSE(p.checkFreeze(t0 + 125s, dir.string()));
  fs::remove(hang);
  EXPECT_TRUE(p.checkFreeze(t0 + 145s, dir.string()));
  EXPECT_THAT(platform::testing::readAll(hang), StartsWith("no frame for 24s"));
}

}  // namespace
}  // namespace qm::desk
