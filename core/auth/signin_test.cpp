/*
 * Drives the session and password operations of Client against a scripted login server and checks
 * both the requests that arrived and the result the caller gets. A peer takes canned answers by
 * method and path, hands out a client bound to it, and keeps what it received. Operations with a
 * password ask /api/prelogin for scheme, salt and parameters first, so many checks concern order:
 * which refusals come before that request, and which between it and the main one. Expected
 * credentials are derived again by credentialOf. The plain-http test swaps in a recording
 * transport for the server.
 */
#include "core/auth/signin.h"

#include <httplib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/google.h"
#include "core/auth/policy.h"
#include "core/auth/testing_server.h"
#include "core/netretry/address.h"
#include "core/netretry/transport.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using fixture::peer;
using fixture::ctx;
using fixture::cheap;



// The credential as it should appear in a request body: derived from the raw salt bytes, then put
// in base64 text. The salt must be decoded before it is passed in. A failed derivation marks the
// test as failed and yields the empty text, so the caller's comparison still runs instead of
// reading an empty result.
std::string credentialOf(std::string_view password, std::string_view salt, const Params& p) {
  auto c = Derive(password, salt, p);
  EXPECT_TRUE(c.has_value());
  return c ? B64::encode(std::string_view(reinterpret_cast<const char*>(c->data()), c->size())) : "";
}

TEST(LoginWith, SendsTheDerivedCredentialAndDecodesTheSession) {
  peer ls;
  // Both times lie just above 2^53, where a double holds only even integers. 9007199254740993 read
  // through a double would come back as 9007199254740992, so the exact comparisons below prove
  // that the integers are read as integers.
  ls.answer("POST /api/login", 200,
            R"({"token":"tok-1","expires_at":9007199254740993,"account":{"id":7},)"
            R"("device_remembered_until":9007199254740995,"two_factor_days":30,"message":"hi"})");
  DeviceInfo dev{"0123456789abcdef01234567", "desk (linux)"};
  auto s = ls.client().LoginWith(ctx(), "Ann", "a long passphrase", "", &dev);
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->Token, "tok-1");
  EXPECT_EQ(s->ExpiresAt, 9007199254740993);
  EXPECT_EQ(s->DeviceRememberedUntil, 9007199254740995);
  EXPECT_EQ(s->TwoFactorDays, 30);
  EXPECT_EQ(json::parse(s->Account), json({{"id", 7}}));

  // One prelogin per sign-in, with the name in the case it was typed: "Ann" is not folded to
  // "ann".
  ASSERT_EQ(ls.to("/api/prelogin").size(), 1u);
  EXPECT_EQ(ls.to("/api/prelogin")[0].body, json({{"login", "Ann"}}));
  auto sent = ls.to("/api/login");
  ASSERT_EQ(sent.size(), 1u);
  // There is no session yet, so the request must carry no Authorization value.
  EXPECT_EQ(sent[0].auth, "");
  // The whole body is compared, not single members, so an extra member such as the typed password
  // would fail the test too. A device pointer that is not null is what turns remember_device on.
  json want = {{"login", "Ann"},
               {"code", ""},
               {"remember_device", true},
               {"device", {{"fp", dev.FP}, {"name", dev.Name}}},
               {"credential", credentialOf("a long passphrase", "0123456789abcdef", cheap)}};
  EXPECT_EQ(sent[0].body, want);
}

// A null device must leave both members out altogether, not send them as false or null, and the
// authenticator code must arrive as text.
TEST(LoginWith, WithoutRememberingSendsNoDeviceAndPassesTheCode) {
  peer ls;
  ls.answer("POST /api/login", 200, R"({"token":"t"})");
  ASSERT_TRUE(ls.client().LoginWith(ctx(), "ann", "a long passphrase", "123456", nullptr).has_value());
  json b = ls.to("/api/login").at(0).body;
  EXPECT_EQ(b["code"], "123456");
  EXPECT_FALSE(b.contains("remember_device"));
  EXPECT_FALSE(b.contains("device"));
}

