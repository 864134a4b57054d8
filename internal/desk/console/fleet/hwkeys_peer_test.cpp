// The "Hardware keys" window against the local peer as the two-factor
// super administrator: keys added through approvals signed over the copied
// command's text, a plain key refused, the upload policy required and
// stopped, late and replayed approvals refused, the machine orders, a
// challenge with typographic quotes kept inside its string, and every write
// refused without two-factor sign-in.
#include <gtest/gtest.h>

#include "core/update/testing.h"
#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/hwkeys.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testsign::HWKey;
using update::testing::signer;

class hwKeysPeerTest : public testing::fleetPeerTest {
 protected:
  void SetUp() override {
    fleetPeerTest::SetUp();
    keepClip = clipSet;
    clipSet = [this](std::string_view t) { copied = t; };
  }
  void TearDown() override {
    clipSet = keepClip;
    fleetPeerTest::TearDown();
  }
  void open() {
    asSigrid();
    openHWKeys(console(), hw);
    frame();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(hw->data) << hw->msg;
  }
  void press(const std::string& note) {
    pressIn("gp." + std::string(hwKeysPopKey), note);
    ASSERT_TRUE(idle());
  }
  void ok(const std::string& kind) {
    ASSERT_TRUE(kit.modal);
    EXPECT_EQ(kit.modal->kind, kind);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  // The challenge as the copied command carries it: the first single-quoted
  // string with its doubled quotes undone.
  std::string challengeOfCopy() {
    copied.clear();
    press("hw.copy");
    EXPECT_TRUE(copied.starts_with("'")) << copied;
    std::string out;
    for (std::size_t i = 1; i < copied.size(); ++i) {
      if (copied[i] == '\'') {
        if (i + 1 < copied.size() && copied[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        break;
      }
      out += copied[i];
    }
    return out;
  }
  static std::string sign(const std::string& text, HWKey k = HWKey::Ecdsa) {
    testsign::HWSigOptions o;
    o.key = k;
    o.ns = std::string(update::ApprovalNamespace);
    return signer().HWSig(text, o);
  }
  // Signs the approval waiting (over the copied command's text) and sends it.
  void approve(HWKey by = HWKey::Ecdsa) {
    ASSERT_TRUE(hw->appr);
    kit.setValue("hw.approval", sign(challengeOfCopy(), by));
    press("hw.send");
  }
  void addKey(HWKey k, const std::string& name) {
    kit.setValue("hw.key", signer().PublicLine(k));
    kit.setValue("hw.label", name);
    press("hw.add");
    ok("good");
    if (hw->appr) approve();
    ASSERT_EQ(hw->msg, "The key was added.");
  }
  std::size_t keyCount() { return jm(*hw->data)["keys"].size(); }

  std::shared_ptr<hwKeysView> hw = std::make_shared<hwKeysView>();
  std::string copied;
  std::function<void(std::string_view)> keepClip;
};

TEST_F(hwKeysPeerTest, KeysAreAddedThroughApprovalsSignedOverTheCopiedCommand) {
  open();
  EXPECT_EQ(keyCount(), 0u);
  ASSERT_TRUE(hw->policy);
  // An empty key sends nothing.
  kit.setValue("hw.key", "  ");
  press("hw.add");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(hw->msg, "Paste the public key line first.");
  EXPECT_TRUE(hw->bad);

  // The first key: the register is empty, so no approval is needed.
  addKey(HWKey::Ecdsa, "desk key");
  EXPECT_FALSE(hw->bad);
  EXPECT_EQ(writes().back()["body"]["approval_id"], "");
  EXPECT_EQ(kit.value("hw.key"), "");
  EXPECT_EQ(kit.value("hw.label"), "");

  // The second: the challenge waits for the first key's signature.
  kit.setValue("hw.key", signer().PublicLine(HWKey::Ed25519));
  kit.setValue("hw.label", "");
  press("hw.add");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Add this key to the register?\n\nIt will arm the update channel and can be put on the machines.");
  ok("good");
  ASSERT_TRUE(hw->appr);
  EXPECT_EQ(hw->appr->what, "add a key to the register");
  EXPECT_EQ(kit.value("hw.key"), "");  // emptied once its challenge was sent
  press("hw.send");  // no signature yet: disabled
  ASSERT_TRUE(hw->appr);
  shot("console/fleet/hwkeys-approval");
  const std::string text = challengeOfCopy();
  EXPECT_EQ(text, hw->appr->text);
  EXPECT_NE(copied.find("''"), std::string::npos);  // the challenge's quote, doubled
  const std::string sig = sign(text);
  kit.setValue("hw.approval", sig);
  press("hw.send");
  EXPECT_FALSE(hw->appr);
  EXPECT_EQ(hw->msg, "The key was added.");
  EXPECT_EQ(keyCount(), 2u);
  EXPECT_EQ(jm(*hw->data)["keys"][1]["added_by"], "sigrid");
  const json w = writes().back();
  EXPECT_EQ(w["path"], "/api/admin/hardware-keys");
  EXPECT_EQ(w["body"]["approval_sig"], "(redacted)");
  EXPECT_EQ(w["body"].dump().find(sig.substr(40, 30)), std::string::npos);
}

TEST_F(hwKeysPeerTest, APlainKeyIsRefused) {
  open();
  const std::string plain = signer().PublicLine(HWKey::Plain);
  kit.setValue("hw.key", plain);
  kit.setValue("hw.label", "laptop");
  press("hw.add");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("\n\nName: laptop\n\n"), std::string::npos);
  ok("good");
  EXPECT_TRUE(hw->bad);
  EXPECT_TRUE(hw->msg.starts_with("Only a security key is taken")) << hw->msg;
  // The fields were emptied when its challenge went out.
  EXPECT_EQ(kit.value("hw.key"), "");
  EXPECT_EQ(kit.value("hw.label"), "");
  EXPECT_EQ(keyCount(), 0u);
}

TEST_F(hwKeysPeerTest, ThePolicyIsRequiredThenStoppedWithAnApproval) {
  open();
  addKey(HWKey::Ecdsa, "one");
  addKey(HWKey::Ed25519, "two");
  press("hw.pol.deploys");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Require it");
  ok("danger");
  EXPECT_FALSE(hw->appr);  // turning it on asks for no approval
  EXPECT_EQ(hw->msg, "Program uploads (deploys): a hardware key is now required.");
  EXPECT_TRUE(jm(*hw->policy)["require_deploys"]);

  // Cancelled while it waits for its approval: the change is not sent.
  const std::size_t before = writes().size();
  press("hw.pol.deploys");
  ok("danger");
  ASSERT_TRUE(hw->appr);
  press("hw.cancel");
  EXPECT_FALSE(hw->appr);
  ASSERT_EQ(writes().size(), before + 1);  // the challenge only
  EXPECT_EQ(writes().back()["path"], "/api/admin/hardware-keys/challenge");

  press("hw.pol.deploys");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Stop requiring it");
  ok("danger");
  ASSERT_TRUE(hw->appr);
  EXPECT_TRUE(jm(*hw->policy)["require_deploys"]);
  approve(HWKey::Ed25519);
  EXPECT_EQ(hw->msg, "Program uploads (deploys): a hardware key is no longer required.");
  EXPECT_FALSE(jm(*hw->policy)["require_deploys"]);
  // Releases were never signed with a hardware key: the server refuses.
  press("hw.pol.releases");
  ok("danger");
  EXPECT_TRUE(hw->bad);
  EXPECT_FALSE(jm(*hw->policy)["require_releases"]);
}

TEST_F(hwKeysPeerTest, ALateOrReplayedApprovalIsRefused) {
  open();
  addKey(HWKey::Ecdsa, "one");
  const std::string line = signer().PublicLine(HWKey::Ed25519);
  kit.setValue("hw.key", line);
  press("hw.add");
  ok("good");
  ASSERT_TRUE(hw->appr);
  advanceClock(5 * 60 * 1000 + 1000);
  approve();
  EXPECT_TRUE(hw->bad);
  EXPECT_EQ(hw->msg, "This approval is more than five minutes old: ask for a new one.");
  EXPECT_FALSE(hw->appr);  // not retried
  EXPECT_EQ(keyCount(), 1u);
  EXPECT_EQ(kit.value("hw.key"), "");  // emptied with its challenge: pasted again

  kit.setValue("hw.key", line);
  press("hw.add");
  ok("good");
  ASSERT_TRUE(hw->appr);
  const hwApproval kept = *hw->appr;
  const std::string sig = sign(challengeOfCopy());
  kit.setValue("hw.approval", sig);
  press("hw.send");
  ASSERT_EQ(keyCount(), 2u);
  // The same approval once more (as for the key just removed by hand).
  const std::string fp = jm(*hw->data)["keys"][1]["fingerprint"];
  hw->appr = std::make_unique<hwApproval>(kept);
  kit.setValue("hw.approval", sig);
  press("hw.send");
  EXPECT_TRUE(hw->bad);
  EXPECT_EQ(hw->msg, "That key is registered already.");
  // Remove it, then replay the spent add approval.
  press("hw.remove." + fp);
  ok("danger");
  approve();
  ASSERT_EQ(keyCount(), 1u);
  hw->appr = std::make_unique<hwApproval>(kept);
  kit.setValue("hw.approval", sig);
  press("hw.send");
  EXPECT_EQ(hw->msg, "This approval was used already: ask for a new one.");
  EXPECT_EQ(keyCount(), 1u);
  EXPECT_EQ(hw->msg.find(sig), std::string::npos);
}

TEST_F(hwKeysPeerTest, KeyOnlySSHAndCleaning) {
  open();
  addKey(HWKey::Ecdsa, "one");
  frame();
  EXPECT_EQ(kit.value("hw.minutes"), "10");  // an empty field is refilled
  for (const char* bad : {"1", "61", "ten"}) {
    kit.setValue("hw.minutes", bad);
    press("hw.apply");
    EXPECT_FALSE(kit.modal) << bad;
  }
  kit.setValue("hw.minutes", "2");
  press("hw.apply");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("You then have 2 minutes"), std::string::npos);
  ok("danger");
  EXPECT_EQ(hw->title, "Key-only SSH, apply: edge-1");
  ASSERT_FALSE(hw->lines.empty());
  EXPECT_EQ(hw->lines[0], "state: key-only, waiting for your confirmation");
  EXPECT_EQ(writes().back()["body"], json({{"agent", "edge-1"}, {"action", "apply"}, {"minutes", 2}}));

  kit.setChoice("hw.harden", "old-3");
  press("hw.confirm");
  EXPECT_EQ(hw->title, "Key-only SSH, confirm: old-3");
  EXPECT_EQ(hw->lines, std::vector<std::string>{"old-3: REFUSED: both hardware keys must be on the machine first"});

  press("hw.put");
  ok("good");
  EXPECT_EQ(hw->title, "Put on: 2 machine(s), 1 refused");
  EXPECT_EQ(writes().back()["body"], json({{"agent", "all"}, {"remove", false}}));  // no empty "user"
  press("hw.preview");
  EXPECT_EQ(hw->title, "Ordinary keys, preview: edge-1");
  EXPECT_EQ(hw->lines.back(), "total: 2 ordinary key(s)");
  kit.setChoice("hw.clean", "old-3");
  press("hw.preview");
  kit.setChoice("hw.harden", "edge-1");
  EXPECT_EQ(hw->lines, std::vector<std::string>{"old-3: REFUSED: the agent cannot take this order"});
  // The picture shows the policy and the results, the refusal in red.
  const std::string pane = "gp." + std::string(hwKeysPopKey);
  kit.scroll(pane).y = 0;
  kit.noted.clear();
  frame();
  kit.scroll(pane).y = kit.noted["hw.pol.deploys"].y - 420;
  shot("console/fleet/hwkeys");
}

TEST_F(hwKeysPeerTest, AFailedFirstReadIsShownAndNotAskedAgain) {
  asSigrid();
  const json rule = {{"path", "/api/admin/hardware-keys"},
                     {"method", "GET"},
                     {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "The register is away."}}}}}};
  ASSERT_EQ(ctl_->Post("/__peer/script", rule.dump(), "application/json")->status, 200);
  openHWKeys(console(), hw);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_FALSE(hw->data);
  EXPECT_TRUE(hw->loaded);
  EXPECT_EQ(hw->msg, "The register is away.");
  EXPECT_TRUE(hw->bad);
  EXPECT_TRUE(hw->policy);  // the policy came all the same
  frame();
  ASSERT_TRUE(idle());
  EXPECT_FALSE(hw->data);  // the register answers now, but is not asked again
}

