#include "core/auth/client.h"

#include <httplib.h>
#include <openssl/sha.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/path.h"
#include "core/auth/pow.h"
#include "core/netretry/testing_server.h"
#include "core/netretry/transport.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// A login server on 127.0.0.1 with a free port; start() asserts that it bound one.
struct loopback : netretry::testing::loopbackServer {
  void start() { ASSERT_GT(netretry::testing::loopbackServer::start(), 0); }
};

// What the server saw of each attempt.
struct seen {
  std::mutex mu;
  std::vector<httplib::Headers> headers;
  void add(const httplib::Request& req) {
    std::lock_guard lk(mu);
    headers.push_back(req.headers);
  }
  std::string header(size_t attempt, const char* name) {
    std::lock_guard lk(mu);
    if (attempt >= headers.size()) return "<none>";
    auto it = headers[attempt].find(name);
    return it == headers[attempt].end() ? "" : it->second;
  }
  size_t count() {
    std::lock_guard lk(mu);
    return headers.size();
  }
};

// A client whose waits are recorded instead of slept, over a retrying
// transport that does not sleep either.
struct fastClient {
  std::vector<ms> slept;
  Client c;
  explicit fastClient(std::string url) {
    c.BaseURL = std::move(url);
    c.Version = 7;
    auto rt = std::make_shared<netretry::transport>(netretry::curlTransport());
    rt->sleep = [](ms, std::stop_token) { return true; };
    c.HTTP = std::make_shared<netretry::HTTPClient>(netretry::HTTPClient{30s, rt});
    c.Sleep = [this](ms d, std::stop_token) {
      slept.push_back(d);
      return true;
    };
  }
};

void reply(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json");
}

TEST(ClientDo, SendsHeadersAndBodyAndDecodesTheReply) {
  loopback ls;
  seen s;
  std::string gotBody;
  ls.srv.Post("/api/echo", [&](const httplib::Request& req, httplib::Response& res) {
    s.add(req);
    gotBody = req.body;
    reply(res, 200, R"({"ok":true,"id":9007199254740993})");
  });
  ls.srv.Post("/api/logout", [&](const httplib::Request& req, httplib::Response& res) {
    s.add(req);
    res.status = 204;
  });
  ls.start();

  Client c{ls.url() + "//", 308};  // trailing slashes are cut
  c.GoogleConfirm = "conf-1";
  nlohmann::json body = {{"a", 1}};
  nlohmann::json out;
  auto r = c.do_(Ctx::withTimeout(5s), "POST", "/api/echo", &body, "tok-123", &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(s.header(0, "Authorization"), "Bearer tok-123");
  EXPECT_EQ(s.header(0, "X-QM-Client-Version"), "308");
  EXPECT_EQ(s.header(0, "Content-Type"), "application/json");
  EXPECT_EQ(s.header(0, "X-Google-Confirm"), "conf-1");
  EXPECT_EQ(s.header(0, "X-QM-Ticket"), "");
  EXPECT_EQ(gotBody, R"({"a":1})");
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["id"].get<int64_t>(), 9007199254740993);  // exact, not through a double

  // Without a body: an empty one, still labelled JSON; no token, no header;
  // Version 0 sends no version.
  Client bare{ls.url()};
  r = bare.do_(Ctx::withTimeout(5s), "POST", "/api/logout", nullptr, "", nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(s.header(1, "Content-Type"), "application/json");
  EXPECT_EQ(s.header(1, "Content-Length"), "0");
  EXPECT_EQ(s.header(1, "Authorization"), "");
  EXPECT_EQ(s.header(1, "X-QM-Client-Version"), "");
}

TEST(ClientDo, RefusalsBecomeAPIErrors) {
  loopback ls;
  ls.srv.Get("/api/me", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 401, R"({"error":"invalid_credentials","message":"Wrong name or password.","field":"password"})");
  });
  ls.srv.Post("/api/down", [](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<html>Bad Gateway</html>", "text/html");
  });
  ls.srv.Get("/api/odd", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 503, R"({"error":"maintenance","message":"Back soon.","retry_after":5})");
  });
  ls.srv.Get("/api/typed", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 400, R"({"error":7,"message":["x"],"field":null})");  // wrong types: zero values
  });
  ls.start();
  fastClient fc(ls.url());

  struct {
    const char* method;
    const char* path;
    int status;
    const char* code;
    const char* message;
    const char* field;
    const char* text;
  } cases[] = {
      {"GET", "/api/me", 401, "invalid_credentials", "Wrong name or password.", "password",
       "login server: 401 invalid_credentials: Wrong name or password."},
      {"POST", "/api/down", 502, "", "", "", "login server: 502 : "},
      {"GET", "/api/odd", 503, "maintenance", "Back soon.", "", "login server: 503 maintenance: Back soon."},
      {"GET", "/api/typed", 400, "", "", "", "login server: 400 : "},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.path);
    auto r = fc.c.do_(Ctx::withTimeout(5s), t.method, t.path, nullptr, "secret-token", nullptr);
    ASSERT_FALSE(r.has_value());
    const APIError* e = r.error().api();
    ASSERT_NE(e, nullptr) << r.error().text();
    EXPECT_EQ(e->Status, t.status);
    EXPECT_EQ(e->Code, t.code);
    EXPECT_EQ(e->Message, t.message);
    EXPECT_EQ(e->Field, t.field);
    EXPECT_EQ(r.error().text(), t.text);
  }
  EXPECT_TRUE(fc.slept.empty());  // a refusal is returned at once
}

