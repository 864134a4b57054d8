// The world-server requests: the secure-address rule, the typed refusal and
// its text, and Do/GetBytes/Join against a real loopback HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/conn.h"
#include "core/game/request.h"
#include "core/netretry/testing_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace game = qm::game;

TEST(SecureURL, PlainLinksOnlyToThisComputer) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"http://localhost", true},
      {"http://LOCALHOST:8080/w1", true},
      // Only the name "localhost" itself: any other may reach a name server.
      {"http://localhost./w1", false},
      {"ws://game.localhost:9000", false},
      {"http://127.0.0.1:80@world.test/w1", false},
      {"http://127.0.0.1:1234", true},
      {"http://127.9.9.9", true},
      {"ws://[::1]:7000/w1", true},
      {"  http://127.0.0.1/w1  ", true},
      // A private network is still a network: the token would cross it in the clear.
      {"http://10.1.2.3", false},
      {"http://192.168.0.10:8080", false},
      {"ws://172.16.0.1", false},
      {"http://[fd00::1]", false},
      {"http://world.test", false},
      {"http://169.254.1.1", false},
      {"http://game.example.com", false},
      {"ftp://localhost", false},
      {"localhost:8080", false},
      {"https://game.example.com/w1", true},
      {"wss://10.1.2.3", true},
      {"HTTPS://world.test", true},
  };
  for (const Case& c : cases) {
    auto r = game::CheckSecureURL(c.address);
    EXPECT_EQ(r.has_value(), c.ok) << c.address;
    // Each refused row must give ErrInsecureURL, even the ones with another scheme or none. The
    // condition keeps error() from being called on a result that holds a value.
    if (!r && !c.ok) {
      EXPECT_TRUE(r.error().is(game::ErrInsecureURL)) << c.address << ": " << r.error().text();
    }
  }
}

TEST(SecureURL, ErrorTextsAndAddresses) {
  // The message is shown only together with a code.
  EXPECT_EQ((game::Error{500, "", ""}).text(), "HTTP 500");
  EXPECT_EQ((game::Error{404, "not_found", "No such player"}).text(), "HTTP 404 not_found: No such player");
  EXPECT_EQ(game::Failure(game::ErrInsecureURL).text(),
            "this address does not use a secure connection (https), so the game will not send your sign-in over it");

  // The world's own path is replaced by /ws, while host and port stay. The ticket is
  // percent-encoded: a bare + in a query may be read as a space, so it must become %2B.
  EXPECT_EQ(*game::wsAddress("https://game.example.com:8443/worlds/w1", "a b+c"),
            "wss://game.example.com:8443/ws?ticket=a%20b%2Bc");
  EXPECT_EQ(*game::wsAddress("http://127.0.0.1:9000/w1", "t"), "ws://127.0.0.1:9000/ws?ticket=t");
  EXPECT_EQ(*game::wsAddress("http://[::1]:9000", "t"), "ws://[::1]:9000/ws?ticket=t");

  // A positive retryAfter wins over the header (7 against "20" gives 7); otherwise the header
  // counts. These rows hold the result within 1 to 30 seconds: "120" and a number too long for any
  // integer give 30, and unreadable or empty text gives 1.
  struct Wait {
    int64_t retryAfter;
    const char* header;
    int seconds;
  };
  for (Wait w : {Wait{0, "120", 30}, Wait{-5, "", 1}, Wait{0, "", 1}, Wait{0, "soon", 1}, Wait{7, "20", 7},
                 Wait{0, "99999999999999999999999", 30}}) {
    EXPECT_EQ(game::ticketWait(w.retryAfter, w.header).count(), w.seconds) << w.retryAfter << " " << w.header;
  }

  // Both corners are inclusive: 29 - 10 + 1 = 20 columns and 14 - 5 + 1 = 10 rows.
  EXPECT_EQ(game::summary(R"({"op":"view","x":10,"y":5,"x2":29,"y2":14})"), "view 20x10 cells");
  // The true width exceeds int64_t, so it must stop at the largest value instead of overflowing; y
  // from 0 to 0 is still one row.
  EXPECT_EQ(game::summary(R"({"op":"view","x":-9223372036854775808,"y":0,"x2":9223372036854775807,"y2":0})"),
            "view 9223372036854775807x1 cells");
  EXPECT_EQ(game::summary(R"({"op":"train","id":3})"), "train");
  EXPECT_EQ(game::summary(R"({"id":3})"), "?");
  EXPECT_EQ(game::summary("not json"), "?");
}

