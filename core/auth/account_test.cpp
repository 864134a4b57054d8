/*
 * Exercises Client's account operations against a scripted peer. A test gives the peer a reply for
 * a method and path, calls the client, and then reads the recorded requests back by path to check
 * what was sent as well as what was decoded. The operations confirmed by a password also pass
 * through the peer's prelogin, so their expected credential is computed here separately and
 * compared with the one in the request body. The tests of QRModules, DefaultLegalDocs and the null
 * account need no reply, as they call plain functions.
 */
#include "core/auth/account.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using fixture::peer;
using fixture::ctx;


// Builds the expected credential directly from Derive, without going through Client. The salt and
// parameters must equal those the peer hands out at prelogin, or the bodies compared below would
// differ. EXPECT is used because ASSERT returns void and cannot stand in a function with a result;
// a failed derivation is therefore reported and yields an empty text.
std::string credentialOf(std::string_view password, std::string_view salt) {
  auto c = Derive(password, salt, Params{19456, 2, 1});
  EXPECT_TRUE(c.has_value());
  return c ? B64::encode(std::string_view(reinterpret_cast<const char*>(c->data()), c->size())) : "";
}

// One reply mixes well-formed members with members of the wrong type, since a bad member must not
// spoil its neighbours. The large odd numbers check exactness: 9007199254740993 is 2^53 + 1, which
// a double would round to 9007199254740992, and the id is the largest unsigned 64-bit value.
TEST(Me, DecodesTheAccountLooselyAndExactly) {
  peer ls;
  ls.answer("GET /api/me", 200, R"({"account":{
    "id":18446744073709551615,"username":"ann","email":"a@example.org","email_verified":true,
    "two_factor":"yes","two_factor_required":true,"two_factor_locked_by":"staff","on_hold":false,
    "deletion":{"state":"pending","pending":true,"delete_at":9007199254740993,"day":3,
      "next_at":9007199254740997,"next_why":"final notice","log":[{"at":5,"text":"asked"},"odd",{"at":"7"}]},
    "vacation":{"state":"active","end_at":9007199254740995,"history":[{"started_at":1,"ended_at":2,"ended_by":"me"}]},
    "legal_needed":true,"test_accounts":true,"staff_view":true,
    "google":{"email":"a@gmail.com","has_password":false},
    "legal_needs":{"docs":["tos",5,"eula"],"age13":true},
    "premium":{"global":{"qmc":9007199254740993,"premium_level":2,"odd":1.5},"worlds":{"w1":{"qmc":4}}},
    "roles":{"super_admin":true,"worlds":{"w1":3}}}})");
  auto a = ls.client().Me(ctx(), "tok");
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_EQ(ls.to("/api/me").at(0).auth, "Bearer tok");
  EXPECT_EQ(a->ID, 18446744073709551615ull);
  EXPECT_EQ(a->Username, "ann");
  EXPECT_TRUE(a->Verified);
  EXPECT_FALSE(a->TwoFactor);  // a text where a flag belongs leaves the zero value
  EXPECT_EQ(a->TwoFactorLockedBy, "staff");
  ASSERT_TRUE(a->Deletion);
  EXPECT_EQ(a->Deletion->DeleteAt, 9007199254740993);
  EXPECT_EQ(a->Deletion->Day, 3);
  EXPECT_EQ(a->Deletion->NextAt, 9007199254740997);
  EXPECT_EQ(a->Deletion->NextWhy, "final notice");
  // A step of the wrong shape keeps its place with zero values.
  ASSERT_EQ(a->Deletion->Log.size(), 3u);
  EXPECT_EQ(a->Deletion->Log[0].At, 5);
  EXPECT_EQ(a->Deletion->Log[0].Text, "asked");
  // Entry 1 is a bare text and entry 2 holds the text "7" where a number belongs. Neither is
  // converted, so both times read 0.
  EXPECT_EQ(a->Deletion->Log[1].At, 0);
  EXPECT_EQ(a->Deletion->Log[2].At, 0);
  EXPECT_FALSE(a->EmailHold);
  // Active takes a pointer, so an absent vacation is passed as null instead of being dereferenced.
  EXPECT_TRUE(Active(a->Vacation ? &*a->Vacation : nullptr));
  EXPECT_EQ(a->Vacation->EndAt, 9007199254740995);
  ASSERT_EQ(a->Vacation->History.size(), 1u);
  EXPECT_EQ(a->Vacation->History[0].EndedBy, "me");
  EXPECT_TRUE(a->GoogleOnly());
  ASSERT_TRUE(a->LegalNeeds);
  // The number 5 is dropped from the list, unlike a malformed log step, which keeps its place.
  EXPECT_EQ(a->LegalNeeds->Docs, (std::vector<std::string>{"tos", "eula"}));
  EXPECT_EQ(a->Premium.Global.at("qmc"), 9007199254740993);
  // The key survives with 0; 1.5 is not cut down to 1. A missing key would make at() throw.
  EXPECT_EQ(a->Premium.Global.at("odd"), 0);  // never through a double
  EXPECT_EQ(a->Premium.Worlds.at("w1").at("qmc"), 4);
  EXPECT_TRUE(a->Roles.SuperAdmin);
  EXPECT_EQ(a->Roles.Worlds.at("w1"), 3);
}

