// The world link against the local test peer's world side, both in this
// process: a real sign-in on the login side, real requests and a real
// websocket over loopback, checked against what the peer saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <iterator>
#include <fstream>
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
#include "core/game/areas.h"
#include "core/game/catalog.h"
#include "core/game/conn.h"
#include "core/game/orders.h"
#include "core/game/request.h"
#include "core/game/result.h"
#include "peer.h"
#include "world/server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace game = qm::game;

// Counts a completion's calls and keeps the last result.
struct Seen {
  // Guards calls and last, because a completion may run on the reader thread, while the test
  // thread polls count() and result().
  std::mutex mu;
  int calls = 0;
  game::Result last;
  // The closure keeps a bare pointer to this Seen, so the object must outlive the order it is
  // handed to. The tests keep it on the stack and wait for the count before they leave its scope.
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
  // Returns a copy made under the lock, so the caller can look at the fields without holding mu.
  game::Result result() {
    std::lock_guard lk(mu);
    return last;
  }
};

// Polls pred on the calling thread every 5 ms and returns as soon as it holds, so a long limit
// costs time only when a test fails. The call after the loop gives one last chance when the thread
// was held up past the deadline. The predicate must take whatever locks its data needs.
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
  // The limit counts from here and bounds the asynchronous handshake below. Synchronous calls such
  // as the connect do not obey it.
  beast::get_lowest_layer(ws).expires_after(5s);
  beast::get_lowest_layer(ws).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  beast::websocket::response_type res;
  beast::error_code ec;
  // The asynchronous handshake keeps the refusal's status in res.
  ws.async_handshake(res, "127.0.0.1", target, [&](beast::error_code e) { ec = e; });
  // Returns once the handshake's handler has run, since the context has no other work. From here
  // on ec and res hold the outcome.
  ioc.run();
  ioc.restart();
  // A declined upgrade is an outcome the callers test for, such as 401 for a used ticket. Any
  // other error means the handshake itself broke, and that fails the test on the spot.
  if (ec && ec != beast::websocket::error::upgrade_declined) ADD_FAILURE() << ec.message();
  if (!ec) {
    // The outcome of the close is not looked at: ec is reused only because the call needs
    // somewhere to put it, and the handshake has already succeeded.
    ws.close(beast::websocket::close_code::normal, ec);
    return 101;
  }
  return static_cast<int>(res.result_int());
}

// A bare websocket client of one account, as a test drives the world with:
// synchronous, each read bounded by a time limit.
class RawSocket {
 public:
  // Gets a ticket with token and opens the socket with the given extra headers.
  RawSocket(int port, const std::string& token, std::vector<std::pair<std::string, std::string>> headers = {},
            const std::string& world = "w1")
      : ws_(ioc_) {
    // Opening takes two steps: an HTTP request with the session token earns a ticket, and the
    // ticket then opens the websocket. If either step fails the test is marked failed and open_
    // stays false, so the destructor sends no close.
    httplib::Client http("127.0.0.1", port);
    auto r = http.Post("/" + world + "/api/ws-ticket", {{"Authorization", "Bearer " + token}}, "", "application/json");
    if (!r || r->status != 200) {
      // A constructor cannot use the ASSERT macros, because they return from the function with a
      // value. The failure is recorded and the constructor left by hand.
      ADD_FAILURE() << "no ticket";
      return;
    }
    std::string ticket = json::parse(r->body)["ticket"];
    namespace beast = boost::beast;
    boost::asio::ip::tcp::resolver resolver(ioc_);
    beast::get_lowest_layer(ws_).expires_after(5s);
    beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    // Must be set before the handshake, because the decorator runs on the upgrade request while
    // that is being built. It holds its own copy of headers, and set() replaces a field of the
    // same name, so a given User-Agent takes the place of the default one.
    ws_.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
      for (auto& [k, v] : headers) req.set(k, v);
    }));
    beast::error_code ec;
    // The path names neither world nor account. The ticket is what ties the socket to both, which
    // is why the world matters only in the request above.
    ws_.handshake("127.0.0.1", "/ws?ticket=" + ticket, ec);
    if (ec) ADD_FAILURE() << ec.message();
    open_ = !ec;
  }
  ~RawSocket() {
    // A socket that never opened, or whose last read failed, has nothing left to close.
    if (!open_) return;
    boost::beast::error_code ec;
    boost::beast::get_lowest_layer(ws_).expires_after(2s);
    // The error is dropped on purpose: the server may have ended the socket already, as it does in
    // the tests that replace a connection.
    ws_.close(boost::beast::websocket::close_code::normal, ec);
  }

  void send(const json& m) {
    boost::beast::error_code ec;
    ws_.text(true);
    // The string from dump() lives until the end of this statement, which is long enough because
    // write() returns only when it is done. An asynchronous write would need the text kept
    // elsewhere.
    ws_.write(boost::asio::buffer(m.dump()), ec);
    if (ec) ADD_FAILURE() << ec.message();
  }
  // The next message, or null when none comes within the limit or the socket ends.
  json next(std::chrono::milliseconds limit = 5s) {
    boost::beast::flat_buffer buf;
    boost::beast::error_code ec;
    // The stream's time limit holds for asynchronous reads only; one that
    // runs out ends the socket.
    boost::beast::get_lowest_layer(ws_).expires_after(limit);
    // The handler only stores the error. The read is driven to its end by run() below, so next()
    // behaves like a blocking call with a time limit.
    ws_.async_read(buf, [&](boost::beast::error_code e, std::size_t) { ec = e; });
    // An earlier run() leaves the context stopped. Without the restart, run() would return at
    // once, ec would stay empty, and the empty buffer would be taken for a message.
    ioc_.restart();
    ioc_.run();
    // A time limit that runs out ends up here as well, and after it this socket cannot be read
    // again. A test that waits for silence this way has to open a new RawSocket to go on.
    if (ec) {
      error_ = ec;
      open_ = false;
      return nullptr;
    }
    // Parses without exceptions. Text that is not JSON gives a discarded value, which is_null()
    // tells apart from the null of an ended socket.
    return json::parse(boost::beast::buffers_to_string(buf.data()), nullptr, false);
  }
  // Messages up to and including the result of order id.
  std::vector<json> untilResult(int64_t id) {
    // When the result arrives it is the last element, with whatever the server sent before it in
    // front. A request for two chunks gives three elements: two chunks, then the result. If the
    // socket ends first the list stops without a result, so callers check its size or its last
    // element.
    std::vector<json> got;
    for (json m = next(); !m.is_null(); m = next()) {
      got.push_back(m);
      if (m["type"] == "result" && m["id"] == id) break;
    }
    return got;
  }
  // The error of the last read that failed, which tells an orderly close from a cut or a time-out.
  boost::beast::error_code error() const { return error_; }
  // The code and text of the server's close frame, filled in once a read has ended with that
  // close.
  boost::beast::websocket::close_reason reason() const { return ws_.reason(); }

 private:
  // Declared before ws_, which is built on it: members are destroyed in reverse order, so the
  // stream goes before its context.
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::error_code error_;
  bool open_ = false;
};

// The ids of the entities of a list.
std::set<int64_t> idsOf(const json& entities) {
  // A set makes comparisons independent of the order in which the server lists entities. It also
  // folds duplicates, so an entity listed twice would not show here.
  std::set<int64_t> out;
  for (auto& e : entities) out.insert(e["id"].get<int64_t>());
  return out;
}

// The exact set of entity ids in ada's first snapshot of w1, grouped by what brings them into
// sight. It mirrors the peer's fixture, so an entity added there, or a changed sight range, needs
// a change here too. The far tree 9007 is left out because ada sees it only after a unit walks
// there.
const std::set<int64_t> kAdaSees = {5001, 5002, 5003, 5004, 5005, 5006, 5350, 5351, 9009, 5201, 5301, 5302, 5303, 5304, 5305, 5306, 5307, 5333,
                                    5308, 5309, 5310, 5311, 5312, 5313, 5314, 5315, 5316, 7001, 7002, 7003,
                                    7102, 8001, 20901, 20902, 20903, 9004, 9005, 9006, 9008,
                                    // the terrain's lake of 3 x 3, the river and the lake tile ada dug
                                    9101, 9102, 9103, 9104, 9105, 9106, 9107, 9108, 9109, 9110, 9111, 9112, 9113,
                                    9114, 9115, 9116, 9117, 9118, 9119, 9120,
                                    // two transports and the troops beside them
                                    7601, 7602, 7603, 7604, 7605,
                                    // the armories of Aldermoor Keep (levels 2 and 3, one unfinished)
                                    5410, 5411, 5412,
                                    // the outpost near (60, 60) and what its troops see (not rook's castle)
                                    5321, 5322, 5323, 5324, 5325, 5326, 5327, 5401, 5402, 7301, 7302, 7303, 7304,
                                    7305, 7306, 7307, 7308, 7309, 7310, 7401, 7402,
                                    // the army's troops near (143, 102) and the others' units among them
                                    7501, 7502, 7503, 7504, 7505, 7506, 7507, 7508, 7509, 7510, 7511, 7512,
                                    // the Iron Pact's standing structures and what they show: its
                                    // buildings, heroes, a foreign outpost, a troop of the Ruined, ada's two
                                    // troops beside the headquarters
                                    9001, 9003, 20001, 20002, 20003, 20010, 20011, 20012, 20020, 20021, 20022,
                                    20023, 20030, 20040, 20041,
                                    // the outposts with the gates, the bunker and the towers, seen
                                    // through those standing buildings of the Iron Pact
                                    21000, 21001, 21002, 21003, 21004, 21010, 21011, 21012, 21013, 21014, 21020,
                                    21030, 21031, 21032, 21033};