// A loopback server that remembers the last request's headers and body.
class Server : public ::testing::Test {
 protected:
  // The routes are registered before the server starts, and base_ is read after it, when the port
  // is known.
  void SetUp() override {
    svr_.Get("/w1/api/me", [this](const httplib::Request& req, httplib::Response& res) {
      keep(req);
      res.set_content(R"({"account":{"id":"u-7","username":"ada","role":""},"world":"w1","joined":true,"player":{"id":7}})",
                      "application/json");
    });
    svr_.Get("/broken", [this](const httplib::Request& req, httplib::Response& res) {
      keep(req);
      res.status = 500;
      res.set_content("<html>oops</html>", "text/html");
    });
    svr_.Get("/html", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>", "text/html"); });
    // Lists nested n deep inside an object, as a success or (with /refused) a refusal.
    svr_.Get(R"(/deep/(\d+)(/refused)?)", [](const httplib::Request& req, httplib::Response& res) {
      // The outer object is itself one level, so n - 1 lists make n levels in all: /deep/64 sends
      // 63 lists inside the object.
      const std::size_t n = std::stoul(req.matches[1]);
      if (req.matches[2].matched) res.status = 409;
      res.set_content(R"({"error":"x","a":)" + std::string(n - 1, '[') + std::string(n - 1, ']') + "}", "application/json");
    });
    svr_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // The odd letter case of the keys is deliberate: it exercises the caseless lookup of a
      // refusal's code and message.
      res.set_content(R"({"Error":"not_found","MESSAGE":"No such player"})", "application/json");
    });
    svr_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'p'), "image/png");
    });
    svr_.Post("/w1/api/join", [this](const httplib::Request& req, httplib::Response& res) {
      keep(req);
      std::string code;
      {
        // Handlers run on the server's threads, so the answer is copied under the lock that
        // answerJoin takes.
        std::lock_guard lk(mu_);
        code = joinAnswer_;
      }
      // With no code set the reply is a plain success with an empty body, which Join accepts
      // because it asks for no output.
      if (!code.empty()) {
        res.status = 409;
        res.set_content(json{{"error", code}}.dump(), "application/json");
      }
    });
    svr_.Post("/api/persona", [this](const httplib::Request& req, httplib::Response& res) {
      keep(req);
      std::string name = json::parse(req.body).value("username", "");
      // The id 4000000000 is above the largest signed 32-bit value, 2147483647, so reading it into
      // a signed int would show up.
      res.set_content(json{{"persona", {{"id", 4000000000u}, {"username", name}}}}.dump(), "application/json");
    });
    svr_.Get("/api/persona", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"persona":null})", "application/json");
    });
    svr_.Post("/api/persona/session", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"token":""})", "application/json");
    });
    ASSERT_GT(ls_.start(), 0);
    base_ = ls_.url();
  }
  // Trace is a global that outlives the fixture, and a test may leave a hook holding references to
  // its own locals; clearing it keeps later tests from calling into them.
  void TearDown() override {
    ls_.stop();
    game::Trace = nullptr;
  }
  // Each request replaces what the previous one left, so a test sees only the latest request to a
  // route that calls keep.
  void keep(const httplib::Request& req) {
    std::lock_guard lk(mu_);
    headers_ = req.headers;
    body_ = req.body;
  }
  void answerJoin(std::string code) {
    std::lock_guard lk(mu_);
    joinAnswer_ = std::move(code);
  }
  // A fresh context for each call, so the 10 s are not shared between the requests of one test.
  static game::Ctx ctx() { return game::Ctx::withTimeout(10s); }

  // Must stay above svr_, which is bound to this object's member when the fixture is built.
  qm::netretry::testing::loopbackServer ls_;
  httplib::Server& svr_ = ls_.srv;
  std::string base_;
  // Guards headers_, body_ and joinAnswer_ where the server's threads write or read them.
  std::mutex mu_;
  httplib::Headers headers_;
  std::string body_;
  std::string joinAnswer_;  // a 409 code for the join route, or none
};

