// The Pending deletions tab and the profile's deletion block against the
// local peer: the list, a row leading to its account, and the cancellation
// with a reason that must be long enough.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/deletions.h"
#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class deletionsPeerTest : public testing::accountsPeerTest {
 protected:
  deletionsTab& tab() { return *console().deletions; }
  json writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body); }
};

TEST_F(deletionsPeerTest, ListLeadsToTheAccountWhoseDeletionIsCancelled) {
  console().openTab(tabDeletions);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().loaded);
  ASSERT_EQ(tab().rows.size(), 2u);
  const json* pending = nullptr;
  int pendingRow = -1;
  for (std::size_t i = 0; i < tab().rows.size(); ++i)
    if (tab().rows[i].value("username", "") == "oldtimer") pending = &tab().rows[i], pendingRow = int(i);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->value("pending", false));
  EXPECT_GT(pending->value("next_at", std::int64_t{0}), 0);
  shot("console/accounts/deletions");

  // A click on the row opens the account on the Users tab (rows are 30 px
  // high and the last ends where the table does).
  kit.noted.clear();
  frame();
  const rect end = kit.noted["deletions.end"];
  ASSERT_GT(end.w, 0);
  const int n = int(tab().rows.size());
  frame(int(end.x + 40), int(end.y - 15 - 30 * (n - 1 - pendingRow)));
  ASSERT_TRUE(idle());
  ASSERT_EQ(console().tab, tabUsers);
  EXPECT_EQ(users().sel, 1004);
  ASSERT_TRUE(users().prof);
  const json& del = (*users().prof)["deletion"];
  EXPECT_EQ(del["next_why"], "final notice");
  EXPECT_EQ(del["log"].size(), 2u);
  shot("console/accounts/profile-deletion");

  // Four letters and blanks are refused on the profile's line; nothing is
  // sent and the cancel has to be asked again.
  pressOn("u.canceldel");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.substr(0, 34), "Cancel the deletion of \"oldtimer\"?");
  kit.setValue("modal.input", "  abcd   ");
  kit.modal->finish(true);
  EXPECT_EQ(users().msg, "Write the reason first (5 characters or more).");
  EXPECT_TRUE(users().msgBad);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().pending, 0);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/users/1004/cancel-deletion").empty());

  pressOn("u.canceldel");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.value("modal.input"), "") << "emptied when the modal opens";
  kit.setValue("modal.input", " abcde ");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().msg, "Done: the deletion of oldtimer was cancelled.");
  EXPECT_FALSE(users().msgBad);
  EXPECT_FALSE(users().prof->contains("deletion"));
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.canceldel"), 0u);  // the block is gone
  (*users().prof)["deletion"] = json::object();    // an empty record is none
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("u.canceldel"), 0u);
  EXPECT_EQ(writes().back()["body"], (json{{"reason", "abcde"}}));

  // A second cancel of the same account is refused by the server.
  users().askCancelDeletion(console(), *users().prof);
  kit.setValue("modal.input", "again please");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(users().msgBad);
  EXPECT_EQ(users().msg, "No deletion of this account is under way.");

  console().openTab(tabDeletions);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().rows.size(), 1u);
}

// While the tab is shown the list is read again 30 s after the last read,
// after failed reads as after good ones; a failure shows only its error.
TEST_F(deletionsPeerTest, TheListIsReadAgainEvery30SecondsAfterFailuresToo) {
  console().openTab(tabDeletions);
  ASSERT_TRUE(idle());
  const std::size_t asked = requestsTo("GET", "/api/admin/deletions").size();
  script({{"path", "/api/admin/deletions"}, {"method", "GET"}, {"answer", "unavailable"}, {"times", 2}});
  for (std::size_t n = 1; n <= 3; ++n) {
    tab().pl.at -= std::chrono::seconds(31);
    ASSERT_TRUE(idle());
    EXPECT_EQ(requestsTo("GET", "/api/admin/deletions").size(), asked + n);
    EXPECT_EQ(tab().err.empty(), n == 3) << n;
    EXPECT_EQ(tab().rows.size(), 2u) << "the rows stay";
  }
}

}  // namespace
}  // namespace qm::desk
