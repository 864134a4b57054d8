#include "internal/desk/shell/framerecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace qm::desk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(FrameRecord, BucketsHitchesAndTheSlowestFrames) {
  frameRecord r;
  // A bucket holds its lower edge: 4 ms is in "4 to 8", 50 ms is a hitch.
  const struct {
    double ms;
    const char* scene;
  } frames[] = {{1, "a"}, {3.99, "a"}, {4, "a"}, {16.7, "b"}, {49.9, "b"}, {50, "c"}, {120, "d"},
                {600, "e"}, {-3, "a"}, {75, "f"}, {300, "g"}};
  for (const auto& f : frames) r.note(f.ms, f.scene);
  EXPECT_EQ(r.frames, 11);
  EXPECT_EQ(r.hitches, 5);
  const std::array<int64_t, 9> want{3, 1, 0, 1, 1, 2, 1, 1, 1};  // a clock that stepped back counts as 0 ms
  EXPECT_EQ(r.counts, want);
  ASSERT_EQ(r.slowest.size(), frameRecord::kept);
  const double slowest[] = {600, 300, 120, 75, 50, 49.9, 16.7, 4};
  static_assert(std::size(slowest) == frameRecord::kept);
  for (size_t i = 0; i < frameRecord::kept; ++i) EXPECT_EQ(r.slowest[i].ms, slowest[i]) << i;
  EXPECT_EQ(r.slowest[0].scene, "e");
  EXPECT_EQ(r.slowest[0].index, 7);
  EXPECT_EQ(r.worstMs(), 600);

  const std::string text = r.text();
  EXPECT_THAT(text, HasSubstr("frames: 11 timed, mean 110.96 ms, worst 600.0 ms, 5 at or over 50 ms\n"));
  EXPECT_THAT(text, HasSubstr("under 4 ms: 3\n"));
  EXPECT_THAT(text, HasSubstr("500 ms and over: 1\n"));
  EXPECT_THAT(text, Not(HasSubstr("8 to 16 ms")));  // an empty bucket is left out
  EXPECT_THAT(text, HasSubstr("frames: slow: 600.0 ms, frame 7 on e (its first)\n"));
}

TEST(FrameRecord, SaysWhatTheSlowFramesDidAndWhichWereAScreensFirst) {
  const int made = engine::workKind("test pictures made"), baked = engine::workKind("test chunks baked");
  ASSERT_NE(made, baked);
  EXPECT_EQ(engine::workKind("test pictures made"), made);  // a name is one kind
  EXPECT_STREQ(engine::workName(baked), "test chunks baked");

  // The counts are the calling thread's: work done on another thread is not this frame's.
  const engine::WorkCounts before = engine::workSoFar();
  engine::countWork(made, 3, 1.25);
  engine::countWork(baked, 2);
  std::thread([&] { engine::countWork(made, 100, 50); }).join();
  const engine::WorkCounts did = engine::workSoFar() - before;
  EXPECT_EQ(engine::describeWork(did), "test pictures made 3 (1.2 ms), test chunks baked 2");
  EXPECT_EQ(engine::describeWork(engine::WorkCounts{}), "");

  frameRecord r;
  r.note(30, "map", did);                    // a screen's first frame
  r.note(20, "map", did, "the castle");      // its second, taking a picture
  r.note(5, "map");
  r.note(40, "market");                      // the market's first
  const std::string text = r.text();
  EXPECT_THAT(text, HasSubstr("frames: slow: 40.0 ms, frame 3 on market (its first)\n"));
  EXPECT_THAT(text, HasSubstr("frames: slow: 30.0 ms, frame 0 on map (its first): test pictures made 3 (1.2 ms), "
                              "test chunks baked 2\n"));
  EXPECT_THAT(text, HasSubstr("frames: slow: 20.0 ms, frame 1 on map, picture the castle: test pictures made 3"));
  EXPECT_EQ(r.worstLaterMs, 20);  // the picture's frame is still the map's second
  EXPECT_THAT(text, HasSubstr("frames: 3 over 16.7 ms, 99th percentile 40.0 ms, worst but a screen's first 20.0 ms\n"));
}

