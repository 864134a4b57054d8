#include "core/netretry/transport.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace qm::netretry {
namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 with a free port, served from its own thread.
class loopback {
 public:
  httplib::Server srv;
  int port = 0;

  void start() {
    port = srv.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    th_ = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }
  ~loopback() {
    srv.stop();
    if (th_.joinable()) th_.join();
  }

 private:
  std::thread th_;
};

// A port on loopback where nothing listens: bound once, then closed.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(CurlTransport, SendsTheRequestAsGivenAndReadsTheReply) {
  loopback ls;
  std::string gotMethod, gotBody, gotType, gotX, gotLen;
  ls.srv.Put("/x", [&](const httplib::Request& req, httplib::Response& res) {
    gotMethod = req.method;
    gotBody = req.body;
    gotType = req.get_header_value("Content-Type");
    gotX = req.get_header_value("X-Test");
    res.status = 201;
    res.set_header("X-Reply", "yes");
    res.set_content("hello", "text/plain");
  });
  ls.srv.Post("/empty", [&](const httplib::Request& req, httplib::Response& res) {
    gotLen = req.get_header_value("Content-Length");
    gotType = req.get_header_value("Content-Type");
    res.set_content("", "text/plain");
  });
  ls.start();
  auto t = curlTransport();

  Request req{"PUT", ls.url("/x"), {{"X-Test", "1"}, {"Content-Type", "application/json"}}, std::string(R"({"a":1})")};
  auto r = t->RoundTrip(req);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->header("x-reply"), "yes");
  EXPECT_FALSE(r->cut);
  EXPECT_EQ(gotMethod, "PUT");
  EXPECT_EQ(gotBody, R"({"a":1})");
  EXPECT_EQ(gotType, "application/json");
  EXPECT_EQ(gotX, "1");

  // An empty body is sent as one, and curl adds no form type of its own.
  r = t->RoundTrip(Request{"POST", ls.url("/empty"), {}, std::string()});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(gotLen, "0");
  EXPECT_EQ(gotType, "");
}

TEST(CurlTransport, ReadsAtMostMaxReplyAndFollowsNoRedirect) {
  loopback ls;
  ls.srv.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "text/plain");
  });
  ls.srv.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
  ls.start();
  auto t = curlTransport();

  Request req{"GET", ls.url("/big")};
  req.maxReply = 100000;
  auto r = t->RoundTrip(req);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_FALSE(r->cut);
  EXPECT_EQ(r->body.size(), 100000u);

  req.maxReply = 99999;
  r = t->RoundTrip(req);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->cut);
  EXPECT_EQ(r->body.size(), 99999u);

  r = t->RoundTrip(Request{"GET", ls.url("/moved")});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 302);
  EXPECT_TRUE(r->body.empty());
}

TEST(CurlTransport, RefusesWhatItMustNotSend) {
  auto t = curlTransport();
  struct {
    Request req;
    Error::Kind kind;
  } cases[] = {
      {Request{"GET", "file:///etc/passwd"}, Error::Kind::Invalid},
      {Request{"GET", "ftp://127.0.0.1/x"}, Error::Kind::Invalid},
      {Request{"GET", "http://127.0.0.1:1/x", {{"X-A", "v\r\nInjected: 1"}}}, Error::Kind::Invalid},
      {Request{"GET /x HTTP/1.1\r\n", "http://127.0.0.1:1/x"}, Error::Kind::Invalid},
      {Request{"GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x"}, Error::Kind::Dial},
  };
  for (auto& c : cases) {
    c.req.deadline = Clock::now() + 5s;
    auto r = t->RoundTrip(c.req);
    ASSERT_FALSE(r) << c.req.url;
    EXPECT_EQ(r.error().kind, c.kind) << c.req.url << ": " << r.error().text;
  }
}

TEST(CurlTransport, StopAndDeadlineEndASlowExchangePromptly) {
  loopback ls;
  std::atomic<bool> release{false};
  ls.srv.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("late", "text/plain");
  });
  ls.start();
  auto t = curlTransport();

  std::stop_source ss;
  Request req{"GET", ls.url("/slow")};
  req.stop = ss.get_token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    ss.request_stop();
  });
  auto t0 = Clock::now();
  auto r = t->RoundTrip(req);
  stopper.join();
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Cancelled);

  Request late{"GET", ls.url("/slow")};
  late.deadline = Clock::now() + 150ms;
  t0 = Clock::now();
  r = t->RoundTrip(late);
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Timeout);
  EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error().text;
  release = true;
}

// A base transport that answers from a script and counts the attempts.
class scripted : public RoundTripper {
 public:
  std::vector<std::expected<Response, Error>> answers;
  mutable std::atomic<int> calls{0};
  std::expected<Response, Error> RoundTrip(const Request&) const override {
    int i = calls++;
    return answers[std::min<size_t>(i, answers.size() - 1)];
  }
};

