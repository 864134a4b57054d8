/*
 * Drives a running peer over loopback HTTP as a client would, and checks the status, JSON, headers
 * and later effects of its answers. A test signs in as a fixture account, carries the token into
 * further requests, and uses the "/__peer/..." control routes to script faults, read the mail
 * outbox or read the request trace. What a request does stays in the peer for the rest of the
 * test: wrong tries add up, codes and tickets are spent and scripts are used up, so the order of
 * the calls is part of what is tested. Time passes by moving the peer's clock with advance, and a
 * jump past the 24-hour session life needs a new sign-in before the next authorised call.
 */
#include "peer_testing.h"

#include "platform/testing_wait.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qm::peer {
namespace {

TEST_F(PeerTest, PreloginTellsTheSchemeAndDoesNotRevealUnknownLogins) {
  auto ada = post("/api/prelogin", {{"login", "ada"}});
  ASSERT_EQ(ada.status, 200);
  EXPECT_EQ(ada.body["scheme"], "qmc1");
  EXPECT_EQ(unb64url(ada.body["salt"].get<std::string>())->size(), 16u);
  EXPECT_EQ(ada.body["params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));
  // The parameters stored for ada equal the ones the peer asks of new credentials, so "params" and
  // "current" agree. The two are separate members because an account may still hold older
  // parameters than the current ones.
  EXPECT_EQ(ada.body["current"], ada.body["params"]);
  // By e-mail address and in another letter case: the same account.
  EXPECT_EQ(post("/api/prelogin", {{"login", "ADA@example.test"}}).body["salt"], ada.body["salt"]);

  auto nobody = post("/api/prelogin", {{"login", "nobody"}});
  EXPECT_EQ(nobody.status, 200);
  EXPECT_EQ(nobody.body["scheme"], "qmc1");
  EXPECT_EQ(post("/api/prelogin", {{"login", "nobody"}}).body["salt"], nobody.body["salt"]);
  EXPECT_NE(nobody.body["salt"], ada.body["salt"]);

  // The legacy scheme tells the client that no derived credential is stored yet, so the password
  // itself has to be sent along with an upgrade; ALegacyPasswordIsUpgradedAtItsFirstSignIn goes
  // through that path.
  EXPECT_EQ(post("/api/prelogin", {{"login", "oldtimer"}}).body["scheme"], "legacy");
  EXPECT_EQ(post("/api/prelogin", {{"login", " "}}).body["error"], "bad_login");
}

TEST_F(PeerTest, SignInGivesATokenThatAuthorisesMe) {
  auto s = login("ada", kAdaPassword);
  // Asserted rather than expected, because the next line converts the "token" member to a
  // std::string, and nlohmann::json throws when that member is null or no text. The raw answer is
  // printed to show why a sign-in was refused.
  ASSERT_EQ(s.status, 200) << s.raw;
  std::string token = s.body["token"];
  EXPECT_GT(s.body["expires_at"].get<std::int64_t>(), peer_->nowMs());
  // Zero stands for "no device remembered": this sign-in did not ask for it.
  // ARememberedDeviceResumesItsSavedSignIn covers the other case.
  EXPECT_EQ(s.body["device_remembered_until"], 0);

  auto me = call("GET", "/api/me", nullptr, token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["account"]["id"], 1001);
  EXPECT_EQ(me.body["account"]["username"], "ada");
  EXPECT_EQ(me.body["account"]["premium"]["global"]["qmc"], 250);
  EXPECT_FALSE(me.body["account"]["roles"]["super_admin"]);

  auto staff = login("mira", "staff keys open doors");
  auto mira = call("GET", "/api/me", nullptr, staff.body["token"]);
  EXPECT_TRUE(mira.body["account"]["roles"]["super_admin"]);
  EXPECT_EQ(mira.body["account"]["roles"]["worlds"]["w1"], 3);

  // The four cases are no header at all, the scheme word without a token, a token the peer never
  // gave, and a real token with one character added. The last one would pass if the peer compared
  // only the beginning of a token.
  for (std::string bad : std::vector<std::string>{"", "Bearer", "nonsense", token + "x"}) {
    httplib::Headers h;
    if (!bad.empty()) h.emplace("Authorization", bad.starts_with("Bearer") ? bad : "Bearer " + bad);
    auto r = call("GET", "/api/me", nullptr, {}, h);
    EXPECT_EQ(r.status, 401) << bad;
    EXPECT_EQ(r.body["error"], "unauthorized");
  }
}

TEST_F(PeerTest, WrongPasswordsAreRefusedAlikeAndThenSlowedDown) {
  // A wrong password for a real account and any password for an unknown one must get the same
  // status and code, or the answer would tell which user names exist. The try for ada also counts
  // as the first of the ten that lead to her lockout further down.
  for (auto [user, password] : {std::pair{"ada", "correct horse battery stapler"}, std::pair{"nobody", "whatever1"}}) {
    auto r = login(user, password);
    EXPECT_EQ(r.status, 401) << user;
    EXPECT_EQ(r.body["error"], "invalid_credentials");
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
  }
  // A credential that is not Base64 is treated as a wrong password, not as a malformed request,
  // and it counts as one: the lockout arithmetic below needs it. A body that is an array instead
  // of an object fails earlier, with 400, before any account is looked up.
  auto garbage = post("/api/login", {{"login", "ada"}, {"credential", "not base64!"}, {"code", ""}});
  EXPECT_EQ(garbage.body["error"], "invalid_credentials");
  EXPECT_EQ(post("/api/login", json::array()).status, 400);

  // Eight tries here, the wrong password above and the malformed credential make 1 + 1 + 8 = 10,
  // which is kPasswordTries. With one fewer the right password on the next line would still sign
  // in. Another failing sign-in of ada added above this loop would shift the point of the lockout.
  for (int i = 0; i < 8; ++i) login("ada", "wrong password");
  auto limited = login("ada", kAdaPassword);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body["error"], "rate_limited");
  auto wait = limited.headers.find("Retry-After");
  ASSERT_NE(wait, limited.headers.end());
  // 15 minutes from the last wrong try, less the real seconds a loaded
  // machine spent on the sign-in since.
  const int left = std::stoi(wait->second);
  EXPECT_LE(left, 900);
  EXPECT_GE(left, 840);

  // The lockout ends by itself after 15 minutes of the peer's clock. A
  // minute short of it leaves room for the real time a slow machine spends
  // on the sign-ins in between.
  advance(15LL * 60000 - 60000);
  // After 14 of the 15 minutes even the right password is refused. The refused try must not start
  // the lockout again, because the sign-in after the last minute has to succeed.
  EXPECT_EQ(login("ada", kAdaPassword).status, 429);
  advance(60000);
  EXPECT_EQ(login("ada", kAdaPassword).status, 200);
}

// Once the password is right, wrong authenticator codes count like wrong
// passwords: the code cannot be guessed without end.
TEST_F(PeerTest, WrongSignInCodesCountTowardsTheLockout) {
  login("grace", "not her password");
  // The wrong password above and these nine codes reach the ten of kPasswordTries together, so
  // both kinds share one counter and a right password with a wrong code does not reset it. The
  // tenth failure is still answered "invalid_code"; the lockout shows from the next request on.
  for (int i = 0; i < 9; ++i) {
    auto r = login("grace", kGracePassword, {{"code", "000000"}});
    ASSERT_EQ(r.body["error"], "invalid_code") << i;
  }
  // The code is right this time, so the refusal can come from the lockout alone. The code is
  // computed again after the clock has moved: 15 minutes are 30 steps of 30 seconds, and the
  // earlier code would be far outside the window.
  auto limited = login("grace", kGracePassword, {{"code", graceCode()}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body["error"], "rate_limited");
  advance(15LL * 60000);
  EXPECT_EQ(login("grace", kGracePassword, {{"code", graceCode()}}).status, 200);
}

// The hold is told only to someone who has proven the password. With a wrong password the account
// answers like any other, so its state does not show to a stranger. Checking the hold before the
// password would break the second expectation.
TEST_F(PeerTest, HeldAccountsAreRefusedAfterTheirPassword) {
  EXPECT_EQ(login("held", "held accounts wait").body["error"], "account_on_hold");
  EXPECT_EQ(login("held", "not the password").body["error"], "invalid_credentials");
}

TEST_F(PeerTest, TwoFactorAccountsNeedTheirCurrentCode) {
  // An empty code asks for one, while a wrong or too short code is called invalid; in each case
  // the refusal points at the "code" field. This test makes seven refused sign-ins in all, which
  // stays below the ten of kPasswordTries even if each of them counts. More refusals here could
  // turn a later answer into 429.
  struct Case {
    std::string code;
    int status;
    const char* error;
  } cases[] = {
      {"", 401, "two_factor_required"},
      {"000000", 401, "invalid_code"},
      {"12345", 401, "invalid_code"},
  };
  for (auto& c : cases) {
    auto r = login("grace", kGracePassword, {{"code", c.code}});
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.body["error"], c.error) << c.code;
    EXPECT_EQ(r.body["field"], "code");
  }
  // A wrong password is refused before the code is looked at.
  EXPECT_EQ(login("grace", "two factors are worse", {{"code", graceCode()}}).body["error"], "invalid_credentials");

  // The previous step still counts; a sign-in that starts as a new step
  // begins would find that code two steps old, so it starts early in a step
  // (the peer's clock moves there rather than the test waiting for it).
  if (peer_->nowMs() % 30000 > 25000) advance(30000 - peer_->nowMs() % 30000 + 50);
  // With the clock 27000 ms into a step, the line above moves it by 30000 - 27000 + 50 = 3050 ms,
  // to 50 ms into the next step. At 25000 ms or less nothing moves and at least five seconds of
  // the step remain for the sign-in. The spaces put around the code below check that it is trimmed
  // before it is compared.
  std::string code = graceCode(-1);
  auto ok = login("grace", kGracePassword, {{"code", " " + code + " "}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_TRUE(ok.body["account"]["two_factor"]);
  // The same code again is a replay.
  EXPECT_EQ(login("grace", kGracePassword, {{"code", code}}).body["error"], "invalid_code");
  // A code two steps old is outside the window.
  EXPECT_EQ(login("grace", kGracePassword, {{"code", graceCode(-2)}}).body["error"], "invalid_code");

  // A recovery code works once.
  EXPECT_EQ(login("grace", kGracePassword, {{"code", "K7M2-X9QA"}}).status, 200);
  EXPECT_EQ(login("grace", kGracePassword, {{"code", "k7m2-x9qa"}}).body["error"], "invalid_code");
}

TEST_F(PeerTest, RegistrationMakesAnAccountThatSignsIn) {
  json body = newCredential("a brand new password");
  body["username"] = "newbie";
  // The spaces must be gone from the stored address, as the account record shows below. Kept, they
  // would let one mailbox register twice and would make a later sign-in by address miss the
  // account.
  body["email"] = " newbie@example.test ";
  body["accept"] = {{"version", "2026-01"}, {"tos", true}, {"eula", true}, {"privacy", true}, {"age13", true},
                    {"standards", true}};
  auto r = post("/api/register", body);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_FALSE(r.body["token"].get<std::string>().empty());
  EXPECT_EQ(r.body["account"]["email"], "newbie@example.test");
  // The new account may sign in at once although its address is unverified. Being unverified and
  // waiting for confirmation are two states: Account::pending stops sign-in and belongs to a peer
  // started with confirmEmail, while Account::verified is what the record reports.
  EXPECT_FALSE(r.body["account"]["email_verified"]);
  EXPECT_FALSE(r.body["account"]["legal_needed"]);
  EXPECT_EQ(login("newbie", "a brand new password").status, 200);
  EXPECT_EQ(login("newbie", "another password").status, 401);

  // Each row replaces members of an otherwise good credential body and names the field the refusal
  // must point at. The bad sizes sit one below their bounds: 19455 against the current memory
  // parameter of 19456, a salt of 15 bytes against 16, a credential of 31 bytes against 32. "ADA"
  // is taken by ada, so names are compared without regard to letter case.
  struct Case {
    const char* what;
    json change;
    int status;
    const char* error;
    const char* field;
  } cases[] = {
      {"taken name", {{"username", "ADA"}, {"email", "x@example.test"}}, 409, "username_taken", "username"},
      {"taken address", {{"username", "x_y"}, {"email", "ada@example.test"}}, 409, "email_taken", "email"},
      {"short name", {{"username", "ab"}, {"email", "x@example.test"}}, 400, "bad_username", "username"},
      {"name with a slash", {{"username", "a/b/c"}, {"email", "x@example.test"}}, 400, "bad_username", "username"},
      {"no address", {{"username", "x_y"}, {"email", "example.test"}}, 400, "bad_email", "email"},
      {"weak params", {{"username", "x_y"}, {"email", "x@example.test"}, {"params", {{"m", 19455}, {"t", 2}, {"p", 1}}}},
       400, "bad_params", "params"},
      {"short salt", {{"username", "x_y"}, {"email", "x@example.test"}, {"salt", b64url(Bytes(15, 1))}}, 400,
       "bad_credential", "salt"},
      {"short credential", {{"username", "x_y"}, {"email", "x@example.test"}, {"credential", b64url(Bytes(31, 1))}},
       400, "bad_credential", "credential"},
  };
  // json::update replaces whole top-level members, so a row with "params" swaps the entire object
  // rather than merging into it. The refused registrations leave nothing behind, which is why
  // several rows can use the same free name and address.
  for (auto& c : cases) {
    json b = newCredential("another good password");
    b.update(c.change);
    auto bad = post("/api/register", b);
    EXPECT_EQ(bad.status, c.status) << c.what;
    EXPECT_EQ(bad.body["error"], c.error) << c.what;
    EXPECT_EQ(bad.body["field"], c.field) << c.what;
  }
}

// One rule for a new user name, whether the account comes with a password or
// through Google; an acceptance without the community standards is not whole.
TEST_F(PeerTest, NewUserNamesAndAcceptanceFollowOneRule) {
  // The names sit on both sides of the bounds: 3 and 20 characters pass, 2 and 21 do not. The last
  // one is five characters long, within the range, and is refused because accented letters are not
  // among those allowed.
  struct Case {
    const char* name;
    bool good;
  } cases[] = {{"abc", true},           {"sky-runner_7", true}, {"twenty_characters_20", true},
               {"ab", false},           {"twenty_one_characters", false}, {"no spaces", false},
               {"dot.ted", false},      {"\xc3\xa9l\xc3\xa8ve", false}};
  // Every row registers under an address of its own. The good rows really create accounts, and a
  // shared address would make the next row fail with "email_taken" instead of testing the name.
  int n = 0;
  for (const auto& c : cases) {
    json b = newCredential("a brand new password");
    b["username"] = c.name;
    b["email"] = "n" + std::to_string(n++) + "@example.test";
    auto r = post("/api/register", b);
    EXPECT_EQ(r.status, c.good ? 200 : 400) << c.name << " " << r.raw;
    if (!c.good) {
      EXPECT_EQ(r.body["error"], "bad_username") << c.name;
      EXPECT_EQ(r.body["message"], "A user name has 3 to 20 letters, digits, \"_\" or \"-\".");
    }
  }

  json accept = {{"version", "2026-01"}, {"tos", true}, {"eula", true}, {"privacy", true}, {"age13", true}};
  json b = newCredential("a brand new password");
  b["username"] = "no-standards";
  b["email"] = "ns@example.test";
  b["accept"] = accept;
  // Without "standards" the registration by password still makes the account, but the acceptance
  // does not count as whole, so the record says that something is owed. An account in this state
  // is asked again through "/api/legal/accept".
  EXPECT_TRUE(post("/api/register", b).body["account"]["legal_needed"]);

  // Goes the way of a native Google sign-in: the control route makes a signed id token, and the
  // native route exchanges it for a ticket. It is called anew for each registration, so the good
  // one does not depend on what the refused one did to its ticket.
  auto ticket = [&] {
    auto code = post("/__peer/google/code", {{"email", "newcomer@gmail.example"}, {"sub", "g-newcomer"}});
    return post("/api/google/native", {{"id_token", code.body["id_token"]}}).body["ticket"];
  };
  auto bad = post("/api/google/register", {{"ticket", ticket()}, {"username", "g.newcomer"}, {"accept", accept}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["error"], "bad_username");
  accept["standards"] = true;
  auto good = post("/api/google/register", {{"ticket", ticket()}, {"username", "g-newcomer"}, {"accept", accept}});
  ASSERT_EQ(good.status, 200) << good.raw;
  EXPECT_FALSE(good.body["account"]["legal_needed"]);
}

TEST_F(PeerTest, RegistrationCanWaitForTheAddressToBeConfirmed) {
  // A person's run (not quiet) prints each confirmation mail's link, where
  // scripts/play sends its player to confirm an account made locally.
  ::testing::internal::CaptureStderr();
  // The capture of standard error has to begin before the peer starts and last until after the
  // resend, because the line looked for below is the one printed for the second mail.
  startWith({.confirmEmail = true}, false);
  json body = newCredential("a brand new password");
  body["username"] = "waiter";
  body["email"] = "waiter@example.test";
  auto r = post("/api/register", body);
  ASSERT_EQ(r.status, 200);
  // The registration succeeds but gives no session: "pending" takes the place of the token. Until
  // the link is opened, the right password is answered with "email_unconfirmed".
  EXPECT_TRUE(r.body["pending"]);
  EXPECT_FALSE(r.body.contains("token"));
  EXPECT_EQ(login("waiter", "a brand new password").body["error"], "email_unconfirmed");

  EXPECT_FALSE(post("/api/resend-confirm", {{"login", "waiter"}}).body["message"].get<std::string>().empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  auto outbox = call("GET", "/__peer/outbox").body;
  // One mail comes from the registration and one from the resend. The second one's link is
  // followed, so a resent token has to work by itself. The expected address holds the port the
  // peer really bound, not the one it was asked for.
  ASSERT_EQ(outbox.size(), 2u);
  const std::string link = outbox[1]["link"];
  EXPECT_EQ(link, fmt::format("http://127.0.0.1:{}/confirm?token={}", peer_->port(), outbox[1]["token"].get<std::string>()));
  EXPECT_NE(log.find("peer: mail to waiter@example.test: confirm the address at " + link + "\n"), std::string::npos) << log;
  EXPECT_EQ(call("GET", "/confirm?token=nope").status, 400);
  // The link is a full address while call takes a path, so scheme, host and port are cut off
  // first. Opening the link both lifts the wait and marks the address verified, as the sign-in
  // after it shows.
  EXPECT_EQ(call("GET", link.substr(link.find("/confirm"))).status, 200);
  auto s = login("waiter", "a brand new password");
  ASSERT_EQ(s.status, 200);
  EXPECT_TRUE(s.body["account"]["email_verified"]);
}

TEST_F(PeerTest, SessionsEndByLogoutOrByTime) {
  std::string a = login("ada", kAdaPassword).body["token"];
  std::string b = login("ada", kAdaPassword).body["token"];
  // Signing out ends the one session whose token was sent. Doing it again is a 401, since the
  // token no longer stands for anyone, and a second session of the same account is untouched.
  EXPECT_EQ(post("/api/logout", nullptr, a).status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, a).status, 401);
  EXPECT_EQ(post("/api/logout", nullptr, a).status, 401);
  EXPECT_EQ(call("GET", "/api/me", nullptr, b).status, 200);  // the other session lives on

  // One second more than the default sessionTTL of 24 hours. An expired token gets the same
  // "unauthorized" as an unknown one, so a client needs one path for both.
  advance(24LL * 3600 * 1000 + 1000);
  auto expired = call("GET", "/api/me", nullptr, b);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], "unauthorized");
}

TEST_F(PeerTest, ARememberedDeviceResumesItsSavedSignIn) {
  json dev = {{"fp", "fp-one"}, {"name", "desk"}};
  auto s = login("ada", kAdaPassword, {{"remember_device", true}, {"device", dev}});
  ASSERT_EQ(s.status, 200);
  std::string token = s.body["token"];
  // A device is remembered for kRememberMs, 30 days. Comparing against 29 leaves room for the time
  // between the sign-in and the clock read here. "two_factor_days" is 0 because ada has no
  // authenticator whose code could be skipped.
  EXPECT_GT(s.body["device_remembered_until"].get<std::int64_t>(), peer_->nowMs() + 29LL * 86400000);
  EXPECT_EQ(s.body["two_factor_days"], 0);

  // Resuming works after the session itself expired, and renews it.
  advance(2LL * 86400000);
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 401);
  // The expired token itself is the key to the resume, together with the device's fingerprint. It
  // comes back to life under the same value, so a client does not have to store a new one.
  auto r = post("/api/session/resume", {{"device", {{"fp", "fp-one"}}}}, token);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["account"]["username"], "ada");
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 200);

