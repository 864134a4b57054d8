// The login-server client against the local test peer, both in this process:
// real requests over loopback, through the real call frame and the retrying
// transport, checked against what the peer saw (its request trace) and did
// (its state, its outbox).
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/hmac.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/errors.h"
#include "core/auth/policy.h"
#include "core/auth/pow.h"
#include "core/auth/saved.h"
#include "core/auth/signin.h"
#include "core/netretry/transport.h"
#include "crypto.h"
#include "peer.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qm::auth::APIError;
using qm::auth::Client;
using qm::auth::Ctx;
namespace fs = std::filesystem;
namespace net = qm::netretry;

// The sign-ins below use these against the accounts the peer loads from its fixtures, so a change
// on one side must be made on the other too.
constexpr const char* kAdaPassword = "correct horse battery staple";
constexpr const char* kGracePassword = "two factors are better";
constexpr const char* kGraceSecret = "3YCTEKBOXLJ7J91327UYE1EO1CZSQUBV";

// ---- an authenticator code, worked out here (RFC 6238 over RFC 4226) --------

std::string base32Decode(std::string_view s) {
  // A character's index in this string is its 5-bit value: A is 0, Z is 25, 2 is 26. Lower case
  // and padding are not in it, so the loop skips them instead of failing.
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : s) {
    auto v = alphabet.find(c);
    if (v == std::string_view::npos) continue;
    // Bits that have already been written out are left to shift off the top; the unsigned type
    // makes that well defined, and only the lowest 12 bits are ever of use. Example: "ME" is 12
    // then 4, so buf is 01100 00100 with bits at 10; shifting right by 2 gives 01100001, the
    // letter a, and 2 bits stay behind.
    buf = (buf << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buf >> bits) & 0xff));
    }
  }
  // Fewer than 8 bits left at the end are dropped.
  return out;
}

// Takes the time in milliseconds, as the peer's clock gives it, and returns the code as text so
// that leading zeros survive.
std::string totp(std::string_view base32Secret, int64_t unixMs) {
  const std::string key = base32Decode(base32Secret);
  // The code changes every 30 seconds: 59999 ms is still step 1 and 60000 ms is step 2.
  uint64_t step = static_cast<uint64_t>(unixMs / 30000);
  unsigned char msg[8];
  // The counter is hashed as eight bytes, highest first, so the lowest byte of step goes into
  // msg[7] and the loop runs downwards.
  for (int i = 7; i >= 0; --i, step >>= 8) msg[i] = static_cast<unsigned char>(step & 0xff);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, sizeof msg, mac, &len);
  // The low four bits of the last byte choose where to read. They give 0 to 15, so the four bytes
  // end at index 18 at the latest, inside the 20 bytes of a SHA-1 MAC.
  int off = mac[len - 1] & 0x0f;
  // The top bit is masked off, which leaves a 31-bit number that reads the same whether signed or
  // unsigned.
  uint32_t bin = (uint32_t(mac[off] & 0x7f) << 24) | (uint32_t(mac[off + 1]) << 16) | (uint32_t(mac[off + 2]) << 8) |
                 uint32_t(mac[off + 3]);
  char code[7];
  // A remainder of 42 must become "000042". Six digits and the terminator fill the seven bytes
  // exactly.
  std::snprintf(code, sizeof code, "%06u", bin % 1000000);
  return code;
}

// A six-digit code that is none of the codes valid around unixMs.
std::string wrongCode(std::string_view base32Secret, int64_t unixMs) {
  // The three steps looked at give at most three different codes, so at least one of these four
  // candidates is free.
  for (std::string c : {"000000", "111111", "222222", "333333"}) {
    bool valid = false;
    // Covers the step before, the current one and the one after, so the code stays wrong for a
    // server that allows one step of clock drift either way.
    for (int d = -1; d <= 1; ++d) valid |= totp(base32Secret, unixMs + d * 30000) == c;
    if (!valid) return c;
  }
  return "444444";
}

// ---- helpers over results -----------------------------------------------------

template <class T>
const APIError* refusal(const std::expected<T, qm::auth::Error>& r) {
  // Null has two meanings here: the call succeeded, or it failed with an error that did not come
  // as a reply from the server. Tests use the second meaning to tell a local error from a refusal.
  // Keep the result in a variable while the pointer is in use.
  return r ? nullptr : r.error().api();
}

// The status and code of a refusal; -1 and "(not a refusal)" otherwise.
template <class T>
int statusOf(const std::expected<T, qm::auth::Error>& r) {
  // The status is copied out before the function returns, so a call can be passed in directly, as
  // in statusOf(client_.Me(...)).
  const APIError* e = refusal(r);
  return e ? e->Status : -1;
}
template <class T>
std::string codeOf(const std::expected<T, qm::auth::Error>& r) {
  // Returns a copy of the code, so this too can be given a temporary result.
  const APIError* e = refusal(r);
  return e ? e->Code : std::string("(not a refusal)");
}

// Text for assertion messages. A call that should have failed but did not prints "(success)", so
// the failure output makes sense both ways.
template <class T>
std::string what(const std::expected<T, qm::auth::Error>& r) {
  return r ? std::string("(success)") : r.error().text();
}

// Finds a header in one traced request. HTTP header names ignore case, so the comparison does as
// well; comparing sizes first stops a name from matching a longer one that begins with it. An
// absent header gives an empty string, which tests compare with "" to show that nothing was sent.
std::string header(const json& traced, std::string_view name) {
  for (auto& [k, v] : traced["headers"].items()) {
    if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), name.size()) == 0 && v.is_string())
      return v.get<std::string>();
  }
  return {};
}

// The waits asked of a replaced sleep, which never sleeps.
struct Waits {
  // Held by shared pointer so that copies of this struct, and the callbacks made from it, record
  // into one list. Empty it with clear(); putting a new vector here would cut off the callbacks
  // already handed out.
  std::shared_ptr<std::vector<std::chrono::milliseconds>> seen = std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::function<bool(std::chrono::milliseconds, std::stop_token)> fn() const {
    // The lambda takes the pointer and not this, so a client holding the callback may outlive the
    // Waits it came from.
    auto s = seen;
    return [s](std::chrono::milliseconds d, std::stop_token st) {
      s->push_back(d);
      // True stands for a wait that ran to its end, false for one broken off by a stop request.
      // The time itself never passes.
      return !st.stop_requested();
    };
  }
};

// ---- the fixture: a peer on a free loopback port, a client pointed at it ----

class LoginPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable string,
    // and tmp_ is set only after the call.
    std::string tmpl = (fs::temp_directory_path() / "qm-login-peer-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
    // Gives each test its own peer with default options. A test that needs other options calls
    // startPeer again and replaces this one.
    startPeer({});
  }
  void TearDown() override {
    // The pointer is tested because SetUp may have ended before a peer was made.
    if (peer_) peer_->stop();
    std::error_code ec;
    // The error_code overload does not throw for a filesystem error, so a cleanup problem does not
    // turn into a test failure.
    fs::remove_all(tmp_, ec);
  }

  // Replaces the peer, the control connection and the client together, since all three depend on
  // the port. Tokens from the earlier peer and settings made on client_ are lost, so call this
  // before signing in or changing the client. The options arrive by value because three of them
  // are overwritten here.
  void startPeer(qm::peer::PeerOptions o) {
    if (peer_) peer_->stop();
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    peer_ = std::make_unique<qm::peer::Peer>(o);
    // Port 0 asks for any free port, which lets test runs go side by side; the port really taken
    // is read back with port(). A return of 0 means the start failed.
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    ctl_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    ctl_->set_read_timeout(10);
    // Starts again from a default client, so that a Patience, AllowLegacy or Version set earlier
    // does not carry over.
    client_ = Client{};
    client_.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    // The build number sent with every request. The minimum-version test relies on it being 7 and
    // sets its peer to 8.
    client_.Version = 7;
    // This replaces only the waits of the call frame, those for queue tickets, rate limits and
    // busy answers. The retrying transport below it has a sleep of its own, which really sleeps
    // unless the client comes from withTransportWaits.
    client_.Sleep = frameWaits_.fn();
  }

  // The deadline counts from the moment of the call, so take a new context for every request
  // instead of keeping one for a whole test.
  static Ctx ctx() { return Ctx::withTimeout(30s); }

  // The control routes.
  void script(const json& s) {
    // Hands the peer a scripted answer for a path. Without "times" the tests count on one scripted
    // answer, with the ordinary route answering again afterwards.
    auto r = ctl_->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << s.dump() << " " << r->body;
  }
  json controlGet(const std::string& path) {
    auto r = ctl_->Get(path);
    // A failed read gives an empty array and does not fail the test by itself.
    if (!r || r->status != 200) return json::array();
    return json::parse(r->body);
  }
  json requests() { return controlGet("/__peer/requests"); }
  // Clears the trace only; scripted answers still waiting are kept. Call it when a later count or
  // emptiness check should cover only what follows.
  void forgetRequests() { ctl_->Delete("/__peer/requests"); }
  // The traced requests to one path, oldest first.
  json requestsTo(const std::string& path) {
    json out = json::array();
    for (auto& r : requests())
      if (r["path"] == path) out.push_back(r);
    // The result is a copy taken now, so requests made later need a new call.
    return out;
  }
  json outbox() { return controlGet("/__peer/outbox"); }
  // Moves the peer's clock and not this process's, so expiry can be tested without waiting. Take
  // the time from peer_->nowMs() afterwards.
  void advance(int64_t ms) {
    auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // Uses the peer's clock, so the code is still current after advance().
  std::string graceCode() { return totp(kGraceSecret, peer_->nowMs()); }

  // Signs in without a second factor and without a device. A failure is recorded and gives an
  // empty token, so the test goes on unless it checks for that.
  std::string signIn(const char* login, const char* password) {
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    EXPECT_TRUE(s) << what(s);
    return s ? s->Token : std::string();
  }

  // A client whose retrying transport waits through rec instead of sleeping.
  Client withTransportWaits(const Waits& rec) const {
    // The real curl transport stays underneath and only its sleep is swapped, so requests still go
    // over loopback. The returned copy keeps the frame's Sleep from client_, which means transport
    // waits land in rec and frame waits still land in frameWaits_.
    auto t = std::make_shared<net::transport>(net::curlTransport());
    t->sleep = rec.fn();
    Client c = client_;
    c.HTTP = std::make_shared<net::HTTPClient>(net::HTTPClient{30s, t});
    return c;
  }

  // A directory for this test alone; the saved sign-in tests put their state directories under it.
  std::string tmp_;
  std::unique_ptr<qm::peer::Peer> peer_;
  std::unique_ptr<httplib::Client> ctl_;
  Client client_;
  // Lives as long as the fixture, so the waits are recorded in the same list even after startPeer
  // has built a new client.
  Waits frameWaits_;
};

// ---- sign-in, two-factor, registration, logout and passwords -----------------