// Gives each test a peer of its own with a fresh world, and ada signed in on the login side. Tests
// then reach the world in one of two ways: open() runs the real client link with a reader thread,
// while RawSocket reads message by message on the test's own thread, where the exact order of
// messages matters.
class WorldPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::peer::PeerOptions o;
    o.fixtures = QM_PEER_FIXTURES;
    o.control = true;
    o.quiet = true;
    // Port 0 lets the system pick a free port, so that tests can run side by side. worldPort()
    // tells which one it became, and url_ is built from that after the start.
    o.worldPort = 0;
    peer_ = std::make_unique<qm::peer::Peer>(o);
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    world_ = peer_->world();
    // Later tests use world_ without a check, so a peer that came up without its world side must
    // stop the test here.
    ASSERT_NE(world_, nullptr);
    url_ = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    token_ = signIn("ada", "correct horse battery staple");
    ASSERT_FALSE(token_.empty());
  }
  void TearDown() override {
    // Assigning an empty jthread asks the running reader to stop and joins it. That must come
    // before conn_ is dropped, because the read loop works on *conn_ by reference.
    reader_ = {};
    conn_.reset();
    // SetUp may have failed before the peer was made, and TearDown runs all the same.
    if (peer_) peer_->stop();
  }

  // Signs in through the real login client and gives back the session token, or an empty string
  // when the login fails, so that the caller can assert on it.
  std::string signIn(const char* login, const char* password) {
    qm::auth::Client c;
    c.BaseURL = "http://127.0.0.1:" + std::to_string(peer_->port());
    auto s = c.LoginWith(qm::auth::Ctx::withTimeout(30s), login, password, "", nullptr);
    return s ? s->Token : std::string();
  }

  // Dial options whose Sleep returns at once, so that a test of the waiting line takes no real
  // time. Each wait that was asked for is noted in waits when one is given. The vector is held by
  // pointer and must outlive the dial.
  static game::DialOptions noWaits(std::vector<std::chrono::milliseconds>* waits = nullptr) {
    game::DialOptions d;
    d.Sleep = [waits](std::chrono::milliseconds w, std::stop_token st) {
      if (waits) waits->push_back(w);
      // True tells the dial to go on as if the time had passed, false that it was stopped during
      // the wait.
      return !st.stop_requested();
    };
    return d;
  }

  // Opens the link and starts a reader that routes results to orders_.
  void open() {
    // The ASSERT macros leave only this function when they fail. Callers therefore wrap open() in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with a null conn_.
    auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_);
    ASSERT_TRUE(c) << c.error().text();
    conn_ = *c;
    // The client can finish its handshake before the server has counted the socket. Waiting for
    // the count makes sure that a push or a kill right after open() finds it.
    ASSERT_TRUE(eventually([&] { return world_->openSockets() == 1; }));
    game::ReaderHooks h;
    // The hooks run on the reader thread, so they take mu_ before they touch the lists the test
    // thread reads.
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
    // The lambda holds its own copy of the hooks, since h ends with this function. The stop token
    // is the one TearDown triggers.
    reader_ = std::jthread([this, h](std::stop_token st) { game::ReadLoop(*conn_, orders_, h, st); });
    // The socket opens with the player's snapshot and vision; the tests
    // below look at what comes after.
    ASSERT_TRUE(eventually([&] { return locked(messages_) == std::vector<std::string>{"snapshot", "vision"}; }));
    // Taken only after the wait above, because locked() takes the same mutex and std::mutex cannot
    // be locked twice by one thread. With the list emptied, tests can compare messages_ with
    // exactly what they caused.
    std::lock_guard lk(mu_);
    messages_.clear();
  }

  // Copies a list under mu_, so that it can be compared while the reader goes on adding to it. It
  // must not be called with mu_ already held.
  template <class T>
  std::vector<T> locked(const std::vector<T>& v) {
    std::lock_guard lk(mu_);
    return v;
  }

  std::unique_ptr<qm::peer::Peer> peer_;
  // Belongs to peer_ and is valid only as long as that is.
  qm::peer::WorldServer* world_ = nullptr;
  std::string url_, token_;
  std::shared_ptr<game::Conn> conn_;
  // The orders still waiting for an answer. SendOrder enters them on the test thread, and the
  // reader completes them when a result arrives or the link ends.
  game::Orders orders_;
  std::mutex mu_;
  std::vector<std::string> messages_, problems_, ended_;
  bool endedTooBig_ = false;
  // Declared last so that it is destroyed, and thereby joined, before the mutex, the lists and the
  // orders its thread uses.
  std::jthread reader_;
};

// The token comes from the login side and is presented to the world side, so this also checks that
// the two halves of the peer share their sessions.
TEST_F(WorldPeer, WhoAmIWithTheLoginSessionToken) {
  auto me = game::WhoAmI(game::Ctx::withTimeout(20s), token_, url_);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->Account.ID, "1001");
  EXPECT_EQ(me->Account.Username, "ada");
  EXPECT_EQ(me->World, "w1");
  EXPECT_TRUE(me->Joined);
  // Player is kept as JSON text, not as a decoded record. For an account that has not joined the
  // text is "null", as the join test below shows.
  EXPECT_EQ(json::parse(me->Player)["handle"], "ada");

  // A token the login side never gave, and none at all, are refused.
  for (std::string bad : {std::string("not-a-session"), std::string()}) {
    auto r = game::WhoAmI(game::Ctx::withTimeout(20s), bad, url_);
    ASSERT_FALSE(r);
    // api() is set when the server itself answered with a refusal. It is checked first because the
    // next lines dereference it.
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
  // The text of a refusal is put together from the status, the server's code and its message, in
  // that order.
  EXPECT_EQ(missing.error().text(), "HTTP 404 not_found: No such player");
}

TEST_F(WorldPeer, JoinOnceThenAlreadyJoined) {
  std::string mira = signIn("mira", "staff keys open doors");
  ASSERT_FALSE(mira.empty());
  // Mira has no player in w2 at the start, which makes it the world where a first join can be
  // seen.
  std::string w2 = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w2";
  auto before = game::WhoAmI(game::Ctx::withTimeout(20s), mira, w2);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_FALSE(before->Joined);
  EXPECT_EQ(before->Player, "null");
  auto first = game::Join(game::Ctx::withTimeout(20s), mira, 2, 0, w2);
  ASSERT_TRUE(first) << first.error().text();
  // Join succeeds in both cases. The value tells them apart: true when this call made the player,
  // false when there was one already.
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
  // Ids count up from 1 for a fresh Orders, so the first order of a test has id 1.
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
  // Messages of one socket are read in the order they were sent. Once the reader has told of the
  // tick, the late result in front of it has been handled, and the count below is final.
  ASSERT_TRUE(eventually([&] { return !locked(messages_).empty(); }));
  EXPECT_EQ(seen.count(), 1);
}

TEST_F(WorldPeer, MeRequestAnswersWithMe) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(conn_->RequestMe(game::Ctx::withTimeout(10s)));
  ASSERT_TRUE(eventually([&] { return locked(messages_) == std::vector<std::string>{"me"}; }));
  // The request carries no id. Its answer is therefore a message of type "me" seen by onMessage,
  // and not a result routed to an order.
  EXPECT_EQ(json::parse(world_->received().at(0)), (json{{"op", "me"}}));
}

TEST_F(WorldPeer, OrderFieldsNamedIdOrOpAreRefused) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The client adds id and op itself, so a field of either name would clash with them. Both are
  // refused, even when another field beside them is fine.
  for (json fields : {json{{"id", 99}}, json{{"op", "delete_castle"}, {"x", 1}}}) {
    auto r = conn_->Command(game::Ctx::withTimeout(10s), 5, "move", fields);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(game::ErrReservedField));
    // Through the order path the completion hears it once, at once.
    Seen seen;
    game::SendOrder(*conn_, orders_, "move", fields, seen.fn());
    // Needs no wait: for an order that cannot be sent, the completion runs before SendOrder
    // returns.
    EXPECT_EQ(seen.count(), 1);
    EXPECT_EQ(seen.result().Error, game::CodeNotSent);
  }
  // The refusal is local. Nothing reached the server, no order was left waiting and the link stays
  // open.
  EXPECT_TRUE(world_->received().empty());
  EXPECT_EQ(orders_.waiting(), 0u);
  EXPECT_FALSE(conn_->closed());
}

TEST_F(WorldPeer, SocketKilledMidOrderCompletesItOnceWithConnectionLost) {
  ASSERT_NO_FATAL_FAILURE(open());
  // A stalled world still records what it receives but gives no answers, which keeps both orders
  // in flight until the sockets are cut.
  world_->stall(true);
  Seen a, b;
  game::SendOrder(*conn_, orders_, "train", json{{"kind", 3}}, a.fn());
  game::SendOrder(*conn_, orders_, "build", nullptr, b.fn());
  // Both orders must have arrived before the cut. Otherwise one could fail as not sent, which is a
  // different outcome from a lost connection.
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
  // There is no link to wait on, so the completion has already run by the time SendOrder returns.
  EXPECT_EQ(c.count(), 1);
  EXPECT_EQ(c.result().Error, game::CodeNotSent);
  // Leaves time for a wrong second call to show. One call each for a, b and c makes the 3 below.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(a.count() + b.count() + c.count(), 3);
}

TEST_F(WorldPeer, UnansweredOrderCompletesOnceAtItsTimeOut) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->stall(true);
  Seen seen;
  // The last argument is this order's own time limit, kept short so that the test does not have to
  // wait for the usual one.
  int64_t id = game::SendOrder(*conn_, orders_, "research", nullptr, seen.fn(), 300ms);
  ASSERT_TRUE(eventually([&] { return seen.count() == 1; }, 3s));
  EXPECT_EQ(seen.result().Error, game::CodeNoAnswer);
  // The answer that comes late finds nothing to call; the link goes on.
  world_->push(json{{"type", "result"}, {"id", id}, {"ok", true}}.dump());
  world_->stall(false);
  Seen next;
  // This order does double duty: its answer shows that the link still works, and as it comes after
  // the late result it also shows that the late result has been dealt with before seen is counted
  // again.
  game::SendOrder(*conn_, orders_, "set_view", json{{"x", 1}, {"y", 1}}, next.fn());
  ASSERT_TRUE(eventually([&] { return next.count() == 1; }));
  EXPECT_TRUE(next.result().OK);
  EXPECT_EQ(seen.count(), 1);
}

