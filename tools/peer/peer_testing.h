// The peer's own tests' fixture: a peer on a free loopback port with its
// control routes on, and a plain HTTP client that signs in as a client does.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "credential_testing.h"
#include "crypto.h"
#include "peer.h"

namespace qm::peer {

using json = nlohmann::json;

inline constexpr const char* kAdaPassword = "correct horse battery staple";
inline constexpr const char* kGracePassword = "two factors are better";
inline constexpr const char* kGraceSecret = "3YVMDFXAEWK4G44426SSC2DK7VKQASHF";
// The staff of the fixtures with two-factor sign-in: a super administrator
// and a moderator of the world w1.
inline constexpr const char* kSigridPassword = "sigrid signs twice";
inline constexpr const char* kSigridSecret = "2GTBIKUHEZBEGJXGF7SDHDZCQSKXDXXK";
inline constexpr const char* kMossPassword = "moss keeps the peace";
inline constexpr const char* kMossSecret = "Y4A5UI5PEAHJ7F6H7XYJL73FNGZ4QWTR";

struct Reply {
  int status = 0;  // 0: no reply (a transport error)
  json body;
  httplib::Headers headers;
  std::string raw;
};

// A peer on a free loopback port, with the control routes on, and a client.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { startWith({}); }

  void startWith(PeerOptions o, bool quiet = true) {
    peer_.reset();
    o.fixtures = QM_PEER_FIXTURES;
    if (!o.control) o.control = !noControl_;
    o.quiet = quiet;
    peer_ = std::make_unique<Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", peer_->port());
    cli_->set_read_timeout(10);
  }

  Reply call(const std::string& method, const std::string& path, const json& body = nullptr,
             const std::string& token = {}, httplib::Headers extra = {}) {
    httplib::Headers h = std::move(extra);
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    std::string b = body.is_null() ? "" : body.dump();
    return replyOf(method == "GET"      ? cli_->Get(path, h)
                   : method == "DELETE" ? cli_->Delete(path, h, b, "application/json")
                                        : cli_->Post(path, h, b, "application/json"));
  }
  static Reply replyOf(const httplib::Result& r) {
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    out.headers = r->headers;
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }
  Reply post(const std::string& path, const json& body = nullptr, const std::string& token = {}) {
    return call("POST", path, body, token);
  }

  // The credential of a password for an account, made as a client makes it.
  std::string credential(const std::string& login, const std::string& password) {
    return credentialFor(*cli_, login, password);
  }
  json newCredential(const std::string& password) {
    Bytes salt = randomBytes(16);
    return {{"credential", b64url(*deriveCredential(password, salt, kMinParams))},
            {"salt", b64url(salt)},
            {"params", {{"m", kMinParams.m}, {"t", kMinParams.t}, {"p", kMinParams.p}}}};
  }
  Reply login(const std::string& user, const std::string& password, json extra = json::object()) {
    return replyOf(signIn(*cli_, user, password, std::move(extra)));
  }
  std::string graceCode(int stepOffset = 0) {
    return totpAt(*unbase32(kGraceSecret), peer_->nowMs() / 30000 + stepOffset);
  }
  // A session token of a fixture account; secret: its authenticator's (for
  // the code of this moment). Empty when the sign-in failed.
  std::string tokenOf(const std::string& user, const std::string& password, const char* secret = nullptr) {
    json extra = json::object();
    if (secret) extra["code"] = totpAt(*unbase32(secret), peer_->nowMs() / 30000);
    auto r = login(user, password, extra);
    EXPECT_EQ(r.status, 200) << user << ": " << r.raw;
    return r.body.is_object() ? r.body.value("token", "") : "";
  }
  void advance(std::int64_t ms) { ASSERT_EQ(post("/__peer/clock", {{"advance_ms", ms}}).status, 200); }
  void script(json s) {
    auto r = post("/__peer/script", s);
    ASSERT_EQ(r.status, 200) << s.dump() << " " << r.raw;
  }

  bool noControl_ = false;
  std::unique_ptr<Peer> peer_;
  std::unique_ptr<httplib::Client> cli_;
};

// The administrative areas' tests: sigrid, a super administrator signed in
// with two-factor, and her token.
class SigridPeerTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  }
  std::string sigrid;
};

// And hana, made a Server Admin of w1, with her token.
class StaffPeerTest : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    ASSERT_EQ(call("POST", "/__peer/admin/world-role", {{"username", "hana"}, {"world", "w1"}, {"level", 2}}).status,
              200);
    hana = tokenOf("hana", "hana keeps two keys", "4O6OCAGCTMPJFF5ZLYJMEVU2KB3OO6FC");
  }
  std::string hana;
};

}  // namespace qm::peer