TEST(FrameRecord, PercentileAndFramesOverARefresh) {
  frameRecord r;
  for (int i = 0; i < 99; i++) r.note(i % 2 ? 16.7 : 3.04, "a");  // 16.7 itself is within a refresh
  r.note(16.71, "a");
  EXPECT_EQ(r.overRefresh, 1);
  EXPECT_DOUBLE_EQ(r.percentileMs(99), 16.7);
  EXPECT_DOUBLE_EQ(r.percentileMs(100), 16.8);  // rounded up to the tenth
  EXPECT_DOUBLE_EQ(r.percentileMs(50), 3.1);
  r.note(1e9, "a");  // beyond the steps: counted at their end
  EXPECT_DOUBLE_EQ(r.percentileMs(100), 100);
  EXPECT_EQ(frameRecord{}.percentileMs(99), 0);
}

TEST(FrameRecord, AnEmptyRecordSaysSo) {
  const frameRecord r;
  EXPECT_EQ(r.text(), "frames: 0 timed, mean 0.00 ms, worst 0.0 ms, 0 at or over 50 ms\n");
  EXPECT_GT(peakMemoryMiB(), 0);
}

// Each mapping's resident size goes to what backs it: a file, the heap, a
// thread's stack (the anonymous mapping right after its one-page guard, or
// the first thread's), or other anonymous memory; a guard page away from
// its stack, or one that is not a page, makes no stack of what follows.
TEST(FrameRecord, ResidentMemoryIsCountedByWhatBacksIt) {
  const std::string smaps =
      "55d0a0000000-55d0a0100000 r-xp 00000000 08:01 1234                       /usr/bin/qm desk\n"
      "Size:               1024 kB\n"
      "Rss:                 700 kB\n"
      "VmFlags: rd ex mr mw me\n"
      "55d0a1000000-55d0a2000000 rw-p 00000000 00:00 0                          [heap]\n"
      "Rss:                5000 kB\n"
      "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
      "Rss:                   0 kB\n"
      "7f0000001000-7f0000801000 rw-p 00000000 00:00 0 \n"
      "Rss:                  40 kB\n"
      "7f0000900000-7f0000901000 ---p 00000000 00:00 0 \n"
      "Rss:                   0 kB\n"
      "7f0000a00000-7f0000b00000 rw-p 00000000 00:00 0 \n"  // not right after the guard
      "Rss:                 300 kB\n"
      "7f0000b00000-7f0000b02000 ---p 00000000 00:00 0 \n"  // two pages: no guard
      "7f0000b02000-7f0000c00000 rw-p 00000000 00:00 0 \n"
      "Rss:                  20 kB\n"
      "7f0001000000-7f0001100000 r--p 00000000 08:01 99                         /usr/lib/libfreetype.so.6\n"
      "Rss:                 100 kB\n"
      "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n"
      "Rss:                  12 kB\n"
      "7ffc00100000-7ffc00102000 r-xp 00000000 00:00 0                          [vdso]\n"
      "Rss:                   4 kB\n";
  const residentKinds k = residentByKind(smaps);
  EXPECT_EQ(k.files, 800);
  EXPECT_EQ(k.heap, 5000);
  EXPECT_EQ(k.stacks, 52);
  EXPECT_EQ(k.threadStacks, 2);
  EXPECT_EQ(k.anonymous, 324);
  EXPECT_EQ(k.total, 6176);

  const residentKinds self = residentByKind();
  EXPECT_GT(self.files, 0);
  EXPECT_GE(self.threadStacks, 1);
  EXPECT_EQ(self.total, self.files + self.heap + self.stacks + self.anonymous);
}

}  // namespace
}  // namespace qm::desk
