// The world link against the local test peer's world side, both in this
// process: a real sign-in on the login side, real requests and a real
// websocket over loopback, checked against what the peer saw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/signin.h"
#include "core/game/conn.h"
#include "core/game/orders.h"
#include "core/game/request.h"
#include "core/game/result.h"
#include "peer.h"
#include "world.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace game = qm::game;

// Counts a completion's calls and keeps the last result.
struct Seen {
  std::mutex mu;
  int calls = 0;
  game::Result last;
  game::Orders::Completion fn() {
    return [this](const game::Result& r) {
      std::lock_guard lk(mu);
      ++calls;
      last = r;
    };
  }
  int count() {
    std::lock_guard lk(mu);
    return calls;
  }
  game::Result result() {
    std::lock_guard lk(mu);
    return last;
  }
};

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// The status of a bare websocket handshake to target: 101 when it opened.
int handshake(int port, const std::string& target) {
  namespace beast = boost::beast;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::resolver resolver(ioc);
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).expires_after(5s);
  beast::get_lowest_layer(ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  beast::websocket::response_type res;
  beast::error_code ec;
  // The asynchronous handshake keeps the refusal's status in res.
  ws.async_handshake(res, "127.0.0.1", target, [&](beast::error_code e) { ec = e; });
  ioc.run();
  ioc.restart();
  if (ec && ec != beast::websocket::error::upgrade_declined) ADD_FAILURE() << ec.message();
  if (!ec) {
    ws.close(beast::websocket::close_code::normal, ec);
    return 101;
  }
  return static_cast<int>(res.result_int());
}

class WorldPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    o.worldPort = 0;
    peer_ = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    world_ = peer_->world();
    ASSERT_NE(world_, nullptr);
    url_ = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    token_ = signIn("ada", "correct horse battery staple");
    ASSERT_FALSE(token_.empty());
  }
  void TearDown() override {
    reader_ = {};
    conn_.reset();
    if (peer_) peer_->stop();
  }

  std::string signIn(const char* login, const char* password) {
    qm::auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto s = c.LoginWith(qm::auth::Ctx::withTimeout(30s), login, password, "", nullptr);
    return s ? s->Token : std::string();
  }

  static game::DialOptions noWaits(std::vector<std::chrono::milliseconds>* waits = nullptr) {
    game::DialOptions d;
    d.Sleep = [waits](std::chrono::milliseconds w, std::stop_token st) {
      if (waits) waits->push_back(w);
      return !st.stop_requested();
    };
    return d;
  }

  // Opens the link and starts a reader that routes results to orders_.
  void open() {
    auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_);
    ASSERT_TRUE(c) << c.error().text();
    conn_ = *c;
    ASSERT_TRUE(eventually([&] { return world_->openSockets() == 1; }));
    game::ReaderHooks h;
    h.onMessage = [this](const game::Message& m) {
      std::lock_guard lk(mu_);
      messages_.push_back(m.Type);
    };
    h.onProblem = [this](std::string_view p) {
      std::lock_guard lk(mu_);
      problems_.emplace_back(p);
    };
    h.onEnd = [this](const game::Failure& f) {
      std::lock_guard lk(mu_);
      ended_.push_back(f.text());
      endedTooBig_ = f.is(game::ErrMessageTooBig);
    };
    reader_ = std::jthread([this, h](std::stop_token st) { game::ReadLoop(*conn_, orders_, h, st); });
  }

  template <class T>
  std::vector<T> locked(const std::vector<T>& v) {
    std::lock_guard lk(mu_);
    return v;
  }

  std::unique_ptr<qm::peer::Peer> peer_;
  qm::peer::WorldServer* world_ = nullptr;
  std::string url_, token_;
  std::shared_ptr<game::Conn> conn_;
  game::Orders orders_;
  std::mutex mu_;
  std::vector<std::string> messages_, problems_, ended_;
  bool endedTooBig_ = false;
  std::jthread reader_;
};

TEST_F(WorldPeer, WhoAmIWithTheLoginSessionToken) {
  auto me = game::WhoAmI(game::Ctx::withTimeout(20s), token_, url_);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->Account.ID, "1001");
  EXPECT_EQ(me->Account.Username, "ada");
  EXPECT_EQ(me->World, "w1");
  EXPECT_TRUE(me->Joined);
  EXPECT_EQ(json::parse(me->Player)["handle"], "ada");

  // A token the login side never gave, and none at all, are refused.
  for (std::string bad : {std::string("not-a-session"), std::string()}) {
    auto r = game::WhoAmI(game::Ctx::withTimeout(20s), bad, url_);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().api(), nullptr) << r.error().text();
    EXPECT_EQ(r.error().api()->Status, 401);
    EXPECT_EQ(r.error().api()->Code, "unauthorized");
  }
  // The token never reaches the peer's trace.
  for (auto& q : world_->requests()) EXPECT_EQ(q["headers"].value("Authorization", "(redacted)"), "(redacted)");
}