TEST_F(WorldPeer, TextThatIsNotJsonIsAProblemAndTheLinkGoesOn) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->push("this is not json {");
  world_->push(R"({"type":"result","id":"seven"})");  // a result that does not decode
  world_->push(R"({"type":"change","entity":{"id":5}})");
  // The change is the last of the three pushes, so when it has been told the two bad texts before
  // it have been handled. That is why the problems can be counted without a wait.
  ASSERT_TRUE(eventually([&] { return locked(messages_).size() == 1; }));
  EXPECT_EQ(locked(problems_).size(), 2u);
  EXPECT_EQ(locked(messages_)[0], "change");
  Seen seen;
  game::SendOrder(*conn_, orders_, "set_view", json{{"x", 1}, {"y", 1}}, seen.fn());
  ASSERT_TRUE(eventually([&] { return seen.count() == 1; }));
  EXPECT_TRUE(seen.result().OK);
  EXPECT_TRUE(locked(ended_).empty());
  // An order the world does not know is refused, never taken as done.
  Seen unknown;
  // The name is misspelt on purpose, to stand for an op the world does not have.
  game::SendOrder(*conn_, orders_, "set_veiw", json{{"x", 1}, {"y", 1}}, unknown.fn());
  ASSERT_TRUE(eventually([&] { return unknown.count() == 1; }));
  EXPECT_FALSE(unknown.result().OK);
  EXPECT_EQ(unknown.result().Error, "unknown_op");
}

TEST_F(WorldPeer, MessageOverTheReadLimitEndsTheLinkCleanly) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Exactly at the limit is still read.
  world_->pushLarge(game::ReadLimit);
  // The message is as large as the client accepts, so the limit is longer than the usual 5 s.
  ASSERT_TRUE(eventually([&] { return locked(messages_).size() == 1; }, 10s));
  world_->stall(true);
  Seen waiting;
  game::SendOrder(*conn_, orders_, "train", nullptr, waiting.fn());
  // Makes sure the order is on the server, unanswered, before the oversized message ends the link.
  // It is then completed as lost and not as unsent.
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 1; }, 5s));
  world_->pushLarge(game::ReadLimit + 1);
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1; }, 10s));
  {
    // endedTooBig_ is a plain bool written by the reader thread, and locked() only copies lists,
    // so the mutex is taken by hand. The block lets it go before the waits below.
    std::lock_guard lk(mu_);
    EXPECT_TRUE(endedTooBig_) << ended_[0];
  }
  // No wait here: the check expects the read loop to have completed the waiting orders before it
  // called onEnd.
  EXPECT_EQ(waiting.count(), 1);
  EXPECT_EQ(waiting.result().Error, game::CodeConnectionLost);
  // The client ended it with a closing handshake of its own ("too big").
  ASSERT_TRUE(world_->waitUntil([&] { return world_->closes().size() == 1; }, 5s));
  // 1009 is the websocket protocol's close code for a message that is too big to process.
  EXPECT_EQ(world_->closes()[0]["code"], 1009);
}

TEST_F(WorldPeer, CloseSaysByeWithNormalClosure) {
  ASSERT_NO_FATAL_FAILURE(open());
  Seen seen;
  world_->stall(true);
  game::SendOrder(*conn_, orders_, "train", nullptr, seen.fn());
  // Wait until the order has arrived, so that Close() meets an order that is really in flight.
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 1; }, 5s));
  conn_->Close();
  ASSERT_TRUE(world_->waitUntil([&] { return world_->closes().size() == 1; }, 5s));
  // The server must see both the code for a normal closure and the word, which shows a closing
  // handshake and not just a dropped connection.
  EXPECT_EQ(world_->closes()[0], (json{{"code", 1000}, {"reason", "bye"}}));
  // The reader's Read fails, and the order waiting completes once.
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1 && seen.count() == 1; }));
  EXPECT_EQ(seen.result().Error, game::CodeConnectionLost);
  EXPECT_TRUE(conn_->closed());
  auto after = conn_->RequestMe(game::Ctx::withTimeout(1s));
  ASSERT_FALSE(after);
  // A request on a closed link fails with an error of its own, so callers can tell their own
  // Close() from a network fault.
  EXPECT_TRUE(after.error().is(game::ErrClosed));
  conn_->Close();  // twice is harmless
  ASSERT_TRUE(eventually([&] { return world_->openSockets() == 0; }));
}

TEST_F(WorldPeer, ConcurrentSendsArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(open());
  // With the world stalled the server only records the messages, which leaves the sending side as
  // the thing under test.
  world_->stall(true);
  // 6 threads with 40 messages each make 240. The padding runs from 0 characters (t = 0, i = 0) to
  // 5 * 7919 + 39 * 131 = 44704, so short and long messages compete for the socket.
  constexpr int kThreads = 6, kEach = 40;
  {
    // The threads are joined when this block ends, so no send is still running when the messages
    // are counted.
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
    // Parsed without exceptions, so that a garbled message fails the assertion below with its
    // first 80 characters shown.
    json j = json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << text.substr(0, 80);
    int t = j["t"], i = j["i"];
    // The padding can be worked out again from t and i, and each thread uses its own letter.
    // Pieces of two messages run together would show as a wrong length or a foreign letter.
    EXPECT_EQ(j["pad"].get<std::string>(), std::string((t * 7919 + i * 131) % 70000, 'a' + t));
    seen.insert({t, i});
  }
  // 240 messages arrived and 240 different pairs were seen, so none was lost and none came twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(WorldPeer, TicketThroughAQueueOfTwoPlaces) {
  struct Case {
    // Whether the server hands out the place in the line in a response header or in the body. The
    // client has to find it in both and send it back in the same way.
    bool placeInHeader;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.placeInHeader ? "place in header" : "place in body");
    // Two places at 3 s each. The first answer is place 2 with 2 * 3 = 6 s to go, the next place 1
    // with 3 s, and the third request gets the ticket.
    world_->queue(2, 3, c.placeInHeader);
    std::vector<std::pair<int64_t, int64_t>> places;
    std::vector<std::chrono::milliseconds> waits;
    // The peer keeps the requests of its whole life, so this case looks only at those from here
    // on.
    size_t before = world_->requests().size();
    auto conn = game::Connect(
        game::Ctx::withTimeout(20s), token_, [&](int64_t pos, int64_t eta) { places.emplace_back(pos, eta); }, url_,
        noWaits(&waits));
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{2, 6}, {1, 3}}));
    // The client waits 3 s each time before it asks again, and not the whole estimate of 6 s, so
    // it hears of its progress in the line.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{3s, 3s}));
    // The first attempt has no place; the others bring it back.
    json reqs = world_->requests();
    std::vector<std::string> sent;
    for (size_t i = before; i < reqs.size(); ++i)
      if (reqs[i]["path"] == "/w1/api/ws-ticket") sent.push_back(reqs[i]["headers"].value("X-QM-Ticket", ""));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "");
    EXPECT_FALSE(sent[1].empty());
    // The place is the same text both times. A client that dropped it after the first use would
    // lose its turn.
    EXPECT_EQ(sent[1], sent[2]);
    (*conn)->Close();
  }
}

TEST_F(WorldPeer, TicketAnswersThatKeepOrEndTheWait) {
  // 202 without a place keeps none; busy keeps waiting with (0, 0); then a ticket.
  // Estimates past the limits are told as 0..QueueEtaMax, so that the
  // caller can add to them.
  world_->scriptTicket(202, json{{"position", 4}});
  // The largest possible estimate must come out as QueueEtaMax, and the smallest, in the next
  // answer, as 0.
  world_->scriptTicket(202, json{{"position", 3}, {"eta_seconds", INT64_MAX}, {"retry_after", 1}});
  world_->scriptTicket(202, json{{"position", 2}, {"eta_seconds", INT64_MIN}, {"retry_after", 1}});
  world_->scriptTicket(503, json{{"error", "busy"}, {"retry_after", 2}});
  std::vector<std::pair<int64_t, int64_t>> places;
  std::vector<std::chrono::milliseconds> waits;
  auto conn = game::Connect(
      game::Ctx::withTimeout(20s), token_, [&](int64_t p, int64_t e) { places.emplace_back(p, e); }, url_,
      noWaits(&waits));
  ASSERT_TRUE(conn) << conn.error().text();
  // One report for each of the four scripted answers. A missing estimate reads as 0, and "busy"
  // names no place at all, so it is told as (0, 0).
  EXPECT_EQ(places, (std::vector<std::pair<int64_t, int64_t>>{{4, 0}, {3, game::QueueEtaMax}, {2, 0}, {0, 0}}));
  // The first answer gave no retry_after and was waited on for 1 s. The others wait as long as the
  // server said, the last one 2 s.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 1s, 1s, 2s}));
  (*conn)->Close();

  // Any other answer ends at once with the server's refusal.
  struct Case {
    int status;
    json body;
    std::string text;
  };
  // The second case is the odd one: a 200 without a ticket counts as a failure too, and with no
  // code or message to show, its text is the bare status.
  for (const Case& c : {Case{503, json{{"error", "maintenance"}, {"message", "Back soon"}}, "HTTP 503 maintenance: Back soon"},
                        Case{200, json::object(), "HTTP 200"},
                        Case{403, json{{"error", "banned"}, {"message", "No."}}, "HTTP 403 banned: No."}}) {
    world_->scriptTicket(c.status, c.body);
    std::vector<std::chrono::milliseconds> none;
    auto r = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_, noWaits(&none));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
    // No wait was asked for, so the client did not try again after a refusal.
    EXPECT_TRUE(none.empty());
  }
}

TEST_F(WorldPeer, LineThatWouldOutlastItsLimitEndsBeforeTheWait) {
  // Five places at 2 s each, so the line asks for a wait of 2 s, more than the whole time allowed
  // for it below.
  world_->queue(5, 2);
  game::DialOptions d = noWaits();
  int sleeps = 0;
  // Counts the waits and, through the comma operator, returns true, which would let the dial go
  // on.
  d.Sleep = [&](std::chrono::milliseconds, std::stop_token) { return ++sleeps, true; };
  d.Line = 1500ms;  // the first wait of 2 s would pass it
  auto r = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_, d);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().api()->Status, 503);
  EXPECT_EQ(r.error().api()->Code, "queue_timeout");
  // The limit is compared with the wait to come, not checked after it: 2 s would pass 1.5 s, so
  // the dial gives up at once and spares the player a pointless wait.
  EXPECT_EQ(sleeps, 0);
}