TEST_F(hwKeysPeerTest, AChallengeWithTypographicQuotesStaysInsideItsString) {
  open();
  addKey(HWKey::Ecdsa, "one");
  const json rule = {{"path", "/api/admin/hardware-keys/challenge"},
                     {"method", "POST"},
                     {"answer",
                      {{"status", 200},
                       {"body",
                        {{"needed", true}, {"what", "add a key"}, {"id", "ap99"}, {"text", "it\u2019s; \u2018x\u201b"}}}}}};
  ASSERT_EQ(ctl_->Post("/__peer/script", rule.dump(), "application/json")->status, 200);
  const std::size_t before = writes().size();
  kit.setValue("hw.key", signer().PublicLine(HWKey::Ed25519));
  press("hw.add");
  ok("good");
  ASSERT_TRUE(hw->appr);
  EXPECT_FALSE(hw->bad) << hw->msg;
  press("hw.copy");
  EXPECT_TRUE(copied.starts_with("'it\u2019\u2019s; \u2018\u2018x\u201b\u201b' | Out-File ")) << copied;
  press("hw.cancel");
  EXPECT_FALSE(hw->appr);
  EXPECT_EQ(writes().size(), before);  // the challenge was scripted; nothing was sent
}

TEST_F(hwKeysPeerTest, WithoutTwoFactorEveryWriteIsRefused) {
  open();
  addKey(HWKey::Ecdsa, "one");
  ASSERT_EQ(ctl_->Post("/__peer/account", json{{"username", "sigrid"}, {"set", {{"two_factor", false}}}}.dump(),
                       "application/json")
                ->status,
            200);
  const std::size_t before = writes().size();
  kit.setValue("hw.key", signer().PublicLine(HWKey::Ed25519));
  press("hw.add");
  ok("good");
  EXPECT_TRUE(hw->bad);
  EXPECT_EQ(hw->msg, "Turn on two-factor sign-in before you change anything here.");
  for (const char* note : {"hw.pol.deploys", "hw.put", "hw.apply", "hw.cleanapply"}) {
    hw->msg.clear();
    press(note);
    ASSERT_TRUE(kit.modal) << note;
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(hw->msg, "Turn on two-factor sign-in before you change anything here.") << note;
  }
  press("hw.preview");
  EXPECT_EQ(hw->msg, "Turn on two-factor sign-in before you change anything here.");
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ(keyCount(), 1u);
}

}  // namespace
}  // namespace qm::desk