// Three ways of being absent give the same result: a member that is missing, one that is null
// (google), and one of the wrong shape (deletion as a text).
TEST(Me, AbsentMembersStayAbsent) {
  peer ls;
  ls.answer("GET /api/me", 200, R"({"account":{"username":"ann","google":null,"deletion":"soon"}})");
  auto a = ls.client().Me(ctx(), "tok");
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_FALSE(a->EmailHold);
  EXPECT_FALSE(a->Deletion);
  EXPECT_FALSE(a->Vacation);
  EXPECT_FALSE(a->Google);
  EXPECT_FALSE(a->LegalNeeds);
  EXPECT_FALSE(a->GoogleOnly());
  EXPECT_FALSE(GoogleOnly(nullptr));
  // A linked Google address alone is not enough: with the flag true the answer is false, while the
  // reply in the test above has has_password false and counts as Google-only.
  Account linked;
  linked.Google = GoogleInfo{"a@gmail.com", true, ""};
  EXPECT_FALSE(GoogleOnly(&linked));

  // Scripting the same method and path again replaces the earlier reply for the next call.
  ls.answer("GET /api/me", 401, R"({"error":"unauthorized"})");
  auto r = ls.client().Me(ctx(), "tok-secret");
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().api()->Status, 401);
  // The token is a distinctive text so that a search can show it does not leak into the error's
  // text.
  EXPECT_EQ(r.error().text().find("tok-secret"), std::string::npos);
}

// All four operations run first, and the table then checks their requests. The padded arguments
// show which values are trimmed on the way out.
TEST(PasswordConfirmed, SendTheCredentialOfTheCurrentPassword) {
  peer ls;
  ls.answer("POST /api/email", 200, "{}");
  ls.answer("POST /api/2fa/setup", 200, R"({"secret":"JBSW","otpauth_uri":"otpauth://totp/x","qr_svg":"<svg/>"})");
  ls.answer("POST /api/2fa/disable", 200, "{}");
  ls.answer("POST /api/account/delete-request", 200, R"({"deletion":{"state":"requested","pending":true}})");
  Client c = ls.client();
  const std::string cred = credentialOf("my passphrase", "0123456789abcdef");

  ASSERT_TRUE(c.ChangeEmail(ctx(), "tok", "ann", "my passphrase", "  new@example.org ", " 12 ").has_value());
  auto setup = c.StartTwoFactor(ctx(), "tok", "ann", "my passphrase");
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->Secret, "JBSW");
  EXPECT_EQ(setup->URI, "otpauth://totp/x");
  EXPECT_EQ(setup->QRSVG, "<svg/>");
  ASSERT_TRUE(c.DisableTwoFactor(ctx(), "tok", "ann", "my passphrase", " 123456 ").has_value());
  auto del = c.RequestDeletion(ctx(), "tok", "ann", "my passphrase", " DELETE ", " 9 ");
  ASSERT_TRUE(del.has_value());
  EXPECT_TRUE(del->Pending);
  EXPECT_EQ(del->State, "requested");

  struct row {
    std::string path;
    json body;
  };
  for (const row& r : {
           // The new address loses its spaces but the code goes out as typed, " 12 ". The disable
           // and deletion requests below do trim theirs.
           row{"/api/email", {{"credential", cred}, {"new_email", "new@example.org"}, {"code", " 12 "}}},
           row{"/api/2fa/setup", {{"credential", cred}}},
           row{"/api/2fa/disable", {{"credential", cred}, {"code", "123456"}}},
           row{"/api/account/delete-request", {{"credential", cred}, {"confirm", "DELETE"}, {"code", "9"}}},
       }) {
    auto sent = ls.to(r.path);
    ASSERT_EQ(sent.size(), 1u) << r.path;
    EXPECT_EQ(sent[0].auth, "Bearer tok") << r.path;
    // Bodies are compared whole, so an extra member fails as surely as a missing one; the setup
    // request, for example, may hold the credential and nothing else.
    EXPECT_EQ(sent[0].body, r.body) << r.path;
  }
  // Four operations make four prelogins: the derived credential is not kept from one call to the
  // next.
  EXPECT_EQ(ls.to("/api/prelogin").size(), 4u);
}

