// The world side's "minimap" order over a real socket: what it refuses. The
// client's side of the order (what it asks and how it reads the answers) is
// in the map room's tests.
#include "credential_testing.h"
#include "crypto.h"
#include "peer.h"
#include "world/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qm::peer {
namespace {

using json = nlohmann::json;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Starts a peer with fixtures, signs a player in and opens a websocket to the world server, so
// that each order travels the full path a client uses. SetUp must go in sequence: the token buys a
// ticket over HTTP, and the ticket opens the socket. The order method then pairs each request with
// its result by id, and the test compares the error codes of spoiled orders with those expected.
class WorldMinimap : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<Peer>(PeerOptions{.fixtures = QM_PEER_FIXTURES, .quiet = true, .worldPort = 0});
    // The ports are asked for as 0 and read back from the peer afterwards, so no fixed port is
    // needed.
    ASSERT_NE(peer_->start(0), 0) << peer_->error();
    const std::string token = signIn("ada", "correct horse battery staple");
    ASSERT_FALSE(token.empty());
    httplib::Client world("127.0.0.1", peer_->worldPort());
    auto t = world.Post("/w1/api/ws-ticket", {{"Authorization", "Bearer " + token}}, "", "application/json");
    // The result is tested before its status, since a failed connection gives no response to read.
    // A fatal assertion here ends SetUp and the test body is not run.
    ASSERT_TRUE(t && t->status == 200) << (t ? t->body : "no answer");
    const std::string ticket = json::parse(t->body).value("ticket", "");
    ASSERT_FALSE(ticket.empty());
    tcp::resolver resolver(ioc_);
    boost::asio::connect(sock_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(peer_->worldPort())));
    sock_.handshake("127.0.0.1", "/ws?ticket=" + ticket);
  }
  void TearDown() override {
    beast::error_code ec;
    // The overload with an error code keeps a connection that is already gone from throwing during
    // clean-up.
    sock_.close(ws::close_code::normal, ec);
    peer_->stop();
  }

  std::string signIn(const std::string& login, const std::string& password) {
    return signInToken(peer_->port(), login, password);
  }

  // Sends the order and reads the socket up to its result (pushes skipped).
  json order(const json& fields) {
    // Works on a copy, so the caller's fields can be sent again unchanged.
    json m = fields;
    // A fresh id for each order keeps an earlier result from being taken for this one.
    m["id"] = ++id_;
    m["op"] = "minimap";
    sock_.write(boost::asio::buffer(m.dump()));
    for (;;) {
      beast::flat_buffer buf;
      beast::error_code ec;
      sock_.read(buf, ec);
      // This object has no "ok" field. Callers pass the default that fails their check, so a
      // broken connection counts neither as acceptance nor as refusal.
      if (ec) return json{{"read", ec.message()}};
      json r = json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
      if (r.value("type", "") == "result" && r.value("id", 0) == id_) return r;
    }
  }

  std::unique_ptr<Peer> peer_;
  boost::asio::io_context ioc_;
  // Declared after ioc_ because it is built from it and must be destroyed before it.
  ws::stream<tcp::socket> sock_{ioc_};
  int id_ = 0;
};

TEST_F(WorldMinimap, BadBlocksBoxesFieldsAndTooManyOwnersAreRefused) {
  const json good = {{"detail", true}, {"x", 120}, {"y", 85}, {"n", 22}, {"half_h", 22}, {"block", 1}};
  // The unspoiled order must pass first; otherwise the refusals below could come from something
  // other than the one changed field.
  ASSERT_TRUE(order(good).value("ok", false));
  // Returns the good order with one field replaced, or removed when the value is null.
  auto with = [&](const char* key, json v) {
    json f = good;
    if (v.is_null())
      f.erase(key);
    else
      f[key] = std::move(v);
    return f;
  };
  struct Bad {
    json fields;
    const char* code;
  };
  // The x of 900 is within the accepted number range, so its refusal comes from clipping to the
  // map, while the removed n fails the check for missing fields. The 301 equal ids show that the
  // limit counts entries, not distinct players.
  for (const Bad& b : {Bad{with("block", 4), "bad_block"}, Bad{with("block", 0), "bad_block"},
                       Bad{with("x", 900), "bad_box"}, Bad{with("n", nullptr), "bad_box"},
                       Bad{{{"detail", "yes"}}, "bad_minimap"}, Bad{{{"entities", {1003, -4}}}, "bad_minimap"},
                       Bad{{{"entities", json(std::vector<int>(301, 1003))}}, "too_many_owners"}}) {
    const json r = order(b.fields);
    // The default of true makes an answer without "ok" fail here.
    EXPECT_FALSE(r.value("ok", true)) << b.fields.dump();
    EXPECT_EQ(r.value("error", ""), b.code) << b.fields.dump() << " " << r.dump();
  }
  // 300 owners are still an overview.
  EXPECT_TRUE(order({{"entities", json(std::vector<int>(300, 1003))}}).value("ok", false));
}

}  // namespace
}  // namespace qm::peer
