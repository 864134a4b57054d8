#include "internal/desk/shell/framerecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  const double slowest[] = {600, 300, 120, 75, 50};
  for (size_t i = 0; i < frameRecord::kept; ++i) EXPECT_EQ(r.slowest[i].ms, slowest[i]) << i;
  EXPECT_EQ(r.slowest[0].scene, "e");
  EXPECT_EQ(r.slowest[0].index, 7);
  EXPECT_EQ(r.worstMs(), 600);

  const std::string text = r.text();
  EXPECT_THAT(text, HasSubstr("frames: 11 timed, mean 110.96 ms, worst 600.0 ms, 5 at or over 50 ms\n"));
  EXPECT_THAT(text, HasSubstr("under 4 ms: 3\n"));
  EXPECT_THAT(text, HasSubstr("500 ms and over: 1\n"));
  EXPECT_THAT(text, Not(HasSubstr("8 to 16 ms")));  // an empty bucket is left out
  EXPECT_THAT(text, HasSubstr("frames: slow: 600.0 ms, frame 7 on e\n"));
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