TEST_F(WorldPeer, PlayerHandleRoute) {
  json out;
  ASSERT_TRUE(game::Do(game::Ctx::withTimeout(20s), "GET", url_ + "/api/player/1003", token_, nullptr, &out));
  EXPECT_EQ(out["handle"], "mira");
  auto missing = game::Do(game::Ctx::withTimeout(20s), "GET", url_ + "/api/player/4242", token_, nullptr, &out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "HTTP 404 not_found: No such player");
}

TEST_F(WorldPeer, JoinOnceThenAlreadyJoined) {
  std::string mira = signIn("mira", "staff keys open doors");
  ASSERT_FALSE(mira.empty());
  std::string w2 = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w2";
  auto before = game::WhoAmI(game::Ctx::withTimeout(20s), mira, w2);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_FALSE(before->Joined);
  EXPECT_EQ(before->Player, "null");
  auto first = game::Join(game::Ctx::withTimeout(20s), mira, 2, 0, w2);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(*first);
  auto again = game::Join(game::Ctx::withTimeout(20s), mira, 2, 0, w2);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto me = game::WhoAmI(game::Ctx::withTimeout(20s), mira, w2);
  ASSERT_TRUE(me);
  EXPECT_TRUE(me->Joined);
  EXPECT_EQ(me->Account.Role, "moderator");
}

TEST_F(WorldPeer, OrderResultReachesItsCompletionOnce) {
  ASSERT_NO_FATAL_FAILURE(open());
  Seen seen;
  int64_t id = game::SendOrder(*conn_, orders_, "set_view", json{{"x", 3}, {"y", 4}}, seen.fn());
  EXPECT_EQ(id, 1);
  ASSERT_TRUE(eventually([&] { return seen.count() == 1; }));
  game::Result r = seen.result();
  EXPECT_TRUE(r.OK);
  EXPECT_EQ(r.ID, 1);
  EXPECT_EQ(json::parse(r.Data)["op"], "set_view");

  // The server saw one object with exactly the four keys.
  auto got = world_->received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(json::parse(got[0]), (json{{"id", 1}, {"op", "set_view"}, {"x", 3}, {"y", 4}}));

  // A second answer for the same id finds no order waiting.
  world_->push(R"({"type":"result","id":1,"ok":false,"error":"late"})");
  world_->push(R"({"type":"tick"})");
  ASSERT_TRUE(eventually([&] { return !locked(messages_).empty(); }));
  EXPECT_EQ(seen.count(), 1);
}

TEST_F(WorldPeer, MeRequestAnswersWithMe) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(conn_->RequestMe(game::Ctx::withTimeout(10s)));
  ASSERT_TRUE(eventually([&] { return locked(messages_) == std::vector<std::string>{"me"}; }));
  EXPECT_EQ(json::parse(world_->received().at(0)), (json{{"op", "me"}}));
}

TEST_F(WorldPeer, OrderFieldsNamedIdOrOpAreRefused) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (json fields : {json{{"id", 99}}, json{{"op", "delete_castle"}, {"x", 1}}}) {
    auto r = conn_->Command(game::Ctx::withTimeout(10s), 5, "move", fields);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(game::ErrReservedField));
    // Through the order path the completion hears it once, at once.
    Seen seen;
    game::SendOrder(*conn_, orders_, "move", fields, seen.fn());
    EXPECT_EQ(seen.count(), 1);
    EXPECT_EQ(seen.result().Error, game::CodeNotSent);
  }
  EXPECT_TRUE(world_->received().empty());
  EXPECT_EQ(orders_.waiting(), 0u);
  EXPECT_FALSE(conn_->closed());
}

TEST_F(WorldPeer, SocketKilledMidOrderCompletesItOnceWithConnectionLost) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->stall(true);
  Seen a, b;
  game::SendOrder(*conn_, orders_, "train", json{{"kind", 3}}, a.fn());
  game::SendOrder(*conn_, orders_, "build", nullptr, b.fn());
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 2; }, 5s));
  world_->killSockets();
  ASSERT_TRUE(eventually([&] { return a.count() == 1 && b.count() == 1; }));
  EXPECT_EQ(a.result().Error, game::CodeConnectionLost);
  EXPECT_EQ(a.result().Message, game::MsgConnectionLost);
  EXPECT_EQ(b.result().Error, game::CodeConnectionLost);
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1; }));
  // An order after the drop fails to send, once.
  Seen c;
  game::SendOrder(*conn_, orders_, "build", nullptr, c.fn());
  EXPECT_EQ(c.count(), 1);
  EXPECT_EQ(c.result().Error, game::CodeNotSent);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(a.count() + b.count() + c.count(), 3);
}

