#include "core/auth/credential.h"

#include <argon2.h>
#include <httplib.h>
#include <openssl/hmac.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/testing_server.h"
#include "core/netretry/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;

using fixture::cheap;

// The scheme computed straight from the libraries, independent of Derive:
// HMAC-SHA256 under the fixed key over already-normalised bytes, then
// Argon2id version 0x13.
std::string reference(const std::string& nfkcBytes, const std::string& salt, const Params& p) {
  static const std::string key = "jyjzyzqgmdfvq/sjlrrvpvpg/o1";
  unsigned char pre[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(nfkcBytes.data()),
       nfkcBytes.size(), pre, &n);
  unsigned char out[32];
  EXPECT_EQ(argon2_hash(p.T, p.M, p.P, pre, sizeof pre, salt.data(), salt.size(), out, sizeof out, nullptr, 0,
                        Argon2_id, ARGON2_VERSION_13),
            ARGON2_OK);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string bytes(const Credential& c) { return std::string(reinterpret_cast<const char*>(c.data()), c.size()); }

TEST(Derive, MatchesTheSchemeComputedIndependently) {
  const std::string salt = "0123456789abcdef";
  struct tc {
    const char* typed;
    const char* nfkc;  // written out by hand
    Params p;
  } cases[] = {
      {"correct horse battery", "correct horse battery", cheap},
      {"\xEF\xAC\x81nger-pass", "finger-pass", cheap},                        // U+FB01 ligature fi
      {"\xEF\xBC\xA1\xEF\xBC\xA2" "cdefgh", "ABcdefgh", Params{19456, 3, 2}},  // full-width A and B
  };
  for (const auto& c : cases) {
    auto got = Derive(c.typed, salt, c.p);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(bytes(*got), reference(c.nfkc, salt, c.p)) << c.nfkc;
    auto plain = Derive(c.nfkc, salt, c.p);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, *got) << "a compatibility character derives as its NFKC form";
  }
  EXPECT_NE(Derive("finger-pass", salt, cheap).value(), Derive("finger-pass", "0123456789abcdeF", cheap).value());
}

TEST(Params, BoundsAreInclusiveAndTheErrorNamesAllThree) {
  EXPECT_TRUE(Min.Valid().has_value());
  EXPECT_TRUE(Max.Valid().has_value());
  struct tc {
    Params p;
    const char* text;
  } bad[] = {
      {{19455, 2, 1}, "auth: parameters outside the allowed range: m=19455 t=2 p=1"},
      {{19456, 1, 1}, "auth: parameters outside the allowed range: m=19456 t=1 p=1"},
      {{19456, 2, 0}, "auth: parameters outside the allowed range: m=19456 t=2 p=0"},
      {{19456, 11, 1}, "auth: parameters outside the allowed range: m=19456 t=11 p=1"},
      {{1048577, 2, 1}, "auth: parameters outside the allowed range: m=1048577 t=2 p=1"},
      {{19456, 2, 17}, "auth: parameters outside the allowed range: m=19456 t=2 p=17"},
  };
  for (const auto& c : bad) {
    auto v = c.p.Valid();
    ASSERT_FALSE(v.has_value());
    EXPECT_TRUE(v.error().is(ErrParams));
    EXPECT_EQ(v.error().text(), c.text);
    // Derive refuses them before any work.
    auto d = Derive("password-x", "0123456789abcdef", c.p);
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().is(ErrParams));
  }
  EXPECT_TRUE((Params{20000, 3, 2}).AtLeast(Min));
  EXPECT_FALSE((Params{20000, 3, 1}).AtLeast(Params{19456, 2, 2}));
}

TEST(Params, JSONNumbersBeyondTheTypeAreHeldNotWrapped) {
  struct tc {
    const char* json;
    Params want;
  } cases[] = {
      {R"({"m":19456,"t":2,"p":1})", {19456, 2, 1}},
      {R"({"m":4294986752,"t":2,"p":257})", {4294967295u, 2, 255}},  // 2^32+19456 must not become 19456
      {R"({"m":-5,"t":"2"})", {0, 0, 0}},
      {R"([1,2,3])", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Params p;
    from_json(nlohmann::json::parse(c.json), p);
    EXPECT_EQ(p, c.want) << c.json;
  }
  nlohmann::json j = Params{19456, 2, 16};
  EXPECT_EQ(j.dump(), R"({"m":19456,"p":16,"t":2})");
}

TEST(Derive, RefusesSaltAndPasswordLengths) {
  const std::string pw = "a fine password";
  EXPECT_TRUE(Derive(pw, std::string(15, 's'), cheap).error().is(ErrSalt));
  EXPECT_TRUE(Derive(pw, std::string(65, 's'), cheap).error().is(ErrSalt));
  EXPECT_TRUE(Derive(pw, std::string(16, 's'), cheap).has_value());
  EXPECT_TRUE(Derive(pw, std::string(64, 's'), cheap).has_value());

  const std::string salt(16, 's');
  EXPECT_TRUE(Derive("", salt, cheap).error().is(ErrPasswordIn));
  EXPECT_TRUE(Derive(std::string(513, 'x'), salt, cheap).error().is(ErrPasswordIn));
  EXPECT_TRUE(Derive(std::string(512, 'x'), salt, cheap).has_value());
  // The limit applies to the normalised form: 200 ligatures (600 bytes typed,
  // 400 normalised) pass; 171 "ﬃ" (513 bytes typed, 513 normalised) do not.
  std::string lig;
  for (int i = 0; i < 200; ++i) lig += "\xEF\xAC\x81";
  EXPECT_TRUE(Derive(lig, salt, cheap).has_value());
  std::string ffi;
  for (int i = 0; i < 171; ++i) ffi += "\xEF\xAC\x83";
  EXPECT_TRUE(Derive(ffi, salt, cheap).error().is(ErrPasswordIn));
}

TEST(B64, IsURLSafeWithoutPaddingAndStrict) {
  EXPECT_EQ(B64::encode(std::string(32, '\xff')).size(), 43u);
  EXPECT_EQ(B64::encode(std::string(16, '\0')).size(), 22u);
  EXPECT_EQ(B64::encode("\xfb\xff"), "-_8");
  for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"), std::string("\x00\xfe\xff\x10", 4)}) {
    EXPECT_EQ(B64::decode(B64::encode(s)).value(), s);
  }
  for (const char* bad : {"-_8=", "+/8", "a", "ab c", "-_9"}) {  // padding, std alphabet, length, blank, stray bits
    auto r = B64::decode(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().is(ErrCredentialText));
  }
}