  // The token is valid here, so the fingerprint alone decides, and it gets its own error code. An
  // unknown token on the next line fails before any device is looked at, with a plain 401.
  EXPECT_EQ(post("/api/session/resume", {{"device", {{"fp", "fp-two"}}}}, token).body["error"], "device_not_verified");
  EXPECT_EQ(post("/api/session/resume", {{"device", {{"fp", "fp-one"}}}}, "x").status, 401);
  // A session made without remembering cannot be resumed.
  std::string plain = login("ada", kAdaPassword).body["token"];
  EXPECT_EQ(post("/api/session/resume", {{"device", {{"fp", "fp-one"}}}}, plain).status, 401);
  // After signing out, or once the device is forgotten, the saved sign-in is dead.
  advance(29LL * 86400000);
  // Time is what ends it here: 2 + 29 = 31 days have passed since the sign-in, one more than the
  // device is remembered for. The resume on day 2 must not have extended that period, or it would
  // run until day 32 and this one would succeed.
  EXPECT_EQ(post("/api/session/resume", {{"device", {{"fp", "fp-one"}}}}, token).body["error"], "device_not_verified");
}

TEST_F(PeerTest, ResumeAsksForTheCodeWhenTheDevicePeriodRanOut) {
  json dev = {{"fp", "fp-g"}, {"name", "desk"}};
  auto s = login("grace", kGracePassword, {{"code", graceCode()}, {"remember_device", true}, {"device", dev}});
  ASSERT_EQ(s.status, 200) << s.raw;
  EXPECT_EQ(s.body["two_factor_days"], 7);
  std::string token = s.body["token"];
  json fp = {{"device", {{"fp", "fp-g"}}}};
  EXPECT_EQ(post("/api/session/resume", fp, token).status, 200);

  // Eight days lie between the two periods: past the 7 days in which the code is skipped, but
  // within the 30 days in which the device is remembered. The saved sign-in is therefore still
  // good and asks for a code, with 403 instead of a refusal of the device.
  advance(8LL * 86400000);
  auto r = post("/api/session/resume", fp, token);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body["error"], "device_code_needed");

  json wrong = fp;
  wrong["code"] = "000000";
  EXPECT_EQ(post("/api/session/code", wrong, token).body["error"], "invalid_code");
  json right = fp;
  right["code"] = graceCode();
  auto ok = post("/api/session/code", right, token);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["account"]["username"], "grace");
  // The accepted code starts a new period without codes, so a plain resume works again with the
  // same token.
  EXPECT_EQ(post("/api/session/resume", fp, token).status, 200);

  // Too many wrong codes lock the saved sign-in with 409 "rate_limited".
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/api/session/code", wrong, token).status, 401);
  // Five wrong codes, kCodeTries, are each answered 401, and the sixth try meets the lockout. The
  // wrong code sent before the right one above must have been forgotten at that success; if it
  // still counted, the fifth try of the loop would already be refused with 409.
  auto locked = post("/api/session/code", wrong, token);
  EXPECT_EQ(locked.status, 409);
  EXPECT_EQ(locked.body["error"], "rate_limited");
  // The lockout ends after 15 minutes of the peer's clock.
  advance(15LL * 60000 - 1000);
  right["code"] = graceCode();
  EXPECT_EQ(post("/api/session/code", right, token).status, 409);
  advance(1000);
  // The code of the next step is inside the accepted window too. It belongs to a later step than
  // the code just refused, so it cannot be turned down as already used, whatever the refused try
  // left behind.
  right["code"] = graceCode(1);
  EXPECT_EQ(post("/api/session/code", right, token).status, 200);
}