// With GoogleConfirm set and no password there is nothing to derive, so prelogin is skipped and
// the confirmation travels beside the body.
TEST(PasswordConfirmed, GoogleConfirmationSendsAnEmptyCredentialWithoutPrelogin) {
  peer ls;
  ls.answer("POST /api/2fa/disable", 200, "{}");
  Client c = ls.client();
  c.GoogleConfirm = "conf-1";
  ASSERT_TRUE(c.DisableTwoFactor(ctx(), "tok", "ann", "", "1").has_value());
  EXPECT_TRUE(ls.to("/api/prelogin").empty());
  auto sent = ls.to("/api/2fa/disable").at(0);
  // The member must be present and empty. If it were missing, the lookup would give a JSON null,
  // which does not equal an empty text.
  EXPECT_EQ(sent.body["credential"], "");
  EXPECT_EQ(sent.confirm, "conf-1");
}

// The scheme set here makes the operation stop with ErrLegacyAccount, and the empty record for
// /api/email shows that the change itself was not sent.
TEST(PasswordConfirmed, LegacyAccountFailsBeforeTheRequest) {
  peer ls;
  ls.scheme = "legacy";
  auto r = ls.client().ChangeEmail(ctx(), "tok", "ann", "pw", "b@example.org", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrLegacyAccount));
  EXPECT_TRUE(ls.to("/api/email").empty());
}

TEST(AccountOperations, RequestsAndReplies) {
  peer ls;
  ls.answer("POST /api/2fa/enable", 200, R"({"recovery_codes":["r1","r2"]})");
  ls.answer("POST /api/email-hold/retry", 200, R"({"on":true,"state":"permanent","can_retry":true})");
  ls.answer("POST /api/email-hold/change", 200, R"({"on":false,"email":"c@example.org"})");
  ls.answer("GET /api/legal", 200,
            R"({"version":"v3","require":true,"documents":[{"id":"tos","title":"T","url":"https://x/tos/"}]})");
  ls.answer("POST /api/bot/challenge", 200, R"({"needed":true,"token":"chk","image":"iVBO","wrong_limit":3})");
  ls.answer("POST /api/bot/answer", 200, R"({"ok":true,"wrong":1})");
  ls.answer("POST /api/deletion/cancel", 200, "{}");
  ls.answer("POST /api/resend-verification", 200, R"({"already_verified":true})");
  ls.answer("POST /api/legal/accept", 200, "{}");
  Client c = ls.client();

  // On failure value_or gives an empty list, so the comparison fails cleanly instead of reading a
  // missing value.
  EXPECT_EQ(c.FinishTwoFactor(ctx(), "tok", " 123456\n").value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"r1", "r2"}));
  auto held = c.RetryHeldEmail(ctx(), "tok", " a@example.org ");
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(held->On && held->CanRetry);
  EXPECT_EQ(held->State, "permanent");
  // The address in the result comes from the scripted reply; that the tab was trimmed from the
  // argument shows in the request table below.
  EXPECT_EQ(c.ChangeHeldEmail(ctx(), "tok", "c@example.org\t")->Email, "c@example.org");
  auto legal = c.Legal(ctx());
  ASSERT_TRUE(legal.has_value());
  EXPECT_EQ(legal->Version, "v3");
  ASSERT_EQ(legal->Documents.size(), 1u);
  EXPECT_EQ(legal->Documents[0].URL, "https://x/tos/");
  auto chk = c.BotChallenge(ctx(), "tok");
  ASSERT_TRUE(chk.has_value());
  EXPECT_EQ(chk->Token, "chk");
  EXPECT_EQ(chk->WrongLimit, 3);
  auto ans = c.BotAnswer(ctx(), "tok", "chk", "XKCD");
  ASSERT_TRUE(ans.has_value());
  EXPECT_TRUE(ans->OK);
  EXPECT_TRUE(c.CancelDeletion(ctx(), "tok").has_value());
  // A failed call and a reply of false both end up as false here, so true proves that the reply
  // was decoded.
  EXPECT_EQ(c.ResendVerification(ctx(), "tok").value_or(false), true);
  EXPECT_TRUE(c.AcceptLegal(ctx(), "tok", LegalAccept{"v3", true, true, true, true, true}).has_value());

  struct row {
    std::string method, path, auth;
    json body;
  };
  // A null body marks a request sent without one, and an empty auth marks the legal texts, which
  // are fetched without a token. The check for one request per path has to come before the second
  // ChangeHeldEmail below.
  for (const row& r : {
           row{"POST", "/api/2fa/enable", "Bearer tok", {{"code", "123456"}}},
           row{"POST", "/api/email-hold/retry", "Bearer tok", {{"email", "a@example.org"}}},
           row{"POST", "/api/email-hold/change", "Bearer tok", {{"email", "c@example.org"}}},
           row{"GET", "/api/legal", "", nullptr},
           row{"POST", "/api/bot/challenge", "Bearer tok", nullptr},
           row{"POST", "/api/bot/answer", "Bearer tok", {{"token", "chk"}, {"answer", "XKCD"}}},
           row{"POST", "/api/deletion/cancel", "Bearer tok", nullptr},
           row{"POST", "/api/resend-verification", "Bearer tok", nullptr},
           row{"POST", "/api/legal/accept", "Bearer tok",
               {{"version", "v3"}, {"tos", true}, {"eula", true}, {"privacy", true}, {"age13", true},
                {"standards", true}}},
       }) {
    auto sent = ls.to(r.path);
    ASSERT_EQ(sent.size(), 1u) << r.path;
    EXPECT_EQ(sent[0].method, r.method) << r.path;
    EXPECT_EQ(sent[0].auth, r.auth) << r.path;
    EXPECT_EQ(sent[0].body, r.body) << r.path;
  }

  // The refusal's "error" and "field" members must arrive as the error's Code and Field.
  ls.answer("POST /api/email-hold/change", 409, R"({"error":"email_taken","field":"email"})");
  auto taken = c.ChangeHeldEmail(ctx(), "tok", "c@example.org");
  ASSERT_FALSE(taken.has_value());
  ASSERT_NE(taken.error().api(), nullptr);
  EXPECT_EQ(taken.error().api()->Code, "email_taken");
  EXPECT_EQ(taken.error().api()->Field, "email");
}