TEST_F(WorldPeer, TicketIsCheckedOnceAndExpires) {
  int port = peer_->worldPort();
  httplib::Client http("127.0.0.1", port);
  // Asks for a fresh ticket over plain HTTP, without opening a socket. An empty string stands for
  // a failure.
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

  // Must be taken before the clock is moved, since it is this ticket's age that the next handshake
  // tests.
  std::string old = ticket();
  httplib::Client ctl("127.0.0.1", peer_->port());
  // The clock is moved through the login side's port, though it is the world side's ticket that
  // expires by it. This replaces a real wait of 31 s.
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 31000}}.dump(), "application/json"));
  EXPECT_EQ(handshake(port, "/ws?ticket=" + old), 401) << "an expired ticket";

  // Without a session there is no ticket.
  auto r = http.Post("/w1/api/ws-ticket", "", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  // A dial refused by the server says so, without the ticket in its words.
  world_->scriptTicket(200, json{{"ticket", "secret-made-up-ticket"}});
  // The scripted ticket was not issued by the server, so the HTTP step succeeds and the websocket
  // handshake is refused.
  auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().text().find("HTTP 401"), std::string::npos) << c.error().text();
  // Error texts may end up in logs or on the screen, and a ticket is a credential, so it must not
  // appear in them.
  EXPECT_EQ(c.error().text().find("secret-made-up-ticket"), std::string::npos);
}

TEST_F(WorldPeer, InsecureWorldAddressSendsNothing) {
  size_t before = world_->requests().size();
  // The peer's own address is plain http too, but on loopback, and the client accepts that. Plain
  // http to another host is refused before a request is made.
  auto r = game::Connect(game::Ctx::withTimeout(5s), token_, nullptr, "http://192.168.7.7:1/w1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(game::ErrInsecureURL));
  EXPECT_EQ(world_->requests().size(), before);
}

// ---- the world: map, fog, orders and pushed changes --------------------------------

TEST_F(WorldPeer, SocketOpensWithSnapshotAndVisionThroughTheFog) {
  std::string mira = signIn("mira", "staff keys open doors");
  RawSocket a(peer_->worldPort(), token_, {{"X-QM-Device", "0123456789abcdef01234567"}, {"X-QM-Hw", "hw-tag"},
                                           {"User-Agent", "Quellmarch/0.01.71-ALPHA"}});
  RawSocket m(peer_->worldPort(), mira);  // no identity headers: still opened

  // The two reads happen in the order written, because each declarator is evaluated in full before
  // the next. That matches the order in which the server opens a socket: snapshot first, then
  // vision.
  json snap = a.next(), vision = a.next();
  ASSERT_EQ(snap["type"], "snapshot");
  EXPECT_GT(snap["server_time"].get<int64_t>(), 0);
  {
    // The ids apart from kAdaSees, either way, name a change of sight at once.
    const std::set<int64_t> seen = idsOf(snap["entities"]);
    // Filled only to make a failure readable: the difference between two long sets is hard to find
    // in the sets themselves.
    std::string extra, missing;
    for (int64_t id : seen) if (!kAdaSees.contains(id)) extra += " " + std::to_string(id);
    for (int64_t id : kAdaSees) if (!seen.contains(id)) missing += " " + std::to_string(id);
    EXPECT_EQ(seen, kAdaSees) << "mira's castle and the far tree stay under the fog; seen besides:" << extra
                              << "; not seen:" << missing;
  }
  ASSERT_EQ(vision["type"], "vision");
  // Rectangles are [x1, y1, x2, y2] with both corners included, so this is a map of 256 by 256
  // cells.
  EXPECT_EQ(vision["rect"], json::parse("[0,0,255,255]"));
  // A square of 25 by 25 cells, 12 each way around (120, 85). The list may hold other rectangles,
  // so this one is searched for and not expected at a fixed index.
  EXPECT_TRUE(std::ranges::count(vision["visible"], json::parse("[108,73,132,97]")) == 1) << vision["visible"];

  json msnap = m.next();
  // Her own castle and troops, and what her empire's outpost (20003) sees
  // around it: the Iron Pact's headquarters and the objects beside it.
  EXPECT_EQ(idsOf(msnap["entities"]), (std::set<int64_t>{5101, 5102, 7101, 7102, 9001, 20003, 20020, 20030, 20040, 20041}));

  // Handshakes are kept in the order the sockets opened, so index 0 is ada's and index 1 is
  // mira's.
  json hs = world_->handshakes();
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(hs[0]["account"], 1001);
  EXPECT_EQ(hs[0]["world"], "w1");
  EXPECT_EQ(hs[0]["headers"]["X-QM-Device"], "0123456789abcdef01234567");
  EXPECT_EQ(hs[0]["headers"]["X-QM-Hw"], "hw-tag");
  EXPECT_EQ(hs[0]["headers"]["User-Agent"], "Quellmarch/0.01.71-ALPHA");
  EXPECT_FALSE(hs[1]["headers"].contains("X-QM-Device"));
}

TEST_F(WorldPeer, MoveOrderIsCheckedThenMovesAndArrives) {
  RawSocket a(peer_->worldPort(), token_);
  // Drops the snapshot and the vision that open each socket, so that the next read belongs to the
  // test's own orders.
  a.next(), a.next();
  struct Case {
    json fields;
    const char* error;
  };
  // Raised before each use, so the refused orders carry ids 2 to 7 and a late answer to one could
  // not be taken for another's.
  int64_t id = 1;
  for (auto& c : {Case{{{"entity", 7101}, {"x", 43}, {"y", 209}}, "forbidden"},  // mira's unit
                  Case{{{"entity", 5002}, {"x", 130}, {"y", 85}}, "forbidden"},  // a building of ada's
                  Case{{{"entity", 424242}, {"x", 1}, {"y", 1}}, "not_found"},
                  Case{{{"entity", 7001}, {"x", 300}, {"y", 10}}, "bad_target"},
                  Case{{{"entity", 7001}, {"x", 122}, {"y", 83}}, "bad_target"},  // where it stands
                  Case{{{"entity", 7001}, {"x", 120}, {"y", 85}}, "occupied"}}) {
    json order = c.fields;
    order["id"] = ++id;
    order["op"] = "move";
    a.send(order);
    auto got = a.untilResult(id);
    // Just the result and no change before it. The check of the unit's position after the loop
    // confirms the same from the server's side.
    ASSERT_EQ(got.size(), 1u) << "a refused order changes nothing: " << c.fields;
    EXPECT_EQ(got[0]["ok"], false);
    EXPECT_EQ(got[0]["error"], c.error) << c.fields;
    EXPECT_TRUE(got[0]["message"].get<std::string>().starts_with("world: "));
  }
  EXPECT_EQ(world_->entity(7001)["x"], 122);

  // Together with t1 this brackets the moment the server took the order. The exact moment is
  // unknown, so the arrival is checked against both ends.
  int64_t t0 = peer_->nowMs();
  a.send({{"id", 50}, {"op", "move"}, {"entity", 7001}, {"x", 125}, {"y", 80}});
  json res = a.next(), moving = a.next();
  int64_t t1 = peer_->nowMs();
  ASSERT_EQ(res["type"], "result");
  EXPECT_EQ(res["ok"], true);
  // From (122, 83) to (125, 80) is 3 cells across and 3 up. The distance is the larger of the two,
  // 3 and not 6, so a diagonal step counts as one.
  EXPECT_EQ(res["data"]["distance"], 3);
  EXPECT_DOUBLE_EQ(res["data"]["seconds"].get<double>(), 3.0);
  ASSERT_EQ(moving["type"], "change");
  EXPECT_EQ(moving["kind"], "move");
  EXPECT_EQ(moving["entity"]["x"], 122) << "it stands where it was until it arrives";
  EXPECT_EQ(moving["entity"]["move"]["to_x"], 125);
  EXPECT_EQ(moving["entity"]["move"]["to_y"], 80);
  // Three cells at a second each, by the peer's clock.
  int64_t arrives = moving["entity"]["move"]["arrives_at"];
  EXPECT_GE(arrives, t0 + 3000);
  EXPECT_LE(arrives, t1 + 3000);

  // Ends the journeys under way without moving the clock, so the test does not wait out the 3 s.
  world_->finishMoves();
  json arrived = a.next();
  ASSERT_EQ(arrived["type"], "change");
  EXPECT_EQ(arrived["kind"], "arrive");
  EXPECT_EQ(arrived["entity"]["x"], 125);
  EXPECT_EQ(arrived["entity"]["y"], 80);
  EXPECT_FALSE(arrived["entity"].contains("move"));
  EXPECT_EQ(world_->entity(7001)["x"], 125);

  // Without a script the journey ends when the peer's clock reaches its arrival.
  EXPECT_EQ(a.next()["type"], "vision") << "its sight moved with it";
  a.send({{"id", 51}, {"op", "move"}, {"entity", 7001}, {"x", 125}, {"y", 70}});
  // The last element is the result itself, whatever was told before it.
  ASSERT_EQ(a.untilResult(51).back()["ok"], true);
  ASSERT_EQ(a.next()["kind"], "move");
  { json quiet = a.next(300ms); EXPECT_TRUE(quiet.is_null()) << "ten cells take ten seconds: " << quiet; }
  RawSocket again(peer_->worldPort(), token_);  // the timed-out read ended the first socket
  // The new socket has its own snapshot and vision to skip. The journey belongs to the world and
  // not to the socket, so it went on in between.
  again.next(), again.next();
  httplib::Client ctl("127.0.0.1", peer_->port());
  // From (125, 80) to (125, 70) is 10 cells at 1 s each, so moving the clock by 10000 ms reaches
  // the arrival.
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 10000}}.dump(), "application/json"));
  json late = again.next();
  EXPECT_EQ(late["kind"], "arrive") << late;
  EXPECT_EQ(late["entity"]["y"], 70);
}

