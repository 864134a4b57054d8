// Reviewer accounts against the local peer: the list with its limit, a
// reviewer made with a trimmed password that then signs in, a refusal that
// keeps what was typed, and the password in no trace, request log or record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/auth/client.h"
#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/reviewers.h"
#include "internal/desk/shell/trace.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Long enough for the 12-byte minimum, with blanks inside it: trimming may take only the blanks at
// the ends, so the searches below look for the whole phrase.
constexpr const char* kPassword = "tall ships sail";  // 15 bytes

class reviewersPeerTest : public testing::billingPeerTest {
 protected:
  reviewersState& rv() { return *users().rv; }
  // ASSERT_* only leaves the function it stands in, so a failure here is recorded but the calling
  // test still runs on.
  void openPop() {
    pressIn("u.list", "u.reviewers");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "u.reviewers");
  }
  // Tracing is process-wide state: the variable, the recorder's switches and its gathered events
  // are all reset, or the next test would start with tracing on and this test's events in it.
  void TearDown() override {
    ::unsetenv("QM_TRACE");
    {
      // The switch and the event list are changed together under the recorder's mutex.
      std::lock_guard lock(tr.mu);
      tr.on = false;
      tr.evs.clear();
    }
    tr.enabled = false;
    billingPeerTest::TearDown();
  }
};

// Needs no peer: reviewerCanMake is asked directly about a state filled by hand. Limits of 0 and
// -4 both count as 1, so a single listed reviewer already fills them.
TEST(Reviewers, TheButtonWantsANameTwelveBytesOfPasswordAndRoom) {
  reviewersState rv;
  rv.list.resize(0);
  struct Case {
    const char *name, *password;
    std::int64_t max;
    int listed;
    bool busy, want;
  } cases[] = {
      {"rev", "12345678901 ", 3, 0, false, false},    // 11 and a trailing blank
      {"rev", "  123456789012  ", 3, 0, false, true},  // 12 between blanks
      {"  ", "123456789012", 3, 0, false, false},
      {"rev", "123456789012", 0, 0, false, true},      // max 0 counts as 1
      {"rev", "123456789012", 0, 1, false, false},
      {"rev", "123456789012", -4, 1, false, false},
      {"rev", "123456789012", 3, 3, false, false},
      {"rev", "123456789012", 3, 2, false, true},
      {"rev", "123456789012", 3, 0, true, false},       // a creation under way
  };
  // Each case sets the limit, the list and the busy flag afresh, so the order of the cases doesn't
  // matter. Only the number of list entries counts here, hence empty objects.
  for (const Case& c : cases) {
    rv.max = c.max;
    rv.list.assign(static_cast<std::size_t>(c.listed), json::object());
    rv.busy = c.busy;
    EXPECT_EQ(reviewerCanMake(rv, c.name, c.password), c.want) << c.name << "|" << c.password << "|" << c.max;
  }
  rv.max = 0;
  EXPECT_EQ(reviewerLimit(rv), 1);
}

// Tracing starts before the pop-up opens, so the typing, the confirmation and the request all fall
// within the recorded span.
TEST_F(reviewersPeerTest, AReviewerIsMadeAndThePasswordIsInNoTraceOrLog) {
  const std::string dir = (std::filesystem::path(::testing::TempDir()) / "rv-trace").string();
  std::filesystem::create_directories(dir);
  ::setenv("QM_TRACE", dir.c_str(), 1);
  ASSERT_TRUE(enableTrace());
  tr.begin(traceClock::now(), true);

  openPop();
  ASSERT_TRUE(rv().loaded);
  ASSERT_EQ(rv().list.size(), 1u);
  EXPECT_EQ(rv().max, 3);

  kit.setValue("rv.name", " reviewer_two ");
  kit.setValue("rv.pass", std::string("  ") + kPassword + "  ");
  frame();
  EXPECT_TRUE(kit.fields["rv.pass"].masked);
  shot("console/billing/reviewers");
  pressIn("gp.u.reviewers", "rv.make");
  ASSERT_TRUE(kit.modal);
  // The first 43 bytes are the question with the trimmed name and its two line breaks; the text
  // after them is left open.
  EXPECT_EQ(kit.modal->text.substr(0, 43), "Make the reviewer account \"reviewer_two\"?\n\n");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(rv().bad) << rv().msg;
  EXPECT_EQ(rv().msg,
            "The reviewer account \"reviewer_two\" was made. Give Google Play Console the username and the password you "
            "chose.");
  EXPECT_EQ(kit.value("rv.name"), "");
  EXPECT_EQ(kit.value("rv.pass"), "");
  ASSERT_EQ(rv().list.size(), 2u);

  // The trimmed password is the one the account took.
  auth::Client c;
  c.BaseURL = url();
  EXPECT_TRUE(c.LoginWith(ctx(), "reviewer_two", kPassword, "", nullptr));

  const std::string report = tr.finish(dir, traceClock::now(), traceWall::now());
  EXPECT_EQ(report.find(kPassword), std::string::npos);
  // An empty folder would let the loop below pass without having searched anything.
  ASSERT_FALSE(std::filesystem::is_empty(dir));  // the report was written
  for (const auto& f : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(f.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(kPassword), std::string::npos) << f.path();
  }
  // The peer's own records are searched too: the requests it logged and the admin writes it kept.
  EXPECT_EQ(ctl_->Get("/__peer/requests")->body.find(kPassword), std::string::npos);
  EXPECT_EQ(ctl_->Get("/__peer/admin/writes")->body.find(kPassword), std::string::npos);
}

TEST_F(reviewersPeerTest, ARefusalKeepsTheNameButNotThePasswordAndTheLimitHolds) {
  openPop();
  kit.setValue("rv.name", "play_review_1");  // taken
  kit.setValue("rv.pass", kPassword);
  pressIn("gp.u.reviewers", "rv.make");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(rv().bad);
  EXPECT_EQ(rv().msg, "That username is taken.");
  EXPECT_EQ(kit.value("rv.pass"), "");
  EXPECT_TRUE(kit.fields["rv.pass"].ed.seen.empty());  // nor the editor's copy
  EXPECT_EQ(kit.value("rv.name"), "play_review_1");

  // With as many reviewers as may exist, the button stays off.
  rv().max = 1;
  kit.noted.clear();
  frame();
  // The name and password would both pass and nothing is under way after idle(), so it is the
  // limit of 1 that refuses.
  EXPECT_FALSE(reviewerCanMake(rv(), "someone", kPassword));
}

}  // namespace
}  // namespace qm::desk
