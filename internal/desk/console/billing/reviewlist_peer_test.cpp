// The Review list against the local peer: the list with its heading rows,
// an entry's page with "Load more" pressed twice appending one page, a late
// reply for an entry no longer chosen dropped, and a decision recorded.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/reviewlist.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kDevice = "a1b2c3d4e5f6a7b8c9d0";

class reviewListPeerTest : public testing::billingPeerTest {
 protected:
  reviewTab& rl() { return *console().review; }
  void openList() {
    console().openTab(tabReview);
    ASSERT_TRUE(idle());
    frame();
  }
  void stall(const char* path) {
    auto r = ctl_->Post("/__peer/script",
                        json{{"path", path}, {"answer", "stall"}, {"delay_ms", 300}, {"times", 1}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

TEST_F(reviewListPeerTest, LoadMorePressedTwiceAppendsOnePage) {
  openList();
  ASSERT_EQ(rl().rows.size(), 3u);
  EXPECT_EQ(rl().total, 3);
  EXPECT_TRUE(rl().rows[0].value("recent", false));  // recent ones first
  shot("console/billing/review-list");

  rl().openEntry(console(), "device", kDevice);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(rl().detail);
  EXPECT_EQ(rl().events.size(), 3u);
  EXPECT_TRUE(rl().more);
  shot("console/billing/review-entry");

  stall("/api/admin/review-list/activity");
  pressIn("r.det", "r.more");
  const rect more = kit.noted["r.more"];
  frame(int(more.x + more.w / 2), int(more.y + more.h / 2));  // a second press while the page is on its way
  ASSERT_TRUE(idle());
  EXPECT_EQ(rl().events.size(), 6u);
  EXPECT_EQ(rl().events[3].value("details", ""), "event 4");
  EXPECT_TRUE(rl().more);

  // A page for an entry no longer chosen is dropped.
  stall("/api/admin/review-list/activity");
  pressIn("r.det", "r.more");
  rl().openEntry(console(), "device", "short-dev-14ch");
  ASSERT_TRUE(idle());
  EXPECT_EQ(rl().selVal, "short-dev-14ch");
  EXPECT_TRUE(rl().events.empty());
}

TEST_F(reviewListPeerTest, ADecisionIsRecordedAndTheEntryReadAgain) {
  openList();
  rl().openEntry(console(), "address", "198.51.100.23");
  ASSERT_TRUE(idle());
  frame();
  // Already "should be blocked": that button is not shown.
  EXPECT_EQ(kit.noted.count("r.block"), 0u);
  pressIn("r.det", "r.clear");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Mark the address 198.51.100.23 as FINE?\n\nUse this for a shared computer, an office or a carrier "
            "address.");
  EXPECT_EQ(kit.modal->kind, "good");
  kit.modal->finish(true);
  ASSERT_TRUE(drainUntil([&] { return rl().msg == "Done: the address 198.51.100.23 is now \"fine\"."; }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(rl().msg, "") << "the list read again empties the line";
  ASSERT_TRUE(rl().detail);
  EXPECT_EQ((*rl().detail)["entry"]["status"], "clear");
  EXPECT_EQ((*rl().detail)["entry"]["decided_by"], 1013);

  // Under the hide switch the confirmation names no device, yet the
  // request carries the real value.
  hideOn = true;
  rl().openEntry(console(), "device", kDevice);
  ASSERT_TRUE(idle());
  rl().decide(console(), (*rl().detail)["entry"], "block");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text.substr(0, 42), "Mark the device [hidden] as SHOULD BE BLOC");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  auto writes = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  EXPECT_EQ(writes.back()["body"]["value"], kDevice);
}

TEST_F(reviewListPeerTest, EnterInTheSearchBoxSearchesFromTheFirstPage) {
  openList();
  rl().offset = 50;
  kit.setValue("r.q", " 198.51 ");
  kit.focusOn("r.q");
  keyJustHook = [](engine::Key k) { return k == engine::Key::Enter; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  ASSERT_TRUE(idle());
  EXPECT_EQ(rl().offset, 0);
  ASSERT_EQ(rl().rows.size(), 1u);
  EXPECT_EQ(rl().rows[0].value("value", ""), "198.51.100.23");
  EXPECT_EQ(rl().total, 1);
}

}  // namespace
}  // namespace qm::desk