TEST_F(WorldPeer, UnansweredOrderCompletesOnceAtItsTimeOut) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->stall(true);
  Seen seen;
  int64_t id = game::SendOrder(*conn_, orders_, "research", nullptr, seen.fn(), 300ms);
  ASSERT_TRUE(eventually([&] { return seen.count() == 1; }, 3s));
  EXPECT_EQ(seen.result().Error, game::CodeNoAnswer);
  // The answer that comes late finds nothing to call; the link goes on.
  world_->push(json{{"type", "result"}, {"id", id}, {"ok", true}}.dump());
  world_->stall(false);
  Seen next;
  game::SendOrder(*conn_, orders_, "research", nullptr, next.fn());
  ASSERT_TRUE(eventually([&] { return next.count() == 1; }));
  EXPECT_TRUE(next.result().OK);
  EXPECT_EQ(seen.count(), 1);
}

TEST_F(WorldPeer, TextThatIsNotJsonIsAProblemAndTheLinkGoesOn) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->push("this is not json {");
  world_->push(R"({"type":"result","id":"seven"})");  // a result that does not decode
  world_->push(R"({"type":"change","entity":{"id":5}})");
  ASSERT_TRUE(eventually([&] { return locked(messages_).size() == 1; }));
  EXPECT_EQ(locked(problems_).size(), 2u);
  EXPECT_EQ(locked(messages_)[0], "change");
  Seen seen;
  game::SendOrder(*conn_, orders_, "ping", nullptr, seen.fn());
  ASSERT_TRUE(eventually([&] { return seen.count() == 1; }));
  EXPECT_TRUE(seen.result().OK);
  EXPECT_TRUE(locked(ended_).empty());
}

TEST_F(WorldPeer, MessageOverTheReadLimitEndsTheLinkCleanly) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Exactly at the limit is still read.
  world_->pushLarge(game::ReadLimit);
  ASSERT_TRUE(eventually([&] { return locked(messages_).size() == 1; }, 10s));
  world_->stall(true);
  Seen waiting;
  game::SendOrder(*conn_, orders_, "train", nullptr, waiting.fn());
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 1; }, 5s));
  world_->pushLarge(game::ReadLimit + 1);
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1; }, 10s));
  {
    std::lock_guard lk(mu_);
    EXPECT_TRUE(endedTooBig_) << ended_[0];
  }
  EXPECT_EQ(waiting.count(), 1);
  EXPECT_EQ(waiting.result().Error, game::CodeConnectionLost);
  // The client ended it with a closing handshake of its own ("too big").
  ASSERT_TRUE(world_->waitUntil([&] { return world_->closes().size() == 1; }, 5s));
  EXPECT_EQ(world_->closes()[0]["code"], 1009);
}

TEST_F(WorldPeer, CloseSaysByeWithNormalClosure) {
  ASSERT_NO_FATAL_FAILURE(open());
  Seen seen;
  world_->stall(true);
  game::SendOrder(*conn_, orders_, "train", nullptr, seen.fn());
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 1; }, 5s));
  conn_->Close();
  ASSERT_TRUE(world_->waitUntil([&] { return world_->closes().size() == 1; }, 5s));
  EXPECT_EQ(world_->closes()[0], (json{{"code", 1000}, {"reason", "bye"}}));
  // The reader's Read fails, and the order waiting completes once.
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1 && seen.count() == 1; }));
  EXPECT_EQ(seen.result().Error, game::CodeConnectionLost);
  EXPECT_TRUE(conn_->closed());
  auto after = conn_->RequestMe(game::Ctx::withTimeout(1s));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is(game::ErrClosed));
  conn_->Close();  // twice is harmless
  ASSERT_TRUE(eventually([&] { return world_->openSockets() == 0; }));
}

TEST_F(WorldPeer, ConcurrentSendsArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->stall(true);
  constexpr int kThreads = 6, kEach = 40;
  {
    std::vector<std::jthread> ts;
    for (int t = 0; t < kThreads; ++t)
      ts.emplace_back([&, t] {
        // Messages of different sizes, some of them many frames long.
        for (int i = 0; i < kEach; ++i)
          EXPECT_TRUE(conn_->Send(game::Ctx::withTimeout(10s),
                                  json{{"op", "note"}, {"t", t}, {"i", i}, {"pad", std::string((t * 7919 + i * 131) % 70000, 'a' + t)}}));
      });
  }
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == kThreads * kEach; }, 20s));
  std::set<std::pair<int, int>> seen;
  for (auto& text : world_->received()) {
    json j = json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text.substr(0, 80);
    int t = j["t"], i = j["i"];
    EXPECT_EQ(j["pad"].get<std::string>(), std::string((t * 7919 + i * 131) % 70000, 'a' + t));
    seen.insert({t, i});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(WorldPeer, TicketThroughAQueueOfTwoPlaces) {
  struct Case {
    bool placeInHeader;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.placeInHeader ? "place in header" : "place in body");
    world_->queue(2, 3, c.placeInHeader);
    std::vector<std::pair<int64_t, int64_t>> places;
    std::vector<std::chrono::milliseconds> waits;
    size_t before = world_->requests().size();
    auto conn = game::Connect(
        game::Ctx::withTimeout(20s), token_, [&](int64_t pos, int64_t eta) { places.emplace_back(pos, eta); }, url_,
        noWaits(&waits));
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{2, 6}, {1, 3}}));
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{3s, 3s}));
    // The first attempt has no place; the others bring it back.
    json reqs = world_->requests();
    std::vector<std::string> sent;
    for (size_t i = before; i < reqs.size(); ++i)
      if (reqs[i]["path"] == "/w1/api/ws-ticket") sent.push_back(reqs[i]["headers"].value("X-QM-Ticket", ""));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "");
    EXPECT_FALSE(sent[1].empty());
    EXPECT_EQ(sent[1], sent[2]);
    (*conn)->Close();
  }
}

