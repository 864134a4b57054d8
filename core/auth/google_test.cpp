#include "core/auth/google.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "core/auth/policy.h"
#include "core/auth/signin.h"
#include "core/auth/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using fixture::peer;
using fixture::ctx;


TEST(GoogleFlow, StartPollAndNative) {
  peer ls;
  ls.answer("POST /api/google/start", 200,
            R"({"ticket":"gt-1","url":"https://accounts.example/o","launch_url":"https://login.example/l","expires_in":900})");
  ls.answer("POST /api/google/start-auth", 200, R"({"ticket":"gt-2"})");
  ls.answer("POST /api/google/poll", 200, R"({"status":"confirmed","confirm":"cf-9","code":"x","message":"m"})");
  ls.answer("POST /api/google/native", 200, R"({"ticket":"gt-3"})");
  Client c = ls.client();

  auto f = c.GoogleStart(ctx());
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ(f->Ticket, "gt-1");
  EXPECT_EQ(f->URL, "https://accounts.example/o");
  EXPECT_EQ(f->LaunchURL, "https://login.example/l");
  EXPECT_EQ(f->ExpiresIn, 900);
  EXPECT_EQ(c.GoogleStartAuth(ctx(), "tok", "confirm")->Ticket, "gt-2");
  auto p = c.GooglePoll(ctx(), "gt-2");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->Status, "confirmed");
  EXPECT_EQ(p->Confirm, "cf-9");
  EXPECT_EQ(p->Message, "m");
  EXPECT_EQ(c.GoogleNative(ctx(), "idt")->Ticket, "gt-3");

  struct row {
    std::string path, auth;
    json body;
  };
  for (const row& r : {
           row{"/api/google/start", "", json::object()},
           row{"/api/google/start-auth", "Bearer tok", {{"purpose", "confirm"}}},
           row{"/api/google/poll", "", {{"ticket", "gt-2"}}},
           row{"/api/google/native", "", {{"id_token", "idt"}}},
       }) {
    auto sent = ls.to(r.path);
    ASSERT_EQ(sent.size(), 1u) << r.path;
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].auth, r.auth) << r.path;
    EXPECT_EQ(sent[0].body, r.body) << r.path;
  }

  ls.answer("POST /api/google/poll", 410, R"({"error":"expired"})");
  auto gone = c.GooglePoll(ctx(), "gt-secret-ticket");
  ASSERT_FALSE(gone.has_value());
  ASSERT_NE(gone.error().api(), nullptr);
  EXPECT_EQ(gone.error().api()->Code, "expired");
  EXPECT_EQ(gone.error().text().find("gt-secret-ticket"), std::string::npos);
}

TEST(GoogleSignIn, LoginAndRegisterSendOptionalMembersOnlyWhenGiven) {
  peer ls;
  ls.answer("POST /api/login", 200, R"({"token":"t1","device_remembered_until":5})");
  ls.answer("POST /api/google/register", 200, R"({"token":"t2"})");
  Client c = ls.client();
  DeviceInfo dev{"0123456789abcdef01234567", "desk"};

  ASSERT_EQ(c.LoginGoogle(ctx(), "ann", "gt", "", nullptr)->Token, "t1");
  ASSERT_EQ(c.LoginGoogle(ctx(), "ann", "gt", "42", &dev)->DeviceRememberedUntil, 5);
  auto logins = ls.to("/api/login");
  EXPECT_EQ(logins.at(0).body, json({{"login", "ann"}, {"google_ticket", "gt"}, {"code", ""}}));
  EXPECT_EQ(logins.at(1).body, json({{"login", "ann"},
                                     {"google_ticket", "gt"},
                                     {"code", "42"},
                                     {"remember_device", true},
                                     {"device", {{"fp", dev.FP}, {"name", dev.Name}}}}));
  EXPECT_TRUE(ls.to("/api/prelogin").empty());

  ASSERT_EQ(c.GoogleRegisterWith(ctx(), "gt", "ann", nullptr, "")->Token, "t2");
  LegalAccept acc{"v1", true, true, true, false, true};
  ASSERT_TRUE(c.GoogleRegisterWith(ctx(), "gt", "ann", &acc, "REF").has_value());
  auto regs = ls.to("/api/google/register");
  EXPECT_EQ(regs.at(0).body, json({{"ticket", "gt"}, {"username", "ann"}}));
  EXPECT_EQ(regs.at(1).body["ref"], "REF");
  EXPECT_EQ(regs.at(1).body["accept"]["version"], "v1");
  EXPECT_EQ(regs.at(1).body["accept"]["age13"], false);

  ls.answer("POST /api/google/register", 409, R"({"error":"username_taken","field":"username"})");
  auto taken = c.GoogleRegisterWith(ctx(), "gt", "ann", nullptr, "");
  ASSERT_FALSE(taken.has_value());
  ASSERT_NE(taken.error().api(), nullptr);
  EXPECT_EQ(taken.error().api()->Field, "username");
}

