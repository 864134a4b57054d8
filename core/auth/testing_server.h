// The loopback login servers the tests of the endpoint operations talk to,
// on netretry's loopback test server.
// Included by core/auth/*_test.cpp only.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/netretry/testing_server.h"

namespace qm::auth::fixture {

using namespace std::chrono_literals;
using nlohmann::json;

// The context of one call of a test: time enough on a loaded machine.
inline Ctx ctx() { return Ctx::withTimeout(20s); }
// The cheapest allowed derivation parameters, so the tests stay quick.
inline constexpr Params cheap{19456, 2, 1};

// A login server on 127.0.0.1 that records every request and answers from a
// table keyed by "METHOD /path"; the prelogin answers as an account of the
// scheme in `scheme` with the cheapest allowed parameters (`params` and
// `current` may be changed to test the checks of the prelogin).
class peer {
 public:
  struct seen {
    std::string method, path, auth, confirm;
    json body;  // null when the body was empty or no JSON
  };
  std::string scheme = "qmc1";
  std::string salt = B64::encode("0123456789abcdef");
  json params = {{"m", 19456}, {"t", 2}, {"p", 1}};
  json current = params;

  explicit peer(std::string host = "127.0.0.1") : host_(std::move(host)) {
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu_);
      seen s{req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("X-Google-Confirm"),
             req.body.empty() ? json() : json::parse(req.body, nullptr, false)};
      log_.push_back(s);
      if (req.path == "/api/prelogin") {
        res.set_content(
            json{{"scheme", scheme}, {"salt", salt}, {"params", params}, {"current", current}, {"min", params}}.dump(),
            "application/json");
        return;
      }
      auto it = replies_.find(req.method + " " + req.path);
      if (it == replies_.end()) {
        res.status = 404;
        res.set_content(R"({"error":"not_found"})", "application/json");
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    };
    ls_.srv.Get(R"(/.*)", h);
    ls_.srv.Post(R"(/.*)", h);
    ls_.srv.Delete(R"(/.*)", h);
    ls_.start(host_);
  }

  void answer(const std::string& route, int status, std::string body) {
    std::lock_guard lk(mu_);
    replies_[route] = {status, std::move(body)};
  }
  // The requests to path, in order.
  std::vector<seen> to(const std::string& path) {
    std::lock_guard lk(mu_);
    std::vector<seen> out;
    for (const auto& s : log_)
      if (s.path == path) out.push_back(s);
    return out;
  }
  size_t count() {
    std::lock_guard lk(mu_);
    return log_.size();
  }
  Client client() const { return Client{ls_.url(), 1}; }

 private:
  std::string host_;
  std::mutex mu_;
  std::vector<seen> log_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  netretry::testing::loopbackServer ls_;  // last: stopped first, before what its handlers use
};

// A login server on 127.0.0.1 that records every request and answers each
// with the reply the test set; the client's base address ends in baseSuffix.
class recorder {
 public:
  struct seen {
    std::string method, target, body, auth;
  };
  int status = 200;
  std::string reply = "{}";

  explicit recorder(std::string baseSuffix = "") : suffix_(std::move(baseSuffix)) {
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu_);
      got_.push_back({req.method, req.target, req.body, req.get_header_value("Authorization")});
      res.status = status;
      res.set_content(reply, "application/json");
    };
    ls_.srv.Get(".*", h);
    ls_.srv.Post(".*", h);
    ls_.start();
  }
  Client client() const {
    Client c;
    c.BaseURL = ls_.url(suffix_);
    c.Version = 42;
    return c;
  }
  size_t count() {
    std::lock_guard lk(mu_);
    return got_.size();
  }
  std::vector<seen> got() {
    std::lock_guard lk(mu_);
    return got_;
  }
  seen last() {
    std::lock_guard lk(mu_);
    return got_.empty() ? seen{} : got_.back();
  }

 private:
  std::string suffix_;
  std::mutex mu_;
  std::vector<seen> got_;
  netretry::testing::loopbackServer ls_;  // last: stopped first, before what its handlers use
};

// One call of an endpoint table and the request it must send.
struct requestCase {
  const char* name;
  std::function<bool()> call;  // whether the call succeeded
  const char* method;
  const char* target;
  const char* body;  // the JSON sent; "" for no body
};

// Makes each call against s and checks the request it sent, tok its bearer;
// the number of cases.
inline size_t expectRequests(recorder& s, const std::string& tok, std::initializer_list<requestCase> cases) {
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(t.call());
    auto r = s.last();
    EXPECT_EQ(r.method, t.method);
    EXPECT_EQ(r.target, t.target);
    EXPECT_EQ(r.auth, "Bearer " + tok);
    if (*t.body) {
      EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false), nlohmann::json::parse(t.body));
    } else {
      EXPECT_EQ(r.body, "");
    }
  }
  return cases.size();
}

}  // namespace qm::auth::fixture
