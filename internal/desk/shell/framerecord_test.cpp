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

}  // namespace
}  // namespace qm::desk