TEST(ClientDo, QueueTicketsAreWaitedOutAndSentBack) {
  loopback ls;
  seen s;
  std::atomic<int> n{0};
  // First a ticket in the body (retry_after 0: 1 s), then one in the header
  // with retry_after 45 (30 s), then the answer.
  ls.srv.Post("/api/login", [&](const httplib::Request& req, httplib::Response& res) {
    s.add(req);
    switch (n++) {
      case 0:
        return reply(res, 202, R"({"ticket":"T-1","retry_after":0})");
      case 1:
        res.set_header("X-QM-Ticket", "T-2");
        return reply(res, 202, R"({"retry_after":45})");
      default:
        return reply(res, 200, R"({"token":"s"})");
    }
  });
  // A 202 without any ticket is a success.
  ls.srv.Get("/api/accepted", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 202, R"({"state":"accepted"})");
  });
  ls.start();
  fastClient fc(ls.url());

  nlohmann::json body = {{"login", "ann"}}, out;
  auto r = fc.c.do_(Ctx::withTimeout(60s), "POST", "/api/login", &body, "", &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out["token"], "s");
  ASSERT_EQ(s.count(), 3u);
  EXPECT_EQ(s.header(0, "X-QM-Ticket"), "");
  EXPECT_EQ(s.header(1, "X-QM-Ticket"), "T-1");
  EXPECT_EQ(s.header(2, "X-QM-Ticket"), "T-2");
  EXPECT_EQ(fc.slept, (std::vector<ms>{1s, 30s}));

  fc.slept.clear();
  r = fc.c.do_(Ctx::withTimeout(60s), "GET", "/api/accepted", nullptr, "", &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out["state"], "accepted");
  EXPECT_TRUE(fc.slept.empty());
}