TEST_F(WorldPeer, ArrivalLiftsAndDropsTheFogForItsOwnerOnly) {
  std::string mira = signIn("mira", "staff keys open doors");
  RawSocket a(peer_->worldPort(), token_);
  RawSocket m(peer_->worldPort(), mira);
  // Both sockets are cleared of their opening messages, so that anything mira receives later would
  // be a leak from ada's journey.
  a.next(), a.next(), m.next(), m.next();

  // Out to the far tree: ada sees it once her militia stands beside it.
  a.send({{"id", 1}, {"op", "move"}, {"entity", 7001}, {"x", 198}, {"y", 31}});
  ASSERT_EQ(a.untilResult(1).back()["ok"], true);
  ASSERT_EQ(a.next()["kind"], "move");
  world_->finishMoves();
  ASSERT_EQ(a.next()["kind"], "arrive");
  // The order after an arrival is fixed: the arrival itself, the new vision, then what came into
  // or went out of sight. The client thus knows the new fog before it hears of the tree.
  json vision = a.next();
  ASSERT_EQ(vision["type"], "vision");
  // A square of 9 by 9 cells, 4 each way around the unit at (198, 31). The tree at (200, 30) lies
  // inside it.
  EXPECT_TRUE(std::ranges::count(vision["visible"], json::parse("[194,27,202,35]")) == 1) << vision;
  json seen = a.next();
  EXPECT_EQ(seen["kind"], "seen");
  EXPECT_EQ(seen["entity"]["id"], 9007);

  // And back, rested (the way out took 76 of its 100 energy): the tree goes
  // out of sight again, with the place it was held at.
  ASSERT_TRUE(world_->change("rest", {{"id", 7001}, {"energy", 100}}));
  // From (198, 31) to (121, 83) is 77 cells, far more than the 24 energy left after the way out.
  // Without the rest above, this order could not be carried through.
  a.send({{"id", 2}, {"op", "move"}, {"entity", 7001}, {"x", 121}, {"y", 83}});
  // Only the last element is looked at, because a message about the unit's rest may come ahead of
  // the result.
  ASSERT_EQ(a.untilResult(2).back()["ok"], true);
  ASSERT_EQ(a.next()["kind"], "move");
  world_->finishMoves();
  ASSERT_EQ(a.next()["kind"], "arrive");
  ASSERT_EQ(a.next()["type"], "vision");
  json gone = a.next();
  EXPECT_EQ(gone["kind"], "remove");
  EXPECT_EQ(gone["entity"], (json{{"id", 9007}, {"x", 200}, {"y", 30}}));

  // Mira saw none of it.
  m.send({{"op", "me"}});
  // The first thing mira reads is the answer to her own request. Messages keep their order, so
  // nothing about ada's unit was sent to her before it.
  EXPECT_EQ(m.next()["type"], "me");
}

TEST_F(WorldPeer, ChunksAnswerWithWhatThePlayerSeesOrSame) {
  RawSocket a(peer_->worldPort(), token_);
  a.next(), a.next();
  // (3, 2) holds ada's castle; (1, 6) mira's, under the fog for ada.
  a.send({{"id", 900000001}, {"op", "chunks"}, {"want", json::parse("[[3,2],[1,6]]")}, {"drop", json::array()}});
  auto got = a.untilResult(900000001);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["type"], "chunk");
  EXPECT_EQ(got[0]["cx"], 3);
  EXPECT_EQ(got[0]["cy"], 2);
  EXPECT_TRUE(idsOf(got[0]["entities"]).contains(5001));
  // A chunk is 32 by 32 cells, so (3, 2) covers x 96 to 127 and y 64 to 95. Ada's sight of
  // [108,73,132,97] is cut to that area.
  EXPECT_TRUE(std::ranges::count(got[0]["visible"], json::parse("[108,73,127,95]")) == 1) << got[0]["visible"];
  EXPECT_EQ(got[1]["type"], "chunk");
  // The chunk is answered, but empty: the client learns neither what stands there nor that
  // something is hidden.
  EXPECT_TRUE(got[1]["entities"].empty()) << got[1]["entities"];
  EXPECT_TRUE(got[1]["visible"].empty());
  EXPECT_EQ(got[2]["data"]["sent"], 2);
  // The version of the chunk as sent. The client gives it back as the third number of a wanted
  // chunk to ask whether its copy is still good.
  uint64_t v = got[0]["v"];

  // The same version: "chunk_same"; after a change inside it: the chunk again.
  a.send({{"id", 900000002}, {"op", "chunks"}, {"want", json::array({json::array({3, 2, v})})}, {"drop", json::array()}});
  got = a.untilResult(900000002);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (json{{"type", "chunk_same"}, {"cx", 3}, {"cy", 2}, {"v", v}}));
  ASSERT_TRUE(world_->change("damage", {{"id", 5002}, {"hp", 450}}));
  // The change is pushed on its own as well. It is read here so that it does not turn up among the
  // messages of the next request.
  ASSERT_EQ(a.next()["entity"]["hp"], 450);
  a.send({{"id", 900000003}, {"op", "chunks"}, {"want", json::array({json::array({3, 2, v})})}, {"drop", json::array()}});
  got = a.untilResult(900000003);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["type"], "chunk");
  EXPECT_GT(got[0]["v"].get<uint64_t>(), v);

  // Chunks off the map, as a client near its edge asks for the ring around
  // its view, come empty: nothing on them, nothing seen, and no refusal.
  a.send({{"id", 900000004}, {"op", "chunks"}, {"want", json::parse("[[8,0],[-1,0],[3,-1],[7,8,1]]")},
          {"drop", json::array()}});
  got = a.untilResult(900000004);
  // Four answers, one for each wanted chunk, and the result. With 256 cells at 32 a chunk the
  // indexes on the map run from 0 to 7, so all four lie off it.
  ASSERT_EQ(got.size(), 5u);
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(got[i]["type"], "chunk") << got[i];
    EXPECT_TRUE(got[i]["entities"].empty()) << got[i];
    EXPECT_TRUE(got[i]["visible"].empty()) << got[i];
  }
  EXPECT_EQ(got[0]["cx"], 8);
  EXPECT_EQ(got[1]["cx"], -1);
  EXPECT_EQ(got[2]["cy"], -1);
  EXPECT_EQ(got[3], (json{{"type", "chunk_same"}, {"cx", 7}, {"cy", 8}, {"v", 1}})) << "an empty chunk never changes";
  // Counts the chunks sent in full. The one answered with "chunk_same" is not among them.
  EXPECT_EQ(got[4]["data"]["sent"], 3);

  // Requests the server refuses on its own.
  json tooMany = json::array();
  // 55 different chunks, from (0, 0) to (6, 6), all on the map. Their number alone is what makes
  // the request wrong.
  for (int i = 0; i < 55; ++i) tooMany.push_back({i % 8, i / 8});
  struct Case {
    json want, drop;
    const char* error;
  };
  int64_t id = 900000010;
  // The malformed entries in turn: a pair with one number missing, a coordinate one past the
  // 32-bit range, a fraction, a negative version, a text in place of the list, and a drop entry
  // with three numbers where a pair belongs.
  for (auto& c : {Case{tooMany, json::array(), "too_many_chunks"}, Case{json::parse("[[1]]"), json::array(), "bad_chunks"},
                  Case{json::parse("[[1,2147483648]]"), json::array(), "bad_chunks"}, Case{json::parse("[[1.5,0]]"), json::array(), "bad_chunks"},
                  Case{json::parse("[[1,1,-2]]"), json::array(), "bad_chunks"}, Case{"1,1", json::array(), "bad_chunks"},
                  Case{json::array(), json::parse("[[1,2,3]]"), "bad_chunks"}}) {
    a.send({{"id", ++id}, {"op", "chunks"}, {"want", c.want}, {"drop", c.drop}});
    got = a.untilResult(id);
    // One bad entry refuses the whole request: no chunk is sent ahead of the refusal.
    ASSERT_EQ(got.size(), 1u) << c.want;
    EXPECT_EQ(got[0]["error"], c.error) << c.want << " " << c.drop;
  }
  // 54 at once is fine.
  json most = tooMany;
  // Without the last entry 54 are left, the most that one request may ask for. They bring 54
  // answers and the result, 55 messages.
  most.erase(most.size() - 1);
  a.send({{"id", ++id}, {"op", "chunks"}, {"want", most}, {"drop", json::array()}});
  got = a.untilResult(id);
  EXPECT_EQ(got.size(), 55u);
  EXPECT_EQ(got.back()["ok"], true);
}

TEST_F(WorldPeer, ScriptedChunkRefusalsCarryEachCode) {
  RawSocket a(peer_->worldPort(), token_);
  a.next(), a.next();
  int64_t id = 900000000;
  // The last code is one no client knows. It shows that the peer passes on whatever it is given,
  // so a client's handling of unknown codes can be tried as well.
  for (const char* code : {"chunk_budget", "rate_limited", "bad_chunks", "too_many_chunks", "bad_op", "unknown_op",
                           "login_unavailable", "chunks_unavailable", "something_new"}) {
    world_->refuseChunks(code);
    a.send({{"id", ++id}, {"op", "chunks"}, {"want", json::parse("[[3,2]]")}, {"drop", json::array()}});
    auto got = a.untilResult(id);
    ASSERT_EQ(got.size(), 1u) << code;
    EXPECT_EQ(got[0]["ok"], false);
    EXPECT_EQ(got[0]["error"], code);
  }
  // A refusal scripted twice holds for two requests, then chunks flow again.
  world_->refuseChunks("rate_limited", 2, "world: slow down");
  for (int i = 0; i < 2; ++i) {
    a.send({{"id", ++id}, {"op", "chunks"}, {"want", json::parse("[[3,2]]")}, {"drop", json::array()}});
    auto got = a.untilResult(id);
    EXPECT_EQ(got.at(0)["message"], "world: slow down");
  }
  // The third request after a refusal scripted for two, so it is answered in the normal way.
  a.send({{"id", ++id}, {"op", "chunks"}, {"want", json::parse("[[3,2]]")}, {"drop", json::array()}});
  EXPECT_EQ(a.untilResult(id).back()["ok"], true);
}