TEST_F(LoginPeer, PasswordSignInGivesATokenThatAuthorisesTheAccountCall) {
  // The empty string is the two-factor code and nullptr the device: neither is given here.
  auto s = client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
  ASSERT_TRUE(s) << what(s);
  ASSERT_FALSE(s->Token.empty());
  // Compared with the peer's clock, since that is the clock the expiry was set by.
  EXPECT_GT(s->ExpiresAt, peer_->nowMs());

  auto me = client_.Me(ctx(), s->Token);
  ASSERT_TRUE(me) << what(me);
  EXPECT_EQ(me->ID, 1001u);
  EXPECT_EQ(me->Username, "ada");
  EXPECT_EQ(me->Email, "ada@example.test");
  EXPECT_EQ(me->Premium.Global["qmc"], 250);

  // What went over the wire: a prelogin, then a credential and never the
  // password; the build number on every request, the token on the account call.
  auto logins = requestsTo("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["method"], "POST");
  EXPECT_TRUE(logins[0]["body"].contains("credential"));
  EXPECT_FALSE(logins[0]["body"].contains("password"));
  EXPECT_EQ(requestsTo("/api/prelogin").size(), 1u);
  for (auto& r : requests()) EXPECT_EQ(header(r, "X-QM-Client-Version"), "7") << r["path"];
  auto mes = requestsTo("/api/me");
  ASSERT_EQ(mes.size(), 1u);
  // The trace hides the token, so this shows that one was sent but not which.
  EXPECT_EQ(header(mes[0], "Authorization"), "(redacted)");
  EXPECT_EQ(header(logins[0], "Authorization"), "");  // no token before there is one
}

TEST_F(LoginPeer, WrongPasswordsAndUnknownLoginsGetTheSameTypedRefusal) {
  // A known login with a wrong password, an unknown login with a password that is right for ada,
  // and ada's address in other capitals with only the first letter of the password changed. All
  // must get the same answer, so that a reply does not tell whether an account exists.
  for (auto [login, password] : {std::pair{"ada", "correct horse battery stable"}, std::pair{"nobody_here", kAdaPassword},
                                 std::pair{"ADA@example.test", "Correct horse battery staple"}}) {
    SCOPED_TRACE(login);
    auto s = client_.LoginWith(ctx(), login, password, "", nullptr);
    const APIError* e = refusal(s);
    ASSERT_NE(e, nullptr) << what(s);
    EXPECT_EQ(e->Status, 401);
    EXPECT_EQ(e->Code, "invalid_credentials");
    EXPECT_EQ(e->Message, "The login or the password is not right.");
    EXPECT_EQ(s.error().text(), "login server: 401 invalid_credentials: The login or the password is not right.");
    // Error text may end up in logs or on screen, so it must not repeat what was typed.
    EXPECT_EQ(s.error().text().find(password), std::string::npos);
  }
  // The login is matched by e-mail address regardless of case.
  auto ok = client_.LoginWith(ctx(), "ADA@example.test", kAdaPassword, "", nullptr);
  EXPECT_TRUE(ok) << what(ok);
}

TEST_F(LoginPeer, TheAccountCallWithoutAValidTokenIsRefused) {
  // No token at all, one that is plainly malformed, and a long run of ordinary letters that no
  // session has.
  for (std::string token : {std::string(), std::string("not-a-token"), std::string(43, 'A')}) {
    auto me = client_.Me(ctx(), token);
    const APIError* e = refusal(me);
    ASSERT_NE(e, nullptr) << what(me);
    EXPECT_EQ(e->Status, 401);
    EXPECT_EQ(e->Code, "unauthorized");
    // Searching for an empty string finds it at position 0, so the check would fail for the empty
    // token.
    if (!token.empty()) {
      EXPECT_EQ(me.error().text().find(token), std::string::npos);
    }
  }
}

TEST_F(LoginPeer, TwoFactorSignInNeedsTheCurrentCode) {
  // Read once, so that every code in the table is worked out from the same moment even if a
  // 30-second step ends while the cases run.
  const int64_t now = peer_->nowMs();
  // The rows depend on their order. The current code and the recovery code each succeed once and
  // are refused when they come again, so the repeats must follow them. Two minutes is four steps
  // back, outside the one step either way that wrongCode treats as valid.
  struct Case {
    std::string name, code, wantCode;  // wantCode empty: signed in
  } cases[] = {
      {"no code", "", "two_factor_required"},
      {"wrong code", wrongCode(kGraceSecret, now), "invalid_code"},
      {"a code two minutes old", totp(kGraceSecret, now - 120000), "invalid_code"},
      {"the current code", totp(kGraceSecret, now), ""},
      {"the same code again", totp(kGraceSecret, now), "invalid_code"},
      {"a recovery code", "K7M2-X9QA", ""},
      {"the recovery code again", "k7m2-x9qa", "invalid_code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = client_.LoginWith(ctx(), "grace", kGracePassword, c.code, nullptr);
    if (c.wantCode.empty()) {
      ASSERT_TRUE(s) << what(s);
      auto me = client_.Me(ctx(), s->Token);
      ASSERT_TRUE(me) << what(me);
      EXPECT_EQ(me->Username, "grace");
      EXPECT_TRUE(me->TwoFactor);
    } else {
      const APIError* e = refusal(s);
      ASSERT_NE(e, nullptr) << what(s);
      EXPECT_EQ(e->Status, 401);
      EXPECT_EQ(e->Code, c.wantCode);
      EXPECT_EQ(e->Field, "code");
      // As with tokens, an empty code would be found in any text.
      if (!c.code.empty()) {
        EXPECT_EQ(s.error().text().find(c.code), std::string::npos);
      }
    }
  }
  // A wrong password is refused before the code is looked at.
  auto s = client_.LoginWith(ctx(), "grace", "two factors are worse", totp(kGraceSecret, peer_->nowMs() + 30000), nullptr);
  ASSERT_NE(refusal(s), nullptr);
  EXPECT_EQ(refusal(s)->Code, "invalid_credentials");
}

TEST_F(LoginPeer, RegistrationMakesAnAccountThatSignsIn) {
  // The acceptance is sent with the registration, which is why the account afterwards reports no
  // legal texts outstanding.
  qm::auth::LegalAccept accept{"2026-01", true, true, true, true, true};
  auto reg = client_.RegisterWith(ctx(), "newcomer_7", "newcomer@example.test", "lanterns over the harbour", &accept, "");
  ASSERT_TRUE(reg) << what(reg);
  ASSERT_FALSE(reg->Token.empty());
  auto me = client_.Me(ctx(), reg->Token);
  ASSERT_TRUE(me) << what(me);
  EXPECT_EQ(me->Username, "newcomer_7");
  EXPECT_FALSE(me->LegalNeeded);

  auto again = client_.LoginWith(ctx(), "newcomer_7", "lanterns over the harbour", "", nullptr);
  ASSERT_TRUE(again) << what(again);
  // A sign-in makes a new session and does not hand back the one from registration.
  EXPECT_NE(again->Token, reg->Token);
  // One letter is missing, so this checks that the credential stored at registration depends on
  // the whole phrase.
  auto wrong = client_.LoginWith(ctx(), "newcomer_7", "lanterns over the harbor", "", nullptr);
  ASSERT_NE(refusal(wrong), nullptr);
  EXPECT_EQ(refusal(wrong)->Code, "invalid_credentials");

  // The new credential was made under the server's current parameters with
  // a fresh 16-byte salt.
  auto regs = requestsTo("/api/register");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0]["body"]["params"], (json{{"m", 19456}, {"t", 2}, {"p", 1}}));
  // 16 bytes are 128 bits, and at 6 bits a character without padding that takes 22 characters.
  EXPECT_EQ(regs[0]["body"]["salt"].get<std::string>().size(), 22u);
  EXPECT_FALSE(regs[0]["body"].contains("password"));
}

