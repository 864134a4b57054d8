/*
 * Checks the libcurl transport by real exchanges with a loopback server, and the retrying
 * transport by a scripted base that needs no network. The curl tests register routes first, then
 * start the server, and compare what the handler saw and what RoundTrip returned. The retry tests
 * mostly swap the sleep for a recorder, so the attempts and waits can be compared exactly; one
 * test keeps the real sleep to check stop and deadline. The last test sends a request through the
 * process-wide transport slot and must put the old transport back, since that slot is shared by
 * the whole process.
 */
#include "core/netretry/transport.h"

#include "core/netretry/testing_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace qm::netretry {
namespace {

using namespace std::chrono_literals;

// A server on 127.0.0.1 with a free port; start() asserts that it bound one.
struct loopback : testing::loopbackServer {
  // Hides the base's start(), which returns the port: gtest's ASSERT macros work only in a
  // function that returns void.
  void start() { ASSERT_GT(testing::loopbackServer::start(), 0); }
};

// A port on loopback where nothing listens: bound once, then closed.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then reads back which one.
  // The socket never listens, so a later connect to that port is refused.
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
  // Written by the handlers on a server thread and read only after RoundTrip has returned the
  // reply.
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
  // Looked up in lower case on purpose: the server sent "X-Reply", and header names match in any
  // letter case.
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
  // The first exchange left "application/json" here, so an empty value also shows that the second
  // handler ran.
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
  // Exactly the body's size: onData never has to drop a byte, so cut stays false. With 99999 the
  // last piece is one byte too long; onData keeps what fits and returns 0, curl reports a write
  // error, and RoundTrip turns that into a success because cut is set.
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
  // Had the redirect been followed, the status would be 200 and the body the 100000 bytes of /big.
  EXPECT_TRUE(r->body.empty());
}

TEST(CurlTransport, ASinkTakesTheBodyAsItArrives) {
  loopback ls;
  const std::string big(300000, 'y');
  ls.srv.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
  ls.srv.Get("/no", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(big, "text/plain");
  });
  ls.start();
  auto t = curlTransport();

  struct {
    const char* path;
    size_t maxReply;
    size_t stopAfter;  // the sink ends the transfer once it holds this many bytes
    int status;
    size_t got;
    bool cut;
  } cases[] = {
      {"/big", big.size(), SIZE_MAX, 200, big.size(), false},
      {"/big", 100000, SIZE_MAX, 200, 100000, true},  // maxReply bounds the sink too
      {"/no", big.size(), 4096, 403, 4096, true},     // a refusal read only as far as wanted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string got;
    std::set<int> statuses;
    Request req{"GET", ls.url(c.path)};
    req.maxReply = c.maxReply;
    req.sink = [&](int status, std::string_view piece) {
      statuses.insert(status);
      // Got never grows past stopAfter, so the subtraction cannot wrap. With stopAfter 4096 and a
      // first piece of 10000 bytes, 4096 are kept and the return value is false, which ends the
      // transfer; with SIZE_MAX the sink never ends it.
      got.append(piece.substr(0, c.stopAfter - got.size()));
      return got.size() < c.stopAfter;
    };
    auto r = t->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->cut, c.cut);
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(got, big.substr(0, c.got));
    // A set, so one element means that each piece came with the same status, the 403 included.
    EXPECT_EQ(statuses, std::set<int>{c.status});
  }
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
    // Set here and not in the table, so that each case has its full 5 seconds.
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
    // Unreleased, the handler answers after about 3 s (300 x 10 ms), well past the 1 s bounds
    // below, so a transport that waited for the reply would fail them.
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
  // Joined before any ASSERT: one that returned early with the thread still joinable would end the
  // program.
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
  // Mutable because RoundTrip is const.
  mutable std::atomic<int> calls{0};
  std::expected<Response, Error> RoundTrip(const Request&) const override {
    int i = calls++;
    // The last answer repeats once the script runs out: with the single answer 502, calls 0 to 3
    // all get it. The script must hold at least one answer, or size() - 1 wraps.
    return answers[std::min<size_t>(i, answers.size() - 1)];
  }
};