TEST_F(WorldPeer, ScriptedChangesReachOnlyThoseWhoSeeThem) {
  std::string mira = signIn("mira", "staff keys open doors");
  RawSocket a(peer_->worldPort(), token_);
  RawSocket m(peer_->worldPort(), mira);
  a.next(), a.next(), m.next(), m.next();

  EXPECT_FALSE(world_->change("update", {{"hp", 1}})) << "a change names its entity";
  ASSERT_TRUE(world_->change("update", {{"id", 20903}, {"hp", 10}}));
  // The script named just the id and hp, but the message carries the whole entity with its type,
  // owner and place, so a client can use it without knowing the entity beforehand.
  json c = a.next();
  EXPECT_EQ(c, (json{{"type", "change"}, {"kind", "update"},
                     {"entity", {{"id", 20903}, {"type", 1}, {"class", "nature"}, {"owner", 0}, {"x", 116}, {"y", 91}, {"hp", 10}}}}));

  // One batch each, holding only what each player sees; none for a player who sees nothing of it.
  ASSERT_TRUE(world_->changeBatch(json::array({{{"kind", "update"}, {"entity", {{"id", 5001}, {"level", 2}}}},
                                               {{"kind", "update"}, {"entity", {{"id", 5101}, {"level", 3}}}},
                                               {{"kind", "remove"}, {"entity", {{"id", 20902}}}}})));
  // Of the three changes ada gets 5001 and 20902, and mira gets 5101. Each receives her share in
  // one message, in the order of the script.
  json ab = a.next(), mb = m.next();
  ASSERT_EQ(ab["type"], "change_batch");
  ASSERT_EQ(ab["changes"].size(), 2u);
  EXPECT_EQ(ab["changes"][0]["entity"]["level"], 2);
  EXPECT_EQ(ab["changes"][1]["kind"], "remove");
  EXPECT_EQ(ab["changes"][1]["entity"]["id"], 20902);
  ASSERT_EQ(mb["changes"].size(), 1u);
  EXPECT_EQ(mb["changes"][0]["entity"]["id"], 5101);
  // The script changes the world itself and not only the messages: a removed entity is gone, and
  // the new level stays for later readers.
  EXPECT_TRUE(world_->entity(20902).is_null());
  EXPECT_EQ(world_->entity(5101)["level"], 3);

  ASSERT_TRUE(world_->changeBatch(json::array({{{"kind", "update"}, {"entity", {{"id", 20901}, {"hp", 3}}}}})));
  m.send({{"op", "me"}});
  // The answer to her own request comes first, which shows that nothing was queued for her. A
  // player with no share in a batch gets no empty one either.
  EXPECT_EQ(m.next()["type"], "me") << "mira got no batch of ada's corner";
  EXPECT_EQ(a.next()["type"], "change_batch");
}

TEST_F(WorldPeer, SecondSocketOfTheSameAccountReplacesTheFirst) {
  RawSocket first(peer_->worldPort(), token_);
  first.next(), first.next();
  RawSocket second(peer_->worldPort(), token_);
  json told = first.next();
  // Id 0 belongs to no order, since orders count from 1. The message is a notice to the whole
  // connection in the form of a result.
  EXPECT_EQ(told, (json{{"type", "result"}, {"id", 0}, {"ok", false}, {"error", "replaced"},
                        {"message", "world: this account connected elsewhere"}}));
  EXPECT_TRUE(first.next().is_null());
  // The read ended with a proper close frame from the server, not with a cut connection, so the
  // code and reason below are filled in.
  EXPECT_EQ(first.error(), boost::beast::websocket::error::closed);
  EXPECT_EQ(first.reason().code, 1000);
  EXPECT_EQ(std::string(first.reason().reason.c_str()), "replaced");
  EXPECT_EQ(second.next()["type"], "snapshot");
  second.next();
  second.send({{"op", "me"}});
  // The new socket goes on working after the old one was closed; only the first was dropped.
  EXPECT_EQ(second.next()["player"]["handle"], "ada");

  // At will, for every socket.
  world_->replace();
  EXPECT_EQ(second.next()["error"], "replaced");
  EXPECT_TRUE(second.next().is_null());
  EXPECT_TRUE(world_->waitUntil([&] { return world_->openSockets() == 0; }, 5s));
}

TEST_F(WorldPeer, SilenceDropsEverythingUntilLifted) {
  RawSocket a(peer_->worldPort(), token_);
  a.next(), a.next();
  world_->silence(true);
  a.send({{"op", "me"}});
  a.send({{"id", 1}, {"op", "set_view"}, {"x", 1}, {"y", 1}});
  // A silenced world still records what arrives. Waiting for both messages makes sure they fall
  // into the silent spell and not after it.
  ASSERT_TRUE(world_->waitUntil([&] { return world_->received().size() == 2; }, 5s));
  world_->push(R"({"type":"tick"})");
  // Gives the pushed tick time to be handled while the silence still holds. There is nothing to
  // wait for, since the point is that nothing comes.
  std::this_thread::sleep_for(100ms);
  world_->silence(false);
  a.send({{"id", 2}, {"op", "set_view"}, {"x", 2}, {"y", 2}});
  // The first message read is the answer to order 2. Answers held back and sent later, or the
  // tick, would have come ahead of it.
  json next = a.next();
  EXPECT_EQ(next["id"], 2) << "nothing from the silent spell: " << next;
}

TEST_F(WorldPeer, ViewSetViewAndFullVision) {
  RawSocket a(peer_->worldPort(), token_);
  a.next(), a.next();
  a.send({{"id", 1}, {"op", "view"}, {"x", 100}, {"y", 70}, {"x2", 300}, {"y2", 90}});
  auto got = a.untilResult(1);
  // The region, its vision and the result, in that order.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["type"], "region");
  EXPECT_EQ(got[0]["rect"], json::parse("[100,70,255,90]")) << "clipped to the map";
  EXPECT_TRUE(idsOf(got[0]["entities"]).contains(7001));
  EXPECT_FALSE(idsOf(got[0]["entities"]).contains(9005)) << "(128, 92) is outside the rectangle";
  EXPECT_EQ(got[1]["type"], "vision");
  // Ada's square [108,73,132,97] cut at the lower edge of the asked rectangle, y = 90.
  EXPECT_TRUE(std::ranges::count(got[1]["visible"], json::parse("[108,73,132,90]")) == 1) << got[1];
  // The second corner lies left of the first (5 < 10). Such a rectangle is refused and not turned
  // round.
  a.send({{"id", 2}, {"op", "view"}, {"x", 10}, {"y", 10}, {"x2", 5}, {"y2", 20}});
  EXPECT_EQ(a.untilResult(2).back()["error"], "bad_view");

  a.send({{"id", 3}, {"op", "set_view"}, {"x", 118}, {"y", 84}});
  EXPECT_EQ(a.untilResult(3).back()["ok"], true);
  a.send({{"op", "me"}});
  // The view set by the order before is kept with the player. The zone was not sent: the server
  // works it out from the cell.
  EXPECT_EQ(a.next()["player"]["last_view"], (json{{"x", 118}, {"y", 84}, {"zone", 6}})) << "the zone of the cell";

  // Lifting the fog is for a super-admin only; for anyone else it is ignored.
  a.send({{"op", "full_vision"}, {"on", true}});
  a.send({{"op", "me"}});
  // The very next message is the answer to "me", so ada's wish brought neither a snapshot nor an
  // error.
  EXPECT_EQ(a.next()["type"], "me");
  RawSocket m(peer_->worldPort(), signIn("mira", "staff keys open doors"));
  m.next(), m.next();
  m.send({{"op", "full_vision"}, {"on", true}});
  // For mira the same message has no result either; it is answered by a new snapshot and vision,
  // as when a socket opens.
  json all = m.next(), vision = m.next();
  ASSERT_EQ(all["type"], "snapshot");
  EXPECT_TRUE(idsOf(all["entities"]).contains(5001));
  EXPECT_TRUE(idsOf(all["entities"]).contains(9007));
  EXPECT_EQ(vision["visible"], json::parse("[[0,0,255,255]]"));
}

// The seeded world: ada sees her corner by the origin, not the generated
// lakes and woods further out nor mira's castle; staff lift the fog.
TEST_F(WorldPeer, SeededWorldServesItsGeneratedNatureThroughTheFog) {
  RawSocket a(peer_->worldPort(), token_, {}, "w13");
  json snap = a.next(), vision = a.next();
  ASSERT_EQ(snap["type"], "snapshot");
  auto seen = idsOf(snap["entities"]);
  EXPECT_TRUE(seen.contains(60001));   // the castle near (0, 0)
  EXPECT_TRUE(seen.contains(60032));   // the Kobold beside it
  EXPECT_FALSE(seen.contains(60102));  // mira's castle, far away
  // Ids from 50,000,000 on belong to generated cells, the same bound the count for mira uses
  // below.
  for (int64_t id : seen) EXPECT_LT(id, 50'000'000) << "no generated cell lies in sight of the corner";
  // This world is 400 by 300 cells, not the square of w1, so sizes must come from the message.
  EXPECT_EQ(vision["rect"], json::parse("[0,0,399,299]"));

  RawSocket m(peer_->worldPort(), signIn("mira", "staff keys open doors"), {}, "w13");
  m.next(), m.next();
  m.send({{"op", "full_vision"}, {"on", true}});
  json all = m.next();
  ASSERT_EQ(all["type"], "snapshot");
  size_t generated = 0, water = 0;
  for (const auto& e : all["entities"]) {
    // The comparison gives 0 or 1, which is added to the count.
    generated += e["id"].get<int64_t>() >= 50'000'000;
    water += e["type"] == 194;
  }
  // Lower bounds and not exact numbers, so that the test holds when the generated land changes a
  // little.
  EXPECT_GT(generated, 4000u);
  EXPECT_GT(water, 2000u);
}

TEST_F(WorldPeer, OfflineServerCutsConnectionsUntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(open());
  world_->offline(true);
  // The reader must have noticed the cut before the next dial, so that its end is known to come
  // from the outage.
  ASSERT_TRUE(eventually([&] { return locked(ended_).size() == 1; }));
  auto down = game::Connect(game::Ctx::withTimeout(5s), token_, nullptr, url_, noWaits());
  EXPECT_FALSE(down);
  world_->offline(false);
  auto back = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, url_, noWaits());
  ASSERT_TRUE(back) << back.error().text();
  // Read directly, without a read loop: the fixture's reader has ended together with the old link.
  auto first = (*back)->Read(game::Ctx::withTimeout(5s));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Type, "snapshot");
  (*back)->Close();
}