TEST_F(LoginPeer, RegistrationRefusals) {
  // Each row fills in just one of the last two fields. With local set, the client has to refuse by
  // itself; otherwise the peer's code is compared.
  struct Case {
    std::string name, username, email, password;
    std::string apiCode;               // the server's refusal, or
    const qm::auth::ErrId* local;      // a local one before anything is sent
  } cases[] = {
      {"taken name", "ada", "other@example.test", "lanterns over the harbour", "username_taken", nullptr},
      {"taken address", "someone_new", "ADA@example.test", "lanterns over the harbour", "email_taken", nullptr},
      {"bad name", "a b", "x@example.test", "lanterns over the harbour", "bad_username", nullptr},
      {"too short", "shorty_1", "s@example.test", "short", "", &qm::auth::ErrPassword},
      {"holds the name", "harbourmaster", "h@example.test", "harbourmaster!!", "", &qm::auth::ErrWeak},
      {"one character", "repeater_1", "r@example.test", "aaaaaaaaaaaa", "", &qm::auth::ErrWeak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for the check that nothing was sent: requests left over from the row before would
    // spoil it.
    forgetRequests();
    auto r = client_.RegisterWith(ctx(), c.username, c.email, c.password, nullptr, "");
    ASSERT_FALSE(r);
    // The whole trace is checked and not just the registration path, so not even a preparatory
    // request may go out for a password that breaks the policy.
    if (c.local) {
      EXPECT_TRUE(r.error().is(*c.local)) << r.error().text();
      EXPECT_TRUE(requests().empty()) << "sent before the policy check";
    } else {
      ASSERT_NE(refusal(r), nullptr) << what(r);
      EXPECT_EQ(refusal(r)->Code, c.apiCode);
    }
  }
}

TEST_F(LoginPeer, ARegistrationThatWaitsForItsAddressSignsInOnceConfirmed) {
  qm::peer::PeerOptions o;
  // Set before the start, so SetUp's peer is replaced by one that holds accounts back until the
  // address is confirmed.
  o.confirmEmail = true;
  startPeer(o);
  auto reg = client_.RegisterWith(ctx(), "waiting_one", "waiting@example.test", "lanterns over the harbour", nullptr, "");
  ASSERT_FALSE(reg);
  // The account exists at this point, but there is no session to return, so the client reports
  // this as an error of its own kind with a sentence meant for the player.
  EXPECT_TRUE(reg.error().is(qm::auth::CheckEmailError)) << reg.error().text();
  EXPECT_EQ(reg.error().text(), "Check your email for a link to confirm your address, then sign in.");

  auto early = client_.LoginWith(ctx(), "waiting_one", "lanterns over the harbour", "", nullptr);
  ASSERT_NE(refusal(early), nullptr) << what(early);
  // The password is right here, so the answer names the unconfirmed address and not the
  // credentials.
  EXPECT_EQ(refusal(early)->Code, "email_unconfirmed");

  json mail = outbox();
  ASSERT_FALSE(mail.empty());
  ASSERT_EQ(mail.back()["kind"], "confirm");
  // Goes through the plain HTTP connection, as a browser opening the mailed link would, and not
  // through the client.
  auto confirmed = ctl_->Get("/confirm?token=" + mail.back()["token"].get<std::string>());
  ASSERT_TRUE(confirmed && confirmed->status == 200);
  auto s = client_.LoginWith(ctx(), "waiting_one", "lanterns over the harbour", "", nullptr);
  EXPECT_TRUE(s) << what(s);
}

TEST_F(LoginPeer, LogoutEndsTheToken) {
  // Two sessions of one account: the first is ended and the second shows that logout does not
  // reach further.
  std::string a = signIn("ada", kAdaPassword);
  std::string b = signIn("ada", kAdaPassword);
  ASSERT_FALSE(a.empty());
  auto out = client_.Logout(ctx(), a);
  ASSERT_TRUE(out) << what(out);

  auto me = client_.Me(ctx(), a);
  ASSERT_NE(refusal(me), nullptr) << what(me);
  EXPECT_EQ(refusal(me)->Status, 401);
  // The token no longer names a session, so a second logout is refused like any other call with an
  // unknown token.
  auto twice = client_.Logout(ctx(), a);
  ASSERT_NE(refusal(twice), nullptr);
  EXPECT_EQ(refusal(twice)->Status, 401);
  // Only that session ended.
  EXPECT_TRUE(client_.Me(ctx(), b));
}

TEST_F(LoginPeer, APasswordChangeTakesEffectAtTheNextSignIn) {
  // One session makes the change and the other stands for another place where the player is signed
  // in. They must end up differently.
  std::string token = signIn("ada", kAdaPassword);
  std::string other = signIn("ada", kAdaPassword);
  constexpr const char* fresh = "a kettle of quiet fish";

  auto wrongCurrent =
      client_.ChangePassword(ctx(), token, "ada", "not the password", fresh, "", "ada", "ada@example.test");
  ASSERT_NE(refusal(wrongCurrent), nullptr) << what(wrongCurrent);
  EXPECT_EQ(refusal(wrongCurrent)->Code, "invalid_credentials");
  // The field tells the caller which of the two passwords in the form was wrong.
  EXPECT_EQ(refusal(wrongCurrent)->Field, "current_credential");

  auto weak = client_.ChangePassword(ctx(), token, "ada", kAdaPassword, "password", "", "ada", "ada@example.test");
  ASSERT_FALSE(weak);
  // No API error means the client's own policy turned the new password down before asking the
  // server.
  EXPECT_EQ(weak.error().api(), nullptr) << weak.error().text();

  auto changed = client_.ChangePassword(ctx(), token, "ada", kAdaPassword, fresh, "", "ada", "ada@example.test");
  ASSERT_TRUE(changed) << what(changed);

  // Signs in afresh on purpose: the old session's survival would say nothing about which password
  // now counts.
  auto old = client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
  ASSERT_NE(refusal(old), nullptr);
  EXPECT_EQ(refusal(old)->Code, "invalid_credentials");
  EXPECT_FALSE(signIn("ada", fresh).empty());
  EXPECT_TRUE(client_.Me(ctx(), token)) << "the session that changed it lives on";
  EXPECT_EQ(statusOf(client_.Me(ctx(), other)), 401) << "every other session ends";
  auto sent = requestsTo("/api/password");
  ASSERT_FALSE(sent.empty());
  // The last request is the successful change. Its value is hidden in the trace, so only its
  // presence can be checked.
  EXPECT_EQ(sent.back()["body"]["current_credential"], "(redacted)");
  EXPECT_FALSE(sent.back()["body"].contains("password"));
}

TEST_F(LoginPeer, APasswordIsResetWithTheMailedCode) {
  std::string token = signIn("ada", kAdaPassword);
  // The spaces are deliberate. The mail must still go to the bare address, which is checked on the
  // outbox entry.
  auto sentence = client_.ForgotPassword(ctx(), "  ada@example.test ");
  ASSERT_TRUE(sentence) << what(sentence);
  EXPECT_FALSE(sentence->empty());

  json mail = outbox();
  ASSERT_FALSE(mail.empty());
  ASSERT_EQ(mail.back()["kind"], "reset");
  EXPECT_EQ(mail.back()["to"], "ada@example.test");
  // The player pastes the link; the client finds the code in it.
  std::string code = qm::auth::ResetCodeFrom(mail.back()["link"].get<std::string>());
  EXPECT_EQ(code, mail.back()["token"]);

  constexpr const char* fresh = "seven bridges at dawn";
  auto reset = client_.ResetPassword(ctx(), code, "ada", "ada@example.test", fresh);
  ASSERT_TRUE(reset) << what(reset);
  EXPECT_FALSE(signIn("ada", fresh).empty());
  EXPECT_EQ(codeOf(client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr)), "invalid_credentials");
  EXPECT_EQ(statusOf(client_.Me(ctx(), token)), 401) << "a reset ends every session";

  // A different new password is used, so the refusal can only be about the code having been spent
  // already.
  auto reused = client_.ResetPassword(ctx(), code, "ada", "ada@example.test", "another fine phrase");
  ASSERT_NE(refusal(reused), nullptr) << what(reused);
  EXPECT_EQ(refusal(reused)->Code, "invalid_token");
  EXPECT_EQ(reused.error().text().find(code), std::string::npos);

  // A code past its hour is refused too.
  ASSERT_TRUE(client_.ForgotPassword(ctx(), "ada@example.test"));
  std::string late = outbox().back()["token"];
  // 3601 seconds is one second past the hour. The code was fetched before the clock moved, so it
  // was valid when mailed.
  advance(3601 * 1000);
  auto expired = client_.ResetPassword(ctx(), late, "ada", "ada@example.test", "another fine phrase");
  ASSERT_NE(refusal(expired), nullptr) << what(expired);
  EXPECT_EQ(refusal(expired)->Code, "invalid_token");
}

// ---- the saved sign-in ---------------------------------------------------------