// Draws a square picture w units wide with a single path, so a test can vary the width and the
// modules separately.
std::string svgOf(int w, const std::string& paths) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(w) +
         "\"><path d=\"" + paths + "\"/></svg>";
}

// The quiet zone takes 4 units on each side, so the grid measures w - 8: 29 gives 21 and 33 gives
// 25. Widths 28 and 81 are refused. In a picture of 29 the modules span 4 to 24, so x = 3 falls
// just before the grid and y = 25 just after it.
TEST(QRModules, ReadsTheGridInsideTheQuietZone) {
  struct row {
    int w;
    std::string paths;
    int size;          // 0: ErrQR
    // Set where the error must name a module outside the picture; the other failures must not end
    // that way.
    bool outside = false;
  };
  for (const row& r : {
           row{28, "M4 4h1v1h-1z", 0},
           row{81, "M4 4h1v1h-1z", 0},
           row{29, "M4 4h1v1h-1z", 21},
           row{33, "M4 4h1v1h-1zM28 28h1v1h-1z", 25},
           row{29, "M3 4h1v1h-1z", 0, true},
           row{29, "M4 25h1v1h-1z", 0, true},
           row{29, "", 0},
           row{29, "M4 4h2v1h-2z", 0},  // not a module path
       }) {
    auto g = QRModules(svgOf(r.w, r.paths));
    if (r.size == 0) {
      ASSERT_FALSE(g.has_value()) << r.w << " " << r.paths;
      EXPECT_TRUE(g.error().is(ErrQR));
      EXPECT_EQ(g.error().text().ends_with(": a module outside the picture"), r.outside) << r.paths;
      continue;
    }
    ASSERT_TRUE(g.has_value()) << r.w << " " << r.paths;
    ASSERT_EQ(g->size(), size_t(r.size));
    EXPECT_EQ((*g)[0].size(), size_t(r.size));
    // "M4 4" minus the quiet zone is row 0, column 0. Its neighbour was not drawn and must stay
    // false.
    EXPECT_TRUE((*g)[0][0]);
    EXPECT_FALSE((*g)[0][1]);
  }
  auto g = QRModules(svgOf(33, "M4 4h1v1h-1zM28 28h1v1h-1z"));
  // "M28 28" becomes row 24, column 24, the last module of a grid of 25.
  EXPECT_TRUE((*g)[24][24]);
  // Without a viewBox the picture is refused, though its path is well formed.
  EXPECT_FALSE(QRModules("<svg><path d=\"M4 4h1v1h-1z\"/></svg>").has_value());
}

// The base address ends in a slash, and the resulting addresses must not double it.
TEST(DefaultLegalDocs, ThreeDocumentsAtTheSitesPages) {
  auto d = DefaultLegalDocs("https://example.org/");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].ID, "tos");
  EXPECT_EQ(d[0].Title, "Terms and Conditions");
  EXPECT_EQ(d[0].URL, "https://example.org/tos/");
  EXPECT_EQ(d[1].Title, "End-User License Agreement");
  EXPECT_EQ(d[1].URL, "https://example.org/eula/");
  EXPECT_EQ(d[2].Title, "Privacy Policy");
  EXPECT_EQ(d[2].URL, "https://example.org/privacy/");
}

}  // namespace
}  // namespace qm::auth