TEST_F(PeerTest, PasswordChangeNeedsTheCurrentPasswordAndEndsOtherSessions) {
  std::string token = login("ada", kAdaPassword).body["token"];
  std::string other = login("ada", kAdaPassword).body["token"];
  json fresh = newCredential("a much better password");
  // The new credential comes with its own salt and parameters, because the peer stores all three
  // and never sees the password. The current credential has to be derived with the old salt, which
  // is why it is made for "ada" separately.
  json body = {{"current_credential", credential("ada", "not my password")},
               {"new_credential", fresh["credential"]},
               {"new_salt", fresh["salt"]},
               {"new_params", fresh["params"]},
               {"code", ""}};
  auto wrong = post("/api/password", body, token);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body["error"], "invalid_credentials");
  EXPECT_EQ(post("/api/password", body).status, 401);  // no token

  // After the change the old password fails and the new one works. The session that asked for the
  // change stays signed in while the other one ends, so a person who suspects a stranger in the
  // account does not lose the own session.
  body["current_credential"] = credential("ada", kAdaPassword);
  ASSERT_EQ(post("/api/password", body, token).status, 200);
  EXPECT_EQ(login("ada", kAdaPassword).status, 401);
  EXPECT_EQ(login("ada", "a much better password").status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, other).status, 401);
}

TEST_F(PeerTest, APasswordIsResetWithTheMailedCodeOnce) {
  std::string token = login("ada", kAdaPassword).body["token"];
  // The answer is the same whether or not the address has an account; the difference shows in the
  // outbox alone, which holds one mail after two requests. The spaces around the first address
  // check that it is trimmed before the lookup.
  for (auto email : {" ada@example.test ", "nobody@example.test"}) {
    auto r = post("/api/forgot-password", {{"email", email}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["message"], "If that address has an account, a reset link is on its way.");
  }
  auto outbox = call("GET", "/__peer/outbox").body;
  ASSERT_EQ(outbox.size(), 1u);
  std::string code = outbox[0]["token"];

  json body = newCredential("reset to this one");
  // A wrong code must not use up the real one, which is sent right after it. The real code then
  // works once: its second use gets the same "invalid_token" as one that never existed.
  body["token"] = "not-a-code";
  auto bad = post("/api/reset-password", body);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["error"], "invalid_token");
  body["token"] = code;
  ASSERT_EQ(post("/api/reset-password", body).status, 200);
  EXPECT_EQ(post("/api/reset-password", body).body["error"], "invalid_token");
  EXPECT_EQ(login("ada", "reset to this one").status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 401);  // a reset ends every session
}

TEST_F(PeerTest, AResetCodeExpiresAfterAnHour) {
  post("/api/forgot-password", {{"email", "ada@example.test"}});
  json body = newCredential("reset to this one");
  body["token"] = call("GET", "/__peer/outbox").body[0]["token"];
  // One second past the hour that a reset code lives. The token was read from the outbox before
  // the jump, so nothing but the clock makes it invalid.
  advance(3601LL * 1000);
  EXPECT_EQ(post("/api/reset-password", body).body["error"], "invalid_token");
}

TEST_F(PeerTest, TwoFactorIsSetUpConfirmedAndSwitchedOff) {
  std::string token = login("ada", kAdaPassword).body["token"];
  std::string cred = credential("ada", kAdaPassword);
  // Setting up needs the password again although the session is valid, and this refused try must
  // leave no secret behind: the enable that follows still finds nothing to confirm.
  EXPECT_EQ(post("/api/2fa/setup", {{"credential", credential("ada", "wrong one here")}}, token).body["error"],
            "invalid_credentials");
  EXPECT_EQ(post("/api/2fa/enable", {{"code", "123456"}}, token).body["error"], "no_setup");

  auto setup = post("/api/2fa/setup", {{"credential", cred}}, token);
  ASSERT_EQ(setup.status, 200);
  Bytes secret = *unbase32(setup.body["secret"].get<std::string>());
  EXPECT_EQ(secret.size(), 20u);
  EXPECT_NE(setup.body["otpauth_uri"].get<std::string>().find("secret=" + setup.body["secret"].get<std::string>()),
            std::string::npos);

  // The secret is on trial until a code made from it arrives, and a wrong code does not discard
  // it. The next call confirms the same secret without a new setup.
  EXPECT_EQ(post("/api/2fa/enable", {{"code", "000000"}}, token).body["error"], "invalid_code");
  // The step is the clock in milliseconds divided by 30000, rounded down, so 95000 ms falls into
  // step 3. It is taken from the peer's clock, not the system's, because the two differ as soon as
  // a test has moved the first.
  auto on = post("/api/2fa/enable", {{"code", totpAt(secret, peer_->nowMs() / 30000)}}, token);
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(on.body["recovery_codes"].size(), 10u);
  EXPECT_TRUE(call("GET", "/api/me", nullptr, token).body["account"]["two_factor"]);
  EXPECT_EQ(login("ada", kAdaPassword).body["error"], "two_factor_required");

  EXPECT_EQ(post("/api/2fa/disable", {{"credential", cred}, {"code", ""}}, token).body["error"],
            "two_factor_required");
  // A recovery code is taken in place of an authenticator code. It also avoids a clash: the enable
  // has just used the code of the current step, a step is accepted once, and another code made in
  // the same 30 seconds could be refused as a replay.
  auto off = post("/api/2fa/disable", {{"credential", cred}, {"code", on.body["recovery_codes"][0]}}, token);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_EQ(login("ada", kAdaPassword).status, 200);
}

TEST_F(PeerTest, AScriptedTicketIsHonouredOnlyWhenBroughtBack) {
  for (std::string where : {"body", "header"}) {
    script({{"path", "/api/prelogin"}, {"method", "POST"}, {"times", 1}, {"answer", "ticket"},
            {"retry_after", 2}, {"ticket_in", where}});
    auto q = post("/api/prelogin", {{"login", "ada"}});
    ASSERT_EQ(q.status, 202) << where;
    EXPECT_EQ(q.body["retry_after"], 2);
    // The script decides where the ticket is handed out, in the body or in the "X-QM-Ticket"
    // header. It is brought back in the header in both cases.
    std::string ticket = where == "body" ? q.body.value("ticket", "") : q.headers.find("X-QM-Ticket")->second;
    ASSERT_FALSE(ticket.empty());
    auto r = call("POST", "/api/prelogin", {{"login", "ada"}}, {}, {{"X-QM-Ticket", ticket}});
    EXPECT_EQ(r.status, 200) << where;
    EXPECT_EQ(r.body["scheme"], "qmc1");
  }
  // A ticket the peer never gave queues the caller again.
  script({{"path", "/api/me"}, {"times", 2}, {"answer", "ticket"}});
  // The invented ticket is queued like no ticket at all, and the refusal uses up one of the
  // script's two turns; the bare request uses the other. The third request reaches the route
  // itself, whose 401 for a missing token shows that no script stands in the way any more.
  EXPECT_EQ(call("GET", "/api/me", nullptr, {}, {{"X-QM-Ticket", "made-up"}}).status, 202);
  EXPECT_EQ(call("GET", "/api/me").status, 202);
  EXPECT_EQ(call("GET", "/api/me").status, 401);  // the script is used up
}

TEST_F(PeerTest, AScriptedProofOfWorkIsChecked) {
  // Three turns are enough for four requests to the login route: the bare one, the weak proof and
  // the replay each use one, while the request with a good proof passes without using any. If it
  // did use one, the replay would find no script left and would simply sign in.
  script({{"path", "/api/login"}, {"answer", "pow"}, {"difficulty", 10}, {"times", 3}});
  auto c = login("ada", kAdaPassword);
  ASSERT_EQ(c.status, 403);
  EXPECT_EQ(c.body["error"], "pow_required");
  EXPECT_EQ(c.body["difficulty"], 10);
  std::string challenge = c.body["challenge"];

  // A proof that does not reach the difficulty gets a new challenge.
  int weak = 0;
  while (powBits(challenge, std::to_string(weak)) >= 10) ++weak;
  // The body is written out because the proof travels in a header, as the challenge, "~" and the
  // number found. The number must stay the same text that powBits measured, since the peer
  // measures it again.
  json body = {{"login", "ada"}, {"credential", credential("ada", kAdaPassword)}, {"code", ""}};
  auto again = call("POST", "/api/login", body, {}, {{"X-QM-PoW", challenge + "~" + std::to_string(weak)}});
  EXPECT_EQ(again.body["error"], "pow_required");
  EXPECT_NE(again.body["challenge"], challenge);

  // The search has to start from the replacement. The first challenge was spent by the weak proof,
  // and a number found for one challenge says nothing about another.
  challenge = again.body["challenge"];
  int n = 0;
  while (powBits(challenge, std::to_string(n)) < 10) ++n;
  std::string proof = challenge + "~" + std::to_string(n);
  auto ok = call("POST", "/api/login", body, {}, {{"X-QM-PoW", proof}});
  EXPECT_EQ(ok.status, 200) << ok.raw;
  // A proof is good for one request only.
  EXPECT_EQ(call("POST", "/api/login", body, {}, {{"X-QM-PoW", proof}}).body["error"], "pow_required");
}