std::string readAll(const fs::path& p) {
  // Opened in binary so the bytes come back unchanged. A missing file gives an empty string, which
  // the caller checks for.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SavedSignIn : public LoginPeer {
 protected:
  // Signs in with this device remembered and saves the session in dir.
  qm::auth::Session signInAndSave(const std::string& dir, const char* login, const char* password,
                                  std::string code = {}) {
    // This setting belongs to the process and not to the client. It must come before ThisDevice,
    // which works out the identity from the directory, and it stays in force until the next call.
    qm::auth::SetDeviceDir(dir);
    qm::auth::DeviceInfo dev = qm::auth::ThisDevice();
    auto s = client_.LoginWith(ctx(), login, password, code, &dev);
    EXPECT_TRUE(s) << what(s);
    // An empty session lets the caller notice through its empty Token, since a helper that returns
    // a value cannot use the ASSERT macros.
    if (!s) return {};
    // Set because a device went along with the sign-in; Resume later depends on it.
    EXPECT_GT(s->DeviceRememberedUntil, 0);
    // The fields are given by position: server URL, token, user name, expiry.
    qm::auth::Saved saved{client_.BaseURL, s->Token, login, s->ExpiresAt};
    auto w = saved.Save(dir);
    EXPECT_TRUE(w) << what(w);
    return *s;
  }
  // A fresh start of the program: the device identity is worked out again
  // from the state directory and the saved sign-in read back from disk.
  std::optional<qm::auth::Saved> restart(const std::string& dir) {
    // Must name the directory the sign-in was saved under. With another one the device identity
    // differs and the saved record does not open.
    qm::auth::SetDeviceDir(dir);
    return qm::auth::LoadSaved(dir);
  }
};

TEST_F(SavedSignIn, ASavedSignInIsSealedAndResumesAfterARestart) {
  // Only tmp_ exists so far; the state directory is made along the way, which is why its mode is
  // checked further down.
  const std::string dir = tmp_ + "/state";
  auto s = signInAndSave(dir, "ada", kAdaPassword);
  ASSERT_FALSE(s.Token.empty());

  const fs::path file = fs::path(dir) / qm::auth::savedFileName;
  const std::string bytes = readAll(file);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(s.Token), std::string::npos) << "the token is on disk in the clear";
  // Parsing with exceptions off turns bad JSON into a discarded value, so the next assertion fails
  // with its message instead of the test ending in a throw.
  json onDisk = json::parse(bytes, nullptr, false);
  ASSERT_TRUE(onDisk.is_object()) << "not the sealed file form";
  EXPECT_TRUE(onDisk.contains("dpapi"));
  EXPECT_FALSE(onDisk.contains("token"));
  EXPECT_EQ(bytes.find("login_url"), std::string::npos) << "the record is on disk in the clear";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask removes the file-type bits. What is left must be read and write for the owner alone,
  // and for the directory below the owner's access alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto loaded = restart(dir);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Token, s.Token);
  EXPECT_EQ(loaded->Username, "ada");
  EXPECT_EQ(loaded->LoginURL, client_.BaseURL);

  // A new client that is given nothing but the saved URL, to show that the record on disk is
  // enough to carry on the session.
  Client after;
  after.BaseURL = loaded->LoginURL;
  auto a = after.Resume(ctx(), loaded->Token, qm::auth::ThisDevice());
  ASSERT_TRUE(a) << what(a);
  EXPECT_EQ(a->Username, "ada");
  EXPECT_TRUE(after.Me(ctx(), loaded->Token));
}

TEST_F(SavedSignIn, ACopyInAnotherInstallationIsNotAccepted) {
  const std::string dir = tmp_ + "/state", other = tmp_ + "/elsewhere";
  ASSERT_FALSE(signInAndSave(dir, "ada", kAdaPassword).Token.empty());
  // The other installation has a key of its own.
  ASSERT_TRUE((qm::auth::Saved{client_.BaseURL, "unrelated", "someone", 0}.Save(other)));
  // Overwrites the other installation's record but leaves its key in place, so the copied record
  // meets a key it was not sealed with.
  fs::copy_file(fs::path(dir) / qm::auth::savedFileName, fs::path(other) / qm::auth::savedFileName,
                fs::copy_options::overwrite_existing);
  // This call also moves the process to the other directory; the next one moves it back before
  // opening the original.
  EXPECT_FALSE(restart(other));
  EXPECT_TRUE(restart(dir)) << "the original still opens";
}

TEST_F(SavedSignIn, ResumeIsRefusedAfterLogoutAndOnAnotherDevice) {
  const std::string dir = tmp_ + "/state";
  auto s = signInAndSave(dir, "ada", kAdaPassword);
  auto loaded = restart(dir);
  ASSERT_TRUE(loaded);

  // The session is still valid here and only the device differs, so this must run before the
  // logout. Afterwards the refusal would not show which of the two was the cause.
  auto stranger = client_.Resume(ctx(), loaded->Token, qm::auth::deviceInfoFor(std::string(32, 'f'), "otherhost"));
  ASSERT_FALSE(stranger);
  EXPECT_TRUE(stranger.error().is(qm::auth::ErrDeviceNotVerified)) << stranger.error().text();

  ASSERT_TRUE(client_.Logout(ctx(), s.Token));
  auto r = client_.Resume(ctx(), loaded->Token, qm::auth::ThisDevice());
  ASSERT_FALSE(r);
  // The same error as for a strange device: in both cases the player has to sign in again.
  EXPECT_TRUE(r.error().is(qm::auth::ErrDeviceNotVerified)) << r.error().text();
  EXPECT_EQ(r.error().text().find(s.Token), std::string::npos);
}

TEST_F(SavedSignIn, ATwoFactorResumeAsksForTheCodeAfterItsPeriod) {
  const std::string dir = tmp_ + "/state";
  auto s = signInAndSave(dir, "grace", kGracePassword, graceCode());
  ASSERT_FALSE(s.Token.empty());
  EXPECT_EQ(s.TwoFactorDays, 7);
  auto loaded = restart(dir);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(client_.Resume(ctx(), loaded->Token, qm::auth::ThisDevice()));

  // One day past the seven checked above. The clock is the peer's, so the saved token stays the
  // same while its period runs out.
  advance(8LL * 24 * 3600 * 1000);
  auto r = client_.Resume(ctx(), loaded->Token, qm::auth::ThisDevice());
  ASSERT_FALSE(r);
  // Differs from the error for a strange device: the session can still be saved by entering a
  // code.
  EXPECT_TRUE(r.error().is(qm::auth::ErrDeviceCodeNeeded)) << r.error().text();

  // A wrong code is refused but does not end the session, as the accepted code right after it
  // shows.
  auto bad = client_.SubmitCode(ctx(), loaded->Token, wrongCode(kGraceSecret, peer_->nowMs()), qm::auth::ThisDevice());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(qm::auth::ErrDeviceNotVerified)) << bad.error().text();
  // Worked out after the clock moved, so it is not the code already used at sign-in.
  auto good = client_.SubmitCode(ctx(), loaded->Token, graceCode(), qm::auth::ThisDevice());
  ASSERT_TRUE(good) << what(good);
  EXPECT_EQ(good->Username, "grace");
  EXPECT_TRUE(client_.Resume(ctx(), loaded->Token, qm::auth::ThisDevice())) << "the code renews the period";
}