struct recorded {
  std::shared_ptr<scripted> base = std::make_shared<scripted>();
  std::vector<std::chrono::milliseconds> slept;
  transport t{base};
  recorded() {
    t.sleep = [this](std::chrono::milliseconds d, std::stop_token) {
      slept.push_back(d);
      return true;
    };
  }
};

Response status(int s) { return Response{s, {}, "body"}; }
std::unexpected<Error> failure(Error::Kind k) { return std::unexpected(Error{k, "x"}); }

TEST(RetryingTransport, RepeatsOnlyWhereRepeatingIsHarmless) {
  using K = Error::Kind;
  using ms = std::chrono::milliseconds;
  const std::vector<ms> all{500ms, 1000ms, 2000ms};
  struct {
    const char* name;
    std::string method;
    std::vector<std::expected<Response, Error>> answers;
    int calls;
    std::vector<ms> waits;
    int finalStatus;  // 0: an error
  } cases[] = {
      {"GET 502 x3 then 200", "GET", {status(502), status(502), status(502), status(200)}, 4, all, 200},
      {"GET 502 x4 is returned", "GET", {status(502)}, 4, all, 502},
      {"no method is GET, 504", "", {status(504), status(200)}, 2, {500ms}, 200},
      {"HEAD and a network failure", "HEAD", {failure(K::Other), status(200)}, 2, {500ms}, 200},
      {"POST 502 at once", "POST", {status(502)}, 1, {}, 502},
      {"GET 503 is not a gateway failure", "GET", {status(503)}, 1, {}, 503},
      {"POST after a failure mid-exchange", "POST", {failure(K::Other)}, 1, {}, 0},
      {"POST that could not dial", "POST", {failure(K::Dial), failure(K::Lookup), status(200)}, 3, {500ms, 1000ms}, 200},
      {"certificate never", "GET", {failure(K::Certificate)}, 1, {}, 0},
      {"cancelled never", "GET", {failure(K::Cancelled)}, 1, {}, 0},
  };
  for (auto& c : cases) {
    recorded rt;
    rt.base->answers = c.answers;
    auto r = rt.t.RoundTrip(Request{c.method, "http://127.0.0.1/x"});
    EXPECT_EQ(rt.base->calls, c.calls) << c.name;
    EXPECT_EQ(rt.slept, c.waits) << c.name;
    if (c.finalStatus) {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(r->status, c.finalStatus) << c.name;
    } else {
      EXPECT_FALSE(r) << c.name;
    }
  }
}

TEST(RetryingTransport, OverLoopbackAGetMeets502ThriceThenSucceeds) {
  loopback ls;
  std::atomic<int> hits{0};
  ls.srv.Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    if (++hits <= 3) {
      res.status = 502;
      return;
    }
    res.set_content("ok", "text/plain");
  });
  ls.srv.Post("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 502;
  });
  ls.start();

  std::vector<std::chrono::milliseconds> slept;
  auto rt = std::make_shared<transport>(curlTransport());
  rt->sleep = [&](std::chrono::milliseconds d, std::stop_token) {
    slept.push_back(d);
    return true;
  };
  HTTPClient client{30s, rt};
  auto r = client.Do(Request{"GET", ls.url("/flaky")});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(hits, 4);
  EXPECT_EQ(slept, Waits);

  hits = 0;
  slept.clear();
  r = client.Do(Request{"POST", ls.url("/flaky"), {}, std::string("{}")});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 502);
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(slept.empty());
}

TEST(RetryingTransport, AStopEndsTheWaitAndTheDeadlineBoundsIt) {
  auto base = std::make_shared<scripted>();
  base->answers = {status(502)};
  transport t{base};
  t.waits = {10s};  // the real sleep

  std::stop_source ss;
  Request req{"GET", "http://127.0.0.1/x"};
  req.stop = ss.get_token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    ss.request_stop();
  });
  auto t0 = Clock::now();
  auto r = t.RoundTrip(req);
  stopper.join();
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Cancelled);

  Request late{"GET", "http://127.0.0.1/x"};
  late.deadline = Clock::now() + 50ms;
  t0 = Clock::now();
  r = t.RoundTrip(late);
  EXPECT_LT(Clock::now() - t0, 1s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Timeout);
}

TEST(DefaultTransport, CanBeWrapped) {
  struct tagger : RoundTripper {
    TransportPtr base;
    std::expected<Response, Error> RoundTrip(const Request& req) const override {
      Request copy = req;
      copy.setHeader("X-Tag", "1");
      return base->RoundTrip(copy);
    }
  };
  loopback ls;
  std::string got;
  ls.srv.Get("/t", [&](const httplib::Request& req, httplib::Response&) { got = req.get_header_value("X-Tag"); });
  ls.start();

  TransportPtr before = defaultTransport();
  auto w = std::make_shared<tagger>();
  w->base = before;
  setDefaultTransport(w);
  auto r = Client(5s).Do(Request{"GET", ls.url("/t")});
  setDefaultTransport(before);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(got, "1");
}

}  // namespace
}  // namespace qm::netretry