TEST(NewSalt, GivesSixteenFreshBytes) {
  auto a = NewSalt(), b = NewSalt();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
}

// A login server on 127.0.0.1 answering prelogin from a JSON text.
struct preloginServer : netretry::testing::loopbackServer {
  std::atomic<int> calls{0};
  std::string answer;
  std::string lastBody;

  void start() {
    srv.Post("/api/prelogin", [this](const httplib::Request& req, httplib::Response& res) {
      ++calls;
      lastBody = req.body;
      res.set_content(answer, "application/json");
    });
    ASSERT_GT(netretry::testing::loopbackServer::start(), 0);
  }
};

std::string preloginJSON(const char* scheme, const std::string& salt, const char* params, const char* current) {
  return fmt::format(R"({{"scheme":"{}","salt":"{}","params":{},"current":{},"min":{{"m":19456,"t":2,"p":1}}}})",
                     scheme, salt, params, current);
}

TEST(Prelogin, ChecksBothParameterSetsAndCredentialForDerivesTheStoredOne) {
  preloginServer ls;
  const std::string salt = "per-account-salt";
  ls.answer = preloginJSON("qmc1", B64::encode(salt), R"({"m":19456,"t":2,"p":1})", R"({"m":19456,"t":3,"p":2})");
  ls.start();
  Client c;
  c.BaseURL = ls.url();
  const Ctx ctx = Ctx::withTimeout(10s);

  auto info = c.Prelogin(ctx, "alice");
  ASSERT_TRUE(info.has_value()) << info.error().text();
  EXPECT_EQ(nlohmann::json::parse(ls.lastBody), nlohmann::json({{"login", "alice"}}));
  EXPECT_EQ(info->Scheme, "qmc1");
  EXPECT_EQ(info->Current, (Params{19456, 3, 2}));
  EXPECT_EQ(info->Min, Min);

  auto cred = c.credentialFor(ctx, "alice", "\xEF\xAC\x81nger-pass");
  ASSERT_TRUE(cred.has_value()) << cred.error().text();
  EXPECT_EQ(*cred, B64::encode(reference("finger-pass", salt, cheap)));

  // "current" out of range fails even though "params" is good; and the other way round.
  for (auto [params, current] : {std::pair{R"({"m":19456,"t":2,"p":1})", R"({"m":1024,"t":2,"p":1})"},
                                 std::pair{R"({"m":19456,"t":1,"p":1})", R"({"m":19456,"t":2,"p":1})"}}) {
    ls.answer = preloginJSON("qmc1", B64::encode(salt), params, current);
    auto bad = c.Prelogin(ctx, "alice");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().is(ErrServerParams));
    EXPECT_TRUE(bad.error().text().starts_with(
        "auth: the server asked for weaker or absurd hashing parameters: refused: auth: parameters outside the allowed range: m="))
        << bad.error().text();
    EXPECT_FALSE(c.credentialFor(ctx, "alice", "whatever1").has_value());
  }

  ls.answer = preloginJSON("legacy", "", R"({"m":19456,"t":2,"p":1})", R"({"m":19456,"t":2,"p":1})");
  EXPECT_TRUE(c.credentialFor(ctx, "alice", "whatever1").error().is(ErrLegacyAccount));
  ls.answer = preloginJSON("qmc1", "not base64url!", R"({"m":19456,"t":2,"p":1})", R"({"m":19456,"t":2,"p":1})");
  EXPECT_TRUE(c.credentialFor(ctx, "alice", "whatever1").error().is(ErrCredentialText));

  // Under a Google confirmation nothing is asked and the credential is empty.
  int before = ls.calls;
  c.GoogleConfirm = "confirmation";
  auto g = c.credentialFor(ctx, "alice", "whatever1");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(*g, "");
  EXPECT_EQ(ls.calls, before);
}

TEST(NewCredential, UsesAFreshSaltAndTheGivenParameters) {
  Client c;
  auto a = c.newCredential("a fine password", cheap);
  auto b = c.newCredential("a fine password", cheap);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Credential.size(), 43u);
  EXPECT_EQ(a->Salt.size(), 22u);
  EXPECT_NE(a->Salt, b->Salt);
  EXPECT_EQ(a->Credential, B64::encode(reference("a fine password", B64::decode(a->Salt).value(), cheap)));
  EXPECT_TRUE(c.newCredential("a fine password", Params{19456, 2, 0}).error().is(ErrParams));
}

}  // namespace
}  // namespace qm::auth
