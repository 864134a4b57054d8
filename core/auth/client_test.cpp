#include "core/auth/client.h"

#include <httplib.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm::auth {
namespace {

using namespace std::chrono_literals;

// A login server on 127.0.0.1 with a free port, served from its own thread.
class loopback {
 public:
  httplib::Server srv;
  int port = 0;

  void start() {
    port = srv.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    th_ = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  ~loopback() {
    srv.stop();
    if (th_.joinable()) th_.join();
  }

 private:
  std::thread th_;
};

TEST(ClientDo, SendsBearerVersionAndBodyAndDecodesTheReply) {
  loopback ls;
  std::string gotAuth, gotVersion, gotBody, gotType;
  ls.srv.Post("/api/echo", [&](const httplib::Request& req, httplib::Response& res) {
    gotAuth = req.get_header_value("Authorization");
    gotVersion = req.get_header_value("X-QM-Client-Version");
    gotType = req.get_header_value("Content-Type");
    gotBody = req.body;
    res.set_content(R"({"ok":true,"id":9007199254740993})", "application/json");
  });
  ls.start();

  Client c{ls.url() + "//", 308};  // trailing slashes are cut
  nlohmann::json out;
  auto r = c.do_("POST", "/api/echo", std::string(R"({"a":1})"), "tok-123", 5s, &out);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(gotAuth, "Bearer tok-123");
  EXPECT_EQ(gotVersion, "308");
  EXPECT_EQ(gotType, "application/json");
  EXPECT_EQ(gotBody, R"({"a":1})");
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["id"].get<int64_t>(), 9007199254740993);  // exact, not through a double
}

TEST(ClientDo, RefusalsBecomeAPIErrors) {
  loopback ls;
  ls.srv.Get("/api/me", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 401;
    if (req.get_header_value("Authorization") != "Bearer good") {
      res.set_content(R"({"error":"unauthorized","message":"Sign in again.","field":"token"})", "application/json");
    }
  });
  ls.srv.Get("/api/down", [](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<html>Bad Gateway</html>", "text/html");
  });
  ls.start();
  Client c{ls.url(), 1};

  auto r = c.do_("GET", "/api/me", std::nullopt, "secret-token", 5s, nullptr);
  ASSERT_FALSE(r.has_value());
  const APIError* e = r.error().api();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 401);
  EXPECT_EQ(e->Code, "unauthorized");
  EXPECT_EQ(e->Message, "Sign in again.");
  EXPECT_EQ(e->Field, "token");
  EXPECT_EQ(r.error().text(), "login server: 401 unauthorized: Sign in again.");

  auto d = c.do_("GET", "/api/down", std::nullopt, "", 5s, nullptr);
  ASSERT_FALSE(d.has_value());
  ASSERT_NE(d.error().api(), nullptr);
  EXPECT_EQ(d.error().text(), "login server: 502 : ");
}

TEST(ClientDo, LocalFailuresNeverShowTheToken) {
  loopback ls;
  ls.srv.Get("/api/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("{}", "application/json");
  });
  ls.srv.Get("/api/garbage", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("not json", "text/plain");
  });
  ls.start();
  const std::string tok = "tok-SECRET-42";

  struct tc {
    const char* name;
    std::string base;
    const char* path;
    bool wantDest;
  } cases[] = {
      {"time-out", ls.url(), "/api/slow", false},
      {"unreadable answer", ls.url(), "/api/garbage", true},
      {"nothing listening", "http://127.0.0.1:1", "/api/x", false},
      {"plain http to a public host", "http://example.com", "/api/x", false},
      {"not a web address", "file:///etc", "/passwd", false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    nlohmann::json out;
    auto r = Client{t.base, 1}.do_("GET", t.path, std::nullopt, tok, 300ms, t.wantDest ? &out : nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().api(), nullptr);
    EXPECT_TRUE(r.error().text().starts_with("auth: GET ")) << r.error().text();
    EXPECT_EQ(r.error().text().find(tok), std::string::npos) << r.error().text();
  }
}

TEST(ClientDo, PostWithoutBodySendsNoContentType) {
  loopback ls;
  std::string method, type, length;
  ls.srv.Post("/api/logout", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    type = req.get_header_value("Content-Type");
    length = req.get_header_value("Content-Length");
    res.status = 204;
  });
  ls.start();
  auto r = Client{ls.url(), 1}.do_("POST", "/api/logout", std::nullopt, "t", 5s, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(method, "POST");
  EXPECT_EQ(type, "");
  EXPECT_EQ(length, "0");
}

}  // namespace
}  // namespace qm::auth