// ---- the credential ------------------------------------------------------------

TEST(LoginPeerCredential, AKnownPasswordGivesTheFixedVectorAlsoAfterNFKC) {
  // Exactly 16 bytes, the size the registration test expects of a fresh salt.
  const std::string salt = "quellmarch-salt!";
  const qm::auth::Params p{19456, 2, 1};
  constexpr const char* want = "UXR12pjNxlEnNXRGxaMCnFXyQvtbufnm6-t4ssycey4";
  // All three spellings must give one credential. NFKC turns the ligature U+FB01 into the letters
  // f and i, so the second becomes "fine password", and it turns the full-width letter into a
  // plain f. Without that step, the same password typed on another keyboard could fail to sign in.
  for (const char* password : {"fine password", "\xEF\xAC\x81ne password" /* fi ligature */,
                               "\xEF\xBD\x86ine password" /* full-width f */}) {
    SCOPED_TRACE(password);
    auto c = qm::auth::Derive(password, salt, p);
    ASSERT_TRUE(c) << what(c);
    const std::string_view bytes(reinterpret_cast<const char*>(c->data()), c->size());
    EXPECT_EQ(qm::auth::B64::encode(bytes), want);
    // The peer's derivation is written apart from the client's.
    auto peer = qm::peer::deriveCredential(password, qm::peer::Bytes(salt.begin(), salt.end()), {19456, 2, 1});
    ASSERT_TRUE(peer);
    EXPECT_EQ(qm::peer::b64url(*peer), want);
  }
  // Two spaces instead of one. Normalising must not fold them together, so this is another
  // password with another credential.
  auto other = qm::auth::Derive("fine  password", salt, p);
  ASSERT_TRUE(other);
  EXPECT_NE(qm::auth::B64::encode({reinterpret_cast<const char*>(other->data()), other->size()}), want);
}

TEST_F(LoginPeer, WeakOrAbsurdServerParametersAreRefusedBeforeTheCredentialIsSent) {
  // The first answer has too little memory in the parameters for this account, the second an
  // absurd value in those for new credentials, so both sets have to be checked. 4294967296 is 2 to
  // the power 32 and would become 0 if it were cut to 32 bits before the range check.
  const json answers[] = {
      {{"scheme", "qmc1"}, {"salt", "b2vNyhb0MWKKzm7gpQXsZw"}, {"params", {{"m", 1024}, {"t", 2}, {"p", 1}}},
       {"current", {{"m", 19456}, {"t", 2}, {"p", 1}}}},
      {{"scheme", "qmc1"}, {"salt", "b2vNyhb0MWKKzm7gpQXsZw"}, {"params", {{"m", 19456}, {"t", 2}, {"p", 1}}},
       {"current", {{"m", 19456}, {"t", 2}, {"p", 4294967296}}}},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.dump());
    forgetRequests();
    script({{"path", "/api/prelogin"}, {"answer", {{"status", 200}, {"body", a}}}});
    auto s = client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is(qm::auth::ErrServerParams)) << s.error().text();
    // The refusal has to come between the two requests: a credential derived under weak parameters
    // would be easier to guess a password from.
    EXPECT_TRUE(requestsTo("/api/login").empty());
  }
}

// ---- the call frame against scripted faults ---------------------------------------

TEST_F(LoginPeer, AQueueTicketIsBroughtBackOnTheRetry) {
  for (std::string in : {"body", "header"}) {
    SCOPED_TRACE(in);
    // Signed in before the script is set, and the recorded waits are emptied so that the
    // comparison below holds for the second round too.
    std::string token = signIn("ada", kAdaPassword);
    forgetRequests();
    frameWaits_.seen->clear();
    script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "ticket"}, {"ticket_in", in}, {"retry_after", 3}});
    auto me = client_.Me(ctx(), token);
    ASSERT_TRUE(me) << what(me);
    EXPECT_EQ(me->Username, "ada");

    auto sent = requestsTo("/api/me");
    // The first request is answered with a ticket, the second brings it back and gets the account.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(header(sent[0], "X-QM-Ticket"), "");
    EXPECT_TRUE(header(sent[1], "X-QM-Ticket").starts_with("q-")) << sent[1].dump();
    // Three seconds exactly: the wait in a queue is used as given, without jitter.
    EXPECT_EQ(*frameWaits_.seen, (std::vector<std::chrono::milliseconds>{3000ms}));
  }
}