TEST(GoogleAccount, UnlinkAndAddPassword) {
  peer ls;
  ls.answer("POST /api/google/unlink", 200, R"("done")");
  ls.answer("POST /api/google/add-password", 200, "{}");
  Client c = ls.client();

  ASSERT_TRUE(c.GoogleUnlink(ctx(), "tok", "ann", "my passphrase").has_value());
  auto u = ls.to("/api/google/unlink").at(0);
  EXPECT_EQ(u.auth, "Bearer tok");
  auto want = Derive("my passphrase", "0123456789abcdef", Params{19456, 2, 1});
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(u.body, json({{"credential", B64::encode(std::string_view(
                                             reinterpret_cast<const char*>(want->data()), want->size()))}}));

  auto weak = c.AddEmailAndPassword(ctx(), "tok", "ann", "ann@example.org", "aaaaaaaa", "");
  ASSERT_FALSE(weak.has_value());
  EXPECT_TRUE(weak.error().is(ErrWeak));
  EXPECT_TRUE(ls.to("/api/google/add-password").empty());

  ASSERT_TRUE(c.AddEmailAndPassword(ctx(), "tok", "ann", "ann@example.org", "a long passphrase", "77").has_value());
  auto a = ls.to("/api/google/add-password").at(0);
  EXPECT_EQ(a.auth, "Bearer tok");
  EXPECT_EQ(a.body["email"], "ann@example.org");
  EXPECT_EQ(a.body["code"], "77");
  EXPECT_EQ(a.body["params"], json({{"m", 19456}, {"t", 2}, {"p", 1}}));
  std::string salt = a.body["salt"];
  auto cred = Derive("a long passphrase", *B64::decode(salt), Params{19456, 2, 1});
  ASSERT_TRUE(cred.has_value());
  EXPECT_EQ(a.body["credential"], B64::encode(std::string_view(reinterpret_cast<const char*>(cred->data()), 32)));
  EXPECT_EQ(ls.to("/api/prelogin").back().body, json({{"login", "ann"}}));
}

TEST(GoogleEnabled, NeverFailsAndHidesTheIdWhenOff) {
  struct row {
    int status;
    std::string reply;
    bool enabled;
    std::string id;
  };
  for (const row& r : {
           row{200, R"({"enabled":true,"client_id":"cid"})", true, "cid"},
           row{200, R"({"enabled":false,"client_id":"cid"})", false, ""},
           row{503, R"({"error":"busy"})", false, ""},
           row{200, "not json", false, ""},
       }) {
    peer ls;
    ls.answer("GET /api/google/enabled", r.status, r.reply);
    Client c = ls.client();
    c.Patience = 1ms;  // a busy answer must not hold the test
    EXPECT_EQ(c.GoogleEnabled(Ctx::withTimeout(5s)), r.enabled) << r.reply;
    EXPECT_EQ(c.GoogleClientID(Ctx::withTimeout(5s)), r.id) << r.reply;
  }
}

}  // namespace
}  // namespace qm::auth