TEST(ClientDo, RateLimitAndBusyWaits) {
  loopback ls;
  std::atomic<int> n429{0}, n503{0};
  ls.srv.Get("/api/limited", [&](const httplib::Request&, httplib::Response& res) {
    if (n429++ == 0) {
      res.set_header("Retry-After", "3");
      return reply(res, 429, R"({"error":"rate_limited"})");
    }
    reply(res, 200, "{}");
  });
  ls.srv.Get("/api/busy", [&](const httplib::Request&, httplib::Response& res) {
    if (n503++ < 20) return reply(res, 503, R"({"error":"busy","retry_after":2})");
    reply(res, 200, "{}");
  });
  ls.start();
  fastClient fc(ls.url());

  auto r = fc.c.do_(Ctx::withTimeout(60s), "GET", "/api/limited", nullptr, "", nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(fc.slept.size(), 1u);
  EXPECT_GE(fc.slept[0], 3000ms);
  EXPECT_LE(fc.slept[0], 3999ms);

  fc.slept.clear();
  // Twenty real round trips: the deadline only stops a stuck test (the waits are not slept).
  r = fc.c.do_(Ctx::withTimeout(60s), "GET", "/api/busy", nullptr, "", nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(fc.slept.size(), 20u);
  for (ms d : fc.slept) EXPECT_TRUE(d == 2200ms || d == 4200ms) << d.count();
  // Both factors turn up in twenty draws (a false failure once in 2^19 runs).
  EXPECT_NE(std::count(fc.slept.begin(), fc.slept.end(), 2200ms), 20);
  EXPECT_NE(std::count(fc.slept.begin(), fc.slept.end(), 4200ms), 20);
}

TEST(ClientDo, PatienceEndsTheWaiting) {
  loopback ls;
  ls.srv.Get("/api/limited", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 429, R"({"error":"rate_limited","retry_after":30})");
  });
  ls.srv.Get("/api/queue", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 202, R"({"ticket":"T","retry_after":1})");
  });
  ls.start();

  // A wait that would end after the deadline is refused at once.
  fastClient fc(ls.url());
  fc.c.Patience = 30s;
  auto r = fc.c.do_(Ctx::withTimeout(5s), "GET", "/api/limited", nullptr, "", nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrGaveUp)) << r.error().text();
  EXPECT_EQ(r.error().text(), "auth: the servers stayed too busy");
  EXPECT_TRUE(fc.slept.empty());

  // With real waits: one 1 s wait fits in 1.5 s, the second does not.
  Client real{ls.url(), 1};
  real.Patience = 1500ms;
  auto t0 = std::chrono::steady_clock::now();
  r = real.do_(Ctx::withTimeout(10s), "GET", "/api/queue", nullptr, "", nullptr);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrGaveUp)) << r.error().text();
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 1900ms);  // a second wait would end after 2 s
}

TEST(ClientDo, TheCallersContextEndsAWaitPromptly) {
  loopback ls;
  ls.srv.Get("/api/queue", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 202, R"({"ticket":"T","retry_after":30})");
  });
  ls.start();
  Client c{ls.url(), 1};

  std::stop_source ss;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    ss.request_stop();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = c.do_(Ctx{std::chrono::steady_clock::time_point::max(), ss.get_token()}, "GET", "/api/queue", nullptr, "",
                 nullptr);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrCanceled)) << r.error().text();

  t0 = std::chrono::steady_clock::now();
  r = c.do_(Ctx::withTimeout(200ms), "GET", "/api/queue", nullptr, "", nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrDeadline)) << r.error().text();
}

bool meets(const std::string& solution, const std::string& challenge, int bits) {
  if (!solution.starts_with(challenge + "~")) return false;
  std::string input = challenge + ":" + solution.substr(challenge.size() + 1);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), d);
  for (int i = 0; i < bits; ++i) {
    if (d[i / 8] & (0x80 >> (i % 8))) return false;
  }
  return true;
}

