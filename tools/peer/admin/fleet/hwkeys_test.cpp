// The hardware-key register: the first key taken without an approval, every
// later change only with an approval signed by a registered key over its own
// challenge, once and within five minutes; plain keys refused; the upload
// policy's conditions; the machine orders; full rights and two-factor.
#include "core/update/testing.h"
#include "peer_testing.h"

namespace qm::peer {
namespace {

using testsign::HWKey;
using update::testing::signer;

// Drives the hardware-key routes as sigrid and checks both the answers and what the register holds
// afterwards. A change that needs approval takes three steps in order: ask for a challenge naming
// the action, sign the returned text byte for byte, then send the order with the challenge's id
// and the signature. The helpers wrap these steps, and the tests spoil one part at a time to see
// the refusal. Every test counts on an empty register at its start, because the first key takes a
// different path from later ones.
class AdminHWKeys : public StaffPeerTest {
 protected:
  json reg() {
    auto r = call("GET", "/api/admin/hardware-keys", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // The status is not checked here, so a failed read shows up as a wrong value in the caller.
  json policy() { return call("GET", "/api/admin/hardware-keys/policy", nullptr, sigrid).body; }
  Reply challenge(const json& c) { return post("/api/admin/hardware-keys/challenge", c, sigrid); }
  // The defaults give a good approval once the Ecdsa key is registered; a test swaps the key or
  // the namespace to get a well-formed signature that must be refused.
  static std::string sign(const std::string& text, HWKey k = HWKey::Ecdsa,
                          std::string ns = std::string(update::ApprovalNamespace)) {
    testsign::HWSigOptions o;
    o.key = k;
    o.ns = std::move(ns);
    return signer().HWSig(text, o);
  }
  // Adds key k through a challenge its approval answers, signed by signer k.
  Reply add(HWKey k, HWKey by = HWKey::Ecdsa) {
    // The approval is signed by the key in "by", not by the one being added, so with the default
    // the Ecdsa key must be registered before a second key is added.
    const std::string line = signer().PublicLine(k);
    auto c = challenge({{"action", "key_add"}, {"key", line}});
    EXPECT_EQ(c.status, 200) << c.raw;
    json b = {{"action", "add"}, {"key", line}, {"label", "second"}, {"approval_id", ""}, {"approval_sig", ""}};
    // On an empty register no approval is needed and the answer has no id or text to read, so both
    // approval fields stay empty.
    if (c.body.value("needed", false)) {
      b["approval_id"] = c.body["id"];
      b["approval_sig"] = sign(c.body["text"], by);
    }
    return post("/api/admin/hardware-keys", b, sigrid);
  }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

TEST_F(AdminHWKeys, TheFirstKeyNeedsNoApprovalAndLaterChangesNeedAGoodOne) {
  const std::string first = signer().PublicLine(HWKey::Ecdsa), second = signer().PublicLine(HWKey::Ed25519);
  auto c = challenge({{"action", "key_add"}, {"key", first}});
  ASSERT_EQ(c.status, 200) << c.raw;
  EXPECT_EQ(c.body, json({{"needed", false}}));
  auto r = post("/api/admin/hardware-keys",
                {{"action", "add"}, {"key", first}, {"label", ""}, {"approval_id", ""}, {"approval_sig", ""}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["keys"].size(), 1u);
  EXPECT_EQ(r.body["keys"][0]["added_by"], "sigrid");
  EXPECT_EQ(r.body["keys"][0]["type"], "sk-ecdsa-sha2-nistp256@openssh.com");
  EXPECT_TRUE(r.body["keys"][0]["fingerprint"].get<std::string>().starts_with("SHA256:"));
  EXPECT_TRUE(r.body["armed"]);

  c = challenge({{"action", "key_add"}, {"key", second}});
  ASSERT_TRUE(c.body["needed"]);
  const std::string text = c.body["text"];
  // A shell gives these three characters a meaning of their own, so a client that puts the text
  // into a command must quote it, or the signed bytes differ from the challenge.
  for (char ch : {'\'', '$', '`'}) EXPECT_NE(text.find(ch), std::string::npos) << ch;
  // This one approval id serves all the refused tries below and is then accepted with a good
  // signature, so a refused try must not use the approval up.
  const json base = {{"action", "add"}, {"key", second}, {"label", "spare"}, {"approval_id", c.body["id"]}};
  struct bad {
    const char* why;
    std::string sig;
    int status;
  };
  for (const bad& b : {bad{"none", "", 403}, bad{"an untrusted key", sign(text, HWKey::Third), 403},
                       bad{"the update namespace", sign(text, HWKey::Ecdsa, std::string(testsign::TestNamespace)), 403},
                       bad{"another text", sign(text + " ", HWKey::Ecdsa), 403},
                       bad{"the new key itself", sign(text, HWKey::Ed25519), 403}}) {
    json body = base;
    body["approval_sig"] = b.sig;
    EXPECT_EQ(post("/api/admin/hardware-keys", body, sigrid).status, b.status) << b.why;
  }
  EXPECT_EQ(reg()["keys"].size(), 1u);
  // An approval for adding one key does not add another.
  json other = base;
  // The signature is good and the approval unused; the key in the order just differs from the one
  // the challenge was made for.
  other["key"] = signer().PublicLine(HWKey::Third);
  other["approval_sig"] = sign(text);
  EXPECT_EQ(post("/api/admin/hardware-keys", other, sigrid).body.value("error", ""), "bad_approval");

  json good = base;
  good["approval_sig"] = sign(text);
  r = post("/api/admin/hardware-keys", good, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["keys"].size(), 2u);
  // The signature is kept out of the record of writes.
  EXPECT_EQ(writes().back()["body"]["approval_sig"], "(redacted)");

  // Used once: the same approval, replayed after the key went, is refused.
  const std::string fp = r.body["keys"][1]["fingerprint"];
  c = challenge({{"action", "key_remove"}, {"fingerprint", fp}});
  r = post("/api/admin/hardware-keys",
           {{"action", "remove"}, {"fingerprint", fp}, {"approval_id", c.body["id"]}, {"approval_sig", sign(c.body["text"])}},
           sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // The key is no longer registered at this point, so the refusal comes from the spent approval
  // and not from a duplicate key.
  EXPECT_EQ(post("/api/admin/hardware-keys", good, sigrid).body.value("error", ""), "approval_used");
  EXPECT_EQ(reg()["keys"].size(), 1u);

  // Late: five minutes of the peer's clock and it is gone.
  c = challenge({{"action", "key_add"}, {"key", second}});
  // The clock moves 301,000 ms, one second past the limit of 300,000. The challenge is taken
  // before that and its own id and text are used below, so age is all that is wrong with the
  // approval.
  advance(5 * 60 * 1000 + 1000);
  good["approval_id"] = c.body["id"];
  good["approval_sig"] = sign(c.body["text"]);
  EXPECT_EQ(post("/api/admin/hardware-keys", good, sigrid).body.value("error", ""), "approval_expired");
  EXPECT_EQ(reg()["keys"].size(), 1u);
}

TEST_F(AdminHWKeys, OnlySecurityKeysAreTaken) {
  for (const std::string& line : {signer().PublicLine(HWKey::Plain), std::string("not a key"), std::string()}) {
    auto r = post("/api/admin/hardware-keys",
                  {{"action", "add"}, {"key", line}, {"label", ""}, {"approval_id", ""}, {"approval_sig", ""}}, sigrid);
    EXPECT_EQ(r.status, 400) << line;
    EXPECT_EQ(r.body.value("error", ""), "not_security_key");
  }
  // None of the three refused lines may count as the first key, which would arm the register.
  EXPECT_TRUE(reg()["keys"].empty());
  EXPECT_FALSE(reg()["armed"]);
}

TEST_F(AdminHWKeys, ThePolicyIsRequiredWithTwoKeysAndAProvenPathAndStoppedWithAnApproval) {
  ASSERT_EQ(add(HWKey::Ecdsa).status, 200);
  // With one key registered the switch is refused; the same body is accepted further down, once
  // there are two.
  EXPECT_EQ(post("/api/admin/hardware-keys/policy", {{"require_deploys", true}}, sigrid).body.value("error", ""),
            "two_keys_needed");
  ASSERT_EQ(add(HWKey::Ed25519).status, 200);
  // No release was ever signed with a hardware key.
  EXPECT_EQ(post("/api/admin/hardware-keys/policy", {{"require_releases", true}}, sigrid).body.value("error", ""),
            "path_not_proven");
  auto r = post("/api/admin/hardware-keys/policy", {{"require_deploys", true}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["require_deploys"]);
  // A switch the order does not name keeps its value.
  EXPECT_FALSE(r.body["require_releases"]);

  EXPECT_EQ(post("/api/admin/hardware-keys/policy", {{"require_deploys", false}}, sigrid).status, 403);
  // An approval to stop requiring it for releases does not stop deploys.
  auto c = challenge({{"action", "policy_off"}, {"which", "releases"}});
  // The approval is well signed and fresh, but its challenge names the other switch, so it must
  // not carry over.
  EXPECT_EQ(post("/api/admin/hardware-keys/policy",
                 {{"require_deploys", false}, {"approval_id", c.body["id"]}, {"approval_sig", sign(c.body["text"])}},
                 sigrid)
                .status,
            403);
  EXPECT_TRUE(policy()["require_deploys"]);
  c = challenge({{"action", "policy_off"}, {"which", "deploys"}});
  // The second key signs this time: an approval may come from either registered key, not just the
  // first.
  r = post("/api/admin/hardware-keys/policy",
           {{"require_deploys", false}, {"approval_id", c.body["id"]}, {"approval_sig", sign(c.body["text"], HWKey::Ed25519)}},
           sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_FALSE(policy()["require_deploys"]);
}

TEST_F(AdminHWKeys, MachineOrders) {
  // With an empty register the order is refused with 409; the same order with a user succeeds
  // after a key is added.
  EXPECT_EQ(post("/api/admin/hardware-keys/authorize", {{"agent", "all"}, {"remove", false}}, sigrid).status, 409);
  ASSERT_EQ(add(HWKey::Ecdsa).status, 200);
  auto r = post("/api/admin/hardware-keys/authorize", {{"agent", "all"}, {"remove", false}, {"user", "opc"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  // An order to "all" answers 200 even when a machine refuses, here two done and one refused, so a
  // caller has to read the counts and not the status.
  EXPECT_EQ(r.body["done"], 2);
  EXPECT_EQ(r.body["refused"], 1);
  EXPECT_EQ(post("/api/admin/hardware-keys/authorize", {{"agent", "all"}, {"remove", false}, {"user", "a b"}}, sigrid).status,
            400);

  // 1 and 61 lie outside the range, "10" is text and 2.5 is not whole; 2 is accepted just below.
  for (const json& m : {json(1), json(61), json("10"), json(2.5)})
    EXPECT_EQ(post("/api/admin/hardware-keys/harden", {{"agent", "edge-1"}, {"action", "apply"}, {"minutes", m}}, sigrid).status,
              400)
        << m;
  r = post("/api/admin/hardware-keys/harden", {{"agent", "edge-1"}, {"action", "apply"}, {"minutes", 2}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["ok"]);
  EXPECT_EQ(r.body["results"]["undo_in"], "2m0s");
  // A known machine that fails the order is reported in the body through "ok" and "error", while
  // an unknown agent is refused with 400.
  r = post("/api/admin/hardware-keys/harden", {{"agent", "old-3"}, {"action", "confirm"}}, sigrid);
  EXPECT_FALSE(r.body["ok"]);
  EXPECT_FALSE(r.body["error"].get<std::string>().empty());
  EXPECT_EQ(post("/api/admin/hardware-keys/harden", {{"agent", "nowhere"}, {"action", "revert"}}, sigrid).status, 400);

  // A preview names no backup; an applied clean must name one.
  r = post("/api/admin/hardware-keys/clean", {{"agent", "edge-1"}, {"mode", "preview"}}, sigrid);
  EXPECT_EQ(r.body["results"]["backup"], "");
  r = post("/api/admin/hardware-keys/clean", {{"agent", "edge-1"}, {"mode", "apply"}}, sigrid);
  EXPECT_NE(r.body["results"]["backup"], "");
}

TEST_F(AdminHWKeys, FullRightsAndTwoFactorOrNothing) {
  EXPECT_EQ(call("GET", "/api/admin/hardware-keys", nullptr, hana).status, 403);
  ASSERT_EQ(add(HWKey::Ecdsa).status, 200);
  // The count is taken after the key is added and compared after the account change, so that
  // change must not show up among the recorded writes.
  const std::size_t before = writes().size();
  ASSERT_EQ(post("/__peer/account", {{"username", "sigrid"}, {"set", {{"two_factor", false}}}}).status, 200);
  const std::string line = signer().PublicLine(HWKey::Ed25519);
  // The two-factor check has to come before a route's own checks: with one key registered,
  // "/policy" would otherwise answer "two_keys_needed".
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"", {{"action", "add"}, {"key", line}, {"label", ""}, {"approval_id", ""}, {"approval_sig", ""}}},
           {"/policy", {{"require_deploys", true}}},
           {"/challenge", {{"action", "key_add"}, {"key", line}}},
           {"/authorize", {{"agent", "all"}, {"remove", true}}},
           {"/harden", {{"agent", "edge-1"}, {"action", "revert"}}},
           {"/clean", {{"agent", "edge-1"}, {"mode", "apply"}}}}) {
    auto r = post("/api/admin/hardware-keys" + path, body, sigrid);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body.value("error", ""), "two_factor_required") << path;
  }
  EXPECT_EQ(writes().size(), before);
  // Reading still works without two-factor, which is how the untouched register can be checked
  // here.
  EXPECT_EQ(reg()["keys"].size(), 1u);
}

}  // namespace
}  // namespace qm::peer