TEST_F(PeerTest, ScriptedFaultsAnswerAsTheServerWould) {
  // The rows pair a scripted answer with what a client sees. A plain text names a built-in fault;
  // the last row spells out status, body and headers instead. An empty error stands for a body
  // that does not parse, the kind of page a proxy puts in front of a server.
  struct Case {
    json answer;
    int status;
    const char* error;  // the envelope's code, or "" for a body that is no JSON
  } cases[] = {
      {"rate_limited", 429, "rate_limited"},
      {"busy", 503, "busy"},
      {"gateway", 502, ""},
      {"unavailable", 503, ""},
      {"gateway_timeout", 504, ""},
      {"outdated", 426, "client_outdated"},
      {"legal_needed", 403, "legal_needed"},
      {"not_json", 200, ""},
      {{{"status", 418}, {"body", {{"error", "teapot"}}}, {"headers", {{"X-Extra", "1"}}}}, 418, "teapot"},
  };
  for (auto& c : cases) {
    script({{"path", "/api/legal"}, {"method", "GET"}, {"answer", c.answer}, {"retry_after", 3}});
    auto r = call("GET", "/api/legal");
    EXPECT_EQ(r.status, c.status) << c.answer.dump();
    // Tests the first character, so an empty text selects the other branch. That branch must not
    // call value, which throws on a discarded JSON document; it checks that the parse failed
    // instead.
    if (*c.error)
      EXPECT_EQ(r.body.value("error", ""), c.error) << c.answer.dump();
    else
      EXPECT_TRUE(r.body.is_discarded()) << c.answer.dump();
  }
  // The answers were used once each; the route itself answers again.
  EXPECT_EQ(call("GET", "/api/legal").body["version"], "2026-01");
  // A script for another method leaves this one alone.
  script({{"path", "/api/legal"}, {"method", "POST"}, {"answer", "busy"}});
  EXPECT_EQ(call("GET", "/api/legal").status, 200);
}

// A held request answers when the test lets it go, and only then; the
// rest of the peer serves meanwhile, and a release that comes first lets
// the next held request answer at once.
TEST_F(PeerTest, AHeldRequestAnswersWhenItIsReleased) {
  script({{"path", "/api/legal"}, {"method", "GET"}, {"answer", "hold"}, {"times", 2}});
  // Three outcomes are told apart: 0 while no answer has come, -1 when the connection failed, else
  // the HTTP status. The waiting thread has a client of its own, because the shared one is needed
  // for the control calls while this request is blocked.
  std::atomic<int> status{0};
  std::thread waiting([&] {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Get("/api/legal");
    status = r ? r->status : -1;
  });
  auto arrived = [&] {
    for (const json& r : call("GET", "/__peer/requests").body)
      if (r.value("path", "") == "/api/legal") return true;
    return false;
  };
  // The trace is polled until it shows the request, which proves that it has reached the peer.
  // Without this wait, the check that it is still held could pass just because the thread had not
  // sent anything yet.
  ASSERT_TRUE(qm::platform::testing::waitUntil(arrived));
  EXPECT_EQ(call("POST", "/api/legal", json::object()).status != 0, true);  // the peer serves on
  EXPECT_EQ(status.load(), 0);  // still held
  EXPECT_EQ(call("POST", "/__peer/release", json::object()).status, 200);
  waiting.join();
  EXPECT_EQ(status.load(), 200);
  // The peer compares two counts. The first request was number 1 and waited until one release had
  // come; this second release raises that count to 2 before request number 2 arrives, so that one
  // does not wait. A release therefore is not lost when nobody is waiting.
  EXPECT_EQ(call("POST", "/__peer/release", json::object()).status, 200);
  EXPECT_EQ(call("GET", "/api/legal").status, 200);  // released before it came
}

// The wait is told in two places: a rate limit puts it in the "Retry-After" header as text, and
// "busy" puts it in the body as a number. A client has to read both forms.
TEST_F(PeerTest, RateLimitsCarryRetryAfterAndBusyCarriesItsWait) {
  script({{"path", "/api/me"}, {"answer", "rate_limited"}, {"retry_after", 3}});
  auto r = call("GET", "/api/me");
  EXPECT_EQ(r.headers.find("Retry-After")->second, "3");
  script({{"path", "/api/me"}, {"answer", "busy"}, {"retry_after", 2}});
  EXPECT_EQ(call("GET", "/api/me").body["retry_after"], 2);
}

TEST_F(PeerTest, OversizedAndDroppedReplies) {
  script({{"path", "/api/legal"}, {"answer", "oversized"}});
  auto big = call("GET", "/api/legal");
  // One byte more than 1 MiB, the default when the script gives no size. The second script asks
  // for exactly 1048576 bytes, so a client's limit can be tested from both sides.
  EXPECT_EQ(big.raw.size(), 1048577u);
  EXPECT_FALSE(big.body.is_discarded());  // valid JSON: only a cut at 1 MiB spoils it
  script({{"path", "/api/legal"}, {"answer", "oversized"}, {"size", 1048576}});
  EXPECT_EQ(call("GET", "/api/legal").raw.size(), 1048576u);

  script({{"path", "/api/legal"}, {"answer", "drop"}});
  // Status 0 stands for no HTTP answer at all, since the connection was closed instead. The
  // request after it succeeds, so the drop is used up once like any other script and the client
  // can connect again.
  EXPECT_EQ(call("GET", "/api/legal").status, 0);
  EXPECT_EQ(call("GET", "/api/legal").status, 200);
}

// A script is checked when it is set, not when it is used: an unknown fault name, a missing answer
// and a turn count of 0 each get 400. A typing error thus fails in the test that made it, rather
// than as a fault that silently never happens.
TEST_F(PeerTest, BadScriptsAreRefused) {
  EXPECT_EQ(post("/__peer/script", {{"path", "/api/me"}, {"answer", "meteor"}}).status, 400);
  EXPECT_EQ(post("/__peer/script", {{"path", "/api/me"}}).status, 400);
  EXPECT_EQ(post("/__peer/script", {{"path", "/api/me"}, {"answer", "busy"}, {"times", 0}}).status, 400);
}

TEST_F(PeerTest, TheRequestTraceKeepsNoSecrets) {
  auto s = login("ada", kAdaPassword);
  std::string token = s.body["token"];
  call("GET", "/api/me", nullptr, token, {{"X-QM-Client-Version", "7"}});
  auto trace = call("GET", "/__peer/requests").body;
  // A sign-in makes two requests, the prelogin for the salt and the login itself, and "/api/me" is
  // the third. Reading the trace is not recorded in it, otherwise the count would depend on how
  // often a test looks.
  ASSERT_EQ(trace.size(), 3u);  // prelogin, login, me
  EXPECT_EQ(trace[1]["path"], "/api/login");
  EXPECT_EQ(trace[1]["body"]["login"], "ada");
  EXPECT_EQ(trace[1]["body"]["credential"], "(redacted)");
  EXPECT_EQ(trace[1]["body"]["code"], "(redacted)");
  EXPECT_EQ(trace[2]["headers"]["Authorization"], "(redacted)");
  EXPECT_EQ(trace[2]["headers"]["X-QM-Client-Version"], "7");
  // Searches the text of the whole trace and not single members, so a token that slipped into a
  // path, a header or a nested body would be found too.
  EXPECT_EQ(trace.dump().find(token), std::string::npos);
  EXPECT_EQ(trace.dump().find(s.body["token"].get<std::string>()), std::string::npos);

  call("DELETE", "/__peer/requests");
  EXPECT_EQ(call("GET", "/__peer/requests").body.size(), 0u);
}

// Answers are compressed as gzip where the client offers it, never as Brotli,
// and the trace keeps the offer the client sent.
TEST_F(PeerTest, AnswersInGzipWhateverElseTheClientOffers) {
  struct Case {
    const char* offer;
    const char* encoding;
  };
  // An empty encoding means the answer carries no "Content-Encoding" header. The second offer
  // prefers Brotli by its weight and still gets gzip; the third offers nothing but Brotli and gets
  // plain text.
  for (auto c : {Case{"deflate, gzip, br, zstd", "gzip"}, Case{"br;q=1.0, gzip;q=0.5", "gzip"}, Case{"br", ""},
                 Case{"gzip", "gzip"}}) {
    SCOPED_TRACE(c.offer);
    // Clearing the trace first makes entry 0 the request of this round, so its recorded header can
    // be compared with the offer just sent.
    call("DELETE", "/__peer/requests");
    auto r = call("POST", "/api/prelogin", {{"login", "ada"}}, "", {{"Accept-Encoding", c.offer}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["scheme"], "qmc1");
    auto it = r.headers.find("Content-Encoding");
    EXPECT_EQ(it == r.headers.end() ? "" : it->second, c.encoding);
    auto trace = call("GET", "/__peer/requests").body;
    ASSERT_GE(trace.size(), 1u);
    EXPECT_EQ(trace[0]["headers"]["Accept-Encoding"], c.offer);
  }
}

TEST_F(PeerTest, AMinimumVersionTurnsOlderClientsAway) {
  startWith({.minVersion = 5});
  EXPECT_EQ(call("GET", "/api/legal", nullptr, {}, {{"X-QM-Client-Version", "4"}}).status, 426);
  // A request without the version header counts as too old, so leaving the header out is no way
  // around the minimum. The bound itself is allowed: version 5 passes a minimum of 5.
  EXPECT_EQ(call("GET", "/api/legal").status, 426);
  EXPECT_EQ(call("GET", "/api/legal", nullptr, {}, {{"X-QM-Client-Version", "5"}}).status, 200);
}

TEST_F(PeerTest, WithoutTheControlSwitchThereIsNoControlRoute) {
  // Has to be set before startWith, which brings the peer up anew; other tests use control routes
  // after a startWith that does not mention them, so the fixture switches them on unless told
  // otherwise here. With the switch off the paths answer 404, as if they did not exist.
  noControl_ = true;
  startWith({});
  EXPECT_EQ(post("/__peer/script", {{"path", "/api/me"}, {"answer", "busy"}}).status, 404);
  EXPECT_EQ(call("GET", "/__peer/requests").status, 404);
  EXPECT_EQ(call("GET", "/__peer/outbox").status, 404);
  EXPECT_EQ(post("/__peer/google/code", {{"email", "gwen@gmail.example"}}).status, 404);
  EXPECT_EQ(post("/__peer/account", {{"username", "ada"}, {"set", {{"on_hold", true}}}}).status, 404);
}

TEST_F(PeerTest, TheAccountControlSetsWhatMeTellsAndRefusesWhatItDoesNotKnow) {
  // The session is opened before the hold is set, because a held account cannot sign in. What is
  // set afterwards has to show through this session, as the record is read afresh for each
  // "/api/me".
  std::string token = login("ada", "correct horse battery staple").body["token"];
  json deletion = {{"state", "pending"}, {"pending", true}, {"delete_at", 1}};
  auto set = post("/__peer/account", {{"username", "ada"},
                                      {"set",
                                       {{"on_hold", true},
                                        {"email_verified", false},
                                        {"two_factor_required", true},
                                        {"deletion", deletion},
                                        {"email_hold", {{"on", true}, {"cause", "permanent"}}}}}});
  ASSERT_EQ(set.status, 200) << set.raw;
  json me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_TRUE(me["on_hold"]);
  EXPECT_FALSE(me["email_verified"]);
  EXPECT_TRUE(me["two_factor_required"]);
  EXPECT_EQ(me["deletion"], deletion);
  EXPECT_EQ(me["email_hold"]["cause"], "permanent");
  // Held after sign-in: the session still reads the record.
  ASSERT_EQ(post("/__peer/account", {{"username", "ada"}, {"set", {{"on_hold", false}, {"deletion", nullptr}}}}).status,
            200);
  // Setting "deletion" to null removes it: the member is missing from the record rather than
  // present and null, and a client may test for its presence.
  me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_FALSE(me["on_hold"]);
  EXPECT_FALSE(me.contains("deletion"));

  // An unknown account is 404; the other rows are 400: a member the route does not know, a value
  // of the wrong type, a document name outside the known ones, and no "set" at all. Refusing
  // unknown members keeps a misspelt one from passing unnoticed.
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"username", "nobody"}, {"set", {{"on_hold", true}}}}, 404},
      {{{"username", "ada"}, {"set", {{"is_admin", true}}}}, 400},
      {{{"username", "ada"}, {"set", {{"on_hold", "yes"}}}}, 400},
      {{{"username", "ada"}, {"set", {{"vacation", 3}}}}, 400},
      {{{"username", "ada"}, {"set", {{"legal_needs", {{"docs", {"tos", "cookies"}}}}}}}, 400},
      {{{"username", "ada"}}, 400},
  };
  for (auto& c : cases) EXPECT_EQ(post("/__peer/account", c.body).status, c.status) << c.body.dump();
  // A refused change changes nothing, not even its good members.
  post("/__peer/account", {{"username", "ada"}, {"set", {{"on_hold", true}, {"is_admin", true}}}});
  EXPECT_FALSE(call("GET", "/api/me", nullptr, token).body["account"]["on_hold"]);
}

