// Staff mail against the local peer: the form kept per account, the reward
// confirmed as it is sent, the player claiming it in their mailbox and the
// history showing the claim; a refused send keeps the form.
#include <gtest/gtest.h>

#include "core/auth/mailbox.h"
#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/users.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Plays a staff member's clicks on the Users tab against the local peer. An ASSERT that fails
// inside a helper ends that helper only; the calling test runs on.
class mailPeerTest : public testing::accountsPeerTest {
 protected:
  // Closes any pop-up left open, then waits twice: for the profile, which must be there before its
  // mail button is pressed, and for what the pop-up itself asks for, so that callers find the mail
  // list and item choices ready.
  void openFor(std::int64_t id) {
    console().closePop();
    users().open(console(), id);
    ASSERT_TRUE(idle());
    pressOn("u.mail");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "u.mail");
  }
  // The count is text, as typed, so that bad input such as "ten" can be passed too.
  void addItem(const std::string& id, const char* n) {
    kit.setChoice("u.mail.item", id);
    kit.setValue("u.mail.itemn", n);
    pressOn("u.mail.add");
  }
};

TEST_F(mailPeerTest, ARewardIsSentConfirmedAndClaimed) {
  openFor(1001);  // ada
  ASSERT_TRUE(users().mail.sent);
  EXPECT_EQ((*users().mail.sent)["mails"].size(), 8u);
  ASSERT_FALSE(users().mail.opts.empty());
  shot("console/accounts/mail-history");

  // Bad counts and a missing title are refused in the form.
  for (const char* n : {"0", "1001", "ten", ""}) {
    // 0 and 1001 lie just outside the range. None of the four may leave a line, or the size of 2
    // checked below would not hold.
    addItem("speedup_1h", n);
    EXPECT_EQ(users().mail.msg, "How many: a number from 1 to 1,000.") << n;
  }
  addItem("speedup_1h", "2");
  addItem("vision_orb", "1");
  addItem("speedup_1h", "3");  // the same item: one line of 5
  ASSERT_EQ(users().mail.items.size(), 2u);
  EXPECT_EQ(users().mail.items[0].n, 5);
  // A good add also clears the message that the bad counts left.
  EXPECT_EQ(users().mail.msg, "");
  // Items alone are not enough: without a title the send stops before any question is raised.
  pressOn("u.mail.send");
  EXPECT_EQ(users().mail.msg, "Write a title first.");
  EXPECT_FALSE(kit.modal);

  // The blanks around the title must be gone from both the question and the request.
  kit.setValue("u.mail.title", "  Sorry for the outage ");
  kit.setValue("u.mail.qmc", "2500");
  kit.setChoice("u.mail.am", "1");
  kit.setChoice("u.mail.wm", "3");
  shot("console/accounts/mail");
  pressOn("u.mail.send");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Send this mail to \"ada\"?\n\nTitle: Sorry for the outage\nReward: 2,500 QMC, 5 x Speed-up, 1 hour, 1 x "
            "Vision Orb, 1 month of account membership, 3 months of world membership (the player chooses the world)"
            "\n\nIt cannot be taken back. The send is recorded in the account's log.");
  // Answers yes; the write can be looked for only once the console is idle again.
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().mail.msg, "Sent to ada.");
  EXPECT_TRUE(users().mail.items.empty());
  EXPECT_EQ(kit.value("u.mail.title"), "");
  // The newest write the peer recorded is this send. The lines of 2 and 3 go out as one count of
  // 5, and the empty text is sent as "", not left out.
  auto w = json::parse(ctl_->Get("/__peer/admin/writes")->body).back();
  EXPECT_EQ(w["body"], (json{{"title", "Sorry for the outage"},
                             {"text", ""},
                             {"reward",
                              {{"qmc", 2500},
                               {"account_months", 1},
                               {"world_months", 3},
                               {"items", {{"speedup_1h", 5}, {"vision_orb", 1}}}}}}));

  // The player claims it; the history shows the claim.
  auto ada = client_.LoginWith(ctx(), "ada", "correct horse battery staple", "", nullptr);
  ASSERT_TRUE(ada) << ada.error().text();
  auto box = client_.Mailbox(ctx(), ada->Token);
  ASSERT_TRUE(box);
  // The mail just sent is the first of the box. This is a reference into box, which must outlive
  // it.
  const auth::Mail& sent = box->Mails.front();
  EXPECT_EQ(sent.Title, "Sorry for the outage");
  ASSERT_TRUE(client_.MailClaim(ctx(), ada->Token, sent.ID, ""));
  // The claim was made outside the console, so the list must be read again to show it.
  users().loadMailList(console());
  ASSERT_TRUE(idle());
  const json& first = (*users().mail.sent)["mails"][0];
  EXPECT_GT(first.value("claimed_at", std::int64_t{0}), 0);
  EXPECT_EQ(mailShortWords(first), "2,500 QMC, 5 x Speed-up, 1 hour, 1 x Vision Orb, 1 month account, 3 months world (claimed)");

  // A refused send keeps what was typed.
  kit.setValue("u.mail.title", "Again");
  // The script names POST because the mail list is read from the same path.
  auto f = ctl_->Post("/__peer/script", json{{"path", "/api/admin/users/1001/mail"}, {"method", "POST"},
                                             {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "Not now."}}}}}}
                                            .dump(),
                      "application/json");
  ASSERT_TRUE(f && f->status == 200) << (f ? f->body : "");
  pressOn("u.mail.send");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(users().mail.bad);
  // The line shows the reply's message, not its error word "busy".
  EXPECT_EQ(users().mail.msg, "Not now.");
  EXPECT_EQ(kit.value("u.mail.title"), "Again");
}

TEST_F(mailPeerTest, TheFormBelongsToOneAccount) {
  openFor(1001);
  kit.setValue("u.mail.title", "Kept");
  addItem("vision_orb", "4");
  // Closing the pop-up and pressing the button again, with the same account open, must not empty
  // the form.
  console().closePop();
  pressOn("u.mail");
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("u.mail.title"), "Kept");
  EXPECT_EQ(users().mail.items.size(), 1u);

  // Another account: an empty form, the items asked for again; a late mail
  // list of the first account is dropped.
  auto s = ctl_->Post("/__peer/script", json{{"path", "/api/admin/users/1001/mail"}, {"answer", "stall"}, {"delay_ms", 600}}.dump(),
                      "application/json");
  ASSERT_TRUE(s && s->status == 200);
  // Starts a list read for the first account that is still stalled when the next one is opened.
  users().loadMailList(console());
  frame();
  openFor(1003);  // mira
  EXPECT_EQ(kit.value("u.mail.title"), "");
  EXPECT_TRUE(users().mail.items.empty());
  EXPECT_TRUE(users().mail.optsAsked);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().mail.sent);
  // The first account has more mails than this, so a count of 1 shows that its late list was not
  // taken.
  EXPECT_EQ((*users().mail.sent)["mails"].size(), 1u);
}

}  // namespace
}  // namespace qm::desk