TEST_F(Server, WhoAmIAndTheBearerHeader) {
  std::vector<std::string> traced;
  game::Trace = [&](std::string_view kind, std::string_view text, std::size_t) {
    traced.push_back(std::string(kind) + " " + std::string(text));
  };
  // The trailing slash is deliberate: joinURL must cut it, or the path would be /w1//api/me.
  auto me = game::WhoAmI(ctx(), "tok-1", base_ + "/w1/");
  ASSERT_TRUE(me) << me.error().text();
  // The quotes belong to the value, because ParseMe stores the id as JSON text.
  EXPECT_EQ(me->Account.ID, "\"u-7\"");  // kept as it came
  EXPECT_TRUE(me->Joined);
  EXPECT_EQ(json::parse(me->Player)["id"], 7);
  EXPECT_EQ(headers_.find("Authorization")->second, "Bearer tok-1");
  // The whole list is compared, which proves that one request gives one entry and that neither
  // host nor port is in it.
  EXPECT_EQ(traced, std::vector<std::string>{"http GET /w1/api/me"});

  ASSERT_TRUE(game::WhoAmI(ctx(), "", base_ + "/w1"));
  EXPECT_EQ(headers_.count("Authorization"), 0u) << "an empty token sends no header";
}

TEST_F(Server, RefusalsAreTypedErrors) {
  // The HTML body yields no code, so the text falls back to the status alone.
  auto r = game::Do(ctx(), "GET", base_ + "/broken", "t", nullptr, nullptr);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().text(), "HTTP 500");
  auto m = game::Do(ctx(), "GET", base_ + "/missing", "t", nullptr, nullptr);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), "HTTP 404 not_found: No such player") << "keys matched without regard to case";
  // A success that is no JSON cannot fill a record.
  json out;
  // The status is 200, so only the request for parsed output makes this fail; with a null out the
  // same reply would succeed.
  auto h = game::Do(ctx(), "GET", base_ + "/html", "t", nullptr, &out);
  ASSERT_FALSE(h);
  EXPECT_TRUE(h.error().is(game::ErrDecode));
  // Nothing listening: a transport failure, not a refusal.
  auto gone = game::Do(ctx(), "GET", "http://127.0.0.1:1/x", "t", nullptr, nullptr);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(game::ErrNetwork)) << gone.error().text();
}

// A reply nested deeper than any record is refused as unreadable, by name,
// before anything could print or copy it; 64 levels are still read.
TEST_F(Server, ARepliesNestingIsLimited) {
  json out;
  ASSERT_TRUE(game::Do(ctx(), "GET", base_ + "/deep/64", "t", nullptr, &out));
  EXPECT_TRUE(out["a"].is_array());
  // 65 is the first depth past the limit. 200000 levels take about 400,000 bytes, well under the 4
  // MiB limit, so the reply is not cut and the nesting itself is what gets reported.
  for (const char* deep : {"/deep/65", "/deep/200000"}) {
    // A marker value: Do may assign to it only after a successful parse.
    json keep = 7;
    auto r = game::Do(ctx(), "GET", base_ + deep, "t", nullptr, &keep);
    ASSERT_FALSE(r) << deep;
    EXPECT_TRUE(r.error().is(game::ErrDecode)) << deep;
    EXPECT_EQ(r.error().text(), "game: the world server's answer could not be read: it nests deeper than 64 levels");
    EXPECT_EQ(keep, 7) << "the caller's value is left alone";
  }
  // A refusal too deep to read is still a refusal, without its code.
  auto refused = game::Do(ctx(), "GET", base_ + "/deep/200000/refused", "t", nullptr, nullptr);
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().api(), nullptr);
  // The body does hold an "error" member, but it is not read at this depth, so only the status
  // remains.
  EXPECT_EQ(refused.error().text(), "HTTP 409");
}