TEST_F(PeerTest, AnAcceptanceMustTickWhatIsOutstandingAndNoMore) {
  std::string token = login("ada", "correct horse battery staple").body["token"];
  ASSERT_EQ(post("/__peer/account",
                 {{"username", "ada"}, {"set", {{"legal_needed", true}, {"legal_needs", {{"docs", {"privacy"}}}}}}})
                .status,
            200);
  json me = call("GET", "/api/me", nullptr, token).body["account"];
  // The request did not mention the age, and the record fills it in as false. A list of needs
  // therefore says outright what is not owed.
  EXPECT_EQ(me["legal_needs"], json({{"docs", {"privacy"}}, {"age13", false}}));

  // Everything but the outstanding document is left unticked. It must still be accepted, because a
  // player is held only to what is owed now, not to a whole new acceptance.
  json privacyOnly = {{"version", "2026-01"}, {"tos", false}, {"eula", false}, {"privacy", true},
                      {"age13", false},       {"standards", false}};
  json stale = privacyOnly;
  stale["version"] = "2025-01";
  json none = privacyOnly;
  none["privacy"] = false;
  // An acceptance of an older version is refused on the version, even though it ticks the right
  // box: what was read is not the text in force. With the right version but no tick, the refusal
  // names the missing document in "field".
  EXPECT_EQ(post("/api/legal/accept", stale, token).body["error"], "legal_version");
  auto r = post("/api/legal/accept", none, token);
  EXPECT_EQ(r.body["error"], "legal_incomplete");
  EXPECT_EQ(r.body["field"], "privacy");
  EXPECT_TRUE(call("GET", "/api/me", nullptr, token).body["account"]["legal_needed"]);
  EXPECT_EQ(post("/api/legal/accept", privacyOnly, token).status, 200);
  me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_FALSE(me["legal_needed"]);
  EXPECT_FALSE(me.contains("legal_needs"));

  // The standards and the age, when listed, are owed too.
  post("/__peer/account", {{"username", "ada"},
                           {"set", {{"legal_needed", true}, {"legal_needs", {{"docs", {"standards"}}, {"age13", true}}}}}});
  json standards = privacyOnly;
  standards["privacy"] = false;
  standards["standards"] = true;
  // Two things are owed now and one is ticked, so the refusal moves on to the other. It takes both
  // in one request to clear the debt.
  EXPECT_EQ(post("/api/legal/accept", standards, token).body["field"], "age13");
  standards["age13"] = true;
  EXPECT_EQ(post("/api/legal/accept", standards, token).status, 200);
}

TEST_F(PeerTest, ALegacyPasswordIsUpgradedAtItsFirstSignIn) {
  json up = newCredential("an old password 1");
  // This once, the password goes in the clear, since there is no credential to compare with. The
  // same request carries a new credential made from the same password, which the peer stores in
  // place of the old form. From then on the login helper works as for any other account.
  auto r = post("/api/login", {{"login", "oldtimer"}, {"password", "an old password 1"}, {"upgrade", up}, {"code", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(post("/api/prelogin", {{"login", "oldtimer"}}).body["scheme"], "qmc1");
  EXPECT_EQ(login("oldtimer", "an old password 1").status, 200);
}

}  // namespace
}  // namespace qm::peer

namespace qm::peer {
namespace {

// A refused request on a kept-alive connection leaves the connection usable:
// the refusal is made after the body was read, not before.
TEST_F(PeerTest, AScriptedRefusalKeepsTheConnectionUsable) {
  cli_->set_keep_alive(true);
  script({{"path", "/api/prelogin"}, {"answer", "busy"}});
  // The long login makes the body large enough to matter. If the peer refused without reading it,
  // the rest would stay on the connection and be taken for the start of the next request, so the
  // plain prelogin that follows would fail.
  EXPECT_EQ(post("/api/prelogin", {{"login", std::string(4000, 'a')}}).status, 503);
  EXPECT_EQ(post("/api/prelogin", {{"login", "ada"}}).body["scheme"], "qmc1");
  script({{"path", "/api/prelogin"}, {"answer", {{"status", 502}, {"body", "<html>"}}}});
  EXPECT_EQ(post("/api/prelogin", {{"login", "ada"}}).status, 502);
  EXPECT_EQ(post("/api/prelogin", {{"login", "ada"}}).status, 200);
}

// A deletion is asked with the password and the user name in any case; its
// mailed link starts the countdown, after which a second request is refused;
// an unverified address cannot get the link; a cancel ends it.
TEST_F(PeerTest, DeletionIsAskedConfirmedByItsLinkAndCancelled) {
  std::string token = login("ada", kAdaPassword).body["token"];
  const std::string cred = credential("ada", kAdaPassword);
  // The user name has to be typed as a second proof of intent, and "adam" is close but not it.
  // Later " ADA " is accepted, so spaces and letter case do not count.
  EXPECT_EQ(post("/api/account/delete-request", {{"credential", cred}, {"confirm", "adam"}}, token).body["error"],
            "confirm_mismatch");
  EXPECT_EQ(post("/api/account/delete-request", {{"credential", credential("ada", "wrong")}, {"confirm", "ada"}}, token)
                .body["error"],
            "invalid_credentials");
  auto r = post("/api/account/delete-request", {{"credential", cred}, {"confirm", " ADA "}}, token);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Asking does not start the countdown. The state is "requested" and "pending" is false until the
  // mailed link is opened, and "pending" is what makes a second request fail.
  EXPECT_EQ(r.body["deletion"]["state"], "requested");
  EXPECT_FALSE(r.body["deletion"]["pending"]);
  auto me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_FALSE(me["deletion"].value("text", "").empty());
  auto mail = call("GET", "/__peer/outbox").body.back();
  ASSERT_EQ(mail["kind"], "deletion");
  const std::string link = mail["link"];
  ASSERT_EQ(call("GET", link.substr(link.find("/deletion/confirm"))).status, 200);
  EXPECT_TRUE(call("GET", "/api/me", nullptr, token).body["account"]["deletion"]["pending"]);
  EXPECT_EQ(post("/api/account/delete-request", {{"credential", cred}, {"confirm", "ada"}}, token).body["error"],
            "already_pending");
  ASSERT_EQ(post("/api/deletion/cancel", nullptr, token).status, 200);
  EXPECT_FALSE(call("GET", "/api/me", nullptr, token).body["account"].contains("deletion"));
  // With nothing left to cancel the answer is 409, so a client can tell a late click from one that
  // did something.
  EXPECT_EQ(post("/api/deletion/cancel", nullptr, token).status, 409);

  ASSERT_EQ(post("/__peer/account", {{"username", "ada"}, {"set", {{"email_verified", false}}}}).status, 200);
  EXPECT_EQ(post("/api/account/delete-request", {{"credential", cred}, {"confirm", "ada"}}, token).body["error"],
            "email_not_verified");
}

// A request waits for its e-mailed link, is scheduled by it, becomes active
// at its start and cannot be ended early; its end starts the cooldown,
// which pushes the earliest start out. A request whose link is not opened
// lapses, and a scheduled one can be cancelled.
TEST_F(PeerTest, VacationFollowsTheRulesThroughItsFourStates) {
  std::string token = login("ada", kAdaPassword).body["token"];
  auto v = call("GET", "/api/vacation", nullptr, token).body;
  EXPECT_EQ(v["state"], "none");
  EXPECT_TRUE(v["can_request"]);
  const std::int64_t now = v["now_ms"], start = v["min_start_ms"];
  // The earliest start is the first full hour more than three days away: asked at 10:20, it is
  // 11:00 three days later. The two comparisons allow that range and nothing wider, so the wait is
  // neither shorter than three days nor over an hour longer.
  EXPECT_EQ(start % 3600000, 0);
  EXPECT_GT(start, now + 3 * 86400000LL);
  EXPECT_LE(start, now + 3 * 86400000LL + 3600000);
  EXPECT_EQ(v["min_days"], 1);
  EXPECT_EQ(v["max_days"], 10);
  // The rows try the bounds: 0 and 11 days against 1 to 10, a start one hour before the earliest,
  // and one a minute off the full hour. The field in the refusal tells which of the two values was
  // at fault.
  struct Bad {
    std::int64_t at;
    int days;
    const char* field;
  } bad[] = {{start, 0, "days"},          {start, 11, "days"},
             {start - 3600000, 2, "start_ms"}, {start + 60000, 2, "start_ms"},
             {now + 31 * 86400000LL / 3600000 * 3600000, 2, "start_ms"}};
  for (const Bad& b : bad)
    EXPECT_EQ(post("/api/vacation/request", {{"start_ms", b.at}, {"days", b.days}}, token).body["field"], b.field)
        << b.at << " " << b.days;

  auto r = post("/api/vacation/request", {{"start_ms", start}, {"days", 2}}, token);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["vacation"]["state"], "awaiting_email");
  EXPECT_EQ(r.body["vacation"]["email"], "ada@example.test");
  EXPECT_EQ(r.body["vacation"]["end_at"], start + 2 * 86400000LL);
  EXPECT_FALSE(r.body["vacation"].contains("link")) << "the link is the mail's alone";
  EXPECT_EQ(post("/api/vacation/request", {{"start_ms", start}, {"days", 2}}, token).status, 409);
  auto mail = call("GET", "/__peer/outbox").body.back();
  EXPECT_EQ(mail["kind"], "vacation");
  const std::string link = mail["link"];
  EXPECT_EQ(call("GET", "/vacation/confirm?token=nope").status, 400);
  ASSERT_EQ(call("GET", link.substr(link.find("/vacation/confirm"))).status, 200);
  EXPECT_EQ(call("GET", "/api/vacation", nullptr, token).body["state"], "scheduled");

  // Moves to one minute after the start. More than three days pass in the jump, and a session
  // lives one day, so the new sign-in is needed before the state can be read.
  advance(start - now + 60000);  // the start has come; the session has ended by now
  token = login("ada", kAdaPassword).body["token"];
  EXPECT_EQ(call("GET", "/api/vacation", nullptr, token).body["state"], "active");
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).body["account"]["vacation"]["state"], "active");
  EXPECT_EQ(post("/api/vacation/cancel", nullptr, token).body["error"], "vacation_active");

  advance(2 * 86400000LL);
  token = login("ada", kAdaPassword).body["token"];
  auto after = call("GET", "/api/vacation", nullptr, token).body;
  EXPECT_EQ(after["state"], "none");
  ASSERT_EQ(after["history"].size(), 1u);
  EXPECT_EQ(after["history"][0]["started_at"], start);
  // The cooldown grows with the length of the vacation and counts from its end: 2 days of vacation
  // ending at start + 2 days give 60 days, so it is over at start + 62 days. The earliest next
  // start moves out with it, far past the usual three days.
  EXPECT_EQ(after["cooldown_end_ms"], start + 2 * 86400000LL + 60 * 86400000LL) << "30 days for each of 2";
  EXPECT_GT(after["min_start_ms"].get<std::int64_t>(), after["now_ms"].get<std::int64_t>() + 30 * 86400000LL);
  EXPECT_EQ(post("/api/vacation/cancel", nullptr, token).body["error"], "no_vacation");

  // mira: a request left unconfirmed lapses after a day; one confirmed is cancelled.
  std::string m = login("mira", "staff keys open doors").body["token"];
  std::int64_t ms = call("GET", "/api/vacation", nullptr, m).body["min_start_ms"];
  ASSERT_EQ(post("/api/vacation/request", {{"start_ms", ms}, {"days", 1}}, m).status, 200);
  // One second past the day that a request waits for its link. Nothing runs at that moment; the
  // record is brought up to date when it is next read, and then the request is gone without a
  // cooldown.
  advance(86400000LL + 1000);
  m = login("mira", "staff keys open doors").body["token"];
  EXPECT_EQ(call("GET", "/api/vacation", nullptr, m).body["state"], "none");
  // The earliest start is asked for again because the clock has moved by a day. The value from
  // before is now less than three days away and would be refused.
  ms = call("GET", "/api/vacation", nullptr, m).body["min_start_ms"];
  ASSERT_EQ(post("/api/vacation/request", {{"start_ms", ms}, {"days", 1}}, m).status, 200);
  // Cancelled while it still waits for its link, which is allowed just as for a scheduled one. The
  // player is told by mail, so the newest entry of the outbox is the notice.
  auto c = post("/api/vacation/cancel", nullptr, m);
  ASSERT_EQ(c.status, 200);
  EXPECT_EQ(c.body["vacation"]["state"], "none");
  EXPECT_EQ(call("GET", "/__peer/outbox").body.back()["kind"], "vacation_cancelled");
}

