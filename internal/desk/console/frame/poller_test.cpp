#include "internal/desk/console/frame/poller.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using std::chrono::milliseconds;

// One request in flight; a reply replaced by a newer request, or asked for
// data the page no longer wants, is dropped; failures stretch the wait.
TEST(poller, OneInFlightOlderRepliesDroppedLongerWaitsAfterFailures) {
  poller p;
  p.period = milliseconds(1000);
  p.longest = milliseconds(5000);
  auto t0 = poller::clock::time_point{} + std::chrono::hours(1);
  ASSERT_TRUE(p.due(t0, "/a"));
  auto n1 = p.begin(t0, "/a");
  EXPECT_FALSE(p.due(t0 + milliseconds(5000), "/a"));  // still in flight
  EXPECT_TRUE(p.accept(n1, true));
  EXPECT_FALSE(p.due(t0 + milliseconds(999), "/a"));
  EXPECT_TRUE(p.due(t0 + milliseconds(1000), "/a"));
  EXPECT_TRUE(p.due(t0 + milliseconds(10), "/b"));  // another key asks at once

  // The page moved on to "/b" while "/a" was asked: the reply is dropped.
  auto n2 = p.begin(t0, "/a");
  EXPECT_FALSE(p.due(t0, "/b"));
  EXPECT_FALSE(p.accept(n2, true));
  EXPECT_TRUE(p.due(t0, "/b"));
  // A reply of an earlier number than the latest is dropped.
  auto n3 = p.begin(t0, "/b");
  EXPECT_FALSE(p.accept(n3 - 1, true));
  EXPECT_TRUE(p.busy);

  // Failures in a row double the wait up to the longest; a success resets it.
  struct Case {
    int failures;
    long long wait;
  };
  for (auto c : {Case{0, 1000}, Case{1, 2000}, Case{2, 4000}, Case{3, 5000}, Case{30, 5000}}) {
    p.failures = c.failures;
    EXPECT_EQ(p.wait().count(), c.wait) << c.failures;
  }
  p.failures = 0;
  EXPECT_TRUE(p.accept(n3, false));
  EXPECT_EQ(p.failures, 1);
  EXPECT_FALSE(p.due(t0 + milliseconds(1999), "/b"));
  EXPECT_TRUE(p.due(t0 + milliseconds(2000), "/b"));
  p.reset();
  EXPECT_TRUE(p.due(t0, "/b"));
}

// Keys in order, values escaped; equal keys keep their order.
TEST(sortedQuery, OrdersByKeyAndEscapes) {
  EXPECT_EQ(sortedQuery({}), "");
  EXPECT_EQ(sortedQuery({{"q", "a b"}, {"kind", "x&y"}, {"before", "9"}, {"kind", "z"}}),
            "?before=9&kind=x%26y&kind=z&q=a%20b");
}

}  // namespace
}  // namespace qm::desk
