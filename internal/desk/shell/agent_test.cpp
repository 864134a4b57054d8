/*
 * Runs the header wrapper against a local peer server and checks both directions: which headers
 * the peer recorded, and which hooks the scripted answers raised. Requests go out through get,
 * which uses the process-wide transport and so passes agentTransport, while the peer is steered
 * and read through ctl, a separate httplib client that does not. Transport, allowed origins and
 * hooks belong to the whole process, so SetUp and TearDown reset the origins and hooks around each
 * test. The last test needs no peer and checks the wording of failures.
 */
#include "internal/desk/shell/agent.h"

#include <httplib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/device.h"
#include "internal/desk/shell/build_info.h"
#include "peer.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace net = qm::netretry;

// The header wrapper in front of the process-wide transport, against the
// local test peer on loopback.
class Agent : public ::testing::Test {
 protected:
  // The peer must start first, since base is built from the port it got. The origins are cleared
  // before base is added, so nothing allowed by an earlier test remains.
  void SetUp() override {
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    peer = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer->start(0), 0) << peer->error();
    base = "http://127.0.0.1:" + std::to_string(peer->port());
    ctl = std::make_unique<httplib::Client>("127.0.0.1", peer->port());
    installAgent();
    installAgent();  // once per process: never wrapped twice
    forgetDeviceHosts();
    allowDeviceHeaders(base);
    upgrades = 0;
    legals = 0;
    setUpgradeHook([this] { upgrades++; });
    setLegalHook([this] { legals++; });
  }
  void TearDown() override {
    // The hooks hold this fixture's address and would outlive it, so they have to go before the
    // fixture does.
    setUpgradeHook(nullptr);
    setLegalHook(nullptr);
    forgetDeviceHosts();
    peer->stop();
  }

  // A request that fails to get an answer marks the test as failed and returns an empty response,
  // so the checks after it still run.
  net::Response get(const std::string& url, net::Headers h = {}) {
    net::Request r;
    r.method = "GET";
    r.url = url;
    r.headers = std::move(h);
    auto res = net::HTTPClient{10s, nullptr}.Do(r);
    EXPECT_TRUE(res) << (res ? "" : res.error().text);
    return res ? *res : net::Response{};
  }
  void script(const json& s) {
    auto r = ctl->Post("/__peer/script", s.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << s.dump();
  }
  // Reading also empties the peer's list, so each call returns only the requests made since the
  // last one.
  json seen() {
    auto r = ctl->Get("/__peer/requests");
    ctl->Delete("/__peer/requests");
    return r && r->status == 200 ? json::parse(r->body) : json::array();
  }
  // Header names are compared without regard to case, as HTTP requires. "(absent)" tells a missing
  // header from one sent empty.
  static std::string header(const json& req, const std::string& name) {
    for (auto& [k, v] : req["headers"].items()) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v.get<std::string>();
    }
    return "(absent)";
  }

  std::unique_ptr<qm::peer::Peer> peer;
  std::unique_ptr<httplib::Client> ctl;
  std::string base;
  // Atomic because a hook is called on the thread of the request.
  std::atomic<int> upgrades{0}, legals{0};
};

TEST_F(Agent, EveryRequestToTheGivenServersCarriesTheClientsHeaders) {
  // The outermost transport has to be the wrapper itself, or the header checks below would prove
  // nothing about it.
  ASSERT_NE(dynamic_cast<const agentTransport*>(net::defaultTransport().get()), nullptr);
  EXPECT_EQ(get(base + "/api/legal").status, 200);
  // The login-server client goes through the same transport.
  auth::Client c;
  c.BaseURL = base;
  c.Version = 7;
  (void)c.Prelogin(auth::Ctx::withTimeout(10s), "ada");

  json reqs = seen();
  // One request from get and one from Prelogin, whose result is ignored because only its headers
  // matter here.
  ASSERT_EQ(reqs.size(), 2u);
  std::string hw = auth::HardwareTag();
  for (const auto& r : reqs) {
    EXPECT_EQ(header(r, "User-Agent"), "Quellmarch/" + std::string(buildNameText)) << r["path"];
    EXPECT_EQ(header(r, "X-QM-Device"), auth::ThisDevice().FP) << r["path"];
    // Whether a hardware tag exists depends on the computer, so the expected value is taken from
    // the same source as the header.
    EXPECT_EQ(header(r, "X-QM-Hw"), hw.empty() ? "(absent)" : hw) << r["path"];
    EXPECT_EQ(header(r, "X-QM-Client-Kind"), "(absent)");  // the desktop build has no kind
    EXPECT_EQ(header(r, "X-QM-Platform"), "(absent)");
  }
}

// The two requests differ in one condition each: the first goes to an allowed server with its own
// User-Agent, the second to a server that is not allowed but without one. Only the second is
// stamped, and only with the client's name.
TEST_F(Agent, ARequestWithItsOwnUserAgentOrToAnotherServerLeavesWithoutTheDeviceHeaders) {
  get(base + "/api/legal", {{"User-Agent", "updater/1"}});
  // The same computer under another name is another server.
  get("http://localhost:" + std::to_string(peer->port()) + "/api/legal");
  json reqs = seen();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(header(reqs[0], "User-Agent"), "updater/1");
  EXPECT_EQ(header(reqs[0], "X-QM-Device"), "(absent)");
  EXPECT_EQ(header(reqs[1], "User-Agent"), "Quellmarch/" + std::string(buildNameText));
  EXPECT_EQ(header(reqs[1], "X-QM-Device"), "(absent)");
  EXPECT_EQ(header(reqs[1], "X-QM-Hw"), "(absent)");
}