TEST_F(Server, GetBytesLimit) {
  // A reply of exactly the limit is accepted whole.
  auto exact = game::GetBytes(ctx(), base_ + "/bytes/614400", "t", 614400);
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->data.size(), 614400u);
  EXPECT_EQ(exact->contentType, "image/png");
  // One byte more fails, and no shortened data is handed back.
  auto over = game::GetBytes(ctx(), base_ + "/bytes/614401", "t", 614400);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().is(game::ErrTooLarge));
  EXPECT_EQ(over.error().text(), "the file is larger than 614400 bytes");
}

TEST_F(Server, JoinBodyAndAlreadyJoined) {
  auto ok = game::Join(ctx(), "t", 3, 0, base_ + "/w1");
  // Both parts matter: the first says that the request worked, the second that this call did the
  // joining.
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ(json::parse(body_), (json{{"race", 3}})) << "zone 0 is not sent";
  ASSERT_TRUE(game::Join(ctx(), "t", 3, 12, base_ + "/w1"));
  EXPECT_EQ(json::parse(body_), (json{{"race", 3}, {"zone", 12}}));

  answerJoin("already_joined");
  auto already = game::Join(ctx(), "t", 3, 0, base_ + "/w1");
  // The 409 arrives as a value, not as an error; the false inside it tells that the account had
  // joined before.
  ASSERT_TRUE(already);
  EXPECT_FALSE(*already);
  answerJoin("world_full");
  auto full = game::Join(ctx(), "t", 3, 0, base_ + "/w1");
  ASSERT_FALSE(full);
  // This is a 409 too, but its code lacks "already", so it stays a failure and keeps the server's
  // code.
  EXPECT_EQ(full.error().api()->Code, "world_full");
}

TEST(Requests, RefusedAddressSendsNothing) {
  // A server on loopback would see a request; the refused address never reaches it.
  qm::netretry::testing::loopbackServer ls;
  // Atomic because the handler counts on a server thread while the test reads it here.
  std::atomic<int> hits{0};
  ls.srv.Get("/api/me", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  const int port = ls.start();
  ASSERT_GT(port, 0);
  // Both addresses name the live port, so the refusal comes from the rule and not from an
  // unreachable server. The second is loopback but has no scheme, which is enough to refuse it.
  for (std::string a : {"ftp://127.0.0.1:" + std::to_string(port), "127.0.0.1:" + std::to_string(port)}) {
    auto r = game::WhoAmI(game::Ctx::withTimeout(5s), "secret", a);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(game::ErrInsecureURL)) << a;
  }
  // The server is stopped before the count is read, so no handler can still be adding to it.
  ls.stop();
  EXPECT_EQ(hits, 0);
}

// The persona requests: the name goes in the body, a null persona is none,
// a session answer without a token is no session.
TEST_F(Server, PersonaRequests) {
  auto made = game::CreatePersona(ctx(), base_ + "/", "t", "wanderer");
  ASSERT_TRUE(made) << made.error().text();
  // Compared as unsigned, since the value does not fit a signed 32-bit integer.
  EXPECT_EQ(made->ID, 4000000000u);
  EXPECT_EQ(made->Username, "wanderer");
  EXPECT_EQ(json::parse(body_), (json{{"username", "wanderer"}}));
  auto none = game::GetPersona(ctx(), base_, "t");
  ASSERT_TRUE(none) << none.error().text();
  // none holds an optional: the assertion above covers the request, while this one checks that a
  // null persona comes back empty rather than as an error.
  EXPECT_FALSE(*none);
  auto session = game::PersonaSession(ctx(), base_, "t");
  // The route answers 200 with an empty token, which must be ErrDecode and not an empty session.
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().is(game::ErrDecode));
}

}  // namespace