// The server's refusal keeps its status and code for the caller to branch on, while the printable
// text must hold none of what the user typed or what was derived from it, since such texts end up
// on screens and in logs.
TEST(LoginWith, RefusalIsTypedAndCarriesNoSecret) {
  peer ls;
  ls.answer("POST /api/login", 401, R"({"error":"invalid_credentials","message":"Wrong name or password."})");
  auto s = ls.client().LoginWith(ctx(), "ann", "hunter2-secret-pw", "654321", nullptr);
  ASSERT_FALSE(s.has_value());
  ASSERT_NE(s.error().api(), nullptr);
  EXPECT_EQ(s.error().api()->Status, 401);
  EXPECT_EQ(s.error().api()->Code, "invalid_credentials");
  std::string text = s.error().text();
  std::string cred = ls.to("/api/login").at(0).body.value("credential", "");
  // An empty text is found at position 0 of any string, so without this check a request that lacks
  // its credential would show up below as a leaked secret.
  ASSERT_FALSE(cred.empty());
  for (const std::string& secret : {std::string("hunter2-secret-pw"), cred, std::string("654321")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

// The scheme in the prelogin answer decides whether a credential can be derived at all. For a
// scheme other than the supported one the operation must end after prelogin, with nothing sent to
// /api/login.
TEST(LoginWith, OtherSchemesSendNoLoginRequest) {
  struct row {
    std::string scheme;
    bool legacy;  // ErrLegacyAccount, else the unknown-scheme text
    std::string text;
  };
  // The scheme comes from the server and is quoted with its control characters escaped: a line
  // break in "qmc2\n" appears in the error as a backslash and an n, so it cannot break the line it
  // is printed on.
  for (const row& r : {row{"legacy", true, ""}, row{"", false, "auth: unknown scheme \"\""},
                       row{"qmc2\n", false, "auth: unknown scheme \"qmc2\\n\""}}) {
    peer ls;
    ls.scheme = r.scheme;
    auto s = ls.client().LoginWith(ctx(), "ann", "a long passphrase", "", nullptr);
    ASSERT_FALSE(s.has_value()) << r.scheme;
    if (r.legacy) {
      EXPECT_TRUE(s.error().is(ErrLegacyAccount));
    } else {
      EXPECT_EQ(s.error().text(), r.text);
    }
    EXPECT_TRUE(ls.to("/api/login").empty()) << r.scheme;
  }
}

// With AllowLegacy set, the old account signs in with the typed password and takes along a new
// salt, parameters and credential for its upgrade. The flag is the only difference from the legacy
// row of the test above, where the same scheme is refused.
TEST(LoginWith, LegacyUpgradeOnlyWhenAllowed) {
  peer ls;
  ls.scheme = "legacy";
  ls.answer("POST /api/login", 200, R"({"token":"t"})");
  Client c = ls.client();
  c.AllowLegacy = true;
  ASSERT_TRUE(c.LoginWith(ctx(), "ann", "old password", "", nullptr).has_value());
  json b = ls.to("/api/login").at(0).body;
  EXPECT_EQ(b["password"], "old password");
  EXPECT_EQ(b["upgrade"]["params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));
  // Unpadded base64 carries 6 bits a character: a 16-byte salt is 128 bits and takes 22
  // characters, a 32-byte credential is 256 bits and takes 43.
  EXPECT_EQ(b["upgrade"]["salt"].get<std::string>().size(), 22u);
  EXPECT_EQ(b["upgrade"]["credential"].get<std::string>().size(), 43u);
  EXPECT_FALSE(b.contains("credential"));

}

// A login server elsewhere, reached through a stand-in transport: it records
// each request and answers the prelogin, everything else with {}.
struct elsewhere : netretry::RoundTripper {
  // RoundTrip is const in the interface, so the lock and the log it writes must be mutable. Read
  // paths only with mu held.
  mutable std::mutex mu;
  mutable std::vector<std::string> paths;
  std::string scheme = "qmc1";
  std::expected<netretry::Response, netretry::Error> RoundTrip(const netretry::Request& req) const override {
    auto at = netretry::parseAddress(req.url);
    std::lock_guard lk(mu);
    // An address that does not parse is logged whole, so the request still leaves an entry.
    paths.push_back(at ? at->path : req.url);
    netretry::Response res;
    res.status = 200;
    // The salt is the base64 of 16 bytes and the parameters are ones the client accepts. With
    // weaker values the operations would stop at the prelogin, and the https half of the test
    // could not reach its main request.
    res.body = at && at->path == "/api/prelogin"
                   ? json{{"scheme", scheme}, {"salt", B64::encode("0123456789abcdef")}, {"params", {{"m", 19456}, {"t", 2}, {"p", 1}}},
                          {"current", {{"m", 19456}, {"t", 2}, {"p", 1}}}}
                         .dump()
                   : "{}";
    return res;
  }
};

// Whatever carries a password, a credential, a code, a reset token, a Google
// ticket or a saved sign-in goes over https or to this computer only: over
// plain http to another host it is refused before it is sent. Over https the
// same calls go out.
TEST(SecretsOverPlainHttp, AreRefusedBeforeSendingToAnotherHost) {
  // The saved-session operations send only the fingerprint of this device, sign-in sends its name
  // as well.
  const DeviceInfo dev{"fp-1", "desk"};
  struct op {
    const char* name;
    const char* path;
    std::function<std::expected<void, Error>(const Client&)> run;
  };
  // The operations return different types. Dropping the value and keeping the error lets all of
  // them fit the one signature of op::run.
  auto drop = [](auto r) -> std::expected<void, Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const op ops[] = {
      {"sign-in", "/api/login", [&](const Client& c) { return drop(c.LoginWith(ctx(), "ann", "a long passphrase", "123456", &dev)); }},
      {"registration", "/api/register",
       [&](const Client& c) { return drop(c.RegisterWith(ctx(), "ann", "ann@example.com", "a long passphrase", nullptr, "")); }},
      {"password change", "/api/password",
       [&](const Client& c) { return c.ChangePassword(ctx(), "tok", "ann", "old passphrase", "a new passphrase", "", "ann", ""); }},
      {"password reset", "/api/reset-password",
       [&](const Client& c) { return c.ResetPassword(ctx(), "reset-code", "ann", "", "a new passphrase"); }},
      {"authenticator code", "/api/session/code", [&](const Client& c) { return drop(c.SubmitCode(ctx(), "saved", "123456", dev)); }},
      {"saved sign-in", "/api/session/resume", [&](const Client& c) { return drop(c.Resume(ctx(), "saved", dev)); }},
      {"Google sign-in", "/api/login", [&](const Client& c) { return drop(c.LoginGoogle(ctx(), "ann", "g-ticket", "", nullptr)); }},
      {"Google id token", "/api/google/native", [&](const Client& c) { return drop(c.GoogleNative(ctx(), "id-token")); }},
  };
  for (const op& o : ops) {
    SCOPED_TRACE(o.name);
    // In the second address everything before the @ is user information and the host is
    // login.example. A check that only looked at how the address begins would take it for this
    // computer and let the secret out.
    for (const char* base : {"http://login.example", "http://127.0.0.1:80@login.example", "https://login.example"}) {
      // A new transport for each address keeps the counts below from including requests of the
      // round before.
      auto far = std::make_shared<elsewhere>();
      Client c{base, 1};
      c.HTTP = std::make_shared<netretry::HTTPClient>(netretry::HTTPClient{5s, far});
      auto r = o.run(c);
      const bool secure = std::string_view(base).starts_with("https:");
      // The "{}" that the transport answers is enough for every operation to succeed, so over
      // https a failure here would mean the client refused the address itself.
      EXPECT_EQ(r.has_value(), secure) << base << ": " << (r ? "" : r.error().text());
      if (!secure && !r) {
        EXPECT_TRUE(r.error().is(ErrInsecureURL)) << base << ": " << r.error().text();
      }
      std::lock_guard lk(far->mu);
      // Only the operation's own path is counted. A prelogin may be in the log as well, as it
      // carries the login name but no secret.
      EXPECT_EQ(std::count(far->paths.begin(), far->paths.end(), o.path), secure ? 1 : 0) << base;
    }
  }

  // The typed password of a legacy account is refused earlier still, even
  // when the program allows sending it.
  auto far = std::make_shared<elsewhere>();
  far->scheme = "legacy";
  Client c{"http://login.example", 1};
  c.HTTP = std::make_shared<netretry::HTTPClient>(netretry::HTTPClient{5s, far});
  c.AllowLegacy = true;
  auto s = c.LoginWith(ctx(), "ann", "old password", "", nullptr);
  ASSERT_FALSE(s.has_value());
  // The error names the account, not the address: ErrLegacyAccount although AllowLegacy is true,
  // so a caller sees the same refusal as for a client that does not allow legacy sign-in.
  EXPECT_TRUE(s.error().is(ErrLegacyAccount));
  EXPECT_EQ(std::count(far->paths.begin(), far->paths.end(), "/api/login"), 0);
}

// Each row spoils one part of the prelogin answer and runs the four password operations against
// it. The error must be the specific one, and neither sign-in nor password change may reach its
// main request.
TEST(PasswordOperations, PreloginAndDerivationErrorsComeBeforeTheMainRequest) {
  struct row {
    std::string what;
    std::function<void(peer&)> set;
    const ErrId* want;
  };
  // Far below the 19456, 2 and 1 used elsewhere here. A server that could ask for such cheap
  // parameters would get a credential that is easy to guess from, so the client refuses them, both
  // as the account's own parameters and as the current ones.
  const json weak = {{"m", 1024}, {"t", 1}, {"p", 1}};
  // The two salt rows fail at different steps: the star is no base64 character, so decoding fails,
  // while the last one decodes well but gives 15 bytes, one fewer than the 16 that the other tests
  // use with success.
  const row rows[] = {
      {"weak params", [&](peer& p) { p.params = weak; }, &ErrServerParams},
      {"weak current", [&](peer& p) { p.current = weak; }, &ErrServerParams},
      {"bad salt", [](peer& p) { p.salt = "not*base64"; }, &ErrCredentialText},
      {"short salt", [](peer& p) { p.salt = B64::encode("15 bytes only.."); }, &ErrSalt},
  };
  for (const row& r : rows) {
    peer ls;
    r.set(ls);
    Client c = ls.client();
    auto login = c.LoginWith(ctx(), "ann", "a long passphrase", "", nullptr);
    // Registration and reset run in every row but are judged only in the parameter rows. They make
    // a new salt of their own, so a bad stored one does not concern them.
    auto reg = c.RegisterWith(ctx(), "ann", "", "a long passphrase", nullptr, "");
    auto change = c.ChangePassword(ctx(), "tok", "ann", "old passphrase", "a new passphrase", "", "ann", "");
    auto reset = c.ResetPassword(ctx(), "code", "ann", "", "a new passphrase");
    ASSERT_FALSE(login.has_value()) << r.what;
    EXPECT_TRUE(login.error().is(*r.want)) << r.what << ": " << login.error().text();
    ASSERT_FALSE(change.has_value()) << r.what;
    EXPECT_TRUE(change.error().is(*r.want)) << r.what << ": " << change.error().text();
    // Prelogin refuses bad parameters for every operation; a bad stored salt
    // only matters where the existing password is derived.
    if (r.want == &ErrServerParams) {
      ASSERT_FALSE(reg.has_value()) << r.what;
      EXPECT_TRUE(reg.error().is(ErrServerParams)) << r.what;
      ASSERT_FALSE(reset.has_value()) << r.what;
      EXPECT_TRUE(reset.error().is(ErrServerParams)) << r.what;
    }
    for (const char* path : {"/api/login", "/api/password"}) EXPECT_TRUE(ls.to(path).empty()) << r.what << path;
  }
}

// The word has eight characters and is refused as weak, not as too short. The count of 0 covers
// the prelogin too: a password that the policy rejects must cause no traffic.
TEST(RegisterWith, ChecksThePolicyBeforeAnyRequest) {
  peer ls;
  auto s = ls.client().RegisterWith(ctx(), "ann", "ann@example.org", "password", nullptr, "");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().is(ErrWeak));
  EXPECT_EQ(ls.count(), 0u);
  EXPECT_EQ(s.error().text(), ErrWeak.text);  // the policy's own sentence, without the password
}

TEST(RegisterWith, SendsANewCredentialAndOptionalMembersOnlyWhenGiven) {
  peer ls;
  ls.answer("POST /api/register", 200, R"({"token":"t2","pending":false})");
  auto s = ls.client().RegisterWith(ctx(), "ann", "ann@example.org", "a long passphrase", nullptr, "");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  // Registration asks for a prelogin as well, although the account does not exist yet.
  EXPECT_EQ(ls.to("/api/prelogin").at(0).body, json({{"login", "ann"}}));
  json b = ls.to("/api/register").at(0).body;
  EXPECT_EQ(b["username"], "ann");
  EXPECT_EQ(b["email"], "ann@example.org");
  EXPECT_EQ(b["params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));
  std::string salt = b["salt"];
  ASSERT_EQ(salt.size(), 22u);
  EXPECT_NE(salt, ls.salt);  // a fresh salt, not the prelogin's
  // Deriving again from the salt that was sent proves that salt and credential belong together. If
  // they did not, the account would be created with a password that can never match.
  EXPECT_EQ(b["credential"], credentialOf("a long passphrase", *B64::decode(salt), cheap));
  EXPECT_FALSE(b.contains("accept"));
  EXPECT_FALSE(b.contains("ref"));

  // The last consent is false and must still be sent as false: a given LegalAccept travels whole,
  // whereas a null one leaves the member out.
  LegalAccept acc{"2024-1", true, true, true, true, false};
  ASSERT_TRUE(ls.client().RegisterWith(ctx(), "bob", "bob@example.org", "a long passphrase", &acc, "FRIEND1"));
  json b2 = ls.to("/api/register").at(1).body;
  EXPECT_EQ(b2["ref"], "FRIEND1");
  EXPECT_EQ(b2["accept"], json({{"version", "2024-1"}, {"tos", true}, {"eula", true}, {"privacy", true},
                                {"age13", true}, {"standards", false}}));
}

// A pending registration is a success for the server but has no session to offer, so the client
// returns it as an error value. The error matches CheckEmailError whichever text it carries: the
// server's sentence when there is one, the default when the message is empty.
TEST(RegisterWith, PendingConfirmationIsCheckEmailError) {
  struct row {
    std::string reply, text;
  };
  for (const row& r : {row{R"({"pending":true,"message":""})",
                           "Check your email for a link to confirm your address, then sign in."},
                       row{R"({"pending":true,"message":"Look in your inbox."})", "Look in your inbox."}}) {
    peer ls;
    ls.answer("POST /api/register", 200, r.reply);
    auto s = ls.client().RegisterWith(ctx(), "ann", "ann@example.org", "a long passphrase", nullptr, "");
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(s.error().is(CheckEmailError));
    EXPECT_EQ(s.error().text(), r.text);
  }
}

TEST(ResumeAndCode, RefusalsBecomeTheNamedErrors) {
  struct row {
    std::string route;
    int status;
    std::string code;
    const ErrId* want;  // null: the refusal comes back unchanged
  };
  // For resume, the code device_code_needed wins over the status, so 400 and 403 give the same
  // error, and otherwise 401 and 403 mean not verified. For the code route, 409 means not verified
  // only with an empty code: with rate_limited the refusal must come back as it is, since the
  // saved sign-in may still be good.
  const row rows[] = {
      {"POST /api/session/resume", 401, "", &ErrDeviceNotVerified},
      {"POST /api/session/resume", 403, "", &ErrDeviceNotVerified},
      {"POST /api/session/resume", 403, "device_code_needed", &ErrDeviceCodeNeeded},
      {"POST /api/session/resume", 400, "device_code_needed", &ErrDeviceCodeNeeded},
      {"POST /api/session/resume", 409, "conflict", nullptr},
      {"POST /api/session/code", 401, "bad_code", &ErrDeviceNotVerified},
      {"POST /api/session/code", 403, "", &ErrDeviceNotVerified},
      {"POST /api/session/code", 409, "", &ErrDeviceNotVerified},
      {"POST /api/session/code", 409, "rate_limited", nullptr},
      {"POST /api/session/code", 400, "bad_request", nullptr},
  };
  DeviceInfo dev{"0123456789abcdef01234567", "desk"};
  for (const row& r : rows) {
    peer ls;
    ls.answer(r.route, r.status, json{{"error", r.code}}.dump());
    Client c = ls.client();
    auto a = r.route.ends_with("resume") ? c.Resume(ctx(), "saved-tok", dev) : c.SubmitCode(ctx(), "saved-tok", "123", dev);
    ASSERT_FALSE(a.has_value());
    if (r.want) {
      EXPECT_TRUE(a.error().is(*r.want)) << r.route << " " << r.status << " " << a.error().text();
    } else {
      ASSERT_NE(a.error().api(), nullptr) << r.route << " " << r.status;
      EXPECT_EQ(a.error().api()->Code, r.code);
    }
  }
}

// The saved token travels in the Authorization header and the body names the device by fingerprint
// alone, without its name. The account id is 2^64-1, which fits neither a signed 64-bit integer
// nor a double. The code keeps its spaces: SubmitCode does not trim.
TEST(ResumeAndCode, SendTheSavedTokenAndTheFingerprintOnly) {
  peer ls;
  ls.answer("POST /api/session/resume", 200, R"({"account":{"id":18446744073709551615,"username":"ann"}})");
  ls.answer("POST /api/session/code", 200, R"({"account":{"username":"ann"}})");
  DeviceInfo dev{"0123456789abcdef01234567", "desk"};
  Client c = ls.client();
  auto a = c.Resume(ctx(), "saved-tok", dev);
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_EQ(a->ID, 18446744073709551615ull);
  auto b = c.SubmitCode(ctx(), "saved-tok", " 123 ", dev);
  ASSERT_TRUE(b.has_value()) << b.error().text();
  auto r = ls.to("/api/session/resume").at(0);
  EXPECT_EQ(r.auth, "Bearer saved-tok");
  EXPECT_EQ(r.body, json({{"device", {{"fp", dev.FP}}}}));
  auto k = ls.to("/api/session/code").at(0);
  EXPECT_EQ(k.auth, "Bearer saved-tok");
  EXPECT_EQ(k.body, json({{"code", " 123 "}, {"device", {{"fp", dev.FP}}}}));
}

// Two derivations with two salts: the old password uses the stored salt from the prelogin, the new
// one a salt made by the client and sent along as new_salt. Mixing them up would lock the user
// out.
TEST(ChangePassword, DerivesBothCredentialsAndSendsTheToken) {
  peer ls;
  ls.answer("POST /api/password", 200, "{}");
  auto r = ls.client().ChangePassword(ctx(), "tok", "ann", "old passphrase", "a new passphrase", "111222", "ann",
                                      "ann@example.org");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  auto p = ls.to("/api/password").at(0);
  EXPECT_EQ(p.auth, "Bearer tok");
  EXPECT_EQ(p.body["current_credential"], credentialOf("old passphrase", "0123456789abcdef", cheap));
  std::string salt = p.body["new_salt"];
  EXPECT_EQ(p.body["new_credential"], credentialOf("a new passphrase", *B64::decode(salt), cheap));
  EXPECT_EQ(p.body["new_params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));
  EXPECT_EQ(p.body["code"], "111222");
}

TEST(ChangePassword, RefusesBeforeTheRequest) {
  {
    peer ls;  // the new password holds the user name
    // "annabelle99" is long enough but begins with the user name "ann", which the policy refuses
    // before even the prelogin goes out.
    auto r = ls.client().ChangePassword(ctx(), "tok", "ann", "old passphrase", "annabelle99", "", "ann", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrWeak));
    EXPECT_EQ(ls.count(), 0u);
  }
  {
    // Here the refusal needs the prelogin's answer, so only the main path is checked for silence,
    // not the total count.
    peer ls;
    ls.scheme = "legacy";
    auto r = ls.client().ChangePassword(ctx(), "tok", "ann", "old passphrase", "a new passphrase", "", "ann", "");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrLegacyAccount));
    EXPECT_TRUE(ls.to("/api/password").empty());
  }
}

// The reset code stands in for a session: it goes in the body as token, and the Authorization
// value stays empty. Seven characters fail the length rule before any request.
TEST(ResetPassword, SendsTheCodeAndANewCredentialWithoutAToken) {
  peer ls;
  ls.answer("POST /api/reset-password", 200, "{}");
  Client c = ls.client();
  auto bad = c.ResetPassword(ctx(), "code-1", "ann", "", "1234567");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is(ErrPassword));
  EXPECT_EQ(ls.count(), 0u);

  ASSERT_TRUE(c.ResetPassword(ctx(), "code-1", "ann", "", "a new passphrase").has_value());
  EXPECT_EQ(ls.to("/api/prelogin").at(0).body, json({{"login", "ann"}}));
  auto p = ls.to("/api/reset-password").at(0);
  EXPECT_EQ(p.auth, "");
  EXPECT_EQ(p.body["token"], "code-1");
  EXPECT_EQ(p.body["credential"], credentialOf("a new passphrase", *B64::decode(p.body["salt"].get<std::string>()), cheap));
  EXPECT_EQ(p.body["params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));

  // Answering the same route again replaces the earlier reply. The refusal must keep its code, and
  // its text must not repeat the reset code.
  ls.answer("POST /api/reset-password", 400, R"({"error":"invalid_token"})");
  auto r = c.ResetPassword(ctx(), "code-1", "ann", "", "a new passphrase");
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().api()->Code, "invalid_token");
  EXPECT_EQ(r.error().text().find("code-1"), std::string::npos);
}

// The address is trimmed before it is sent, and an empty server message is replaced by a sentence
// that does not tell whether the account exists.
TEST(MailOperations, ForgotResendAndLogout) {
  peer ls;
  ls.answer("POST /api/forgot-password", 200, R"({"message":""})");
  ls.answer("POST /api/resend-confirm", 200, R"({"message":"Sent."})");
  ls.answer("POST /api/logout", 200, "{}");
  Client c = ls.client();

  auto f = c.ForgotPassword(ctx(), "  ann@example.org \n");
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ(*f, "If that address has an account, a reset link is on its way.");
  EXPECT_EQ(ls.to("/api/forgot-password").at(0).body, json({{"email", "ann@example.org"}}));

  // A login that contains an @ is sent as email too, a plain user name only as login.
  EXPECT_EQ(c.ResendConfirmation(ctx(), "ann@example.org").value_or(""), "Sent.");
  EXPECT_EQ(c.ResendConfirmation(ctx(), "ann").value_or(""), "Sent.");
  auto rc = ls.to("/api/resend-confirm");
  EXPECT_EQ(rc.at(0).body, json({{"login", "ann@example.org"}, {"email", "ann@example.org"}}));
  EXPECT_EQ(rc.at(1).body, json({{"login", "ann"}}));

  ASSERT_TRUE(c.Logout(ctx(), "tok").has_value());
  auto lo = ls.to("/api/logout").at(0);
  EXPECT_EQ(lo.method, "POST");
  EXPECT_EQ(lo.auth, "Bearer tok");
  // Logout has no body at all, not an empty object: the token alone says which session ends.
  EXPECT_TRUE(lo.body.is_null());
}

TEST(ResetCodeFrom, FindsTheCodeInPastedText) {
  struct row {
    std::string in, want;
  };
  // The value is decoded as a query value: %2B gives a plus, a bare plus gives a space, and a
  // fragment, angle brackets or outer spaces are cut off. Text that is no link counts as the code
  // itself, unless it has a space inside. A link without a reset member gives the empty text, so
  // that the link is not sent as a code.
  for (const row& r : {
           row{"https://example.org/reset?reset=abc&x=1", "abc"},
           row{"https://example.org/r?reset=a%2Bb", "a+b"},
           row{"https://example.org/r?reset=a+b", "a b"},
           row{"  https://example.org/r?reset=abc#top ", "abc"},
           row{"<https://example.org/r?reset=abc>", "abc"},
           row{"https://example.org/r?reset=a%zz", "a%zz"},  // undecodable: kept as it is
           row{"abc def", ""},
           row{"abc", "abc"},
           row{"  abc\n", "abc"},
           row{"https://example.org/x", ""},
           row{"   ", ""},
       }) {
    EXPECT_EQ(ResetCodeFrom(r.in), r.want) << r.in;
  }
}

}  // namespace
}  // namespace qm::auth