// The order of base and t matters: t is built from base. The sleep holds a pointer to this object,
// so a copy would still record into the original's slept.
struct recorded {
  std::shared_ptr<scripted> base = std::make_shared<scripted>();
  std::vector<std::chrono::milliseconds> slept;
  transport t{base};
  recorded() {
    t.sleep = [this](std::chrono::milliseconds d, std::stop_token) {
      slept.push_back(d);
      // True means the wait ran its full length; false would make the transport give up with
      // Cancelled.
      return true;
    };
  }
};

Response status(int s) { return Response{s, {}, "body"}; }
std::unexpected<Error> failure(Error::Kind k) { return std::unexpected(Error{k, "x"}); }

TEST(RetryingTransport, RepeatsOnlyWhereRepeatingIsHarmless) {
  using K = Error::Kind;
  using ms = std::chrono::milliseconds;
  // Spelled out instead of taken from Waits, so a change to the default waits fails here.
  const std::vector<ms> all{500ms, 1000ms, 2000ms};
  struct {
    const char* name;
    std::string method;
    std::vector<std::expected<Response, Error>> answers;
    int calls;
    // One entry per retry, so one fewer than calls. After three waits no retry is left, and the
    // fourth 502 is handed back as a reply, not as an error.
    std::vector<ms> waits;
    int finalStatus;  // 0: an error
    bool sink = false;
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
      // A sink may already hold part of the reply: repeated only when never sent.
      {"sink: GET 502 at once", "GET", {status(502)}, 1, {}, 502, true},
      {"sink: GET after a failure mid-exchange", "GET", {failure(K::Other)}, 1, {}, 0, true},
      {"sink: GET that could not dial", "GET", {failure(K::Dial), status(200)}, 2, {500ms}, 200, true},
  };
  for (auto& c : cases) {
    recorded rt;
    rt.base->answers = c.answers;
    // No deadline is set, so no wait is shortened and slept can equal the table's waits exactly.
    Request req{c.method, "http://127.0.0.1/x"};
    // The scripted base never calls it; its mere presence changes what the transport will repeat.
    if (c.sink) req.sink = [](int, std::string_view) { return true; };
    auto r = rt.t.RoundTrip(req);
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

TEST(RetryingTransport, AStopEndsTheWaitAndTheDeadlineBoundsIt) {
  auto base = std::make_shared<scripted>();
  base->answers = {status(502)};
  transport t{base};
  // Far longer than the 1 s bounds, so a wait that ignored the stop or the deadline would show.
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
  // After the 502 about 50 ms are left, less than the 10 s wait, so the wait is capped to them and
  // RoundTrip then returns Timeout without a second attempt.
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
      // The request arrives const, so the header goes on a copy.
      Request copy = req;
      copy.setHeader("X-Tag", "1");
      return base->RoundTrip(copy);
    }
  };
  loopback ls;
  std::string got;
  ls.srv.Get("/t", [&](const httplib::Request& req, httplib::Response&) { got = req.get_header_value("X-Tag"); });
  ls.start();

  // Serves as the wrapper's base as well as the value to restore. A wrapper that asked for
  // defaultTransport() on each request would find itself and recurse without end.
  TransportPtr before = defaultTransport();
  auto w = std::make_shared<tagger>();
  w->base = before;
  setDefaultTransport(w);
  // Client's retrying transport has a null base and looks up the process-wide one on each request,
  // which is how the wrapper gets in between it and curl.
  auto r = Client(5s).Do(Request{"GET", ls.url("/t")});
  // Restored before the ASSERT, which may leave the test early; later tests would otherwise run
  // through the wrapper.
  setDefaultTransport(before);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(got, "1");
}

}  // namespace
}  // namespace qm::netretry