// Test accounts belong to super administrators and to accounts with the
// test permission, ten each.
TEST_F(PeerTest, TestAccountsAreForStaffAndSwitchedIntoByTheirOwner) {
  std::string ada = login("ada", kAdaPassword).body["token"];
  EXPECT_EQ(call("GET", "/api/test-accounts", nullptr, ada).status, 403);
  EXPECT_EQ(post("/api/test-accounts", {{"username", "ada_test"}}, ada).status, 403);

  std::string mira = login("mira", "staff keys open doors").body["token"];
  ASSERT_EQ(post("/api/test-accounts", {{"username", "mira_t1"}}, mira).status, 200);
  EXPECT_EQ(post("/api/test-accounts", {{"username", "ada"}}, mira).body["error"], "username_taken");
  auto list = call("GET", "/api/test-accounts", nullptr, mira).body;
  ASSERT_EQ(list["accounts"].size(), 1u);
  EXPECT_EQ(list["max"], 10);
  // These two members are written with capital letters, unlike those of the other answers here. A
  // client has to read them exactly so.
  std::uint64_t id = list["accounts"][0]["ID"];
  EXPECT_EQ(list["accounts"][0]["Username"], "mira_t1");

  // Switching gives a token of its own for the test account, next to the owner's, which stays
  // valid. Deleting the account ends that session too, as the 401 below shows.
  auto sw = post("/api/test-accounts/" + std::to_string(id) + "/switch", nullptr, mira);
  ASSERT_EQ(sw.status, 200);
  std::string t = sw.body["token"];
  EXPECT_EQ(call("GET", "/api/me", nullptr, t).body["account"]["username"], "mira_t1");
  EXPECT_EQ(post("/api/test-accounts/1001/switch", nullptr, mira).status, 404);  // not hers
  ASSERT_EQ(post("/api/test-accounts/" + std::to_string(id) + "/delete", nullptr, mira).status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, t).status, 401);

  std::string tess = login("tess", "tests of my own").body["token"];
  EXPECT_TRUE(call("GET", "/api/me", nullptr, tess).body["account"]["test_accounts"]);
  EXPECT_FALSE(call("GET", "/api/me", nullptr, ada).body["account"]["test_accounts"]);
  // The limit is counted per owner: tess gets ten of her own whatever mira has made, and the
  // eleventh is refused with "too_many". She is let in by the test permission, not by being a
  // super administrator.
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(post("/api/test-accounts", {{"username", "tess_" + std::to_string(i)}}, tess).status, 200) << i;
  EXPECT_EQ(post("/api/test-accounts", {{"username", "tess_10"}}, tess).body["error"], "too_many");
}

TEST_F(PeerTest, SettingsAreStoredAndCheckedAgainstTheOfferedChoices) {
  std::string token = login("ada", kAdaPassword).body["token"];
  EXPECT_EQ(call("GET", "/api/account/prefs", nullptr, token).body["clock"], "24");
  auto p = post("/api/account/prefs", {{"time_mode", "local"}, {"time_zone", "Europe/Berlin"}, {"clock", "12"}}, token);
  ASSERT_EQ(p.status, 200);
  // What the change answered and what a later read gives must be equal, so a client may take the
  // answer as the new state without asking again.
  EXPECT_EQ(call("GET", "/api/account/prefs", nullptr, token).body, p.body);
  EXPECT_EQ(post("/api/account/prefs", {{"clock", "13"}}, token).body["field"], "clock");

  auto n = call("GET", "/api/account/notifications", nullptr, token).body;
  EXPECT_EQ(n["addresses"][0]["email"], "ada@example.test");
  EXPECT_EQ(n["addresses"].size(), 2u);
  EXPECT_TRUE(n["email_ok"]);
  EXPECT_EQ(n["types"].size(), 14u) << "the client's thirteen kinds and one it does not know";
  EXPECT_EQ(n["gaps"], json({0, 15, 60, 120, 1440}));
  // The account's address has bounced, so the settings say that no mail goes out and why. The
  // choices can still be read; only the sending is held.
  std::string bounced = login("bounced", "my mail bounces back").body["token"];
  auto held = call("GET", "/api/account/notifications", nullptr, bounced).body;
  EXPECT_FALSE(held["email_ok"]);
  EXPECT_EQ(held["email_why"], "hold");
  auto to = post("/api/account/notifications", {{"mail_to", "notices"}}, token);
  ASSERT_EQ(to.status, 200) << to.raw;
  EXPECT_TRUE(to.body["addresses"][1]["chosen"]);
  EXPECT_EQ(post("/api/account/notifications", {{"mail_to", "elsewhere"}}, token).body["field"], "mail_to");
  EXPECT_EQ(post("/api/account/notifications", {{"gap_minutes", 7}}, token).body["field"], "gap_minutes");
  EXPECT_EQ(post("/api/account/notifications", {{"types", {{"spam", json::object()}}}}, token).body["field"], "types");
  // A change names just the members it touches, and "types" goes down to one kind and one channel.
  // "worlds" was never set, so it stays out of the answer instead of appearing empty.
  auto set = post("/api/account/notifications",
                  {{"email", false}, {"gap_minutes", 15}, {"types", {{"attack", {{"push", true}}}}}}, token);
  ASSERT_EQ(set.status, 200) << set.raw;
  EXPECT_EQ(set.body["prefs"]["gap_minutes"], 15);
  EXPECT_FALSE(set.body["prefs"].contains("worlds"));

  EXPECT_EQ(call("GET", "/api/account/clientstate", nullptr, token).body["state"], json::object());
  // The client state is changed by key: "set" merges members in and "delete" takes a list of names
  // out. After both calls "b" is still there, so neither replaces the whole object.
  ASSERT_EQ(post("/api/account/clientstate", {{"set", {{"a", 1}, {"b", {{"x", "y"}}}}}}, token).status, 200);
  ASSERT_EQ(post("/api/account/clientstate", {{"delete", {"a"}}}, token).status, 200);
  EXPECT_EQ(call("GET", "/api/account/clientstate", nullptr, token).body["state"], json({{"b", {{"x", "y"}}}}));

  // Without a registered device there is nothing to send to, which is a 409 whose body carries the
  // counts as well. Once a device is registered, a delayed test is reported under "scheduled".
  auto push = post("/api/account/push/test", {{"delay", 0}}, token);
  EXPECT_EQ(push.status, 409);
  EXPECT_EQ(push.body["sent"], 0);  // the counts come with the refusal too
  EXPECT_EQ(post("/api/account/push/register", {{"platform", "android"}, {"token", "dev-1"}}, token).status, 200);
  EXPECT_EQ(post("/api/account/push/test", {{"delay", 30}}, token).body["scheduled"], 1);

  auto ref = call("GET", "/api/account/referral", nullptr, token).body;
  json b = newCredential("a brand new password");
  // The referral code goes along with the registration and ties the new account to ada. Her list
  // grows from seven rows to eight, with the new one at the end.
  b.update({{"username", "friend"}, {"email", "friend@example.test"}, {"ref", ref["code"]}});
  ASSERT_EQ(post("/api/register", b).status, 200);
  auto rows = call("GET", "/api/account/referral", nullptr, token).body["referrals"];
  ASSERT_EQ(rows.size(), 8u) << "the fixture's seven and the new one";
  EXPECT_EQ(rows[7]["username"], "friend");
  EXPECT_TRUE(rows[0]["paid"]);
}