TEST(ClientDo, ProofOfWorkIsSolvedAndSentWithTheRetry) {
  loopback ls;
  seen s;
  std::atomic<int> n{0};
  ls.srv.Post("/api/register", [&](const httplib::Request& req, httplib::Response& res) {
    s.add(req);
    if (n++ == 0) return reply(res, 403, R"({"error":"pow_required","challenge":"c-81f2","difficulty":14})");
    reply(res, 200, R"({"ok":1})");
  });
  ls.srv.Get("/api/greedy", [&](const httplib::Request& req, httplib::Response& res) {
    s.add(req);
    reply(res, 403, R"({"error":"pow_required","challenge":"g","difficulty":2,"message":"more"})");
  });
  ls.start();
  fastClient fc(ls.url());

  nlohmann::json body = {{"name", "ann"}}, out;
  auto r = fc.c.do_(Ctx::withTimeout(10s), "POST", "/api/register", &body, "", &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(s.count(), 2u);
  EXPECT_EQ(s.header(0, "X-QM-PoW"), "");
  std::string proof = s.header(1, "X-QM-PoW");
  EXPECT_TRUE(meets(proof, "c-81f2", 14)) << proof;
  EXPECT_TRUE(fc.slept.empty());  // retried at once

  // Four proofs are solved; the fifth demand is the refusal.
  auto g = fc.c.do_(Ctx::withTimeout(10s), "GET", "/api/greedy", nullptr, "", nullptr);
  ASSERT_FALSE(g.has_value());
  ASSERT_NE(g.error().api(), nullptr);
  EXPECT_EQ(g.error().api()->Status, 403);
  EXPECT_EQ(g.error().api()->Code, "pow_required");
  EXPECT_EQ(s.count(), 2u + 5u);
}

TEST(ClientDo, AProofThatCannotBeMetEnds) {
  loopback ls;
  ls.srv.Get("/api/impossible", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 403, R"({"error":"pow_required","challenge":"x","difficulty":300})");
  });
  ls.srv.Get("/api/hard", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 403, R"({"error":"pow_required","challenge":"x","difficulty":250})");
  });
  ls.start();
  Client c{ls.url(), 1};

  auto r = c.do_(Ctx::withTimeout(5s), "GET", "/api/impossible", nullptr, "", nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrPoWImpossible)) << r.error().text();

  // Possible in principle, never in practice: the patience ends the search.
  c.Patience = 200ms;
  auto t0 = std::chrono::steady_clock::now();
  r = c.do_(Ctx::withTimeout(5s), "GET", "/api/hard", nullptr, "", nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrGaveUp)) << r.error().text();
}

TEST(SolvePoW, CountersDigitsAndBounds) {
  EXPECT_EQ(base36(0), "0");
  EXPECT_EQ(base36(35), "z");
  EXPECT_EQ(base36(36), "10");
  EXPECT_EQ(base36(UINT64_MAX), "3w5e11264sgsf");

  const unsigned char d1[] = {0x00, 0x00, 0x01, 0xff};
  const unsigned char d2[] = {0x80};
  const unsigned char d3[] = {0, 0, 0, 0};
  EXPECT_EQ(leadingZeroBits(d1), 23);
  EXPECT_EQ(leadingZeroBits(d2), 0);
  EXPECT_EQ(leadingZeroBits(d3), 32);

  Ctx none;
  EXPECT_EQ(solvePoW("abc", 0, none).value(), "abc~0");
  EXPECT_EQ(solvePoW("abc", -5, none).value(), "abc~0");
  auto s = solvePoW("abc", 16, none);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(meets(*s, "abc", 16)) << *s;
  EXPECT_TRUE(solvePoW("abc", 257, none).error().is(ErrPoWImpossible));

  std::stop_source ss;
  ss.request_stop();
  EXPECT_TRUE(solvePoW("abc", 256, Ctx{std::chrono::steady_clock::time_point::max(), ss.get_token()})
                  .error()
                  .is(ErrCanceled));
  EXPECT_TRUE(solvePoW("abc", 256, Ctx::withTimeout(20ms)).error().is(ErrDeadline));
}