TEST_F(WorldPeer, WorldListPointsAtTheRunningWorldServer) {
  httplib::Client login("127.0.0.1", peer_->port());
  auto r = login.Get("/api/worlds", {{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json body = json::parse(r->body);
  EXPECT_GT(body["now_ms"].get<int64_t>(), 0);
  ASSERT_GE(body["worlds"].size(), 2u);
  json w1 = body["worlds"][0], w2 = body["worlds"][1];
  // The peer puts the address of the running world server in place of the one in its fixture,
  // whose port is 0.
  EXPECT_EQ(w1["url"], url_);
  EXPECT_EQ(w1["joined"], true);
  EXPECT_EQ(w2["joined"], false);
  // The address of the list is one the client reaches.
  auto c = game::Connect(game::Ctx::withTimeout(20s), token_, nullptr, w1["url"].get<std::string>(), noWaits());
  ASSERT_TRUE(c) << c.error().text();
  (*c)->Close();

  EXPECT_EQ(login.Get("/api/worlds")->status, 401);

  // Without a world side the fixture's address stays as it is.
  qm::peer::PeerOptions o;
  // worldPort is left unset here, unlike in SetUp, so this second peer runs the login side alone.
  o.fixtures = QM_PEER_FIXTURES;
  o.quiet = true;
  qm::peer::Peer alone(o);
  ASSERT_NE(alone.start(0), 0) << alone.error();
  qm::auth::Client c2;
  c2.BaseURL = "http://127.0.0.1:" + std::to_string(alone.port());
  auto s = c2.LoginWith(qm::auth::Ctx::withTimeout(30s), "ada", "correct horse battery staple", "", nullptr);
  ASSERT_TRUE(s);
  httplib::Client other("127.0.0.1", alone.port());
  auto r2 = other.Get("/api/worlds", {{"Authorization", "Bearer " + s->Token}});
  ASSERT_TRUE(r2);
  json b2 = json::parse(r2->body);
  EXPECT_EQ(b2["worlds"][0]["url"], "http://127.0.0.1:0/w1");
  // Whether ada has joined is known to the world side. Without one she counts as not joined,
  // though the fixture's own peer lists her as joined.
  EXPECT_EQ(b2["worlds"][0]["joined"], false);
  alone.stop();
}

// ---- the world list and the staff persona, through the client's requests ----

const game::World* worldById(const std::vector<game::World>& l, std::string_view id) {
  // The pointer goes into the given list and is valid only while that list lives. Null means the
  // world was not listed, which some tests expect.
  for (auto& w : l)
    if (w.ID == id) return &w;
  return nullptr;
}

// The list in the world record's form, as each account sees it: joined and
// out per account, the staff-only world for staff and its players alone,
// times the fixture gives from now on the peer's clock.
TEST_F(WorldPeer, WorldListAsEachAccountSeesIt) {
  // The list is served by the login side, so this address has no world in its path.
  std::string login = "http://127.0.0.1:" + std::to_string(peer_->port());
  auto ada = game::WorldsAt(game::Ctx::withTimeout(10s), login, token_);
  ASSERT_TRUE(ada) << ada.error().text();
  EXPECT_GT(ada->NowMS, 0);
  const game::World* w1 = worldById(ada->Worlds, "w1");
  ASSERT_NE(w1, nullptr);
  EXPECT_TRUE(w1->Joined);
  EXPECT_EQ(w1->URL, url_);
  EXPECT_EQ(worldById(ada->Worlds, "w12"), nullptr) << "listed to staff only";
  const game::World* out = worldById(ada->Worlds, "w10");
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->Out && out->Winners && !out->Joined);
  const game::World* cup = worldById(ada->Worlds, "spring cup");
  ASSERT_NE(cup, nullptr);
  EXPECT_TRUE(cup->Scheduled);
  ASSERT_TRUE(cup->Stages);
  EXPECT_EQ(cup->Stages->Phases.size(), 3u);
  EXPECT_EQ(cup->Stages->Phases[1].MinLevel, 2);
  // The fixture gives the opening as 3725 s from now, which is 1 h 2 min 5 s. The 5 s of slack
  // cover the time between the peer's start and this request.
  EXPECT_NEAR(double(cup->OpensAtMS - ada->NowMS), 3725000.0, 5000.0);
  EXPECT_EQ(cup->EligibleAtMS - cup->Stages->StartMS, 24LL * 3600 * 1000);
  const game::World* crown = worldById(ada->Worlds, "w8");
  ASSERT_NE(crown, nullptr);
  ASSERT_TRUE(crown->Premium);
  EXPECT_EQ(crown->Premium->Level, 3);
  EXPECT_GT(crown->Premium->ChangesAtMS, ada->NowMS);
  EXPECT_TRUE(worldById(ada->Worlds, "w6")->Offline);
  EXPECT_TRUE(worldById(ada->Worlds, "w5")->RestartingSoon);
  EXPECT_EQ(worldById(ada->Worlds, "w3")->PauseReason.empty(), false);
  EXPECT_TRUE(worldById(ada->Worlds, "w7")->TiersOff);

  // A fixed opening time stays fixed from one listing to the next while the
  // clock goes on.
  httplib::Client ctl("127.0.0.1", peer_->port());
  // The clock is moved by 12 minutes, much more than the test itself takes, so a time worked out
  // anew for each listing would show clearly.
  ASSERT_TRUE(ctl.Post("/__peer/clock", json{{"advance_ms", 12 * 60 * 1000}}.dump(), "application/json"));
  auto later = game::WorldsAt(game::Ctx::withTimeout(10s), login, token_);
  ASSERT_TRUE(later) << later.error().text();
  EXPECT_GE(later->NowMS - ada->NowMS, 12 * 60 * 1000);
  for (const char* id : {"spring cup", "w7", "w8"}) {
    const game::World* a = worldById(ada->Worlds, id);
    const game::World* b = worldById(later->Worlds, id);
    ASSERT_TRUE(a && b) << id;
    // Times given relative to now must be fixed once. Worked out for each request they would move
    // along with the clock, and a countdown in the client would not get any shorter.
    EXPECT_EQ(a->EligibleAtMS, b->EligibleAtMS) << id;
    EXPECT_EQ(a->OpensAtMS, b->OpensAtMS) << id;
    EXPECT_EQ(a->StartedMS, b->StartedMS) << id;
  }

  auto mira = game::WorldsAt(game::Ctx::withTimeout(10s), login, signIn("mira", "staff keys open doors"));
  ASSERT_TRUE(mira) << mira.error().text();
  ASSERT_NE(worldById(mira->Worlds, "w12"), nullptr);
  // The same world that is marked out for ada, which shows that the mark belongs to the account
  // and not to the world.
  EXPECT_FALSE(worldById(mira->Worlds, "w10")->Out) << "out is per account";

  auto nomad = game::WorldsAt(game::Ctx::withTimeout(10s), login, signIn("nomad", "no world yet for me"));
  ASSERT_TRUE(nomad) << nomad.error().text();
  for (auto& w : nomad->Worlds) EXPECT_FALSE(w.Joined || w.Out) << w.ID;

  // A member of the wrong type is a decoding failure that names it.
  auto bad = game::ParseWorld(json{{"id", "x"}, {"stages", {{"phases", {{{"hours", "many"}}}}}}});
  // The wrong value sits two levels down, in the hours of a phase inside the stages. Parsing fails
  // as a whole instead of leaving that member at a default.
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(game::ErrDecode));
  EXPECT_NE(bad.error().text().find("hours"), std::string::npos);
  EXPECT_FALSE(game::WorldsAt(game::Ctx::withTimeout(10s), login, ""));
}

// Rule changes are public, by world id as one escaped segment; a world the
// peer does not know, or lists to staff only, is 404.
TEST_F(WorldPeer, RuleChangesOfAWorld) {
  httplib::Client login("127.0.0.1", peer_->port());
  auto two = login.Get("/api/worlds/w2/rule-changes");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->status, 200) << two->body;
  json b = json::parse(two->body);
  EXPECT_EQ(b["speed"], 2);
  EXPECT_EQ(b["changes"].size(), 2u);
  // The id holds a space, which has to be decoded from the path before the world is looked up.
  auto cup = login.Get("/api/worlds/spring%20cup/rule-changes");
  ASSERT_TRUE(cup);
  EXPECT_EQ(cup->status, 200) << cup->body;
  EXPECT_EQ(json::parse(cup->body)["changes"].size(), 2u);
  EXPECT_EQ(json::parse(login.Get("/api/worlds/w7/rule-changes")->body)["changes"].size(), 20u);
  // A world without changes answers with an empty array, not with null or a missing member.
  EXPECT_EQ(json::parse(login.Get("/api/worlds/w1/rule-changes")->body)["changes"], json::array());
  EXPECT_EQ(login.Get("/api/worlds/w99/rule-changes")->status, 404);
  // The world exists, but is answered like the unknown one above, so the status does not give away
  // that there is a staff-only world.
  EXPECT_EQ(login.Get("/api/worlds/w12/rule-changes")->status, 404);
}

// The persona is for super administrators only; its session is the persona
// account's own, and the world list through it is the persona's.
TEST_F(WorldPeer, PersonaOfASuperAdministrator) {
  std::string login = "http://127.0.0.1:" + std::to_string(peer_->port());
  // Makes a new context for each call. The time limit starts when the context is made, so a shared
  // one would run down over the whole test.
  auto c = [] { return game::Ctx::withTimeout(10s); };
  // Ada has a valid session, so the refusal is 403 for want of the right, and not 401.
  for (auto refused : {game::GetPersona(c(), login, token_).error(), game::PersonaSession(c(), login, token_).error(),
                       game::CreatePersona(c(), login, token_, "ada_plays").error()}) {
    ASSERT_NE(refused.api(), nullptr) << refused.text();
    EXPECT_EQ(refused.api()->Status, 403);
  }
  std::string mira = signIn("mira", "staff keys open doors");
  auto p = game::GetPersona(c(), login, mira);
  // Two steps to check: p says whether the request succeeded, *p whether there is a persona at
  // all. Having none is not an error.
  ASSERT_TRUE(p && *p) << (p ? "none" : p.error().text());
  EXPECT_EQ((*p)->Username, "wanderer");
  EXPECT_EQ((*p)->ID, 1008u);
  auto again = game::CreatePersona(c(), login, mira, "another");
  ASSERT_FALSE(again);
  // An account has one persona. Asking for a second is a conflict, even under a different name.
  EXPECT_EQ(again.error().api()->Status, 409);

  auto tok = game::PersonaSession(c(), login, mira);
  ASSERT_TRUE(tok) << tok.error().text();
  EXPECT_NE(*tok, mira);
  auto me = game::WhoAmI(c(), *tok, url_);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ(me->Account.Username, "wanderer");
  EXPECT_TRUE(me->Joined);
  auto seen = game::WorldsAt(c(), login, *tok);
  ASSERT_TRUE(seen);
  int joined = 0;
  for (auto& w : seen->Worlds) joined += w.Joined;
  EXPECT_EQ(joined, 1) << "the persona plays in one world only";
  // Mira sees this staff-only world herself, but not through the persona's session, so the rights
  // of the owner do not carry over.
  EXPECT_EQ(worldById(seen->Worlds, "w12"), nullptr);
  auto none = game::GetPersona(c(), login, *tok);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().api()->Status, 403) << "a persona is no super administrator";
}