TEST_F(WorldPeer, TicketAnswersThatKeepOrEndTheWait) {
  // 202 without a place keeps none; busy keeps waiting with (0, 0); then a ticket.
  world_->scriptTicket(202, json{{"position", 4}});
  world_->scriptTicket(503, json{{"error", "busy"}, {"retry_after", 2}});
  std::vector<std::pair<int64_t, int64_t>> places;
  std::vector<std::chrono::milliseconds> waits;
  auto conn = game::Connect(
      game::Ctx::withTimeout(20s), token_, [&](int64_t p, int64_t e) { places.emplace_back(p, e); }, url_,
      noWaits(&waits));
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{4, 0}, {0, 0}}));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
  (*conn)->Close();

  // Any other answer ends at once with the server's refusal.
  struct Case {
    int status;
    json body;
    std::string text;
  };
  for (const Case& c : {Case{503, json{{"error", "maintenance"}, {"message", "Back soon"}}, "HTTP 503 maintenance: Back soon"},
                        Case{200, json::object(), "HTTP 200"},
                        Case{403, json{{"error", "banned"}, {"message", "No."}}, "HTTP 403 banned: No."}}) {
    world_->scriptTicket(c.status, c.body);
    std::vector<std::chrono::milliseconds> none;
    auto r = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_, noWaits(&none));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_TRUE(none.empty());
  }
}

TEST_F(WorldPeer, LineThatWouldOutlastItsLimitEndsBeforeTheWait) {
  world_->queue(5, 2);
  game::DialOptions d = noWaits();
  int sleeps = 0;
  d.Sleep = [&](std::chrono::milliseconds, std::stop_token) { return ++sleeps, true; };
  d.Line = 1500ms;  // the first wait of 2 s would pass it
  auto r = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_, d);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().api()->Status, 503);
  EXPECT_EQ(r.error().api()->Code, "queue_timeout");
  EXPECT_EQ(sleeps, 0);
}

TEST_F(WorldPeer, TicketIsCheckedOnceAndExpires) {
  int port = peer_->worldPort();
  httplib::Client http("127.0.0.1", port);
  auto ticket = [&] {
    auto r = http.Post("/w1/api/ws-ticket", {{"Authorization", "Bearer " + token_}}, "", "application/json");
    return r && r->status == 200 ? json::parse(r->body)["ticket"].get<std::string>() : std::string();
  };
  std::string t = ticket();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(handshake(port, "/ws?ticket=" + t), 101);
  EXPECT_EQ(handshake(port, "/ws?ticket=" + t), 401) << "a ticket opens one socket only";
  EXPECT_EQ(handshake(port, "/ws?ticket=made-up"), 401);
  EXPECT_EQ(handshake(port, "/ws"), 401);

  std::string old = ticket();
  httplib::Client ctl("127.0.0.1", peer_->port());
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 31000}}.dump(), "application/json"));
  EXPECT_EQ(handshake(port, "/ws?ticket=" + old), 401) << "an expired ticket";

  // Without a session there is no ticket.
  auto r = http.Post("/w1/api/ws-ticket", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  // A dial refused by the server says so, without the ticket in its words.
  world_->scriptTicket(200, json{{"ticket", "secret-made-up-ticket"}});
  auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().text().find("HTTP 401"), std::string::npos) << c.error().text();
  EXPECT_EQ(c.error().text().find("secret-made-up-ticket"), std::string::npos);
}

TEST_F(WorldPeer, InsecureWorldAddressSendsNothing) {
  size_t before = world_->requests().size();
  auto r = game::Connect(game::Ctx::withTimeout(5s), token_, nullptr, "http://192.168.7.7:1/w1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(game::ErrInsecureURL));
  EXPECT_EQ(world_->requests().size(), before);
}

}  // namespace