TEST(ClientDo, RepliesAreReadUpToOneMebibyteAndSixtyFourLevels) {
  loopback ls;
  // A JSON text of exactly n bytes: a string of n - 2 letters.
  auto sized = [](size_t n) { return "\"" + std::string(n - 2, 'a') + "\""; };
  ls.srv.Get("/api/exact", [&](const httplib::Request&, httplib::Response& res) { reply(res, 200, sized(1 << 20)); });
  ls.srv.Get("/api/over", [&](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, sized((1 << 20) + 1));
  });
  ls.srv.Get("/api/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  // Well inside the size, but nested far past any record.
  ls.srv.Get("/api/deep", [&](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, std::string(200000, '[') + std::string(200000, ']'));
  });
  ls.start();
  Client c{ls.url(), 1};

  nlohmann::json out;
  auto r = c.do_(Ctx::withTimeout(5s), "GET", "/api/exact", nullptr, "", &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out.get<std::string>().size(), (1u << 20) - 2);
  for (const char* p : {"/api/over", "/api/empty"}) {
    r = c.do_(Ctx::withTimeout(5s), "GET", p, nullptr, "", &out);
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(r.error().is(ErrDecode)) << p << ": " << r.error().text();
  }
  r = c.do_(Ctx::withTimeout(5s), "GET", "/api/deep", nullptr, "", &out);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrDecode));
  EXPECT_EQ(r.error().text(), "auth: the login server's answer could not be read: it nests deeper than 64 levels");
  // Without a record to fill, the answer is not decoded at all.
  EXPECT_TRUE(c.do_(Ctx::withTimeout(5s), "GET", "/api/empty", nullptr, "", nullptr).has_value());
}

TEST(ClientDo, LocalFailuresAreNamedAndNeverShowSecrets) {
  loopback ls;
  ls.srv.Get("/api/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("{}", "application/json");
  });
  ls.start();
  const std::string tok = "tok-SECRET-42";

  struct tc {
    const char* name;
    std::string base;
    const char* path;
    std::string confirm;
    const ErrId& want;
  } cases[] = {
      {"time-out", ls.url(), "/api/slow", "", ErrDeadline},
      {"nothing listening", "http://127.0.0.1:1", "/api/x", "", ErrDeadline},  // dial failures are retried
      {"plain http to another computer", "http://example.com", "/api/x", "", ErrInsecureURL},
      {"plain http to a private network", "http://192.168.1.10", "/api/x", "", ErrInsecureURL},
      {"a confirmation over plain http", "http://example.com", "/api/x", "conf-SECRET", ErrInsecureURL},
      {"not a web address", "file:///etc", "/passwd", "", ErrBadURL},
      {"a path that would change the host", "https://example.com", "evil.test/x", "", ErrBadURL},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Client c{t.base, 1};
    c.GoogleConfirm = t.confirm;
    auto r = c.do_(Ctx::withTimeout(300ms), "GET", t.path, nullptr, t.confirm.empty() ? tok : "", nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().api(), nullptr);
    EXPECT_TRUE(r.error().is(t.want)) << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with("auth: ")) << r.error().text();
    EXPECT_EQ(r.error().text().find("SECRET"), std::string::npos) << r.error().text();
  }

  // A network failure keeps the transport's text (no token in it).
  Client c{"http://127.0.0.1:1", 1};
  c.HTTP = std::make_shared<netretry::HTTPClient>(netretry::HTTPClient{5s, netretry::curlTransport()});
  auto r = c.do_(Ctx::withTimeout(5s), "GET", "/api/x", nullptr, tok, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrNetwork)) << r.error().text();
  EXPECT_NE(r.error().text().find("refused"), std::string::npos) << r.error().text();
  EXPECT_EQ(r.error().text().find("SECRET"), std::string::npos) << r.error().text();

  // A transport's time-out is the caller's deadline when the request carried
  // it, even if its clock ended a hair early; past the client's own time
  // limit it is a network failure.
  struct timesOut : netretry::RoundTripper {
    std::expected<netretry::Response, netretry::Error> RoundTrip(const netretry::Request&) const override {
      return std::unexpected(netretry::Error{netretry::Error::Kind::Timeout, "timed out: after 299 ms"});
    }
  };
  const auto early = std::make_shared<timesOut>();
  for (const auto& [limit, want] : std::vector<std::pair<std::chrono::milliseconds, const ErrId*>>{
           {0ms, &ErrDeadline}, {10s, &ErrDeadline}, {100ms, &ErrNetwork}}) {
    Client t{ls.url(), 1};
    t.HTTP = std::make_shared<netretry::HTTPClient>(netretry::HTTPClient{limit, early});
    r = t.do_(Ctx::withTimeout(5s), "GET", "/api/x", nullptr, "", nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(*want)) << limit.count() << " ms: " << r.error().text();
  }
}