TEST_F(LoginPeer, AQueueWaitBeyondThePatienceOrTheDeadlineEndsWithoutWaiting) {
  std::string token = signIn("ada", kAdaPassword);
  // Both rows face a wait of 5 seconds. In the first it exceeds the 2 seconds of patience while
  // the deadline is far off. In the second patience is 0, which sets no limit here, and the
  // 2-second deadline is what the wait would pass.
  struct Case {
    const char* name;
    std::chrono::milliseconds patience, timeout;
    const qm::auth::ErrId* want;
  } cases[] = {
      {"patience", 2s, 30s, &qm::auth::ErrGaveUp},
      {"deadline", 0ms, 2s, &qm::auth::ErrDeadline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frameWaits_.seen->clear();
    client_.Patience = c.patience;
    script({{"path", "/api/me"}, {"answer", "ticket"}, {"retry_after", 5}});
    auto me = client_.Me(Ctx::withTimeout(c.timeout), token);
    ASSERT_FALSE(me);
    EXPECT_TRUE(me.error().is(*c.want)) << me.error().text();
    // The client compares the wait with its limits beforehand, so it gives up at once instead of
    // sleeping until time is up.
    EXPECT_TRUE(frameWaits_.seen->empty());
  }
}

TEST_F(LoginPeer, RateLimitsAndBusyAnswersAreWaitedOut) {
  std::string token = signIn("ada", kAdaPassword);
  struct Case {
    const char* fault;
    int retryAfter;
    std::chrono::milliseconds lo, hi;  // the wait asked for
  } cases[] = {
      {"rate_limited", 3, 3000ms, 3999ms},  // Retry-After and up to a second of jitter
      {"busy", 2, 2200ms, 4200ms},          // once or twice the wait, plus 200 ms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    frameWaits_.seen->clear();
    script({{"path", "/api/me"}, {"answer", c.fault}, {"retry_after", c.retryAfter}});
    auto me = client_.Me(ctx(), token);
    ASSERT_TRUE(me) << what(me);
    ASSERT_EQ(frameWaits_.seen->size(), 1u);
    // Part of the wait is random, so a range is checked and not a value. For the busy answer, 2000
    // ms once plus 200 is 2200, and twice plus 200 is 4200.
    EXPECT_GE(frameWaits_.seen->front(), c.lo);
    EXPECT_LE(frameWaits_.seen->front(), c.hi);
  }
}

TEST_F(LoginPeer, AProofOfWorkIsSolvedAndSentWithTheRetry) {
  script({{"path", "/api/login"}, {"method", "POST"}, {"answer", "pow"}, {"difficulty", 12}});
  auto s = client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
  ASSERT_TRUE(s) << what(s);
  ASSERT_TRUE(client_.Me(ctx(), s->Token));

  auto sent = requestsTo("/api/login");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(header(sent[0], "X-QM-PoW"), "");
  std::string proof = header(sent[1], "X-QM-PoW");
  // The header joins two parts with a tilde. Searching from the end keeps a tilde inside the first
  // part from splitting it in the wrong place.
  auto tilde = proof.rfind('~');
  ASSERT_NE(tilde, std::string::npos) << proof;
  // Checked with the peer's own bit count and not the client's. A proof may have more bits than
  // asked for, so this is a lower bound.
  EXPECT_GE(qm::peer::powBits(proof.substr(0, tilde), proof.substr(tilde + 1)), 12);
  EXPECT_EQ(sent[0]["body"], sent[1]["body"]) << "the retry sends the same request";
}

TEST_F(LoginPeer, ProofsOfWorkEndWithAnErrorWhenTheyCannotBeMet) {
  std::string token = signIn("ada", kAdaPassword);
  // A difficulty beyond the hash's size.
  script({{"path", "/api/me"}, {"answer", "pow"}, {"difficulty", 257}});
  auto impossible = client_.Me(ctx(), token);
  ASSERT_FALSE(impossible);
  EXPECT_TRUE(impossible.error().is(qm::auth::ErrPoWImpossible)) << impossible.error().text();

  // A server that asks again whatever proof it gets: a few proofs, then its
  // refusal.
  ctl_->Delete("/__peer/script");
  forgetRequests();
  script({{"path", "/api/me"},
          {"times", 50},
          {"answer",
           {{"status", 403},
            {"body", {{"error", "pow_required"}, {"message", "Prove it."}, {"challenge", "c1"}, {"difficulty", 1}}}}}});
  auto endless = client_.Me(ctx(), token);
  ASSERT_NE(refusal(endless), nullptr) << what(endless);
  // The error is the server's last answer and not a local one, so the caller sees the reason the
  // server gave.
  EXPECT_EQ(refusal(endless)->Status, 403);
  EXPECT_EQ(refusal(endless)->Code, "pow_required");
  // The script would go on for 50 answers, so it is the client's own limit that ends the exchange.
  // The bound is loose so that the limit can change a little.
  EXPECT_LT(requestsTo("/api/me").size(), 10u);
}

// A difficulty that can be met in principle but not in a lifetime: the
// search ends with the caller's deadline.
TEST_F(LoginPeer, AHardProofOfWorkIsEndedByTheCallersDeadline) {
  std::string token = signIn("ada", kAdaPassword);
  script({{"path", "/api/me"}, {"answer", "pow"}, {"difficulty", 200}});
  auto t0 = std::chrono::steady_clock::now();
  // 200 bits would take about 2 to the power 200 attempts, so success by luck can be ruled out and
  // the search itself has to watch the deadline.
  auto me = client_.Me(Ctx::withTimeout(300ms), token);
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is(qm::auth::ErrDeadline)) << me.error().text();
  // Well above 300 ms to leave room for a slow machine, yet enough to catch a search that ignores
  // the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// Which requests the retrying transport repeats is the table of
// netretry's tests; here the one row through the whole client and the peer:
// a GET meeting gateway faults is repeated after the back-off, a POST never.
TEST_F(LoginPeer, GatewayFaultsRepeatAGetButNeverAPost) {
  std::string token = signIn("ada", kAdaPassword);
  Waits waits;
  Client cl = withTransportWaits(waits);
  script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "gateway"}, {"times", 3}});
  auto me = cl.Me(ctx(), token);
  ASSERT_TRUE(me) << what(me);
  EXPECT_EQ(me->Username, "ada");
  // Three faults and then the real answer make four requests, with one wait before each repeat.
  EXPECT_EQ(requestsTo("/api/me").size(), 4u);
  EXPECT_EQ(*waits.seen, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms}));

  waits.seen->clear();
  script({{"path", "/api/logout"}, {"method", "POST"}, {"answer", "gateway"}});
  auto out = cl.Logout(ctx(), token);
  ASSERT_FALSE(out);
  // A POST may have been carried out before the gateway failed, so its first fault goes straight
  // back to the caller.
  EXPECT_EQ(statusOf(out), 502);
  EXPECT_EQ(out.error().text().find("<html"), std::string::npos);
  EXPECT_EQ(requestsTo("/api/logout").size(), 1u);
  EXPECT_TRUE(waits.seen->empty());
  // The scripted fault answered in place of the logout route, so the token still works.
  EXPECT_TRUE(client_.Me(ctx(), token)) << "the session was never ended";
}

// The same with the client's own wiring (no transport given): the retries
// really wait 0.5 s, 1 s and 2 s.
TEST_F(LoginPeer, TheDefaultTransportWaitsOutItsBackOff) {
  std::string token = signIn("ada", kAdaPassword);
  // The recording Sleep set in startPeer does not apply here, because these waits belong to the
  // transport.
  script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "gateway"}, {"times", 3}});
  auto t0 = std::chrono::steady_clock::now();
  auto me = client_.Me(ctx(), token);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(me) << what(me);
  EXPECT_EQ(requestsTo("/api/me").size(), 4u);
  // The three waits add up to 3.5 seconds, which is the least the call can take. The upper bound
  // only catches waits that are far too long.
  EXPECT_GE(took, 3500ms);
  EXPECT_LT(took, 10s);
}

TEST_F(LoginPeer, AGetWhoseConnectionDropsIsRetried) {
  std::string token = signIn("ada", kAdaPassword);
  Waits waits;
  script({{"path", "/api/me"}, {"method", "GET"}, {"answer", "drop"}});
  auto me = withTransportWaits(waits).Me(ctx(), token);
  ASSERT_TRUE(me) << what(me);
  // The dropped request counts too, since the peer had received it before closing the connection.
  EXPECT_EQ(requestsTo("/api/me").size(), 2u);
  EXPECT_EQ(*waits.seen, (std::vector<std::chrono::milliseconds>{500ms}));
}