// ada's sign-ins: the fixture's six and this one, marked current, newest
// first. Ending one of her own works once; another account's id and a
// missing token are refused; the ended token gets 401 from then on.
TEST_F(PeerTest, SessionsAreListedAndEndedByTheirOwner) {
  std::string token = login("ada", kAdaPassword, {{"remember_device", true},
                                                  {"device", {{"fp", "0123456789abcdef01234567"}, {"name", "this-pc"}}}})
                          .body["token"];
  std::string other = login("ada", kAdaPassword).body["token"];
  auto list = call("GET", "/api/sessions", nullptr, token).body["sessions"];
  // The fixture's six sign-ins and the two made here. Both of these are newer than the fixture's
  // and take places 0 and 1, so entry 2 is the fixture's newest and entry 6 its fifth. Another
  // sign-in of ada in this test would shift those places.
  ASSERT_EQ(list.size(), 8u);
  int current = 0;
  for (std::size_t i = 0; i + 1 < list.size(); ++i)
    EXPECT_GE(list[i]["created_at"].get<std::int64_t>(), list[i + 1]["created_at"].get<std::int64_t>());
  std::string otherId;
  for (auto& s : list) {
    current += s["current"].get<bool>();
    if (s["current"]) {
      EXPECT_EQ(s["device"], "this-pc");
      EXPECT_TRUE(s["remembered"]);
    }
  }
  EXPECT_EQ(current, 1);
  EXPECT_EQ(list[6]["device"], "office-desk (linux)");
  EXPECT_TRUE(list[2]["two_factor_kept"]) << list[2].dump();
  // The second sign-in's id, as it sees itself.
  auto seen = call("GET", "/api/sessions", nullptr, other).body["sessions"];
  // A session is ended by its public id, not by its token, and the list never needs to show a
  // token. The id is found by asking with the second token and taking the entry marked current.
  for (auto& s : seen)
    if (s["current"]) otherId = s["id"];
  ASSERT_FALSE(otherId.empty());

  std::string grace = login("grace", kGracePassword, {{"code", graceCode()}}).body["token"];
  // Another account's session is "not found" rather than "forbidden", so the answer does not
  // confirm that the id exists. The session still works afterwards, which shows that the refusal
  // came before anything was ended.
  EXPECT_EQ(call("DELETE", "/api/sessions/" + otherId, nullptr, grace).status, 404) << "not grace's";
  EXPECT_EQ(call("DELETE", "/api/sessions/" + otherId).status, 401);
  EXPECT_EQ(call("GET", "/api/me", nullptr, other).status, 200);
  EXPECT_EQ(call("DELETE", "/api/sessions/" + otherId, nullptr, token).status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, other).status, 401);
  EXPECT_EQ(call("DELETE", "/api/sessions/" + otherId, nullptr, token).status, 404);
  EXPECT_EQ(call("GET", "/api/sessions", nullptr, token).body["sessions"].size(), 7u);
}

TEST_F(PeerTest, AHeldAddressIsRetriedOrChanged) {
  std::string token = login("bounced", "my mail bounces back").body["token"];
  auto me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_TRUE(me["email_hold"]["on"]);
  EXPECT_FALSE(call("GET", "/api/me", nullptr, login("ada", kAdaPassword).body["token"]).body["account"].contains(
      "email_hold"));

  // The retry has to repeat the address on record, as proof that the player has looked at it.
  // Spaces are trimmed. A good retry leaves the hold waiting for its outcome; it does not lift it
  // at once.
  EXPECT_EQ(post("/api/email-hold/retry", {{"email", "other@example.test"}}, token).body["error"], "email_mismatch");
  auto retry = post("/api/email-hold/retry", {{"email", " bounced@example.test "}}, token);
  ASSERT_EQ(retry.status, 200) << retry.raw;
  EXPECT_TRUE(retry.body["waiting"]);

  struct Case {
    // A text without "@" is no address, the account's own address in other letters is no change,
    // and an address of another account is taken. Each has its own code, because the player has to
    // do something different about it.
    const char* email;
    const char* error;
  } cases[] = {{"no-at-sign", "bad_email"}, {"BOUNCED@example.test", "same_email"}, {"ada@example.test", "email_taken"}};
  for (auto& c : cases) EXPECT_EQ(post("/api/email-hold/change", {{"email", c.email}}, token).body["error"], c.error);
  auto changed = post("/api/email-hold/change", {{"email", "fixed@example.test"}}, token);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  EXPECT_FALSE(changed.body["on"]);
  me = call("GET", "/api/me", nullptr, token).body["account"];
  EXPECT_EQ(me["email"], "fixed@example.test");
  EXPECT_FALSE(me.contains("email_hold"));
  EXPECT_EQ(post("/api/email-hold/retry", {{"email", "fixed@example.test"}}, token).body["error"], "no_hold");
}