TEST(WorldPeerFixture, BrokenMapFixtureStopsTheStartWithItsReason) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("qm-world-fixture-" + std::to_string(::getpid()));  // runs of other checkouts share the folder
  struct Case {
    const char* map;
    // A part of the error text, enough to show that the reason names the member or entity at
    // fault.
    const char* says;
  };
  for (auto& c : {Case{"{not json", "is not a JSON object"},
                  Case{R"({"world": "w9"})", "names the world \"w9\", which is not served"},
                  Case{R"({"width": 8})", "\"width\" and \"height\""},
                  Case{R"({"entities": [{"id": 1, "x": 1, "y": 1}, {"id": 1, "x": 2, "y": 2}]})", "the entity id 1 is used twice"},
                  Case{R"({"entities": [{"id": 2, "x": 256, "y": 1}]})", "the entity 2 is off the map"},
                  Case{R"({"entities": [{"x": 1, "y": 1}]})", "an entity has no whole-number \"id\""},
                  Case{R"({"players": [{"handle": "x"}]})", "a player has no whole-number \"id\""},
                  // A castle's zone is its cell's: the castle list and the world map agree.
                  Case{R"({"players": [{"id": 7, "castles": [{"x": 120, "y": 85, "zone": 0}]}]})",
                       "player 7's castle at (120, 85) lies in zone 6, not 0"},
                  Case{R"({"players": [{"id": 7, "last_view": {"x": 3, "y": 70, "zone": 1}}]})",
                       "player 7's last view at (3, 70) lies in zone 5, not 1"}}) {
    SCOPED_TRACE(c.map);
    // Each case starts from a full copy of the good fixtures, so the map is the one broken file
    // and cannot carry over from the case before.
    fs::remove_all(dir);
    fs::copy(QM_PEER_FIXTURES, dir, fs::copy_options::recursive);
    {
      // The stream is a temporary, closed at the end of this statement, so the text is on disk
      // before the peer reads it.
      std::ofstream(dir / "world-map.json", std::ios::trunc) << c.map;
    }
    qm::peer::PeerOptions o;
    o.fixtures = dir.string();
    o.quiet = true;
    o.worldPort = 0;
    qm::peer::Peer p(o);
    // 0 stands for a failed start; otherwise start() returns the port.
    EXPECT_EQ(p.start(0), 0);
    EXPECT_NE(p.error().find(c.says), std::string::npos) << p.error();
    EXPECT_TRUE(p.error().starts_with("peer: world: ")) << p.error();
  }
  fs::remove_all(dir);
}


// ---- the rules catalog and joining at a castle area ----

namespace rules {

// The peer's fixture files, read as the client reads the replies.
json fixture(const char* name) {
  std::ifstream f(std::string(QM_PEER_FIXTURES) + "/" + name);
  // Reads the whole file into one string. A missing file gives an empty string, on which parse
  // throws, so a wrong name ends the test and does not pass as empty data.
  return json::parse(std::string(std::istreambuf_iterator<char>(f), {}));
}

}  // namespace rules

TEST_F(WorldPeer, CatalogLoadsWithoutTheTokenAndFailsOnRulesThatAreNoJson) {
  // The address ends in a slash on purpose. The paths checked below show that it is not doubled in
  // the requests.
  game::World w{.ID = "w1", .URL = url_ + "/"};
  auto c = game::LoadCatalog(game::Ctx::withTimeout(20s), w);
  ASSERT_TRUE(c) << c.error().text();
  // The same two files decoded directly, without the network, as the yardstick for what
  // LoadCatalog should have built from the replies.
  auto want = game::DecodeCatalog(rules::fixture("catalog.json"), rules::fixture("rules.json"));
  ASSERT_TRUE(want) << want.error();
  EXPECT_EQ(c->Objects.size(), want->Objects.size());
  EXPECT_EQ(c->Techs.size(), want->Techs.size());
  EXPECT_EQ(c->Book.Training.TrainableAt, want->Book.Training.TrainableAt);
  EXPECT_EQ(c->TrainFactors.KingThief, 4);
  // A few answers the panels will ask of it.
  EXPECT_EQ(c->ScoutTowerCost(3).Food, 3380);
  EXPECT_EQ(c->UnitLabel(302), "Infantry (T3)");
  // Looked up by role and race and not by id, since the key of this object is of no interest to
  // the test.
  const auto king = std::find_if(c->Objects.begin(), c->Objects.end(),
                                 [](const auto& kv) { return kv.second.Role == "king" && kv.second.Race == 3; });
  ASSERT_NE(king, c->Objects.end());
  EXPECT_EQ(c->KingPrice(king->second.Price(), 2).Gold, 1250);
  int asked = 0;
  for (auto& q : world_->requests()) {
    std::string path = q.value("path", "");
    if (path == "/w1/api/catalog" || path == "/w1/api/rules") {
      ++asked;
      EXPECT_FALSE(q["headers"].contains("authorization")) << path << " carried the session token";
    }
  }
  // One request for the catalog and one for the rules: a load asks for each just once.
  EXPECT_EQ(asked, 2);

  // Rules that are no JSON fail the whole load; without train_factors the
  // factors read 0.
  ASSERT_TRUE(world_->faultRoute("/api/rules", "not_json"));
  // The catalog itself still loads here. Prices without their rules would be wrong, so half a
  // result is not handed out.
  auto bad = game::LoadCatalog(game::Ctx::withTimeout(20s), w);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(game::ErrDecode)) << bad.error().text();
  world_->trainFactors(false);
  auto plain = game::LoadCatalog(game::Ctx::withTimeout(20s), w);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(plain->TrainFactors.Tiered, 0);
}

TEST_F(WorldPeer, JoinTheWorldAtAChosenCastleArea) {
  // This account has no player in w1 yet, as ada has, so it can go through the whole choice of a
  // place.
  const std::string token = signIn("bounced", "my mail bounces back");
  ASSERT_FALSE(token.empty());
  game::World w{.ID = "w1", .URL = url_};
  auto ctx = [] { return game::Ctx::withTimeout(20s); };

  auto zones = game::JoinZonesInfo(ctx(), token, w);
  ASSERT_TRUE(zones) << zones.error().text();
  EXPECT_EQ(zones->Placement, game::PlacementChosen);
  ASSERT_GE(zones->Zones.size(), 2u);
  auto grid = game::JoinAreas(ctx(), token, 0, w);
  ASSERT_TRUE(grid) << grid.error().text();
  // The grid has 4 by 4 areas. At() takes the column first, then the row.
  ASSERT_EQ(grid->Size, 4);
  EXPECT_EQ(grid->At({0, 0}), game::AreaFree);
  EXPECT_EQ(grid->At({2, 0}), game::AreaRuined);
  EXPECT_EQ(grid->At({1, 1}), game::AreaTaken) << "ada's castle is someone else's to a newcomer";

  // The area is taken between reading the grid and joining.
  ASSERT_TRUE(world_->takeArea("w1", 0, 0, 0));
  auto taken = game::JoinAt(ctx(), token, 3, 0, {0, 0}, w);
  ASSERT_FALSE(taken);
  ASSERT_NE(taken.error().api(), nullptr) << taken.error().text();
  // The client gets a code of its own for this race, so it can offer another area instead of
  // reporting a general failure.
  EXPECT_EQ(taken.error().api()->Code, "area_taken");

  auto joined = game::JoinAt(ctx(), token, 3, 0, {1, 0}, w);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_TRUE(*joined);
  auto me = game::WhoAmI(ctx(), token, url_);
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_TRUE(me->Joined);
  // The grid is read again after the join: the area that was free is now the account's own, and no
  // longer just taken.
  EXPECT_EQ(game::JoinAreas(ctx(), token, 0, w)->At({1, 0}), game::AreaOwn);
  auto again = game::JoinAt(ctx(), token, 3, 0, {3, 3}, w);
  ASSERT_TRUE(again) << again.error().text();
  // The other area, (3, 3), is not given out: the first castle stays where it is.
  EXPECT_FALSE(*again) << "joined before: go on into the world";

  // Overwritten by each join request in turn, so after the loop it holds the last one, the join at
  // column 3, row 3.
  json body;
  for (auto& q : world_->requests())
    if (q.value("path", "") == "/w1/api/join") body = q["body"];
  EXPECT_EQ(body, json::parse(R"({"race": 3, "zone": 0, "area": {"col": 3, "row": 3}})")) << "a zone of 0 is sent";

  // A grid cut short reads as taken past its end.
  world_->shortenCells(5);
  auto cut = game::JoinAreas(ctx(), token, 0, w);
  ASSERT_TRUE(cut) << cut.error().text();
  // The letters run row by row, so column 0 of row 1 has index 1 * 4 + 0 = 4 and is the last of
  // the five that are left.
  EXPECT_EQ(cut->At({0, 1}), game::AreaFree) << "the fifth letter is still there";
  // Index 5, the first one missing. Reading it as taken keeps a player from choosing an area the
  // server said nothing about.
  EXPECT_EQ(cut->At({1, 1}), game::AreaTaken);
  EXPECT_EQ(cut->At({3, 3}), game::AreaTaken);
  auto unknown = game::JoinAreas(ctx(), token, 99, w);
  ASSERT_FALSE(unknown);
  // An unknown zone is a refusal from the server with its own code, not an empty grid.
  EXPECT_EQ(unknown.error().api()->Code, "unknown_zone");
}

}  // namespace