TEST_F(Agent, AnOutdatedAnswerRaisesTheUpgradeHookOncePerRequest) {
  // The third request falls outside the two scripted answers, gets a normal 200 and must leave the
  // count at 2.
  script({{"path", "/api/legal"}, {"answer", "outdated"}, {"times", 2}});
  EXPECT_EQ(get(base + "/api/legal").status, 426);
  EXPECT_EQ(upgrades.load(), 1);
  EXPECT_EQ(get(base + "/api/legal").status, 426);
  EXPECT_EQ(upgrades.load(), 2);
  EXPECT_EQ(get(base + "/api/legal").status, 200);
  EXPECT_EQ(upgrades.load(), 2);
  EXPECT_EQ(legals.load(), 0);
}

TEST_F(Agent, OnlyAQuotedLegalCodeInTheFirst64KiBRaisesTheLegalHookAndTheBodyStaysWhole) {
  script({{"path", "/api/legal"}, {"answer", "legal_needed"}});
  auto r = get(base + "/api/legal");
  EXPECT_EQ(r.status, 403);
  EXPECT_THAT(r.body, ::testing::HasSubstr("\"legal_needed\""));
  // The running total starts at 1 here; legalsAfter in the table below counts on from it.
  EXPECT_EQ(legals.load(), 1);

  // The 65536 spaces fill the searched part completely, so the code starts just behind it. In the
  // last case the quoted code begins at byte 65009 and ends at 65022, well inside, and the total
  // rises to 2.
  std::string late = std::string(65536, ' ') + R"({"error":"legal_needed"})";
  struct {
    std::string body;
    int legalsAfter;
  } cases[] = {
      {R"({"error":"forbidden","message":"legal_needed without quotes"})", 1},
      {"legal_needed", 1},
      {late, 1},
      {std::string(65000, ' ') + R"({"error":"legal_needed"})", 2},
  };
  for (const auto& c : cases) {
    script({{"path", "/api/legal"}, {"answer", {{"status", 403}, {"body", c.body}}}});
    auto res = get(base + "/api/legal");
    EXPECT_EQ(res.status, 403);
    // Holds for the long bodies too: the limit applies to the search, not to what the caller
    // receives.
    EXPECT_EQ(res.body, c.body);  // the caller reads all of it
    EXPECT_EQ(legals.load(), c.legalsAfter) << c.body.size();
  }
  EXPECT_EQ(upgrades.load(), 0);
}

// The first case has no telling word in its text, so only its kind can make it a time-out. The
// fourth contains both "refused" and "closed" and must follow the earlier rule. The wanted
// sentences are the English ones, so the test relies on lang::T answering in English.
TEST(NetProblem, TheFirstMatchingRuleNamesTheFailure) {
  struct {
    std::string text;
    net::Error::Kind kind;
    const char* want;
  } cases[] = {
      {"curl: operation took too long", net::Error::Kind::Timeout, "the server took too long to answer"},
      {"connect timeout after 3000 ms", net::Error::Kind::Other, "the server took too long to answer"},
      {"Operation timed out", net::Error::Kind::Other, "the server took too long to answer"},
      {"connection refused and closed", net::Error::Kind::Dial, "the server is not answering"},
      {"lookup login.example: no address", net::Error::Kind::Lookup, "the server's name could not be found"},
      {"no such host", net::Error::Kind::Lookup, "the server's name could not be found"},
      {"SSL certificate problem: self-signed", net::Error::Kind::Certificate, "the connection could not be made secure"},
      {"tls: handshake failure", net::Error::Kind::Other, "the connection could not be made secure"},
      {"Connection reset by peer", net::Error::Kind::Other, "the connection was cut"},
      {"unexpected EOF", net::Error::Kind::Other, "the connection was cut"},
      {"Broken pipe", net::Error::Kind::Other, "the connection was cut"},
      {"something odd", net::Error::Kind::Other, "the connection failed"},
  };
  for (const auto& c : cases) {
    // Kinds other than Timeout have no effect on the result, which is why several cases can use
    // Other and still get a specific sentence.
    net::Error e{c.kind, c.text};
    EXPECT_EQ(netProblem(&e), c.want) << c.text;
  }
  EXPECT_EQ(netProblem(nullptr), "the connection failed");
  // Recognised by the error's class, as with the Timeout kind above, whatever its text says.
  EXPECT_EQ(netProblem(auth::Error(auth::ErrDeadline)), "the server took too long to answer");
  // The cause stands at the end of a longer message and with a capital letter; the search ignores
  // case and position, so it is still found.
  EXPECT_EQ(netProblem(auth::Error(auth::ErrNetwork, "auth: the login server could not be reached: Connection refused")),
            "the server is not answering");
}

}  // namespace
}  // namespace qm::desk