// An account made through Google has no password: no credential matches it,
// the empty one least of all.
TEST_F(PeerTest, AnAccountWithoutAPasswordMatchesNoCredential) {
  for (const char* cred : {"", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
    EXPECT_EQ(post("/api/login", {{"login", "gwen"}, {"credential", cred}, {"code", ""}}).status, 401) << cred;
  auto native = post("/api/google/native", {{"id_token", post("/__peer/google/code", {{"email", "gwen@gmail.example"},
                                                                                     {"sub", "g-gwen"}}).body["id_token"]}});
  ASSERT_EQ(native.status, 200) << native.raw;
  // The way in for such an account: a signed id token is exchanged for a ticket, and the ticket
  // takes the place of the credential. The session it gives is a full one, yet actions that ask
  // for the password still refuse, as the last line checks.
  auto r = post("/api/login", {{"login", "gwen"}, {"google_ticket", native.body["ticket"]}, {"code", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string token = r.body["token"];
  EXPECT_EQ(post("/api/2fa/setup", {{"credential", ""}}, token).body["error"], "invalid_credentials");
}

// Names in the path arrive escaped: decoded once, and refused when a segment
// is made of dots, badly escaped or holds a control character.
TEST_F(PeerTest, EscapedPathSegmentsAreDecodedAndChecked) {
  std::string token = login("ada", kAdaPassword).body["token"];
  struct Case {
    const char* path;
    int status;
  };
  // "%20" is one decoded space. "%2E%2E" decodes to two dots and is refused after decoding, so the
  // check cannot be made on the raw text alone. "w0%2Fx" is a single segment that holds a slash
  // and names no world, while "w0/x" is two segments where one is expected; both are 404, for
  // different reasons. The last row is a number parameter that is not one.
  for (auto [path, status] : {Case{"/api/old-worlds/winter%20cup", 200}, Case{"/api/old-worlds/%2E%2E", 400},
                              Case{"/api/old-worlds/w%zz", 400}, Case{"/api/old-worlds/w0%01", 400},
                              Case{"/api/old-worlds/w%", 400}, Case{"/api/old-worlds/w0%2Fx", 404},
                              Case{"/api/old-worlds/w0/x", 404}, Case{"/api/world-winners/winter%20cup?board=kings", 200},
                              Case{"/api/world-winners/winter%20cup?limit=abc", 400}})
    EXPECT_EQ(call("GET", path, nullptr, token).status, status) << path;
  EXPECT_EQ(call("GET", "/api/old-worlds/winter%20cup", nullptr, token).body["world"]["name"], "Winter Cup");
}

// The whole administrative prefix is guarded, whatever the method or path.
TEST_F(PeerTest, TheAdminPrefixIsGuardedForEveryMethod) {
  std::string ada = login("ada", kAdaPassword).body["token"];
  // Without a token the answer is 401 and for an ordinary player 403, the same for each method
  // tried. The guard answers before the path is looked at, so a new area under the prefix is
  // covered without doing anything for it.
  for (const char* method : {"GET", "POST", "DELETE"}) {
    EXPECT_EQ(call(method, "/api/admin/users/1001", nullptr).status, 401) << method;
    auto r = call(method, "/api/admin/users/1001", nullptr, ada);
    EXPECT_EQ(r.status, 403) << method;
    EXPECT_EQ(r.body["error"], "forbidden") << method;
  }
}

// A person running the peer signs in on the Google stand-in's page with an
// identity of google.json and its password.
TEST_F(PeerTest, TheGoogleStandInPageSignsInWithAnIdentitysPassword) {
  auto flow = post("/api/google/start", json::object());
  ASSERT_EQ(flow.status, 200);
  std::string url = flow.body["url"], launch = flow.body["launch_url"];
  // Takes the rest of the address after "state=", 6 characters long, so the state has to be its
  // last parameter. The client is used directly in this test, because the redirects and their
  // "Location" have to be seen.
  std::string state = url.substr(url.find("state=") + 6);
  auto hop = cli_->Get(launch.substr(launch.find("/api/")));
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->status, 302);
  EXPECT_EQ(hop->get_header_value("Location"), url);

  // A wrong password is refused without ending the flow: the same state is used again right after
  // it, with the right one.
  httplib::Params wrong{{"state", state}, {"email", "gwen@gmail.example"}, {"password", "not it at all"}};
  auto refused = cli_->Post("/__google/auth", wrong);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  httplib::Params right{{"state", state}, {"email", "gwen@gmail.example"}, {"password", "gwen signs in with google"}};
  auto ok = cli_->Post("/__google/auth", right);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->status, 302);
  std::string back = ok->get_header_value("Location");
  auto done = cli_->Get(back.substr(back.find("/api/")));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  // The same code cannot finish the step twice.
  auto replay = cli_->Get(back.substr(back.find("/api/")));
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->status, 400);

  // The app learns the result by asking with its ticket, while the browser's addresses carry the
  // state alone. "login" names the account already linked to this identity, so a sign-in can
  // follow instead of a registration.
  auto poll = post("/api/google/poll", {{"ticket", flow.body["ticket"]}});
  EXPECT_EQ(poll.body["status"], "ready");
  EXPECT_EQ(poll.body["login"], "gwen");
  // Tickets are secrets too: the trace keeps none.
  auto trace = call("GET", "/__peer/requests").body;
  EXPECT_EQ(trace.dump().find(flow.body["ticket"].get<std::string>()), std::string::npos);
}

TEST_F(PeerTest, UpdateFilesDescribeTheirReleaseAndAreServedToOutdatedClients) {
  startWith({.minVersion = 5, .releaseVersion = 3});
  // One row for each release line: its manifest, the file name built from a prefix, the version 3
  // and an ending, and whether a co-signature is served. The third line has none, and its path
  // must answer 404.
  struct line {
    const char* manifest;
    const char* file;
    bool hwsig;
  };
  for (const line& l : {line{"manifest.json", "qmdesktop-3.exe", true}, line{"vedudir-manifest.json", "vedudir-3.apk", true},
                        line{"artpreview-manifest.json", "rararoduzidi-3.exe", false}}) {
    SCOPED_TRACE(l.manifest);
    // An outdated client still gets the files that update it.
    auto m = call("GET", std::string("/dl/") + l.manifest, nullptr, {}, {{"X-QM-Client-Version", "1"}});
    ASSERT_EQ(m.status, 200) << m.raw;
    EXPECT_EQ(m.body["version"], 3);
    EXPECT_EQ(m.body["file"], l.file);
    EXPECT_FALSE(m.body.contains("min_version"));
    auto f = call("GET", std::string("/dl/") + l.file);
    ASSERT_EQ(f.status, 200);
    // Size and hash are compared with the bytes actually served, the same two checks an updater
    // makes before it trusts a download.
    EXPECT_EQ(m.body["size"], f.raw.size());
    EXPECT_EQ(m.body["sha256"], sha256Hex(f.raw));
    EXPECT_EQ(call("GET", std::string("/dl/") + l.manifest + ".sig").raw.size(), 89u);  // 64 bytes in Base64 and "\n"
    auto hw = call("GET", std::string("/dl/") + l.manifest + ".hwsig");
    EXPECT_EQ(hw.status, l.hwsig ? 200 : 404);
    if (l.hwsig) {
      EXPECT_TRUE(hw.raw.starts_with("-----BEGIN SSH SIGNATURE-----\n")) << hw.raw;
    }
  }
  EXPECT_EQ(call("GET", "/dl/qmdesktop-2.exe").status, 404);  // not the build on offer
  // The same old version that was given the update files is turned away from the rest. If the
  // version check covered "/dl/" as well, an outdated client could never become a current one.
  EXPECT_EQ(call("GET", "/api/legal", nullptr, {}, {{"X-QM-Client-Version", "1"}}).status, 426);
}

TEST_F(PeerTest, UpdateFileTampersFitTheirFileAndAreUsedOnce) {
  // Each tamper belongs to one kind of update file, and the path has to be of that kind: "short"
  // cuts a release file and does not fit a manifest. The refusal points at "path", since the name
  // of the fault itself is known.
  auto bad = post("/__peer/script", {{"path", "/dl/manifest.json"}, {"answer", "short"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["field"], "path");
  EXPECT_EQ(post("/__peer/script", {{"path", "/api/me"}, {"answer", "missing"}}).status, 400);
  EXPECT_EQ(post("/__peer/script", {{"path", "/dl/qmdesktop-1.exe"}, {"answer", "no_touch"}}).status, 400);

  const std::string honest = call("GET", "/dl/manifest.json").raw;
  // The members of "set" replace those of the manifest, and null takes one out. After two turns
  // the manifest must equal the first one byte for byte, so the script changes a copy and not the
  // release itself.
  script({{"path", "/dl/manifest.json"}, {"answer", "manifest"}, {"set", {{"min_version", 9}, {"notes", nullptr}}},
          {"times", 2}});
  for (int i = 0; i < 2; ++i) {
    auto m = call("GET", "/dl/manifest.json");
    EXPECT_EQ(m.body["min_version"], 9);
    EXPECT_FALSE(m.body.contains("notes"));
  }
  EXPECT_EQ(call("GET", "/dl/manifest.json").raw, honest);

  script({{"path", "/dl/manifest.json"}, {"answer", "changed_byte"}});
  auto changed = call("GET", "/dl/manifest.json");
  ASSERT_EQ(changed.raw.size(), honest.size());
  EXPECT_NE(changed.raw, honest);
  EXPECT_TRUE(changed.body.is_object());  // still good JSON: only the signature can tell

  script({{"path", "/dl/qmdesktop-1.exe"}, {"answer", "long"}, {"size", 10}});
  // Reading the manifest does not use up the script, which is tied to the path of the release
  // file. The manifest still gives the true size, and the file then comes 10 bytes longer than
  // promised.
  const std::size_t size = call("GET", "/dl/manifest.json").body["size"];
  EXPECT_EQ(call("GET", "/dl/qmdesktop-1.exe").raw.size(), size + 10);
  script({{"path", "/dl/manifest.json.sig"}, {"answer", "missing"}});
  EXPECT_EQ(call("GET", "/dl/manifest.json.sig").status, 404);
  EXPECT_EQ(call("GET", "/dl/manifest.json.sig").status, 200);
}

}  // namespace
}  // namespace qm::peer

namespace qm::peer {
namespace {

// The town orders refuse a gone building with "not_found" and a taken spot
// with "no_spot", place a stored building only where its kind fits, and
// answer with the town after the order.
TEST_F(PeerTest, TownOrdersRefuseGoneBuildingsAndTakenSpots) {
  std::string token = login("ada", kAdaPassword).body["token"];
  auto x = call("GET", "/api/account/excursion", nullptr, token);
  ASSERT_EQ(x.status, 200);
  const json town = x.body["town"];
  EXPECT_EQ(town["pop"], 1200);
  EXPECT_EQ(town["stored"].size(), 2u);
  EXPECT_EQ(call("GET", "/api/account/excursion").status, 401);
  // Sends one order as ada. Each answer is the town after the order, while the town read above
  // stays as it was, so the spots taken from it serve as fixed coordinates throughout.
  auto act = [&](json a) { return post("/api/account/excursion/town", a, token); };
  const json small = town["spots"][1];
  ASSERT_EQ(small["size"], "small");
  // Place a stored house on the small spot; the spot is then taken.
  auto placed = act({{"action", "place"}, {"id", 31}, {"size", "small"}, {"x", small["x"]}, {"y", small["y"]}});
  ASSERT_EQ(placed.status, 200) << placed.raw;
  EXPECT_EQ(placed.body["stored"].size(), 1u);
  EXPECT_FALSE(placed.body["buildings"].back()["upgradable"]);
  // The second stored house is tried on the spot just filled, so the spot is what fails. The next
  // order names the first house again, which has left the store, and "not_found" comes before any
  // question about the place.
  auto again = act({{"action", "place"}, {"id", 32}, {"size", "small"}, {"x", small["x"]}, {"y", small["y"]}});
  EXPECT_EQ(again.body["error"], "no_spot");
  EXPECT_EQ(act({{"action", "place"}, {"id", 31}, {"size", "small"}, {"x", 1}, {"y", 1}}).body["error"], "not_found");
  EXPECT_EQ(act({{"action", "store"}, {"id", 999}}).body["error"], "not_found");
  // A tavern fits small spots only.
  const json large = town["spots"][0];
  EXPECT_EQ(act({{"action", "build"}, {"kind", "tavern"}, {"size", "large"}, {"x", large["x"]}, {"y", large["y"]}})
                .body["error"],
            "bad_size");
  // The refused tavern must have left the large spot free, since the farm goes there. A building
  // made this way can be upgraded, while the house placed from the store cannot.
  auto built = act({{"action", "build"}, {"kind", "farm"}, {"size", "large"}, {"x", large["x"]}, {"y", large["y"]}});
  ASSERT_EQ(built.status, 200) << built.raw;
  EXPECT_TRUE(built.body["buildings"].back()["upgradable"]);
  // The persona has a town of its own; grace has a record without one; nomad has nothing.
  std::string g = login("grace", kGracePassword, {{"code", graceCode()}}).body["token"];
  auto gx = call("GET", "/api/account/excursion", nullptr, g);
  EXPECT_TRUE(gx.body["town"].is_null());
  EXPECT_EQ(gx.body["total"]["villages"], 2);
  // Grace's record has totals but a null town. An order is then refused as "no_town", which is
  // kept apart from the "not_found" of a building missing in a town that exists.
  EXPECT_EQ(post("/api/account/excursion/town", {{"action", "store"}, {"id", 1}}, g).body["error"], "no_town");
}

// A world membership is neither bought nor taken from an item in a world whose
// memberships are paused (w6), nor over a membership given for good (tess's in
// w5); elsewhere the item still counts, and a refusal spends nothing.
TEST_F(PeerTest, WorldMembershipsAreRefusedWherePausedOrPermanent) {
  std::string token = login("tess", "tests of my own").body["token"];
  ASSERT_FALSE(token.empty());
  auto buy = [&](const char* w) {
    return post("/api/billing/world-membership", {{"world", w}, {"offer", "wm-2026"}, {"months", 1}}, token);
  };
  auto use = [&](const char* w) { return post("/api/billing/world-membership/use", {{"world", w}}, token); };
  struct Case {
    const char* world;
    const char* code;
  } cases[] = {{"w6", "membership_paused"}, {"w5", "membership_permanent"}};
  // Each world is tried both ways, by buying and by using an item, and must give the same code. A
  // rule added to one of the two routes alone would fail here.
  for (const Case& c : cases) {
    for (const Reply& r : {buy(c.world), use(c.world)}) {
      EXPECT_EQ(r.status, 409) << c.world << ": " << r.raw;
      EXPECT_EQ(r.body.value("error", ""), c.code) << c.world;
      EXPECT_FALSE(r.body.value("message", "").empty()) << c.world;
    }
  }
  // "items" is what is left after this use. Had one of the two refused uses above taken an item,
  // the number would be lower.
  auto used = use("w1");
  ASSERT_EQ(used.status, 200) << used.raw;
  EXPECT_EQ(used.body["items"], 1) << "the refusals spent no item";
  // The summary tells the client the same, so that it offers neither.
  auto sum = call("GET", "/api/premium", nullptr, token);
  EXPECT_EQ(sum.body["world_paused"]["w6"], true);
  EXPECT_EQ(sum.body["world_permanent"]["w5"], true);
}

// Feedback: the per-world switch for anyone, the report and the log upload
// for a signed-in player, each checked as the real server checks them.
TEST_F(PeerTest, FeedbackSwitchReportsAndLogUploads) {
  // No token is sent: the switch is open to anyone. The three answers differ: a world with a
  // setting gives true or false, a known world without one gives an empty object, and an unknown
  // world is 404. A client can so tell "switched off" from "not said".
  EXPECT_EQ(call("GET", "/api/feedback/config?world=w1").body, (json{{"enabled", true}}));
  EXPECT_EQ(call("GET", "/api/feedback/config?world=w2").body, (json{{"enabled", false}}));
  auto cup = call("GET", "/api/feedback/config?world=spring%20cup");
  EXPECT_EQ(cup.status, 200);
  EXPECT_EQ(cup.body, json::object());
  EXPECT_EQ(call("GET", "/api/feedback/config?world=nowhere").status, 404);

  const std::string t = login("ada", kAdaPassword).body["token"];
  const json ok = {{"world", "w1"}, {"kind", "bug"}, {"text", "It broke."}, {"device", "d"}, {"client", "c"}};
  EXPECT_EQ(post("/api/feedback", ok).status, 401);
  EXPECT_EQ(post("/api/feedback", ok, t).status, 200);
  struct row {
    const char* what;
    json change;
    const char* code;
  };
  // Each row changes one member of a report that was just accepted, so the code can come from that
  // member alone. The text is tried empty, blank and one character over the 3500 allowed, and an
  // unlisted member in "specs" is refused rather than stored.
  const row rows[] = {
      {"kind", {{"kind", "praise"}}, "bad_kind"},
      {"empty", {{"text", ""}}, "bad_text"},
      {"blank", {{"text", " \n "}}, "bad_text"},
      {"3501", {{"text", std::string(3501, 'a')}}, "bad_text"},
      {"world", {{"world", "nowhere"}}, "unknown_world"},
      {"specs", {{"specs", {{"os", "x"}, {"user_name", "ada"}}}}, "bad_specs"},
      {"device", {{"device", 5}}, "bad_device"},
  };
  for (const row& r : rows) {
    json b = ok;
    b.update(r.change);
    EXPECT_EQ(post("/api/feedback", b, t).body.value("error", ""), r.code) << r.what;
  }
  json full = ok;
  // 1750 plain letters and 1750 accented ones of two bytes each are 3500 characters but 5250
  // bytes. A limit counted in bytes would refuse this text.
  std::string accents;
  for (int i = 0; i < 1750; ++i) accents += "\xc3\xa9";
  full["text"] = std::string(1750, 'a') + accents;
  full["specs"] = {{"os", "Linux"}, {"cores", 8}, {"ping_ms", 12}};
  EXPECT_EQ(post("/api/feedback", full, t).status, 200);  // 3500 code points, more bytes

  // The current log is empty and the previous one is not, which is enough: a client that has just
  // restarted after a crash has its useful lines there. Only when both are empty is the upload
  // refused with "no_logs".
  const json logs = {{"world", "w1"}, {"client", "c"}, {"device", "d linux"}, {"logs", ""}, {"previous", "p"}};
  EXPECT_EQ(post("/api/support/logs", logs).status, 401);
  EXPECT_EQ(post("/api/support/logs", logs, t).status, 200);
  json none = logs;
  none["previous"] = "";
  EXPECT_EQ(post("/api/support/logs", none, t).body.value("error", ""), "no_logs");
  json big = logs;
  // 300 KiB is over the limit for an upload. The refusal still has to carry a message in the usual
  // envelope, so that the client has something to show.
  big["logs"] = std::string(300 * 1024, 'x');
  auto refused = post("/api/support/logs", big, t);
  EXPECT_EQ(refused.status, 413);
  EXPECT_FALSE(refused.body.value("message", "").empty());
}

}  // namespace
}  // namespace qm::peer