TEST(CheckedURL, PlainHttpCarriesSecretsOnlyOnThisComputer) {
  struct {
    const char* base;
    const char* path;
    bool secret;
    const char* url;  // null: refused
    const ErrId* err;
  } cases[] = {
      {"https://login.example/", "/api/me", true, "https://login.example/api/me", nullptr},
      {"https://login.example/prefix//", "/api/me", true, "https://login.example/prefix/api/me", nullptr},
      {"http://login.example", "/api/worlds", false, "http://login.example/api/worlds", nullptr},
      {"http://127.0.0.1:8080", "/api/me", true, "http://127.0.0.1:8080/api/me", nullptr},
      {"http://127.8.0.1", "/api/me", true, "http://127.8.0.1/api/me", nullptr},
      {"http://LOCALHOST:9", "/api/me", true, "http://LOCALHOST:9/api/me", nullptr},
      {"http://[::1]:9", "/api/me", true, "http://[::1]:9/api/me", nullptr},
      {"HTTP://login.example", "/api/me", true, nullptr, &ErrInsecureURL},
      {"http://127.0.0.1.evil.example", "/api/me", true, nullptr, &ErrInsecureURL},
      {"http://127.0.0.1:80@login.example", "/api/me", true, nullptr, &ErrInsecureURL},
      {"http://10.0.0.2", "/api/me", true, nullptr, &ErrInsecureURL},
      {"http://[::ffff:7f00:1]", "/api/me", true, nullptr, &ErrInsecureURL},
      {"ftp://login.example", "/api/me", false, nullptr, &ErrBadURL},
      {"login.example", "/api/me", false, nullptr, &ErrBadURL},
      {"", "/api/me", false, nullptr, &ErrBadURL},
      {"https://login.example", "@evil.example/x", false, nullptr, &ErrBadURL},
  };
  for (const auto& c : cases) {
    auto r = checkedURL(c.base, c.path, c.secret);
    if (c.url) {
      ASSERT_TRUE(r.has_value()) << c.base << ": " << r.error().text();
      EXPECT_EQ(*r, c.url);
    } else {
      ASSERT_FALSE(r.has_value()) << c.base;
      EXPECT_TRUE(r.error().is(*c.err)) << c.base << ": " << r.error().text();
    }
  }
}

TEST(PathHelpers, SegmentsAndQueriesAreEscaped) {
  struct {
    const char* in;
    const char* out;
  } ok[] = {
      {"ann", "ann"},
      {"Ann-B_c.d~9", "Ann-B_c.d~9"},
      {"a b", "a%20b"},
      {"a/../b", "a%2F..%2Fb"},
      {"?x=1#f", "%3Fx%3D1%23f"},
      {"100%", "100%25"},
      {".hidden", ".hidden"},
      {"..a", "..a"},
      {"Ærø", "%C3%86r%C3%B8"},
  };
  for (const auto& c : ok) {
    auto r = pathSeg(c.in);
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(*r, c.out);
  }
  for (const char* bad : {"", ".", "..", "...."}) {
    auto r = pathSeg(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().is(ErrPathSegment));
  }
  EXPECT_EQ(pathSeg(std::string_view("a\0b", 3)).value(), "a%00b");

  EXPECT_EQ(query({}), "");
  EXPECT_EQ(query({{"country", "DE"}, {"page", "2"}}), "?country=DE&page=2");
  EXPECT_EQ(query({{"q", "a b&c=d+e"}, {"", ""}}), "?q=a%20b%26c%3Dd%2Be&=");
  EXPECT_EQ(query(QueryPairs{{"k y", ".."}}), "?k%20y=..");
}

}  // namespace
}  // namespace qm::auth