TEST_F(LoginPeer, RepliesThatCannotBeReadGiveAClearError) {
  std::string token = signIn("ada", kAdaPassword);
  struct Case {
    const char* name;
    json script;
  } cases[] = {
      {"html", {{"answer", "not_json"}}},
      {"one byte over 1 MiB", {{"answer", "oversized"}}},
      {"far over 1 MiB", {{"answer", "oversized"}, {"size", 3 << 20}}},
      {"empty", {{"answer", {{"status", 200}, {"body", ""}}}}},
      {"cut JSON", {{"answer", {{"status", 200}, {"body", "{\"account\": {\"username\": \"ad"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because the table is const; each row gives only the answer and the path is added
    // here.
    json s = c.script;
    s["path"] = "/api/me";
    script(s);
    auto me = client_.Me(ctx(), token);
    ASSERT_FALSE(me);
    EXPECT_TRUE(me.error().is(qm::auth::ErrDecode)) << me.error().text();
    // One fixed sentence for all rows, so no part of the unreadable reply reaches the message.
    EXPECT_EQ(me.error().text(), "auth: the login server's answer could not be read");
  }
  // Exactly 1 MiB is still read whole.
  script({{"path", "/api/me"}, {"answer", "oversized"}, {"size", 1 << 20}});
  auto whole = client_.Me(ctx(), token);
  EXPECT_TRUE(whole) << what(whole);
}

TEST_F(LoginPeer, TypedRefusalsOfScriptedFaults) {
  std::string token = signIn("ada", kAdaPassword);
  struct Case {
    const char* fault;
    int status;
    const char* code;
  } cases[] = {
      {"outdated", 426, "client_outdated"},
      {"legal_needed", 403, "legal_needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    script({{"path", "/api/me"}, {"answer", c.fault}});
    auto me = client_.Me(ctx(), token);
    ASSERT_NE(refusal(me), nullptr) << what(me);
    EXPECT_EQ(refusal(me)->Status, c.status);
    EXPECT_EQ(refusal(me)->Code, c.code);
    // The wording is left open; the status and code are what callers decide by.
    EXPECT_FALSE(refusal(me)->Message.empty());
  }
  // A scripted refusal with a field keeps it.
  script({{"path", "/api/me"},
          {"answer", {{"status", 400}, {"body", {{"error", "bad_thing"}, {"message", "No."}, {"field", "what"}}}}}});
  auto me = client_.Me(ctx(), token);
  ASSERT_NE(refusal(me), nullptr);
  EXPECT_EQ(refusal(me)->Field, "what");
  // The text is built from status, code and message; the field is kept in the error but not
  // printed.
  EXPECT_EQ(me.error().text(), "login server: 400 bad_thing: No.");
}

TEST_F(LoginPeer, APeerBelowTheMinimumVersionTurnsTheClientAway) {
  qm::peer::PeerOptions o;
  // One above the 7 that startPeer gives the client.
  o.minVersion = 8;
  startPeer(o);
  auto s = client_.LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
  ASSERT_NE(refusal(s), nullptr) << what(s);
  EXPECT_EQ(refusal(s)->Status, 426);
  EXPECT_EQ(refusal(s)->Code, "client_outdated");
  // Equal to the minimum is enough, so this also checks the edge of the comparison.
  client_.Version = 8;
  EXPECT_FALSE(signIn("ada", kAdaPassword).empty());
}

TEST_F(LoginPeer, AGivenUpCallEndsPromptly) {
  std::string token = signIn("ada", kAdaPassword);
  client_.Sleep = nullptr;  // a real wait, which the stop must cut short
  script({{"path", "/api/me"}, {"answer", "ticket"}, {"retry_after", 20}});
  std::stop_source stop;
  std::thread giver([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto t0 = std::chrono::steady_clock::now();
  // No deadline at all, so nothing but the stop request can end the 20-second wait early.
  auto me = client_.Me(Ctx{std::chrono::steady_clock::time_point::max(), stop.get_token()}, token);
  auto took = std::chrono::steady_clock::now() - t0;
  // Joined before any assertion: an ASSERT that left the test with the thread still joinable would
  // end the whole process.
  giver.join();
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().is(qm::auth::ErrCanceled)) << me.error().text();
  // Far below the 20 seconds asked for, so passing means the wait was really cut short.
  EXPECT_LT(took, 5s);
}

TEST_F(LoginPeer, HeldAndLegacyAccounts) {
  auto held = client_.LoginWith(ctx(), "held", "held accounts wait", "", nullptr);
  EXPECT_EQ(statusOf(held), 403) << what(held);
  EXPECT_EQ(codeOf(held), "account_on_hold");

  // A legacy account: the password is never sent unless the program allows it.
  forgetRequests();
  auto refused = client_.LoginWith(ctx(), "oldtimer", "an old password 1", "", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(qm::auth::ErrLegacyAccount)) << refused.error().text();
  // The client learns what kind of account this is before it would send anything secret, and stops
  // there.
  EXPECT_TRUE(requestsTo("/api/login").empty());

  // Allowed (over loopback), it is upgraded once; later sign-ins send a credential.
  client_.AllowLegacy = true;
  auto up = client_.LoginWith(ctx(), "oldtimer", "an old password 1", "", nullptr);
  ASSERT_TRUE(up) << what(up);
  EXPECT_TRUE(client_.Me(ctx(), up->Token));
  // Switched off again to show that the account no longer needs the exception after its upgrade.
  client_.AllowLegacy = false;
  auto later = client_.LoginWith(ctx(), "oldtimer", "an old password 1", "", nullptr);
  ASSERT_TRUE(later) << what(later);
  auto logins = requestsTo("/api/login");
  // Two and not three, as the refused attempt never got as far as this path.
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_TRUE(logins[0]["body"].contains("upgrade"));
  EXPECT_FALSE(logins[1]["body"].contains("password"));
  EXPECT_TRUE(logins[1]["body"].contains("credential"));
}

TEST_F(LoginPeer, SignInsFromSeveralThreadsAtOnce) {
  constexpr int n = 4;
  // Sized before the threads start, and each thread writes only to its own index, so the vectors
  // need no lock and never reallocate. All threads share the one client_.
  std::vector<std::string> tokens(n), errors(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      // Odd indexes sign in as ada and even ones as mira, so each account has two sign-ins under
      // way, and an answer given to the wrong thread would show up as the wrong name.
      auto s = client_.LoginWith(ctx(), i % 2 ? "ada" : "mira", i % 2 ? kAdaPassword : "staff keys open doors", "",
                                 nullptr);
      // Stores the error and leaves the lambda in one statement. Assertions wait until the threads
      // are joined.
      if (!s) return void(errors[i] = s.error().text());
      auto me = client_.Me(ctx(), s->Token);
      if (!me) return void(errors[i] = me.error().text());
      if (me->Username != (i % 2 ? "ada" : "mira")) return void(errors[i] = "wrong account " + me->Username);
      tokens[i] = s->Token;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < n; ++i) EXPECT_EQ(errors[i], "") << i;
  // std::unique compares neighbours only, so equal tokens must be brought together first. If it
  // removes nothing, every thread got a session of its own.
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(std::unique(tokens.begin(), tokens.end()), tokens.end());
}

TEST_F(LoginPeer, AServerThatIsNotThereIsANetworkErrorAfterTheRetries) {
  const std::string path = "/api/prelogin";
  // The port is closed from here on, so connecting fails. TearDown stops the peer once more, so
  // stop() must accept a second call.
  peer_->stop();
  Waits waits;
  auto s = withTransportWaits(waits).LoginWith(ctx(), "ada", kAdaPassword, "", nullptr);
  ASSERT_FALSE(s);
  // With no reply there is no status to report, so this is a local kind of error, and its text
  // must not show the request path.
  EXPECT_TRUE(s.error().is(qm::auth::ErrNetwork)) << s.error().text();
  EXPECT_EQ(s.error().text().find(path), std::string::npos);
  // A request that was never sent is repeated whatever its method.
  EXPECT_EQ(*waits.seen, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms}));
}

}  // namespace
